/*
 * Prints the firmware's view of the clocks as text tables on standard output. print reads the
 * redundant oscillator status, retrying for a while, and then writes one selection line. It
 * follows with one row per card, showing the control mode and oscillator inputs of the card's set,
 * and one row per clock domain, showing cycle time, derived frequency, spreading and what the
 * simulator reports for the card's PLL. The tail of the machine's firmware error log is printed
 * last, whether or not the status was readable. setName and setModeName turn the status's codes
 * into words for every row.
 */
#include "tools/quibsim/ClockStatusTable.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "kav/kavosc.h"
#include "ravo_sim_control.h"

namespace {

// The PLL of each card's clock domain on the simulated machine.
struct CardPll {
  unsigned int slot;
  const char* port;
};
// Only slots 0x10 and 0x11 have a PLL here; every other slot gets "-" in the PLL column.
const CardPll kCardPlls[] = {{0x10, "/dev/iic/L01C0E05P00"}, {0x11, "/dev/iic/L02C0E05P00"}};
// The same device address is used on both I2C ports.
const unsigned int kPllAddress = 0xD4;

// Indexed by the card's state; states 3 and up print as "?".
const char* const kCardStates[] = {"not plugged", "active", "inactive"};
const char* const kSpreading[] = {"off", "up", "down", "center"};

// Linear lookup by slot; nullptr for a slot without an entry, which pllText turns into "-".
const char* port(unsigned int slot) {
  for (const CardPll& p : kCardPlls)
    if (p.slot == slot) return p.port;
  return nullptr;
}

std::string pllText(unsigned int slot) {
  const char* path = port(slot);
  ravosim::ClockSignal out;
  // "-" covers two cases: a slot with no port, or a clock the simulator cannot read.
  if (path == nullptr || !ravosim::readDeviceClock(path, kPllAddress, "out", out)) return "-";
  if (!out.running()) return "stopped";
  char text[96];
  std::snprintf(text, sizeof text, "%u kHz, -%u/+%u kHz", out.nominalKHz, out.spreadBelowKHz, out.spreadAboveKHz);
  return text;
}

// While a card set changes its cards the status reads as incomplete for a
// moment: a few tries.
unsigned int readStatus(kavosc::RedundantOscillatorStatus_t& s) {
  // Up to 25 tries 40 ms apart, about one second in all. The struct is reset before each try, so a
  // failed read leaves nothing from an earlier one. The last rc is returned, and it is 0 on
  // success.
  unsigned int rc = 0;
  for (int i = 0; i < 25; ++i) {
    s = kavosc::RedundantOscillatorStatus_t{};
    rc = kavosc::oscillator_read_status(s);
    if (rc == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return rc;
}

const kavosc::OscControlStatus_t& control(const kavosc::RedundantOscillatorStatus_t& s, unsigned int set) {
  // Any set other than B picks controlA, including 0 and A+B.
  return set == kavosc::OSC_CARD_SET_B ? s.controlB : s.controlA;
}

}  // namespace

std::string ClockStatusTable::setName(unsigned int set) {
  switch (set) {
    case 0:
      // An unknown value falls through to hex, e.g. 0x40 prints "0x40".
      return "-";
    case kavosc::OSC_CARD_SET_A:
      return "A";
    case kavosc::OSC_CARD_SET_B:
      return "B";
    case kavosc::OSC_CARD_SET_BOTH:
      return "A+B";
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", set);
  return text;
}

const char* ClockStatusTable::setModeName(unsigned int mode) {
  static const char* const kModes[] = {"none", "redundant, selected", "redundant, standby", "selected alone",
                                       "other set alone"};
  // Modes 5 and up give "?".
  return mode < 5 ? kModes[mode] : "?";
}

void ClockStatusTable::print(size_t recentEntries) {
  kavosc::RedundantOscillatorStatus_t s{};
  const unsigned int rc = readStatus(s);
  std::printf("clock status:\n");
  // On failure only the rc is printed and both tables are skipped; the error log below is still
  // printed.
  if (rc != 0) {
    std::printf("  oscillator status not readable rc=0x%08X\n", rc);
  } else {
    static const char* const kSelection[] = {"none", "redundant", "alone", "deselected"};
    // The selection is shown as set OR mode, e.g. set A (0x10) with mode 1 (redundant) prints
    // 0x11.
    std::printf("  selection 0x%02X (set %s %s), preferred 0x%02X, previous set %s, debug mode %s\n",
                s.currentOscCardSet | s.currentSelectionMode, setName(s.currentOscCardSet).c_str(),
                s.currentSelectionMode < 4 ? kSelection[s.currentSelectionMode] : "?",
                s.preferredOscCardSet | s.preferredSelectionMode, setName(s.previousOscCardSet).c_str(),
                s.debugMode ? "on" : "off");
    std::printf("  %-6s %-5s %-4s %-13s %-22s %-5s %s\n", "card", "slot", "set", "state", "set mode", "osc0",
                "osc1");
    // Each card row takes the control of its card's set, so two cards in one set show the same
    // mode and oscillator inputs.
    for (const kavosc::OscCardStatus_t& card : s.cards) {
      const kavosc::OscControlStatus_t& c = control(s, card.oscCardSet);
      char state[32];
      std::snprintf(state, sizeof state, "%u %s", card.cardState, card.cardState < 3 ? kCardStates[card.cardState] : "?");
      char mode[40];
      std::snprintf(mode, sizeof mode, "%u %s", c.oscSetMode, setModeName(c.oscSetMode));
      // The card column is the slot minus 0x10, so slot 0x11 prints as card 1.
      std::printf("  %-6u 0x%-3X %-4s %-13s %-22s %-5s %s\n", card.slotId - 0x10, card.slotId,
                  setName(card.oscCardSet).c_str(), state, mode, c.osc0StatusOn ? "on" : "off",
                  c.osc1StatusOn ? "on" : "off");
    }
    std::printf("  %-6s %-5s %-11s %-11s %-10s %-9s %s\n", "domain", "slot", "cycle time", "frequency",
                "spreading", "steering", "PLL on the machine (spread below/above)");
    for (const kavosc::OscCardStatus_t& card : s.cards) {
      for (const kavosc::ClockDomainStatus_t& d : card.clockDomains) {
        const kavosc::PllStatus_t& pll = d.pllStatus;
        char cycle[24] = "-", frequency[24] = "-", spreading[24];
        // A cycle time of 0 or 0xFFFFFFFF counts as no reading and leaves "-". Otherwise the
        // frequency is 1e6 divided by the picoseconds, in MHz, e.g. 995 ps gives "1005.0 MHz".
        if (pll.cycleTime != 0 && pll.cycleTime != 0xFFFFFFFFu) {
          std::snprintf(cycle, sizeof cycle, "%u ps", pll.cycleTime);
          std::snprintf(frequency, sizeof frequency, "%.1f MHz", 1e6 / pll.cycleTime);
        }
        std::snprintf(spreading, sizeof spreading, "%s %u",
                      pll.spreading.direction < 4 ? kSpreading[pll.spreading.direction] : "?", pll.spreading.value);
        // pllText reads the simulator once per domain row, so every domain of a card shows the
        // same PLL.
        std::printf("  %-6u 0x%-3X %-11s %-11s %-10s %-9s %s%s\n", d.clockDomainType, card.slotId, cycle, frequency,
                    spreading, d.steeringModeActive ? "yes" : "no", pllText(card.slotId).c_str(),
                    card.clockDomainDefective ? " (defective)" : "");
      }
    }
  }
  const std::vector<fw::ErrorLog> entries = fw::ErrorLogRepository::machine().entries();
  // Keeps the last recentEntries entries, e.g. 12 entries with 5 wanted start at index 7, and 3
  // entries start at 0 ("all:"). With recentEntries 0 the header still says "the most recent:" but
  // no entry is printed.
  const size_t first = entries.size() > recentEntries ? entries.size() - recentEntries : 0;
  std::printf("  firmware error log: %zu entries%s\n", entries.size(),
              entries.empty() ? "" : first == 0 ? ", all:" : ", the most recent:");
  for (size_t i = first; i < entries.size(); ++i) {
    const fw::ErrorLog& e = entries[i];
    std::string callouts;
    // The callouts become one string: " target 0x..." for each hardware callout and " procedure N"
    // for each procedure callout; an empty string prints " none".
    for (const fw::HardwareCallout& c : e.hardwareCallouts()) {
      char text[48];
      std::snprintf(text, sizeof text, " target 0x%08X", c.targetId);
      callouts += text;
    }
    for (const fw::ProcedureCallout& p : e.procedureCallouts()) callouts += " procedure " + std::to_string(p.procedure);
    std::printf("    id 0x%08X %s reason 0x%04X module %u, callouts:%s\n", e.id(),
                e.kind() == fw::ErrorLog::Hardware ? "hardware" : "software", e.reason(), e.module(),
                callouts.empty() ? " none" : callouts.c_str());
  }
}
