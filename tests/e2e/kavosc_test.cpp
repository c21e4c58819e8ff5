// The oscillator interface as firmware sees it: only the public headers
// kav/kav.h and kav/kavosc.h and the simulated machine's control interface.
// The program is one life of the machine: before the configuration is
// complete nothing is touched; then set A is selected (the functional cards
// get their clocks through the clock power sequence), speed and spreading
// are changed and read back on the simulated PLLs, an oscillator fails while
// several threads call the interface, everything is deselected, and a card
// announced as do-not-use has its clocks switched off by the next selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kav/kav.h"
#include "kav/kavosc.h"
#include "ravo_sim_control.h"
#include "tests/e2e/E2eEnvironment.h"

using ravosim::Transaction;

namespace {

const unsigned int kCard0 = 0x10;
const unsigned int kCard1 = 0x11;
const unsigned int kNotComplete = 0x700F;
const unsigned int kRefused = 0x7255;
const unsigned kPll = 0xD4;
const unsigned int kCardHwa = 1;
// Lookup tables of a card's programmable logic: the use controls of its
// oscillators 0 and 1.
const unsigned int kUseOsc0Table = 2;
const unsigned int kUseOsc1Table = 3;
const unsigned int kClockSelectRegister = 0x2812;

const char* port(unsigned int slot) { return slot == kCard0 ? "/dev/iic/L01C0E05P00" : "/dev/iic/L02C0E05P00"; }

unsigned int code(unsigned int rc) { return rc & 0x7FFFFFFFu; }

// The use controls (1 use, 2 both, 3 off) of a card's two oscillators.
std::vector<unsigned int> useControls(unsigned int slot) {
  std::vector<unsigned int> out;
  for (unsigned int table : {kUseOsc0Table, kUseOsc1Table}) {
    unsigned int control = 0;
    EXPECT_EQ(0u, kav::dio_pldGetTableControl(slot, kCardHwa, 0, table, control));
    out.push_back(control);
  }
  return out;
}

// The PLL of a card: its pattern's output-range bits and its output clock.
unsigned int pllRange(unsigned int slot) {
  uint8_t r1 = 0;
  EXPECT_TRUE(ravosim::peekI2cRegister(port(slot), kPll, 1, r1));
  return (r1 & 7u) << 11;
}
ravosim::ClockSignal pllOut(unsigned int slot) {
  ravosim::ClockSignal out;
  EXPECT_TRUE(ravosim::readDeviceClock(port(slot), kPll, "out", out));
  return out;
}

kavosc::RedundantOscillatorStatus_t status() {
  kavosc::RedundantOscillatorStatus_t s{};
  EXPECT_EQ(0u, kavosc::oscillator_read_status(s));
  return s;
}

const kavosc::OscCardStatus_t* card(const kavosc::RedundantOscillatorStatus_t& s, unsigned int slot) {
  for (const kavosc::OscCardStatus_t& c : s.cards)
    if (c.slotId == slot) return &c;
  return nullptr;
}

unsigned int cardState(unsigned int slot) {
  const kavosc::RedundantOscillatorStatus_t s = status();
  const kavosc::OscCardStatus_t* c = card(s, slot);
  return c == nullptr ? 0xFF : c->cardState;
}

// What the library did to the hardware: I2C writes and interrupt resets,
// I/O multiplexer and clock-select register writes. (Pin changes are left
// out: the chips' own lines move by themselves, a PLL regaining its lock
// after a failover for one; the library's outputs are compared through the
// output latches.)
std::vector<Transaction> hardwareChanges() {
  std::vector<Transaction> out;
  for (const Transaction& t : ravosim::readTransactionLog())
    if (t.kind == Transaction::I2cWrite || t.kind == Transaction::I2cResetIrq || t.kind == Transaction::CfamWrite ||
        t.kind == Transaction::IomuxWrite)
      out.push_back(t);
  return out;
}

// The writes among them: an interrupt acknowledged late (a PLL's error of
// an earlier failover, handled by the error monitor) changes no setting.
std::vector<Transaction> settingChanges() {
  std::vector<Transaction> out;
  for (const Transaction& t : hardwareChanges())
    if (t.kind != Transaction::I2cResetIrq) out.push_back(t);
  return out;
}

// The output latches of both cards' GPIO engines.
std::vector<uint32_t> outputLatches() {
  std::vector<uint32_t> out;
  for (const char* gpio : {"/dev/gpio/L01C0E08", "/dev/gpio/L02C0E08"}) {
    uint32_t latches = 0;
    EXPECT_TRUE(ravosim::readOutputLatches(gpio, latches));
    out.push_back(latches);
  }
  return out;
}

// Every function once with harmless arguments; their codes in order.
std::vector<unsigned int> callEveryFunction() {
  kavosc::RedundantOscillatorStatus_t s{};
  unsigned int cycleTime = 0, value = 0;
  kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
  kavstl::vector<unsigned int> counts;
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(1, kavosc::PROPAGATION_ON);
  return {code(kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT)),
          code(kavosc::oscillator_select(kavosc::OSC_CARD_SET_BOTH, kavosc::OSC_SELECTION_DESELECT_ALL)),
          code(kavosc::oscillator_set_propagation_mode(0, on)),
          code(kavosc::oscillator_disable_all_propagation()),
          code(kavosc::oscillator_read_status(s)),
          code(kavosc::oscillator_get_cycle_time(cycleTime)),
          code(kavosc::oscillator_steer_cycle_time(995)),
          code(kavosc::oscillator_force_cycle_time(1000, kavosc::CYCLE_TIME_RANGE_NOMINAL)),
          code(kavosc::oscillator_read_spreading_setup(direction, value)),
          code(kavosc::oscillator_setup_spreading(kavosc::SPREADING_DOWN, 5)),
          code(kavosc::oscillator_read_synch_lost_counts(0, counts)),
          code(kavosc::oscillator_set_debug_mode(true))};
}

