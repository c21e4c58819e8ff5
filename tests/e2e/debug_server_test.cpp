// The debug server's commands over TCP on the default simulated machine,
// the library started with both cards and set A selected redundantly: what
// each command did to the hardware (simulated PLL, registers, pins, the
// transaction log) and what its reply holds, checked against the library's
// own view. Each test leaves the machine as it found it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "kav/diag/DumpTree.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "ravo_sim_control.h"
#include "tests/e2e/DebugServerE2eSupport.h"
#include "tests/e2e/E2eSupport.h"

using namespace e2e;
using namespace kavdbg_wire;
using ravosim::Transaction;

namespace {

const unsigned int kCardHwa = 1;
const unsigned int kBaseHwa = 0;
const unsigned int kRegisterFile = 0xD0;  // the cards' register file on port 0
const unsigned int kPll = 0xD4;
const char* const kBaseGpio = "/dev/gpio/L00C0E09";  // base engine 1
const unsigned int kUseOsc0Table = 2;
const unsigned int kUseOsc1Table = 3;

const char* port(unsigned int slot) { return slot == kCard0 ? "/dev/iic/L01C0E05P00" : "/dev/iic/L02C0E05P00"; }

unsigned int pllKHz(unsigned int slot) {
  ravosim::ClockSignal out;
  EXPECT_TRUE(ravosim::readDeviceClock(port(slot), kPll, "out", out));
  return out.nominalKHz;
}

kavosc::RedundantOscillatorStatus_t status() {
  kavosc::RedundantOscillatorStatus_t s{};
  EXPECT_EQ(0u, kavosc::oscillator_read_status(s));
  return s;
}

std::vector<Transaction> i2cWrites(const char* pattern = "*") {
  std::vector<Transaction> out;
  for (const Transaction& t : ravosim::readTransactionLog(pattern))
    if (t.kind == Transaction::I2cWrite || t.kind == Transaction::I2cResetIrq) out.push_back(t);
  return out;
}

// The use controls of a card's two oscillators (1 use, 2 both, 3 off).
std::vector<unsigned int> useControls(unsigned int slot) {
  std::vector<unsigned int> out;
  for (unsigned int table : {kUseOsc0Table, kUseOsc1Table}) {
    unsigned int control = 0;
    EXPECT_EQ(0u, kav::dio_pldGetTableControl(slot, kCardHwa, 0, table, control));
    out.push_back(control);
  }
  return out;
}

class DebugServerE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    serverOnLoopback();
    ASSERT_EQ(0, kav::start(kav::PHE_Domain, true));
    ASSERT_EQ(0, kav::send_card_plug(kCard0, kav::e_Plugged_Functional));
    ASSERT_EQ(0, kav::send_card_plug(kCard1, kav::e_Plugged_Functional));
    ASSERT_EQ(0, kav::finish_initial_config());
    ASSERT_TRUE(waitFor([] {
      kavosc::RedundantOscillatorStatus_t s{};
      return kavosc::oscillator_read_status(s) == 0;
    }));
    // The selection activates the cards.
    ASSERT_EQ(0u, kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT));
    ASSERT_TRUE(QbinDebugServer::getInstance()->isRunning());
    ASSERT_NE(0, serverPort());
  }
  static void TearDownTestSuite() { EXPECT_EQ(0, kav::stop()); }
  void SetUp() override { ravosim::clearTransactionLog(); }
};

}  // namespace

