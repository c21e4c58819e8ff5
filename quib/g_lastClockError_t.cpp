/*
 * Keeps the adapter's single record of the last clock error. The static subscription callback
 * locks the record's mutex itself and clears the error and the timer id. subscribe registers that
 * callback, and on failure it commits the returned entry and sets the subscription-failed flag.
 * reset cancels any running timer, clears the error and the flags, and unsubscribes, deleting
 * every entry the platform returns. Unlike the callback, subscribe and reset take no lock
 * themselves.
 */
#include "quib/g_lastClockError_t.h"

#include <cstring>

#include "fw/ErrorLog.h"
#include "fw/EventBus.h"
#include "fw/TimerService.h"
#include "kav/runtime/KavTrace.h"
#include "quib/QuibInternal.h"

namespace QUIB {

g_lastClockError_t g_lastClockErrorInfo;

// The callback is static, so it always acts on the global record and never on an instance.
void g_lastClockError_t::quibResetLastError(uint32_t event, const std::vector<uint8_t>& payload) {
  std::lock_guard<std::mutex> g(g_lastClockErrorInfo.m_mutex);
  KAV_TRACE(QBIN, "quibResetLastError event=%u bytes=%u last=%d timer=%u", event,
            static_cast<unsigned>(payload.size()), g_lastClockErrorInfo.m_lastError, g_lastClockErrorInfo.m_timerId);
  g_lastClockErrorInfo.m_lastError = -1;
  g_lastClockErrorInfo.m_timerId = 0;
}

void g_lastClockError_t::subscribe() {
  fw::ErrorLog* log = fw::EventBus::instance().subscribe(kSubscriber, kEvent, &g_lastClockError_t::quibResetLastError);
  if (log == nullptr) return;
  KAV_TRACE(QBER, "quib_Init: subscription to event %u failed reason=%u", kEvent, log->reason());
  commitLog(log, 0, kSubscribeCommitAction, "quib_Init subscription");
  m_flags[0] = 1;
}

void g_lastClockError_t::reset() {
  if (m_timerId != 0) {
    fw::ErrorLog* log = fw::TimerService::instance().cancel(m_timerId);
    if (log != nullptr) {
      KAV_TRACE(QBER, "quib_Stop: cancel of timer %u failed reason=%u", m_timerId, log->reason());
      fw::ErrorLog::deleteLog(log);
    }
    // The id is cleared even when the cancel failed, so a later reset never retries that timer.
    m_timerId = 0;
  }
  m_lastError = -1;
  // This also clears the subscription-failed flag that subscribe sets in the first byte.
  std::memset(m_flags, 0, sizeof m_flags);
  fw::ErrorLog* log = fw::EventBus::instance().unsubscribe(kSubscriber, kEvent);
  if (log != nullptr) {
    KAV_TRACE(QBER, "quib_Stop: unsubscribe from event %u failed reason=%u", kEvent, log->reason());
    fw::ErrorLog::deleteLog(log);
  }
}

}  // namespace QUIB
