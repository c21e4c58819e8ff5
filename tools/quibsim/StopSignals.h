// SIGINT and SIGTERM end the simulated service processor: blocked in every
// thread (block() runs before the library and the simulator start theirs,
// which inherit the mask) and taken by a thread of their own with sigwait.
// The first one asks the run to stop: requested() turns true, waiters wake,
// and the firmware's abortable sleeps in progress end at once; the run
// finishes the step it is in and stops the library. A second one ends the
// process at once with status 130.
#ifndef QUIB_TOOLS_QUIBSIM_STOPSIGNALS_H
#define QUIB_TOOLS_QUIBSIM_STOPSIGNALS_H

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread (and the threads it
  // starts from now on).
  static void block();

  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool requested() const { return m_requested.load(); }
  // The signal that asked to stop, 0 while none did.
  int signal() const { return m_signal.load(); }
  // Waits until a stop is requested (true) or `ms` pass (false); ms < 0
  // waits for good.
  bool wait(int ms = -1);
  // Waits `ms` unless a stop is requested first (false then).
  bool sleep(int ms) { return !wait(ms); }

 private:
  void run();

  sigset_t m_set;
  std::atomic<bool> m_requested{false};
  std::atomic<bool> m_closing{false};
  std::atomic<int> m_signal{0};
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::thread m_thread;
};

#endif