TEST_F(DebugServerE2e, CycleTimeIsReadAndSteeredOnTheSimulatedPlls) {
  Exchange x = request({CMD_GET_CYCLE, 0, 0, 0});
  ASSERT_TRUE(x.complete());
  ASSERT_EQ(16u, x.length());
  EXPECT_EQ(0u, x.word(0));
  EXPECT_EQ(1000u, x.word(1));

  x = request({CMD_SET_CYCLE, 995, 0, 0});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  for (unsigned int slot : {kCard0, kCard1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(1004688u, pllKHz(slot));  // N 643: 25 MHz x 643 / 16
    unsigned int patternWrites = 0;
    for (const Transaction& t : ravosim::readTransactionLog(port(slot), kPll))
      if (t.kind == Transaction::I2cWrite && t.offset == 1) ++patternWrites;
    EXPECT_EQ(3u, patternWrites);  // stepped one count at a time
  }
  x = request({CMD_GET_CYCLE, 0, 0, 0});
  EXPECT_EQ(995u, x.word(1));

  // Forced (flag in the low byte of the third word) back to the nominal speed.
  x = request({CMD_SET_CYCLE, 1000, 1, 0});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  EXPECT_EQ(1000000u, pllKHz(kCard0));
  EXPECT_EQ(1000u, request({CMD_GET_CYCLE, 0, 0, 0}).word(1));
}

// Cycle time 0 answers 0 and touches nothing.
TEST_F(DebugServerE2e, CycleTimeZeroChangesNothing) {
  for (std::uint32_t force : {0u, 1u}) {
    const Exchange x = request({CMD_SET_CYCLE, 0, force, 2});
    ASSERT_TRUE(x.complete());
    ASSERT_EQ(4u, x.length());
    EXPECT_EQ(0u, x.word(0));
  }
  EXPECT_TRUE(i2cWrites().empty());
  EXPECT_EQ(1000000u, pllKHz(kCard0));
  EXPECT_EQ(1000u, request({CMD_GET_CYCLE, 0, 0, 0}).word(1));
}

TEST_F(DebugServerE2e, SelectionReachesTheCardSetsUseControls) {
  // Set A alone: its card uses both oscillators, set B's none.
  Exchange x = request({CMD_SELECT, kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  kavosc::RedundantOscillatorStatus_t s = status();
  EXPECT_EQ(0x10u, s.currentOscCardSet);
  EXPECT_EQ(2u, s.currentSelectionMode);
  EXPECT_EQ((std::vector<unsigned int>{2, 2}), useControls(kCard0));
  EXPECT_EQ((std::vector<unsigned int>{3, 3}), useControls(kCard1));

  // Back to redundant: set A's card on its oscillator 0, set B's standing by
  // on its oscillator 1, and the switch-over passed on.
  x = request({CMD_SELECT, kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT});
  EXPECT_EQ(0u, x.word(0));
  s = status();
  EXPECT_EQ(0x10u, s.currentOscCardSet);
  EXPECT_EQ(1u, s.currentSelectionMode);
  EXPECT_EQ((std::vector<unsigned int>{1, 3}), useControls(kCard0));
  EXPECT_EQ((std::vector<unsigned int>{3, 1}), useControls(kCard1));

  // A transition the handler refuses: its code in the reply.
  x = request({CMD_SELECT, kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT});
  EXPECT_EQ(0x7255u, x.word(0) & 0x7FFFFFFFu);
  EXPECT_EQ(0x10u, status().currentOscCardSet);
}

TEST_F(DebugServerE2e, I2cWriteReadAndInterruptResetOfAChipRegister) {
  // Write 3 bytes at offset 0x30 of card 0's register file.
  Bytes write = debugreq::body({CMD_I2C_WRITE, kCard0, kCardHwa, 0, kRegisterFile, 0x30, 4});
  for (unsigned char b : {0x5A, 0xA5, 0x3C, 0xC3}) write.push_back(b);
  Exchange x = converse(serverPort(), debugreq::frame(write));
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  uint8_t v = 0;
  ASSERT_TRUE(ravosim::peekI2cRegister(port(kCard0), kRegisterFile, 0x31, v));
  EXPECT_EQ(0xA5, v);

  // Read 4: 15 bytes, 0, 4, the data, 3 more.
  ASSERT_TRUE(ravosim::pokeI2cRegister(port(kCard0), kRegisterFile, 0x33, 0x77));
  x = request({CMD_I2C_READ, kCard0, kCardHwa, 0, kRegisterFile, 0x30, 4, 0});
  ASSERT_TRUE(x.complete());
  ASSERT_EQ(15u, x.length());
  EXPECT_EQ(0u, x.word(0));
  EXPECT_EQ(4u, x.word(1));
  EXPECT_EQ((Bytes{0x5A, 0xA5, 0x3C, 0x77}), Bytes(x.bytes.begin() + 12, x.bytes.begin() + 16));

  // A read of a device that does not answer: 12 bytes, the code, 0.
  x = request({CMD_I2C_READ, kCard0, kCardHwa, 0, 0xD2, 0x30, 4, 0});
  ASSERT_EQ(12u, x.length());
  EXPECT_NE(0u, x.word(0));
  EXPECT_EQ(0u, x.word(1));

  unsigned int resetsBefore = 0, resetsAfter = 0;
  ASSERT_TRUE(ravosim::i2cIrqResets(port(kCard0), kRegisterFile, resetsBefore));
  Bytes reset = debugreq::body({CMD_I2C_RESET_IRQ, kCard0, kCardHwa, 0, kRegisterFile, 0x30, 1});
  reset.insert(reset.end(), {0x01, 0, 0, 0});
  x = converse(serverPort(), debugreq::frame(reset));
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  ASSERT_TRUE(ravosim::i2cIrqResets(port(kCard0), kRegisterFile, resetsAfter));
  EXPECT_EQ(resetsBefore + 1, resetsAfter);
}

// A write whose count reaches beyond the request is refused and nothing
// reaches the device, even when an earlier request left bytes there.
TEST_F(DebugServerE2e, I2cWriteBeyondTheRequestReachesNoDevice) {
  Bytes earlier = debugreq::body({CMD_NOP});
  earlier.resize(200, 0xEE);
  ASSERT_EQ(0u, converse(serverPort(), debugreq::frame(earlier)).length());
  ravosim::clearTransactionLog();
  uint8_t before = 0;
  ASSERT_TRUE(ravosim::peekI2cRegister(port(kCard0), kRegisterFile, 0x41, before));
  for (std::uint32_t code : {CMD_I2C_WRITE, CMD_I2C_RESET_IRQ}) {
    Bytes b = debugreq::body({code, kCard0, kCardHwa, 0, kRegisterFile, 0x40, 100});
    b.insert(b.end(), {0x11, 0x22, 0x33, 0x44});
    const Exchange x = converse(serverPort(), debugreq::frame(b));
    ASSERT_EQ(4u, x.length());
    EXPECT_EQ(kRefused, x.word(0));
  }
  EXPECT_TRUE(i2cWrites().empty());
  uint8_t after = 0;
  ASSERT_TRUE(ravosim::peekI2cRegister(port(kCard0), kRegisterFile, 0x41, after));
  EXPECT_EQ(before, after);
}

TEST_F(DebugServerE2e, DigitalLineIsWrittenAndRead) {
  // Pin 4 of the base engine 1 is BaseLed's push-pull output; pin 0 is wired high.
  Exchange x = request({CMD_DIO_WRITE, kBaseDomain, kBaseHwa, 1, bit(4), bit(4)});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  uint32_t latches = 0;
  ASSERT_TRUE(ravosim::readOutputLatches(kBaseGpio, latches));
  EXPECT_EQ(bit(4), latches & bit(4));
  x = request({CMD_DIO_READ, kBaseDomain, kBaseHwa, 1});
  ASSERT_EQ(8u, x.length());
  EXPECT_EQ(0u, x.word(0));
  EXPECT_EQ(bit(0) | bit(4), x.word(1) & (bit(0) | bit(4)));

  x = request({CMD_DIO_WRITE, kBaseDomain, kBaseHwa, 1, bit(4), 0});
  EXPECT_EQ(0u, x.word(0));
  ASSERT_TRUE(ravosim::readOutputLatches(kBaseGpio, latches));
  EXPECT_EQ(0u, latches & bit(4));
  EXPECT_EQ(0u, request({CMD_DIO_READ, kBaseDomain, kBaseHwa, 1}).word(1) & bit(4));
  // No such engine.
  x = request({CMD_DIO_READ, kBaseDomain, kBaseHwa, 2});
  EXPECT_EQ(0x7013u, x.word(0));
}

TEST_F(DebugServerE2e, LogicTableControlIsReadAndWritten) {
  Exchange x = request({CMD_PLD_GET_TABLE_CONTROL, kCard0, kCardHwa, 0, kUseOsc1Table});
  ASSERT_EQ(8u, x.length());
  EXPECT_EQ(0u, x.word(0));
  EXPECT_EQ(useControls(kCard0)[1], x.word(1));
  // A control the engine rejects.
  x = request({CMD_PLD_SET_TABLE_CONTROL, kCard0, kCardHwa, 0, kUseOsc1Table, 7});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0x7035u, x.word(0) & 0x7FFFFFFFu);
  EXPECT_EQ((std::vector<unsigned int>{1, 3}), useControls(kCard0));
}

TEST_F(DebugServerE2e, XmlDumpOfTheWholeTreeIsWritten) {
  const std::string before = DumpTree::getInstance()->getLastFullXmlDumpName();
  const Exchange x = request({CMD_WRITE_XML_DUMP});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  const std::string name = DumpTree::getInstance()->getLastFullXmlDumpName();
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(std::filesystem::exists(name));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(name.c_str()));
  EXPECT_FALSE(doc.select_node("/system/kav-om/instance").node().empty());
  EXPECT_FALSE(doc.select_node("//instance[@className='DynamicOscillatorHandler']").node().empty());
}

// The card states and clock registers decode to the status the library
// reads itself.
TEST_F(DebugServerE2e, StatusRepliesDecodeToTheLibrarysStatus) {
  const kavosc::RedundantOscillatorStatus_t s = status();
  ASSERT_EQ(2u, s.cards.size());
  Exchange x = request({CMD_READ_CARD_STATES});
  ASSERT_TRUE(x.complete());
  ASSERT_EQ(kCardStatesReplyLength, x.length());
  const WireCardStates w = decodeCardStates(x.bytes.data() + 4);
  EXPECT_EQ(0u, w.result);
  EXPECT_EQ(s.currentOscCardSet, w.currentSet);
  EXPECT_EQ(s.currentSelectionMode, w.currentMode);
  EXPECT_EQ(s.preferredOscCardSet, w.preferredSet);
  EXPECT_EQ(s.preferredSelectionMode, w.preferredMode);
  EXPECT_EQ(s.debugMode ? 1 : 0, w.debugMode);
  EXPECT_EQ(2u, w.cardCount);
  EXPECT_EQ(2u, w.cardsInStatus);
  EXPECT_EQ(0u, w.flags);
  const kavosc::OscControlStatus_t* controls[2] = {&s.controlA, &s.controlB};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(controls[c]->controlSlotId, w.controls[c].slotId);
    EXPECT_EQ(controls[c]->oscSetMode, w.controls[c].setMode);
    EXPECT_EQ(controls[c]->osc0StatusOn ? 1 : 0, w.controls[c].osc0StatusOn);
    ASSERT_EQ(controls[c]->groups.size(), w.controls[c].groupCount);
    for (size_t g = 0; g < controls[c]->groups.size(); ++g) {
      EXPECT_EQ(controls[c]->groups[g].groupPowerGood ? 1 : 0, w.controls[c].groups[g].powerGood);
      ASSERT_EQ(controls[c]->groups[g].units.size(), w.controls[c].groups[g].unitCount);
      for (size_t u = 0; u < controls[c]->groups[g].units.size(); ++u)
        EXPECT_EQ(controls[c]->groups[g].units[u].input1On ? 1 : 0, w.controls[c].groups[g].units[u].input1On);
    }
  }
  unsigned int domains = 0;
  for (size_t c = 0; c < s.cards.size(); ++c) {
    SCOPED_TRACE(c);
    const kavosc::OscCardStatus_t& card = s.cards[c];
    EXPECT_EQ(card.slotId, w.cards[c].slotId);
    EXPECT_EQ(card.oscCardSet, w.cards[c].cardSet);
    EXPECT_EQ(card.cardState, w.cards[c].cardState);
    ASSERT_EQ(card.clockDomains.size(), w.cards[c].domainCount);
    for (size_t d = 0; d < card.clockDomains.size(); ++d, ++domains) {
      const kavosc::ClockDomainStatus_t& domain = card.clockDomains[d];
      EXPECT_EQ(domain.pllStatus.cycleTime, w.cards[c].domains[d].cycleTime);
      EXPECT_EQ(domain.clockDomainType & 0xFF, w.cards[c].domains[d].type);
      EXPECT_EQ(domain.pllStatus.clkEnableInputActive, (w.cards[c].domains[d].flags & DOMAIN_PLL_CLK_ENABLE) != 0);
      EXPECT_EQ(domain.steeringModeActive, (w.cards[c].domains[d].flags & DOMAIN_STEERING_MODE) != 0);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(domain.crcStatus.inputs[i].selected,
                  ((w.cards[c].domains[d].crcInputs >> (4 * i)) & CRC_INPUT_SELECTED) != 0);
    }
  }
  ASSERT_GT(domains, 0u);

  x = request({CMD_READ_CLOCK_REGISTERS});
  ASSERT_TRUE(x.complete());
  ASSERT_EQ(kClockRegistersReplyLength, x.length());
  const WireClockRegisters r = decodeClockRegisters(x.bytes.data() + 4);
  EXPECT_EQ(0u, r.result);
  ASSERT_EQ(domains, r.entryCount);
  unsigned int e = 0;
  for (const kavosc::OscCardStatus_t& card : s.cards)
    for (const kavosc::ClockDomainStatus_t& domain : card.clockDomains) {
      SCOPED_TRACE(e);
      const WireRegisterEntry& entry = r.entries[e++];
      EXPECT_EQ(card.slotId, entry.slotId);
      EXPECT_EQ(domain.clockDomainType & 0xFF, entry.type);
      EXPECT_EQ(kRegistersPllRead, entry.flags & kRegistersPllRead);
      EXPECT_EQ(Bytes(domain.pllStatus.registers, domain.pllStatus.registers + 4), Bytes(entry.pll, entry.pll + 4));
      EXPECT_EQ(Bytes(domain.crcStatus.registers, domain.crcStatus.registers + 12), Bytes(entry.crc, entry.crc + 12));
    }
  // The PLL's first register as the simulated chip holds it.
  uint8_t r1 = 0;
  ASSERT_TRUE(ravosim::peekI2cRegister(port(kCard0), kPll, 1, r1));
  EXPECT_EQ(r1, r.entries[0].pll[0]);
}

