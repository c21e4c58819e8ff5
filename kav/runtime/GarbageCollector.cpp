/*
 * Deletes QueryBase objects handed in for deletion from one process-wide instance, on a background
 * thread and only once an object is no longer reserved. Callers put objects into a pointer set
 * under the list mutex. The thread runs a collection pass, then sleeps on the wake-up event for
 * the collection period or until the event is posted. init() and terminate() start and stop that
 * thread, and the m_initialised flag pairs them. The collection mutex lets only one pass run at a
 * time, whichever thread starts it.
 */
#include "kav/runtime/GarbageCollector.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/BuildBase.h"
#include "kav/tree/objects/QueryBase.h"
#include "kav/tree/config/StringToId.h"
#include "perc_abend.h"

namespace {

// Published by compare-and-swap in getInstance and cleared by exchange in destroyInstance.
std::atomic<GarbageCollector*> s_instance{nullptr};

// Milliseconds; the time-out the thread passes to waitEvent between passes.
constexpr unsigned int kDefaultPeriodMs = 1000;

[[noreturn]] void gcAbend(const char* text) { percAbend(0xF0D1, nullptr, 0, 0, 0, 0, text, 11, 0); }

}  // namespace

// Lazy creation without a lock: when two threads race, both may construct an instance, the loser
// deletes its own and returns the winner's.
GarbageCollector* GarbageCollector::getInstance() {
  GarbageCollector* gc = s_instance.load();
  if (gc != nullptr) return gc;
  GarbageCollector* fresh = new GarbageCollector();
  if (s_instance.compare_exchange_strong(gc, fresh)) return fresh;
  delete fresh;
  return gc;
}

// The pointer is detached first, so a repeated or concurrent call sees null and returns; the
// thread is stopped before the delete so it never runs on a freed object.
void GarbageCollector::destroyInstance() {
  GarbageCollector* gc = s_instance.exchange(nullptr);
  if (gc == nullptr) return;
  gc->terminate();
  delete gc;
}

GarbageCollector::GarbageCollector()
    : m_collectionPeriod(kDefaultPeriodMs),
      m_terminating(false),
      m_initialised(false),
      m_listMutex(IFOS_MUTEX_UNLOCKED),
      m_collectionMutex(IFOS_MUTEX_UNLOCKED),
      m_wakeUp(IFOS_EVENT_RESET),
      m_thread(nullptr),
      m_executor(this) {
  // The executor carries the back-pointer to this object that execute() uses to reach the loop.
  m_thread.setExecutor(&m_executor);
}

GarbageCollector::~GarbageCollector() {}

void GarbageCollector::init() {
  bool expected = false;
  // Only the first call after construction or terminate() starts the thread; later calls return at
  // once.
  if (!m_initialised.compare_exchange_strong(expected, true)) return;
  m_terminating.store(false);
  // terminate() leaves the event posted, and a posted event stays posted, so without this reset a
  // restarted thread would never sleep between passes.
  m_wakeUp.resetEvent();
  unsigned long rc = m_thread.start();
  if (rc != 0) {
    KAV_TRACE(KAVE, "GarbageCollector: thread start failed rc=%u", rc);
    gcAbend("GarbageCollector: thread start");
  }
  KAV_TRACE(KAVT, "GarbageCollector started");
}

void GarbageCollector::terminate() {
  bool expected = true;
  if (!m_initialised.compare_exchange_strong(expected, false)) return;
  // The flag is set before the post, so the woken thread sees it in its loop condition and leaves.
  m_terminating.store(true);
  m_wakeUp.postEvent();
  m_thread.waitForCompletion();
  // Objects still pending stay in the set; they are not deleted here.
  KAV_TRACE(KAVT, "GarbageCollector stopped, %u objects pending", getNumberOfDeleteRequests());
}

void GarbageCollector::GarbageCollectorThread::execute() const { m_pOwner->garbageCollectorThreadImplementation(); }