// Starts the library, announces the cards as given and finishes the initial
// configuration; returns once the oscillator handler has started up (it
// answers 0x700B until then).
void startLibrary(kav::SlotStatus_t card0, kav::SlotStatus_t card1) {
  ASSERT_EQ(0, kav::start(kav::PHE_Domain, true));
  ASSERT_EQ(0, kav::send_card_plug(kCard0, card0));
  ASSERT_EQ(0, kav::send_card_plug(kCard1, card1));
  ASSERT_EQ(0, kav::finish_initial_config());
  ASSERT_TRUE(e2e::waitFor([] {
    kavosc::RedundantOscillatorStatus_t s{};
    return kavosc::oscillator_read_status(s) == 0;
  }));
}

class KavoscE2e : public ::testing::Test {
 protected:
  static bool s_started;

  static void SetUpTestSuite() { s_started = false; }
  static void TearDownTestSuite() {
    if (s_started) {
      EXPECT_EQ(0, kav::stop());
    }
  }

  // The library running with both cards functional.
  static void ensureStarted() {
    if (s_started) return;
    startLibrary(kav::e_Plugged_Functional, kav::e_Plugged_Functional);
    s_started = !::testing::Test::HasFatalFailure();
  }

  // Every test but those of the library stopped.
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (name.find("BeforeTheConfigurationIsComplete") == std::string::npos && name.find("AfterTheStop") == std::string::npos)
      ensureStarted();
  }
  void TearDown() override {
    ravosim::clearFaults();
    ravosim::restoreOscillator("osc0.a");
  }
};

bool KavoscE2e::s_started = false;

}  // namespace

TEST_F(KavoscE2e, EveryCallBeforeTheConfigurationIsCompleteIsRefusedWithoutTouchingTheHardware) {
  ravosim::clearTransactionLog();
  EXPECT_EQ(std::vector<unsigned int>(12, kNotComplete), callEveryFunction());
  EXPECT_TRUE(ravosim::readTransactionLog().empty()) << ravosim::formatTransactionLog(ravosim::readTransactionLog());
}

TEST_F(KavoscE2e, AnUnknownCycleTimeRangeIsRefusedWithoutTouchingTheHardware) {
  ravosim::clearTransactionLog();
  EXPECT_EQ(kNotComplete, code(kavosc::oscillator_force_cycle_time(1000, static_cast<kavosc::CycleTimeRange_t>(3))));
  EXPECT_TRUE(hardwareChanges().empty()) << ravosim::formatTransactionLog(hardwareChanges());
}

