// The error monitor of an oscillator card on the default simulated machine:
// the card's power-fail lines on GPIO engine 8 pins 24 and 25 (low =
// failed), debounced 100 ms each, acted on 200 ms after the first confirmed
// failure, two re-enables per power-on. What the machine saw (the pins'
// interrupts and condition resets, in order) and what was logged (one
// status report per action, the card's power-fail flag, its card state);
// every delay checked on the timestamps of the library's trace records and
// the machine's transaction log. Card 0 is powered on again before every
// test, which restores the re-enables and clears the power-fail flag.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kav/cards/FruStateTable.h"
#include "kav/cards/PowerControl.h"
#include "kav/cards/errmon/ErrorMonitor.h"
#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "ravo_sim_control.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/OscillatorE2eSupport.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/TraceRecorder.h"

using namespace e2e;
using ravosim::Transaction;

namespace {

const char* const kGpio = "/dev/gpio/L01C0E08";
const unsigned kFail0 = 24;
const unsigned kFail1 = 25;
// As configured for the card (config/OscCard_20B20001.xml).
const unsigned kDebounceMs = 100;
const unsigned kDelayMs = 200;
const unsigned kReEnables = 2;
const unsigned kPowerFailed = 3;  // card state of a card with its power-fail flag

const std::string kReportHead = "SlotId=0x00000010 - PowerFail!";

testsupport::TraceRecorder& monitorTraces() {
  static testsupport::TraceRecorder recorder(
      {"ErrorMonitorResourceDio::debounce slot=0x00000010", "ErrorMonitorActionHandlerPowerFailIp::handleAction slot=0x00000010"});
  return recorder;
}

std::string pinText(unsigned pin) { return " pin=" + std::to_string(pin) + " "; }

// The confirmations of the pin's failure, oldest first.
std::vector<testsupport::TracedRecord> confirmations(unsigned pin) {
  std::vector<testsupport::TracedRecord> out;
  for (const testsupport::TracedRecord& r : monitorTraces().records())
    if (r.text.find("::debounce") != std::string::npos && r.text.find(pinText(pin)) != std::string::npos &&
        r.text.find("confirmed") != std::string::npos)
      out.push_back(r);
  return out;
}

// The actions of the card's handler, oldest first.
std::vector<testsupport::TracedRecord> actions() {
  std::vector<testsupport::TracedRecord> out;
  for (const testsupport::TracedRecord& r : monitorTraces().records())
    if (r.text.find("::handleAction") != std::string::npos) out.push_back(r);
  return out;
}

// The power-fail reports as the status handler logged them.
std::vector<testsupport::LoggedError> reports(const testsupport::RecordingLogSink& log) {
  return statusReportParts(log, kReportHead);
}

// The GPIO engine's entries of a kind that concern the pin.
std::vector<Transaction> pinEntries(Transaction::Kind kind, unsigned pin) {
  std::vector<Transaction> out;
  for (const Transaction& t : ravosim::readTransactionLog(kGpio))
    if (t.kind == kind && (t.mask & bit(pin)) != 0) out.push_back(t);
  return out;
}

// The pin's level changes to low (failed).
std::vector<Transaction> failures(unsigned pin) {
  std::vector<Transaction> out;
  for (const Transaction& t : pinEntries(Transaction::PinChange, pin))
    if ((t.levels & bit(pin)) == 0) out.push_back(t);
  return out;
}

uint64_t usOf(const Transaction& t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(t.time.time_since_epoch()).count());
}

double msBetween(uint64_t fromUs, uint64_t toUs) { return (static_cast<double>(toUs) - fromUs) / 1000.0; }

std::string gpioLog() { return ravosim::formatTransactionLog(ravosim::readTransactionLog(kGpio)); }

void fail(unsigned pin) { ASSERT_TRUE(ravosim::drivePin(kGpio, pin, false)); }
void restore(unsigned pin) { ASSERT_TRUE(ravosim::releasePin(kGpio, pin)); }

// Long enough for a confirmation, the monitor's delay and its action.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(3 * scaled(kDebounceMs + kDelayMs))); }

