/*
 * Tests the timed executor. Jobs are inserted with a delay and kept in a queue sorted by due time,
 * with ties in insertion order. The executor's job threads run them, and a job is destroyed after
 * it runs, on deleteJob or on terminate. The timeout service watches each run and either logs an
 * overrun or ends the process, depending on the flag passed to its init. TimedJob objects come
 * from a pool that exists only between init and terminate, so new yields null outside that span.
 * SetUp starts the service before the executor, and TearDown opens the gate before stopping both
 * in reverse order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kav/runtime/LogAsynchron.h"
#include "kav/runtime/SortedJobQueue.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/runtime/TimedJob.h"
#include "kav/runtime/TimeoutService.h"
#include "kav/tree/errors/Logger.h"

namespace {

// Polls cond every millisecond for about 20 s, then checks it one last time.
bool waitUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 20000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// What the jobs of a test did, in order.
struct Journal {
  std::mutex mutex;
  std::vector<int> ran;
  // Tests wait on this count because a job is destroyed only after it has run or been dropped.
  std::atomic<int> destroyed{0};
  void add(int v) {
    std::lock_guard<std::mutex> l(mutex);
    ran.push_back(v);
  }
  std::vector<int> get() {
    std::lock_guard<std::mutex> l(mutex);
    return ran;
  }
};

class RecordingJob : public TimedJob {
 public:
  RecordingJob(Journal& j, int tag) : m_journal(j), m_tag(tag) {}
  ~RecordingJob() override { m_journal.destroyed.fetch_add(1); }
  void execute() override { m_journal.add(m_tag); }

 private:
  Journal& m_journal;
  int m_tag;
};

// Runs until released, so that later jobs stay pending behind it.
class GateJob : public TimedJob {
 public:
  // started tells the test that a job thread is inside execute; open lets execute return.
  explicit GateJob(std::atomic<bool>& open, std::atomic<bool>& started) : m_open(open), m_started(started) {}
  void execute() override {
    m_started.store(true);
    while (!m_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool>& m_open;
  std::atomic<bool>& m_started;
};

class TimedExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeoutService::getInstance()->init(true);
    executor = TimedExecutor::getInstance();
    // One job thread, so a running GateJob holds back every other job.
    executor->init(1);
  }
  void TearDown() override {
    // Opened before terminate so that a GateJob still running can return.
    gateOpen.store(true);
    executor->terminate();
    TimedExecutor::destroyInstance();
    TimeoutService::getInstance()->terminate();
    TimeoutService::destroyInstance();
  }
  // Occupies the job thread until gateOpen.
  void blockJobThread() {
    // Due at once, so the gate takes the only job thread; waiting for started makes later inserts
    // queue behind it.
    ASSERT_NE(0u, executor->insertJob(new GateJob(gateOpen, gateStarted), 0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return gateStarted.load(); }));
  }

  TimedExecutor* executor = nullptr;
  Journal journal;
  std::atomic<bool> gateOpen{false}, gateStarted{false};
};

TEST_F(TimedExecutorTest, JobsRunOnceInDueOrderAndTiesInInsertionOrder) {
  blockJobThread();
  // Same due time for 1, 2, 3 (all due at once behind the gate), later 4.
  EXPECT_NE(0u, executor->insertJob(new RecordingJob(journal, 4), 30, 0, 0));
  EXPECT_NE(0u, executor->insertJob(new RecordingJob(journal, 1), 0, 0, 0));
  EXPECT_NE(0u, executor->insertJob(new RecordingJob(journal, 2), 0, 0, 0));
  EXPECT_NE(0u, executor->insertJob(new RecordingJob(journal, 3), 0, 0, 0));
  gateOpen.store(true);
  // Waits on destructions rather than on the journal, so each job has both run and been destroyed.
  ASSERT_TRUE(waitUntil([&] { return journal.destroyed.load() == 4; }));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), journal.get());
}

// Notes whether the whole delay had passed when it ran, and its due times.
class DelayCheckJob : public TimedJob {
 public:
  DelayCheckJob(std::chrono::steady_clock::time_point earliest, std::atomic<int>& early, std::atomic<int>& ran,
                std::vector<std::pair<uint64_t, uint64_t>>& dues, std::mutex& m)
      : m_earliest(earliest), m_early(early), m_ran(ran), m_dues(dues), m_mutex(m) {}
  void execute() override {
    // The deadline was taken from steady_clock just before the insert, so a job due time rounded
    // down to its insertion millisecond would show up here as early.
    if (std::chrono::steady_clock::now() < m_earliest) m_early.fetch_add(1);
    {
      std::lock_guard<std::mutex> l(m_mutex);
      m_dues.emplace_back(getDueTime(), getDueMicroSeconds());
    }
    m_ran.fetch_add(1);
  }

 private:
  std::chrono::steady_clock::time_point m_earliest;
  std::atomic<int>& m_early;
  std::atomic<int>& m_ran;
  std::vector<std::pair<uint64_t, uint64_t>>& m_dues;
  std::mutex& m_mutex;
};

// A job never runs before its whole delay has passed, wherever in a
// millisecond it was inserted; the millisecond due time that orders the
// queue is the insertion millisecond plus the delay.
TEST_F(TimedExecutorTest, AJobRunsNoEarlierThanItsWholeDelay) {
  std::atomic<int> early{0}, ran{0};
  std::vector<std::pair<uint64_t, uint64_t>> dues;
  std::mutex m;
  int inserted = 0;
  for (unsigned delayMs : {1u, 2u, 5u}) {
    for (int i = 0; i < 20; ++i) {
      // Insert at different points of the millisecond.
      std::this_thread::sleep_for(std::chrono::microseconds(50 + 97 * i));
      auto earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
      ASSERT_NE(0u, executor->insertJob(new DelayCheckJob(earliest, early, ran, dues, m), delayMs, 0, 0));
      ++inserted;
    }
    ASSERT_TRUE(waitUntil([&] { return ran.load() == inserted; }));
  }
  EXPECT_EQ(0, early.load());
  std::lock_guard<std::mutex> l(m);
  ASSERT_EQ(static_cast<size_t>(inserted), dues.size());
  // For example, a due millisecond of 1007 must pair with a due microsecond from 1007000 to
  // 1007999.
  for (const auto& d : dues) {
    // due ms = insertion ms + delay, due us = insertion us + delay: the
    // microsecond due time lies in the due millisecond.
    EXPECT_EQ(d.first, d.second / 1000u) << d.first << " " << d.second;
  }
}

TEST_F(TimedExecutorTest, JobIdsIncreaseAndRescheduleAndDeleteOnlyPendingJobs) {
  blockJobThread();
  // Delays of 60 s keep all three jobs pending while the gate holds the thread.
  unsigned a = executor->insertJob(new RecordingJob(journal, 1), 60000, 0, 0);
  unsigned b = executor->insertJob(new RecordingJob(journal, 2), 60000, 0, 0);
  unsigned c = executor->insertJob(new RecordingJob(journal, 3), 60000, 0, 0);
  ASSERT_NE(0u, a);
  EXPECT_GT(b, a);
  EXPECT_GT(c, b);
  // deleteJob destroys a pending job at once; a second delete or a reschedule of that id then
  // fails.
  EXPECT_TRUE(executor->deleteJob(b));
  EXPECT_EQ(1, journal.destroyed.load()) << "a deleted job is destroyed at once";
  EXPECT_FALSE(executor->deleteJob(b));
  EXPECT_FALSE(executor->rescheduleJob(b, 0));
  // c moves to delay 0 and a to delay 1, so c runs before a.
  EXPECT_TRUE(executor->rescheduleJob(c, 0));
  EXPECT_TRUE(executor->rescheduleJob(a, 1));
  gateOpen.store(true);
  ASSERT_TRUE(waitUntil([&] { return journal.destroyed.load() == 3; }));
  EXPECT_EQ((std::vector<int>{3, 1}), journal.get()) << "the deleted job never runs";
  // Once a job has run, its id is no longer found by reschedule or delete.
  EXPECT_FALSE(executor->rescheduleJob(a, 0)) << "done";
  EXPECT_FALSE(executor->deleteJob(c));
}

TEST_F(TimedExecutorTest, RescheduleOfARunningJobFails) {
  unsigned id = executor->insertJob(new GateJob(gateOpen, gateStarted), 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return gateStarted.load(); }));
  // Both calls fail while the job executes, just as they do after it has finished.
  EXPECT_FALSE(executor->rescheduleJob(id, 10));
  EXPECT_FALSE(executor->deleteJob(id));
}

TEST_F(TimedExecutorTest, AJobRunsWatchedByTheTimeoutServiceWithTheDefaultAbendTime) {
  struct WatchedJob : TimedJob {
    std::atomic<unsigned>& abend;
    std::atomic<bool>& watched;
    WatchedJob(std::atomic<unsigned>& a, std::atomic<bool>& w) : abend(a), watched(w) {}
    void execute() override {
      abend.store(getAbendTime());
      // The job's registration is the one pending now (ids count up from 1).
      watched.store(TimeoutService::getInstance()->isRegistered(1));
    }
  };
  std::atomic<unsigned> abend{0};
  std::atomic<bool> watched{false};
  executor->insertJob(new WatchedJob(abend, watched), 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return abend.load() != 0; }));
  EXPECT_EQ(40000u, abend.load()) << "abend time 0 means 40000 ms";
  // The registration is withdrawn after execute returns.
  ASSERT_TRUE(waitUntil([&] { return !TimeoutService::getInstance()->isRegistered(1); }));
  EXPECT_TRUE(watched.load());
}

TEST_F(TimedExecutorTest, AJobOverrunningItsAbendTimeIsLoggedWhenAbendsAreSuppressed) {
  TimeoutService* service = TimeoutService::getInstance();
  const unsigned before = service->getNumberOfLoggedTimeouts();
  struct SlowJob : TimedJob {
    TimeoutService* s;
    unsigned before;
    explicit SlowJob(TimeoutService* ts, unsigned b) : s(ts), before(b) {}
    void execute() override {
      waitUntil([&] { return s->getNumberOfLoggedTimeouts() > before; });
    }
  };
  // The last argument is the abend time; the job keeps running until the service logs the overrun,
  // which is logged rather than fatal because SetUp called init(true).
  executor->insertJob(new SlowJob(service, before), 0, 0, 5);
  ASSERT_TRUE(waitUntil([&] { return service->getNumberOfLoggedTimeouts() > before; }));
}

TEST_F(TimedExecutorTest, TerminateDestroysPendingJobsAndLaterCallsAreRefusedQuietly) {
  executor->insertJob(new RecordingJob(journal, 1), 60000, 0, 0);
  executor->insertJob(new RecordingJob(journal, 2), 60000, 0, 0);
  // Terminate destroys both pending jobs without running them.
  executor->terminate();
  EXPECT_EQ(2, journal.destroyed.load());
  EXPECT_TRUE(journal.get().empty());
  EXPECT_EQ(nullptr, new RecordingJob(journal, 3)) << "no job pool after terminate";
  // After terminate the calls return 0 or false quietly, whereas before init they end the process
  // (see the death test).
  EXPECT_EQ(0u, executor->insertJob(nullptr, 0, 0, 0));
  EXPECT_FALSE(executor->rescheduleJob(1, 0));
  EXPECT_FALSE(executor->deleteJob(1));
  // init restores the pool and the thread; the third destruction is job 4's.
  executor->init(1);
  EXPECT_NE(0u, executor->insertJob(new RecordingJob(journal, 4), 0, 0, 0));
  ASSERT_TRUE(waitUntil([&] { return journal.destroyed.load() == 3; }));
}

TEST_F(TimedExecutorTest, SeveralThreadsShareOneQueue) {
  executor->terminate();
  // Three job threads share one queue.
  executor->init(3);
  constexpr int kJobs = 200;
  std::vector<std::thread> inserters;
  for (int t = 0; t < 2; ++t)
    inserters.emplace_back([&, t] {
      for (int i = 0; i < kJobs / 2; ++i) {
        TimedJob* job = new RecordingJob(journal, t * 1000 + i);
        ASSERT_NE(nullptr, job);
        unsigned id = executor->insertJob(job, i % 3, 0, 0);
        // The reschedule may race with the job starting and its result is ignored; each job still
        // runs once, giving 200 entries.
        if (i % 10 == 0) executor->rescheduleJob(id, 0);
      }
    });
  for (auto& th : inserters) th.join();
  ASSERT_TRUE(waitUntil([&] { return journal.destroyed.load() == kJobs; }));
  EXPECT_EQ(static_cast<size_t>(kJobs), journal.get().size());
}

TEST_F(TimedExecutorTest, TerminateStopsEveryThreadEvenRightAfterInit) {
  // Every job thread must see the termination, also when another one took
  // the wake-up first; a lost wake-up hangs here.
  for (int i = 0; i < 100; ++i) {
    executor->terminate();
    // Cycles through 1 to 3 threads; every terminate right after init must still stop and join
    // each of them.
    executor->init(1 + i % 3);
    if (i % 2 == 0) {
      ASSERT_NE(0u, executor->insertJob(new RecordingJob(journal, i), 0, 0, 0));
    }
  }
}

// Inserts, reschedules and deletions from several threads while the
// executor is terminated: each call is either served or refused quietly,
// never run against the mutex, event and job pool that terminate destroys.
// Every job taken over is destroyed exactly once, by deleteJob or terminate.
TEST_F(TimedExecutorTest, CallsRacingTerminateAreServedOrRefused) {
  constexpr int kCycles = 150;
  constexpr unsigned kThreads = 4, kJobsPerThread = 40;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    journal.destroyed.store(0);
    // Created before the race: no job can be made once the pool is gone.
    std::vector<std::vector<TimedJob*>> jobs(kThreads);
    for (auto& list : jobs)
      for (unsigned i = 0; i < kJobsPerThread; ++i) list.push_back(new RecordingJob(journal, static_cast<int>(i)));
    std::atomic<int> taken{0};
    std::vector<std::thread> callers;
    for (unsigned t = 0; t < kThreads; ++t)
      callers.emplace_back([&, t] {
        for (unsigned i = 0; i < kJobsPerThread; ++i) {
          unsigned id = executor->insertJob(jobs[t][i], 60000, 0, 0);
          if (id == 0) return;  // refused: terminated
          taken.fetch_add(1);
          // Either call may fail once terminate has won; a job that insert took is then destroyed
          // by terminate instead.
          executor->rescheduleJob(id, 50000);
          if (i % 2 == 1) executor->deleteJob(id);
        }
      });
    // Waits for at least one taken job per thread, so terminate races with calls already under
    // way.
    ASSERT_TRUE(waitUntil([&] { return taken.load() >= static_cast<int>(kThreads); }));
    executor->terminate();
    for (auto& c : callers) c.join();
    // Delays of 60 s and 50 s keep every taken job from running, so each is destroyed exactly once
    // and the journal stays empty.
    EXPECT_EQ(taken.load(), journal.destroyed.load());
    EXPECT_TRUE(journal.get().empty());
    executor->init(1);
  }
}

TEST_F(TimedExecutorTest, AJobDueWhileAnotherRunsStartsOnAFreeThread) {
  struct CountedGate : GateJob {
    Journal& journal;
    CountedGate(std::atomic<bool>& open, std::atomic<bool>& started, Journal& j)
        : GateJob(open, started), journal(j) {}
    ~CountedGate() override { journal.destroyed.fetch_add(1); }
  };
  executor->terminate();
  // Two threads, so one can run the second job while the other is held by the gate.
  executor->init(2);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    gateOpen.store(false);
    gateStarted.store(false);
    const int before = journal.destroyed.load();
    // Both are due at once: one thread takes the gate, the other must not
    // sleep on through the second job.
    ASSERT_NE(0u, executor->insertJob(new CountedGate(gateOpen, gateStarted, journal), 0, 0, 0));
    ASSERT_NE(0u, executor->insertJob(new RecordingJob(journal, round), 0, 0, 0));
    // The gate is first in the queue and does not end while closed: the
    // second job can only have run on the other thread.
    EXPECT_TRUE(waitUntil([&] { return journal.get().size() == static_cast<size_t>(round) + 1; }));
    gateOpen.store(true);
    ASSERT_TRUE(waitUntil([&] { return journal.destroyed.load() == before + 2; }));
  }
}

TEST_F(TimedExecutorTest, LoggerLogsAsynchronouslyOnTheJobThread) {
  ErrorData error(BaseErrorData::NO_OVERWRITE, 0x7002);
  error << "asynchronous";
  // Ids count up by one per insert.
  unsigned before = executor->insertJob(new RecordingJob(journal, 0), 0, 0, 0);
  Logger().logAsynchron(error);
  unsigned after = executor->insertJob(new RecordingJob(journal, 1), 0, 0, 0);
  EXPECT_EQ(before + 2, after) << "the log job took the id between";
  ASSERT_TRUE(waitUntil([&] { return journal.destroyed.load() == 2; }));
  EXPECT_EQ(0x7002u, error.getRcWithoutLogFlag()) << "the caller's value is untouched";
}

TEST(TimedExecutorDeathTest, CallsBeforeInitEndTheProcess) {
  // Before init, every call ends the process through percAbend with the same reason.
  EXPECT_DEATH(TimedExecutor::getInstance()->insertJob(nullptr, 0, 0, 0), "percAbend: reason=0x0000F0D1");
  EXPECT_DEATH(TimedExecutor::getInstance()->rescheduleJob(1, 0), "percAbend: reason=0x0000F0D1");
  EXPECT_DEATH(TimedExecutor::getInstance()->deleteJob(1), "percAbend: reason=0x0000F0D1");
}

TEST(TimedExecutorDeathTest, AJobOverrunningItsAbendTimeEndsTheProcess) {
  EXPECT_DEATH(
      {
        TimeoutService::getInstance()->init(false);
        TimedExecutor::getInstance()->init(1);
        struct Hanging : TimedJob {
          void execute() override {
            // Runs about 20 s, far beyond the abend time of 5, so the service ends the process
            // first.
            for (int i = 0; i < 20000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        };
        TimedExecutor::getInstance()->insertJob(new Hanging, 0, 0, 5);
        for (int i = 0; i < 20000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      "percAbend: reason=0x0000F0D1");
}

TEST(TimedJobTest, NoPoolNoJob) {
  struct Job : TimedJob {
    void execute() override {}
  };
  EXPECT_EQ(nullptr, new Job) << "before init there is no job pool";
  TimedJob::initMemoryManagement();
  Job* job = new Job;
  ASSERT_NE(nullptr, job);
  // A fresh job has no due time, id 0, and maximal log and abend times until it is inserted.
  EXPECT_EQ(UINT64_MAX, job->getDueTime());
  EXPECT_EQ(0u, job->getJobId());
  EXPECT_EQ(UINT32_MAX, job->getLogTime());
  EXPECT_EQ(UINT32_MAX, job->getAbendTime());
  delete job;
  TimedJob::terminateMemoryManagement();
}

TEST(SortedJobQueueTest, EqualDueTimesKeepInsertionOrder) {
  TimedJob::initMemoryManagement();
  struct Job : TimedJob {
    void execute() override {}
  };
  SortedJobQueue q;
  // Ids 3 and 5 share due time 5 and ids 1, 2 and 4 share 20; once 4 is removed the head order is
  // 3, 5, 6, 1, 2.
  const std::pair<unsigned, uint64_t> inserts[] = {{1, 20}, {2, 20}, {3, 5}, {4, 20}, {5, 5}, {6, 7}};
  for (const auto& p : inserts) {
    Job* j = new Job;
    j->setJobId(p.first);
    j->setDueTime(p.second);
    q.insertJob(j);
  }
  // removeJob with an id takes a job from anywhere in the queue; removing the same id again
  // returns null.
  TimedJob* removed = q.removeJob(4);
  ASSERT_NE(nullptr, removed);
  delete removed;
  EXPECT_EQ(nullptr, q.removeJob(4));
  for (unsigned id : {3u, 5u, 6u, 1u, 2u}) {
    // getJob only peeks at the head, and removeJob without an id takes the head out.
    ASSERT_NE(nullptr, q.getJob());
    EXPECT_EQ(id, q.getJob()->getJobId());
    TimedJob* j = q.removeJob();
    EXPECT_EQ(id, j->getJobId());
    delete j;
  }
  EXPECT_EQ(nullptr, q.removeJob());
  // Inserting null ends the process.
  EXPECT_DEATH(q.insertJob(nullptr), "percAbend: reason=0x0000F0D1");
  TimedJob::terminateMemoryManagement();
}

}  // namespace
