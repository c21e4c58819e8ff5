// A connected TCP socket of the debug server (or of a client of it): reads
// wait up to a receive time-out, writes send everything or fail.
//
//   KavSocket s;
//   if (s.connect(INADDR_LOOPBACK, port) == 0) { s.setTimeOut(1000); s.write(req, n); s.readAll(rep, m); }
//
// The socket owns its descriptor and closes it when destroyed (or when it
// is handed another one). Descriptors are close-on-exec. Writes never raise
// SIGPIPE: a peer that went away makes the write fail (EPIPE).
#ifndef KAV_DIAG_KAVSOCKET_H
#define KAV_DIAG_KAVSOCKET_H

#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/kavstl.h"

class KAV_EXPORT KavSocket {
 public:
  KavSocket();
  explicit KavSocket(int descriptor);
  ~KavSocket();
  KavSocket(const KavSocket&) = delete;
  KavSocket& operator=(const KavSocket&) = delete;

  // Takes the descriptor over, closing the one held before.
  void setDescriptor(int descriptor);
  int getDescriptor() const { return m_descriptor; }
  bool isOpen() const { return m_descriptor >= 0; }
  void close();

  // The receive time-out in milliseconds; below 0 waits without limit.
  void setTimeOut(int milliseconds) { m_timeOut = milliseconds; }
  int getTimeOut() const { return m_timeOut; }

  // Waits up to the time-out for data and reads once: the count read, 0 at
  // the end of the stream or when the time-out passed, -1 on an error.
  int read(char* buffer, unsigned int size);
  // Repeats read until n bytes have arrived or a read returns less than 1;
  // the count that arrived.
  unsigned int readAll(char* buffer, unsigned int n);
  // Reads up to a line end ("\n", not stored; a "\r" before it is dropped)
  // or `limit` characters: the length of the line, -1 when the stream ended
  // or failed before a line end.
  int readLine(kavstl::string& line, unsigned int limit = 1024);
  // Writes all n bytes: n, or -1 (error number kept).
  int write(const char* buffer, unsigned int n);

  // Connects to the IPv4 address (host byte order) and port: 0 or -1.
  int connect(unsigned int address, unsigned short port);

  // The error number of the last failure, 0 when none.
  int getErrno() const { return m_errno; }

 private:
  int m_descriptor;
  int m_timeOut;
  int m_errno;
};

#endif
