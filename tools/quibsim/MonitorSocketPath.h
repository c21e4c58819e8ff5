// Where the monitor socket of a running quibsim is: the path named by
// QUIBSIM_MONITOR_SOCKET, else /tmp/quibsim-<uid>/monitor.sock. quibsim
// listens there and ravosim looks there, so both agree without options.
#ifndef TOOLS_QUIBSIM_MONITORSOCKETPATH_H
#define TOOLS_QUIBSIM_MONITORSOCKETPATH_H

#include <cstddef>
#include <string>

namespace quibsim {

class MonitorSocketPath {
 public:
  static constexpr const char* kVariable = "QUIBSIM_MONITOR_SOCKET";
  // The longest path a Unix domain socket address holds (sun_path less
  // its terminating zero).
  static constexpr std::size_t kMaxLength = 107;

  // QUIBSIM_MONITOR_SOCKET when it is set and not empty, else defaultPath().
  static std::string resolve();
  // /tmp/quibsim-<uid>/monitor.sock of the effective user.
  static std::string defaultPath();
  // The folder of defaultPath(): quibsim makes it owner-only and refuses
  // one that another user owns or others may enter.
  static std::string defaultFolder();
};

}  // namespace quibsim

#endif
