/*
 * Turns one parsed invocation into one or more request bodies, exchanges them through the
 * transport, checks each reply's length and leading result word, and prints the decoded values as
 * text or JSON. run records the invocation and resets m_result, which every helper reads, so it
 * must come first. Most verbs take one generic path: call, then fixedReply with their reply's
 * fixed length. I2C get, I2C dump, status and registers have their own runners, because their
 * replies vary in length, need many requests or need decoding. Failures are written to err and
 * mapped onto the ExitCode values.
 */
#include "tools/kavdbg/VerbRunner.h"

#include <cstdio>
#include <ostream>

#include "kav/kavdbg_wire.h"
#include "tools/kavdbg/ExitCode.h"
#include "tools/kavdbg/I2cDumpGrid.h"
#include "tools/kavdbg/StatusFormatter.h"

namespace kavdbg {

using nlohmann::ordered_json;
namespace w = kavdbg_wire;

namespace {

// digits is the minimum width, padded with zeros: hex(0x1f, 8) gives "0x0000001f", and the default
// 0 adds no padding.
std::string hex(std::uint32_t v, int digits = 0) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*x", digits, v);
  return buf;
}

// Singular only for exactly one: "1 byte", "0 bytes", "2 bytes".
std::string bytesText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Bytes a dump asks for at a time: one row of the grid.
constexpr std::uint32_t kDumpBlock = 16;

}  // namespace

VerbRunner::VerbRunner(Transport& transport, std::ostream& out, std::ostream& err)
    : m_transport(transport), m_out(out), m_err(err) {}

// Several verbs share one wire command: steer and force both set the cycle, and get and dump both
// read I2C. NOP and NONE fall through to CMD_NOP.
std::uint32_t VerbRunner::commandCode(Verb verb) {
  switch (verb) {
    case Verb::CYCLE_GET: return w::CMD_GET_CYCLE;
    case Verb::CYCLE_STEER:
    case Verb::CYCLE_FORCE: return w::CMD_SET_CYCLE;
    case Verb::SELECT: return w::CMD_SELECT;
    case Verb::I2C_GET:
    case Verb::I2C_DUMP: return w::CMD_I2C_READ;
    case Verb::I2C_SET: return w::CMD_I2C_WRITE;
    case Verb::I2C_RESET_IRQ: return w::CMD_I2C_RESET_IRQ;
    case Verb::DIO_GET: return w::CMD_DIO_READ;
    case Verb::DIO_SET: return w::CMD_DIO_WRITE;
    case Verb::PLD_GET_CONFIG: return w::CMD_PLD_GET_CONFIG;
    case Verb::PLD_SET_CONFIG: return w::CMD_PLD_SET_CONFIG;
    case Verb::PLD_GET_TABLE: return w::CMD_PLD_GET_TABLE_CONTROL;
    case Verb::PLD_SET_TABLE: return w::CMD_PLD_SET_TABLE_CONTROL;
    case Verb::STATUS: return w::CMD_READ_CARD_STATES;
    case Verb::REGISTERS: return w::CMD_READ_CLOCK_REGISTERS;
    case Verb::DUMP: return w::CMD_WRITE_XML_DUMP;
    case Verb::DEBUG: return w::CMD_SET_DEBUG_MODE;
    case Verb::PROPAGATION: return w::CMD_SET_PROPAGATION_MODE;
    case Verb::PROPAGATION_OFF: return w::CMD_DISABLE_ALL_PROPAGATION;
    case Verb::NOP:
    case Verb::NONE: break;
  }
  return w::CMD_NOP;
}

