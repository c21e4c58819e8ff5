/*
 * Drives the clocks through the library's exported oscillator calls and checks every result
 * against read-backs and the simulator's PLL outputs. run waits until the handler stops answering
 * not-ready and walks the selection to set A redundant with the shared SelectionWalk steps. It
 * then prints the full status, steers the cycle time and sets up spreading, calling checkPlls
 * after each change. Last, it restores the cycle time it found and turns spreading off. Every
 * failing call and unmet expectation is counted by one Outcome, whose count run returns. The
 * status read after the selection is reused by every later PLL check and is not read again.
 */
#include "tools/quibsim/ClocksScenario.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kav/kav.h"
#include "kav/kavosc.h"
#include "ravo_sim_control.h"
#include "tools/quibsim/SelectionWalk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Compared only after code() has cleared the top bit.
const unsigned int kNotReady = 0x700B;
// Used only to annotate the printed line; a refused select is still counted as a failure by
// outcome.call.
const unsigned int kSelectionRefused = 0x7255;
// How long the run waits for the oscillator handler's start-up.
const int kStartupLimitMs = 20000;
// Target cycle time in picoseconds; 995 ps is about 1005 MHz.
const unsigned int kSteeredCycleTime = 995;
const kavosc::SpreadingDirection_t kSpreadingDirection = kavosc::SPREADING_DOWN;
// Tenths of a percent, so 5 means 0.5 %. checkPlls divides by 1000 to match, e.g. 1000000 kHz * 5
// / 1000 = 5000 kHz at most.
const unsigned int kSpreadingTenths = 5;

// The PLL of each oscillator card on the default machine.
struct CardPll {
  unsigned int slot;
  const char* name;
  const char* port;
};
const CardPll kCardPlls[] = {{0x10, "card 0", "/dev/iic/L01C0E05P00"}, {0x11, "card 1", "/dev/iic/L02C0E05P00"}};
const unsigned int kPllAddress = 0xD4;

// Clears the top bit so an rc compares the same with or without it, e.g. 0x8000700B becomes
// 0x700B.
unsigned int code(unsigned int rc) { return rc & 0x7FFFFFFFu; }