// The flag is the byte at offset 4: 00 00 00 01 in the second word is off.
TEST_F(DebugServerE2e, DebugModeFlagIsTheByteAtOffsetFour) {
  struct Case {
    Bytes flagWord;
    bool debugMode;
  };
  const Case cases[] = {{{1, 0, 0, 0}, true}, {{0, 0, 0, 1}, false}, {{0xFF, 0, 0, 0}, true}, {{0, 0, 0, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flagWord[0]));
    Bytes b = debugreq::body({CMD_SET_DEBUG_MODE});
    b.insert(b.end(), c.flagWord.begin(), c.flagWord.end());
    const Exchange x = converse(serverPort(), debugreq::frame(b));
    ASSERT_EQ(4u, x.length());
    EXPECT_EQ(0u, x.word(0));
    EXPECT_EQ(c.debugMode, status().debugMode);
  }
}

// Framing over the wire: unknown code, a wrong length, an overlong request.
TEST_F(DebugServerE2e, UnknownWrongLengthAndOverlongRequests) {
  Exchange x = request({1});
  ASSERT_TRUE(x.complete());
  EXPECT_EQ(0u, x.length());
  x = request({CMD_NOP, 5});
  ASSERT_TRUE(x.complete());
  EXPECT_EQ(0u, x.length());
  x = request({CMD_DIO_READ, kBaseDomain, kBaseHwa});
  ASSERT_TRUE(x.complete());
  ASSERT_EQ(8u, x.length());
  EXPECT_EQ(kRefused, x.word(0));
  EXPECT_EQ(0u, x.word(1));
  // 2049 announced and sent: closed without a byte.
  Bytes overlong = debugreq::frame({CMD_NOP});
  overlong.resize(4 + 2049, 0);
  put32(overlong.data(), 2049);
  x = converse(serverPort(), overlong);
  EXPECT_TRUE(x.connected);
  EXPECT_TRUE(x.bytes.empty());
  // Bytes after the request are not read, but they do not cost the reply.
  Bytes trailing = debugreq::frame({CMD_GET_CYCLE, 0, 0, 0});
  trailing.resize(trailing.size() + 3000, 0x55);
  x = converse(serverPort(), trailing);
  ASSERT_TRUE(x.complete());
  EXPECT_EQ(16u, x.length());
  // The server goes on.
  EXPECT_EQ(1000u, request({CMD_GET_CYCLE, 0, 0, 0}).word(1));
}