Bytes VerbRunner::request(Verb verb, const std::vector<std::uint32_t>& words, const std::vector<std::uint8_t>& data) {
  const std::uint32_t code = commandCode(verb);
  Bytes body;
  if (verb == Verb::DEBUG) {
    // The server reads the flag as the byte at offset 4, not as a word.
    body.assign(8, 0);
    w::put32(body.data(), code);
    // Any nonzero word becomes 1, and no word at all sends 0.
    body[4] = words.empty() ? 0 : static_cast<unsigned char>(words[0] != 0);
    return body;
  }
  if (verb == Verb::I2C_SET || verb == Verb::I2C_RESET_IRQ) {
    // Header with the count at offset 24, the data from offset 28; never
    // shorter than 32, the least the server takes.
    const std::size_t length = w::kI2cHeaderLength + data.size();
    // A body shorter than 32 bytes is padded with zeros up to 32.
    body.assign(length < 32 ? 32 : length, 0);
    w::put32(body.data(), code);
    // At most five words fit before the count at offset 24, because 4 + 4*5 = 24.
    for (std::size_t i = 0; i < 5 && i < words.size(); ++i) w::put32(body.data() + 4 + 4 * i, words[i]);
    w::put32(body.data() + 24, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), body.begin() + w::kI2cHeaderLength);
    return body;
  }
  // The generic body is the code followed by each word as 32 bits, so three words make 16 bytes.
  body.assign(4 + 4 * words.size(), 0);
  w::put32(body.data(), code);
  for (std::size_t i = 0; i < words.size(); ++i) w::put32(body.data() + 4 + 4 * i, words[i]);
  if (verb == Verb::I2C_GET || verb == Verb::I2C_DUMP) body.resize(32, 0);  // 3 words without meaning
  return body;
}

// Both failure kinds print the transport's message under the verb name. Only OK moves the reply
// body out.
int VerbRunner::call(const Bytes& req, Bytes& body) {
  Exchange x = m_transport.exchange(req);
  if (x.status == Exchange::CONNECT_FAILED) {
    m_err << "kavdbg: " << m_inv->name << ": " << x.message << "\n";
    return EXIT_CONNECT;
  }
  if (x.status == Exchange::BAD_REPLY) {
    m_err << "kavdbg: " << m_inv->name << ": " << x.message << "\n";
    return EXIT_MALFORMED;
  }
  body = std::move(x.body);
  return EXIT_DONE;
}

// what is appended to the expected size, for example " or more". An empty reply is explained as
// the server not knowing the command, and its code is given.
int VerbRunner::wrongLength(std::size_t expected, std::size_t got, const std::string& what) {
  m_err << "kavdbg: " << m_inv->name << ": malformed reply: expected " << bytesText(expected) << what << ", got ";
  if (got == 0)
    m_err << "an empty reply (the server does not know command " << commandCode(m_inv->verb) << ")\n";
  else
    m_err << bytesText(got) << "\n";
  return EXIT_MALFORMED;
}

// The result is stored first so that the JSON line printed here carries it under "result" next to
// refused: true.
int VerbRunner::refused(std::uint32_t result) {
  m_result = result;
  if (m_inv->json) print(ordered_json{{"refused", true}}, "");
  m_err << "kavdbg: " << m_inv->name << ": refused, result " << hex(result) << "\n";
  return EXIT_REFUSED;
}

// The length is checked before the result is read, so a short body never reaches get32. For
// example, an 8-byte reply expected at 16 returns false with exit code 4.
bool VerbRunner::fixedReply(const Bytes& body, std::size_t length, int& code) {
  if (body.size() != length) {
    code = wrongLength(length, body.size());
    return false;
  }
  const std::uint32_t result = w::get32(body.data());
  if (result != 0) {
    code = refused(result);
    return false;
  }
  code = EXIT_DONE;
  return true;
}

// JSON output is a single line: verb, then result (for every verb but nop), then j's keys, and
// update lets j overwrite any of these. Text mode prints text as given, so an empty text prints
// nothing.
void VerbRunner::print(ordered_json j, const std::string& text) {
  if (m_inv->json) {
    ordered_json all{{"verb", m_inv->name}};
    if (m_inv->verb != Verb::NOP) all["result"] = m_result;
    all.update(j);
    m_out << all.dump() << "\n";
  } else {
    m_out << text;
  }
}

