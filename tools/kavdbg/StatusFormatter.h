// Text and JSON of the two status replies: the redundant oscillator status
// (command 13) and the clock registers per clock domain (command 14).
#ifndef TOOLS_KAVDBG_STATUSFORMATTER_H
#define TOOLS_KAVDBG_STATUSFORMATTER_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "kav/kavdbg_wire.h"

namespace kavdbg {

class StatusFormatter {
 public:
  static std::string statusText(const kavdbg_wire::WireCardStates& s);
  static nlohmann::ordered_json statusJson(const kavdbg_wire::WireCardStates& s);

  static std::string registersText(const kavdbg_wire::WireClockRegisters& r);
  static nlohmann::ordered_json registersJson(const kavdbg_wire::WireClockRegisters& r);

  // Names of the status' codes; unknown codes as their number.
  static std::string cardSetName(std::uint32_t set);         // none, A, B, both
  static std::string selectionModeName(std::uint32_t mode);  // none, redundant, single, deselect all
  static std::string setModeName(std::uint32_t mode);        // a card set's mode in its control
  static std::string cardStateName(std::uint32_t state);     // no card, active, not active, power failed
  static std::string spreadingName(std::uint32_t direction); // off, up, down, center
  // "995 ps (1005.025 MHz)"; "unreadable" for 0xFFFFFFFF.
  static std::string cycleTimeText(std::uint32_t ps);
};

}  // namespace kavdbg

#endif
