/*
 * Wraps one owned TCP descriptor with blocking I/O bounded by a receive time-out. read waits with
 * poll for at most m_timeOut and then calls recv once. readAll and readLine are built from
 * repeated read calls, and write loops on send until every byte has gone. connect replaces the
 * held descriptor with a new connection. Failures keep errno in m_errno for getErrno.
 */
#include "kav/diag/KavSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

KavSocket::KavSocket() : m_descriptor(-1), m_timeOut(-1), m_errno(0) {}

// Takes ownership: the destructor closes this descriptor.
KavSocket::KavSocket(int descriptor) : m_descriptor(descriptor), m_timeOut(-1), m_errno(0) {}

KavSocket::~KavSocket() { close(); }

void KavSocket::setDescriptor(int descriptor) {
  // Passing the descriptor already held must not close it, or the socket would store a closed
  // number.
  if (descriptor == m_descriptor) return;
  close();
  m_descriptor = descriptor;
}

void KavSocket::close() {
  if (m_descriptor >= 0) ::close(m_descriptor);
  m_descriptor = -1;
}

int KavSocket::read(char* buffer, unsigned int size) {
  if (m_descriptor < 0) {
    m_errno = EBADF;
    return -1;
  }
  if (size == 0) return 0;
  // poll rather than select: a descriptor number beyond FD_SETSIZE would
  // overrun select's set.
  pollfd entry = {m_descriptor, POLLIN, 0};
  int ready;
  do {
    // Each retry after EINTR waits the full time-out again, so the total wait can be longer than
    // m_timeOut.
    ready = ::poll(&entry, 1, m_timeOut < 0 ? -1 : m_timeOut);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    m_errno = errno;
    return -1;
  }
  // A time-out gives 0, the same as the end of the stream; callers cannot tell the two apart by
  // the return value.
  if (ready == 0) return 0;  // timed out
  ssize_t got;
  do {
    // Reads once, whatever has arrived, up to size bytes. poll also reports POLLIN when the peer
    // closes, and recv then returns 0.
    got = ::recv(m_descriptor, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    m_errno = errno;
    return -1;
  }
  return static_cast<int>(got);
}

unsigned int KavSocket::readAll(char* buffer, unsigned int n) {
  unsigned int total = 0;
  while (total < n) {
    const int got = read(buffer + total, n - total);
    // Stops at a time-out, the end of the stream or an error and returns the partial count; an
    // error shows only through getErrno.
    if (got < 1) break;
    total += static_cast<unsigned int>(got);
  }
  return total;
}

// Reads one byte per read call, each with the full time-out. When the limit is hit the line end is
// not consumed: with limit 3 and "abcd\n" it returns 3 and "abc", and the next call gets "d". With
// limit 0 it returns 0 at once.
int KavSocket::readLine(kavstl::string& line, unsigned int limit) {
  line.clear();
  while (line.size() < limit) {
    char c = 0;
    if (read(&c, 1) != 1) return -1;
    if (c == '\n') {
      // "ab\r\n" yields "ab"; a lone "\r" elsewhere in the line is kept.
      if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
      return static_cast<int>(line.size());
    }
    line += c;
  }
  return static_cast<int>(line.size());
}

int KavSocket::write(const char* buffer, unsigned int n) {
  if (m_descriptor < 0) {
    m_errno = EBADF;
    return -1;
  }
  unsigned int total = 0;
  while (total < n) {
    // send may take only part of the data; the loop goes on from total. MSG_NOSIGNAL turns a
    // vanished peer into EPIPE instead of SIGPIPE.
    const ssize_t sent = ::send(m_descriptor, buffer + total, n - total, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      m_errno = errno;
      return -1;
    }
    total += static_cast<unsigned int>(sent);
  }
  return static_cast<int>(total);
}

int KavSocket::connect(unsigned int address, unsigned short port) {
  // The old connection is closed first, so a failed connect leaves the socket closed.
  close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_errno = errno;
    return -1;
  }
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(address);
  // A blocking connect: m_timeOut does not bound it.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
    m_errno = errno;
    ::close(fd);
    return -1;
  }
  m_descriptor = fd;
  return 0;
}
