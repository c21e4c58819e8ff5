// The listening TCP socket of the debug server: an IPv4 stream socket bound
// to an address (0: every address of the machine) and a port (0: a port the
// system chooses; getPort() tells which), listening with a backlog of at
// most 128. A failure of socket, bind or listen is reported with perror
// ("socket", "bind", "listen") and its error number kept; the socket is
// then not valid and accepts nothing.
#ifndef KAV_DIAG_KAVSERVERSOCKET_H
#define KAV_DIAG_KAVSERVERSOCKET_H

#include "kav/tree/objects/KavExport.h"

class KavSocket;

class KAV_EXPORT KavServerSocket {
 public:
  static constexpr unsigned int kMaxBacklog = 128;

  KavServerSocket(unsigned short port, unsigned int address, unsigned int backlog);
  ~KavServerSocket();
  KavServerSocket(const KavServerSocket&) = delete;
  KavServerSocket& operator=(const KavServerSocket&) = delete;

  bool isValid() const { return m_descriptor >= 0; }
  int getDescriptor() const { return m_descriptor; }
  // The port and address (host byte order) it is bound to; 0 when not valid.
  unsigned short getPort() const { return m_port; }
  unsigned int getAddress() const { return m_address; }

  // Waits for a connection and hands its descriptor to the socket: 0, or
  // -1 (error number kept).
  int accept(KavSocket* socket);
  // The same, waiting at most `milliseconds`: 1 when none came in that
  // time.
  int accept(KavSocket* socket, int milliseconds);

  void close();
  int getErrno() const { return m_errno; }

 private:
  int m_descriptor;
  unsigned short m_port;
  unsigned int m_address;
  int m_errno;
};

#endif
