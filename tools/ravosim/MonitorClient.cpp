/*
 * Performs one request-reply round trip over a Unix stream socket. The request goes out as a
 * single JSON line. The reply is read up to its first newline and must be an object with a boolean
 * "ok". Each failure is sorted into NOT_RUNNING (the socket cannot be reached) or NO_REPLY
 * (connected, but nothing usable came back), with a message in error.
 */
#include "tools/ravosim/MonitorClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ravosim_cli {

namespace {

// Owns one file descriptor and closes it on destruction, on every return path of exchange. Copying
// is deleted so the descriptor is closed once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

MonitorClient::MonitorClient(std::string socketPath, int timeoutMs)
    : m_path(std::move(socketPath)), m_timeoutMs(timeoutMs) {}

MonitorClient::Outcome MonitorClient::exchange(const nlohmann::ordered_json& request, nlohmann::ordered_json& reply,
                                               std::string& error) const {
  const std::string notRunning = "no machine running: ";
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path plus its terminating NUL must fit in sun_path, since the memcpy below copies size() +
  // 1 bytes.
  if (m_path.empty() || m_path.size() >= sizeof address.sun_path) {
    error = notRunning + "the socket path '" + m_path + "' is empty or too long";
    return Outcome::NOT_RUNNING;
  }
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return Outcome::NOT_RUNNING;
  }
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    if (err == ENOENT)
      error = notRunning + "no monitor socket at " + m_path + " (start quibsim --serve; --socket or " +
              "QUIBSIM_MONITOR_SOCKET name another)";
    else if (err == ECONNREFUSED)
      error = notRunning + "nothing listens on " + m_path + " (quibsim has ended)";
    else
      error = notRunning + "cannot connect to " + m_path + ": " + std::strerror(err);
    return Outcome::NOT_RUNNING;
  }

  const std::string line = request.dump() + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL makes a peer that has already closed produce an error instead of SIGPIPE. A
    // partial send continues from sent, and EINTR retries.
    const ssize_t n = send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "the monitor at " + m_path + " closed the connection before the request was sent";
      return Outcome::NO_REPLY;
    }
    sent += static_cast<std::size_t>(n);
  }

  // One deadline bounds the whole wait for the reply, counted from the end of sending. With 10000
  // ms and a first chunk after 3000 ms, the next poll waits at most 7000 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
  std::string text;
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error = "no reply from the monitor at " + m_path + " within " + std::to_string(m_timeoutMs) + " ms";
      return Outcome::NO_REPLY;
    }
    pollfd p{fd.get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = std::string("waiting for the reply: ") + std::strerror(errno);
      return Outcome::NO_REPLY;
    }
    // A poll time-out loops back so that the deadline check above produces the error.
    if (ready == 0) continue;
    const ssize_t n = recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the monitor closed the connection; whatever arrived is judged below.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  // Only the first line counts; any bytes after its newline are ignored.
  const std::size_t end = text.find('\n');
  if (end == std::string::npos) {
    error = "the monitor at " + m_path + " closed the connection without a complete reply";
    return Outcome::NO_REPLY;
  }
  // Parsing without exceptions yields a discarded value on malformed JSON, which is reported like
  // any other invalid reply.
  reply = nlohmann::ordered_json::parse(text.substr(0, end), nullptr, false);
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) {
    error = "the monitor at " + m_path + " replied with no valid reply object";
    return Outcome::NO_REPLY;
  }
  return Outcome::REPLIED;
}

}  // namespace ravosim_cli