TEST_F(KavoscE2e, SelectingSetARedundantlyActivatesTheFunctionalCards) {
  kavosc::RedundantOscillatorStatus_t before = status();
  ASSERT_EQ(0u, before.currentOscCardSet);
  EXPECT_EQ(2u, card(before, kCard0)->cardState);  // configured, not active
  ravosim::clearTransactionLog();
  ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT));

  const kavosc::RedundantOscillatorStatus_t s = status();
  EXPECT_EQ(0x10u, s.currentOscCardSet);
  EXPECT_EQ(1u, s.currentSelectionMode);
  EXPECT_EQ(0x10u, s.preferredOscCardSet);
  EXPECT_EQ(1u, s.preferredSelectionMode);
  EXPECT_EQ(0u, s.previousOscCardSet);
  EXPECT_NE(0u, s.lastSelectionSeconds);
  ASSERT_EQ(2u, s.cards.size());
  EXPECT_EQ(0x10u, s.cards[0].oscCardSet);
  EXPECT_EQ(0x20u, s.cards[1].oscCardSet);
  for (unsigned int slot : {kCard0, kCard1}) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(card(s, slot) != nullptr);
    EXPECT_EQ(1u, card(s, slot)->cardState);
    EXPECT_FALSE(card(s, slot)->clockDomainDefective);
    ASSERT_EQ(1u, card(s, slot)->clockDomains.size());
    EXPECT_EQ(1000u, card(s, slot)->clockDomains[0].pllStatus.cycleTime);
    bool powered = false;
    ASSERT_TRUE(ravosim::devicePowered(port(slot), kPll, powered));
    EXPECT_TRUE(powered);
    EXPECT_TRUE(pllOut(slot).running());
    EXPECT_EQ(1000000u, pllOut(slot).nominalKHz);
  }
  EXPECT_EQ(1u, s.controlA.oscSetMode);
  EXPECT_EQ(2u, s.controlB.oscSetMode);
  EXPECT_TRUE(s.controlA.osc0StatusOn && s.controlA.osc1StatusOn);
  // Set A's control uses oscillator 0, set B's (standing by) oscillator 1.
  EXPECT_EQ((std::vector<unsigned int>{1, 3}), useControls(kCard0));
  EXPECT_EQ((std::vector<unsigned int>{3, 1}), useControls(kCard1));
  // The supplies came on before the selection reached the chips, and the
  // standby set pulsed the clock-select bit of the processor chips.
  uint64_t supplyOn = 0, firstChipWrite = 0;
  unsigned int clockSelectWrites = 0;
  for (const Transaction& t : ravosim::readTransactionLog()) {
    if (t.kind == Transaction::PinChange && t.device == "/dev/gpio/L01C0E08" && (t.mask & (0x80000000u >> 4)) != 0 &&
        supplyOn == 0)
      supplyOn = t.seq;
    if (t.kind == Transaction::I2cWrite && t.device == port(kCard0) && firstChipWrite == 0) firstChipWrite = t.seq;
    if (t.kind == Transaction::CfamWrite && t.offset == kClockSelectRegister) ++clockSelectWrites;
  }
  ASSERT_NE(0u, supplyOn);
  ASSERT_NE(0u, firstChipWrite);
  EXPECT_LT(supplyOn, firstChipWrite);
  EXPECT_GE(clockSelectWrites, 8u);
}

