/*
 * Runs quibsim as a child process with stdin from /dev/null and stdout and stderr through pipes.
 * start builds the argument and environment arrays, forks and execs, then starts a reader thread.
 * That thread polls both pipe ends and appends to m_output and m_errors under m_mutex, notifying
 * m_changed on each read and at each stream's end. waitFor and waitForLine sleep on m_changed
 * until their text shows, both streams end, or the limit passes. stop and the destructor signal
 * and reap the child; the destructor then sets m_quit and joins the reader before closing the
 * descriptors.
 */
#include "tests/support/QuibsimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// start copies the current environment from here, entry by entry.
extern char** environ;

namespace testsupport {

namespace {

// Whether `text` has a whole line that begins with `start`; that line
// without its line break in `line`.
bool findLine(const std::string& text, const std::string& start, std::string& line) {
  // A last piece with no '\n' never matches, so a half-written line is not returned: "ready 5"
  // gives false until "ready 5\n" arrives.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    if (text.compare(at, start.size(), start) == 0 && end - at >= start.size()) {
      line = text.substr(at, end - at);
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The name of a "NAME=value" entry of an environment.
std::string nameOf(const char* entry) {
  const char* equals = std::strchr(entry, '=');
  // An entry without '=' is taken whole as its name.
  return equals == nullptr ? std::string(entry) : std::string(entry, static_cast<size_t>(equals - entry));
}

}  // namespace

QuibsimProcess::~QuibsimProcess() {
  // Killing first makes the pipes reach their end; the reader also sees m_quit within its 100 ms
  // poll time-out.
  if (m_pid > 0) killAndReap();
  m_quit = true;
  if (m_reader.joinable()) m_reader.join();
  if (m_outFd >= 0) close(m_outFd);
  if (m_errFd >= 0) close(m_errFd);
}

std::string QuibsimProcess::program() {
  const char* build = std::getenv("QUIB_BUILD_DIR");
  return build == nullptr ? std::string() : std::string(build) + "/tools/quibsim/quibsim";
}

bool QuibsimProcess::start(const Options& options) {
  const std::string tool = program();
  // m_pid stays set after the child is reaped, so a second start is refused.
  if (m_pid != -1 || tool.empty()) return false;

  // Everything the child needs is made here: between fork and exec it
  // makes system calls only (this process may have threads).
  std::vector<std::string> words = {tool, "--no-progress"};
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<std::string> environment;
  // A name listed in unset or set is dropped here; each set pair is then appended with its new
  // value.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = nameOf(*entry);
    bool replaced = false;
    for (const std::string& unset : options.unset) replaced = replaced || unset == name;
    for (const auto& set : options.set) replaced = replaced || set.first == name;
    if (!replaced) environment.push_back(*entry);
  }
  for (const auto& set : options.set) environment.push_back(set.first + "=" + set.second);
  std::vector<char*> argv;
  // These pointers point into words and environment, which are not changed again before execve.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // O_CLOEXEC closes the child's pipe copies at exec; dup2 onto 0, 1 and 2 yields descriptors
  // without that flag. Without separateErrors, err stays at -1.
  const bool piped = pipe2(out, O_CLOEXEC) == 0 && (!options.separateErrors || pipe2(err, O_CLOEXEC) == 0);
  const pid_t pid = piped && in >= 0 ? fork() : -1;
  if (pid == 0) {
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(options.separateErrors ? err[1] : out[1], 2);
    // Exit code 127 marks a failed chdir or exec; the parent sees it only in the wait status.
    if (directory != nullptr && chdir(directory) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must close its write ends, or the reader would never see end of file.
  for (int fd : {in, out[1], err[1]})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    for (int fd : {out[0], err[0]})
      if (fd >= 0) close(fd);
    return false;
  }
  m_pid = pid;
  m_outFd = out[0];
  m_errFd = err[0];
  m_reader = std::thread([this] { read(); });
  return true;
}

void QuibsimProcess::read() {
  char buf[4096];
  while (!m_quit && (m_outFd >= 0 || m_errFd >= 0)) {
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    // A negative descriptor is passed over; the time-out lets the
    // destructor end the thread.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A result of 0 or an error ends that stream.
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      std::lock_guard<std::mutex> lock(m_mutex);
      if (n > 0) {
        (i == 0 ? m_output : m_errors).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? m_outFd : m_errFd) = -1;
        m_ended = m_outFd < 0 && m_errFd < 0;
      }
      m_changed.notify_all();
    }
  }
}

std::string QuibsimProcess::output() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_output;
}

std::string QuibsimProcess::errors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

bool QuibsimProcess::waitUntil(std::unique_lock<std::mutex>& lock, int limitMs, const std::function<bool()>& done) {
  // m_ended also ends the wait, so a process that has gone does not hold the caller for the whole
  // limit; done() decides the result.
  m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_ended || done(); });
  return done();
}

bool QuibsimProcess::waitFor(const std::string& text, Stream stream, int limitMs) {
  const std::string& in = stream == Stream::Output ? m_output : m_errors;
  std::unique_lock<std::mutex> lock(m_mutex);
  return waitUntil(lock, limitMs, [&] { return in.find(text) != std::string::npos; });
}

std::string QuibsimProcess::waitForLine(const std::string& start, int limitMs) {
  std::string line;
  std::unique_lock<std::mutex> lock(m_mutex);
  waitUntil(lock, limitMs, [&] { return findLine(m_output, start, line); });
  return line;
}

bool QuibsimProcess::stop(int signal, int& status, int limitMs) {
  if (m_pid <= 0) return false;
  if (!m_reaped) {
    // Signalling one that has ended and is not reaped yet does no harm.
    kill(m_pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Waiting for both streams to end first makes the gathered output complete before reaping.
      m_changed.wait_until(lock, deadline, [this] { return m_ended; });
    }
    // waitpid with WNOHANG is retried every 10 ms against the same deadline as the wait above.
    for (;;) {
      int waited = 0;
      if (waitpid(m_pid, &waited, WNOHANG) == m_pid) {
        m_reaped = true;
        m_status = waited;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        // Past the deadline the child is killed and reaped, but stop still reports false.
        killAndReap();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  status = m_status;
  return true;
}

void QuibsimProcess::killAndReap() {
  if (m_reaped) return;
  kill(m_pid, SIGKILL);
  int waited = 0;
  if (waitpid(m_pid, &waited, 0) == m_pid) m_status = waited;
  m_reaped = true;
}

}  // namespace testsupport
