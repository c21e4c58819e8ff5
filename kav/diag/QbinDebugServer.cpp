/*
 * Runs a single-instance debug server that answers one binary request per TCP connection, plus an
 * in-memory path through processRequest. init starts execute through m_actor and waits until it
 * either listens or fails. execute accepts connections one at a time and passes each to serve,
 * which reads a 4-byte length and a body within the receive time-out. runRequest copies the body
 * into m_buffer, where executeCmd picks a handler by the first word. The handler reads its
 * parameters as words and writes its reply over the same buffer from offset 0, and runRequest
 * sends it back behind a 4-byte length. m_lifeLock serializes init and terminate, m_stateLock
 * guards the listen handshake and the client descriptor, and m_bufferLock guards m_buffer.
 */
#include "kav/diag/QbinDebugServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "kav/diag/DumpTree.h"
#include "kav/diag/KavServerSocket.h"
#include "kav/diag/KavSocket.h"
#include "kav/kav.h"
#include "kav/kavdbg_wire.h"
#include "kav/kavosc.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/objects/QueryBase.h"
#include "kav/tree/objects/TreeRoot.h"

namespace {

using namespace kavdbg_wire;

// Guards the lazy creation in getInstance and the deletion in destroyInstance.
std::mutex g_instanceLock;
QbinDebugServer* g_instance = nullptr;

// Only the exact value "off" turns the server off; any other value, or none, lets it start.
const char* const kVariableOnOff = "KAV_DEBUG_SERVER";
const char* const kVariableAddress = "KAV_DEBUG_SERVER_ADDRESS";
const char* const kVariablePort = "KAV_DEBUG_SERVER_PORT";

// How long init waits for the thread to listen.
const int kListenWaitMs = 10000;
// How long a connection is drained after the reply.
const int kLingerMs = 200;

// Reply and request lengths of the commands with a fixed request.
const unsigned int kWord = 4;

unsigned char boolByte(bool b) { return b ? 1 : 0; }
// Saturates at 255: 300 becomes 255, 7 stays 7.
unsigned char capByte(unsigned int v) { return static_cast<unsigned char>(v > 0xFF ? 0xFF : v); }

// The redundancy chip's inputs, 4 bits each.
std::uint16_t crcInputBits(const kavosc::CrcStatus_t& crc) {
  // Packs three inputs into 4 bits each, input i at bits 4i to 4i+3; input 1 selected gives
  // CRC_INPUT_SELECTED << 4.
  std::uint16_t bits = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint16_t b = 0;
    if (crc.inputs[i].firstErrorPresent) b |= CRC_INPUT_FIRST_ERROR;
    if (crc.inputs[i].secondErrorPresent) b |= CRC_INPUT_SECOND_ERROR;
    if (crc.inputs[i].disabled) b |= CRC_INPUT_DISABLED;
    if (crc.inputs[i].selected) b |= CRC_INPUT_SELECTED;
    bits = static_cast<std::uint16_t>(bits | (b << (4 * i)));
  }
  return bits;
}

std::uint8_t domainFlags(const kavosc::ClockDomainStatus_t& d) {
  std::uint8_t f = 0;
  if (d.steeringModeActive) f |= DOMAIN_STEERING_MODE;
  if (d.pllStatus.clkEnableInputActive) f |= DOMAIN_PLL_CLK_ENABLE;
  if (d.pllStatus.error1Present) f |= DOMAIN_PLL_ERROR1;
  if (d.pllStatus.error0Present) f |= DOMAIN_PLL_ERROR0;
  if (d.crcStatus.error0Present) f |= DOMAIN_CRC_ERROR0;
  if (d.crcStatus.error4Present) f |= DOMAIN_CRC_ERROR4;
  if (d.crcStatus.flag) f |= DOMAIN_CRC_FLAG;
  return f;
}

