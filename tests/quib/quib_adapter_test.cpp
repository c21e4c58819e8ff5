// The firmware adapter without a running library: what it does on a backup
// service processor, the entries it makes when the library refuses a call
// (no tree: every plug fails with 0x7012, every oscillator call with
// 0x700F), the clock-error record and its subscription, the gate of the
// clock test, the queries and the debug commands' messages. The entries are
// read back from the platform's error log; what the firmware services did
// from the simulated machine.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fw/AbortableSleep.h"
#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "fw/EventBus.h"
#include "fw/Target.h"
#include "fw/TimerService.h"
#include "kav/kav.h"
#include "kav/runtime/ColdStart.h"
#include "quib/Quib.h"
#include "quib/QuibInternal.h"
#include "quib/g_lastClockError_t.h"
#include "ravo_sim_control.h"
#include "tests/support/SimMachine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceRecorder.h"
#include "tests/quib/QuibTestSupport.h"

using namespace quibtest;

namespace {

// Two oscillator cards that are no CFAMs of the machine (the library is
// not started), a node with two processor chips.
const char* const kMachine = R"(<machine>
  <firmware>
    <node position="0">
      <processor position="0"/>
      <processor position="1"/>
    </node>
    <oscillator-card position="0"/>
    <oscillator-card position="1"/>
  </firmware>
</machine>)";


class QuibAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::freshSimMachine(m_state.path(), kMachine, "adapter.xml"));
    QUIB::quib_config_been_run = 0;
    QUIB::quib_been_run = 0;
    QUIB::g_chkStopPlid = 0;
    m_openLogs = fw::ErrorLog::openLogs();
    ravosim::clearTransactionLog();
  }
  void TearDown() override {
    // Every entry the adapter made or got was committed or deleted.
    EXPECT_EQ(fw::ErrorLog::openLogs(), m_openLogs);
    ravosim::clearFaults();
    QUIB::quib_config_been_run = 0;
    QUIB::quib_been_run = 0;
    QUIB::g_chkStopPlid = 0;
    std::lock_guard<std::mutex> g(QUIB::g_lastClockErrorInfo.m_mutex);
    fw::ErrorLog* log = fw::EventBus::instance().unsubscribe(2, 3);
    fw::ErrorLog::deleteLog(log);
  }
  std::vector<fw::ErrorLog> committed() { return fw::ErrorLogRepository::machine().entries(); }

  testsupport::TempDir m_state{"quib-adapter"};
  unsigned m_openLogs = 0;
};

TEST_F(QuibAdapterTest, ABackupServiceProcessorDoesNothing) {
  ravosim::setServiceProcessorPrimary(false);
  EXPECT_EQ(0u, QUIB::quib_Init(0));
  EXPECT_EQ(0u, QUIB::quib_been_run.load());
  EXPECT_FALSE(fw::EventBus::instance().subscribed(2, 3));
  EXPECT_TRUE(committed().empty());
  std::set<unsigned int> slots;
  kav::getFunctionalCardSlots(slots);
  EXPECT_TRUE(slots.empty());
  EXPECT_FALSE(is_config_complete());
}

TEST_F(QuibAdapterTest, Mode99OnlyForgetsTheStart) {
  QUIB::quib_been_run = 1;
  EXPECT_EQ(0u, QUIB::quib_Init(99));
  EXPECT_EQ(0u, QUIB::quib_been_run.load());
  EXPECT_FALSE(fw::EventBus::instance().subscribed(2, 3));
  EXPECT_TRUE(committed().empty());
}

