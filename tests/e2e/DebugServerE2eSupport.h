// Helpers of the debug server's end-to-end tests: the environment that
// turns the server on for the program (loopback, a port the system
// chooses), a client that sends one request and reads the reply until the
// server closes, and the process's open descriptors and threads.
#ifndef TESTS_E2E_DEBUGSERVERE2ESUPPORT_H
#define TESTS_E2E_DEBUGSERVERE2ESUPPORT_H

#include <netinet/in.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "kav/diag/KavSocket.h"
#include "kav/diag/QbinDebugServer.h"
#include "kav/kavdbg_wire.h"
#include "tests/diag/DebugRequest.h"

namespace e2e {

using debugreq::Bytes;

// The test environment turns the server off (tests/CMakeLists.txt): on,
// on loopback, on a free port, for the next start.
inline void serverOnLoopback() {
  setenv("KAV_DEBUG_SERVER", "on", 1);
  setenv("KAV_DEBUG_SERVER_ADDRESS", "127.0.0.1", 1);
  setenv("KAV_DEBUG_SERVER_PORT", "0", 1);
}

inline unsigned short serverPort() { return QbinDebugServer::getInstance()->getBoundPort(); }

// One exchange: what the server sent before it closed the connection.
struct Exchange {
  bool connected = false;
  int connectErrno = 0;
  Bytes bytes;  // everything received, the length word first
  bool answered() const { return bytes.size() >= 4; }
  std::uint32_t length() const { return debugreq::wordAt(bytes, 0); }
  std::uint32_t word(size_t i) const { return debugreq::wordAt(bytes, 4 + 4 * i); }
  // The reply is complete: its length word and that many bytes.
  bool complete() const { return answered() && bytes.size() == 4 + static_cast<size_t>(length()); }
};

// Sends the bytes (a framed request, or anything) and reads until the
// server closes the connection.
inline Exchange converse(unsigned short port, const Bytes& wire, int readTimeOutMs = 60000) {
  Exchange x;
  KavSocket s;
  if (s.connect(INADDR_LOOPBACK, port) != 0) {
    x.connectErrno = s.getErrno();
    return x;
  }
  x.connected = true;
  if (!wire.empty()) s.write(reinterpret_cast<const char*>(wire.data()), static_cast<unsigned int>(wire.size()));
  s.setTimeOut(readTimeOutMs);
  char buf[4096];
  for (;;) {
    const int got = s.read(buf, sizeof buf);
    if (got < 1) break;
    x.bytes.insert(x.bytes.end(), buf, buf + got);
  }
  return x;
}

inline Exchange request(std::initializer_list<std::uint32_t> words) {
  return converse(serverPort(), debugreq::frame(words));
}

inline size_t entriesIn(const char* dir) {
  size_t n = 0;
  std::error_code ignored;
  for (std::filesystem::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) ++n;
  return n;
}
inline size_t openDescriptors() { return entriesIn("/proc/self/fd"); }
inline size_t threads() { return entriesIn("/proc/self/task"); }

}  // namespace e2e

#endif