class ErrorMonitorE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    monitorTraces();
    startBothActivated();
  }
  static void TearDownTestSuite() { EXPECT_EQ(0, kav::stop()); }

  void SetUp() override {
    m_card = findObject<PowerControl>(kAnyName, kCard0);
    ASSERT_TRUE(m_card != nullptr);
    m_monitor = findObject<ErrorMonitor>(kAnyName, kCard0);
    ASSERT_TRUE(m_monitor != nullptr);
    ASSERT_EQ(2u, m_monitor->getResources().size());
    powerCycle();
  }
  void TearDown() override {
    ravosim::releasePin(kGpio, kFail0);
    ravosim::releasePin(kGpio, kFail1);
    quiet();
  }

  // The actions under way done and their reports out, before anyone listens
  // again.
  static void quiet() {
    settle();
    KavPtr<OscillatorStatusHandler> status = OscillatorStatusHandler::getInstance();
    if (status != nullptr) status->blockOnStatusChangePending();
  }

  // Card 0 off and on again: re-enables restored, power-fail flag cleared.
  void powerCycle() {
    ASSERT_EQ(0u, m_card->deactivate(false).getRc());
    ASSERT_EQ(0u, m_card->activate(false).getRc());
    ASSERT_EQ(kReEnables, m_monitor->getRemainingReEnables());
    ASSERT_FALSE(powerFailFlag());
    ravosim::clearTransactionLog();
    monitorTraces().clear();
  }

  bool powerFailFlag() {
    bool flag = false;
    EXPECT_EQ(0u, m_card->getPowerFailFlag(flag).getRc());
    return flag;
  }

  unsigned cardState() {
    kavosc::RedundantOscillatorStatus_t status;
    EXPECT_EQ(0u, handler()->readRedundantOscStatus(status).getRcWithoutLogFlag());
    for (const kavosc::OscCardStatus_t& card : status.cards)
      if (card.slotId == kCard0) return card.cardState;
    return 0xFF;
  }

  KavPtr<PowerControl> m_card;
  KavPtr<ErrorMonitor> m_monitor;
};

}  // namespace

TEST_F(ErrorMonitorE2e, PulseShorterThanTheDebounceTimeReportsNothingAndRearmsTheActiveInterrupt) {
  testsupport::RecordingLogSink log;
  const unsigned armed = ravosim::pendingRequests(kGpio);
  fail(kFail0);
  restore(kFail0);
  // Both edges seen: the failure's interrupt, its condition reset, the
  // interrupt of the good level, its condition reset.
  ASSERT_TRUE(waitFor([] { return pinEntries(Transaction::ConditionReset, kFail0).size() >= 2; }, 5000)) << gpioLog();
  settle();
  const std::vector<Transaction> fired = pinEntries(Transaction::Interrupt, kFail0);
  const std::vector<Transaction> resets = pinEntries(Transaction::ConditionReset, kFail0);
  ASSERT_EQ(2u, fired.size()) << gpioLog();
  ASSERT_EQ(2u, resets.size()) << gpioLog();
  EXPECT_EQ(0u, fired[0].levels & bit(kFail0));
  EXPECT_NE(0u, fired[1].levels & bit(kFail0));
  EXPECT_LT(fired[0].seq, resets[0].seq);
  EXPECT_LT(resets[0].seq, fired[1].seq);
  EXPECT_LT(fired[1].seq, resets[1].seq);
  EXPECT_TRUE(confirmations(kFail0).empty());
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(reports(log).empty());
  EXPECT_FALSE(powerFailFlag());
  // The request on the pin is there again.
  EXPECT_EQ(armed, ravosim::pendingRequests(kGpio));

  // Armed for the failure again: the next one interrupts.
  fail(kFail0);
  ASSERT_TRUE(waitFor([] { return pinEntries(Transaction::Interrupt, kFail0).size() == 3; }, 5000)) << gpioLog();
  restore(kFail0);
}

