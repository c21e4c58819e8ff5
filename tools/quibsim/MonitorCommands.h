// The requests of the monitor socket, executed on the simulated machine
// through its control interface (ravo_sim_control.h) and, for the
// firmware's error log, the firmware services' repository
// (fw/ErrorLogRepository.h). One request is one JSON object on a line:
//   {"cmd":"peek","device":"/dev/iic/L01C0E05P00:0xB0","reg":4}
// and its reply one JSON object: {"ok":true,...} or
//   {"ok":false,"error":"no device '...'","unknown":"..."}
// ("unknown" only when a named device, pin, card or oscillator does not
// exist). Commands: devices, peek, poke, dump, pin-get, pin-set,
// pin-release, card-pull, card-insert, osc-get, osc-fail, osc-restore,
// scratchpad-cut, scratchpad-status, log, errors. README.md ("ravosim")
// lists their fields.
#ifndef TOOLS_QUIBSIM_MONITORCOMMANDS_H
#define TOOLS_QUIBSIM_MONITORCOMMANDS_H

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace quibsim {

class MachineInventory;

class MonitorCommands {
 public:
  using Json = nlohmann::ordered_json;

  // The most log entries one reply carries; a client asks again for more.
  static constexpr unsigned kMaxLogEntries = 2000;
  // The most bytes a dump reads.
  static constexpr unsigned kMaxDumpBytes = 4096;

  // Log times are seconds after this object was made.
  MonitorCommands();

  // A request line to its reply line; a line that is no JSON object gets
  // an error reply.
  std::string handleLine(const std::string& line) const;
  Json handle(const Json& request) const;

 private:
  Json devices(const MachineInventory& inventory) const;
  Json registers(const std::string& cmd, const Json& request,
                           const MachineInventory& inventory) const;
  Json pin(const std::string& cmd, const Json& request) const;
  Json card(const std::string& cmd, const Json& request, const MachineInventory& inventory) const;
  Json oscillator(const std::string& cmd, const Json& request) const;
  Json scratchpad(const std::string& cmd, const Json& request) const;
  Json log(const Json& request) const;
  Json errors() const;

  std::chrono::steady_clock::time_point m_since;
};

}  // namespace quibsim

#endif