// Keeps at most 2 groups and 4 units per group, while the *InStatus fields carry the real counts
// capped at 255. For example, 3 groups give groupsInStatus 3, groupCount 2 and cut true. cut is
// only ever set, never cleared, so the caller must start it at false.
void toWire(const kavosc::OscControlStatus_t& in, WireControl& out, bool& cut) {
  out.slotId = in.controlSlotId;
  out.setMode = in.oscSetMode;
  out.osc0StatusOn = boolByte(in.osc0StatusOn);
  out.osc1StatusOn = boolByte(in.osc1StatusOn);
  out.groupsInStatus = capByte(static_cast<unsigned int>(in.groups.size()));
  out.groupCount = static_cast<std::uint8_t>(in.groups.size() > 2 ? 2 : in.groups.size());
  if (in.groups.size() > 2) cut = true;
  for (unsigned int g = 0; g < out.groupCount; ++g) {
    const kavosc::OscControlGroupStatus_t& group = in.groups[g];
    WireGroup& w = out.groups[g];
    w.powerGood = boolByte(group.groupPowerGood);
    w.outputsEnabled = boolByte(group.outputsEnabled);
    w.unitsInStatus = capByte(static_cast<unsigned int>(group.units.size()));
    w.unitCount = static_cast<std::uint8_t>(group.units.size() > 4 ? 4 : group.units.size());
    if (group.units.size() > 4) cut = true;
    for (unsigned int u = 0; u < w.unitCount; ++u) {
      w.units[u].input0On = boolByte(group.units[u].input0On);
      w.units[u].input1On = boolByte(group.units[u].input1On);
      w.units[u].propagationFenceEnabled = capByte(group.units[u].propagationFenceEnabled);
    }
  }
}

// Caps the status at 4 cards and 3 clock domains per card. One cut flag collects every truncation,
// in control A, control B, the cards and the domains, and reports it as kCardStatesCut.
void toWire(const kavosc::RedundantOscillatorStatus_t& in, WireCardStates& out) {
  bool cut = false;
  out.currentSet = in.currentOscCardSet;
  out.currentMode = in.currentSelectionMode;
  out.preferredSet = in.preferredOscCardSet;
  out.preferredMode = in.preferredSelectionMode;
  out.previousSet = in.previousOscCardSet;
  out.lastSelectionSeconds = in.lastSelectionSeconds;
  out.lastSelectionMicroseconds = in.lastSelectionMicroseconds;
  out.debugMode = boolByte(in.debugMode);
  out.cardsInStatus = capByte(static_cast<unsigned int>(in.cards.size()));
  out.cardCount = static_cast<std::uint8_t>(in.cards.size() > 4 ? 4 : in.cards.size());
  if (in.cards.size() > 4) cut = true;
  toWire(in.controlA, out.controls[0], cut);
  toWire(in.controlB, out.controls[1], cut);
  for (unsigned int c = 0; c < out.cardCount; ++c) {
    const kavosc::OscCardStatus_t& card = in.cards[c];
    WireCard& w = out.cards[c];
    w.slotId = card.slotId;
    w.cardSet = capByte(card.oscCardSet);
    w.cardState = capByte(card.cardState);
    w.clockDomainDefective = boolByte(card.clockDomainDefective);
    w.domainCount = static_cast<std::uint8_t>(card.clockDomains.size() > 3 ? 3 : card.clockDomains.size());
    if (card.clockDomains.size() > 3) cut = true;
    for (unsigned int d = 0; d < w.domainCount; ++d) {
      const kavosc::ClockDomainStatus_t& domain = card.clockDomains[d];
      WireDomain& wd = w.domains[d];
      wd.cycleTime = domain.pllStatus.cycleTime;
      // Only the low 8 bits of the domain type fit the wire field.
      wd.type = static_cast<std::uint8_t>(domain.clockDomainType & 0xFF);
      wd.flags = domainFlags(domain);
      wd.spreadingDirection = capByte(domain.pllStatus.spreading.direction);
      wd.spreadingValue = capByte(domain.pllStatus.spreading.value);
      wd.crcInputs = crcInputBits(domain.crcStatus);
    }
  }
  out.flags = cut ? kCardStatesCut : 0;
}

// Flattens the domains of all cards, card by card, into as many entries as the wire array has room
// for. Once it is full, each inner loop breaks at once, so n never goes past room and later
// domains are dropped.
void toWire(const kavosc::RedundantOscillatorStatus_t& in, WireClockRegisters& out) {
  const std::uint32_t room = sizeof out.entries / sizeof out.entries[0];
  std::uint32_t n = 0;
  for (const kavosc::OscCardStatus_t& card : in.cards) {
    for (const kavosc::ClockDomainStatus_t& domain : card.clockDomains) {
      if (n == room) break;
      WireRegisterEntry& e = out.entries[n++];
      e.slotId = card.slotId;
      e.type = static_cast<std::uint8_t>(domain.clockDomainType & 0xFF);
      // A cycle time of all ones counts as "PLL not read", so kRegistersPllRead stays clear.
      e.flags = domain.pllStatus.cycleTime != 0xFFFFFFFFu ? kRegistersPllRead : 0;
      std::memcpy(e.pll, domain.pllStatus.registers, sizeof e.pll);
      std::memcpy(e.crc, domain.crcStatus.registers, sizeof e.crc);
    }
  }
  out.entryCount = n;
}

