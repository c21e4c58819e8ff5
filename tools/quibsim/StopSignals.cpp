/*
 * Blocks SIGINT and SIGTERM in the constructing thread before starting the waiting thread, which
 * inherits the mask so sigwait receives them; the destructor sets m_closing and sends SIGTERM to
 * that thread to end its loop. run sets m_requested under m_lock before notifying m_wake, so a
 * waiter in wait cannot miss it between its check and its sleep.
 */
#include "tools/quibsim/StopSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "fw/AbortableSleep.h"

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void StopSignals::block() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals() : m_set(stopSet()) {
  block();
  m_thread = std::thread([this] { run(); });
}

StopSignals::~StopSignals() {
  m_closing = true;
  // Wakes the thread from its sigwait; it sees the closing and ends.
  pthread_kill(m_thread.native_handle(), SIGTERM);
  m_thread.join();
}

void StopSignals::run() {
  for (;;) {
    int received = 0;
    if (sigwait(&m_set, &received) != 0) continue;
    if (m_closing) return;
    // Already requested means this is a second signal: write and _exit skip the stdio buffers and
    // the exit handlers.
    if (m_requested) {
      static const char kText[] = "second signal: exiting at once\n";
      ssize_t ignored = write(2, kText, sizeof kText - 1);
      (void)ignored;
      _exit(130);
    }
    m_signal = received;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_requested = true;
    }
    m_wake.notify_all();
    std::printf("\nsignal %d: stopping\n", received);
    std::fflush(stdout);
    // A firmware sleep in progress (the adapter's waits) ends at once.
    fw::AbortableSleep::abortAll();
  }
}

bool StopSignals::wait(int ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (ms < 0) {
    m_wake.wait(lock, [this] { return m_requested.load(); });
    return true;
  }
  return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_requested.load(); });
}
