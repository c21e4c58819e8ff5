// The last clock error the adapter has seen, with the platform timer and
// the subscription to the platform's clock-error event that go with it.
// Every field is read and written under the record's mutex.
#ifndef QUIB_G_LASTCLOCKERROR_T_H
#define QUIB_G_LASTCLOCKERROR_T_H

#include <cstdint>
#include <mutex>
#include <vector>

namespace QUIB {

class g_lastClockError_t {
 public:
  // The adapter's subscription: subscriber 2, platform event 3.
  static constexpr uint32_t kSubscriber = 2;
  static constexpr uint32_t kEvent = 3;
  // The flag bytes: the subscription-failed flag first.
  static constexpr unsigned kFlagBytes = 5;

  g_lastClockError_t() = default;
  g_lastClockError_t(const g_lastClockError_t&) = delete;
  g_lastClockError_t& operator=(const g_lastClockError_t&) = delete;

  // The callback of the subscription: under the mutex, no last error and
  // no timer.
  static void quibResetLastError(uint32_t event, const std::vector<uint8_t>& payload);

  // Subscribes the callback; called under the mutex. A failure's entry is
  // committed and the subscription-failed flag set.
  void subscribe();
  // Called under the mutex: cancels a running timer, forgets the last
  // error and the flags, and unsubscribes; entries the platform returns
  // are deleted.
  void reset();

  std::mutex m_mutex;
  int32_t m_lastError = -1;  // -1: none
  uint32_t m_timerId = 0;    // 0: no timer runs
  uint8_t m_flags[kFlagBytes] = {};
};

// The adapter's record.
extern g_lastClockError_t g_lastClockErrorInfo;

}  // namespace QUIB

#endif
