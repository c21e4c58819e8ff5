// The TCP client of the debug server: one connection per request, as the
// server serves them (length-prefixed request, length-prefixed reply, then
// the server closes).
#ifndef TOOLS_KAVDBG_DEBUGCLIENT_H
#define TOOLS_KAVDBG_DEBUGCLIENT_H

#include <string>

#include "tools/kavdbg/Transport.h"

namespace kavdbg {

class DebugClient : public Transport {
 public:
  // timeoutMs bounds the connection and, again, the whole reply.
  DebugClient(std::string host, unsigned short port, int timeoutMs);

  Exchange exchange(const Bytes& request) override;

 private:
  // A connected descriptor, or -1 with the reason in error.
  int connectToServer(std::string& error) const;
  // Reads exactly n bytes before the deadline; returns the count read and
  // sets why it stopped short ("closed" or the error's text).
  std::size_t readFully(int fd, unsigned char* data, std::size_t n, long long deadlineMs, std::string& why) const;
  std::string endpoint() const;

  std::string m_host;
  unsigned short m_port;
  int m_timeoutMs;
};

}  // namespace kavdbg

#endif
