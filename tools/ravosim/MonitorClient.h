// One request to quibsim's monitor socket: connects, writes the request
// line, reads the reply line, closes. A monitor that is busy with another
// client answers when that one is done, within the time-out.
#ifndef TOOLS_RAVOSIM_MONITORCLIENT_H
#define TOOLS_RAVOSIM_MONITORCLIENT_H

#include <string>

#include <nlohmann/json.hpp>

namespace ravosim_cli {

class MonitorClient {
 public:
  enum class Outcome {
    REPLIED,      // `reply` holds the monitor's reply object
    NOT_RUNNING,  // no socket, nothing listening on it, or not ours to use
    NO_REPLY      // connected, but no valid reply line within the time-out
  };

  MonitorClient(std::string socketPath, int timeoutMs);

  // `error` says what went wrong unless REPLIED.
  Outcome exchange(const nlohmann::ordered_json& request, nlohmann::ordered_json& reply, std::string& error) const;

  const std::string& socketPath() const { return m_path; }

 private:
  std::string m_path;
  int m_timeoutMs;
};

}  // namespace ravosim_cli

#endif
