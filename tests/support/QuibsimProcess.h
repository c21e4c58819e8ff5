// quibsim of this build tree as a process of its own, for the tests that
// talk to a running one: started with the test's arguments and
// environment, its output gathered while it runs (a thread reads it, so
// the program never blocks on a full pipe), waited on until it prints what
// the test needs, and stopped by a signal like Ctrl-C and reaped. A
// process still running when the object goes is killed and reaped.
#ifndef QUIB_TESTS_SUPPORT_QUIBSIMPROCESS_H
#define QUIB_TESTS_SUPPORT_QUIBSIMPROCESS_H

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class QuibsimProcess {
 public:
  // What the tests give quibsim the time for: its boot, its stop.
  static constexpr int kLimitMs = 60000;

  struct Options {
    // After the program and --no-progress.
    std::vector<std::string> args;
    // Set in quibsim's environment (this process's environment otherwise).
    std::vector<std::pair<std::string, std::string>> set;
    // Removed from quibsim's environment.
    std::vector<std::string> unset;
    // quibsim's working folder; "" keeps this process's.
    std::string directory;
    // Standard error apart (errors()) instead of with the output.
    bool separateErrors = false;
  };

  enum class Stream { Output, Errors };

  QuibsimProcess() = default;
  ~QuibsimProcess();
  QuibsimProcess(const QuibsimProcess&) = delete;
  QuibsimProcess& operator=(const QuibsimProcess&) = delete;

  // $QUIB_BUILD_DIR/tools/quibsim/quibsim; "" when the variable is not set.
  static std::string program();

  // Starts quibsim (standard input /dev/null); once per object. False when
  // it could not be started.
  bool start(const Options& options);

  // What quibsim wrote so far on its standard output (and standard error,
  // unless separateErrors), and on its standard error apart.
  std::string output() const;
  std::string errors() const;

  // Waits until the stream holds `text` or ends (quibsim has gone) or
  // `limitMs` passed; whether it holds it.
  bool waitFor(const std::string& text, Stream stream = Stream::Output, int limitMs = kLimitMs);
  // Waits likewise for a whole line of the output that begins with
  // `start`; the line without its line break, "" when none came.
  std::string waitForLine(const std::string& start, int limitMs = kLimitMs);

  // Sends `signal` (SIGINT for Ctrl-C), reads the output to its end and
  // reaps quibsim: its wait status in `status`. A process that has already
  // ended is reaped alike. False when quibsim was not started, or did not
  // end within `limitMs` (it is killed then).
  bool stop(int signal, int& status, int limitMs = kLimitMs);

 private:
  // The reading thread: both streams to their end.
  void read();
  // Waits, holding the lock, until `done` or the end of the streams or
  // `limitMs`; what `done` says then.
  bool waitUntil(std::unique_lock<std::mutex>& lock, int limitMs, const std::function<bool()>& done);
  void killAndReap();

  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_status = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  std::thread m_reader;
  std::atomic<bool> m_quit{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_output;
  std::string m_errors;
  bool m_ended = false;  // both streams at their end
};

}  // namespace testsupport

#endif