// The units' propagation fences as the status reads them.
std::vector<unsigned int> fences() {
  std::vector<unsigned int> out;
  const kavosc::RedundantOscillatorStatus_t s = status();
  for (const kavosc::OscControlStatus_t* c : {&s.controlA, &s.controlB})
    for (const kavosc::OscControlGroupStatus_t& g : c->groups)
      for (const kavosc::OscControlUnitStatus_t& u : g.units) out.push_back(u.propagationFenceEnabled);
  return out;
}

TEST_F(DebugServerE2e, PropagationIsSetAndDisabled) {
  const std::vector<unsigned int> selected = fences();
  Exchange x = request({CMD_DISABLE_ALL_PROPAGATION});
  ASSERT_EQ(4u, x.length());
  EXPECT_EQ(0u, x.word(0));
  const std::vector<unsigned int> disabled = fences();
  EXPECT_NE(selected, disabled);
  // Four modes always; the group's units take theirs, the reply carries the
  // code of the call, as a direct call answers it.
  x = request({CMD_SET_PROPAGATION_MODE, 0, 1, 1, 1, 1});
  ASSERT_EQ(4u, x.length());
  const kavstl::vector<kavosc::SwitchoverPropagationMode_t> on(4, kavosc::PROPAGATION_ON);
  EXPECT_EQ(kavosc::oscillator_set_propagation_mode(0, on), x.word(0));
  EXPECT_EQ(selected, fences());
}