// Without a library every plug fails (0x7012): quib_SndPlug hands back a
// hardware entry that calls the card out only while the platform reports
// it functional.
TEST_F(QuibAdapterTest, AFailedPlugIsAnUncommittedHardwareEntry) {
  struct Case {
    const char* what;
    unsigned int slot;
    unsigned int status;
    bool functional;
    uint64_t userData1;
    std::vector<fw::HardwareCallout> callouts;
  };
  const Case cases[] = {
      {"card 0 functional", 0x10, kav::e_Plugged_Functional, true, kCard0Id, {callout(kCard0Id, 0, 0)}},
      {"card 1 functional, unplugged", 0x11, kav::e_NotPlugged, true, kCard1Id, {callout(kCard1Id, 1, 0)}},
      {"card 1 deconfigured", 0x11, kav::e_Plugged_DoNotUse, false, kCard1Id, {}},
      {"no card in the slot", 0x12, kav::e_Plugged_Functional, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ravosim::setTargetFunctional(c.slot == 0x10 ? kCard0Id : kCard1Id, c.functional));
    fw::ErrorLog* log = QUIB::quib_SndPlug(c.slot, c.status);
    ASSERT_NE(nullptr, log);
    EXPECT_FALSE(log->committed());
    EXPECT_EQ(fw::ErrorLog::Hardware, log->kind());
    EXPECT_EQ(1, log->module());
    EXPECT_EQ(0xCC52, log->reason());
    EXPECT_EQ(c.userData1, log->userData1());
    EXPECT_EQ(1u, log->userData2());
    EXPECT_EQ(c.callouts, log->hardwareCallouts());
    EXPECT_TRUE(log->procedureCallouts().empty());
    EXPECT_TRUE(log->softwareErrors().empty());
    EXPECT_EQ(kBuffers, buffers(*log));
    fw::ErrorLog::deleteLog(log);
    ASSERT_TRUE(ravosim::setTargetFunctional(c.slot == 0x10 ? kCard0Id : kCard1Id, true));
  }
  EXPECT_TRUE(committed().empty());
}

// quib_Init's announcement when the library refuses every plug (0x7012):
// each card's entry from quib_SndPlug gets the software error of the plug
// it was (codes 1, 2, 3 for card 0 functional, do-not-use, not plugged; 17,
// 18, 19 for card 1) and is committed; a missing card is logged as missing
// only when its plug succeeded.
TEST_F(QuibAdapterTest, FailedAnnouncementsAreCommittedWithTheSoftwareErrorOfThePlug) {
  enum State { Functional, Present, Absent };
  struct Case {
    State card0, card1;
    uint32_t code0, code1;
  };
  const Case cases[] = {
      {Functional, Functional, 1, 17}, {Present, Absent, 2, 19}, {Absent, Present, 3, 18}, {Functional, Absent, 1, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.card0 << " " << c.card1);
    ASSERT_TRUE(ravosim::setTargetPresent(kCard0Id, c.card0 != Absent));
    ASSERT_TRUE(ravosim::setTargetPresent(kCard1Id, c.card1 != Absent));
    ASSERT_TRUE(ravosim::setTargetFunctional(kCard0Id, c.card0 == Functional));
    ASSERT_TRUE(ravosim::setTargetFunctional(kCard1Id, c.card1 == Functional));
    const size_t before = committed().size();
    const uint32_t last = QUIB::announceOscillatorCards();
    const std::vector<fw::ErrorLog> all = committed();
    ASSERT_EQ(before + 2, all.size());
    EXPECT_EQ(all.back().id(), last);
    const uint32_t ids[] = {kCard0Id, kCard1Id};
    const uint32_t codes[] = {c.code0, c.code1};
    const State states[] = {c.card0, c.card1};
    for (int card = 0; card < 2; ++card) {
      SCOPED_TRACE(card);
      const fw::ErrorLog& e = all[before + card];
      // quib_SndPlug's entry, committed by quib_Init.
      EXPECT_EQ(fw::ErrorLog::Hardware, e.kind());
      EXPECT_EQ(0xCC00, e.component());
      EXPECT_EQ(64, e.severity());
      EXPECT_EQ(0xA000, e.action());
      EXPECT_EQ(1, e.module());
      EXPECT_EQ(0xCC52, e.reason());
      EXPECT_EQ(ids[card], e.userData1());
      EXPECT_EQ(1u, e.userData2());
      const std::vector<fw::HardwareCallout> none;
      EXPECT_EQ(states[card] == Functional
                    ? std::vector<fw::HardwareCallout>{callout(ids[card], static_cast<uint32_t>(card), 0)}
                    : none,
                e.hardwareCallouts());
      EXPECT_TRUE(e.procedureCallouts().empty());
      fw::SoftwareError plug;
      plug.component = 0xCC00;
      plug.reason = 0xCC55;
      plug.module = 4;
      plug.code = codes[card];
      EXPECT_EQ(std::vector<fw::SoftwareError>{plug}, e.softwareErrors());
      EXPECT_EQ(kBuffers, buffers(e));
    }
  }
}

