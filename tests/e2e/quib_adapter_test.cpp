// The firmware adapter on the simulated machine, driven as the firmware
// drives it: only the QUIB:: calls of quib/Quib.h, the public oscillator
// interface to read the status, the firmware services' error log and the
// simulator's control interface. The program is one life of the machine: a
// backup does nothing; the primary starts with card 1 missing (logged with
// its callout) and announces it again when it is back; the configuration
// steps run as the firmware requests them and are checked on the hardware
// (use controls, propagation fence, PLL spreading) and the selection; step
// 0's and step 10's choices, the active reference clock, the debug
// commands with what they print, a failover, and the stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "fw/EventBus.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "kav/runtime/TimeScale.h"
#include "quib/Quib.h"
#include "ravo_sim_control.h"
#include "tests/e2e/E2eEnvironment.h"
#include "tests/e2e/OscStatusReads.h"
#include "tests/support/TraceRecorder.h"
#include "tests/quib/QuibTestSupport.h"

using namespace quibtest;
using e2e::cardState;
using e2e::selection;
using e2e::status;

namespace {

const unsigned int kCard0 = 0x10;
const unsigned int kCard1 = 0x11;
const unsigned kPll = 0xD4;
// Pins of a card's GPIO engine: the use controls of oscillators 0 and 1
// (high unless off), the propagation fence (high while open) and the
// control's status input of oscillator 1.
const unsigned kUseOsc0Pin = 14, kUseOsc1Pin = 15, kFencePin = 16, kOsc1StatusPin = 18;

const char* gpio(unsigned int slot) { return slot == kCard0 ? "/dev/gpio/L01C0E08" : "/dev/gpio/L02C0E08"; }
const char* port(unsigned int slot) { return slot == kCard0 ? "/dev/iic/L01C0E05P00" : "/dev/iic/L02C0E05P00"; }

bool pin(unsigned int slot, unsigned n) {
  uint32_t levels = 0;
  EXPECT_TRUE(ravosim::readPinLevels(gpio(slot), levels));
  return (levels & (0x80000000u >> n)) != 0;
}

ravosim::ClockSignal pllOut(unsigned int slot) {
  ravosim::ClockSignal out;
  EXPECT_TRUE(ravosim::readDeviceClock(port(slot), kPll, "out", out));
  return out;
}

// The adapter's entries in the error log. The clock debug data that the
// clock subsystem has collected on a status change of the cards (module 7,
// on card plugs) is left out.
std::vector<fw::ErrorLog> entries() {
  std::vector<fw::ErrorLog> out;
  for (const fw::ErrorLog& e : fw::ErrorLogRepository::machine().entries())
    if (e.module() != 7) out.push_back(e);
  return out;
}

// An entry that calls a card out: hardware, component 0xCC00, severity 64,
// reason 0xCC52, the card and its procedure callout, the trace buffers.
void expectCardCallout(const fw::ErrorLog& e, uint8_t module, uint32_t cardId, uint32_t position,
                       uint64_t userData2) {
  EXPECT_TRUE(e.committed());
  EXPECT_EQ(fw::ErrorLog::Hardware, e.kind());
  EXPECT_EQ(0xCC00, e.component());
  EXPECT_EQ(64, e.severity());
  EXPECT_EQ(0xA000, e.action());
  EXPECT_EQ(module, e.module());
  EXPECT_EQ(0xCC52, e.reason());
  EXPECT_EQ(cardId, e.userData1());
  EXPECT_EQ(userData2, e.userData2());
  EXPECT_EQ(std::vector<fw::HardwareCallout>{callout(cardId, position, 64)}, e.hardwareCallouts());
  ASSERT_EQ(1u, e.procedureCallouts().size());
  EXPECT_EQ(87u, e.procedureCallouts()[0].procedure);
  EXPECT_EQ(6, e.procedureCallouts()[0].priority);
  EXPECT_TRUE(e.softwareErrors().empty());
  EXPECT_EQ(kBuffers, buffers(e));
  for (const fw::TraceSection& t : e.traces()) EXPECT_TRUE(t.found) << t.buffer;
}

// Whether the clock configuration counts as complete: the clock test runs
// on a hardware state change only then (this is the primary, no checkstop).
bool configurationComplete() {
  testsupport::TraceRecorder traces({"quib_clock_test"});
  QUIB::quib_HdwStateChange_Dispatched();
  return !traces.records().empty();
}

// What quibDebug printed.
std::string debug(unsigned int cmd, unsigned int a1 = 0, unsigned int a2 = 0) {
  ::testing::internal::CaptureStdout();
  QUIB::quibDebug(cmd, a1, a2, 0, 0, 0, 0, 0, nullptr);
  return ::testing::internal::GetCapturedStdout();
}

// From nothing selected to `byte` (0 stays).
void reach(unsigned int byte) {
  if (selection() != 0) {
    ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_BOTH, kavosc::OSC_SELECTION_DESELECT_ALL));
  }
  if (byte != 0) {
    ASSERT_EQ(0u, kavosc::oscillator_select(static_cast<kavosc::OscCardSet_t>(byte & 0x30),
                                            static_cast<kavosc::OscSelectionMode_t>(byte & 0x0F)));
  }
  ASSERT_EQ(byte, selection());
}

