/*
 * Tests the OS wrappers: the local event class, the named and private events of the C layer, and
 * the high-resolution clock. An event stays posted once posted. Every wait succeeds, including
 * waits already blocked, until a reset. A wait on a reset event with a finite timeout returns the
 * timeout code. Named events requested under one name are shared between handles.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kav/runtime/IFOSRcHighResolutionClock.h"
#include "kav/runtime/IFOSRcLocalEvent.h"
#include "kav/runtime/scf_os.h"

namespace {

TEST(OsLocalEvent, ResetEventTimesOut) {
  IFOSRcLocalEvent ev(IFOS_EVENT_RESET);
  // Timeout 0 only polls and 5 waits briefly; both fail because nothing was posted.
  EXPECT_EQ(ev.waitEvent(0), IFOS_RC_EVENT_TIMEOUT);
  EXPECT_EQ(ev.waitEvent(5), IFOS_RC_EVENT_TIMEOUT);
}

TEST(OsLocalEvent, PostedEventStaysPostedUntilReset) {
  IFOSRcLocalEvent ev;
  EXPECT_EQ(ev.postEvent(), 0u);
  EXPECT_EQ(ev.waitEvent(0), 0u);
  // -1 waits without limit, but it returns at once because the event is still posted.
  EXPECT_EQ(ev.waitEvent(-1), 0u);
  EXPECT_EQ(ev.waitEvent(5), 0u);
  EXPECT_EQ(ev.resetEvent(), 0u);
  EXPECT_EQ(ev.waitEvent(0), IFOS_RC_EVENT_TIMEOUT);

  // Constructed already posted, so the first poll succeeds.
  IFOSRcLocalEvent posted(IFOS_EVENT_POSTED);
  EXPECT_EQ(posted.waitEvent(0), 0u);
}

TEST(OsLocalEvent, PostWakesEveryWaiter) {
  IFOSRcLocalEvent ev;
  std::atomic<int> woken{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // The post may come before or after a thread starts waiting; in both cases all three must
      // succeed, because the post is not consumed by a waiter.
      if (ev.waitEvent(-1) == 0) ++woken;
      else ++failed;
    });
  }
  ev.postEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(failed.load(), 0);
}

TEST(OsLocalEvent, TimedWaitReturnsWhenPostedMeanwhile) {
  IFOSRcLocalEvent ev;
  std::atomic<unsigned long> rc{12345};
  // The 60 s timeout is only a bound; a post before or during the wait must end it with 0.
  std::thread t([&] { rc = ev.waitEvent(60000); });
  ev.postEvent();
  t.join();
  EXPECT_EQ(rc.load(), 0u);
}

// A waiter may destroy the event as soon as it has seen the post, while the
// poster is still waking the others (checked by the sanitizer builds).
TEST(OsLocalEvent, WaiterMayDestroyTheEventOnceItSawThePost) {
  for (int i = 0; i < 300; ++i) {
    IFOSRcLocalEvent* ev = new IFOSRcLocalEvent(IFOS_EVENT_RESET);
    std::atomic<unsigned long> rc{12345};
    std::thread waiter([ev, &rc, i] {
      // Even rounds wait without limit and odd rounds use a timed wait, so both wait paths are
      // checked with a delete right after waking.
      rc = ev->waitEvent(i % 2 == 0 ? -1 : 60000);
      delete ev;
    });
    ev->postEvent();
    waiter.join();
    ASSERT_EQ(rc.load(), 0u) << "round " << i;
  }
}

// ---------------------------------------------------------------------------
// Events of the C layer

class OsNamedEvent : public ::testing::Test {
 protected:
  // The process id in the name keeps concurrent runs apart; TearDown unlinks the file of that name
  // under /tmp.
  void SetUp() override { m_name = "quib_os_event_test_" + std::to_string(getpid()); }
  void TearDown() override { unlink(("/tmp/" + m_name).c_str()); }
  std::string m_name;
};

TEST_F(OsNamedEvent, PostResetAndWaitAcrossHandles) {
  scf_os_event_t* a = nullptr;
  scf_os_event_t* b = nullptr;
  // a and b refer to one event: a post on a is seen by b, and a reset on b is seen by a.
  ASSERT_EQ(scf_os_event_request(&a, m_name.c_str()), 0x9004);
  ASSERT_EQ(scf_os_event_request(&b, m_name.c_str()), 0x9003);
  EXPECT_EQ(scf_os_event_wait(b, 0), 0x903A);  // created reset
  EXPECT_EQ(scf_os_event_wait(b, 5), 0x903A);
  EXPECT_EQ(scf_os_event_post(a), 0);
  EXPECT_EQ(scf_os_event_wait(b, 0), 0);
  EXPECT_EQ(scf_os_event_wait(b, -1), 0);
  EXPECT_EQ(scf_os_event_reset(b), 0);
  EXPECT_EQ(scf_os_event_wait(a, 0), 0x903A);

  std::atomic<int> rc{12345};
  // A wait without limit on one handle ends when the other handle posts.
  std::thread t([&] { rc = scf_os_event_wait(b, -1); });
  scf_os_event_post(a);
  t.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(scf_os_event_close(b), 0);
  EXPECT_EQ(scf_os_event_close(a), 0);
}

TEST(OsPrivateEvent, WorksWithoutName) {
  scf_os_event_t* ev = nullptr;
  // A null name gives a private event, released with destroy rather than close.
  ASSERT_EQ(scf_os_event_create(&ev, nullptr), 0);
  EXPECT_EQ(scf_os_event_wait(ev, 0), 0x903A);
  EXPECT_EQ(scf_os_event_post(ev), 0);
  EXPECT_EQ(scf_os_event_wait(ev, 0), 0);
  EXPECT_EQ(scf_os_event_destroy(ev), 0);
}

// ---------------------------------------------------------------------------
// Clock

TEST(OsClock, ElapsedTimeNeverGoesBack) {
  IFOSRcHighResolutionClock clock;
  clock.startClock();
  uint64_t last = clock.getElapsedMicroSeconds();
  for (int i = 0; i < 1000; ++i) {
    // ms is read before us, so with a clock that only moves forward ms can never exceed us / 1000.
    const uint64_t ms = clock.getElapsedMilliSeconds();
    const uint64_t us = clock.getElapsedMicroSeconds();
    EXPECT_GE(us, last);
    EXPECT_LE(ms, us / 1000);
    last = us;
  }
}

}  // namespace