TEST_F(QuibAdapterTest, TheActiveReferenceClockOfAnUnreadableStatusIsAHardwareEntryWithTheCode) {
  fw::Target* target = reinterpret_cast<fw::Target*>(1);
  fw::ErrorLog* log = QUIB::quib_getActiveRefClkTarget(target);
  EXPECT_EQ(nullptr, target);
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(fw::ErrorLog::Hardware, log->kind());
  EXPECT_EQ(8, log->module());
  EXPECT_EQ(0xCC63, log->reason());
  EXPECT_EQ(0x700Fu, log->userData1());
  EXPECT_TRUE(log->hardwareCallouts().empty());
  EXPECT_EQ(kBuffers, buffers(*log));
  fw::ErrorLog::deleteLog(log);
}

// Step 10 that cannot read the status calls card 0 out, and commits it; the
// configuration stays incomplete (no oscillator input reads on).
TEST_F(QuibAdapterTest, SwitchingClocksWithoutAStatusCallsOutCard0) {
  QUIB::quib_config_been_run = 1;
  ASSERT_TRUE(ravosim::setTargetPresent(kCard0Id, false));
  EXPECT_EQ(0u, QUIB::quib_clkCardConfig(QUIB::e_switch_clocks));
  EXPECT_EQ(0u, QUIB::quib_config_been_run.load());
  const std::vector<fw::ErrorLog> entries = committed();
  ASSERT_EQ(1u, entries.size());
  const fw::ErrorLog& e = entries[0];
  EXPECT_EQ(fw::ErrorLog::Hardware, e.kind());
  EXPECT_EQ(0xCC00, e.component());
  EXPECT_EQ(64, e.severity());
  EXPECT_EQ(0xA000, e.action());
  EXPECT_EQ(2, e.module());
  EXPECT_EQ(0xCC52, e.reason());
  EXPECT_EQ(kCard0Id, e.userData1());
  EXPECT_EQ(32u, e.userData2());
  // The card's target, absent as it is.
  EXPECT_EQ(std::vector<fw::HardwareCallout>{callout(kCard0Id, 0, 64)}, e.hardwareCallouts());
  ASSERT_EQ(1u, e.procedureCallouts().size());
  EXPECT_EQ(87u, e.procedureCallouts()[0].procedure);
  EXPECT_EQ(6, e.procedureCallouts()[0].priority);
  EXPECT_EQ(kBuffers, buffers(e));
}