// The adapter's failures traced meanwhile.
std::vector<std::string> failures(const testsupport::TraceRecorder& traces) {
  std::vector<std::string> out;
  for (const testsupport::TracedRecord& r : traces.records())
    if (r.buffer == "QBER") out.push_back(r.text);
  return out;
}

class QuibAdapterE2e : public ::testing::Test {
 protected:
  void TearDown() override {
    ravosim::setServiceProcessorPrimary(true);
    ravosim::setTargetPresent(kCard1Id, true);
    ravosim::setTargetFunctional(kCard0Id, true);
    ravosim::setTargetFunctional(kCard1Id, true);
    ravosim::releasePin(gpio(kCard0), kOsc1StatusPin);
    ravosim::releasePin(gpio(kCard1), kOsc1StatusPin);
    ravosim::setTimeOfDayOffset(0);
    // No entry of the adapter or of the platform was left open.
    EXPECT_EQ(0u, fw::ErrorLog::openLogs());
  }
};

}  // namespace

TEST_F(QuibAdapterE2e, ABackupServiceProcessorTouchesNothing) {
  ravosim::setServiceProcessorPrimary(false);
  ravosim::clearTransactionLog();
  EXPECT_EQ(0u, QUIB::quib_Init(0));
  EXPECT_TRUE(ravosim::readTransactionLog().empty()) << ravosim::formatTransactionLog(ravosim::readTransactionLog());
  EXPECT_FALSE(is_config_complete());
  EXPECT_FALSE(fw::EventBus::instance().subscribed(2, 3));
  EXPECT_TRUE(entries().empty());
}

TEST_F(QuibAdapterE2e, ThePrimaryStartsAndLogsTheMissingCard1WithItsCallout) {
  ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, false));
  const uint32_t id = QUIB::quib_Init(0);
  EXPECT_NE(0u, id);
  EXPECT_TRUE(is_config_complete());
  EXPECT_TRUE(fw::EventBus::instance().subscribed(2, 3));
  std::set<unsigned int> functional, doNotUse;
  kav::getFunctionalCardSlots(functional);
  kav::getDoNotUseCardSlots(doNotUse);
  EXPECT_EQ(std::set<unsigned int>{kCard0}, functional);
  EXPECT_TRUE(doNotUse.empty());
  const std::vector<fw::ErrorLog> all = entries();
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ(id, all[0].id());
  expectCardCallout(all[0], 4, kCard1Id, 1, 20);
  // The adapter's failure trace, as the entry collected it.
  const std::vector<std::string>& lines = all[0].traces().at(0).lines;
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines.back().find("quib_Init: oscillator card slot 0x11 missing")) << lines.back();
  // The library built card 0 only.
  EXPECT_EQ(2u, cardState(kCard0));
  EXPECT_EQ(0u, cardState(kCard1));
  // With card 0 alone, step 0 selects set A alone.
  QUIB::quib_clkCardConfig(QUIB::e_select_oscillators);
  EXPECT_EQ(0x12u, selection());
  EXPECT_TRUE(pin(kCard0, kUseOsc0Pin));
}

