/*
 * Runs a two-phase rendezvous between one dispatcher thread and the sender threads that wait for
 * the delivery of their events. The dispatch mutex is held by the dispatcher for a whole round, so
 * senders can join only between rounds. The counter mutex guards the counts, the round numbers and
 * the terminating flag. A sender calls newSynchEvent, then waitDispatched, then either
 * eventNotYetDelivered to go round again or cancelSynchEvent to leave. A phase completes when its
 * count reaches m_waiters + 1, the dispatcher counting as one, and the round numbers tell each
 * waiter whether the phase it joined has passed.
 */
#include "kav/events/SynchEventSynchObject.h"

#include "kav/runtime/IFOSRcLocalEvent.h"
#include "kav/runtime/IFOSRcLocalMutex.h"
#include "kav/runtime/KavTrace.h"
#include "perc_abend.h"

namespace {

// Any return code other than IFOS_RC_OK is traced and ends the process through percAbend, so the
// constructor never yields an object with a missing mutex or event.
void checkCreated(unsigned long rc, const void* self) {
  if (rc != IFOS_RC_OK) {
    KAV_TRACE(KAVE, "SynchEventSynchObject: creation failed %lu,%p", rc, self);
    percAbend(0xF0D1, nullptr, 0, 0, 0, 0, nullptr, 11, 0);
  }
}

}  // namespace

SynchEventSynchObject::SynchEventSynchObject()
    : m_pDispatchMutex(nullptr),
      m_pCounterMutex(nullptr),
      m_pDispatchedEvent(nullptr),
      m_pAllAcknowledgedEvent(nullptr),
      m_waiters(0),
      m_arrived(0),
      m_acknowledged(0),
      m_roundOne(0),
      m_roundTwo(0),
      m_terminating(0) {
  unsigned long rc = 0;
  m_pDispatchMutex = new IFOSRcLocalMutex(IFOS_MUTEX_UNLOCKED, &rc);
  checkCreated(rc, this);
  m_pCounterMutex = new IFOSRcLocalMutex(IFOS_MUTEX_UNLOCKED, &rc);
  checkCreated(rc, this);
  // Both events start reset, so no wait passes before the first phase completes.
  m_pDispatchedEvent = new IFOSRcLocalEvent(IFOS_EVENT_RESET, &rc);
  checkCreated(rc, this);
  m_pAllAcknowledgedEvent = new IFOSRcLocalEvent(IFOS_EVENT_RESET, &rc);
  checkCreated(rc, this);
}

SynchEventSynchObject::~SynchEventSynchObject() {
  delete m_pAllAcknowledgedEvent;
  delete m_pDispatchedEvent;
  delete m_pCounterMutex;
  delete m_pDispatchMutex;
}

bool SynchEventSynchObject::isTerminating() {
  m_pCounterMutex->mutexRequest(-1);
  bool t = m_terminating != 0;
  m_pCounterMutex->mutexRelease();
  return t;
}

unsigned int SynchEventSynchObject::getNumberOfWaiters() {
  m_pCounterMutex->mutexRequest(-1);
  unsigned int n = m_waiters;
  m_pCounterMutex->mutexRelease();
  return n;
}

// Caller holds the counter mutex. The all-acknowledged event is reset before the dispatched event
// is posted, so phase-two waiters of this round block until phase two completes; the round number
// is bumped so that waiters can see the phase is over.
void SynchEventSynchObject::completePhaseOneLocked() {
  m_arrived = 0;
  ++m_roundOne;
  m_pAllAcknowledgedEvent->resetEvent();
  m_pDispatchedEvent->postEvent();
}

// Mirror of phase one: the dispatched event stays posted from the end of phase one until here, and
// the round number bump lets phase-two waiters see the end of the phase.
void SynchEventSynchObject::completePhaseTwoLocked() {
  m_acknowledged = 0;
  ++m_roundTwo;
  m_pDispatchedEvent->resetEvent();
  m_pAllAcknowledgedEvent->postEvent();
}

// A null waiter is the dispatcher. Example: with two waiters there are three participants, and
// whichever of them arrives third completes phase one. The recorded round lets cancelSynchEvent
// take back only an arrival in a phase that is still open.
void SynchEventSynchObject::arriveLocked(Waiter* w) {
  ++m_arrived;
  if (w != nullptr) {
    w->pending = 1;
    w->round = m_roundOne;
  }
  if (m_arrived == m_waiters + 1) completePhaseOneLocked();
}

void SynchEventSynchObject::acknowledgeLocked(Waiter* w) {
  ++m_acknowledged;
  if (w != nullptr) {
    w->pending = 2;
    w->round = m_roundTwo;
  }
  if (m_acknowledged == m_waiters + 1) completePhaseTwoLocked();
}

// Clearing w first keeps an earlier pending value from being taken back by a later cancel.
bool SynchEventSynchObject::newSynchEvent(Waiter& w) {
  w = Waiter();
  // A round in progress holds the dispatch mutex: join between rounds only.
  m_pDispatchMutex->mutexRequest(-1);
  m_pCounterMutex->mutexRequest(-1);
  bool joined = m_terminating == 0;
  if (joined) ++m_waiters;
  m_pCounterMutex->mutexRelease();
  m_pDispatchMutex->mutexRelease();
  return joined;
}