// m_inv and m_result must be set first, because call, print and the reporting helpers read them.
int VerbRunner::run(const Invocation& inv) {
  m_inv = &inv;
  m_result = 0;
  switch (inv.verb) {
    case Verb::I2C_GET: return runI2cGet();
    case Verb::I2C_DUMP: return runI2cDump();
    case Verb::STATUS: return runStatus();
    case Verb::REGISTERS: return runRegisters();
    // NONE is never sent to the server.
    case Verb::NONE: return EXIT_USAGE;
    default: break;
  }
  Bytes body;
  int code = call(request(inv.verb, inv.words, inv.data), body);
  if (code != EXIT_DONE) return code;

  switch (inv.verb) {
    case Verb::NOP:
      // nop expects an empty reply; any byte in it is reported as the wrong length.
      if (!body.empty()) return wrongLength(0, body.size());
      print(ordered_json::object(), "");
      return EXIT_DONE;
    case Verb::CYCLE_GET: {
      // The cycle reply is 16 bytes: the result, then the cycle time in picoseconds at offset 4.
      // The remaining 8 bytes are not read.
      if (!fixedReply(body, 16, code)) return code;
      const std::uint32_t ps = w::get32(body.data() + 4);
      ordered_json j{{"cycle_time_ps", ps}};
      // The same null rule as in the status JSON: no MHz for 0 or for the unreadable marker.
      j["mhz"] = ps == 0 || ps == 0xFFFFFFFFu ? ordered_json(nullptr) : ordered_json(1e6 / ps);
      print(j, StatusFormatter::cycleTimeText(ps) + "\n");
      return EXIT_DONE;
    }
    case Verb::DIO_GET: {
      if (!fixedReply(body, 8, code)) return code;
      const std::uint32_t level = w::get32(body.data() + 4);
      // The level prints as eight hex digits, for example 0x00000005.
      print({{"level", level}}, hex(level, 8) + "\n");
      return EXIT_DONE;
    }
    case Verb::PLD_GET_CONFIG:
    case Verb::PLD_GET_TABLE: {
      if (!fixedReply(body, 8, code)) return code;
      const std::uint32_t value = w::get32(body.data() + 4);
      print({{inv.verb == Verb::PLD_GET_CONFIG ? "config" : "control", value}}, hex(value) + "\n");
      return EXIT_DONE;
    }
    case Verb::DUMP:
      // The reply names no file: the server writes the next file of its
      // ring (KVOM_DUMPXML_FILENAME, KVOM_DUMPXML_FILECOUNT).
      if (!fixedReply(body, 4, code)) return code;
      print(ordered_json::object(),
            "XML dump written on the server, to the next file of its ring (KVOM_DUMPXML_FILENAME<n>.xml)\n");
      return EXIT_DONE;
    default:
      // Every other command answers its result alone.
      if (!fixedReply(body, 4, code)) return code;
      print(ordered_json::object(), "");
      return EXIT_DONE;
  }
}

// words[4] is the offset and words[5] the count asked for, so the invocation must carry at least
// six words.
int VerbRunner::runI2cGet() {
  const std::uint32_t asked = m_inv->words[5];
  Bytes body;
  int code = call(request(m_inv->verb, m_inv->words, m_inv->data), body);
  if (code != EXIT_DONE) return code;
  // Failure: 12 bytes (result, 0, 4 more); success: result 0, the count n,
  // n bytes and 3 more.
  if (body.size() < w::kI2cReadOverhead) return wrongLength(w::kI2cReadOverhead, body.size(), " or more");
  const std::uint32_t result = w::get32(body.data());
  if (result != 0) {
    // A refusal must be exactly 12 bytes long; any other length counts as malformed rather than
    // refused.
    if (body.size() != 12) return wrongLength(12, body.size(), " with result " + hex(result));
    return refused(result);
  }
  const std::uint32_t n = w::get32(body.data() + 4);
  // More bytes than were asked for is malformed; fewer are accepted, with a note on err below.
  if (n > asked) {
    m_err << "kavdbg: " << m_inv->name << ": malformed reply: " << n << " bytes read, " << asked << " asked for\n";
    return EXIT_MALFORMED;
  }
  // The length must match the count exactly: n = 2 needs exactly 2 + kI2cReadOverhead bytes.
  if (body.size() != n + w::kI2cReadOverhead)
    return wrongLength(n + w::kI2cReadOverhead, body.size(), " for " + bytesText(n) + " read");
  ordered_json data = ordered_json::array();
  std::string text;
  for (std::uint32_t i = 0; i < n; ++i) {
    data.push_back(body[8 + i]);
    text += (i == 0 ? "" : " ") + hex(body[8 + i], 2);
  }
  // A short read still exits with 0, with the shortfall noted on err.
  if (n < asked) m_err << "kavdbg: " << m_inv->name << ": " << n << " of " << bytesText(asked) << " read\n";
  print({{"offset", m_inv->words[4]}, {"count", n}, {"data", data}}, n == 0 ? "" : text + "\n");
  return EXIT_DONE;
}