// Strict decimal 0..65535.
bool parsePort(const char* text, unsigned short& port) {
  if (text == nullptr || *text == '\0') return false;
  unsigned long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > 65535) return false;
  }
  port = static_cast<unsigned short>(value);
  return true;
}

}  // namespace

QbinDebugServer* QbinDebugServer::getInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) g_instance = new QbinDebugServer();
  return g_instance;
}

// terminate stops the thread before the object is deleted. The instance lock is held throughout,
// so getInstance cannot hand out the object while it is being destroyed.
void QbinDebugServer::destroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) return;
  g_instance->terminate();
  delete g_instance;
  g_instance = nullptr;
}

QbinDebugServer::QbinDebugServer()
    : m_stop(0), m_port(kDefaultPort), m_address(0), m_listenDone(false), m_clientDescriptor(-1),
      m_running(false), m_boundPort(0), m_boundAddress(0), m_accepted(0),
      m_receiveTimeOut(kDefaultReceiveTimeOutMs) {
  std::memset(m_buffer, 0, sizeof m_buffer);
}

QbinDebugServer::~QbinDebugServer() { terminate(); }

// Returns false without starting when the variable says "off" or when the address or port text
// does not parse; a bad value never falls back to a default. With no variables set, it listens on
// every address at defaultPort.
bool QbinDebugServer::initFromEnvironment(unsigned short defaultPort) {
  const char* onOff = std::getenv(kVariableOnOff);
  if (onOff != nullptr && std::strcmp(onOff, "off") == 0) {
    KAV_TRACE(KAVT, "QbinDebugServer: turned off by the environment");
    return false;
  }
  unsigned int address = 0;
  const char* addressText = std::getenv(kVariableAddress);
  if (addressText != nullptr) {
    in_addr parsed = {};
    if (inet_pton(AF_INET, addressText, &parsed) != 1) {
      KAV_TRACE_STR(KAVE, "QbinDebugServer: %s is no IPv4 address, the server does not start", addressText);
      return false;
    }
    // inet_pton gives network byte order, and init expects host order.
    address = ntohl(parsed.s_addr);
  }
  unsigned short port = defaultPort;
  const char* portText = std::getenv(kVariablePort);
  if (portText != nullptr && !parsePort(portText, port)) {
    KAV_TRACE_STR(KAVE, "QbinDebugServer: port %s is no number 0..65535, the server does not start", portText);
    return false;
  }
  return init(port, address);
}

void QbinDebugServer::init(unsigned short port) { init(port, 0); }

// m_lifeLock is held for the whole start, so terminate cannot run halfway through it. m_running is
// set before the thread starts, so a second init is refused. Returns false when already running or
// when the thread could not listen.
bool QbinDebugServer::init(unsigned short port, unsigned int address) {
  std::lock_guard<std::mutex> life(m_lifeLock);
  std::unique_lock<std::mutex> lock(m_stateLock);
  if (m_running.load()) {
    KAV_TRACE(KAVT, "QbinDebugServer: already running on port %u", m_boundPort.load());
    return false;
  }
  m_port = port;
  m_address = address;
  m_stop.store(0);
  m_listenDone = false;
  m_running.store(true);
  lock.unlock();
  KAV_TRACE(KAVT, "QbinDebugServer: starting on 0x%08X:%u", address, port);
  m_actor.execute(this);
  lock.lock();
  // The predicate covers a notify that came before the wait and any spurious wakeup. After
  // kListenWaitMs (10000 ms) without an answer, the start counts as failed.
  m_stateChanged.wait_for(lock, std::chrono::milliseconds(kListenWaitMs), [this] { return m_listenDone; });
  // m_boundPort is non-zero only after a successful listen, even when port 0 was asked for,
  // because execute stores the port getsockname reported.
  const bool listening = m_boundPort.load() != 0;
  lock.unlock();
  // A thread that could not listen has ended: joined here.
  if (!listening) {
    // stopThread sets m_stop, so a thread that answers late leaves after its next accept round.
    stopThread();
    return false;
  }
  // The thread must not outlive the statics it uses at the end of the
  // process.
  static std::once_flag atExit;
  // Registered once per process, however often the server is started.
  std::call_once(atExit, [] { std::atexit([] { QbinDebugServer::destroyInstance(); }); });
  return true;
}

