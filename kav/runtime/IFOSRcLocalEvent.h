// An event of this process over a condition variable on the monotonic
// clock. A posted event stays posted until resetEvent().
#ifndef KAV_RUNTIME_IFOSRCLOCALEVENT_H
#define KAV_RUNTIME_IFOSRCLOCALEVENT_H

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "kav/runtime/IFOSRcEvent.h"

class IFOSRcLocalEvent : public IFOSRcEvent {
 public:
  explicit IFOSRcLocalEvent(IFOSEventState state = IFOS_EVENT_RESET, unsigned long* rc = nullptr);
  ~IFOSRcLocalEvent() override;

  unsigned long postEvent() override;
  unsigned long resetEvent() override;
  // 0 when posted, 2000 on time-out, 9999 on other failures.
  unsigned long waitEvent(long timeoutMs = -1) override;
  // As waitEvent, with the time-out in microseconds.
  unsigned long waitEventMicroSeconds(uint64_t timeoutUs);

 private:
  // Waits until posted or, unless null, the deadline on the monotonic clock.
  unsigned long waitUntil(const struct timespec* deadline);

  pthread_cond_t m_cond;
  pthread_mutex_t m_mutex;
  int m_state;  // 1 reset, 0 posted
  bool m_valid;
  // Posts between their unlock and their broadcast; the destructor waits
  // for them.
  std::atomic<unsigned int> m_posting{0};
};

#endif
