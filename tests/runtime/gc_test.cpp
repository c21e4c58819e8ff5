/*
 * Tests the garbage collector singleton. Objects handed to it with add are queued as delete
 * requests. A pass of deleteUnreservedObjects destroys only the requests that no KavPtr still
 * references and returns how many it freed. Mortal counts its destructions in g_destroyed, which
 * SetUp resets, and TearDown destroys the collector instance after each test. The last two tests
 * let the collector's own thread run the passes, so they poll with the bounded waits because
 * destruction then happens off the test thread.
 */
#include "kav/runtime/GarbageCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/tree/TreeTestNodes.h"

namespace {

// Shared by every Mortal and read by the tests and by waitUntilDestroyed; it is atomic because
// collector threads may run the destructors.
std::atomic<int> g_destroyed{0};

// Counts its destruction.
class Mortal : public TestNode {
 public:
  explicit Mortal(const char* name) : TestNode(name) {}
  ~Mortal() override { ++g_destroyed; }
};

// Waits (bounded) until the collector has no pending object left.
bool waitUntilCollected(GarbageCollector* gc) {
  // 2000 rounds of 5 ms bound the wait at about 10 s; false means the queue never emptied.
  for (int i = 0; i < 2000; ++i) {
    if (gc->getNumberOfDeleteRequests() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A pass takes the requests first and runs the destructors after, outside
// the queue's lock: the count of destroyed objects is reached a little
// after the queue is empty.
bool waitUntilDestroyed(int count) {
  for (int i = 0; i < 2000; ++i) {
    if (g_destroyed.load() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class Collector : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    gc = GarbageCollector::getInstance();
    // Runs a pass first so that requests left unreserved by earlier tests are not counted in this
    // test's pass results.
    gc->deleteUnreservedObjects();
  }
  void TearDown() override { GarbageCollector::destroyInstance(); }
  GarbageCollector* gc = nullptr;
};

TEST_F(Collector, NullIsIgnoredAndObjectsAreHeldOnce) {
  // Null pointers of either interface type are dropped, so the request count stays 0.
  gc->add(static_cast<QueryBase*>(nullptr));
  gc->add(static_cast<BuildBase*>(nullptr));
  EXPECT_EQ(gc->getNumberOfDeleteRequests(), 0u);
  Mortal* m = new Mortal("m");
  gc->add(m);
  // The same object seen through its build interface is still one request, so one pass destroys it
  // exactly once.
  gc->add(m->getBuildInterface());
  EXPECT_EQ(gc->getNumberOfDeleteRequests(), 1u);
  EXPECT_EQ(gc->deleteUnreservedObjects(), 1u);
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST_F(Collector, HeldObjectIsDeletedByTheFirstPassAfterItsRelease) {
  Mortal* m = new Mortal("held");
  KavPtr<QueryBase> holder(m);
  // These two terminate steps queue the object without an explicit add, as the pass that later
  // returns 1 shows, while holder still references it.
  m->terminate(terminateSequence::TERM_MARK_DELETED);
  m->terminate(terminateSequence::TERM_DETACH);
  // Clears the trace so the check below sees only what this pass wrote.
  trace_ravo_clear_all();
  EXPECT_EQ(gc->deleteUnreservedObjects(), 0u);
  EXPECT_EQ(g_destroyed.load(), 0);
  // A pass that frees nothing lists what waits.
  EXPECT_TRUE(traceContains("KAVT", "TestNode deletedSlotId=0x0 references=1"));
  EXPECT_TRUE(holder->isDeleted());
  // Releasing the last KavPtr destroys nothing by itself; only the next pass deletes the object.
  holder = static_cast<QueryBase*>(nullptr);
  EXPECT_EQ(g_destroyed.load(), 0);  // releasing alone deletes nothing
  EXPECT_EQ(gc->deleteUnreservedObjects(), 1u);
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(gc->getNumberOfDeleteRequests(), 0u);
}

TEST_F(Collector, PassDeletesOnlyUnreservedObjects) {
  Mortal* free1 = new Mortal("f1");
  Mortal* held = new Mortal("h");
  Mortal* free2 = new Mortal("f2");
  KavPtr<QueryBase> pin(held);
  // Queued as free, held, free so that the pass must skip a reserved object between two deletable
  // ones.
  for (QueryBase* o : {static_cast<QueryBase*>(free1), static_cast<QueryBase*>(held), static_cast<QueryBase*>(free2)})
    gc->add(o);
  EXPECT_EQ(gc->deleteUnreservedObjects(), 2u);
  EXPECT_TRUE(gc->isPending(held));
  EXPECT_EQ(gc->getNumberOfDeleteRequests(), 1u);
  std::ostringstream xml;
  // The static dump lists the pending objects by instance name, so the held one appears in it.
  GarbageCollector::dumpXmlDeleteListMembers(xml);
  EXPECT_NE(xml.str().find("instanceName=\"h\""), std::string::npos);
  pin = static_cast<QueryBase*>(nullptr);
  EXPECT_EQ(gc->deleteUnreservedObjects(), 1u);
  EXPECT_EQ(g_destroyed.load(), 3);
}

// Its destructor waits (bounded) until another thread has handed an object
// to the collector, as a destructor that takes a lock held by such a thread
// does.
class WaitsForAnAdd : public TestNode {
 public:
  WaitsForAnAdd(std::atomic<bool>& entered, std::atomic<bool>& added, std::atomic<bool>& sawAdd)
      : TestNode("waits"), m_entered(entered), m_added(added), m_sawAdd(sawAdd) {}
  ~WaitsForAnAdd() override {
    m_entered = true;
    for (int i = 0; i < 400 && !m_added; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_sawAdd = m_added.load();
  }

 private:
  std::atomic<bool>& m_entered;
  std::atomic<bool>& m_added;
  std::atomic<bool>& m_sawAdd;
};

TEST_F(Collector, AddDoesNotWaitForTheDestructorsOfAPass) {
  std::atomic<bool> entered{false}, added{false}, sawAdd{false};
  // Queued first so that the pass below runs this destructor, which blocks until the other
  // thread's add has returned.
  gc->add(new WaitsForAnAdd(entered, added, sawAdd));
  // Adds while the pass is still inside the destructor; if add waited for the pass, the destructor
  // would give up after its 2 s bound (400 × 5 ms) and sawAdd would stay false.
  std::thread other([&] {
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gc->add(new Mortal("late"));
    added = true;
  });
  EXPECT_EQ(gc->deleteUnreservedObjects(), 1u);
  other.join();
  EXPECT_TRUE(sawAdd.load());
  // The late Mortal arrived during the first pass, so this second pass frees it; g_destroyed
  // counts only Mortals, hence 1.
  EXPECT_EQ(gc->deleteUnreservedObjects(), 1u);
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST_F(Collector, ThreadCollectsUntilTerminated) {
  // A short period makes the thread's passes run often enough for the bounded waits below.
  gc->setCollectionPeriod(10);
  initGarbageCollector();
  EXPECT_TRUE(gc->isInitialised());
  initGarbageCollector();  // once only
  Mortal* m = new Mortal("threaded");
  KavPtr<QueryBase> pin(m);
  gc->add(m);
  pin = static_cast<QueryBase*>(nullptr);
  EXPECT_TRUE(waitUntilCollected(gc));
  EXPECT_TRUE(waitUntilDestroyed(1));
  EXPECT_EQ(g_destroyed.load(), 1);
  terminateGarbageCollector();
  EXPECT_FALSE(gc->isInitialised());
  // Stopped: nothing is collected any more.
  gc->add(new Mortal("late"));
  // Spans several periods; the request stays because no thread runs passes after
  // terminateGarbageCollector.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(gc->getNumberOfDeleteRequests(), 1u);
  // A manual pass still works after termination.
  gc->deleteUnreservedObjects();
  EXPECT_EQ(g_destroyed.load(), 2);
}

TEST_F(Collector, TerminatedSubtreesFromSeveralThreadsWhileReadersHoldPointers) {
  // Passes run every period while the workers terminate subtrees, so collection races with them.
  gc->setCollectionPeriod(1);
  gc->init();
  TestAtomic* root = new TestAtomic("root");
  std::vector<std::thread> workers;
  std::atomic<int> created{0};
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        Mortal* card = new Mortal("card");
        Mortal* chip = new Mortal("chip");
        // Each round builds root, then card, then chip; terminating card's subtree queues both
        // card and chip.
        link(card, chip);
        link(root, card);
        created += 2;
        // A reader keeps the chip while the card goes.
        KavPtr<QueryBase> reader(chip);
        // Captured by value, so the thread owns a KavPtr copy and keeps chip referenced while
        // card's subtree is terminated.
        std::thread other([reader] {
          KavPtr<QueryBase> copy = reader;
          copy->getSlotId();
        });
        card->terminateSubTreeAndAddToGarbageCollector();
        // The chip is marked deleted while still referenced; it is destroyed only in a pass after
        // reader and the thread's copies are gone.
        EXPECT_TRUE(reader->isDeleted());
        other.join();
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_TRUE(waitUntilCollected(gc));
  // created counts both nodes of every round: 3 threads × 100 rounds × 2 = 600.
  EXPECT_TRUE(waitUntilDestroyed(created.load()));
  EXPECT_EQ(g_destroyed.load(), created.load());
  // Each card's termination detached it from root.
  EXPECT_TRUE(root->isLeaf());
  // root was never handed to the collector, so it is freed separately after the collector thread
  // stops.
  gc->terminate();
  discardTree(root);
}

}  // namespace
