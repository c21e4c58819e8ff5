// The firmware adapter on a factory-fresh simulated machine, driven only
// through the QUIB:: calls, the public oscillator interface and the
// simulator's control interface. The program is one life of the machine:
// the first configuration as the firmware runs it at its first power-on
// (no deselection before it), then card 1 pulled and plugged back while
// its card set is selected, and the adapter announcing it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fw/ErrorLog.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "quib/Quib.h"
#include "ravo_sim_control.h"
#include "tests/e2e/E2eEnvironment.h"
#include "tests/quib/QuibTestSupport.h"

using namespace quibtest;

namespace {

const unsigned int kCard0 = 0x10;
const unsigned int kCard1 = 0x11;
// Pins of a card's GPIO engine: the use control of oscillator 0 (high
// unless off) and the propagation fence (high while open).
const unsigned kUseOsc0Pin = 14, kFencePin = 16;

const char* gpio(unsigned int slot) { return slot == kCard0 ? "/dev/gpio/L01C0E08" : "/dev/gpio/L02C0E08"; }

bool pin(unsigned int slot, unsigned n) {
  uint32_t levels = 0;
  EXPECT_TRUE(ravosim::readPinLevels(gpio(slot), levels));
  return (levels & (0x80000000u >> n)) != 0;
}

unsigned int readStatus(kavosc::RedundantOscillatorStatus_t& s) {
  s = kavosc::RedundantOscillatorStatus_t{};
  return kavosc::oscillator_read_status(s);
}

// The status, once it can be read (a card set that changes its cards
// reads as incomplete for a moment).
kavosc::RedundantOscillatorStatus_t status() {
  kavosc::RedundantOscillatorStatus_t s{};
  unsigned int rc = 0;
  e2e::waitFor([&] { return (rc = readStatus(s)) == 0; }, 5000);
  EXPECT_EQ(0u, rc);
  return s;
}

unsigned int selection() {
  const kavosc::RedundantOscillatorStatus_t s = status();
  return s.currentOscCardSet | s.currentSelectionMode;
}

unsigned int cardState(unsigned int slot) {
  kavosc::RedundantOscillatorStatus_t s{};
  if (readStatus(s) != 0) return 0xFF;
  for (const kavosc::OscCardStatus_t& c : s.cards)
    if (c.slotId == slot) return c.cardState;
  return 0xFF;
}

class QuibFreshMachineE2e : public ::testing::Test {
 protected:
  void TearDown() override { ravosim::setTargetPresent(kCard1Id, true); }
};

}  // namespace

// The first configuration: the cards are activated by the selection of
// step 0, and step 7 with both oscillators of each control on sets no
// propagation. No fence may be open then: a hardware switch-over would
// reach the processor chips although the firmware never let it through.
TEST_F(QuibFreshMachineE2e, TheFirstConfigurationLeavesThePropagationFencesClosed) {
  for (unsigned int slot : {kCard0, kCard1}) {
    SCOPED_TRACE(slot);
    // The cards are not built yet: what the hardware holds at power-on.
    EXPECT_TRUE(pin(slot, kFencePin));
  }
  EXPECT_EQ(0u, QUIB::quib_Init(0));
  ASSERT_TRUE(e2e::waitFor([] { return cardState(kCard0) == 2 && cardState(kCard1) == 2; }));
  // Built, not activated: the fences are closed from the start on.
  for (unsigned int slot : {kCard0, kCard1}) EXPECT_FALSE(pin(slot, kFencePin)) << slot;
  for (QUIB::clkCardConfig_t step : {QUIB::e_select_oscillators, QUIB::e_set_propagation, QUIB::e_config_complete}) {
    SCOPED_TRACE(static_cast<int>(step));
    EXPECT_EQ(0u, QUIB::quib_clkCardConfig(step));
    for (unsigned int slot : {kCard0, kCard1}) EXPECT_FALSE(pin(slot, kFencePin)) << slot;
  }
  EXPECT_EQ(0x11u, selection());
  EXPECT_TRUE(pin(kCard0, kUseOsc0Pin));
  const kavosc::RedundantOscillatorStatus_t s = status();
  for (const kavosc::OscControlStatus_t* control : {&s.controlA, &s.controlB}) {
    EXPECT_TRUE(control->osc0StatusOn);
    EXPECT_TRUE(control->osc1StatusOn);
    ASSERT_EQ(1u, control->groups.size());
    ASSERT_EQ(1u, control->groups[0].units.size());
    EXPECT_EQ(0u, control->groups[0].units[0].propagationFenceEnabled);
  }
  EXPECT_EQ(0u, fw::ErrorLog::openLogs());
}
