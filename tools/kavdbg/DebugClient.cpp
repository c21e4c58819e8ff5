/*
 * Performs one request and reply with the debug server over a fresh TCP connection per exchange.
 * connectToServer tries each resolved address with a non-blocking connect bounded by the timeout.
 * exchange then prefixes the request with a 4-byte length, sends all of it, and reads a 4-byte
 * length followed by that many reply bytes through readFully, all under one reply deadline.
 * Failures come back as a CONNECT_FAILED or BAD_REPLY status with a message, and Descriptor closes
 * the socket on every return path.
 */
#include "tools/kavdbg/DebugClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "kav/kavdbg_wire.h"

namespace kavdbg {

namespace {

// Uses the steady clock so that changes to the wall clock do not move deadlines.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits for the events until the deadline: 1 ready, 0 time-out, -1 error (errno).
int waitFor(int fd, short events, long long deadlineMs) {
  for (;;) {
    const long long left = deadlineMs - nowMs();
    // A deadline that has already passed reports a time-out without polling.
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    // Each poll waits at most 60000 ms; the loop then recomputes what is left. A poll interrupted
    // by a signal (EINTR) is retried.
    const int r = poll(&p, 1, left > 60000 ? 60000 : static_cast<int>(left));
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// Owns a socket and closes it at scope exit unless release() hands it on. Copying is deleted so
// that no descriptor is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// Gives "1 byte" or "3 bytes".
std::string bytesText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

DebugClient::DebugClient(std::string host, unsigned short port, int timeoutMs)
    : m_host(std::move(host)), m_port(port), m_timeoutMs(timeoutMs) {}

std::string DebugClient::endpoint() const {
  // Any colon is taken to mean an IPv6 literal, which is bracketed: "::1" with port 5000 gives
  // "[::1]:5000".
  const bool ipv6 = m_host.find(':') != std::string::npos;
  return (ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

int DebugClient::connectToServer(std::string& error) const {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int gai = getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &list);
  if (gai != 0) {
    error = gai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(gai);
    return -1;
  }
  // One deadline covers all addresses, so later addresses get only what is left of the budget.
  const long long deadline = nowMs() + m_timeoutMs;
  int lastError = ECONNREFUSED;
  int connected = -1;
  for (addrinfo* a = list; a != nullptr && connected < 0; a = a->ai_next) {
    Descriptor fd(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      lastError = errno;
      continue;
    }
    // A non-blocking connect can still succeed at once, typically to a local address.
    if (connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) {
      connected = fd.release();
      break;
    }
    if (errno != EINPROGRESS) {
      lastError = errno;
      continue;
    }
    const int ready = waitFor(fd.get(), POLLOUT, deadline);
    if (ready <= 0) {
      lastError = ready == 0 ? ETIMEDOUT : errno;
      continue;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    // Once the socket is writable, SO_ERROR holds the outcome of the connect.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError != 0) {
      lastError = soError;
      continue;
    }
    connected = fd.release();
  }
  freeaddrinfo(list);
  if (connected < 0) error = std::strerror(lastError);
  return connected;
}

// Returns the number of bytes read. A short count comes with why set to "timeout", "closed" or an
// strerror text, and exchange compares against the first two words exactly.
std::size_t DebugClient::readFully(int fd, unsigned char* data, std::size_t n, long long deadlineMs,
                                   std::string& why) const {
  std::size_t got = 0;
  while (got < n) {
    const int ready = waitFor(fd, POLLIN, deadlineMs);
    if (ready == 0) {
      why = "timeout";
      return got;
    }
    if (ready < 0) {
      why = std::strerror(errno);
      return got;
    }
    const ssize_t r = recv(fd, data + got, n - got, 0);
    if (r == 0) {
      why = "closed";
      return got;
    }
    if (r < 0) {
      // Readiness reported by poll can be spurious, so these errors just wait again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      why = std::strerror(errno);
      return got;
    }
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Exchange DebugClient::exchange(const Bytes& request) {
  Exchange result;
  std::string error;
  Descriptor fd(connectToServer(error));
  if (fd.get() < 0) {
    result.status = Exchange::CONNECT_FAILED;
    result.message = "cannot connect to " + endpoint() + ": " + error;
    return result;
  }

  // A 6-byte request becomes a 10-byte frame whose first 4 bytes hold the length 6, as put32
  // writes it.
  Bytes frame(4 + request.size());
  kavdbg_wire::put32(frame.data(), static_cast<std::uint32_t>(request.size()));
  std::copy(request.begin(), request.end(), frame.begin() + 4);
  const long long sendDeadline = nowMs() + m_timeoutMs;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL makes a peer that has closed yield an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t w = send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = waitFor(fd.get(), POLLOUT, sendDeadline);
      if (ready > 0) continue;
      // A send time-out is reported as ETIMEDOUT so that strerror below describes it.
      errno = ready == 0 ? ETIMEDOUT : errno;
    }
    result.status = Exchange::CONNECT_FAILED;
    result.message = "cannot send the request to " + endpoint() + ": " + std::strerror(errno);
    return result;
  }

  // A fresh deadline, started after sending, shared by the length read and the body read.
  const long long deadline = nowMs() + m_timeoutMs;
  const std::string timeoutText = "no reply within " + std::to_string(m_timeoutMs) + " ms";
  unsigned char head[4];
  std::string why;
  std::size_t got = readFully(fd.get(), head, sizeof head, deadline, why);
  if (got < sizeof head) {
    result.status = Exchange::BAD_REPLY;
    if (why == "timeout")
      result.message = timeoutText + " (" + std::to_string(got) + " of the 4 bytes of its length)";
    else if (why == "closed")
      result.message = "malformed reply: expected a 4-byte length, the connection closed after " + bytesText(got);
    else
      result.message = "malformed reply: expected a 4-byte length, reading failed after " + bytesText(got) + ": " + why;
    return result;
  }
  const std::uint32_t length = kavdbg_wire::get32(head);
  // Checked before resize, so a length above the limit never causes a large allocation.
  if (length > kavdbg_wire::kMaxLength) {
    result.status = Exchange::BAD_REPLY;
    result.message = "malformed reply: length " + std::to_string(length) + ", above the server's " +
                     std::to_string(kavdbg_wire::kMaxLength);
    return result;
  }
  result.body.resize(length);
  got = readFully(fd.get(), result.body.data(), length, deadline, why);
  if (got < length) {
    result.status = Exchange::BAD_REPLY;
    const std::string expected = "expected " + bytesText(length) + " of reply";
    if (why == "timeout")
      result.message = timeoutText + " (" + std::to_string(got) + " of its " + bytesText(length) + ")";
    else if (why == "closed")
      result.message = "malformed reply: " + expected + ", the connection closed after " + bytesText(got);
    else
      result.message = "malformed reply: " + expected + ", reading failed after " + bytesText(got) + ": " + why;
    // A partial body is dropped so that callers see no reply bytes on failure.
    result.body.clear();
    return result;
  }
  return result;
}

}  // namespace kavdbg
