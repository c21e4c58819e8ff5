#include "kav/events/EventDispatcher.h"

#include <sched.h>

#include "kav/events/EventSourceBaseQueue.h"
#include "kav/runtime/IFOSRcHighResolutionClock.h"
#include "kav/runtime/IFOSRcLocalEvent.h"
#include "kav/runtime/IFOSRcLocalMutex.h"
#include "kav/runtime/IFOSRcThread.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/scf_os.h"
#include "perc_abend.h"

namespace {

// A dispatcher woken this soon after it went to sleep yields before it
// sleeps again.
constexpr uint64_t kBusySleepMicroSeconds = 100;

void checkCreated(unsigned long rc, const void* object) {
  if (rc != IFOS_RC_OK) {
    KAV_TRACE(KAVE, "EventDispatcher: creation failed %lu,%p", rc, object);
    percAbend(0xF0D1, nullptr, 0, 0, 0, 0, nullptr, 11, 0);
  }
}

}  // namespace

void EventDispatcher::EventDeliverer::execute() const { m_pDispatcher->deliverEvents(); }

EventDispatcher::EventDispatcher(bool realtime)
    : m_pHead(nullptr),
      m_pTail(nullptr),
      m_pQueueMutex(nullptr),
      m_pWakeUpEvent(nullptr),
      m_terminating(0),
      m_deliverer(this),
      m_pThread(nullptr),
      m_threadId(0) {
  unsigned long rc = 0;
  m_pQueueMutex = new IFOSRcLocalMutex(IFOS_MUTEX_UNLOCKED, &rc);
  checkCreated(rc, m_pQueueMutex);
  m_pWakeUpEvent = new IFOSRcLocalEvent(IFOS_EVENT_RESET, &rc);
  checkCreated(rc, m_pWakeUpEvent);
  m_pThread = new IFOSRcThread(&m_deliverer);
  m_pHead = new EventSourceQueueBaseElement();
  m_pTail = m_pHead;
  rc = m_pThread->start();
  checkCreated(rc, m_pThread);
  if (realtime) {
    m_pThread->setPolicy(IFOSRcThread::IFOS_POLICY_FIFO);
    m_pThread->setPriority(IFOSRcThread::IFOS_PRIORITY_75);
  }
}

EventDispatcher::~EventDispatcher() {
  m_pQueueMutex->mutexRequest(-1);
  m_terminating.store(1);
  m_pWakeUpEvent->postEvent();
  m_pQueueMutex->mutexRelease();
  m_pThread->waitForCompletion();
  // Senders still waiting for a rendezvous give up.
  m_synchObject.terminate();
  delete m_pThread;
  delete m_pWakeUpEvent;
  delete m_pHead;
  delete m_pQueueMutex;
}

bool EventDispatcher::isDispatcherThread() const { return m_threadId.load() == scf_os_get_tid(); }

long EventDispatcher::enqueueForDispatching(EventSourceQueueBaseElement* element) {
  if (m_terminating.load() != 0) return -4;
  m_pQueueMutex->mutexRequest(-1);
  bool wake = false;
  long rc = enqueueLocked(element, wake);
  m_pQueueMutex->mutexRelease();
  if (wake) wakeUp();
  return rc;
}

long EventDispatcher::enqueueLocked(EventSourceQueueBaseElement* element, bool& wake) {
  if (m_terminating.load() != 0) return -4;
  element->m_pNext = nullptr;
  m_pTail->m_pNext = element;
  m_pTail = element;
  if (m_pHead->m_pNext == element) wake = true;
  return 0;
}

void EventDispatcher::wakeUp() { m_pWakeUpEvent->postEvent(); }

long EventDispatcher::removeAllEntries(EventSourceBaseQueue* queue) {
  if (m_terminating.load() != 0) return -4;
  m_pQueueMutex->mutexRequest(-1);
  if (m_terminating.load() != 0) {
    m_pQueueMutex->mutexRelease();
    return -4;
  }
  EventSourceQueueBaseElement* prev = m_pHead;
  while (prev->m_pNext != nullptr) {
    EventSourceQueueBaseElement* e = prev->m_pNext;
    if (e->m_pQueue == queue) {
      prev->m_pNext = e->m_pNext;
      e->m_pNext = nullptr;
    } else {
      prev = e;
    }
  }
  m_pTail = prev;
  m_pQueueMutex->mutexRelease();
  return 0;
}

void EventDispatcher::deliverEvents() {
  m_threadId.store(scf_os_get_tid());
  // The queue mutex is held from taking an element to the start of its
  // delivery, and again from the end of the delivery to taking the next
  // one: freeing one slot and taking the next element is one critical
  // section unless a sender waits for the rendezvous in between.
  m_pQueueMutex->mutexRequest(-1);
  bool yielded = false;
  // Whether the last sleep ended soon: events come in faster than a
  // sleep and a wake-up take.
  bool busy = false;
  IFOSRcHighResolutionClock slept;
  for (;;) {
    EventSourceQueueBaseElement* e = m_pHead->m_pNext;
    if (e == nullptr && busy && !yielded && m_terminating.load() == 0) {
      // Before sleeping, let a sender that shares this core append what it
      // has: sleeping at once would wake this thread for every single
      // event. Only while events come in fast: a thread that yields to
      // another process waits for the end of its time slice, a sleeping
      // one is woken at once.
      m_pQueueMutex->mutexRelease();
      sched_yield();
      yielded = true;
      m_pQueueMutex->mutexRequest(-1);
      continue;
    }
    yielded = false;
    if (e == nullptr) {
      m_pWakeUpEvent->resetEvent();
      if (m_terminating.load() != 0) break;
      m_pQueueMutex->mutexRelease();
      slept.startClock();
      m_pWakeUpEvent->waitEvent(-1);
      busy = slept.getElapsedMicroSeconds() < kBusySleepMicroSeconds;
      m_pQueueMutex->mutexRequest(-1);
      continue;
    }
    m_pHead->m_pNext = e->m_pNext;
    if (m_pTail == e) m_pTail = m_pHead;
    e->m_pNext = nullptr;
    // The queue is read under the mutex: a source may be taking its
    // elements off the list at the same time.
    e->m_pQueue->dispatchEventLocked(e);
  }
  m_pQueueMutex->mutexRelease();
  m_threadId.store(0);
}
