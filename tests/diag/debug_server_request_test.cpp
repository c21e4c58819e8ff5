// The request handling of the debug server without sockets and without a
// started library: framing, the length checks of every command, the
// refusals that call nothing, and what the reply holds beyond the fields a
// command sets. (The commands on a started library over TCP:
// tests/e2e/debug_server_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kav/diag/QbinDebugServer.h"
#include "kav/kavdbg_wire.h"
#include "tests/diag/DebugRequest.h"

using namespace debugreq;
using namespace kavdbg_wire;

namespace {

// The configuration is not complete: what every oscillator function answers.
const std::uint32_t kNotComplete = 0x700F;

struct Reply {
  bool answered = false;
  Bytes bytes;  // the wire reply, length word first
  std::uint32_t length() const { return wordAt(bytes, 0); }
  std::uint32_t word(size_t i) const { return wordAt(bytes, 4 + 4 * i); }
};

Reply run(const Bytes& wire) {
  kavstl::vector<unsigned char> out;
  Reply r;
  r.answered = QbinDebugServer::getInstance()->processRequest(wire.data(), wire.size(), out);
  r.bytes.assign(out.begin(), out.end());
  return r;
}

}  // namespace

// Every command with a length that is not its own: the command's reply
// length, 0xFFFFFFFF first (I2C read and DIO read: 0 second), nothing run.
TEST(DebugServerRequest, WrongLengthGetsTheCommandsReplyLengthAndTheRefusal) {
  struct Case {
    std::uint32_t code;
    unsigned int words;  // request words (one off the command's length)
    std::uint32_t replyLength;
    bool zeroSecond;
  };
  const Case cases[] = {
      {CMD_GET_CYCLE, 3, 16, false},           {CMD_GET_CYCLE, 5, 16, false},
      {CMD_SET_CYCLE, 5, 4, false},            {CMD_SELECT, 2, 4, false},
      {CMD_I2C_READ, 7, 12, true},             {CMD_I2C_READ, 9, 12, true},
      {CMD_I2C_WRITE, 7, 4, false},            {CMD_I2C_RESET_IRQ, 1, 4, false},
      {CMD_DIO_READ, 3, 8, true},              {CMD_DIO_WRITE, 5, 4, false},
      {CMD_PLD_SET_CONFIG, 7, 4, false},       {CMD_PLD_GET_CONFIG, 4, 8, false},
      {CMD_WRITE_XML_DUMP, 2, 4, false},       {CMD_READ_CARD_STATES, 2, kCardStatesReplyLength, false},
      {CMD_READ_CLOCK_REGISTERS, 3, kClockRegistersReplyLength, false},
      {CMD_PLD_GET_TABLE_CONTROL, 6, 8, false}, {CMD_PLD_SET_TABLE_CONTROL, 1, 4, false},
      {CMD_SET_DEBUG_MODE, 1, 4, false},       {CMD_SET_DEBUG_MODE, 3, 4, false},
      {CMD_SET_PROPAGATION_MODE, 5, 4, false}, {CMD_DISABLE_ALL_PROPAGATION, 2, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.code << ", " << c.words << " words");
    Bytes b = body({c.code});
    // Non-zero filler, so that a second word left as sent shows.
    for (unsigned int i = 1; i < c.words; ++i) addWord(b, 0x11111111u * i);
    const Reply r = run(frame(b));
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(c.replyLength, r.length());
    ASSERT_EQ(4 + c.replyLength, r.bytes.size());
    EXPECT_EQ(kRefused, r.word(0));
    if (c.zeroSecond) {
      EXPECT_EQ(0u, r.word(1));
    }
  }
}