void GarbageCollector::garbageCollectorThreadImplementation() {
  while (!m_terminating.load()) {
    deleteUnreservedObjects();
    // Returns early when the event is posted; the flag is checked again before the next pass.
    m_wakeUp.waitEvent(static_cast<long>(m_collectionPeriod.load()));
  }
}

void GarbageCollector::add(QueryBase* object) {
  if (object == nullptr) {
    KAV_TRACE(KAVE, "GarbageCollector::add: null object");
    return;
  }
  IFOSGuard<IFOSRcLocalMutex> guard(m_listMutex);
  // A set: handing the same object in twice keeps a single entry.
  m_deleteSet.insert(object);
}

void GarbageCollector::add(BuildBase* object) {
  if (object == nullptr) {
    KAV_TRACE(KAVE, "GarbageCollector::add: null build interface");
    return;
  }
  add(object->getQueryBase());
}

unsigned int GarbageCollector::getNumberOfDeleteRequests() {
  IFOSGuard<IFOSRcLocalMutex> guard(m_listMutex);
  return static_cast<unsigned int>(m_deleteSet.size());
}

bool GarbageCollector::isPending(const QueryBase* object) {
  IFOSGuard<IFOSRcLocalMutex> guard(m_listMutex);
  // The cast only fits the set's key type; count() does not modify the object.
  return m_deleteSet.count(const_cast<QueryBase*>(object)) != 0;
}

void GarbageCollector::dumpDeleteListMembers() {
  IFOSGuard<IFOSRcLocalMutex> guard(m_listMutex);
  KAV_TRACE(KAVT, "GarbageCollector: %u objects pending", static_cast<unsigned int>(m_deleteSet.size()));
  for (QueryBase* object : m_deleteSet) object->showReferenceInformation();
}

unsigned int GarbageCollector::deleteUnreservedObjects() {
  {
    IFOSGuard<IFOSRcLocalMutex> guard(m_listMutex);
    // Nothing pending: returns 0 without taking the collection mutex.
    if (m_deleteSet.empty()) return 0;
  }
  IFOSGuard<IFOSRcLocalMutex> collection(m_collectionMutex);
  // The unreserved objects leave the set under the list mutex; they are
  // deleted after it is released, so that a destructor that waits for a lock
  // held by a thread that is handing an object in cannot deadlock with it.
  kavstl::vector<QueryBase*> victims;
  {
    IFOSGuard<IFOSRcLocalMutex> guard(m_listMutex);
    for (kavstl::set<QueryBase*>::iterator it = m_deleteSet.begin(); it != m_deleteSet.end();) {
      // Reserved objects stay in the set for a later pass.
      if ((*it)->isReserved()) {
        ++it;
        continue;
      }
      victims.push_back(*it);
      it = m_deleteSet.erase(it);
    }
    // When every pending object is reserved, the reference information of each is traced.
    if (victims.empty()) dumpDeleteListMembers();
  }
  for (QueryBase* object : victims) delete object;
  // Example: 3 pending, 1 of them reserved, gives 2 deleted and returned, 1 left in the set.
  return static_cast<unsigned int>(victims.size());
}

void GarbageCollector::dumpXmlDeleteListMembers(std::ostream& os) {
  // Reads the instance without creating one; with no instance or a failed stream nothing is
  // written.
  GarbageCollector* gc = s_instance.load();
  if (gc == nullptr || !os) return;
  IFOSGuard<IFOSRcLocalMutex> guard(gc->m_listMutex);
  for (QueryBase* object : gc->m_deleteSet) {
    KavPtr<const QueryBase> p(object);
    instanceStartTag(os, object->getClassId(), object->getInstanceId(), p.asString(), object->getInstanceSize());
    // An object that left the tree has no mutex to lock its content with:
    // its instance element stays empty.
    if (object->hasMutexOwner()) object->dumpXml(os);
    instanceEndTag(os);
  }
}

void initGarbageCollector() { GarbageCollector::getInstance()->init(); }

// With no instance yet, this creates one, and terminate() then returns at once because it was
// never initialised.
void terminateGarbageCollector() { GarbageCollector::getInstance()->terminate(); }