void QbinDebugServer::terminate() {
  std::lock_guard<std::mutex> life(m_lifeLock);
  stopThread();
}

// Callers hold m_lifeLock. m_running is cleared only after the thread has completed, so a new init
// cannot start while the old thread still runs.
void QbinDebugServer::stopThread() {
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!m_running.load()) return;
    m_stop.store(1);
    // Wakes a wait for the client's request at once.
    if (m_clientDescriptor >= 0) ::shutdown(m_clientDescriptor, SHUT_RDWR);
  }
  KAV_TRACE(KAVT, "QbinDebugServer: terminate");
  m_actor.waitForCompletion();
  m_running.store(false);
  KAV_TRACE(KAVT, "QbinDebugServer: terminated");
}

void QbinDebugServer::execute() {
  // A backlog of 1 fits serving one connection at a time.
  KavServerSocket server(m_port, m_address, 1);
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (server.isValid()) {
      m_boundPort.store(server.getPort());
      m_boundAddress.store(server.getAddress());
    }
    // Set on failure too, so init stops waiting at once instead of after kListenWaitMs.
    m_listenDone = true;
  }
  m_stateChanged.notify_all();
  if (!server.isValid()) {
    KAV_TRACE(KAVE, "QbinDebugServer: cannot listen on 0x%08X:%u errno=%d", m_address, m_port, server.getErrno());
    return;
  }
  KAV_TRACE(KAVT, "QbinDebugServer: listening on 0x%08X:%u", server.getAddress(), server.getPort());
  // accept returns within kPollMs when nothing comes, so a stop request is noticed within about
  // that time, or after the current client has been served.
  while (m_stop.load() == 0) {
    KavSocket client;
    const int rc = server.accept(&client, kPollMs);
    // 1 means no connection arrived within kPollMs.
    if (rc == 1) continue;
    if (rc != 0) {
      KAV_TRACE(KAVE, "QbinDebugServer: accept errno=%d", server.getErrno());
      // Out of descriptors, say: wait a little before the next try.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    ++m_accepted;
    {
      std::lock_guard<std::mutex> lock(m_stateLock);
      // Published under m_stateLock so that stopThread can shut the connection down. A stop that
      // came after the loop check is applied here at once, so serve does not wait out its
      // time-out.
      m_clientDescriptor = client.getDescriptor();
      if (m_stop.load() != 0) ::shutdown(m_clientDescriptor, SHUT_RDWR);
    }
    serve(client);
    {
      std::lock_guard<std::mutex> lock(m_stateLock);
      m_clientDescriptor = -1;
      // Closed under the lock so that stopThread never shuts down a descriptor number after it was
      // closed and possibly reused.
      client.close();
    }
  }
  m_boundPort.store(0);
  m_boundAddress.store(0);
  KAV_TRACE(KAVT, "QbinDebugServer: stopped listening");
}