// The commands with the right length run their call: on a library that was
// not started every oscillator function answers "not complete" and the raw
// accesses find no engine; the reply has the command's length.
TEST(DebugServerRequest, RightLengthRunsTheCall) {
  struct Case {
    Bytes body;
    std::uint32_t replyLength;
    std::uint32_t result;
  };
  const std::uint32_t kNoEngine = 0x7013;
  Bytes write = body({CMD_I2C_WRITE, 0x10, 1, 0, 0xD0, 0x30, 2});
  write.push_back(0xAB);
  write.push_back(0xCD);
  write.push_back(0);  // the least request is 32 bytes
  write.push_back(0);
  const Case cases[] = {
      {body({CMD_GET_CYCLE, 0, 0, 0}), 16, kNotComplete},
      {body({CMD_SET_CYCLE, 995, 0, 0}), 4, kNotComplete},
      {body({CMD_SET_CYCLE, 995, 1, 2}), 4, kNotComplete},
      {body({CMD_SELECT, 0x10, 1}), 4, kNotComplete},
      {body({CMD_I2C_READ, 0x10, 1, 0, 0xD0, 0x30, 4, 0}), 12, kNoEngine},
      {write, 4, kNoEngine},
      {body({CMD_DIO_READ, 0x10000, 0, 1}), 8, kNoEngine},
      {body({CMD_DIO_WRITE, 0x10000, 0, 1, 8, 8}), 4, kNoEngine},
      {body({CMD_PLD_SET_CONFIG, 0x10, 1, 0, 2, 1}), 4, kNoEngine},
      {body({CMD_PLD_GET_CONFIG, 0x10, 1, 0, 2}), 8, kNoEngine},
      {body({CMD_READ_CARD_STATES}), kCardStatesReplyLength, kNotComplete},
      {body({CMD_READ_CLOCK_REGISTERS}), kClockRegistersReplyLength, kNotComplete},
      {body({CMD_PLD_GET_TABLE_CONTROL, 0x10, 1, 0, 2}), 8, kNoEngine},
      {body({CMD_PLD_SET_TABLE_CONTROL, 0x10, 1, 0, 2, 1}), 4, kNoEngine},
      {body({CMD_SET_DEBUG_MODE, 0}), 4, kNotComplete},
      {body({CMD_SET_PROPAGATION_MODE, 0, 1, 1, 1, 1}), 4, kNotComplete},
      {body({CMD_DISABLE_ALL_PROPAGATION}), 4, kNotComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << wordAt(c.body, 0));
    const Reply r = run(frame(c.body));
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(c.replyLength, r.length());
    ASSERT_EQ(4 + c.replyLength, r.bytes.size());
    EXPECT_EQ(c.result, r.word(0) & 0x7FFFFFFFu);
  }
}

// No-operation, code 1 and the codes from 20 up: an empty reply; so does a
// request too short to hold a command code.
TEST(DebugServerRequest, UnknownCodesAndNoOperationGetAnEmptyReply) {
  for (const Bytes& b : {body({CMD_NOP}), body({CMD_NOP, 1, 2, 3}), body({1}), body({1, 0, 0, 0}), body({20}),
                         body({0xFFFFFFFFu}), Bytes{}, Bytes{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << b.size() << " bytes, code " << wordAt(b, 0));
    const Reply r = run(frame(b));
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(0u, r.length());
    EXPECT_EQ(4u, r.bytes.size());
  }
}

// More than 2048 bytes announced: dropped without a reply, whatever follows;
// fewer bytes than announced: no reply either (the server waits for the
// rest and drops the client after its time-out).
TEST(DebugServerRequest, OverlongAndIncompleteRequestsGetNoReply) {
  Bytes overlong(4 + 2049, 0);
  put32(overlong.data(), 2049);
  put32(overlong.data() + 4, CMD_NOP);
  EXPECT_FALSE(run(overlong).answered);
  Bytes huge = frame({CMD_NOP});
  put32(huge.data(), 0xFFFFFFFFu);
  EXPECT_FALSE(run(huge).answered);
  Bytes partial = frame({CMD_GET_CYCLE, 0, 0, 0});
  partial.pop_back();
  EXPECT_FALSE(run(partial).answered);
  EXPECT_FALSE(run(Bytes{0, 0}).answered);
  // 2048 is the largest request taken.
  Bytes largest(4 + 2048, 0);
  put32(largest.data(), 2048);
  EXPECT_TRUE(run(largest).answered);
}

// I2C write and interrupt reset whose byte count reaches beyond the request
// are refused before anything is called: without the check the call would
// send bytes of an earlier request to the device. (A call on a library that
// was not started answers 0x7013, the refusal 0xFFFFFFFF.)
TEST(DebugServerRequest, I2cWriteWhoseDataLieBeyondTheRequestIsRefused) {
  for (std::uint32_t code : {CMD_I2C_WRITE, CMD_I2C_RESET_IRQ}) {
    SCOPED_TRACE(code);
    struct Case {
      std::uint32_t n;
      unsigned int dataBytes;
      std::uint32_t result;
    };
    const Case cases[] = {
        {4, 4, 0x7013},        // exactly inside
        {5, 4, kRefused},      // one byte beyond
        {2017, 2017, 0x7013},  // the most n + 31 <= 2048 allows
        {2018, 2020, kRefused},  // inside a 2048-byte request, but above that
        {0xFFFFFFFFu, 4, kRefused},  // 28 + n wraps in 32 bits
        {0xFFFFFFE5u, 4, kRefused},  // n + 31 wraps to 0
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "n " << c.n << ", " << c.dataBytes << " data bytes");
      Bytes b = body({code, 0x10, 1, 0, 0xD0, 0x30, c.n});
      b.resize(b.size() + c.dataBytes, 0x5A);
      const Reply r = run(frame(b));
      ASSERT_TRUE(r.answered);
      ASSERT_EQ(4u, r.length());
      EXPECT_EQ(c.result, r.word(0) & (c.result == kRefused ? 0xFFFFFFFFu : 0x7FFFFFFFu));
    }
  }
}