TEST_F(KavoscE2e, SteeringMovesBothSetsPllsAndIsReadBack) {
  unsigned int cycleTime = 0;
  ASSERT_EQ(0u, kavosc::oscillator_get_cycle_time(cycleTime));
  ASSERT_EQ(1000u, cycleTime);
  ravosim::clearTransactionLog();
  ASSERT_EQ(0u, kavosc::oscillator_steer_cycle_time(995));
  ASSERT_EQ(0u, kavosc::oscillator_get_cycle_time(cycleTime));
  EXPECT_EQ(995u, cycleTime);
  for (unsigned int slot : {kCard0, kCard1}) {
    SCOPED_TRACE(slot);
    // N 643: 25 MHz x 643 / 16.
    EXPECT_EQ(1004688u, pllOut(slot).nominalKHz);
    // One count at a time, in the output range it had.
    unsigned int patternWrites = 0;
    for (const Transaction& t : ravosim::readTransactionLog(port(slot), kPll))
      if (t.kind == Transaction::I2cWrite && t.offset == 1 && t.data.size() == 2) ++patternWrites;
    EXPECT_EQ(3u, patternWrites);
    EXPECT_EQ(0x0800u, pllRange(slot));
  }
  // Back, so that later tests start from the nominal speed.
  ASSERT_EQ(0u, kavosc::oscillator_steer_cycle_time(1000));
  EXPECT_EQ(1000000u, pllOut(kCard0).nominalKHz);
}

TEST_F(KavoscE2e, ForcingSearchesTheRangesThatHoldTheCycleTimeAndATenthBelowIt) {
  struct Case {
    kavosc::CycleTimeRange_t range;
    unsigned int cycleTime;
    unsigned int kHz;
    unsigned int outputRange;
  };
  // 1280 ps (781.25 MHz) comes from the output ranges of dividers 8
  // (0x1800, 200 to 800 MHz) and 4 (0x1000, 400 to 1600 MHz); a tenth
  // below it, 1152 ps (868 MHz), is beyond the divider-8 range, so the
  // nominal force takes the divider-4 range. 1000 ps comes from the ranges
  // of dividers 4 and 2 (0x0800, 800 to 3200 MHz), where the cards started.
  const Case cases[] = {
      {kavosc::CYCLE_TIME_RANGE_SLOWEST, 1280, 781250, 0x1800},
      {kavosc::CYCLE_TIME_RANGE_NOMINAL, 1280, 781250, 0x1000},
      {kavosc::CYCLE_TIME_RANGE_FASTEST, 1280, 781250, 0x1000},
      {kavosc::CYCLE_TIME_RANGE_NOMINAL, 1000, 1000000, 0x1000},
      {kavosc::CYCLE_TIME_RANGE_FASTEST, 1000, 1000000, 0x0800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range << " " << c.cycleTime << " ps");
    ASSERT_EQ(0u, kavosc::oscillator_force_cycle_time(c.cycleTime, c.range));
    unsigned int cycleTime = 0;
    ASSERT_EQ(0u, kavosc::oscillator_get_cycle_time(cycleTime));
    EXPECT_EQ(c.cycleTime, cycleTime);
    for (unsigned int slot : {kCard0, kCard1}) {
      EXPECT_EQ(c.kHz, pllOut(slot).nominalKHz) << slot;
      EXPECT_EQ(c.outputRange, pllRange(slot)) << slot;
    }
  }
}

TEST_F(KavoscE2e, SpreadingIsSetUpOnBothSetsAndReadBack) {
  ASSERT_EQ(0u, kavosc::oscillator_setup_spreading(kavosc::SPREADING_DOWN, 5));
  kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
  unsigned int value = 0;
  ASSERT_EQ(0u, kavosc::oscillator_read_spreading_setup(direction, value));
  EXPECT_EQ(kavosc::SPREADING_DOWN, direction);
  EXPECT_EQ(5u, value);
  // Set A's PLL (mode 1) spreads down by about 0.5 % of 1 GHz (the chip's
  // steps make it 4.7 MHz); set B's, standing by in mode 2, has the set-up
  // recorded and spreads once its set is selected.
  EXPECT_GT(pllOut(kCard0).spreadBelowKHz, 4500u);
  EXPECT_LE(pllOut(kCard0).spreadBelowKHz, 5000u);
  EXPECT_EQ(0u, pllOut(kCard0).spreadAboveKHz);
  EXPECT_EQ(0u, pllOut(kCard1).spreadBelowKHz);
  const kavosc::RedundantOscillatorStatus_t s = status();
  for (unsigned int slot : {kCard0, kCard1})
    EXPECT_EQ((kavosc::SpreadingStatus_t{kavosc::SPREADING_DOWN, 5}), card(s, slot)->clockDomains[0].pllStatus.spreading)
        << slot;

  ASSERT_EQ(0u, kavosc::oscillator_setup_spreading(kavosc::SPREADING_OFF, 0));
  ASSERT_EQ(0u, kavosc::oscillator_read_spreading_setup(direction, value));
  EXPECT_EQ(kavosc::SPREADING_OFF, direction);
  for (unsigned int slot : {kCard0, kCard1}) EXPECT_EQ(0u, pllOut(slot).spreadBelowKHz) << slot;
}