std::string hex(unsigned int value, int digits) {
  char buf[16];
  // Zero-padded to the given width, e.g. hex(0x11, 2) gives "0x11"; eight digits plus "0x" fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

const char* yesNo(bool b) { return b ? "yes" : "no"; }

const char* setName(unsigned int set) {
  switch (set) {
    case kavosc::OSC_CARD_SET_NONE:
      return "-";
    case kavosc::OSC_CARD_SET_A:
      return "A";
    case kavosc::OSC_CARD_SET_B:
      return "B";
    case kavosc::OSC_CARD_SET_BOTH:
      return "A+B";
  }
  return "?";
}

const char* selectionModeName(unsigned int mode) {
  // This and the following name tables return "?" for any index past their end.
  const char* const names[] = {"none", "redundant", "alone", "deselect all"};
  return mode < 4 ? names[mode] : "?";
}

const char* setModeName(unsigned int mode) {
  const char* const names[] = {"none", "redundant, selected", "redundant, standby", "alone", "other set alone"};
  return mode < 5 ? names[mode] : "?";
}

const char* cardStateName(unsigned int state) {
  const char* const names[] = {"no configured card", "active", "not active", "power failed"};
  return state < 4 ? names[state] : "?";
}

const char* spreadingName(unsigned int direction) {
  const char* const names[] = {"off", "up", "down", "center"};
  return direction < 4 ? names[direction] : "?";
}

// The selection byte as the status reports it: card set and mode.
unsigned int selectionByte(const kavosc::RedundantOscillatorStatus_t& s) {
  // The set sits in the high nibble and the mode in the low one, e.g. A redundant is 0x10|1 = 0x11
  // and B alone is 0x22.
  return s.currentOscCardSet | s.currentSelectionMode;
}

// Counts the steps that went wrong and says which.
class Outcome {
 public:
  // A call's result: 0 expected.
  unsigned int call(unsigned int rc) {
    // Returns rc unchanged, so a call can be wrapped inline and still be tested by the caller.
    if (rc != 0) ++m_failures;
    return rc;
  }
  // A read-back or a look at the machine that must hold.
  void expect(bool holds, const std::string& what) {
    // Only a mismatch is printed; holding expectations stay silent.
    if (holds) return;
    ++m_failures;
    std::printf("  mismatch: %s\n", what.c_str());
  }
  int failures() const { return m_failures; }

 private:
  int m_failures = 0;
};

std::string crcErrors(const kavosc::CrcStatus_t& crc) {
  std::string text;
  if (crc.error0Present) text += " 0";
  if (crc.error4Present) text += " 4";
  // The leading space lets the result follow "redundancy chip errors" directly.
  return text.empty() ? " none" : text;
}

std::string crcInputs(const kavosc::CrcStatus_t& crc) {
  std::string text;
  for (unsigned int i = 0; i < 3; ++i) {
    const kavosc::CrcInputStatus_t& in = crc.inputs[i];
    std::string state;
    if (in.selected) state += "/selected";
    if (in.disabled) state += "/disabled";
    if (in.firstErrorPresent) state += "/error 1-3";
    if (in.secondErrorPresent) state += "/error 5-7";
    // Each of the three inputs prints "on" when no flag is set, or its flags joined by '/', with
    // the first '/' dropped. The leading ", " of the whole text is cut by substr(2), e.g. "1
    // selected, 2 on, 3 disabled/error 1-3".
    text += ", " + std::to_string(i + 1) + " " + (state.empty() ? std::string("on") : state.substr(1));
  }
  return text.substr(2);
}

void printControl(const char* set, const kavosc::OscControlStatus_t& c) {
  std::printf("    control of set %s: slot %s, set mode %u (%s), oscillator 0 %s, oscillator 1 %s\n", set,
              hex(c.controlSlotId, 2).c_str(), c.oscSetMode, setModeName(c.oscSetMode), c.osc0StatusOn ? "on" : "off",
              c.osc1StatusOn ? "on" : "off");
  // One line per group, with each of its units appended to that line.
  for (size_t g = 0; g < c.groups.size(); ++g) {
    const kavosc::OscControlGroupStatus_t& group = c.groups[g];
    std::printf("      group %zu: power good %s, outputs enabled %s", g, yesNo(group.groupPowerGood),
                yesNo(group.outputsEnabled));
    for (size_t u = 0; u < group.units.size(); ++u)
      std::printf("; unit %zu: input 0 %s, input 1 %s, propagation fence %u", u, group.units[u].input0On ? "on" : "off",
                  group.units[u].input1On ? "on" : "off", group.units[u].propagationFenceEnabled);
    std::printf("\n");
  }
}

void printStatus(const kavosc::RedundantOscillatorStatus_t& s) {
  std::printf("    selection %s: current set %s %s, preferred set %s %s, previous set %s, last selection at %u.%06u s, "
              "debug mode %s\n",
              hex(selectionByte(s), 2).c_str(), setName(s.currentOscCardSet), selectionModeName(s.currentSelectionMode),
              setName(s.preferredOscCardSet), selectionModeName(s.preferredSelectionMode),
              setName(s.previousOscCardSet), s.lastSelectionSeconds, s.lastSelectionMicroseconds,
              s.debugMode ? "on" : "off");
  for (const kavosc::OscCardStatus_t& card : s.cards) {
    std::printf("    card slot %s, set %s: state %u (%s), clock domain defective %s\n", hex(card.slotId, 2).c_str(),
                setName(card.oscCardSet), card.cardState, cardStateName(card.cardState),
                yesNo(card.clockDomainDefective));
    for (const kavosc::ClockDomainStatus_t& d : card.clockDomains) {
      const kavosc::PllStatus_t& pll = d.pllStatus;
      // Only 0xFFFFFFFF is shown as not readable; a cycle time of 0 prints as "0 ps".
      std::string cycleTime =
          pll.cycleTime == 0xFFFFFFFFu ? std::string("not readable") : std::to_string(pll.cycleTime) + " ps";
      std::printf("      clock domain type %u: cycle time %s, spreading %s %u, steering %s, PLL clock enable %s, "
                  "PLL errors: lock lost %s, reference lost %s; redundancy chip errors%s, inputs %s\n",
                  d.clockDomainType, cycleTime.c_str(), spreadingName(pll.spreading.direction), pll.spreading.value,
                  yesNo(d.steeringModeActive), pll.clkEnableInputActive ? "on" : "off", yesNo(pll.error1Present),
                  yesNo(pll.error0Present), crcErrors(d.crcStatus).c_str(), crcInputs(d.crcStatus).c_str());
    }
  }
  printControl("A", s.controlA);
  printControl("B", s.controlB);
}

const kavosc::OscCardStatus_t* findCard(const kavosc::RedundantOscillatorStatus_t& s, unsigned int slot) {
  // The returned pointer points into s and is valid only while s lives; nullptr when no card has
  // the slot.
  for (const kavosc::OscCardStatus_t& c : s.cards)
    if (c.slotId == slot) return &c;
  return nullptr;
}

// The mode the card's set runs in, from its control's status.
unsigned int setMode(const kavosc::RedundantOscillatorStatus_t& s, const kavosc::OscCardStatus_t& card) {
  // Any set other than A takes controlB.
  return card.oscCardSet == kavosc::OSC_CARD_SET_A ? s.controlA.oscSetMode : s.controlB.oscSetMode;
}

// What the machine's PLL of each active card puts out. Every active card's
// PLL runs at the cycle time; the cards of a set that drives the clocks
// (mode 1 or 3) spread as set up, by at most the amount set up (the chip's
// steps may make it a little less), the standby set's do not.
void checkPlls(const kavosc::RedundantOscillatorStatus_t& s, unsigned int cycleTime,
               const kavosc::SpreadingStatus_t& spreading, Outcome& outcome) {
  for (const CardPll& card : kCardPlls) {
    ravosim::ClockSignal out;
    if (!ravosim::readDeviceClock(card.port, kPllAddress, "out", out)) {
      std::printf("  PLL of %s (slot %s): not on this machine\n", card.name, hex(card.slot, 2).c_str());
      // A PLL the simulator cannot read is reported but not counted as a failure.
      continue;
    }
    std::printf("  PLL of %s (slot %s): ", card.name, hex(card.slot, 2).c_str());
    if (out.running())
      std::printf("%u kHz (%.0f ps), spread %u kHz below, %u kHz above\n", out.nominalKHz,
                  out.nominalKHz == 0 ? 0.0 : 1e9 / out.nominalKHz, out.spreadBelowKHz, out.spreadAboveKHz);
    else
      std::printf("stopped\n");
    const kavosc::OscCardStatus_t* status = findCard(s, card.slot);
    // Only cards that appear in the status in state 1 (active) are checked; the others are printed
    // only.
    if (status == nullptr || status->cardState != 1) continue;
    const std::string what = std::string("PLL of ") + card.name;
    // 1e9 divided by the kHz gives picoseconds, rounded, e.g. 1000000 kHz gives 1000 ps.
    outcome.expect(out.running() && out.nominalKHz != 0 &&
                       static_cast<unsigned int>(std::lround(1e9 / out.nominalKHz)) == cycleTime,
                   what + " does not run at " + std::to_string(cycleTime) + " ps");
    const unsigned int mode = setMode(s, *status);
    // Cards of a set in standby or other-set-alone mode get only the cycle-time check.
    if (mode != kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY && mode != kavosc::OSC_SET_MODE_SINGLE) continue;
    // The limit is spreading.value tenths of a percent of the nominal frequency. The product is
    // taken in 64 bits because kHz times value can exceed 32 bits.
    const unsigned int most = static_cast<unsigned int>(static_cast<uint64_t>(out.nominalKHz) * spreading.value / 1000);
    const unsigned int spread = out.spreadBelowKHz + out.spreadAboveKHz;
    // Down spreading allows no spread above and up spreading none below; center passes both of
    // these tests. Off requires a total spread of 0, and any other direction requires a total
    // above 0 but no more than the limit.
    const bool below = spreading.direction != kavosc::SPREADING_UP || out.spreadBelowKHz == 0;
    const bool above = spreading.direction != kavosc::SPREADING_DOWN || out.spreadAboveKHz == 0;
    const bool amount = spreading.direction == kavosc::SPREADING_OFF ? spread == 0 : spread > 0 && spread <= most;
    outcome.expect(below && above && amount, what + " does not spread " + spreadingName(spreading.direction) + " " +
                                                 std::to_string(spreading.value));
  }
}

bool readStatus(kavosc::RedundantOscillatorStatus_t& s, Outcome& outcome) {
  // A non-zero rc is already counted here, so callers only need to stop.
  const unsigned int rc = outcome.call(kavosc::oscillator_read_status(s));
  std::printf("  oscillator_read_status: rc=%s\n", hex(rc, 8).c_str());
  return rc == 0;
}

unsigned int readCycleTime(Outcome& outcome) {
  unsigned int cycleTime = 0;
  const unsigned int rc = outcome.call(kavosc::oscillator_get_cycle_time(cycleTime));
  std::printf("  oscillator_get_cycle_time: %u ps rc=%s\n", cycleTime, hex(rc, 8).c_str());
  // The value is returned even when the call failed; only the failure is counted, and run later
  // restores this value.
  return cycleTime;
}

void steer(unsigned int cycleTime, Outcome& outcome) {
  // A single bad steer can add up to three failures: the steer rc, the read-back rc and the
  // mismatch.
  const unsigned int rc = outcome.call(kavosc::oscillator_steer_cycle_time(cycleTime));
  std::printf("  oscillator_steer_cycle_time(%u): rc=%s\n", cycleTime, hex(rc, 8).c_str());
  outcome.expect(readCycleTime(outcome) == cycleTime, "the cycle time read back is not " + std::to_string(cycleTime));
}

void setupSpreading(const kavosc::SpreadingStatus_t& wanted, Outcome& outcome) {
  unsigned int rc = outcome.call(kavosc::oscillator_setup_spreading(wanted.direction, wanted.value));
  std::printf("  oscillator_setup_spreading(%s, %u): rc=%s\n", spreadingName(wanted.direction), wanted.value,
              hex(rc, 8).c_str());
  // Starts as off/0, so a failed read prints as off.
  kavosc::SpreadingStatus_t read{kavosc::SPREADING_OFF, 0};
  rc = outcome.call(kavosc::oscillator_read_spreading_setup(read.direction, read.value));
  std::printf("  oscillator_read_spreading_setup: %s %u rc=%s\n", spreadingName(read.direction), read.value,
              hex(rc, 8).c_str());
  // Off has no amount.
  outcome.expect(read.direction == wanted.direction &&
                     (wanted.direction == kavosc::SPREADING_OFF || read.value == wanted.value),
                 std::string("the spreading read back is not ") + spreadingName(wanted.direction) + " " +
                     std::to_string(wanted.value));
}

}  // namespace