TEST_F(ErrorMonitorE2e, FailureHeldPastTheDebounceTimeMarksTheCardPowerFailedAndIsReportedOnce) {
  testsupport::RecordingLogSink log;
  EXPECT_EQ(1u, cardState());
  fail(kFail0);
  ASSERT_TRUE(waitFor([] { return confirmations(kFail0).size() == 1; }, 5000)) << gpioLog();
  // Good again before the action: the confirmed failure stays confirmed.
  restore(kFail0);
  ASSERT_TRUE(waitFor([&] { return reports(log).size() == 1; }));
  settle();

  const std::vector<Transaction> failed = failures(kFail0);
  ASSERT_EQ(1u, failed.size()) << gpioLog();
  const testsupport::TracedRecord confirmed = confirmations(kFail0)[0];
  EXPECT_TRUE(tookAbout(msBetween(usOf(failed[0]), confirmed.us), scaled(kDebounceMs)));
  ASSERT_EQ(1u, actions().size());
  EXPECT_TRUE(tookAbout(msBetween(confirmed.us, actions()[0].us), scaled(kDelayMs)));
  EXPECT_NE(std::string::npos, actions()[0].text.find("active=1 of 2"));

  EXPECT_TRUE(powerFailFlag());
  EXPECT_EQ(kPowerFailed, cardState());
  const std::vector<testsupport::LoggedError> logged = reports(log);
  ASSERT_EQ(1u, logged.size());
  EXPECT_EQ(kErrorSrc, logged[0].src);
  EXPECT_EQ(0u, logged[0].text.find(kReportHead + "\nOscCardPowerFail0 detects an occurence at: ")) << logged[0].text;
  EXPECT_NE(std::string::npos, logged[0].text.find(" and notifies at: ")) << logged[0].text;
  EXPECT_NE(std::string::npos, logged[0].text.find(" actual state is 2")) << logged[0].text;
  EXPECT_EQ(std::string::npos, logged[0].text.find("OscCardPowerFail1")) << logged[0].text;

  // Re-enabled after the action: the next failure is seen again.
  const size_t fired = pinEntries(Transaction::Interrupt, kFail0).size();
  fail(kFail0);
  ASSERT_TRUE(waitFor([&] { return pinEntries(Transaction::Interrupt, kFail0).size() == fired + 1; }, 5000))
      << gpioLog();
  restore(kFail0);

  // The next power-on clears the flag.
  powerCycle();
  EXPECT_EQ(1u, cardState());
}

// Two failures 30 ms apart (a short good level between them): one
// confirmation, the debounce time after the second. The test's sleep may
// overrun on a loaded machine; a try whose failures the machine saw a
// debounce time or more apart proves nothing and is made again after a
// power-on.
TEST_F(ErrorMonitorE2e, ASecondFailureWithinTheDebounceTimeStartsItAgain) {
  bool within = false;
  for (unsigned attempt = 0; attempt < 10 && !within; ++attempt) {
    if (attempt > 0) {
      quiet();
      powerCycle();
    }
    fail(kFail0);
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled(30)));
    restore(kFail0);
    fail(kFail0);
    ASSERT_TRUE(waitFor([] { return !confirmations(kFail0).empty(); }, 5000)) << gpioLog();
    restore(kFail0);
    const std::vector<Transaction> failed = failures(kFail0);
    ASSERT_EQ(2u, failed.size()) << gpioLog();
    within = msBetween(usOf(failed[0]), usOf(failed[1])) < scaled(kDebounceMs) - 1.0;
  }
  ASSERT_TRUE(within) << "the two failures never came within the debounce time";
  ASSERT_TRUE(waitFor([] { return actions().size() == 1; }, 5000));
  settle();

  const std::vector<Transaction> failed = failures(kFail0);
  ASSERT_EQ(1u, confirmations(kFail0).size());
  const uint64_t confirmedUs = confirmations(kFail0)[0].us;
  EXPECT_TRUE(tookAbout(msBetween(usOf(failed[1]), confirmedUs), scaled(kDebounceMs)));
  EXPECT_EQ(1u, actions().size());
}