// Reads the 256 offsets in 16 requests of one 16-byte row each. words keeps the invocation's first
// four words and appends the offset and the count. A refused row leaves its cells unread and the
// dump goes on, while a transport or length failure stops it at once.
int VerbRunner::runI2cDump() {
  I2cDumpGrid grid;
  std::uint32_t firstFailure = 0;
  unsigned failedRows = 0;
  for (std::uint32_t offset = 0; offset < 256; offset += kDumpBlock) {
    std::vector<std::uint32_t> words = m_inv->words;
    words.resize(4);
    words.push_back(offset);
    words.push_back(kDumpBlock);
    Bytes body;
    const int code = call(request(Verb::I2C_DUMP, words, {}), body);
    if (code != EXIT_DONE) return code;
    if (body.size() < w::kI2cReadOverhead)
      return wrongLength(w::kI2cReadOverhead, body.size(), " or more at offset " + hex(offset, 2));
    const std::uint32_t result = w::get32(body.data());
    if (result != 0) {
      if (body.size() != 12) return wrongLength(12, body.size(), " with result " + hex(result));
      // Only the first refusal's result is kept, for m_result and the message; later refusals are
      // only counted.
      if (failedRows++ == 0) firstFailure = result;
      continue;
    }
    const std::uint32_t n = w::get32(body.data() + 4);
    // A count over 16, or a body whose length disagrees with the count, is malformed.
    if (n > kDumpBlock || body.size() != n + w::kI2cReadOverhead) {
      m_err << "kavdbg: " << m_inv->name << ": malformed reply at offset " << hex(offset, 2) << ": " << n
            << " bytes read of " << kDumpBlock << " in " << bytesText(body.size()) << "\n";
      return EXIT_MALFORMED;
    }
    for (std::uint32_t i = 0; i < n; ++i) grid.set(offset + i, body[8 + i]);
  }
  // The grid is printed even when rows failed, with those rows shown as XX. Exit code 1 then
  // follows with a note such as "2 of 16 rows".
  m_result = firstFailure;
  print({{"data", grid.json()}}, grid.text());
  if (failedRows == 0) return EXIT_DONE;
  m_err << "kavdbg: " << m_inv->name << ": refused, result " << hex(firstFailure) << " (" << failedRows << " of "
        << 256 / kDumpBlock << " rows)\n";
  return EXIT_REFUSED;
}

int VerbRunner::runStatus() {
  Bytes body;
  int code = call(request(m_inv->verb, m_inv->words, m_inv->data), body);
  if (code != EXIT_DONE) return code;
  // decodeCardStates runs only after fixedReply has confirmed the exact reply length and a result
  // of 0.
  if (!fixedReply(body, w::kCardStatesReplyLength, code)) return code;
  const w::WireCardStates s = w::decodeCardStates(body.data());
  print(StatusFormatter::statusJson(s), StatusFormatter::statusText(s));
  return EXIT_DONE;
}

int VerbRunner::runRegisters() {
  Bytes body;
  int code = call(request(m_inv->verb, m_inv->words, m_inv->data), body);
  if (code != EXIT_DONE) return code;
  // As with status, the fixed length and a zero result are checked before decodeClockRegisters
  // reads the body.
  if (!fixedReply(body, w::kClockRegistersReplyLength, code)) return code;
  const w::WireClockRegisters r = w::decodeClockRegisters(body.data());
  print(StatusFormatter::registersJson(r), StatusFormatter::registersText(r));
  return EXIT_DONE;
}

}  // namespace kavdbg