void QbinDebugServer::serve(KavSocket& client) {
  // The whole request has to arrive within the time-out: a client that
  // sends a byte now and then does not hold the server longer.
  const int timeOut = m_receiveTimeOut.load();
  // A negative time-out makes the deadline now: readPart then reads nothing and the connection is
  // dropped. With 5000 ms, the header and the body together must arrive within 5 s.
  const std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut < 0 ? 0 : timeOut);
  auto readPart = [&](unsigned char* to, unsigned int n) {
    unsigned int total = 0;
    while (total < n) {
      const long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      // Each read waits only for the time left, so the deadline bounds the whole request rather
      // than each read.
      if (left <= 0) break;
      client.setTimeOut(static_cast<int>(left));
      const int got = client.read(reinterpret_cast<char*>(to) + total, n - total);
      if (got < 1) break;
      total += static_cast<unsigned int>(got);
    }
    return total;
  };

  unsigned char header[4];
  if (readPart(header, 4) != 4) {
    KAV_TRACE(KAVT, "QbinDebugServer: no request length, closed");
    return;
  }
  const unsigned int length = get32(header);
  // An oversized length closes the connection with no reply.
  if (length > kMaxLength) {
    KAV_TRACE(KAVE, "QbinDebugServer: request length %u above %u, closed", length, kMaxLength);
    return;
  }
  // length was checked against kMaxLength before this read.
  unsigned char body[kBufferSize];
  // A length of 0 reads nothing and passes. runRequest then finds no command code and replies with
  // only a zero length word, 4 bytes.
  if (readPart(body, length) != length) {
    KAV_TRACE(KAVT, "QbinDebugServer: request of %u bytes incomplete, closed", length);
    return;
  }
  kavstl::vector<unsigned char> reply;
  runRequest(body, length, reply);
  const int written = client.write(reinterpret_cast<const char*>(reply.data()), static_cast<unsigned int>(reply.size()));
  if (written != static_cast<int>(reply.size())) {
    KAV_TRACE(KAVE, "QbinDebugServer: reply of %u bytes not written errno=%d", static_cast<unsigned int>(reply.size()),
              client.getErrno());
    return;
  }
  // Closing with unread bytes of the client (more than it announced) would
  // reset the connection and could destroy the reply on its way: end the
  // sending side, then take what is left until the client closes, for a
  // short while at most.
  ::shutdown(client.getDescriptor(), SHUT_WR);
  const std::chrono::steady_clock::time_point lingerEnd =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
  char rest[256];
  for (;;) {
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(lingerEnd - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    client.setTimeOut(static_cast<int>(left));
    // The drain ends when the client closes (0), on an error, or when kLingerMs has passed.
    if (client.read(rest, sizeof rest) < 1) break;
  }
}

// Takes the same framing as the socket, a length word and then the body, from memory. Bytes after
// the announced body are ignored. Returns false with an empty reply for a buffer under 4 bytes, a
// length above kMaxLength, or a body shorter than announced.
bool QbinDebugServer::processRequest(const unsigned char* request, size_t size, kavstl::vector<unsigned char>& reply) {
  reply.clear();
  if (request == nullptr || size < 4) return false;
  const unsigned int length = get32(request);
  if (length > kMaxLength) {
    KAV_TRACE(KAVE, "QbinDebugServer: request length %u above %u, dropped", length, kMaxLength);
    return false;
  }
  // size is at least 4 here, so the subtraction cannot wrap: size 10 with length 8 leaves 6 < 8
  // and fails.
  if (size - 4 < length) return false;
  runRequest(request + 4, length, reply);
  return true;
}

void QbinDebugServer::runRequest(const unsigned char* body, unsigned int length, kavstl::vector<unsigned char>& reply) {
  // m_buffer is shared by the socket thread and any processRequest callers; this lock keeps each
  // request's copy, handling and reply together.
  std::lock_guard<std::mutex> guard(m_bufferLock);
  std::memcpy(m_buffer, body, length);
  // Reply fields beyond the request hold 0, never an earlier request's bytes.
  std::memset(m_buffer + length, 0, kBufferSize - length);
  unsigned int replyLength = 0;
  if (length < kWord) {
    KAV_TRACE(KAVE, "QbinDebugServer: request of %u bytes has no command code", length);
  } else {
    executeCmd(length, replyLength);
  }
  // Caps whatever length a handler reported at the buffer size.
  if (replyLength > kBufferSize) replyLength = kBufferSize;
  reply.resize(4 + replyLength);
  // Every reply is a length word followed by that many buffer bytes; a NOP or an unknown command
  // gives the 4-byte reply 0.
  put32(reply.data(), replyLength);
  if (replyLength != 0) std::memcpy(reply.data() + 4, m_buffer, replyLength);
}

// offset is a byte offset into the request: word(0) is the command code, word(4) the first
// parameter.
unsigned int QbinDebugServer::word(unsigned int offset) const { return get32(m_buffer + offset); }

// Accepts only an exact length. On a mismatch it writes kRefused into word 0, optionally zeroes
// word 1, and reports the command's normal reply length, so the client still gets a reply of the
// expected size. For example, a 12-byte get-cycle request gets kRefused with a 16-byte reply.
bool QbinDebugServer::checkLength(unsigned int length, unsigned int expected, unsigned int replyLength,
                                  bool zeroSecondWord, unsigned int& reply) {
  if (length == expected) return true;
  KAV_TRACE(KAVE, "QbinDebugServer: command %u with %u bytes, %u expected", word(0), length, expected);
  put32(m_buffer, kRefused);
  if (zeroSecondWord) put32(m_buffer + 4, 0);
  reply = replyLength;
  return false;
}