// A failover while card 1 is still missing: the initialisation logs it
// again, and the failover returns that entry and leaves the configuration
// incomplete.
TEST_F(QuibAdapterE2e, AFailoverWithCard1StillMissingReturnsItsEntry) {
  ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, false));
  QUIB::quib_clkCardConfig(QUIB::e_config_complete);
  ASSERT_TRUE(configurationComplete());
  const uint32_t id = QUIB::quib_Failover();
  EXPECT_NE(0u, id);
  const std::vector<fw::ErrorLog> all = entries();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(id, all.back().id());
  expectCardCallout(all.back(), 4, kCard1Id, 1, 20);
  EXPECT_FALSE(configurationComplete());
  EXPECT_TRUE(fw::EventBus::instance().subscribed(2, 3));
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard0) == 1; }));
  EXPECT_EQ(0x12u, selection());
}

TEST_F(QuibAdapterE2e, Card1IsAnnouncedAgainWhenItIsBackAndTheAdapterWaits) {
  ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, true));
  testsupport::TraceRecorder traces({"quib_Init"});
  EXPECT_EQ(0u, QUIB::quib_Init(0));
  std::set<unsigned int> functional;
  kav::getFunctionalCardSlots(functional);
  EXPECT_EQ((std::set<unsigned int>{kCard0, kCard1}), functional);
  EXPECT_EQ(2u, entries().size());
  // The re-announcement ends with the platform's sleep of 5 s.
  const std::vector<testsupport::TracedRecord> r = traces.records();
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ("quib_Init mode=0 run=1", r[0].text);
  EXPECT_EQ("quib_Init mode=0 done entry=0x00000000", r[1].text);
  EXPECT_GE(r[1].us - r[0].us, 1000u * TimeScale::delayMs(5000) - 1000u);
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard1) == 2; }));
}

// The steps as the firmware requests them, each with what it did to the
// cards: the selection, the use controls of card 0's oscillators, card 0's
// propagation fence, the spreading of card 0's PLL, and whether the clock
// configuration counts as complete.
TEST_F(QuibAdapterE2e, TheConfigurationStepsAsATable) {
  struct Row {
    unsigned int step;
    bool osc1StatusOff;  // both controls' status input of oscillator 1 reads off
    unsigned int selection;
    bool useOsc0, useOsc1;  // card 0
    bool fenceOpen;         // card 0
    bool spreading;         // card 0's PLL spreads down
    bool complete;
  };
  const Row rows[] = {
      {3, false, 0x00, false, false, false, false, false},  // nothing selected: card 0 off
      {0, false, 0x11, true, false, false, false, false},   // set A redundant: card 0 uses oscillator 0
      {8, false, 0x11, true, false, false, true, false},    // spreading down 0.4 % (the chip's step: 4.7 MHz)
      {2, false, 0x11, true, false, false, true, true},
      // Both oscillators of each control on: no propagation set.
      {7, false, 0x11, true, false, false, true, true},
      // One oscillator each: the node's processor chips 0..3 propagate (set
      // A's control has one unit, chip 0's).
      {7, true, 0x11, true, false, true, true, true},
      {6, true, 0x11, true, false, false, true, true},
      {5, false, 0x11, true, false, false, true, false},
      {15, false, 0x11, true, false, false, true, true},
      {12, false, 0x11, true, false, false, true, true},
      {4, false, 0x11, true, false, false, true, true},  // no such step
      {3, false, 0x00, false, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "step " << row.step << (row.osc1StatusOff ? " osc1 status off" : ""));
    for (unsigned int slot : {kCard0, kCard1}) {
      if (row.osc1StatusOff) {
        ASSERT_TRUE(ravosim::drivePin(gpio(slot), kOsc1StatusPin, false));
      } else {
        ASSERT_TRUE(ravosim::releasePin(gpio(slot), kOsc1StatusPin));
      }
    }
    EXPECT_EQ(0u, QUIB::quib_clkCardConfig(static_cast<QUIB::clkCardConfig_t>(row.step)));
    EXPECT_EQ(row.selection, selection());
    // Card 0 is powered while a set is selected; its use controls count
    // only then.
    bool powered = false;
    ASSERT_TRUE(ravosim::devicePowered(port(kCard0), kPll, powered));
    EXPECT_EQ(row.selection != 0, powered);
    if (powered) {
      EXPECT_EQ(row.useOsc0, pin(kCard0, kUseOsc0Pin));
      EXPECT_EQ(row.useOsc1, pin(kCard0, kUseOsc1Pin));
    }
    EXPECT_EQ(row.fenceOpen, pin(kCard0, kFencePin));
    const ravosim::ClockSignal out = pllOut(kCard0);
    if (row.spreading) {
      EXPECT_GT(out.spreadBelowKHz, 3000u);
      EXPECT_LE(out.spreadBelowKHz, 5000u);
    } else {
      EXPECT_EQ(0u, out.spreadBelowKHz);
    }
    EXPECT_EQ(0u, out.spreadAboveKHz);
    EXPECT_EQ(row.complete, configurationComplete());
  }
  EXPECT_EQ(2u, entries().size());
}