int ClocksScenario::run() {
  Outcome outcome;
  std::printf("clocks scenario:\n");
  // The oscillator handler answers 0x700B until it has started up.
  kavosc::RedundantOscillatorStatus_t status{};
  // Retries every 5 ms while the answer is not-ready, for up to 20 s. Any other rc, including a
  // failure, ends the loop at once; at the limit rc is still 0x700B and run returns 1.
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kStartupLimitMs);
  unsigned int rc = kNotReady;
  while ((rc = code(kavosc::oscillator_read_status(status))) == kNotReady && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (rc != 0) {
    std::printf("  the oscillator interface is not ready: oscillator_read_status rc=%s\n", hex(rc, 8).c_str());
    return 1;
  }

  // 1. Set A redundant. A selection an earlier run left is walked back
  // first, by the transitions the selection allows; selecting the set and
  // mode already selected only records them as preferred.
  std::printf("  selection: %s\n", hex(selectionByte(status), 2).c_str());
  // Reads the status again after each select, so selectionByte shows the result for the next step.
  // It returns false only when that read fails; a refused select is counted and the walk goes on.
  auto select = [&](kavosc::OscCardSet_t set, kavosc::OscSelectionMode_t mode) {
    const unsigned int from = selectionByte(status);
    const unsigned int selectRc = outcome.call(kavosc::oscillator_select(set, mode));
    const unsigned int statusRc = outcome.call(kavosc::oscillator_read_status(status));
    if (statusRc != 0) {
      std::printf("  oscillator_read_status: rc=%s\n", hex(statusRc, 8).c_str());
      return false;
    }
    std::printf("  oscillator_select(set %s, %s): %s -> %s rc=%s%s\n", setName(set), selectionModeName(mode),
                hex(from, 2).c_str(), hex(selectionByte(status), 2).c_str(), hex(selectRc, 8).c_str(),
                code(selectRc) == kSelectionRefused ? " (refused: a transition the selection does not allow)" : "");
    return true;
  };
  bool setARedundant = false;
  // A step applies only when the current byte equals its from value. Because the status is read
  // again after each select, a later step can match the byte just reached, so one pass can make
  // several transitions. setARedundant reflects the last applied step only.
  for (const quibsim::SelectionStep& step : quibsim::kWalkToSetARedundant) {
    if (selectionByte(status) != step.from) continue;
    if (!select(step.set, step.mode)) return outcome.failures();
    setARedundant = step.set == kavosc::OSC_CARD_SET_A && step.mode == kavosc::OSC_SELECTION_REDUNDANT;
  }
  // Runs when no step applied or the last one was not A redundant, e.g. on a fresh start or when
  // 0x11 is already selected.
  if (!setARedundant && !select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT)) return outcome.failures();

  // 2. The redundant oscillator status.
  if (!readStatus(status, outcome)) return outcome.failures();
  printStatus(status);
  outcome.expect(selectionByte(status) == 0x11 && status.preferredOscCardSet == kavosc::OSC_CARD_SET_A &&
                     status.preferredSelectionMode == kavosc::OSC_SELECTION_REDUNDANT,
                 "set A is not selected (and preferred) redundantly");
  // The selection activated every card announced functional.
  std::set<unsigned int> functional;
  // Cards outside the functional set are not checked.
  kav::getFunctionalCardSlots(functional);
  for (const kavosc::OscCardStatus_t& card : status.cards)
    if (functional.count(card.slotId) != 0)
      outcome.expect(card.cardState == 1 && !card.clockDomainDefective,
                     "the card of slot " + hex(card.slotId, 2) + " is not active or has a defective clock domain");

  // 3. Steering.
  const unsigned int startCycleTime = readCycleTime(outcome);
  steer(kSteeredCycleTime, outcome);
  // The check expects no spread at this point.
  checkPlls(status, kSteeredCycleTime, kavosc::SpreadingStatus_t{kavosc::SPREADING_OFF, 0}, outcome);

  // 4. Spreading.
  const kavosc::SpreadingStatus_t spreading{kSpreadingDirection, kSpreadingTenths};
  setupSpreading(spreading, outcome);
  // The set modes come from the status read in step 2; it is not read again after steering.
  checkPlls(status, kSteeredCycleTime, spreading, outcome);

  // 5. Back to the cycle time found and no spreading; the selection stays.
  std::printf("  restoring:\n");
  steer(startCycleTime, outcome);
  const kavosc::SpreadingStatus_t off{kavosc::SPREADING_OFF, 0};
  setupSpreading(off, outcome);
  checkPlls(status, startCycleTime, off, outcome);

  std::printf("clocks outcome: selection %s, cycle time %u ps, %d steps went wrong\n",
              hex(selectionByte(status), 2).c_str(), startCycleTime, outcome.failures());
  std::fflush(stdout);
  // 0 only when every call succeeded and every expectation held.
  return outcome.failures();
}