TEST_F(QuibAdapterTest, StepsSetAndClearTheConfigurationFlagAndUnknownStepsOnlyTrace) {
  struct Case {
    unsigned int step;
    uint32_t before;
    uint32_t after;
  };
  // Without a library: steps 0, 3 and 7 clear the flag (7 sets it only when
  // an oscillator input reads on); 2 and 15 set it, 5 clears it; the
  // others leave it.
  const Case cases[] = {{0, 1, 0},  {2, 0, 1},  {3, 1, 0},  {5, 1, 0},  {6, 1, 1},  {7, 1, 0},  {8, 1, 1},
                        {12, 1, 1}, {15, 0, 1}, {4, 1, 1},  {9, 0, 0},  {11, 1, 1}, {13, 1, 1}, {14, 0, 0},
                        {16, 1, 1}, {0xFFFFFFFF, 1, 1}};
  testsupport::TraceRecorder traces({"quib_clkCardConfig step "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    traces.clear();
    QUIB::quib_config_been_run = c.before;
    EXPECT_EQ(0u, QUIB::quib_clkCardConfig(static_cast<QUIB::clkCardConfig_t>(c.step)));
    EXPECT_EQ(c.after, QUIB::quib_config_been_run.load());
    ASSERT_FALSE(traces.records().empty());
    EXPECT_EQ("quib_clkCardConfig step " + std::to_string(c.step), traces.records()[0].text);
  }
  EXPECT_TRUE(committed().empty());
}

TEST_F(QuibAdapterTest, TheClockTestRunsOnlyWhileConfiguredOnThePrimaryWithoutACheckstop) {
  struct Case {
    uint32_t configured;
    bool primary;
    uint32_t checkstop;
    uint32_t systemState;
    const char* expected;  // the clock test's record, null when it does not run
  };
  const Case cases[] = {
      {1, true, 0, 9, "quib_clock_test runtime=1"}, {1, true, 0, 8, "quib_clock_test runtime=0"},
      {1, true, 0, 0, "quib_clock_test runtime=0"}, {0, true, 0, 9, nullptr},
      {1, false, 0, 9, nullptr},                    {1, true, 0x90000012, 9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.configured << " " << c.primary << " " << c.checkstop << " "
                                      << c.systemState);
    QUIB::quib_config_been_run = c.configured;
    ravosim::setServiceProcessorPrimary(c.primary);
    QUIB::g_chkStopPlid = c.checkstop;
    ravosim::setSystemState(c.systemState);
    testsupport::TraceRecorder traces({"quib_clock_test"});
    QUIB::quib_HdwStateChange();
    EXPECT_TRUE(traces.records().empty());
    QUIB::quib_HdwStateChange_Dispatched();
    if (c.expected == nullptr) {
      EXPECT_TRUE(traces.records().empty());
    } else {
      ASSERT_EQ(1u, traces.records().size());
      EXPECT_EQ(c.expected, traces.records()[0].text);
    }
  }
  EXPECT_TRUE(committed().empty());
}

TEST_F(QuibAdapterTest, TheQueriesAndTheColdStartFlag) {
  for (unsigned int slot : {0x10u, 0x11u, 0x10000u}) {
    int type = 0, level = 0;
    EXPECT_EQ(0u, QUIB::quib_getCT(slot, type));
    EXPECT_EQ(0x20B20001, type);
    EXPECT_EQ(0u, QUIB::quib_getHwl(slot, level));
    EXPECT_EQ(1, level);
  }
  QUIB::quib_setColdStart(true);
  EXPECT_TRUE(g_coldStart.load());
  QUIB::quib_setColdStart(false);
  EXPECT_FALSE(g_coldStart.load());
}

TEST_F(QuibAdapterTest, ACycleTimeOf0IsRefusedAndOthersReachTheOscillatorInterface) {
  EXPECT_EQ(-1, QUIB::oscillator_set_cycle_times(0, 0, kavosc::CYCLE_TIME_RANGE_NOMINAL));
  EXPECT_EQ(-1, QUIB::oscillator_set_cycle_times(0, 1, kavosc::CYCLE_TIME_RANGE_SLOWEST));
  // The library is not configured: the interface refuses.
  testsupport::TraceRecorder traces({"oscillator_set_cycle_times "});
  EXPECT_EQ(0x700F, QUIB::oscillator_set_cycle_times(7500, 0, kavosc::CYCLE_TIME_RANGE_NOMINAL));
  EXPECT_EQ(0x700F, QUIB::oscillator_set_cycle_times(7500, 1, kavosc::CYCLE_TIME_RANGE_FASTEST));
  std::vector<std::string> texts;
  for (const testsupport::TracedRecord& r : traces.records()) texts.push_back(r.text);
  // No PLL reports a cycle time: check 1 forces.
  EXPECT_EQ((std::vector<std::string>{"oscillator_set_cycle_times 7500 check=0 range=0",
                                      "oscillator_set_cycle_times steered 7500 rc=0x0000700F",
                                      "oscillator_set_cycle_times 7500 check=1 range=2",
                                      "oscillator_set_cycle_times forced 7500 rc=0x0000700F"}),
            texts);
}

// ---- the clock-error record --------------------------------------------------

TEST_F(QuibAdapterTest, TheClockErrorEventResetsTheLastErrorAndTheTimer) {
  QUIB::g_lastClockError_t& record = QUIB::g_lastClockErrorInfo;
  {
    std::lock_guard<std::mutex> g(record.m_mutex);
    record.subscribe();
    record.m_lastError = 0x1234;
    record.m_timerId = 77;
  }
  ASSERT_TRUE(fw::EventBus::instance().subscribed(2, 3));
  unsigned int last = 0;
  EXPECT_EQ(0x1234, QUIB::quibLookForRefClockError(last));
  EXPECT_EQ(0x1234u, last);
  // Another event is not the adapter's.
  fw::EventBus::instance().publish(4);
  fw::EventBus::instance().waitIdle();
  EXPECT_EQ(0x1234, QUIB::quibLookForRefClockError(last));
  fw::EventBus::instance().publish(3, {1, 2});
  fw::EventBus::instance().waitIdle();
  EXPECT_EQ(-1, QUIB::quibLookForRefClockError(last));
  EXPECT_EQ(0xFFFFFFFFu, last);
  std::lock_guard<std::mutex> g(record.m_mutex);
  EXPECT_EQ(0u, record.m_timerId);
  EXPECT_EQ(0, record.m_flags[0]);
  EXPECT_TRUE(committed().empty());
}

TEST_F(QuibAdapterTest, AFailedSubscriptionIsCommittedAndFlagged) {
  ravosim::failCalls("subscribe", "event3", EIO, 1);
  {
    std::lock_guard<std::mutex> g(QUIB::g_lastClockErrorInfo.m_mutex);
    QUIB::g_lastClockErrorInfo.subscribe();
    EXPECT_EQ(1, QUIB::g_lastClockErrorInfo.m_flags[0]);
  }
  EXPECT_FALSE(fw::EventBus::instance().subscribed(2, 3));
  const std::vector<fw::ErrorLog> entries = committed();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(fw::kModuleEventBus, entries[0].module());
  EXPECT_EQ(EIO, entries[0].reason());
  EXPECT_EQ(0xCC00, entries[0].component());
  EXPECT_EQ(0, entries[0].severity());
  EXPECT_EQ(0x2000, entries[0].action());
}

// quib_Stop without a library: the stop returns at once; the record is
// reset, the timer cancelled and the subscription dropped, and the entries
// of failed platform calls deleted.
TEST_F(QuibAdapterTest, StopResetsTheRecordAndDropsTheSubscription) {
  struct Case {
    const char* what;
    const char* fault;  // the platform call that fails, or null
    const char* device;
  };
  const Case cases[] = {{"every call succeeds", nullptr, nullptr},
                        {"the cancel fails", "cancelTimer", "timer"},
                        {"the unsubscribe fails", "unsubscribe", "event3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t pending = fw::TimerService::instance().pending();
    {
      std::lock_guard<std::mutex> g(QUIB::g_lastClockErrorInfo.m_mutex);
      QUIB::g_lastClockErrorInfo.subscribe();
      uint32_t id = 0;
      fw::ErrorLog* log = fw::TimerService::instance().start(600000, [](uint32_t) {}, id);
      ASSERT_EQ(nullptr, log);
      QUIB::g_lastClockErrorInfo.m_timerId = id;
      QUIB::g_lastClockErrorInfo.m_lastError = 5;
      for (uint8_t& b : QUIB::g_lastClockErrorInfo.m_flags) b = 0xFF;
    }
    QUIB::quib_been_run = 1;
    if (c.fault != nullptr) ravosim::failCalls(c.fault, c.device, EIO, 1);
    EXPECT_EQ(0u, QUIB::quib_Stop());
    EXPECT_EQ(0u, QUIB::quib_been_run.load());
    unsigned int last = 0;
    EXPECT_EQ(-1, QUIB::quibLookForRefClockError(last));
    {
      std::lock_guard<std::mutex> g(QUIB::g_lastClockErrorInfo.m_mutex);
      EXPECT_EQ(0u, QUIB::g_lastClockErrorInfo.m_timerId);
      for (uint8_t b : QUIB::g_lastClockErrorInfo.m_flags) EXPECT_EQ(0, b);
    }
    const bool cancelFailed = c.fault != nullptr && std::string(c.fault) == "cancelTimer";
    EXPECT_EQ(pending + (cancelFailed ? 1 : 0), fw::TimerService::instance().pending());
    const bool unsubscribeFailed = c.fault != nullptr && std::string(c.fault) == "unsubscribe";
    EXPECT_EQ(unsubscribeFailed, fw::EventBus::instance().subscribed(2, 3));
    EXPECT_EQ(fw::ErrorLog::openLogs(), m_openLogs);
    fw::ErrorLog* left = fw::EventBus::instance().unsubscribe(2, 3);
    fw::ErrorLog::deleteLog(left);
  }
  EXPECT_TRUE(committed().empty());
}

// ---- debug commands without a library ----------------------------------------

TEST_F(QuibAdapterTest, DebugCommandsPrintTheirMessages) {
  struct Case {
    unsigned int cmd, a1, a2;
    const char* output;
  };
  const Case cases[] = {
      {0x1234, 0, 0, "unknown quibDebug option 0x1234\n"},
      {0xCC36, 0, 0, ""},
      {0xCC6F, 0, 0x205, "clock disable spreading"},
      {0xCC6F, 1, 0x205, "clock enabled spreading: up by 5\n"},
      {0xCC6F, 1, 0x10A, "clock enabled spreading: down by 10\n"},
      {0xCC6F, 1, 0x33F, "clock enabled spreading: center by 31\n"},
      {0xCC6F, 1, 0x404, "clock enabled spreading: down by 4\n"},
      {0xCC35, 0, 0, "clock cycle time set to default 7500"},
      {0xCC35, 995, 0, "clock cycle time set to 995\n"},
      {0xCC90, 0, 0, "quib_clock_test"},
      {0xCC70, 0, 0, "call to switch clocks"},
      {0xCC71, 0, 0, "quib_getActiveRefClkTarget failed."},
      // a1 names the card per leg; anything else is said and not done.
      {0xCC01, 0x10, 0, "quibDebug 0xCC01: a1 16 names no card to take out (1 card 0, 2 card 1)\n"},
      {0xCC01, 1, 1, "quibDebug 0xCC01: a1 0x1 names no card to bring back (0x10 card 0, 0x20 card 1)\n"},
      {0xCC01, 1, 2, "quibDebug 0xCC01: a2 2 is neither 0 (take out) nor 1 (bring back)\n"},
      // Without a library the selection and the plug fail.
      {0xCC01, 2, 0, "we failed oscillator_select rc =  0x700F \nwe failed send plug rc =  0x7012 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.cmd << " " << c.a1 << " " << c.a2);
    ::testing::internal::CaptureStdout();
    QUIB::quibDebug(c.cmd, c.a1, c.a2, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(c.output, ::testing::internal::GetCapturedStdout());
  }
  // 0xCC70 called card 0 out (no status), 0xCC71 committed its entry.
  const std::vector<fw::ErrorLog> entries = committed();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(0xCC52, entries[0].reason());
  EXPECT_EQ(0xCC63, entries[1].reason());
}

// The commands that plug cards and sleep, with every plug refused and every
// sleep aborted (a firmware shutdown): each failure is printed after the
// command's name, and each refused plug's entry committed.
TEST_F(QuibAdapterTest, DebugCommandsPrintFailedPlugsAndSleeps) {
  struct Case {
    unsigned int cmd, a1, a2;
    const char* output;
    std::vector<uint64_t> slots;  // of the plug entries committed
  };
  const Case cases[] = {
      {0xCC69, 0, 0,
       "unplug card 0quib_SndPlug(0x10,e_Plugged_DoNotUse) failed.handleSleepAbort failed."
       "quib_SndPlug(0x10,e_NotPlugged) failed.",
       {kCard0Id, kCard0Id}},
      {0xCC6A, 0, 0, "plug card 0quib_SndPlug(0x10,e_Plugged_Functional) failed.handleSleepAbort failed.", {kCard0Id}},
      {0xCC6C, 0, 0,
       "unplug card 1quib_SndPlug(0x11,e_Plugged_DoNotUse) failed.handleSleepAbort failed."
       "quib_SndPlug(0x11,e_NotPlugged) failed.",
       {kCard1Id, kCard1Id}},
      {0xCC6D, 0, 0, "plug card 1quib_SndPlug(0x11,e_Plugged_Functional) failed.handleSleepAbort failed.", {kCard1Id}},
      {0xCC01, 0x10, 1,
       "we failed send plug rc =  0x7012 \nin the else leg and doing finish_initial next handleSleepAbort failed."
       "now do the preferred selection we failed oscillator_select rc =  0x700F \n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.cmd);
    std::atomic<bool> done{false};
    std::thread aborter([&done] {
      while (!done) {
        fw::AbortableSleep::abortAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const size_t before = committed().size();
    ::testing::internal::CaptureStdout();
    QUIB::quibDebug(c.cmd, c.a1, c.a2, 0, 0, 0, 0, 0, nullptr);
    const std::string output = ::testing::internal::GetCapturedStdout();
    done = true;
    aborter.join();
    EXPECT_EQ(c.output, output);
    const std::vector<fw::ErrorLog> all = committed();
    ASSERT_EQ(before + c.slots.size(), all.size());
    for (size_t i = 0; i < c.slots.size(); ++i) {
      EXPECT_EQ(1, all[before + i].module());
      EXPECT_EQ(0xCC52, all[before + i].reason());
      EXPECT_EQ(c.slots[i], all[before + i].userData1());
      EXPECT_EQ(0xCC00, all[before + i].component());
    }
  }
}

}  // namespace