// Step 0 brings the functional cards' sets into a redundant selection by
// the transitions the oscillator handler allows; set B already driving a
// redundant pair keeps it (0x21 -> 0x11 would be refused).
TEST_F(QuibAdapterE2e, Step0SelectsRedundantlyWithoutARefusedTransition) {
  struct Case {
    unsigned int from;
    bool card0, card1;  // functional
    unsigned int to;
  };
  const Case cases[] = {
      {0x00, true, true, 0x11}, {0x11, true, true, 0x11}, {0x12, true, true, 0x11}, {0x21, true, true, 0x21},
      {0x22, true, true, 0x21}, {0x22, true, false, 0x12}, {0x11, true, false, 0x12}, {0x12, false, true, 0x22},
      {0x21, false, true, 0x22}, {0x11, false, false, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "from 0x" << c.from << " card 0 " << c.card0 << " card 1 "
                                      << c.card1);
    reach(c.from);
    ASSERT_TRUE(ravosim::setTargetFunctional(kCard0Id, c.card0));
    ASSERT_TRUE(ravosim::setTargetFunctional(kCard1Id, c.card1));
    testsupport::TraceRecorder traces;
    QUIB::quib_clkCardConfig(QUIB::e_select_oscillators);
    EXPECT_EQ(c.to, selection());
    const std::vector<std::string> failed = failures(traces);
    if (c.card0 || c.card1) {
      EXPECT_TRUE(failed.empty()) << failed.front();
    } else {
      EXPECT_EQ(std::vector<std::string>{"quib_clkCardConfig step 0: no functional oscillator card, nothing selected"},
                failed);
    }
  }
  EXPECT_EQ(2u, entries().size());
}

// Step 10 calls out the card of a set that was switched away from (while
// the platform still reports it functional) and moves the clocks to the
// other set of a redundant pair.
TEST_F(QuibAdapterE2e, Step10CallsOutTheCardSwitchedAwayFromAndSwitchesRedundantPairs) {
  struct Case {
    unsigned int from;
    bool card0Functional;
    unsigned int to;
    unsigned int calledOut;  // slot, 0 for none
  };
  const Case cases[] = {
      {0x21, true, 0x11, 0}, {0x11, true, 0x21, 0}, {0x22, true, 0x22, kCard0}, {0x22, false, 0x22, 0},
      {0x12, true, 0x12, kCard1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "from 0x" << c.from << " card 0 " << c.card0Functional);
    reach(c.from);
    ASSERT_TRUE(ravosim::setTargetFunctional(kCard0Id, c.card0Functional));
    const size_t before = entries().size();
    QUIB::quib_clkCardConfig(QUIB::e_switch_clocks);
    EXPECT_EQ(c.to, selection());
    const std::vector<fw::ErrorLog> all = entries();
    if (c.calledOut == 0) {
      EXPECT_EQ(before, all.size());
    } else {
      ASSERT_EQ(before + 1, all.size());
      expectCardCallout(all.back(), 2, c.calledOut == kCard0 ? kCard0Id : kCard1Id, c.calledOut - kCard0, 32);
    }
    // Step 7 ran last: the oscillator inputs read on.
    EXPECT_TRUE(configurationComplete());
  }
}