// An I2C read of more than 2037 bytes would not fit the 2048-byte reply.
TEST(DebugServerRequest, I2cReadThatCannotFitIsRefused) {
  for (std::uint32_t n : {2038u, 0xFFFFFFFFu, 0xFFFFFFF5u}) {
    SCOPED_TRACE(n);
    const Reply r = run(frame({CMD_I2C_READ, 0x10, 1, 0, 0xD0, 0x30, n, 0}));
    ASSERT_EQ(12u, r.length());
    EXPECT_EQ(kRefused, r.word(0));
    EXPECT_EQ(0u, r.word(1));
  }
  // 2037 is tried (and finds no engine here).
  const Reply r = run(frame({CMD_I2C_READ, 0x10, 1, 0, 0xD0, 0x30, 2037, 0}));
  ASSERT_EQ(12u, r.length());
  EXPECT_EQ(0x7013u, r.word(0) & 0x7FFFFFFFu);
}

// The reply is built in the request's buffer: a field the command does not
// set holds the request's byte there, and beyond the request 0 — never a
// byte of the request before.
TEST(DebugServerRequest, ReplyFieldsNotSetHoldTheRequestsBytesAndNothingOlder) {
  // Get cycle time: bytes 8..15 of the reply are the request's.
  Reply r = run(frame({CMD_GET_CYCLE, 0x01020304, 0xA1A2A3A4, 0xB1B2B3B4}));
  ASSERT_EQ(16u, r.length());
  EXPECT_EQ(kNotComplete, r.word(0) & 0x7FFFFFFFu);
  EXPECT_EQ(0u, r.word(1));  // the cycle time the failed call left
  EXPECT_EQ(0xA1A2A3A4u, r.word(2));
  EXPECT_EQ(0xB1B2B3B4u, r.word(3));

  // A long request, then a short one whose reply is longer than it.
  Bytes secret = body({CMD_NOP});
  secret.resize(600, 0xEE);
  ASSERT_EQ(0u, run(frame(secret)).length());
  r = run(frame({CMD_GET_CYCLE, 0}));  // 8 bytes: refused with the 16-byte reply
  ASSERT_EQ(16u, r.length());
  EXPECT_EQ(kRefused, r.word(0));
  EXPECT_EQ(0u, r.word(1));
  EXPECT_EQ(0u, r.word(2));
  EXPECT_EQ(0u, r.word(3));
  r = run(frame({CMD_READ_CLOCK_REGISTERS, 0}));
  ASSERT_EQ(kClockRegistersReplyLength, r.length());
  for (size_t i = 8; i < r.bytes.size(); ++i) ASSERT_NE(0xEE, r.bytes[i]) << "byte " << i;
}

// The status replies of a failed read: the result, and zeros that decode
// to no cards and no registers.
TEST(DebugServerRequest, StatusRepliesOfAFailedReadDecodeEmpty) {
  Reply r = run(frame({CMD_READ_CARD_STATES}));
  ASSERT_EQ(kCardStatesReplyLength, r.length());
  const WireCardStates states = decodeCardStates(r.bytes.data() + 4);
  EXPECT_EQ(kNotComplete, states.result & 0x7FFFFFFFu);
  EXPECT_EQ(0u, states.cardCount);
  EXPECT_EQ(0u, states.controls[0].groupCount);
  r = run(frame({CMD_READ_CLOCK_REGISTERS}));
  ASSERT_EQ(kClockRegistersReplyLength, r.length());
  const WireClockRegisters registers = decodeClockRegisters(r.bytes.data() + 4);
  EXPECT_EQ(kNotComplete, registers.result & 0x7FFFFFFFu);
  EXPECT_EQ(0u, registers.entryCount);
}
