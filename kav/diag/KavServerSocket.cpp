/*
 * Opens an IPv4 TCP listening socket in its constructor and hands each incoming connection to a
 * KavSocket. The constructor goes through socket, SO_REUSEADDR, bind, listen and getsockname, then
 * makes the descriptor non-blocking. Any failure keeps errno in m_errno and leaves the object
 * invalid. accept polls the listening descriptor and then calls accept4, so a wait can be bounded
 * or unbounded.
 */
#include "kav/diag/KavServerSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kav/diag/KavSocket.h"
#include "kav/runtime/KavTrace.h"

// The fields start as "not valid" (descriptor -1, port and address 0), so every early return below
// leaves isValid false and getPort 0.
KavServerSocket::KavServerSocket(unsigned short port, unsigned int address, unsigned int backlog)
    : m_descriptor(-1), m_port(0), m_address(0), m_errno(0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_errno = errno;
    perror("socket");
    KAV_TRACE(KAVE, "KavServerSocket: socket errno=%d", m_errno);
    return;
  }
  // A restarted server binds again while connections of the last one are
  // still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
    m_errno = errno;
    perror("bind");
    KAV_TRACE(KAVE, "KavServerSocket: bind 0x%08X:%u errno=%d", address, port, m_errno);
    ::close(fd);
    return;
  }
  // The backlog is capped at kMaxBacklog: 500 becomes 128, while the 1 passed by the debug server
  // is kept.
  if (::listen(fd, static_cast<int>(backlog > kMaxBacklog ? kMaxBacklog : backlog)) < 0) {
    m_errno = errno;
    perror("listen");
    KAV_TRACE(KAVE, "KavServerSocket: listen errno=%d", m_errno);
    ::close(fd);
    return;
  }
  sockaddr_in bound = {};
  socklen_t size = sizeof bound;
  // Asking for port 0 gets a port the system chose, and getsockname reports it; if the call fails,
  // the requested values are recorded instead.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
    m_port = ntohs(bound.sin_port);
    m_address = ntohl(bound.sin_addr.s_addr);
  } else {
    m_port = port;
    m_address = address;
  }
  // Not blocking: a connection reset between the wait and the accept must
  // not keep accept waiting (the connections accepted do block).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Stored only after every step succeeded, so a valid object is always listening.
  m_descriptor = fd;
}

KavServerSocket::~KavServerSocket() { close(); }

// Can be called any number of times; only the first call closes anything.
void KavServerSocket::close() {
  if (m_descriptor >= 0) ::close(m_descriptor);
  m_descriptor = -1;
}

int KavServerSocket::accept(KavSocket* socket) { return accept(socket, -1); }

// Returns 0 with the connection handed over, 1 when the wait ended without one, or -1 with the
// error in m_errno.
int KavServerSocket::accept(KavSocket* socket, int milliseconds) {
  if (m_descriptor < 0 || socket == nullptr) {
    m_errno = EBADF;
    return -1;
  }
  for (;;) {
    pollfd entry = {m_descriptor, POLLIN, 0};
    // Any negative wait becomes poll's -1, which means wait without limit.
    const int ready = ::poll(&entry, 1, milliseconds < 0 ? -1 : milliseconds);
    // EINTR falls through: a timed wait then reports 1, and an untimed one polls again.
    if (ready < 0 && errno != EINTR) {
      m_errno = errno;
      return -1;
    }
    if (ready > 0) {
      // The peer's address is not asked for; the new descriptor is close-on-exec.
      const int fd = ::accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // setDescriptor closes whatever descriptor the KavSocket held before.
        socket->setDescriptor(fd);
        return 0;
      }
      // These errors mean the pending connection went away or the call was interrupted; they count
      // as "nothing yet" rather than as failures.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
        m_errno = errno;
        return -1;
      }
    }
    // Nothing (yet): a timed wait ends here, an untimed one waits again.
    if (milliseconds >= 0) return 1;
  }
}
