/*
 * Turns the decoded oscillator-status and clock-register replies into aligned text tables or
 * ordered JSON objects. Local helpers map numeric codes to names, join flag names and test the
 * packed redundancy-chip input nibbles. The public name functions serve both renderings, so the
 * text and the JSON name codes alike. Both status paths walk the same structure: first the
 * selection state, then each card with its clock domains, then the two controls A and B with their
 * groups and units. Loops over cards, domains, groups, units and entries run to the counts carried
 * in the structs.
 */
#include "tools/kavdbg/StatusFormatter.h"

#include <cstdarg>
#include <cstdio>

namespace kavdbg {

using nlohmann::ordered_json;
namespace w = kavdbg_wire;

namespace {

// printf-style formatting into a string; the attribute lets the compiler check the arguments
// against fmt. Output is limited to 255 characters plus the terminator, and vsnprintf truncates
// anything longer.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Codes below count index the table; codes at or past count come back as their decimal number, so
// selectionModeName(7) gives "7".
std::string named(const char* const* names, std::uint32_t count, std::uint32_t code) {
  return code < count ? names[code] : format("%u", code);
}

const char* onOff(bool on) { return on ? "on" : "off"; }
const char* yesNo(bool yes) { return yes ? "yes" : "no"; }

// Flag names joined by commas, "-" for none.
std::string flagList(std::initializer_list<std::pair<bool, const char*>> flags) {
  // A comma goes in only once s already holds a name, so {true,"ref-lost"} and {true,"lock-lost"}
  // give "ref-lost,lock-lost".
  std::string s;
  for (const auto& f : flags)
    if (f.first) s += (s.empty() ? "" : ",") + std::string(f.second);
  return s.empty() ? "-" : s;
}

// The shift by 4*i brings input i's four bits to the bottom before masking, so input 2 is read
// from bits 8 and up.
bool input(std::uint16_t inputs, int i, std::uint16_t bit) { return (inputs >> (4 * i)) & bit; }

// One redundancy-chip input as four letters: S selected, D disabled,
// 1 first error, 2 second error, '-' where not.
std::string inputLetters(std::uint16_t inputs, int i) {
  std::string s;
  // The letters keep a fixed order (S, D, 1, 2), so the columns line up under in0..in2.
  s += input(inputs, i, w::CRC_INPUT_SELECTED) ? 'S' : '-';
  s += input(inputs, i, w::CRC_INPUT_DISABLED) ? 'D' : '-';
  s += input(inputs, i, w::CRC_INPUT_FIRST_ERROR) ? '1' : '-';
  s += input(inputs, i, w::CRC_INPUT_SECOND_ERROR) ? '2' : '-';
  return s;
}

// The name followed by the raw code, so 0x10 gives "A (0x10)".
std::string setText(std::uint32_t set) {
  return StatusFormatter::cardSetName(set) + format(" (0x%02x)", set);
}

// Both numbers appear only when fewer were shown than the status held: 3 and 5 give "3 of 5",
// while 4 and 4 give "4".
std::string shownOf(unsigned shown, unsigned inStatus) {
  return shown == inStatus ? format("%u", shown) : format("%u of %u", shown, inStatus);
}

// Zero and the all-ones unreadable marker have no frequency and become null. Any other value
// converts from picoseconds as 1e6/ps, so 1000 ps gives 1000.0 MHz.
ordered_json mhzJson(std::uint32_t ps) {
  if (ps == 0 || ps == 0xFFFFFFFFu) return nullptr;
  return 1e6 / ps;
}

}  // namespace

// The four known values use only the upper nibble; any other value prints as two-digit hex, so
// 0x05 gives "0x05".
std::string StatusFormatter::cardSetName(std::uint32_t set) {
  switch (set) {
    case 0x00: return "none";
    case 0x10: return "A";
    case 0x20: return "B";
    case 0x30: return "both";
    default: return format("0x%02x", set);
  }
}

std::string StatusFormatter::selectionModeName(std::uint32_t mode) {
  static const char* const names[] = {"none", "redundant", "single", "deselect all"};
  return named(names, 4, mode);
}

std::string StatusFormatter::setModeName(std::uint32_t mode) {
  static const char* const names[] = {"none", "redundant primary", "redundant secondary", "single", "other single"};
  return named(names, 5, mode);
}

std::string StatusFormatter::cardStateName(std::uint32_t state) {
  static const char* const names[] = {"no card", "active", "not active", "power failed"};
  return named(names, 4, state);
}

std::string StatusFormatter::spreadingName(std::uint32_t direction) {
  static const char* const names[] = {"off", "up", "down", "center"};
  return named(names, 4, direction);
}

// The unreadable marker is tested before the division, and zero is shown without MHz so that it is
// never divided by. 2000 ps gives "2000 ps (500.000 MHz)".
std::string StatusFormatter::cycleTimeText(std::uint32_t ps) {
  if (ps == 0xFFFFFFFFu) return "unreadable";
  if (ps == 0) return "0 ps";
  return format("%u ps (%.3f MHz)", ps, 1e6 / ps);
}

// Builds the summary lines, then one block per card with its domain table. A legend follows if any
// card had domains, and last come controls A and B with their groups and units.
std::string StatusFormatter::statusText(const w::WireCardStates& s) {
  std::string t;
  t += format("current set     %s, mode %u %s\n", setText(s.currentSet).c_str(), s.currentMode,
              selectionModeName(s.currentMode).c_str());
  t += format("preferred set   %s, mode %u %s\n", setText(s.preferredSet).c_str(), s.preferredMode,
              selectionModeName(s.preferredMode).c_str());
  t += format("previous set    %s\n", setText(s.previousSet).c_str());
  t += format("last selection  %u.%06u s\n", s.lastSelectionSeconds, s.lastSelectionMicroseconds);
  t += format("debug mode      %s\n", onOff(s.debugMode != 0));
  // A cut flag appends "(list cut)". shownOf reports how many of the status' cards are printed
  // here.
  t += format("cards           %s%s\n", shownOf(s.cardCount, s.cardsInStatus).c_str(),
              (s.flags & w::kCardStatesCut) ? " (list cut)" : "");

  for (int c = 0; c < s.cardCount; ++c) {
    const w::WireCard& card = s.cards[c];
    t += format("\ncard %d: slot 0x%02x, set %s, state %u %s, clock domain defective %s\n", c, card.slotId,
                setText(card.cardSet).c_str(), card.cardState, cardStateName(card.cardState).c_str(),
                yesNo(card.clockDomainDefective != 0));
    // A card without domains gets only its header line and no table.
    if (card.domainCount == 0) continue;
    t += "  type  cycle time              steering  clk-en  PLL errors          CRC errors      spreading   "
         "in0  in1  in2\n";
    for (int d = 0; d < card.domainCount; ++d) {
      const w::WireDomain& dom = card.domains[d];
      const std::string pllErrors = flagList({{(dom.flags & w::DOMAIN_PLL_ERROR0) != 0, "ref-lost"},
                                              {(dom.flags & w::DOMAIN_PLL_ERROR1) != 0, "lock-lost"}});
      const std::string crcErrors = flagList({{(dom.flags & w::DOMAIN_CRC_ERROR0) != 0, "err0"},
                                              {(dom.flags & w::DOMAIN_CRC_ERROR4) != 0, "err4"},
                                              {(dom.flags & w::DOMAIN_CRC_FLAG) != 0, "flag"}});
      // Spreading shows "off" only when both direction and value are 0. The value is in tenths of
      // a percent, so direction 1 with value 15 prints "up 1.5 %".
      const std::string spreading =
          dom.spreadingDirection == 0 && dom.spreadingValue == 0
              ? "off"
              : format("%s %u.%u %%", spreadingName(dom.spreadingDirection).c_str(), dom.spreadingValue / 10,
                       dom.spreadingValue % 10);
      // The field widths follow the header above: cycle time 22, steering 8, clock enable 6, PLL
      // errors 18, CRC errors 14 and spreading 10.
      t += format("  0x%02x  %-22s  %-8s  %-6s  %-18s  %-14s  %-10s  %s %s %s\n", dom.type,
                  cycleTimeText(dom.cycleTime).c_str(), onOff(dom.flags & w::DOMAIN_STEERING_MODE),
                  onOff(dom.flags & w::DOMAIN_PLL_CLK_ENABLE), pllErrors.c_str(), crcErrors.c_str(),
                  spreading.c_str(), inputLetters(dom.crcInputs, 0).c_str(), inputLetters(dom.crcInputs, 1).c_str(),
                  inputLetters(dom.crcInputs, 2).c_str());
    }
  }
  // The legend is printed once, after all cards, and only if at least one domain row carried the
  // in0..in2 letters.
  bool anyInputs = false;
  for (int c = 0; c < s.cardCount; ++c) anyInputs = anyInputs || s.cards[c].domainCount > 0;
  if (anyInputs)
    t += "\n(in0..in2, the redundancy chip's inputs: S selected, D disabled, 1 first error, 2 second error)\n";

  // The controls are a fixed pair: index 0 prints as A and index 1 as B.
  for (int k = 0; k < 2; ++k) {
    const w::WireControl& ctl = s.controls[k];
    t += format("\ncontrol %c: slot 0x%02x, set mode %u %s, osc0 status %s, osc1 status %s, groups %s\n",
                k == 0 ? 'A' : 'B', ctl.slotId, ctl.setMode, setModeName(ctl.setMode).c_str(),
                onOff(ctl.osc0StatusOn), onOff(ctl.osc1StatusOn), shownOf(ctl.groupCount, ctl.groupsInStatus).c_str());
    for (int g = 0; g < ctl.groupCount; ++g) {
      const w::WireGroup& grp = ctl.groups[g];
      t += format("  group %d: power good %s, outputs enabled %s, units %s\n", g, yesNo(grp.powerGood),
                  yesNo(grp.outputsEnabled), shownOf(grp.unitCount, grp.unitsInStatus).c_str());
      // Groups with no units skip the unit table header.
      if (grp.unitCount > 0) t += "    unit  input 0  input 1  propagation fence\n";
      for (int u = 0; u < grp.unitCount; ++u) {
        const w::WireUnit& unit = grp.units[u];
        t += format("    %-4d  %-7s  %-7s  %s\n", u, onOff(unit.input0On), onOff(unit.input1On),
                    unit.propagationFenceEnabled ? "enabled" : "disabled");
      }
    }
  }
  return t;
}

// Mirrors statusText field for field, but keeps the raw codes next to their names and gives flags
// as true or false. The selection lambda builds the set-and-mode object shared by current and
// preferred.
ordered_json StatusFormatter::statusJson(const w::WireCardStates& s) {
  const auto selection = [](std::uint32_t set, std::uint32_t mode) {
    return ordered_json{{"set", set}, {"set_name", cardSetName(set)}, {"mode", mode},
                        {"mode_name", selectionModeName(mode)}};
  };
  ordered_json j;
  j["current"] = selection(s.currentSet, s.currentMode);
  j["preferred"] = selection(s.preferredSet, s.preferredMode);
  j["previous_set"] = ordered_json{{"set", s.previousSet}, {"set_name", cardSetName(s.previousSet)}};
  j["last_selection"] = ordered_json{{"seconds", s.lastSelectionSeconds},
                                     {"microseconds", s.lastSelectionMicroseconds}};
  j["debug_mode"] = s.debugMode != 0;
  j["cards_in_status"] = s.cardsInStatus;
  j["cut"] = (s.flags & w::kCardStatesCut) != 0;
  j["cards"] = ordered_json::array();
  for (int c = 0; c < s.cardCount; ++c) {
    const w::WireCard& card = s.cards[c];
    ordered_json domains = ordered_json::array();
    for (int d = 0; d < card.domainCount; ++d) {
      const w::WireDomain& dom = card.domains[d];
      ordered_json inputs = ordered_json::array();
      // One object per redundancy-chip input, in0 to in2, carrying the same four flags as the text
      // letters.
      for (int i = 0; i < 3; ++i)
        inputs.push_back({{"first_error", input(dom.crcInputs, i, w::CRC_INPUT_FIRST_ERROR)},
                          {"second_error", input(dom.crcInputs, i, w::CRC_INPUT_SECOND_ERROR)},
                          {"disabled", input(dom.crcInputs, i, w::CRC_INPUT_DISABLED)},
                          {"selected", input(dom.crcInputs, i, w::CRC_INPUT_SELECTED)}});
      // cycle_time_ps is null only for the unreadable marker and stays 0 for zero, while mhz is
      // null for both.
      domains.push_back({{"type", dom.type},
                         {"cycle_time_ps", dom.cycleTime == 0xFFFFFFFFu ? ordered_json(nullptr)
                                                                        : ordered_json(dom.cycleTime)},
                         {"mhz", mhzJson(dom.cycleTime)},
                         {"steering", (dom.flags & w::DOMAIN_STEERING_MODE) != 0},
                         {"pll_clk_enable", (dom.flags & w::DOMAIN_PLL_CLK_ENABLE) != 0},
                         {"pll_error0", (dom.flags & w::DOMAIN_PLL_ERROR0) != 0},
                         {"pll_error1", (dom.flags & w::DOMAIN_PLL_ERROR1) != 0},
                         {"crc_error0", (dom.flags & w::DOMAIN_CRC_ERROR0) != 0},
                         {"crc_error4", (dom.flags & w::DOMAIN_CRC_ERROR4) != 0},
                         {"crc_flag", (dom.flags & w::DOMAIN_CRC_FLAG) != 0},
                         {"spreading",
                          {{"direction", dom.spreadingDirection},
                           {"direction_name", spreadingName(dom.spreadingDirection)},
                           {"tenths_percent", dom.spreadingValue}}},
                         {"crc_inputs", inputs}});
    }
    j["cards"].push_back({{"slot", card.slotId},
                          {"set", card.cardSet},
                          {"set_name", cardSetName(card.cardSet)},
                          {"state", card.cardState},
                          {"state_name", cardStateName(card.cardState)},
                          {"defective", card.clockDomainDefective != 0},
                          {"domains", domains}});
  }
  // The controls form an object keyed A and B rather than an array, matching the letters in the
  // text.
  j["controls"] = ordered_json::object();
  for (int k = 0; k < 2; ++k) {
    const w::WireControl& ctl = s.controls[k];
    ordered_json groups = ordered_json::array();
    for (int g = 0; g < ctl.groupCount; ++g) {
      const w::WireGroup& grp = ctl.groups[g];
      ordered_json units = ordered_json::array();
      for (int u = 0; u < grp.unitCount; ++u)
        units.push_back({{"input0_on", grp.units[u].input0On != 0},
                         {"input1_on", grp.units[u].input1On != 0},
                         {"propagation_fence_enabled", grp.units[u].propagationFenceEnabled != 0}});
      groups.push_back({{"power_good", grp.powerGood != 0},
                        {"outputs_enabled", grp.outputsEnabled != 0},
                        {"units_in_status", grp.unitsInStatus},
                        {"units", units}});
    }
    j["controls"][k == 0 ? "A" : "B"] = {{"slot", ctl.slotId},
                                         {"set_mode", ctl.setMode},
                                         {"set_mode_name", setModeName(ctl.setMode)},
                                         {"osc0_status_on", ctl.osc0StatusOn != 0},
                                         {"osc1_status_on", ctl.osc1StatusOn != 0},
                                         {"groups_in_status", ctl.groupsInStatus},
                                         {"groups", groups}};
  }
  return j;
}

// A count line, then a header and one line per clock domain. With no entries, only the count line
// is returned.
std::string StatusFormatter::registersText(const w::WireClockRegisters& r) {
  std::string t = format("clock domains %u\n", r.entryCount);
  if (r.entryCount == 0) return t;
  t += "slot  type  PLL 1..4     redundancy chip 1..12\n";
  for (std::uint32_t e = 0; e < r.entryCount; ++e) {
    const w::WireRegisterEntry& entry = r.entries[e];
    t += format("0x%02x  0x%02x  ", entry.slotId, entry.type);
    // PLL bytes are shown only when the entry's kRegistersPllRead flag is set; otherwise each
    // prints as "--" to keep the columns aligned.
    for (int i = 0; i < 4; ++i)
      t += (entry.flags & w::kRegistersPllRead) ? format("%02x ", entry.pll[i]) : std::string("-- ");
    t += " ";
    // The last of the 12 chip bytes has no trailing space.
    for (int i = 0; i < 12; ++i) t += format(i < 11 ? "%02x " : "%02x", entry.crc[i]);
    t += '\n';
  }
  return t;
}

// Holds the same entries as the text, with unread PLL bytes as null and pll_read carried as its
// own field.
ordered_json StatusFormatter::registersJson(const w::WireClockRegisters& r) {
  ordered_json entries = ordered_json::array();
  for (std::uint32_t e = 0; e < r.entryCount; ++e) {
    const w::WireRegisterEntry& entry = r.entries[e];
    const bool pllRead = (entry.flags & w::kRegistersPllRead) != 0;
    ordered_json pll = ordered_json::array();
    ordered_json crc = ordered_json::array();
    for (int i = 0; i < 4; ++i) pll.push_back(pllRead ? ordered_json(entry.pll[i]) : ordered_json(nullptr));
    for (int i = 0; i < 12; ++i) crc.push_back(entry.crc[i]);
    entries.push_back({{"slot", entry.slotId}, {"type", entry.type}, {"pll_read", pllRead}, {"pll", pll},
                       {"crc", crc}});
  }
  return ordered_json{{"domains", entries}};
}

}  // namespace kavdbg