// Within 300 s after a selection the set selected before it still drives
// the reference clock; after that the current set does.
TEST_F(QuibAdapterE2e, TheActiveReferenceClock) {
  reach(0x11);
  ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE));
  const kavosc::RedundantOscillatorStatus_t s = status();
  ASSERT_EQ(0x10u, s.previousOscCardSet);
  ASSERT_EQ(0x20u, s.currentOscCardSet);
  struct Case {
    int64_t sinceSelection;  // the machine's time of day, in seconds after the selection
    bool card0Functional;
    const char* printed;
  };
  // (The machine's clock may pass a second while a case runs: no case is
  // one second from the 300 s.)
  const Case cases[] = {
      {0, true, "active clock is 001A0000\n"},
      {290, true, "active clock is 001A0000\n"},
      {310, true, "active clock is 001A0001\n"},
      {-10, true, "active clock is 001A0001\n"},  // a clock behind the selection's time
      {0, false, "quib_getActiveRefClkTarget failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sinceSelection);
    ravosim::setTimeOfDayOffset(static_cast<int64_t>(s.lastSelectionSeconds) + c.sinceSelection -
                                static_cast<int64_t>(std::time(nullptr)));
    ASSERT_TRUE(ravosim::setTargetFunctional(kCard0Id, c.card0Functional));
    EXPECT_EQ(c.printed, debug(0xCC71));
  }
  // The failure: no functional card of the set wanted.
  const fw::ErrorLog e = entries().back();
  EXPECT_EQ(fw::ErrorLog::Software, e.kind());
  EXPECT_EQ(8, e.module());
  EXPECT_EQ(0xCC64, e.reason());
  EXPECT_EQ(0x10u, e.userData1());
  EXPECT_EQ(uint64_t{0x10} << 32 | 0x20, e.userData2());
  EXPECT_EQ(kBuffers, buffers(e));
}

TEST_F(QuibAdapterE2e, DebugCommandsPrintAndActOnTheMachine) {
  reach(0x11);
  struct Case {
    unsigned int cmd, a1, a2;
    const char* printed;
    unsigned int selection;
    unsigned int aboveKHz, belowKHz;  // card 0's spreading: 0, or at least this much
  };
  const Case cases[] = {
      {0xCC6F, 1, 0x205, "clock enabled spreading: up by 5\n", 0x11, 4000, 0},
      {0xCC6F, 1, 0x305, "clock enabled spreading: center by 5\n", 0x11, 2000, 2000},
      {0xCC6F, 1, 0x005, "clock enabled spreading: down by 5\n", 0x11, 0, 4000},
      {0xCC6F, 0, 0x205, "clock disable spreading", 0x11, 0, 0},
      {0xCC70, 0, 0, "call to switch clocks", 0x21, 0, 0},
      {0xCC36, 0, 0, "", 0x21, 0, 0},
      {0xCC90, 0, 0, "quib_clock_test", 0x21, 0, 0},
      {0xCCFF, 0, 0, "unknown quibDebug option 0xccff\n", 0x21, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.cmd << " " << c.a1 << " " << c.a2);
    EXPECT_EQ(c.printed, debug(c.cmd, c.a1, c.a2));
    EXPECT_EQ(c.selection, selection());
    const ravosim::ClockSignal out = pllOut(kCard0);
    if (c.aboveKHz == 0) {
      EXPECT_EQ(0u, out.spreadAboveKHz);
    } else {
      EXPECT_GE(out.spreadAboveKHz, c.aboveKHz);
    }
    if (c.belowKHz == 0) {
      EXPECT_EQ(0u, out.spreadBelowKHz);
    } else {
      EXPECT_GE(out.spreadBelowKHz, c.belowKHz);
    }
  }
  // The cycle time: steered to a1, and the default 7500 ps, out of the
  // PLLs' range, leaves it.
  unsigned int cycleTime = 0;
  EXPECT_EQ("clock cycle time set to 995\n", debug(0xCC35, 995));
  ASSERT_EQ(0u, kavosc::oscillator_get_cycle_time(cycleTime));
  EXPECT_EQ(995u, cycleTime);
  EXPECT_EQ(1004688u, pllOut(kCard1).nominalKHz);
  EXPECT_EQ("clock cycle time set to default 7500", debug(0xCC35, 0));
  ASSERT_EQ(0u, kavosc::oscillator_get_cycle_time(cycleTime));
  EXPECT_EQ(995u, cycleTime);
  EXPECT_EQ("clock cycle time set to 1000\n", debug(0xCC35, 1000));
  EXPECT_EQ(1000000u, pllOut(kCard1).nominalKHz);
}

