// The firmware adapter on a factory-fresh simulated machine, driven only
// through the QUIB:: calls, the public oscillator interface and the
// simulator's control interface. The program is one life of the machine:
// the first configuration as the firmware runs it at its first power-on
// (no deselection before it), then card 1 pulled and plugged back while
// its card set is selected, announced again by the adapter and put back
// into the selection by the debug command 0xCC01.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fw/ErrorLog.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "quib/Quib.h"
#include "ravo_sim_control.h"
#include "tests/e2e/E2eEnvironment.h"
#include "tests/e2e/OscStatusReads.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/quib/QuibTestSupport.h"

using namespace quibtest;
using e2e::cardState;
using e2e::readStatus;
using e2e::selection;
using e2e::status;

namespace {

const unsigned int kCard0 = 0x10;
const unsigned int kCard1 = 0x11;
const unsigned kPll = 0xD4;
// Pins of a card's GPIO engine: the card's supply enable and the use
// control of oscillator 0 (high unless off).
const unsigned kSupplyPin = 4, kUseOsc0Pin = 14;

const char* gpio(unsigned int slot) { return slot == kCard0 ? "/dev/gpio/L01C0E08" : "/dev/gpio/L02C0E08"; }

const char* port(unsigned int slot) { return slot == kCard0 ? "/dev/iic/L01C0E05P00" : "/dev/iic/L02C0E05P00"; }

bool pin(unsigned int slot, unsigned n) {
  uint32_t levels = 0;
  EXPECT_TRUE(ravosim::readPinLevels(gpio(slot), levels));
  return (levels & (0x80000000u >> n)) != 0;
}

// What quibDebug printed.
std::string debug(unsigned int cmd, unsigned int a1, unsigned int a2) {
  ::testing::internal::CaptureStdout();
  QUIB::quibDebug(cmd, a1, a2, 0, 0, 0, 0, 0, nullptr);
  return ::testing::internal::GetCapturedStdout();
}

class QuibFreshMachineE2e : public ::testing::Test {
 protected:
  void TearDown() override { ravosim::setTargetPresent(kCard1Id, true); }
};

}  // namespace

// The first configuration: the cards are activated by the selection of
// step 0, and step 7 with both oscillators of each control on sets no
// propagation. (The fences keep the state the cards' configuration builds
// them with.)
TEST_F(QuibFreshMachineE2e, TheFirstConfigurationSelectsSetARedundantly) {
  EXPECT_EQ(0u, QUIB::quib_Init(0));
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard0) == 2 && cardState(kCard1) == 2; }));
  for (QUIB::clkCardConfig_t step : {QUIB::e_select_oscillators, QUIB::e_set_propagation, QUIB::e_config_complete}) {
    SCOPED_TRACE(static_cast<int>(step));
    EXPECT_EQ(0u, QUIB::quib_clkCardConfig(step));
  }
  EXPECT_EQ(0x11u, selection());
  EXPECT_TRUE(pin(kCard0, kUseOsc0Pin));
  const kavosc::RedundantOscillatorStatus_t s = status();
  for (const kavosc::OscControlStatus_t* control : {&s.controlA, &s.controlB}) {
    EXPECT_TRUE(control->osc0StatusOn);
    EXPECT_TRUE(control->osc1StatusOn);
  }
  EXPECT_EQ(0u, fw::ErrorLog::openLogs());
}

// Card 1 pulled while its set drives the clocks and plugged back. The
// card's state table goes with the card and still records it as activated
// when it comes back, but its supply went off with it: the card counts as
// deactivated when it is built again, and the selection of 0xCC01 powers
// it on. Either way round: the firmware announces the removal before the
// card is pulled (0xCC01 takes it out) or after.
TEST_F(QuibFreshMachineE2e, Card1PulledWhileItsSetIsSelectedIsPoweredOnWhenItIsBack) {
  struct Case {
    const char* what;
    bool announcedFirst;
  };
  const Case cases[] = {{"announced, then pulled", true}, {"pulled, then announced", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (selection() != 0x21) {
      ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE));
      ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT));
    }
    ASSERT_EQ(0x21u, selection());
    ASSERT_TRUE(pin(kCard1, kSupplyPin));
    testsupport::RecordingLogSink log;
    if (c.announcedFirst) {
      EXPECT_EQ("", debug(0xCC01, 2, 0));
      ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, false));
    } else {
      ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, false));
      fw::ErrorLog* failed = QUIB::quib_SndPlug(kCard1, kav::e_NotPlugged);
      EXPECT_EQ(nullptr, failed);
      if (failed != nullptr) fw::ErrorLog::deleteLog(failed);
    }
    // Set A alone, card 1 gone; its removal while activated is logged. The
    // removal is handled on the library's threads: the card's state and the
    // selection need not change in one step.
    ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard1) == 0 && selection() == 0x12u; }))
        << "card 1 state " << cardState(kCard1) << ", selection 0x" << std::hex << selection();
    ASSERT_TRUE(log.waitForErrors([](const std::vector<testsupport::LoggedError>& e) {
      for (const testsupport::LoggedError& one : e)
        if (one.rc == 0x701E) return true;
      return false;
    }));

    // Back, unpowered: announced again and built as a deactivated card.
    ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, true));
    EXPECT_FALSE(pin(kCard1, kSupplyPin));
    EXPECT_EQ(0u, QUIB::quib_Init(0));
    ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard1) == 2; }));
    EXPECT_FALSE(pin(kCard1, kSupplyPin));
    // Set B redundant again: the selection powers the card on.
    EXPECT_EQ("in the else leg and doing finish_initial next now do the preferred selection ",
              debug(0xCC01, 0x20, 1));
    kavosc::RedundantOscillatorStatus_t s{};
    EXPECT_EQ(0u, readStatus(s));
    EXPECT_EQ(0x11u, selection());
    EXPECT_EQ(1u, cardState(kCard1));
    EXPECT_TRUE(pin(kCard1, kSupplyPin));
    bool powered = false;
    ASSERT_TRUE(ravosim::devicePowered(port(kCard1), kPll, powered));
    EXPECT_TRUE(powered);
  }
  EXPECT_EQ(0u, fw::ErrorLog::openLogs());
}