TEST_F(KavoscE2e, TheStatusRoundTripsAndComparesCardsBySlotInAnyOrder) {
  const kavosc::RedundantOscillatorStatus_t a = status();
  kavosc::RedundantOscillatorStatus_t b = status();
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // Neither the time nor the previous set nor the order of the cards counts.
  std::reverse(b.cards.begin(), b.cards.end());
  b.lastSelectionSeconds += 7;
  b.lastSelectionMicroseconds += 3;
  b.previousOscCardSet = 0x20;
  EXPECT_TRUE(a == b);
  // Everything else does.
  const std::vector<std::function<void(kavosc::RedundantOscillatorStatus_t&)>> changes = {
      [](kavosc::RedundantOscillatorStatus_t& s) { s.currentOscCardSet = 0x20; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.currentSelectionMode = 2; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.preferredOscCardSet = 0x20; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.preferredSelectionMode = 2; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.debugMode = !s.debugMode; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.controlA.osc0StatusOn = !s.controlA.osc0StatusOn; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.controlB.oscSetMode = 4; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.cards[0].cardState = 3; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.cards[1].clockDomains[0].pllStatus.cycleTime = 995; },
      [](kavosc::RedundantOscillatorStatus_t& s) { s.cards.pop_back(); },
      // Two cards of one slot do not match two different cards.
      [](kavosc::RedundantOscillatorStatus_t& s) { s.cards[1] = s.cards[0]; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    kavosc::RedundantOscillatorStatus_t changed = a;
    changes[i](changed);
    EXPECT_FALSE(a == changed) << "change " << i;
    EXPECT_TRUE(a != changed) << "change " << i;
    EXPECT_FALSE(changed == a) << "change " << i;
  }
}

TEST_F(KavoscE2e, DebugModeIsReportedInTheStatus) {
  ASSERT_EQ(0u, kavosc::oscillator_set_debug_mode(true));
  EXPECT_TRUE(status().debugMode);
  ASSERT_EQ(0u, kavosc::oscillator_set_debug_mode(false));
  EXPECT_FALSE(status().debugMode);
}

TEST_F(KavoscE2e, PropagationAndSynchLostCountsAddressTheSelectedSetsControl) {
  const unsigned int standbyFence = status().controlB.groups.at(0).units.at(0).propagationFenceEnabled;
  kavstl::vector<unsigned int> counts;
  ASSERT_EQ(0u, kavosc::oscillator_read_synch_lost_counts(0, counts));
  EXPECT_EQ(1u, counts.size());
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(1, kavosc::PROPAGATION_ON);
  ASSERT_EQ(0u, kavosc::oscillator_set_propagation_mode(0, on));
  const kavosc::RedundantOscillatorStatus_t s = status();
  ASSERT_EQ(1u, s.controlA.groups.size());
  ASSERT_EQ(1u, s.controlA.groups[0].units.size());
  EXPECT_EQ(1u, s.controlA.groups[0].units[0].propagationFenceEnabled);
  ASSERT_EQ(0u, kavosc::oscillator_disable_all_propagation());
  EXPECT_EQ(0u, status().controlA.groups[0].units[0].propagationFenceEnabled);
  // Set B's control, standing by, is not addressed.
  EXPECT_EQ(standbyFence, status().controlB.groups[0].units[0].propagationFenceEnabled);
}

TEST_F(KavoscE2e, CallsFromSeveralThreadsWhileAnOscillatorFailsLoseNoSelection) {
  ASSERT_EQ(0x10u, status().currentOscCardSet);
  // Both sets let their switch-over through: set A's through the interface
  // (it runs in mode 1); set B's is switched on again when it becomes the
  // selected set alone, which the failover below checks.
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(1, kavosc::PROPAGATION_ON);
  ASSERT_EQ(0u, kavosc::oscillator_set_propagation_mode(0, on));

  std::atomic<bool> stop{false};
  std::atomic<unsigned int> unexpected{0};
  std::atomic<unsigned int> calls{0};
  std::vector<std::thread> callers;
  // Status polls, speed and spreading reads, the same selection again (0
  // while 0x11 is current, refused once the failover made it 0x22), debug
  // mode off.
  callers.emplace_back([&] {
    while (!stop) {
      kavosc::RedundantOscillatorStatus_t s{};
      const unsigned int rc = code(kavosc::oscillator_read_status(s));
      if (rc != 0) ++unexpected;
      ++calls;
    }
  });
  callers.emplace_back([&] {
    while (!stop) {
      unsigned int cycleTime = 0, value = 0;
      kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
      if (kavosc::oscillator_get_cycle_time(cycleTime) != 0 || cycleTime != 1000) ++unexpected;
      if (kavosc::oscillator_read_spreading_setup(direction, value) != 0) ++unexpected;
      ++calls;
    }
  });
  callers.emplace_back([&] {
    while (!stop) {
      const unsigned int rc = code(kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT));
      if (rc != 0 && rc != kRefused) ++unexpected;
      if (kavosc::oscillator_set_debug_mode(false) != 0) ++unexpected;
      ++calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  ASSERT_TRUE(ravosim::failOscillator("osc0.a"));
  // Set A is disabled on the library's job thread: set B runs alone.
  const bool failedOver = e2e::waitFor([] {
    kavosc::RedundantOscillatorStatus_t s{};
    return kavosc::oscillator_read_status(s) == 0 && s.currentOscCardSet == 0x20 && s.currentSelectionMode == 2;
  });
  // The callers go on a little longer after the failover.
  const unsigned int seen = calls;
  e2e::waitFor([&] { return calls > seen + 20; }, 5000);
  stop = true;
  // No caller is stuck.
  for (std::thread& t : callers) t.join();
  ASSERT_TRUE(failedOver);
  EXPECT_EQ(0u, unexpected.load());

  const kavosc::RedundantOscillatorStatus_t s = status();
  EXPECT_EQ(0x20u, s.currentOscCardSet);
  EXPECT_EQ(2u, s.currentSelectionMode);
  EXPECT_EQ(0x10u, s.previousOscCardSet);
  EXPECT_EQ(4u, s.controlA.oscSetMode);
  EXPECT_EQ(3u, s.controlB.oscSetMode);
  // The failover was no caller's: set A redundant is still what the
  // firmware prefers.
  EXPECT_EQ(0x10u, s.preferredOscCardSet);
  EXPECT_EQ(1u, s.preferredSelectionMode);
  EXPECT_EQ((std::vector<unsigned int>{3, 3}), useControls(kCard0));
  EXPECT_EQ((std::vector<unsigned int>{2, 2}), useControls(kCard1));
}

TEST_F(KavoscE2e, SelectingTheCurrentSetAndModeOnlyRecordsItAsPreferred) {
  ASSERT_EQ(0x20u, status().currentOscCardSet);
  const std::vector<uint32_t> latches = outputLatches();
  const std::vector<unsigned int> controls0 = useControls(kCard0), controls1 = useControls(kCard1);
  ravosim::clearTransactionLog();
  ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE));
  const kavosc::RedundantOscillatorStatus_t s = status();
  EXPECT_EQ(0x20u, s.currentOscCardSet);
  EXPECT_EQ(2u, s.currentSelectionMode);
  EXPECT_EQ(0x20u, s.preferredOscCardSet);
  EXPECT_EQ(2u, s.preferredSelectionMode);
  EXPECT_TRUE(settingChanges().empty()) << ravosim::formatTransactionLog(settingChanges());
  EXPECT_EQ(latches, outputLatches());
  EXPECT_EQ(controls0, useControls(kCard0));
  EXPECT_EQ(controls1, useControls(kCard1));
  // Set B alone may only go back to redundant with set B primary.
  EXPECT_EQ(kRefused, code(kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT)));
  EXPECT_EQ(kRefused, code(kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE)));
  EXPECT_EQ(0x20u, status().currentOscCardSet);
}