void QbinDebugServer::putResult(unsigned int result, unsigned int& replyLength) {
  put32(m_buffer, result);
  replyLength = kWord;
}

// Each handler sets replyLength itself; CMD_NOP and unknown codes leave the reply empty.
void QbinDebugServer::executeCmd(unsigned int length, unsigned int& replyLength) {
  const unsigned int code = word(0);
  KAV_TRACE(KAVT, "QbinDebugServer: command %u length %u", code, length);
  switch (code) {
    case CMD_NOP:
      replyLength = 0;
      break;
    case CMD_GET_CYCLE:
      executeCmdGetCycle(length, replyLength);
      break;
    case CMD_SET_CYCLE:
      executeCmdSetCycle(length, replyLength);
      break;
    case CMD_SELECT:
      executeCmdSelect(length, replyLength);
      break;
    case CMD_I2C_READ:
      executeCmdIicRead(length, replyLength);
      break;
    case CMD_I2C_WRITE:
      executeCmdIicWrite(length, replyLength);
      break;
    case CMD_I2C_RESET_IRQ:
      executeCmdIicResetIrq(length, replyLength);
      break;
    case CMD_DIO_READ:
      executeCmdDioRead(length, replyLength);
      break;
    case CMD_DIO_WRITE:
      executeCmdDioWrite(length, replyLength);
      break;
    case CMD_PLD_SET_CONFIG:
      executeCmdDioPldSetConfig(length, replyLength);
      break;
    case CMD_PLD_GET_CONFIG:
      executeCmdDioPldGetConfig(length, replyLength);
      break;
    case CMD_WRITE_XML_DUMP:
      executeCmdWriteXmlDump(length, replyLength);
      break;
    case CMD_READ_CARD_STATES:
      executeCmdReadCardStates(length, replyLength);
      break;
    case CMD_READ_CLOCK_REGISTERS:
      executeCmdReadClockRegisters(length, replyLength);
      break;
    case CMD_PLD_GET_TABLE_CONTROL:
      executeCmdDioPldGetTableControl(length, replyLength);
      break;
    case CMD_PLD_SET_TABLE_CONTROL:
      executeCmdDioPldSetTableControl(length, replyLength);
      break;
    case CMD_SET_DEBUG_MODE:
      executeCmdSetDebugMode(length, replyLength);
      break;
    case CMD_SET_PROPAGATION_MODE:
      executeCmdSetPropagationMode(length, replyLength);
      break;
    case CMD_DISABLE_ALL_PROPAGATION:
      executeCmdDisableAllPropagation(length, replyLength);
      break;
    default:
      KAV_TRACE(KAVE, "QbinDebugServer: unknown command %u", code);
      replyLength = 0;
      break;
  }
}

void QbinDebugServer::executeCmdGetCycle(unsigned int length, unsigned int& replyLength) {
  // A 16-byte request gives a 16-byte reply: the result in word 0 and the cycle time in word 1.
  if (!checkLength(length, 16, 16, false, replyLength)) return;
  unsigned int cycleTime = 0;
  const unsigned int rc = kavosc::oscillator_get_cycle_time(cycleTime);
  put32(m_buffer, rc);
  put32(m_buffer + 4, cycleTime);
  replyLength = 16;
}

void QbinDebugServer::executeCmdSetCycle(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 16, kWord, false, replyLength)) return;
  const unsigned int cycleTime = word(4);
  // Only byte 11 is looked at, and only the value 1 forces; any other value steers. The range in
  // word 12 is used only when forcing.
  const unsigned int force = m_buffer[11];
  const unsigned int range = word(12);
  unsigned int rc = 0;
  // A cycle time of 0 changes nothing and replies with result 0.
  if (cycleTime == 0) {
    KAV_TRACE(KAVT, "QbinDebugServer: cycle time 0, nothing done");
  } else if (force == 1) {
    rc = kavosc::oscillator_force_cycle_time(cycleTime, kavosc::cycleTimeRangeOf(range));
  } else {
    rc = kavosc::oscillator_steer_cycle_time(cycleTime);
  }
  putResult(rc, replyLength);
}