void SynchEventSynchObject::cancelSynchEvent(Waiter& w) {
  m_pCounterMutex->mutexRequest(-1);
  // Take back a contribution to a phase that has not completed yet.
  if (w.pending == 1 && w.round == m_roundOne && m_arrived > 0)
    --m_arrived;
  else if (w.pending == 2 && w.round == m_roundTwo && m_acknowledged > 0)
    --m_acknowledged;
  w.pending = 0;
  // The count never goes below zero, even for a waiter that never joined. It is checked again
  // after the decrement: with 2 waiters and 2 arrivals (the dispatcher and one sender), a sender
  // leaving without arriving drops m_waiters to 1, so 2 == 1 + 1 and phase one completes.
  if (m_waiters.load(std::memory_order_relaxed) > 0) m_waiters.fetch_sub(1, std::memory_order_release);
  // Complete the phase for the others when this waiter was the last missing.
  if (m_arrived > 0 && m_arrived == m_waiters + 1)
    completePhaseOneLocked();
  else if (m_acknowledged > 0 && m_acknowledged == m_waiters + 1)
    completePhaseTwoLocked();
  m_pCounterMutex->mutexRelease();
}

// Returns true only when m_roundOne has moved past the round this waiter arrived in. On false the
// arrival still counts, so the caller must call cancelSynchEvent.
bool SynchEventSynchObject::waitDispatched(Waiter& w, long timeoutMs) {
  m_pCounterMutex->mutexRequest(-1);
  if (m_terminating != 0) {
    m_pCounterMutex->mutexRelease();
    return false;
  }
  arriveLocked(&w);
  m_pCounterMutex->mutexRelease();
  // A negative time-out becomes -1, which means no limit.
  unsigned long rc = m_pDispatchedEvent->waitEvent(timeoutMs < 0 ? -1 : timeoutMs);
  m_pCounterMutex->mutexRequest(-1);
  // The phase may have completed just as the wait timed out.
  bool passed = (w.round != m_roundOne) && m_terminating == 0;
  m_pCounterMutex->mutexRelease();
  // Only return codes that are neither success nor time-out are traced.
  if (!passed && rc != IFOS_RC_OK && rc != IFOS_RC_EVENT_TIMEOUT)
    KAV_TRACE(KAVE, "SynchEventSynchObject: wait %.8X", rc);
  return passed;
}

bool SynchEventSynchObject::eventNotYetDelivered(Waiter& w, long timeoutMs) {
  m_pCounterMutex->mutexRequest(-1);
  if (m_terminating != 0) {
    m_pCounterMutex->mutexRelease();
    return false;
  }
  acknowledgeLocked(&w);
  m_pCounterMutex->mutexRelease();
  m_pAllAcknowledgedEvent->waitEvent(timeoutMs < 0 ? -1 : timeoutMs);
  m_pCounterMutex->mutexRequest(-1);
  bool passed = (w.round != m_roundTwo) && m_terminating == 0;
  m_pCounterMutex->mutexRelease();
  // On false, pending stays 2 so that cancelSynchEvent can remove the acknowledgement if phase two
  // is still open.
  if (passed) w.pending = 0;
  return passed;
}

void SynchEventSynchObject::eventDispatched() {
  // No sender waits: no round. A sender that joins from here on appends its
  // event afterwards and meets the dispatcher after that one.
  if (m_waiters.load(std::memory_order_acquire) == 0) return;
  // The dispatch mutex stays held through both phases, so a sender joining now blocks in
  // newSynchEvent until this round ends.
  m_pDispatchMutex->mutexRequest(-1);
  m_pCounterMutex->mutexRequest(-1);
  if (m_waiters == 0 || m_terminating != 0) {
    m_pCounterMutex->mutexRelease();
    m_pDispatchMutex->mutexRelease();
    return;
  }
  // A posted event alone does not prove that this round's phase completed, because an event stays
  // posted until the other phase completes. The loop therefore waits again until the round number
  // changes or termination is flagged.
  uint32_t round = m_roundOne;
  arriveLocked(nullptr);
  m_pCounterMutex->mutexRelease();
  for (;;) {
    m_pDispatchedEvent->waitEvent(-1);
    m_pCounterMutex->mutexRequest(-1);
    bool done = m_roundOne != round || m_terminating != 0;
    // The loop leaves with the counter mutex held; it is released in the if or else branch below.
    if (done) break;
    m_pCounterMutex->mutexRelease();
  }
  if (m_terminating == 0) {
    round = m_roundTwo;
    acknowledgeLocked(nullptr);
    m_pCounterMutex->mutexRelease();
    for (;;) {
      m_pAllAcknowledgedEvent->waitEvent(-1);
      m_pCounterMutex->mutexRequest(-1);
      bool done = m_roundTwo != round || m_terminating != 0;
      m_pCounterMutex->mutexRelease();
      if (done) break;
    }
  } else {
    m_pCounterMutex->mutexRelease();
  }
  m_pDispatchMutex->mutexRelease();
}

// Posting both events wakes every blocked wait. The flag makes each of them return false and makes
// newSynchEvent refuse new joins.
void SynchEventSynchObject::terminate() {
  m_pCounterMutex->mutexRequest(-1);
  m_terminating = 1;
  m_pDispatchedEvent->postEvent();
  m_pAllAcknowledgedEvent->postEvent();
  m_pCounterMutex->mutexRelease();
}