TEST_F(QuibAdapterE2e, DebugCommandsTakeACardOutAndBringItBack) {
  reach(0x11);
  const size_t before = entries().size();
  std::set<unsigned int> functional;
  // Card 1 out: set A alone, card 1 announced as not plugged.
  EXPECT_EQ("", debug(0xCC01, 2, 0));
  EXPECT_EQ(0x12u, selection());
  kav::getFunctionalCardSlots(functional);
  EXPECT_EQ(std::set<unsigned int>{kCard0}, functional);
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard1) == 0; }));
  EXPECT_EQ(0x12u, selection());
  // Back: announced functional, and set A redundant once it is built.
  EXPECT_EQ("in the else leg and doing finish_initial next now do the preferred selection ",
            debug(0xCC01, 0x20, 1));
  kav::getFunctionalCardSlots(functional);
  EXPECT_EQ((std::set<unsigned int>{kCard0, kCard1}), functional);
  EXPECT_EQ(1u, cardState(kCard1));
  EXPECT_EQ(0x11u, selection());

  // Card 0 unplugged: announced do-not-use, set B alone, then not plugged.
  reach(0x11);
  EXPECT_EQ("unplug card 0", debug(0xCC69));
  EXPECT_EQ(0x22u, selection());
  std::set<unsigned int> doNotUse;
  kav::getFunctionalCardSlots(functional);
  kav::getDoNotUseCardSlots(doNotUse);
  EXPECT_EQ(std::set<unsigned int>{kCard1}, functional);
  EXPECT_TRUE(doNotUse.empty());
  EXPECT_EQ("plug card 0", debug(0xCC6A));
  kav::getFunctionalCardSlots(functional);
  EXPECT_EQ((std::set<unsigned int>{kCard0, kCard1}), functional);
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard0) != 0 && cardState(kCard0) != 0xFF; }));
  EXPECT_EQ(0x22u, selection());
  EXPECT_EQ(before, entries().size());
}

// A failover restarts the library: the selection survives in the cards'
// state tables, the subscription is made again, and the configuration
// counts as complete.
TEST_F(QuibAdapterE2e, FailoverRestartsTheLibraryAndKeepsTheSelection) {
  reach(0x21);
  const size_t before = entries().size();
  EXPECT_EQ(0u, QUIB::quib_Failover());
  EXPECT_EQ(before, entries().size());
  EXPECT_TRUE(is_config_complete());
  EXPECT_TRUE(fw::EventBus::instance().subscribed(2, 3));
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard0) == 1 && cardState(kCard1) == 1; }));
  EXPECT_EQ(0x21u, selection());
  EXPECT_TRUE(configurationComplete());
}

// Everything deselected, the library restarted, 7500 ps forced (no PLL of
// the cards switched off reports a cycle time), the sets selected and
// spreading on.
TEST_F(QuibAdapterE2e, InitialSetupThroughTheDebugCommand) {
  reach(0x22);
  testsupport::TraceRecorder traces({"oscillator_set_cycle_times "});
  EXPECT_EQ("clock initial setup", debug(0xCC66));
  ASSERT_FALSE(traces.records().empty());
  EXPECT_EQ("oscillator_set_cycle_times forced 7500 rc=0x00000000", traces.records().back().text);
  EXPECT_EQ(0x11u, selection());
  unsigned int cycleTime = 0;
  ASSERT_EQ(0u, kavosc::oscillator_get_cycle_time(cycleTime));
  EXPECT_EQ(7502u, cycleTime);
  const ravosim::ClockSignal out = pllOut(kCard0);
  EXPECT_EQ(133301u, out.nominalKHz);  // the PLL pattern nearest 7500 ps
  EXPECT_GT(out.spreadBelowKHz, 0u);
  EXPECT_LT(out.spreadBelowKHz, out.nominalKHz / 100);
  // Step 0 left the configuration incomplete.
  EXPECT_FALSE(configurationComplete());
}

TEST_F(QuibAdapterE2e, StopEndsTheLibraryAndTheSubscription) {
  EXPECT_EQ("clock stop", debug(0xCC80));
  EXPECT_FALSE(is_config_complete());
  EXPECT_FALSE(fw::EventBus::instance().subscribed(2, 3));
  unsigned int last = 0;
  EXPECT_EQ(-1, QUIB::quibLookForRefClockError(last));
  kavosc::RedundantOscillatorStatus_t s{};
  EXPECT_EQ(0x700Fu, kavosc::oscillator_read_status(s));
  // Stopped, the adapter is not run: the next quib_Init starts again.
  std::set<unsigned int> functional;
  kav::getFunctionalCardSlots(functional);
  EXPECT_TRUE(functional.empty());
}