TEST_F(KavoscE2e, DeselectingAllSwitchesEveryCardsClocksOffAndLeavesNothingSelected) {
  ravosim::restoreOscillator("osc0.a");
  ravosim::clearTransactionLog();
  ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_BOTH, kavosc::OSC_SELECTION_DESELECT_ALL));
  const kavosc::RedundantOscillatorStatus_t s = status();
  EXPECT_EQ(0u, s.currentOscCardSet);
  EXPECT_EQ(0u, s.currentSelectionMode);
  EXPECT_EQ(0u, s.preferredOscCardSet);
  EXPECT_EQ(0u, s.controlA.oscSetMode);
  EXPECT_EQ(0u, s.controlB.oscSetMode);
  for (unsigned int slot : {kCard0, kCard1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(2u, card(s, slot)->cardState);
    bool powered = true;
    ASSERT_TRUE(ravosim::devicePowered(port(slot), kPll, powered));
    EXPECT_FALSE(powered);
    EXPECT_FALSE(pllOut(slot).running());
  }
  // From nothing selected any selection is allowed again, and it gives
  // every card its clocks back.
  ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT));
  EXPECT_EQ(1u, cardState(kCard0));
  EXPECT_EQ(1u, cardState(kCard1));
  EXPECT_TRUE(pllOut(kCard1).running());
  EXPECT_EQ((std::vector<unsigned int>{1, 3}), useControls(kCard0));
  EXPECT_EQ((std::vector<unsigned int>{3, 1}), useControls(kCard1));
}

