// The debug server's command-line client: the request each verb sends, the
// replies it accepts and how it prints them, and its exit codes, in process
// through a recording transport and as the built program against a fake
// server on a loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kav/kavdbg_wire.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tools/kavdbg/CommandLine.h"
#include "tools/kavdbg/DebugClient.h"
#include "tools/kavdbg/ExitCode.h"
#include "tools/kavdbg/I2cDumpGrid.h"
#include "tools/kavdbg/StatusFormatter.h"
#include "tools/kavdbg/VerbRunner.h"

namespace {

using kavdbg::Bytes;
using kavdbg::Exchange;
namespace w = kavdbg_wire;

// "00000002 000003e3" -> the bytes; spaces are ignored.
Bytes hexBytes(const std::string& text) {
  Bytes b;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  // Takes two digits per byte, left to right, once the spaces are gone; an odd last digit has no
  // partner and is dropped, so "abc" gives the single byte 0xab. A pair that is not hex makes
  // stoul throw, which fails the test that called it.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    b.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// Renders bytes as lower-case hex with a space before every fourth byte, so a body reads in the
// same word groups as the request strings. For example, 00 00 00 02 03 gives "00000002 03". Tests
// compare hexText of both sides so that a mismatch prints readable words.
std::string hexText(const Bytes& b) {
  std::string s;
  char cell[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%02x", b[i]);
    // The space goes before bytes 4, 8, 12 and so on, never before the first. A body whose length
    // is not a multiple of four ends in a short group, like the trailing "ff" of the five-byte i2c
    // set case.
    if (i > 0 && i % 4 == 0) s += ' ';
    s += cell;
  }
  return s;
}

// Packs each value into four bytes with put32, in the order given. The hex tables spell these
// words most significant byte first, which is how the client reads them back: "00000003" is a
// count of 3.
Bytes words(std::initializer_list<std::uint32_t> values) {
  Bytes b(4 * values.size());
  std::size_t i = 0;
  // The i++ inside the offset advances one word per value, so the buffer sized at 4 * count is
  // filled exactly.
  for (std::uint32_t v : values) w::put32(b.data() + 4 * i++, v);
  return b;
}

// A reply with the length a command has on success and result 0; I2C reads
// return the bytes 0x10, 0x11, ... of the count asked for.
Bytes goodReply(const Bytes& request) {
  // Dispatches on the first word of the request, the command code. This needs a request of at
  // least four bytes, and every verb's request has that.
  const std::uint32_t code = w::get32(request.data());
  switch (code) {
    case w::CMD_NOP: return {};
    // The cycle reply is four words: result 0, the cycle time 995, and two zero words. The 16
    // bytes are what the client insists on, as the malformed-reply cases show.
    case w::CMD_GET_CYCLE: return words({0, 995, 0, 0});
    case w::CMD_I2C_READ: {
      // The count asked for is the seventh word, at offset 24: code, slot, hardware access, port,
      // address, offset, count. For "i2c get 16 1 2 104 32 12" that word is 0x0c, so the reply
      // carries the bytes 0x10 to 0x1b.
      const std::uint32_t n = w::get32(request.data() + 24);
      Bytes b = words({0, n});
      for (std::uint32_t i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(0x10 + i));
      // Three zero bytes close the frame: 8 bytes of header, then n data bytes, then 3. A read of
      // 4 bytes is therefore 15 bytes long, and a read of 0 is the 11-byte minimum the client
      // accepts.
      b.resize(b.size() + 3, 0);
      return b;
    }
    case w::CMD_DIO_READ:
    case w::CMD_PLD_GET_CONFIG:
    // DIO reads and both PLD getters answer with a result word and one value word. The value
    // 0x80000001 is only something non-zero for the printers to show.
    case w::CMD_PLD_GET_TABLE_CONTROL: return words({0, 0x80000001});
    // Status and registers replies are zero-filled buffers of exactly the wire lengths, 316 and
    // 444 bytes in the malformed messages. The leading zero is result 0, so the client accepts
    // them and prints all-zero fields.
    case w::CMD_READ_CARD_STATES: return Bytes(w::kCardStatesReplyLength, 0);
    case w::CMD_READ_CLOCK_REGISTERS: return Bytes(w::kClockRegistersReplyLength, 0);
    // Every other command gets a lone result word of 0. NOP is the exception above, because the
    // client expects an empty body for it.
    default: return words({0});
  }
}

// Records the requests; answers each with the next queued reply, or with a
// good reply when none is queued.
class RecordingTransport : public kavdbg::Transport {
 public:
  // Each request is recorded before it is answered, so a test can count requests even when the
  // queued answer is a transport failure. A queued Exchange is returned whole, status and message
  // included, which is how TransportFailuresKeepTheirExitCodes fakes a lost connection.
  Exchange exchange(const Bytes& request) override {
    requests.push_back(request);
    Exchange x;
    // When the queue has run dry, answers fall back to goodReply. A test can therefore queue fewer
    // replies than the verb sends; for example, all 16 rows of an i2c dump get good replies with
    // nothing queued.
    if (replies.empty()) {
      x.body = goodReply(request);
    } else {
      x = replies.front();
      replies.pop_front();
    }
    return x;
  }
  // Wraps a body in an Exchange and leaves the other fields at their defaults. The reply tests
  // rely on those defaults meaning a delivered reply, since queued bodies with result 0 exit 0.
  void queue(const Bytes& body) {
    Exchange x;
    x.body = body;
    replies.push_back(x);
  }

  // Every request in the order it was sent, kept across calls; the tests read it after the verb
  // has finished.
  std::vector<Bytes> requests;
  // Consumed front first, one entry per exchange.
  std::deque<Exchange> replies;
};

// The outcome of one kavdbg run: the exit code, stdout and stderr. The code stays -1 only if
// neither parse nor the runner sets it.
struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Parses the arguments as kavdbg does and runs the verb over the transport.
ToolRun runVerb(const std::vector<std::string>& args, kavdbg::Transport& transport) {
  // argv[0] is the program name, as the real main sees it. The pointers point into args, which
  // outlives this call, so they stay valid while parse and run use them.
  std::vector<const char*> argv{"kavdbg"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  ToolRun r;
  kavdbg::Invocation inv;
  // parse returns false when it has settled the exit code itself, for a usage error or for --help,
  // and stores that code in r.code. In that case no runner is built, which is why usage errors
  // send no request.
  if (kavdbg::CommandLine::parse(static_cast<int>(argv.size()), argv.data(), inv, r.code, out, err)) {
    // The runner writes to the same streams as the parser, so one ToolRun holds everything either
    // of them printed.
    kavdbg::VerbRunner runner(transport, out, err);
    r.code = runner.run(inv);
  }
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Splits on whitespace; an empty line gives no arguments at all, which the usage table uses for "a
// subcommand is required".
std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// ---- requests ---------------------------------------------------------------

struct RequestCase {
  // The command line without the program name, words separated by spaces.
  const char* argv;
  const char* request;  // the body, words in hex
};

// A fresh transport for each case. Asserting exactly one request shows that each verb sends a
// single exchange and nothing before it.
TEST(KavdbgRequests, EachVerbSendsItsCommandsRequest) {
  const RequestCase cases[] = {
      {"nop", "00000000"},
      {"cycle get", "00000002 00000000 00000000 00000000"},
      {"cycle steer 995", "00000003 000003e3 00000000 00000000"},
      {"cycle force 0x3E3", "00000003 000003e3 00000001 00000000"},
      {"cycle force 1000 slowest", "00000003 000003e8 00000001 00000001"},
      {"cycle force 1000 fastest", "00000003 000003e8 00000001 00000002"},
      {"cycle force 1000 nominal", "00000003 000003e8 00000001 00000000"},
      {"select A redundant", "00000004 00000010 00000001"},
      {"select b single", "00000004 00000020 00000002"},
      {"select none", "00000004 00000030 00000003"},
      {"i2c get 0x10 1 2 0x68 0x20", "00000005 00000010 00000001 00000002 00000068 00000020 00000001 00000000"},
      {"i2c get 16 1 2 104 32 12", "00000005 00000010 00000001 00000002 00000068 00000020 0000000c 00000000"},
      // fewer than four data bytes: padded to the 32 the server needs
      {"i2c set 0x10 1 2 0x68 0x20 0xaa 0x55",
       "00000006 00000010 00000001 00000002 00000068 00000020 00000002 aa550000"},
      {"i2c set 0x10 1 2 0x68 0x20 1 2 3 4 255",
       "00000006 00000010 00000001 00000002 00000068 00000020 00000005 01020304 ff"},
      {"i2c reset-irq 0x10 1 2 0x68 0x20", "00000007 00000010 00000001 00000002 00000068 00000020 00000000 00000000"},
      {"i2c reset-irq 0x10 1 2 0x68 0x20 0x80",
       "00000007 00000010 00000001 00000002 00000068 00000020 00000001 80000000"},
      {"dio get 0x10 0 2", "00000008 00000010 00000000 00000002"},
      {"dio set 0x10 0 2 0x80000000 0xFFFFFFFF", "00000009 00000010 00000000 00000002 80000000 ffffffff"},
      {"pld set-config 1 2 3 4 5", "0000000a 00000001 00000002 00000003 00000004 00000005"},
      {"pld get-config 1 2 3 4", "0000000b 00000001 00000002 00000003 00000004"},
      {"dump", "0000000c"},
      {"status", "0000000d"},
      {"registers", "0000000e"},
      {"pld get-table 1 2 3 4", "0000000f 00000001 00000002 00000003 00000004"},
      {"pld set-table 1 2 3 4 3", "00000010 00000001 00000002 00000003 00000004 00000003"},
      // the flag is the byte at offset 4, not the second word
      {"debug on", "00000011 01000000"},
      {"debug off", "00000011 00000000"},
      {"propagation 1 on off 1 0", "00000012 00000001 00000001 00000000 00000001 00000000"},
      {"propagation 0 1 1 1 1", "00000012 00000000 00000001 00000001 00000001 00000001"},
      {"propagation off", "00000013"},
      // global options before and after the verb
      {"--json --timeout 50 status", "0000000d"},
      {"status --port 0x6000", "0000000d"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.argv);
    RecordingTransport t;
    const ToolRun r = runVerb(split(c.argv), t);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(t.requests.size(), 1u);
    // Both sides go through hexText, so a difference shows up as misaligned words rather than raw
    // bytes.
    EXPECT_EQ(hexText(t.requests[0]), hexText(hexBytes(c.request)));
  }
}

// A dump of a 256-byte device is 16 reads of 16 bytes each, at offsets 0x00, 0x10, ..., 0xf0. With
// nothing queued, every row gets a good reply.
TEST(KavdbgRequests, I2cDumpReadsTheDeviceRowByRow) {
  RecordingTransport t;
  const ToolRun r = runVerb({"i2c", "dump", "0x10", "1", "2", "0x50"}, t);
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(t.requests.size(), 16u);
  for (std::uint32_t row = 0; row < 16; ++row) {
    SCOPED_TRACE(row);
    // Each row request is an ordinary I2C read (code 5) with the offset row * 16, a count of 16
    // and a zero padding word.
    EXPECT_EQ(hexText(t.requests[row]),
              hexText(words({5, 0x10, 1, 2, 0x50, row * 16, 16, 0})));
  }
}

// Parses a literal argv directly. The port given as hex, 0x1000, must arrive as 4096.
TEST(KavdbgRequests, GlobalOptionsReachTheInvocation) {
  const char* argv[] = {"kavdbg", "--host", "10.0.0.2", "--port", "0x1000", "--timeout", "250", "--json", "nop"};
  kavdbg::Invocation inv;
  int code = -1;
  std::ostringstream out, err;
  ASSERT_TRUE(kavdbg::CommandLine::parse(9, argv, inv, code, out, err)) << err.str();
  EXPECT_EQ(inv.host, "10.0.0.2");
  EXPECT_EQ(inv.port, 0x1000);
  EXPECT_EQ(inv.timeoutMs, 250);
  EXPECT_TRUE(inv.json);

  // With no global options, the invocation holds the built-in defaults: loopback host, port 25387,
  // a 10000 ms timeout and text output.
  const char* defaults[] = {"kavdbg", "nop"};
  kavdbg::Invocation plain;
  ASSERT_TRUE(kavdbg::CommandLine::parse(2, defaults, plain, code, out, err));
  EXPECT_EQ(plain.host, "127.0.0.1");
  EXPECT_EQ(plain.port, 25387);
  EXPECT_EQ(plain.timeoutMs, 10000);
  EXPECT_FALSE(plain.json);
}

// ---- usage ------------------------------------------------------------------

TEST(KavdbgUsage, BadArgumentsSendNothingAndExitWith2) {
  // Each case gives the arguments and a fragment that must appear in the error message.
  const struct {
    const char* argv;
    const char* message;  // part of the message on stderr
  } cases[] = {
      {"", "A subcommand is required"},
      {"frobnicate 1", "unknown verb 'frobnicate'"},
      {"--json bogus", "unknown verb 'bogus'"},
      {"cycle", "cycle needs one of: get steer force"},
      {"i2c 1 2", "i2c needs one of: get set dump reset-irq"},
      {"cycle steer", "PS is required"},
      {"cycle steer 0", "below 1"},
      {"cycle steer 12ab", "'12ab' is not a number"},
      {"cycle steer 0x", "'0x' is not a number"},
      {"cycle steer -5", "'-5' is not a number"},
      {"cycle steer 0x100000000", "above 4294967295"},
      {"cycle force 1000 quickest", "quickest"},
      {"select A", "select A needs a mode"},
      {"select none single", "select none takes no mode"},
      {"select C redundant", "C"},
      {"i2c get 1 2 3 4", "OFFSET is required"},
      {"i2c get 1 2 3 4 5 0", "below 1"},
      {"i2c get 1 2 3 4 5 2038", "above 2037"},
      {"i2c set 1 2 3 4 5", "BYTE is required"},
      {"i2c set 1 2 3 4 5 0x100", "'0x100' is above 255"},
      {"i2c dump 1 2 3", "ADDR is required"},
      {"dio set 1 2 3 4", "LEVEL is required"},
      {"pld set-table 1 2 3 4", "CONTROL is required"},
      {"debug maybe", "maybe"},
      {"debug", "STATE is required"},
      {"propagation 1 1 1", "propagation takes OSC M1 M2 M3 M4, or off"},
      {"propagation 1 on on on sideways", "'sideways' is not a number"},
      {"status extra", "extra"},
      {"--port 0 nop", "below 1"},
      {"--port 65536 nop", "above 65535"},
      {"--timeout 0 nop", "--timeout"},
  };
  // Every bad command line has to exit with EXIT_USAGE, leave the transport untouched and print a
  // message that starts with "kavdbg: " and contains the fragment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv);
    RecordingTransport t;
    const ToolRun r = runVerb(split(c.argv), t);
    EXPECT_EQ(r.code, kavdbg::EXIT_USAGE);
    EXPECT_TRUE(t.requests.empty());
    EXPECT_NE(r.err.find("kavdbg: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(KavdbgUsage, TheWriteCountIsBoundedByTheServersBuffer) {
  // 2017 bytes make the largest request the server takes (n + 31 <= 2048).
  for (const std::size_t n : {std::size_t{2017}, std::size_t{2018}}) {
    // Seven fixed arguments: the verb, slot, hardware access, port, address and offset; the data
    // bytes follow.
    std::vector<std::string> args{"i2c", "set", "1", "2", "3", "4", "5"};
    // Appends n copies of the byte 0x5a.
    args.insert(args.end(), n, "0x5a");
    RecordingTransport t;
    const ToolRun r = runVerb(args, t);
    // 2017 is the last count taken, 2018 the first one refused.
    if (n == 2017) {
      EXPECT_EQ(r.code, 0) << r.err;
      ASSERT_EQ(t.requests.size(), 1u);
      // The request is seven words, 28 bytes, followed by the data with no padding: 28 + 2017 =
      // 2045 bytes.
      EXPECT_EQ(t.requests[0].size(), 28 + n);
      // The count word at offset 24 holds the number of data bytes.
      EXPECT_EQ(w::get32(t.requests[0].data() + 24), n);
    } else {
      EXPECT_EQ(r.code, kavdbg::EXIT_USAGE);
      EXPECT_NE(r.err.find("at most 2017 bytes"), std::string::npos) << r.err;
      EXPECT_TRUE(t.requests.empty());
    }
  }
}

// --help is answered by the parser alone: it exits 0, sends nothing, and prints the usage lines
// and the exit-code table on stdout.
TEST(KavdbgUsage, HelpListsTheVerbsAndTheExitCodes) {
  RecordingTransport t;
  const ToolRun r = runVerb({"--help"}, t);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(t.requests.empty());
  for (const char* text : {"i2c dump SLOT HWA PORT ADDR", "propagation OSC M1 M2 M3 M4", "Exit codes:",
                           "0  success", "1  the server refused", "2  usage error", "3  cannot connect",
                           "4  malformed reply"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// ---- replies ------------------------------------------------------------------

TEST(KavdbgReplies, ValuesArePrintedAsTextAndAsJson) {
  // A null json means that case checks only the text output.
  const struct {
    const char* argv;
    Bytes reply;
    const char* text;
    const char* json;
  } cases[] = {
      {"cycle get", words({0, 995, 0xdeadbeef, 0}), "995 ps (1005.025 MHz)\n", nullptr},
      {"cycle get", words({0, 0xFFFFFFFF, 0, 0}), "unreadable\n",
       R"({"verb":"cycle get","result":0,"cycle_time_ps":4294967295,"mhz":null})"},
      {"dio get 1 2 3", words({0, 0x80000001}), "0x80000001\n",
       R"({"verb":"dio get","result":0,"level":2147483649})"},
      {"pld get-config 1 2 3 4", words({0, 0x21}), "0x21\n",
       R"({"verb":"pld get-config","result":0,"config":33})"},
      {"pld get-table 1 2 3 4", words({0, 3}), "0x3\n", R"({"verb":"pld get-table","result":0,"control":3})"},
      {"i2c get 1 2 3 4 5 3", hexBytes("00000000 00000003 0a41ff 000000"), "0x0a 0x41 0xff\n",
       R"({"verb":"i2c get","result":0,"offset":5,"count":3,"data":[10,65,255]})"},
      {"select A redundant", words({0}), "", R"({"verb":"select","result":0})"},
      {"nop", {}, "", R"({"verb":"nop"})"},
      {"propagation off", words({0}), "", R"({"verb":"propagation off","result":0})"},
  };
  // The reply is queued once for the text run and once more for the --json run, because each run
  // consumes one reply.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv);
    RecordingTransport t;
    t.queue(c.reply);
    ToolRun r = runVerb(split(c.argv), t);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.text);
    // In the first cycle case the third word, 0xdeadbeef, does not change the output. The MHz
    // figure is 1e6 / 995 = 1005.025, shown with three decimals.
    if (c.json == nullptr) continue;
    t.queue(c.reply);
    r = runVerb(split(std::string("--json ") + c.argv), t);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.json) + "\n");
  }
}

// A non-zero first word is a refusal. The client exits with EXIT_REFUSED, prints the code in
// lower-case hex without leading zeros on stderr, and prints nothing on stdout. The replies keep
// the lengths a failure has, such as 12 bytes for i2c get and the full buffer for status, so they
// are not rejected as malformed.
TEST(KavdbgReplies, ANonZeroResultIsRefusedWithItsCodeInHex) {
  const struct {
    const char* argv;
    Bytes reply;
    const char* message;
  } cases[] = {
      {"i2c get 1 2 3 4 5", words({0x7002, 0, 0}), "kavdbg: i2c get: refused, result 0x7002\n"},
      {"cycle get", words({0xFFFFFFFF, 0, 0, 0}), "kavdbg: cycle get: refused, result 0xffffffff\n"},
      {"cycle steer 995", words({0x700f}), "kavdbg: cycle steer: refused, result 0x700f\n"},
      {"dio get 1 2 3", words({0x7013, 0}), "kavdbg: dio get: refused, result 0x7013\n"},
      {"status", [] {
         // A refused status still carries the full 316 bytes; only the result word is set.
         Bytes b(w::kCardStatesReplyLength, 0);
         w::put32(b.data(), 0x700b);
         return b;
       }(),
       "kavdbg: status: refused, result 0x700b\n"},
      {"dump", words({1}), "kavdbg: dump: refused, result 0x1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv);
    RecordingTransport t;
    t.queue(c.reply);
    ToolRun r = runVerb(split(c.argv), t);
    EXPECT_EQ(r.code, kavdbg::EXIT_REFUSED);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    // Scripts get the result too.
    t.queue(c.reply);
    r = runVerb(split(std::string("--json ") + c.argv), t);
    EXPECT_EQ(r.code, kavdbg::EXIT_REFUSED);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // In JSON the result is the plain number from the reply's first word, next to "refused": true.
    EXPECT_EQ(j["result"], w::get32(c.reply.data()));
    EXPECT_EQ(j["refused"], true);
  }
}

// The length each command expects: status 316, registers 444, cycle get 16, select 4, nop 0, and
// i2c get at least 11. An empty reply is reported with the command number it went unanswered for,
// 13 being status.
TEST(KavdbgReplies, AReplyOfTheWrongLengthIsMalformed) {
  const struct {
    const char* argv;
    Bytes reply;
    const char* message;
  } cases[] = {
      {"status", words({0}), "kavdbg: status: malformed reply: expected 316 bytes, got 4 bytes\n"},
      {"status", {}, "kavdbg: status: malformed reply: expected 316 bytes, got an empty reply (the server does not "
                     "know command 13)\n"},
      {"registers", Bytes(443, 0), "kavdbg: registers: malformed reply: expected 444 bytes, got 443 bytes\n"},
      {"cycle get", words({0, 995}), "kavdbg: cycle get: malformed reply: expected 16 bytes, got 8 bytes\n"},
      {"select none", words({0, 0}), "kavdbg: select: malformed reply: expected 4 bytes, got 8 bytes\n"},
      {"nop", words({0}), "kavdbg: nop: malformed reply: expected 0 bytes, got 4 bytes\n"},
      {"i2c get 1 2 3 4 5", words({0, 1}), "kavdbg: i2c get: malformed reply: expected 11 bytes or more, got 8 bytes\n"},
      // a failure has 12 bytes whatever was asked
      {"i2c get 1 2 3 4 5 4", words({0x7002, 0, 0, 0}),
       "kavdbg: i2c get: malformed reply: expected 12 bytes with result 0x7002, got 16 bytes\n"},
      // the count read must match the length, and not exceed the count asked
      {"i2c get 1 2 3 4 5 4", hexBytes("00000000 00000004 01020304 0000"),
       "kavdbg: i2c get: malformed reply: expected 15 bytes for 4 bytes read, got 14 bytes\n"},
      {"i2c get 1 2 3 4 5 2", hexBytes("00000000 00000003 010203 000000"),
       "kavdbg: i2c get: malformed reply: 3 bytes read, 2 asked for\n"},
  };
  // Every malformed reply exits with EXIT_MALFORMED and prints nothing on stdout, even when part
  // of the data could be read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv);
    RecordingTransport t;
    t.queue(c.reply);
    const ToolRun r = runVerb(split(c.argv), t);
    EXPECT_EQ(r.code, kavdbg::EXIT_MALFORMED);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

// A read that returns fewer bytes than asked still succeeds: stdout has the bytes that came, and
// stderr says how many were missing.
TEST(KavdbgReplies, AShortI2cReadPrintsWhatCameAndSaysSo) {
  RecordingTransport t;
  t.queue(hexBytes("00000000 00000002 abcd 000000"));
  ToolRun r = runVerb(split("i2c get 1 2 3 4 5 4"), t);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "0xab 0xcd\n");
  EXPECT_EQ(r.err, "kavdbg: i2c get: 2 of 4 bytes read\n");
  // Nothing read: the 11 bytes of the reply's frame alone.
  t.queue(hexBytes("00000000 00000000 000000"));
  r = runVerb(split("--json i2c get 1 2 3 4 5"), t);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "{\"verb\":\"i2c get\",\"result\":0,\"offset\":5,\"count\":0,\"data\":[]}\n");
  EXPECT_EQ(r.err, "kavdbg: i2c get: 0 of 1 byte read\n");
}

// Each status is queued as the first exchange of a dump. A failed connection maps to EXIT_CONNECT
// and a bad reply to EXIT_MALFORMED. The transport's message is printed after the verb name as
// given.
TEST(KavdbgReplies, TransportFailuresKeepTheirExitCodes) {
  for (const auto status : {Exchange::CONNECT_FAILED, Exchange::BAD_REPLY}) {
    RecordingTransport t;
    Exchange x;
    x.status = status;
    x.message = "what happened";
    t.replies.push_back(x);
    // The dump stops at the first failure of the connection.
    const ToolRun r = runVerb(split("i2c dump 1 2 3 4"), t);
    EXPECT_EQ(r.code, status == Exchange::CONNECT_FAILED ? kavdbg::EXIT_CONNECT : kavdbg::EXIT_MALFORMED);
    EXPECT_EQ(r.err, "kavdbg: i2c dump: what happened\n");
    EXPECT_EQ(r.out, "");
    // A single request shows the dump does not go on to the remaining 15 rows once the transport
    // has failed.
    EXPECT_EQ(t.requests.size(), 1u);
  }
}

// ---- i2c dump -------------------------------------------------------------------

TEST(KavdbgI2cDump, TheGridShowsBytesCharactersAndFailedReads) {
  // Fills every cell of one grid, then writes a readable string over row 0x20; a second grid is
  // left mostly unset.
  kavdbg::I2cDumpGrid grid;
  const std::string hello = "Hello, world!~";
  for (unsigned i = 0; i < 256; ++i) grid.set(i, static_cast<unsigned char>(i));
  for (unsigned i = 0; i < hello.size(); ++i) grid.set(0x20 + i, static_cast<unsigned char>(hello[i]));
  kavdbg::I2cDumpGrid partial;
  partial.set(0x00, 0x41);
  partial.set(0x0f, 0x7f);
  // Offsets past 0xff are dropped by set, so the partial grid still has only two values.
  partial.set(0x300, 1);  // beyond the grid: ignored

  const std::string text = grid.text();
  std::istringstream lines(text);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // One header line plus 16 rows of 16 bytes each.
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0], "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef");
  // In the character column, printable bytes show as themselves and others as '?'. The byte 0x00
  // here, like 0xff in the last row, shows as '.'.
  EXPECT_EQ(rows[1], "00: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f    .???????????????");
  EXPECT_EQ(rows[3], "20: 48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 7e 2e 2f    Hello, world!~./");
  EXPECT_EQ(rows[8], "70: 70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f    pqrstuvwxyz{|}~?");
  EXPECT_EQ(rows[16], "f0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff    ???????????????.");

  const std::string p = partial.text();
  // Cells never set print as XX in both the hex and the character columns. 0x7f is set, but it is
  // not printable and so shows as '?'.
  EXPECT_NE(p.find("00: 41 XX XX XX XX XX XX XX XX XX XX XX XX XX XX 7f    AXXXXXXXXXXXXXX?\n"), std::string::npos) << p;
  EXPECT_NE(p.find("f0: XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX    XXXXXXXXXXXXXXXX\n"), std::string::npos);
  // The JSON is all 256 cells in offset order, with null where nothing was read.
  const nlohmann::ordered_json j = partial.json();
  ASSERT_EQ(j.size(), 256u);
  EXPECT_EQ(j[0], 0x41);
  EXPECT_TRUE(j[1].is_null());
  EXPECT_EQ(j[15], 0x7f);
}

// One reply is queued per row. Rows 2 and 3 are refused, row 4 is short, and the rest are full.
TEST(KavdbgI2cDump, ARefusedRowIsShownAsFailedAndTheDumpExitsWith1) {
  RecordingTransport t;
  for (unsigned row = 0; row < 16; ++row) {
    if (row == 2 || row == 3) {
      t.queue(words({0x7002, 0, 0}));
    } else if (row == 4) {
      t.queue(hexBytes("00000000 00000002 4142 000000"));  // two bytes only
    } else {
      // A full row is result 0, count 16, bytes row*16 to row*16+15, and three closing zero bytes:
      // 27 bytes in all.
      Bytes b = words({0, 16});
      for (unsigned i = 0; i < 16; ++i) b.push_back(static_cast<unsigned char>(row * 16 + i));
      b.resize(b.size() + 3, 0);
      t.queue(b);
    }
  }
  ToolRun r = runVerb(split("i2c dump 1 2 3 0x50"), t);
  // A refusal does not stop the dump: every row is still read and the grid is printed. The exit
  // code and the message report the refusal code and how many rows were refused.
  EXPECT_EQ(r.code, kavdbg::EXIT_REFUSED);
  EXPECT_EQ(r.err, "kavdbg: i2c dump: refused, result 0x7002 (2 of 16 rows)\n");
  EXPECT_NE(r.out.find("10: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f    ????????????????\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("20: XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX    XXXXXXXXXXXXXXXX\n"), std::string::npos);
  // The two bytes of the short row fill the first two cells; the rest of the row shows as unread.
  EXPECT_NE(r.out.find("40: 41 42 XX XX XX XX XX XX XX XX XX XX XX XX XX XX    ABXXXXXXXXXXXXXX\n"), std::string::npos);
  EXPECT_NE(r.out.find("50: 50 51 52"), std::string::npos);

  // A reply that does not hold the row ends the dump as malformed.
  RecordingTransport bad;
  Bytes tooMany = words({0, 17});
  // 17 data bytes plus the 11-byte frame is 28 bytes. The length agrees with the count, so the
  // reply is rejected only because 17 is more than the 16 asked for.
  tooMany.resize(17 + 11, 0);
  bad.queue(tooMany);
  r = runVerb(split("i2c dump 1 2 3 0x50"), bad);
  EXPECT_EQ(r.code, kavdbg::EXIT_MALFORMED);
  EXPECT_EQ(r.err, "kavdbg: i2c dump: malformed reply at offset 0x00: 17 bytes read of 16 in 28 bytes\n");
  EXPECT_EQ(r.out, "");
  // A malformed row ends the dump after its first request, and no grid is printed.
  EXPECT_EQ(bad.requests.size(), 1u);
}

// ---- status and registers ---------------------------------------------------------

w::WireCardStates sampleStates() {
  // Values chosen to exercise every column of the status table. The expected text in the next test
  // is what each field turns into.
  w::WireCardStates s;
  s.currentSet = 0x10;
  s.currentMode = 1;
  s.preferredSet = 0x10;
  s.preferredMode = 1;
  s.previousSet = 0x20;
  s.lastSelectionSeconds = 1765600000;
  s.lastSelectionMicroseconds = 42;
  s.debugMode = 1;
  s.cardCount = 2;
  // Two cards sent while the status counts three, together with the cut flag, prints as "2 of 3
  // (list cut)".
  s.cardsInStatus = 3;
  s.flags = w::kCardStatesCut;
  w::WireControl& a = s.controls[0];
  a.slotId = 0x0a;
  a.setMode = 1;
  a.osc0StatusOn = 1;
  a.groupCount = 1;
  a.groupsInStatus = 1;
  a.groups[0].powerGood = 1;
  a.groups[0].outputsEnabled = 1;
  a.groups[0].unitCount = 2;
  a.groups[0].unitsInStatus = 2;
  a.groups[0].units[0] = {1, 0, 1};
  a.groups[0].units[1] = {0, 1, 0};
  s.controls[1].slotId = 0x0b;
  s.controls[1].setMode = 2;
  w::WireCard& c0 = s.cards[0];
  c0.slotId = 0x10;
  c0.cardSet = 0x10;
  c0.cardState = 1;
  c0.domainCount = 2;
  c0.domains[0].cycleTime = 995;
  c0.domains[0].type = 1;
  c0.domains[0].flags = w::DOMAIN_STEERING_MODE | w::DOMAIN_PLL_CLK_ENABLE;
  c0.domains[0].spreadingDirection = 2;
  // Spreading is in tenths of a percent, so 5 prints as 0.5 %. Direction 2 prints as "down".
  c0.domains[0].spreadingValue = 5;
  // Each redundancy-chip input takes four bits, input 0 lowest. Here input 0 is selected, input 1
  // is disabled, and input 2 has both errors, which prints "S--- -D-- --12".
  c0.domains[0].crcInputs = w::CRC_INPUT_SELECTED | (w::CRC_INPUT_DISABLED << 4) |
                            ((w::CRC_INPUT_FIRST_ERROR | w::CRC_INPUT_SECOND_ERROR) << 8);
  // An all-ones cycle time prints as "unreadable", and as null in JSON.
  c0.domains[1].cycleTime = 0xFFFFFFFF;
  c0.domains[1].type = 2;
  c0.domains[1].flags = w::DOMAIN_PLL_ERROR0 | w::DOMAIN_PLL_ERROR1 | w::DOMAIN_CRC_ERROR4;
  w::WireCard& c1 = s.cards[1];
  c1.slotId = 0x11;
  c1.cardSet = 0x20;
  c1.cardState = 3;
  // Card 1 has no domains, so its table is only the header line.
  c1.clockDomainDefective = 1;
  return s;
}

// The buffer is exactly the status reply length, so the client's length check passes.
Bytes encoded(const w::WireCardStates& s) {
  Bytes b(w::kCardStatesReplyLength);
  w::encodeCardStates(s, b.data());
  return b;
}

// Checks the whole printed status against a literal, so any change of column width or field order
// shows up here.
TEST(KavdbgStatus, TheTableShowsSetsCardsDomainsAndControls) {
  RecordingTransport t;
  t.queue(encoded(sampleStates()));
  const ToolRun r = runVerb({"status"}, t);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string expected =
      "current set     A (0x10), mode 1 redundant\n"
      "preferred set   A (0x10), mode 1 redundant\n"
      "previous set    B (0x20)\n"
      "last selection  1765600000.000042 s\n"
      "debug mode      on\n"
      "cards           2 of 3 (list cut)\n"
      "\n"
      "card 0: slot 0x10, set A (0x10), state 1 active, clock domain defective no\n"
      "  type  cycle time              steering  clk-en  PLL errors          CRC errors      spreading   in0  in1  "
      "in2\n"
      "  0x01  995 ps (1005.025 MHz)   on        on      -                   -               down 0.5 %  S--- -D-- "
      "--12\n"
      "  0x02  unreadable              off       off     ref-lost,lock-lost  err4            off         ---- ---- "
      "----\n"
      "\n"
      "card 1: slot 0x11, set B (0x20), state 3 power failed, clock domain defective yes\n"
      "\n"
      "(in0..in2, the redundancy chip's inputs: S selected, D disabled, 1 first error, 2 second error)\n"
      "\n"
      "control A: slot 0x0a, set mode 1 redundant primary, osc0 status on, osc1 status off, groups 1\n"
      "  group 0: power good yes, outputs enabled yes, units 2\n"
      "    unit  input 0  input 1  propagation fence\n"
      "    0     on       off      enabled\n"
      "    1     off      on       disabled\n"
      "\n"
      "control B: slot 0x0b, set mode 2 redundant secondary, osc0 status off, osc1 status off, groups 0\n";
  EXPECT_EQ(r.out, expected);
}

TEST(KavdbgStatus, TheJsonHoldsEveryFieldOfTheStatus) {
  RecordingTransport t;
  t.queue(encoded(sampleStates()));
  const ToolRun r = runVerb({"--json", "status"}, t);
  ASSERT_EQ(r.code, 0) << r.err;
  // JSON output is a single object followed by a single newline, so scripts can read it line by
  // line.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one object on one line";
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["verb"], "status");
  EXPECT_EQ(j["result"], 0);
  EXPECT_EQ(j["current"]["set_name"], "A");
  EXPECT_EQ(j["current"]["mode_name"], "redundant");
  EXPECT_EQ(j["previous_set"]["set"], 0x20);
  EXPECT_EQ(j["last_selection"]["seconds"], 1765600000u);
  EXPECT_EQ(j["last_selection"]["microseconds"], 42);
  EXPECT_EQ(j["debug_mode"], true);
  EXPECT_EQ(j["cards_in_status"], 3);
  EXPECT_EQ(j["cut"], true);
  ASSERT_EQ(j["cards"].size(), 2u);
  const nlohmann::json& card = j["cards"][0];
  EXPECT_EQ(card["slot"], 0x10);
  EXPECT_EQ(card["state_name"], "active");
  ASSERT_EQ(card["domains"].size(), 2u);
  const nlohmann::json& d0 = card["domains"][0];
  EXPECT_EQ(d0["type"], 1);
  EXPECT_EQ(d0["cycle_time_ps"], 995);
  EXPECT_NEAR(d0["mhz"].get<double>(), 1005.025, 0.001);
  EXPECT_EQ(d0["steering"], true);
  EXPECT_EQ(d0["pll_clk_enable"], true);
  EXPECT_EQ(d0["pll_error0"], false);
  EXPECT_EQ(d0["spreading"]["direction_name"], "down");
  EXPECT_EQ(d0["spreading"]["tenths_percent"], 5);
  EXPECT_EQ(d0["crc_inputs"][0]["selected"], true);
  EXPECT_EQ(d0["crc_inputs"][1]["disabled"], true);
  EXPECT_EQ(d0["crc_inputs"][1]["selected"], false);
  EXPECT_EQ(d0["crc_inputs"][2]["first_error"], true);
  EXPECT_EQ(d0["crc_inputs"][2]["second_error"], true);
  const nlohmann::json& d1 = card["domains"][1];
  EXPECT_TRUE(d1["cycle_time_ps"].is_null());
  EXPECT_TRUE(d1["mhz"].is_null());
  EXPECT_EQ(d1["pll_error0"], true);
  EXPECT_EQ(d1["pll_error1"], true);
  EXPECT_EQ(d1["crc_error4"], true);
  EXPECT_EQ(d1["crc_error0"], false);
  EXPECT_EQ(j["cards"][1]["state_name"], "power failed");
  EXPECT_EQ(j["cards"][1]["defective"], true);
  EXPECT_TRUE(j["cards"][1]["domains"].empty());
  const nlohmann::json& a = j["controls"]["A"];
  EXPECT_EQ(a["set_mode_name"], "redundant primary");
  EXPECT_EQ(a["osc0_status_on"], true);
  ASSERT_EQ(a["groups"].size(), 1u);
  ASSERT_EQ(a["groups"][0]["units"].size(), 2u);
  EXPECT_EQ(a["groups"][0]["units"][0]["propagation_fence_enabled"], true);
  EXPECT_EQ(a["groups"][0]["units"][1]["input1_on"], true);
  EXPECT_EQ(j["controls"]["B"]["set_mode"], 2);
  EXPECT_TRUE(j["controls"]["B"]["groups"].empty());
}

// The name helpers print codes they do not know as numbers: a set in hex, a state and a mode in
// decimal. A zero cycle time gets no MHz part.
TEST(KavdbgStatus, UnknownCodesArePrintedAsNumbers) {
  EXPECT_EQ(kavdbg::StatusFormatter::cardSetName(0x40), "0x40");
  EXPECT_EQ(kavdbg::StatusFormatter::cardStateName(7), "7");
  EXPECT_EQ(kavdbg::StatusFormatter::setModeName(4), "other single");
  EXPECT_EQ(kavdbg::StatusFormatter::setModeName(5), "5");
  EXPECT_EQ(kavdbg::StatusFormatter::selectionModeName(3), "deselect all");
  EXPECT_EQ(kavdbg::StatusFormatter::spreadingName(9), "9");
  EXPECT_EQ(kavdbg::StatusFormatter::cycleTimeText(0), "0 ps");
}

// Entry 0 has the PLL-read flag and entry 1 does not. The PLL bytes are shown only when the flag
// is set, while the redundancy-chip bytes are always shown.
TEST(KavdbgStatus, RegistersArePrintedPerClockDomain) {
  w::WireClockRegisters regs;
  regs.entryCount = 2;
  regs.entries[0].slotId = 0x10;
  regs.entries[0].type = 1;
  regs.entries[0].flags = w::kRegistersPllRead;
  for (int i = 0; i < 4; ++i) regs.entries[0].pll[i] = static_cast<std::uint8_t>(0xa0 + i);
  for (int i = 0; i < 12; ++i) regs.entries[0].crc[i] = static_cast<std::uint8_t>(i);
  regs.entries[1].slotId = 0x11;
  regs.entries[1].type = 2;
  // This value is set but stays hidden: it prints as "--" in text and as null in JSON.
  regs.entries[1].pll[0] = 0x55;  // not read: not shown
  Bytes body(w::kClockRegistersReplyLength);
  w::encodeClockRegisters(regs, body.data());

  RecordingTransport t;
  t.queue(body);
  ToolRun r = runVerb({"registers"}, t);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "clock domains 2\n"
            "slot  type  PLL 1..4     redundancy chip 1..12\n"
            "0x10  0x01  a0 a1 a2 a3  00 01 02 03 04 05 06 07 08 09 0a 0b\n"
            "0x11  0x02  -- -- -- --  00 00 00 00 00 00 00 00 00 00 00 00\n");

  t.queue(body);
  r = runVerb({"--json", "registers"}, t);
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["domains"].size(), 2u);
  EXPECT_EQ(j["domains"][0]["pll"], nlohmann::json({0xa0, 0xa1, 0xa2, 0xa3}));
  EXPECT_EQ(j["domains"][0]["crc"][11], 11);
  EXPECT_EQ(j["domains"][1]["pll_read"], false);
  EXPECT_TRUE(j["domains"][1]["pll"][0].is_null());
}

// ---- the program against a fake server ----------------------------------------------

// A debug server on an ephemeral loopback port: for each connection it
// reads one request (length and body), records it and writes the next
// canned reply as raw bytes (length included), then closes. A reply may be
// written a byte at a time, or held: then nothing is sent and the
// connection stays open until the server stops.
class FakeServer {
 public:
  // Binds loopback port 0 so the kernel picks a free port, then reads the port back with
  // getsockname. On any failure it returns with port 0 and starts no thread, which the tests catch
  // by asserting a non-zero port.
  FakeServer() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 4) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  // m_stop is set first, so that the serve loop and any HOLD wait notice it within one poll or
  // sleep slice. The thread is joined before the listening socket is closed, so the socket is
  // never closed while the thread still uses it.
  ~FakeServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_listen);
  }

  unsigned short port() const { return m_port; }
  enum Way { AT_ONCE, BYTEWISE, HOLD };
  // Replies are consumed in order, one per connection. They may be queued before the client runs,
  // under the same lock the server thread takes.
  void reply(const Bytes& raw, Way way = AT_ONCE) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push_back({raw, way});
  }
  // Puts the 4-byte body length in front. For example, words({0}) goes out as 00000004 00000000.
  void replyBody(const Bytes& body, Way way = AT_ONCE) {
    Bytes raw(4);
    w::put32(raw.data(), static_cast<std::uint32_t>(body.size()));
    raw.insert(raw.end(), body.begin(), body.end());
    reply(raw, way);
  }
  // An empty HOLD reply: the server reads the request, sends nothing, and keeps the connection
  // open until it stops.
  void hold() { reply({}, HOLD); }
  // Returns a copy taken under the lock, a snapshot that is safe to read while the server thread
  // may still append.
  std::vector<Bytes> requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  // Polls in 20 ms slices so m_stop is checked between them. The result is false only once the
  // server is stopping.
  bool waitReadable(int fd) {
    while (!m_stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  // Loops until all n bytes have arrived. The result is false if the server stops, the peer closes
  // (recv returns 0) or recv fails.
  bool readAll(int fd, unsigned char* data, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (!waitReadable(fd)) return false;
      const ssize_t r = recv(fd, data + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  // One request per connection: the length word, then that many body bytes, then at most one
  // reply, then the socket is closed. The fixed request length lets the server read a request
  // without waiting for the client to close.
  void serve() {
    while (waitReadable(m_listen)) {
      const int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      unsigned char head[4];
      Bytes body;
      if (readAll(fd, head, 4)) {
        body.resize(w::get32(head));
        if (readAll(fd, body.data(), body.size())) {
          // With no reply queued, nothing is sent and the connection just closes, which the client
          // reports as closed after 0 bytes.
          Reply next{{}, AT_ONCE};
          {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The request is recorded before the reply is chosen, so even a held request shows in
            // requests().
            m_requests.push_back(body);
            if (!m_replies.empty()) {
              next = m_replies.front();
              m_replies.erase(m_replies.begin());
            }
          }
          // Blocks this one-at-a-time server until it stops, keeping the client's socket open so
          // that the client runs into its own timeout.
          if (next.way == HOLD) {
            while (!m_stop) usleep(10000);
          } else if (next.way == BYTEWISE) {
            // Sending a byte at a time with a 200 µs gap makes the client see the reply in pieces,
            // which checks that it reads until the reply is whole.
            for (unsigned char b : next.raw) {
              (void)!send(fd, &b, 1, MSG_NOSIGNAL);
              usleep(200);
            }
          } else if (!next.raw.empty()) {
            (void)!send(fd, next.raw.data(), next.raw.size(), MSG_NOSIGNAL);
          }
        }
      }
      // Closing right after the reply gives the client end-of-file. A cut-short raw reply thus
      // shows as the connection closing early.
      close(fd);
    }
  }

  int m_listen = -1;
  unsigned short m_port = 0;
  // Atomic because the test thread writes it and the server thread reads it.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // Guards m_replies and m_requests, which both threads touch.
  std::mutex m_mutex;
  struct Reply {
    Bytes raw;
    Way way;
  };
  std::vector<Reply> m_replies;
  std::vector<Bytes> m_requests;
};

// Runs the built kavdbg binary as a separate process, so the real argument handling, socket code
// and exit status are all exercised.
class KavdbgProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("QUIB_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "QUIB_BUILD_DIR is not set";
    m_tool = std::string(build) + "/tools/kavdbg/kavdbg";
    ASSERT_EQ(access(m_tool.c_str(), X_OK), 0) << m_tool << " is not built";
    // The temporary directory is created for each test, and the captured stderr file lives in it.
    ASSERT_FALSE(m_dir.path().empty());
  }

  ToolRun run(const std::string& args) const {
    // The result carries stderr apart from stdout, so a test can check that a refusal leaves
    // stdout empty.
    const testsupport::CommandRun c = testsupport::runCommand("'" + m_tool + "' " + args, m_dir.path() + "/stderr.txt");
    return ToolRun{c.status, c.out, c.err};
  }
  // The trailing space lets the caller append further arguments directly.
  static std::string at(const FakeServer& s) { return "--port " + std::to_string(s.port()) + " "; }

  std::string m_tool;
  testsupport::TempDir m_dir{"kavdbg-test"};
};

TEST_F(KavdbgProgram, SendsTheFramedRequestAndPrintsTheReply) {
  FakeServer server;
  ASSERT_NE(server.port(), 0);
  // Four replies for four runs in the same order; each run opens its own connection.
  server.replyBody(encoded(sampleStates()));
  server.replyBody(hexBytes("00000000 00000002 5aa5 000000"));
  server.replyBody(words({0}));
  server.replyBody(words({0, 1000, 0, 0}), FakeServer::BYTEWISE);

  ToolRun r = run(at(server) + "status");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("card 1: slot 0x11, set B (0x20), state 3 power failed"), std::string::npos) << r.out;
  r = run("--host 127.0.0.1 " + at(server) + "--json i2c get 0x10 1 2 0x50 0 2");
  EXPECT_EQ(r.code, 0) << r.err;
  // The two bytes 0x5a and 0xa5 appear as 90 and 165 in the JSON data array.
  EXPECT_EQ(r.out, "{\"verb\":\"i2c get\",\"result\":0,\"offset\":0,\"count\":2,\"data\":[90,165]}\n");
  r = run(at(server) + "i2c set 0x10 1 2 0x50 0 0x5a 0xa5");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // A reply that comes in pieces is read whole.
  r = run(at(server) + "cycle get");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1000 ps (1000.000 MHz)\n");

  const std::vector<Bytes> seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  // The framed request for status is just its code, 0x0d; the length prefix has already been
  // stripped by the server.
  EXPECT_EQ(hexText(seen[0]), "0000000d");
  EXPECT_EQ(hexText(seen[1]), hexText(words({5, 0x10, 1, 2, 0x50, 0, 2, 0})));
  EXPECT_EQ(hexText(seen[2]), hexText(hexBytes("00000006 00000010 00000001 00000002 00000050 00000000 00000002 "
                                               "5aa50000")));
}

TEST_F(KavdbgProgram, ARefusedCommandExitsWith1) {
  FakeServer server;
  server.replyBody(words({0x7002, 0, 0}));
  const ToolRun r = run(at(server) + "i2c get 1 2 3 4 5");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kavdbg: i2c get: refused, result 0x7002\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(KavdbgProgram, NoServerExitsWith3) {
  // A port that was bound and given up: nothing listens there.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const unsigned short port = ntohs(a.sin_port);
  close(fd);

  ToolRun r = run("--port " + std::to_string(port) + " status");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "kavdbg: status: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused\n");
  EXPECT_EQ(r.out, "");

  // Names under .invalid never resolve. Only the message prefix, which includes the default port
  // 25387, is checked, because the resolver's own text varies.
  r = run("--host no-such-host.invalid status");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err.rfind("kavdbg: status: cannot connect to no-such-host.invalid:25387: ", 0), 0u) << r.err;
}