void QbinDebugServer::executeCmdSelect(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 12, kWord, false, replyLength)) return;
  const unsigned int set = word(4);
  const unsigned int mode = word(8);
  const unsigned int rc = kavosc::oscillator_select(static_cast<kavosc::OscCardSet_t>(set),
                                                    static_cast<kavosc::OscSelectionMode_t>(mode));
  // Redundant selection also turns on propagation for all four entries of both 0 and 1. Those
  // results are only traced; the reply carries the select result alone.
  if (mode == kavosc::OSC_SELECTION_REDUNDANT) {
    const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(4, kavosc::PROPAGATION_ON);
    const unsigned int rc0 = kavosc::oscillator_set_propagation_mode(0, on);
    const unsigned int rc1 = kavosc::oscillator_set_propagation_mode(1, on);
    KAV_TRACE(KAVT, "QbinDebugServer: propagation rc=0x%08X,0x%08X", rc0, rc1);
  }
  putResult(rc, replyLength);
}

void QbinDebugServer::executeCmdIicRead(unsigned int length, unsigned int& replyLength) {
  // The 32-byte request carries slot, hwa, port, address and offset in words 4 to 20 and the byte
  // count in word 24. A wrong length gives a 12-byte reply of kRefused and 0.
  if (!checkLength(length, 32, 12, true, replyLength)) return;
  const unsigned int n = word(24);
  if (n > kMaxLength - kI2cReadOverhead) {
    KAV_TRACE(KAVE, "QbinDebugServer: I2C read of %u bytes does not fit", n);
    put32(m_buffer, kRefused);
    put32(m_buffer + 4, 0);
    replyLength = 12;
    return;
  }
  const unsigned int slot = word(4), hwa = word(8), port = word(12), address = word(16), offset = word(20);
  unsigned int count = n;
  // The data go where the reply carries them; the parameters were read.
  const unsigned int rc = kav::i2c_read(slot, hwa, port, address, offset, m_buffer + 8, count);
  if (rc != 0) {
    put32(m_buffer, rc);
    put32(m_buffer + 4, 0);
    replyLength = 12;
    return;
  }
  // A count above the one requested is clipped to it, so the reply never claims more than n bytes.
  if (count > n) count = n;
  put32(m_buffer, 0);
  put32(m_buffer + 4, count);
  // The reply is the result, the count and then the data, count + kI2cReadOverhead bytes in all.
  replyLength = count + kI2cReadOverhead;
}

// A request under 32 bytes is refused through checkLength with a 4-byte reply. The data count sits
// in word 24 and the data start at kI2cHeaderLength. The 64-bit sums keep a count near 2^32 from
// wrapping past the checks.
bool QbinDebugServer::checkIicData(unsigned int length, const char* what, unsigned int& n,
                                   unsigned int& replyLength) {
  if (length < 32) {
    checkLength(length, 32, kWord, false, replyLength);
    return false;
  }
  n = word(24);
  // The data must lie inside this request: bytes beyond it are not the
  // client's.
  if (static_cast<unsigned long long>(n) + 31 > kMaxLength ||
      static_cast<unsigned long long>(n) + kI2cHeaderLength > length) {
    KAV_TRACE_STR(KAVE, "QbinDebugServer: I2C %s of %u bytes in a request of %u refused", what, n, length);
    putResult(kRefused, replyLength);
    return false;
  }
  return true;
}

// The request uses the same header layout as an I2C read, with the data to write after it; the
// reply is the result word.
void QbinDebugServer::executeCmdIicWrite(unsigned int length, unsigned int& replyLength) {
  unsigned int n = 0;
  if (!checkIicData(length, "write", n, replyLength)) return;
  putResult(kav::i2c_write(word(4), word(8), word(12), word(16), word(20), m_buffer + kI2cHeaderLength, n),
            replyLength);
}

// Same layout and checks as an I2C write.
void QbinDebugServer::executeCmdIicResetIrq(unsigned int length, unsigned int& replyLength) {
  unsigned int n = 0;
  if (!checkIicData(length, "interrupt reset", n, replyLength)) return;
  putResult(kav::i2c_resetIrq(word(4), word(8), word(12), word(16), word(20), m_buffer + kI2cHeaderLength, n),
            replyLength);
}