TEST_F(KavoscE2e, TheNextSelectionSwitchesADoNotUseCardsClocksOff) {
  // A restart of the library in which card 1 is announced as do-not-use;
  // it is still active from before.
  ASSERT_EQ(0x11u, status().currentOscCardSet | status().currentSelectionMode);
  ASSERT_EQ(0, kav::stop());
  s_started = false;
  startLibrary(kav::e_Plugged_Functional, kav::e_Plugged_DoNotUse);
  s_started = !HasFatalFailure();
  ASSERT_TRUE(s_started);
  ASSERT_EQ(1u, cardState(kCard1));
  ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE));
  const kavosc::RedundantOscillatorStatus_t s = status();
  EXPECT_EQ(0x10u, s.currentOscCardSet);
  EXPECT_EQ(2u, s.currentSelectionMode);
  EXPECT_EQ(1u, card(s, kCard0)->cardState);
  EXPECT_EQ(2u, card(s, kCard1)->cardState);
  EXPECT_FALSE(pllOut(kCard1).running());
  EXPECT_TRUE(pllOut(kCard0).running());
  EXPECT_EQ((std::vector<unsigned int>{2, 2}), useControls(kCard0));
}

TEST_F(KavoscE2e, APowerFailLineHeldActiveShowsTheCardAsPowerFailed) {
  // Card 0's power-fail line (pin 24, active low) is watched while the card
  // has its clocks; held low past its debounce time the card's state reads
  // 3 (power failed) until its next power-on.
  ASSERT_EQ(1u, cardState(kCard0));
  const char* const gpio = "/dev/gpio/L01C0E08";
  ASSERT_TRUE(ravosim::drivePin(gpio, 24, false));
  const bool failed = e2e::waitFor([] { return cardState(kCard0) == 3; });
  ASSERT_TRUE(ravosim::releasePin(gpio, 24));
  ASSERT_TRUE(failed);
  EXPECT_EQ(2u, cardState(kCard1));
}

TEST_F(KavoscE2e, AfterTheStopEveryCallIsRefusedAgain) {
  ASSERT_EQ(0, kav::stop());
  s_started = false;
  ravosim::clearTransactionLog();
  EXPECT_EQ(std::vector<unsigned int>(12, kNotComplete), callEveryFunction());
  EXPECT_TRUE(ravosim::readTransactionLog().empty()) << ravosim::formatTransactionLog(ravosim::readTransactionLog());
}