TEST_F(ErrorMonitorE2e, PermanentFailureIsReportedOncePlusOncePerReEnableThenNotUntilTheNextPowerOn) {
  testsupport::RecordingLogSink log;
  fail(kFail0);
  ASSERT_TRUE(waitFor([] { return actions().size() == 1 + kReEnables; }, 10000));
  settle();
  settle();
  EXPECT_EQ(1u + kReEnables, actions().size());
  EXPECT_EQ(1u + kReEnables, confirmations(kFail0).size());
  EXPECT_EQ(0u, m_monitor->getRemainingReEnables());
  // One interrupt per enable, each a delay after the confirmation before.
  EXPECT_EQ(1u + kReEnables, pinEntries(Transaction::Interrupt, kFail0).size()) << gpioLog();
  const std::vector<testsupport::TracedRecord> confirmed = confirmations(kFail0);
  for (size_t i = 1; i < confirmed.size(); ++i)
    EXPECT_GE(msBetween(confirmed[i - 1].us, confirmed[i].us), scaled(kDelayMs + kDebounceMs) - 1.0);
  ASSERT_TRUE(waitFor([&] { return reports(log).size() == 1 + kReEnables; }));

  // Off for good: failing again interrupts nobody.
  restore(kFail0);
  fail(kFail0);
  settle();
  EXPECT_EQ(1u + kReEnables, actions().size());
  restore(kFail0);

  // Until the next power-on.
  powerCycle();
  fail(kFail0);
  ASSERT_TRUE(waitFor([] { return actions().size() == 1; }, 5000));
  restore(kFail0);
}

// Failures of both lines confirmed within the delay reach the handler in
// one action; a try whose confirmations a loaded machine put a delay or
// more apart proves nothing and is made again after a power-on.
TEST_F(ErrorMonitorE2e, FailuresOfBothLinesWithinTheDelayAreActedOnTogether) {
  bool within = false;
  for (unsigned attempt = 0; attempt < 10 && !within; ++attempt) {
    if (attempt > 0) {
      quiet();
      powerCycle();
    }
    testsupport::RecordingLogSink log;
    fail(kFail0);
    fail(kFail1);
    ASSERT_TRUE(waitFor([] { return confirmations(kFail0).size() == 1 && confirmations(kFail1).size() == 1; }, 5000));
    restore(kFail0);
    restore(kFail1);
    ASSERT_TRUE(waitFor([] { return !actions().empty(); }, 5000));
    settle();
    const double apart = msBetween(confirmations(kFail0)[0].us, confirmations(kFail1)[0].us);
    within = apart > -(scaled(kDelayMs) - 1.0) && apart < scaled(kDelayMs) - 1.0;
    if (!within) continue;
    ASSERT_EQ(1u, actions().size());
    EXPECT_NE(std::string::npos, actions()[0].text.find("active=2 of 2"));
    ASSERT_TRUE(waitFor([&] { return reports(log).size() == 1; }));
    const std::vector<testsupport::LoggedError> logged = reports(log);
    const size_t first = logged[0].text.find("\nOscCardPowerFail0 detects an occurence at: ");
    const size_t second = logged[0].text.find("\nOscCardPowerFail1 detects an occurence at: ");
    EXPECT_NE(std::string::npos, first) << logged[0].text;
    EXPECT_NE(std::string::npos, second) << logged[0].text;
    EXPECT_LT(first, second);
    settle();
    EXPECT_EQ(1u, reports(log).size());
  }
  EXPECT_TRUE(within) << "the two confirmations never came within the delay";
}

// A line that keeps toggling, each failure long enough to be confirmed, is
// acted on at most once plus once per re-enable, however long it goes on;
// after the last action its pin interrupts once more at the most (the good
// level after a confirmed failure), then not at all.
TEST_F(ErrorMonitorE2e, ToggleForeverIsReportedAtMostOncePlusOncePerReEnable) {
  testsupport::RecordingLogSink log;
  const unsigned cycles = 40;
  for (unsigned i = 0; i < cycles; ++i) {
    fail(kFail0);
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled(4 * kDebounceMs)));
    restore(kFail0);
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled(kDebounceMs)));
  }
  settle();
  EXPECT_EQ(cycles, failures(kFail0).size()) << gpioLog();
  ASSERT_EQ(1u + kReEnables, actions().size());
  EXPECT_EQ(1u + kReEnables, confirmations(kFail0).size());
  const uint64_t lastActionUs = actions().back().us;
  unsigned after = 0;
  for (const Transaction& t : pinEntries(Transaction::Interrupt, kFail0))
    if (usOf(t) > lastActionUs) ++after;
  EXPECT_LE(after, 1u) << gpioLog();
  ASSERT_TRUE(waitFor([&] { return reports(log).size() == 1 + kReEnables; }));
  settle();
  EXPECT_EQ(1u + kReEnables, reports(log).size());
}
