// The debug server: a developer or a test tool connects over TCP and drives
// the library directly through its exported functions (kav::i2c_*,
// kav::dio_*, kavosc::oscillator_*) and the XML tree dump. One request per
// connection, one connection at a time, on a thread of its own. The wire
// protocol (framing, command codes, reply layouts, encoders) is
// kav/kavdbg_wire.h.
//
// Life: the first kav::start whose initialisation succeeded starts the
// server (initFromEnvironment); it stays up while the library is stopped
// and started again (a later start does not open it again), and ends with
// the process (destroyInstance, registered with atexit by the first
// successful init) or when destroyInstance is called. terminate wakes the
// thread within kPollMs when it waits for a connection, and at once when it
// waits for a client's request.
//
// Security. The server has no authentication: whoever reaches its port can
// read and write the clock hardware. By default it listens on every address
// on port 25387. The environment of the process, read at each start:
//   KAV_DEBUG_SERVER=off               no server at all
//   KAV_DEBUG_SERVER_ADDRESS=a.b.c.d   bind to this IPv4 address only, e.g.
//                                      127.0.0.1 for loopback only. A value
//                                      that is not an IPv4 address is traced
//                                      and the server does not start
//                                      (fails closed).
//   KAV_DEBUG_SERVER_PORT=n            listen on port n (0..65535; 0 lets the
//                                      system choose, getBoundPort() tells
//                                      which). Not a number in range: traced,
//                                      no server.
//
// Requests are checked before anything is called: a length above 2048 is
// dropped without reply (nothing allocated), the I2C write and interrupt
// reset (6, 7) must carry their n data bytes inside the request, and a
// client that does not send its whole request within the receive time-out
// (getReceiveTimeOut, 5000 ms by default, for the whole request) is
// dropped, so that it holds up the next client for that long at most.
// Reply bytes a command does not set hold the request's bytes at that
// position and 0 beyond the request: no byte of an earlier request reaches
// another client.
#ifndef KAV_DIAG_QBINDEBUGSERVER_H
#define KAV_DIAG_QBINDEBUGSERVER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "kav/runtime/Actor.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/kavstl.h"

class KavSocket;

class KAV_EXPORT QbinDebugServer {
 public:
  static constexpr unsigned int kBufferSize = 2048;
  static constexpr int kDefaultReceiveTimeOutMs = 5000;
  // How long the thread waits for a connection before it looks at the stop
  // flag again.
  static constexpr int kPollMs = 100;

  static QbinDebugServer* getInstance();
  // Ends the server's thread and deletes the instance.
  static void destroyInstance();

  // Reads the environment (above) and starts the server on its port and
  // address, the default port being `defaultPort`. Whether it was started
  // (false: turned off, a wrong variable, already running, or the socket
  // could not be opened).
  bool initFromEnvironment(unsigned short defaultPort);
  // Stores the port and starts the server thread on every address.
  void init(unsigned short port);
  // The same on one IPv4 address (host byte order; 0 every address). Returns
  // once the thread listens or failed to: whether it listens.
  bool init(unsigned short port, unsigned int address);
  // Sets the stop flag and waits for the thread to end.
  void terminate();

  bool isRunning() const { return m_running.load(); }
  // Where the server listens (host byte order); 0 when it does not.
  unsigned short getBoundPort() const { return m_boundPort.load(); }
  unsigned int getBoundAddress() const { return m_boundAddress.load(); }
  // Connections accepted since the instance was created.
  unsigned long getAcceptedCount() const { return m_accepted.load(); }

  // How long a client has to send its whole request (milliseconds).
  void setReceiveTimeOut(int milliseconds) { m_receiveTimeOut.store(milliseconds); }
  int getReceiveTimeOut() const { return m_receiveTimeOut.load(); }

  // The thread body: accept, read one request, run it, reply, close; until
  // the stop flag is set.
  void execute();

