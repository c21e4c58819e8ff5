// One request line of quibsim's monitor socket as the monitor_line fuzz
// target and its corpus replay test take it from an input, the machine it
// runs on, and what every reply must be.
#ifndef FUZZ_MONITORLINE_H
#define FUZZ_MONITORLINE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "ravo_sim_control.h"

namespace monitorfuzz {

// The request of `data` as MonitorServer hands it to its handler: up to
// the first line break, without a carriage return before it.
inline std::string requestLine(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  const size_t end = line.find('\n');
  if (end != std::string::npos) line.resize(end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The machine description `machine` loaded, its persistent state in
// `stateDir`; false with the reason in `error`.
inline bool loadMachine(const std::string& machine, const std::string& stateDir, std::string& error) {
  ravosim::setStateDir(stateDir);
  const ravosim::LoadResult loaded = ravosim::loadMachine(machine);
  error = loaded.message;
  return loaded.ok;
}

// The machine as after power-on: what one request pulled, failed, drove or
// armed does not reach the next.
inline void resetMachine() {
  ravosim::resetMachine();
  ravosim::clearTransactionLog();
}

// Whether the request line names a command that changes the machine: the
// others only read it, and a line that names no command is refused before
// the machine is looked at. Resetting only after these keeps every input
// on the machine as after power-on at a fraction of the cost (a reset
// reads the machine's description again).
inline bool changesMachine(const std::string& line) {
  const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return false;
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return false;
  const std::string name = cmd->get<std::string>();
  for (const char* reading : {"devices", "peek", "dump", "pin-get", "osc-get", "scratchpad-status", "log", "errors"})
    if (name == reading) return false;
  return true;
}

// nullptr when `reply` is a reply line the monitor may send: one JSON
// object on one line with a boolean "ok", and with "ok" false a non-empty
// "error" text; otherwise what is wrong with it.
inline const char* replyFault(const std::string& reply) {
  if (reply.find('\n') != std::string::npos) return "the reply is more than one line";
  const nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "the reply is no JSON object";
  const auto ok = j.find("ok");
  if (ok == j.end() || !ok->is_boolean()) return "the reply has no boolean 'ok'";
  if (!ok->get<bool>()) {
    const auto error = j.find("error");
    if (error == j.end() || !error->is_string() || error->get<std::string>().empty())
      return "a refusal without its 'error' text";
  }
  return nullptr;
}

}  // namespace monitorfuzz

#endif
