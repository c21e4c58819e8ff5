/*
 * Builds the monitor socket's path from QUIBSIM_MONITOR_SOCKET when that variable is set and not
 * empty, else from a folder under /tmp named with the effective user id.
 */
#include "tools/quibsim/MonitorSocketPath.h"

#include <unistd.h>

#include <cstdlib>

namespace quibsim {

std::string MonitorSocketPath::resolve() {
  const char* path = std::getenv(kVariable);
  if (path != nullptr && *path != '\0') return path;
  return defaultPath();
}

std::string MonitorSocketPath::defaultFolder() { return "/tmp/quibsim-" + std::to_string(geteuid()); }

std::string MonitorSocketPath::defaultPath() { return defaultFolder() + "/monitor.sock"; }

}  // namespace quibsim