  // One request as it comes over the wire (4-byte big-endian length L, then
  // L bytes; bytes after those are ignored): true and the whole reply as it
  // goes over the wire (4-byte length R, then R bytes), or false when the
  // request gets no reply (L above 2048, or fewer than L bytes). Runs the
  // command like the server thread does, one request at a time.
  bool processRequest(const unsigned char* request, size_t size, kavstl::vector<unsigned char>& reply);

  // Dispatches the request of `length` bytes in the buffer on its command
  // code; the reply is built in the buffer.
  void executeCmd(unsigned int length, unsigned int& replyLength);
  void executeCmdGetCycle(unsigned int length, unsigned int& replyLength);
  void executeCmdSetCycle(unsigned int length, unsigned int& replyLength);
  void executeCmdSelect(unsigned int length, unsigned int& replyLength);
  void executeCmdIicRead(unsigned int length, unsigned int& replyLength);
  void executeCmdIicWrite(unsigned int length, unsigned int& replyLength);
  void executeCmdIicResetIrq(unsigned int length, unsigned int& replyLength);
  void executeCmdDioRead(unsigned int length, unsigned int& replyLength);
  void executeCmdDioWrite(unsigned int length, unsigned int& replyLength);
  void executeCmdDioPldSetConfig(unsigned int length, unsigned int& replyLength);
  void executeCmdDioPldGetConfig(unsigned int length, unsigned int& replyLength);
  void executeCmdWriteXmlDump(unsigned int length, unsigned int& replyLength);
  void executeCmdReadCardStates(unsigned int length, unsigned int& replyLength);
  void executeCmdReadClockRegisters(unsigned int length, unsigned int& replyLength);
  void executeCmdDioPldGetTableControl(unsigned int length, unsigned int& replyLength);
  void executeCmdDioPldSetTableControl(unsigned int length, unsigned int& replyLength);
  void executeCmdSetDebugMode(unsigned int length, unsigned int& replyLength);
  void executeCmdSetPropagationMode(unsigned int length, unsigned int& replyLength);
  void executeCmdDisableAllPropagation(unsigned int length, unsigned int& replyLength);

 private:
  QbinDebugServer();
  ~QbinDebugServer();
  QbinDebugServer(const QbinDebugServer&) = delete;
  QbinDebugServer& operator=(const QbinDebugServer&) = delete;

  // Copies the body into the buffer, runs it and appends the framed reply.
  void runRequest(const unsigned char* body, unsigned int length, kavstl::vector<unsigned char>& reply);
  // Sets the stop flag and joins the thread (m_lifeLock held).
  void stopThread();
  // One connection: read, run, reply.
  void serve(KavSocket& client);
  // The length is the command's; otherwise the refusal is the reply.
  bool checkLength(unsigned int length, unsigned int expected, unsigned int replyLength, bool zeroSecondWord,
                   unsigned int& reply);
  // Commands 6 and 7: true with the count n when its n data bytes lie
  // inside the request; otherwise the refusal is the reply.
  bool checkIicData(unsigned int length, const char* what, unsigned int& n, unsigned int& replyLength);
  void putResult(unsigned int result, unsigned int& replyLength);
  unsigned int word(unsigned int offset) const;

  Actor<QbinDebugServer> m_actor;
  std::atomic<unsigned char> m_stop;
  unsigned short m_port;
  unsigned char m_buffer[kBufferSize];

  unsigned int m_address;
  std::mutex m_lifeLock;    // init and terminate, one at a time
  std::mutex m_bufferLock;  // the buffer, one request at a time
  std::mutex m_stateLock;   // the fields below, with m_stateChanged
  std::condition_variable m_stateChanged;
  bool m_listenDone;
  int m_clientDescriptor;  // the connection being served, -1 without
  std::atomic<bool> m_running;
  std::atomic<unsigned short> m_boundPort;
  std::atomic<unsigned int> m_boundAddress;
  std::atomic<unsigned long> m_accepted;
  std::atomic<int> m_receiveTimeOut;
};

#endif
