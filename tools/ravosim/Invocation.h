// What one ravosim command line asks for: where the monitor is, how to
// print, and the request to send.
#ifndef TOOLS_RAVOSIM_INVOCATION_H
#define TOOLS_RAVOSIM_INVOCATION_H

#include <string>

#include <nlohmann/json.hpp>

namespace ravosim_cli {

enum class Verb {
  NONE,
  DEVICES,
  PEEK,
  POKE,
  DUMP,
  PIN_GET,
  PIN_SET,
  PIN_RELEASE,
  CARD_PULL,
  CARD_INSERT,
  OSC_GET,
  OSC_FAIL,
  OSC_RESTORE,
  SCRATCHPAD_CUT,
  SCRATCHPAD_STATUS,
  LOG,
  ERRORS
};

struct Invocation {
  std::string socket;  // the monitor socket's path
  int timeoutMs = 10000;
  bool json = false;

  Verb verb = Verb::NONE;
  std::string name;                 // as typed, e.g. "pin set"
  nlohmann::ordered_json request;   // the request line's object
  bool follow = false;              // log --follow
  int intervalMs = 200;             // log --follow: time between two polls
};

}  // namespace ravosim_cli

#endif