TEST_F(KavdbgProgram, AMalformedOrMissingReplyExitsWith4) {
  const struct {
    const char* what;
    Bytes raw;  // as sent, length included; empty: closed without a reply
    const char* args;
    const char* message;
  } cases[] = {
      {"closed without reply", {}, "status",
       "kavdbg: status: malformed reply: expected a 4-byte length, the connection closed after 0 bytes\n"},
      {"half a length", hexBytes("0000"), "status",
       "kavdbg: status: malformed reply: expected a 4-byte length, the connection closed after 2 bytes\n"},
      {"body cut short", hexBytes("0000013c 00000000 00000010"), "status",
       "kavdbg: status: malformed reply: expected 316 bytes of reply, the connection closed after 8 bytes\n"},
      {"wrong length", hexBytes("00000004 00000000"), "status",
       "kavdbg: status: malformed reply: expected 316 bytes, got 4 bytes\n"},
      {"unknown command", hexBytes("00000000"), "debug on",
       "kavdbg: debug: malformed reply: expected 4 bytes, got an empty reply (the server does not know command "
       "17)\n"},
      {"length above the server's buffer", hexBytes("00000801"), "status",
       "kavdbg: status: malformed reply: length 2049, above the server's 2048\n"},
  };
  // A new server for each case; the bytes go out exactly as given, length word included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    server.reply(c.raw);
    const ToolRun r = run(at(server) + c.args);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

// The server holds the request, so nothing arrives within the 100 ms. The message says that none
// of the 4 length bytes came.
TEST_F(KavdbgProgram, NoReplyWithinTheTimeoutExitsWith4) {
  FakeServer server;
  server.hold();
  const ToolRun r = run(at(server) + "--timeout 100 registers");
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err, "kavdbg: registers: no reply within 100 ms (0 of the 4 bytes of its length)\n");
  // The held request was still recorded, which shows the client did send before it timed out.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(KavdbgProgram, UsageErrorsExitWith2) {
  // Each case is a usage error: an empty command line, a missing argument, a non-number, an
  // out-of-range port and an unknown verb. All exit 2 with a "kavdbg: " message first on stderr
  // and nothing on stdout.
  for (const char* args : {"", "cycle steer", "i2c get 1 2 3 4 zz", "--port 0 nop", "bogus"}) {
    SCOPED_TRACE(args);
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("kavdbg: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Help is the one path where no server is needed and exit 0 is expected.
  const ToolRun help = run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
}

}  // namespace
