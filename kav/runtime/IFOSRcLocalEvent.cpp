/*
 * Implements an event with a monotonic-clock condition variable, a mutex and a state flag that the
 * mutex guards. A post sets the flag and broadcasts. A wait loops on the flag, so spurious
 * wake-ups do not end it, and a time-out is turned into an absolute monotonic deadline. A counter
 * of posts in progress keeps the destructor from tearing down the condition variable while a
 * poster is still broadcasting.
 */
#include "kav/runtime/IFOSRcLocalEvent.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include "kav/runtime/KavTrace.h"

IFOSRcLocalEvent::IFOSRcLocalEvent(IFOSEventState state, unsigned long* rc)
    : m_state(state == IFOS_EVENT_POSTED ? 0 : 1), m_valid(false) {
  pthread_condattr_t attr;
  int r = pthread_condattr_init(&attr);
  // The monotonic clock keeps timed waits unaffected by changes to the wall clock.
  if (r == 0) r = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (r == 0) r = pthread_cond_init(&m_cond, &attr);
  pthread_condattr_destroy(&attr);
  if (r == 0) {
    r = pthread_mutex_init(&m_mutex, nullptr);
    // The condition variable is released when the mutex cannot be made, so a failed event holds
    // neither.
    if (r != 0) pthread_cond_destroy(&m_cond);
  }
  m_valid = r == 0;
  if (!m_valid) KAV_TRACE(KAVE, "IFOSRcLocalEvent: creation failed r=%d", r);
  if (rc != nullptr) *rc = m_valid ? IFOS_RC_OK : IFOS_RC_FAILED;
}

IFOSRcLocalEvent::~IFOSRcLocalEvent() {
  if (!m_valid) return;
  // A waiter may have seen the post and let the event go before the
  // poster's broadcast.
  while (m_posting.load(std::memory_order_acquire) != 0) sched_yield();
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

unsigned long IFOSRcLocalEvent::postEvent() {
  if (!m_valid) return IFOS_RC_NO_OBJECT;
  m_posting.fetch_add(1, std::memory_order_relaxed);
  pthread_mutex_lock(&m_mutex);
  m_state = 0;
  pthread_mutex_unlock(&m_mutex);
  // Woken after the unlock: a waiter woken while the mutex is still held
  // would at once sleep on the mutex again.
  pthread_cond_broadcast(&m_cond);
  m_posting.fetch_sub(1, std::memory_order_release);
  return IFOS_RC_OK;
}

unsigned long IFOSRcLocalEvent::resetEvent() {
  if (!m_valid) return IFOS_RC_NO_OBJECT;
  pthread_mutex_lock(&m_mutex);
  m_state = 1;
  pthread_mutex_unlock(&m_mutex);
  return IFOS_RC_OK;
}

unsigned long IFOSRcLocalEvent::waitEvent(long timeoutMs) {
  // A negative time-out waits without a deadline.
  return timeoutMs < 0 ? waitUntil(nullptr) : waitEventMicroSeconds(static_cast<uint64_t>(timeoutMs) * 1000u);
}

unsigned long IFOSRcLocalEvent::waitEventMicroSeconds(uint64_t timeoutUs) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutUs / 1000000u);
  deadline.tv_nsec += static_cast<long>(timeoutUs % 1000000u) * 1000L;
  // Carry of nanoseconds: with tv_nsec at 700000000 and 1500000 µs, the sum gives tv_sec+1 and
  // tv_nsec 1200000000, which becomes tv_sec+2 and 200000000.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return waitUntil(&deadline);
}

unsigned long IFOSRcLocalEvent::waitUntil(const struct timespec* deadline) {
  if (!m_valid) return IFOS_RC_NO_OBJECT;
  unsigned long rc = IFOS_RC_OK;
  pthread_mutex_lock(&m_mutex);
  while (m_state != 0) {
    const int r = deadline == nullptr ? pthread_cond_wait(&m_cond, &m_mutex)
                                      : pthread_cond_timedwait(&m_cond, &m_mutex, deadline);
    if (r == ETIMEDOUT) {
      // A post that arrived together with the time-out still counts as success.
      if (m_state != 0) rc = IFOS_RC_EVENT_TIMEOUT;
      break;
    }
    if (r != 0) {
      rc = IFOS_RC_FAILED;
      break;
    }
  }
  pthread_mutex_unlock(&m_mutex);
  if (rc == IFOS_RC_FAILED) KAV_TRACE(KAVE, "IFOSRcLocalEvent: wait %p failed", this);
  return rc;
}