void QbinDebugServer::executeCmdDioRead(unsigned int length, unsigned int& replyLength) {
  // Reply of 8 bytes: the result and the level read; a wrong length gives kRefused and 0.
  if (!checkLength(length, 16, 8, true, replyLength)) return;
  unsigned int level = 0;
  const unsigned int rc = kav::dio_readLevel(word(4), word(8), word(12), level);
  put32(m_buffer, rc);
  put32(m_buffer + 4, level);
  replyLength = 8;
}

void QbinDebugServer::executeCmdDioWrite(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 24, kWord, false, replyLength)) return;
  putResult(kav::dio_writeLevel(word(4), word(8), word(12), word(16), word(20)), replyLength);
}

void QbinDebugServer::executeCmdDioPldSetConfig(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 24, kWord, false, replyLength)) return;
  putResult(kav::dio_pldSetConfig(word(4), word(8), word(12), word(16), word(20)), replyLength);
}

void QbinDebugServer::executeCmdDioPldGetConfig(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 20, 8, false, replyLength)) return;
  unsigned int value = 0;
  const unsigned int rc = kav::dio_pldGetConfig(word(4), word(8), word(12), word(16), value);
  put32(m_buffer, rc);
  put32(m_buffer + 4, value);
  replyLength = 8;
}

// The dump's name is only traced; the reply carries 0 whatever dumpXml did.
void QbinDebugServer::executeCmdWriteXmlDump(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, kWord, kWord, false, replyLength)) return;
  const kavstl::string name = DumpTree::getInstance()->dumpXml(KavPtr<const QueryBase>(get_tree_root()));
  KAV_TRACE_STR(KAVT, "QbinDebugServer: tree dump %s", name);
  putResult(0, replyLength);
}

void QbinDebugServer::executeCmdReadCardStates(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, kWord, kCardStatesReplyLength, false, replyLength)) return;
  // The status is read once; toWire runs only when the read succeeded, and otherwise the encoded
  // reply carries the failing result. The reply length is fixed.
  kavosc::RedundantOscillatorStatus_t status{};
  WireCardStates wire;
  wire.result = kavosc::oscillator_read_status(status);
  if (wire.result == 0) toWire(status, wire);
  encodeCardStates(wire, m_buffer);
  replyLength = kCardStatesReplyLength;
}

void QbinDebugServer::executeCmdReadClockRegisters(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, kWord, kClockRegistersReplyLength, false, replyLength)) return;
  kavosc::RedundantOscillatorStatus_t status{};
  WireClockRegisters wire;
  wire.result = kavosc::oscillator_read_status(status);
  if (wire.result == 0) toWire(status, wire);
  encodeClockRegisters(wire, m_buffer);
  replyLength = kClockRegistersReplyLength;
}

void QbinDebugServer::executeCmdDioPldGetTableControl(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 20, 8, false, replyLength)) return;
  unsigned int value = 0;
  const unsigned int rc = kav::dio_pldGetTableControl(word(4), word(8), word(12), word(16), value);
  put32(m_buffer, rc);
  put32(m_buffer + 4, value);
  replyLength = 8;
}

void QbinDebugServer::executeCmdDioPldSetTableControl(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 24, kWord, false, replyLength)) return;
  putResult(kav::dio_pldSetTableControl(word(4), word(8), word(12), word(16), word(20)), replyLength);
}

void QbinDebugServer::executeCmdSetDebugMode(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 8, kWord, false, replyLength)) return;
  // Only byte 4 is tested: any non-zero value turns debug mode on.
  putResult(kavosc::oscillator_set_debug_mode(m_buffer[4] != 0), replyLength);
}

void QbinDebugServer::executeCmdSetPropagationMode(unsigned int length, unsigned int& replyLength) {
  if (!checkLength(length, 24, kWord, false, replyLength)) return;
  kavstl::vector<kavosc::SwitchoverPropagationMode_t> modes;
  // Word 4 names the target, and the four modes follow at bytes 8, 12, 16 and 20, which makes 24
  // bytes in all.
  for (unsigned int i = 0; i < 4; ++i) modes.push_back(static_cast<kavosc::SwitchoverPropagationMode_t>(word(8 + 4 * i)));
  putResult(kavosc::oscillator_set_propagation_mode(word(4), modes), replyLength);
}

void QbinDebugServer::executeCmdDisableAllPropagation(unsigned int length, unsigned int& replyLength) {
  // A bare 4-byte command; the reply is the result word.
  if (!checkLength(length, kWord, kWord, false, replyLength)) return;
  putResult(kavosc::oscillator_disable_all_propagation(), replyLength);
}
