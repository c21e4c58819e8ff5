// A Ram over memory blocks that record what they are asked: how requests are
// split over the blocks, the bounds, masked writes in 4-byte chunks, the
// table layout and its fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kav/hwaccess/scratchpad/Ram.h"
#include "kav/hwaccess/scratchpad/RamHwrInterface.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "tests/cards/CardsTestSupport.h"
#include "tests/support/RecordingLogSink.h"

namespace {

// A memory block of a fixed size that records every access.
class FakeBlock : public RamHwrInterface {
 public:
  // One recorded call: the operation, the offset inside this block and a copy of the bytes moved.
  // Equality compares all three, so whole logs can be checked against expected lists in call
  // order.
  struct Access {
    char op;  // 'r' or 'w'
    unsigned offset;
    std::vector<unsigned char> bytes;
    bool operator==(const Access& o) const { return op == o.op && offset == o.offset && bytes == o.bytes; }
  };
  // The memory starts zero-filled. readSize reports this size, and the Ram's total is the sum over
  // its blocks: two 256-byte blocks give 512 in the first test.
  explicit FakeBlock(unsigned size) : memory(size, 0) {}

  // memory.at() throws std::out_of_range for an offset past the block instead of reading beyond
  // it. The bytes are logged after the copy, so the log holds exactly what the caller received.
  ErrorData read(unsigned offset, unsigned char* data, unsigned len) const override {
    for (unsigned i = 0; i < len; ++i) data[i] = memory.at(offset + i);
    log.push_back(Access{'r', offset, std::vector<unsigned char>(data, data + len)});
    return ErrorData();
  }
  // Stores before logging, with the same bounds check as read; the log entry is the caller's data
  // as written.
  ErrorData write(unsigned offset, const unsigned char* data, unsigned len) const override {
    for (unsigned i = 0; i < len; ++i) memory.at(offset + i) = data[i];
    log.push_back(Access{'w', offset, std::vector<unsigned char>(data, data + len)});
    return ErrorData();
  }
  ErrorData readSize(unsigned& size) const override {
    size = static_cast<unsigned>(memory.size());
    return ErrorData();
  }
  // Keeps only the 'w' entries, in call order, so the tests can ignore the reads that masked
  // writes make.
  std::vector<Access> writes() const {
    std::vector<Access> w;
    for (const Access& a : log)
      if (a.op == 'w') w.push_back(a);
    return w;
  }

  // Mutable because the read and write overrides are const; tests also poke memory directly to set
  // up old contents.
  mutable std::vector<unsigned char> memory;
  mutable std::vector<Access> log;
};

using Bytes = std::vector<unsigned char>;

class RamTest : public ::testing::Test {
 protected:
  // Runs once, before any test of the suite and before the string-id lookups used below.
  static void SetUpTestSuite() { cardstest::startServices(); }

  // A Ram over blocks of the given sizes, with an optional layout, not yet
  // initialised.
  KavPtr<Ram> makeRam(const std::vector<unsigned>& sizes, BinaryReaderNode* layout = nullptr) {
    // The Ram gets its attributes from a "Ram" element, with the layout as its only child when one
    // is given. Blocks are linked in the order of sizes, so sizes[0] holds the lowest addresses,
    // as the boundary tests rely on.
    KavPtr<Ram> ram(new Ram());
    std::unique_ptr<BinaryReaderNode> node(cardstest::element("Ram", {}));
    if (layout != nullptr) node->addChild(layout);
    // Attribute setting must succeed here, because a failure would otherwise show up later as
    // confusing init or access errors.
    EXPECT_EQ(0u, ram->setAttributes(AttributeInfo(nullptr, node.get(), nullptr)).getRc());
    // Each block is also kept in m_blocks as a raw pointer so the tests can read its memory and
    // log.
    for (unsigned size : sizes) {
      FakeBlock* block = new FakeBlock(size);
      block->setHidden(true);
      cardstest::link(ram.getRawPointer(), block);
      m_blocks.push_back(block);
    }
    return ram;
  }
  // INIT_VARIABLES is the step that makes the Ram usable: before it, accesses return 0x700B.
  KavPtr<Ram> initRam(const std::vector<unsigned>& sizes, BinaryReaderNode* layout = nullptr) {
    KavPtr<Ram> ram = makeRam(sizes, layout);
    EXPECT_EQ(0u, ram->init(initSequence::INIT_VARIABLES).getRc());
    return ram;
  }

  // Two tables: A with fields of 1 and 4 bytes, B with one of 2 bytes.
  static BinaryReaderNode* twoTables() {
    // Attribute names come from string ids rather than literals, so they match what the Ram's
    // layout parsing looks up.
    const kavstl::string name = get_string_by_id(kav::sid::PARAMETER_NAME);
    const kavstl::string size = get_string_by_id(kav::sid::FIELD_SIZE);
    auto field = [&](const char* n, const char* s) { return cardstest::element("Field", {{name, n}, {size, s}}); };
    // The field sizes 1, 4 and 2 add up to a 7-byte layout.
    return cardstest::element(
        get_string_by_id(kav::sid::TABLE_LAYOUT_GROUP).c_str(), {},
        {cardstest::element("Table", {{name, "RamTestTableA"}}, {field("RamTestFieldA1", "1"), field("RamTestFieldA2", "4")}),
         cardstest::element("Table", {{name, "RamTestTableB"}}, {field("RamTestFieldB1", "2")})});
  }
  // The field APIs take string ids, not names.
  static unsigned id(const char* s) { return get_id_by_string(s); }

  std::vector<FakeBlock*> m_blocks;  // owned by the Ram's tree
};

// A write of 16 bytes at 250 puts 256 - 250 = 6 bytes at the end of block 0. The other 10 bytes go
// to block 1, starting at its offset 0.
TEST_F(RamTest, BlocksFollowEachOtherAndAWriteIsSplitAtTheirBoundary) {
  KavPtr<Ram> ram = initRam({256, 256});
  unsigned size = 0;
  EXPECT_EQ(0u, ram->getSize(&size).getRc());
  EXPECT_EQ(512u, size);
  EXPECT_EQ(2u, ram->getNumberMemSegs());

  Bytes data(16);
  for (unsigned i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(0u, ram->write(data.data(), 16, 250).getRc());
  using A = FakeBlock::Access;
  EXPECT_EQ(m_blocks[0]->writes(), (std::vector<A>{A{'w', 250, Bytes(data.begin(), data.begin() + 6)}}));
  EXPECT_EQ(m_blocks[1]->writes(), (std::vector<A>{A{'w', 0, Bytes(data.begin() + 6, data.end())}}));

  Bytes back(16, 0);
  // Reading across the boundary must reassemble the same 16 bytes from both blocks.
  ASSERT_EQ(0u, ram->read(back.data(), 16, 250).getRc());
  EXPECT_EQ(data, back);

  std::ostringstream dump;
  ram->dumpXml(dump);
  // With no layout given, m_totalSize is expected to be 0.
  for (const char* part : {"name=\"m_numberMemSegs\" value=\"2\"", "name=\"m_memorySize\" value=\"512\"",
                           "name=\"m_initialized\" value=\"true\"", "name=\"m_totalSize\" value=\"0\""})
    EXPECT_NE(std::string::npos, dump.str().find(part)) << part << "\n" << dump.str();
}

// 504 + 8 = 512 ends exactly at the last byte, so this write is accepted.
TEST_F(RamTest, AccessMustEndWithinTheMemory) {
  KavPtr<Ram> ram = initRam({256, 256});
  Bytes data(8, 0x5A);
  EXPECT_EQ(0u, ram->write(data.data(), 8, 504).getRc());
  EXPECT_EQ(m_blocks[1]->writes().size(), 1u);

  // 505 + 8 is one past the end, and offset 512 is itself past it. 0xFFFFFFFF + 2 wraps to 1 and
  // 16 + 0xFFFFFFF8 wraps to 8, so the Ram must refuse even when the 32-bit sum looks small.
  struct Case {
    unsigned len;
    unsigned offset;
  } cases[] = {{8, 505}, {1, 512}, {2, 0xFFFFFFFFu}, {0xFFFFFFF8u, 16}};
  for (const Case& c : cases) {
    Bytes big(8, 0);
    EXPECT_EQ(0x7008u, ram->write(big.data(), c.len, c.offset).getRc()) << c.offset;
    EXPECT_EQ(0x7008u, ram->read(big.data(), c.len, c.offset).getRc()) << c.offset;
  }
  // No refused request may reach a block, for reads as well as writes.
  EXPECT_TRUE(m_blocks[0]->log.empty());
  EXPECT_EQ(m_blocks[1]->log.size(), 1u);  // the first write only

  // A null data or mask pointer is refused with 0x7000.
  EXPECT_EQ(0x7000u, ram->write(nullptr, 1, 0).getRc());
  EXPECT_EQ(0x7000u, ram->writeWithMask(data.data(), nullptr, 1, 0).getRc());
}

// Reads before init give 0x700B, and a second variable init gives 0x700C. Terminating clears the
// initialised flag and the segment count, so accesses fail again.
TEST_F(RamTest, UnusableBeforeInitialisationAndAfterTermination) {
  KavPtr<Ram> ram = makeRam({16});
  unsigned char b = 0;
  EXPECT_EQ(0x700Bu, ram->read(&b, 1, 0).getRc());
  ASSERT_EQ(0u, ram->init(initSequence::INIT_VARIABLES).getRc());
  EXPECT_EQ(0x700Cu, ram->initVars().getRc());
  EXPECT_EQ(0u, ram->read(&b, 1, 0).getRc());
  ram->terminate(terminateSequence::TERM_UNLINK_TREE_ELEMENTS);
  EXPECT_FALSE(ram->isInitialized());
  EXPECT_EQ(0u, ram->getNumberMemSegs());
  EXPECT_EQ(0x700Bu, ram->write(&b, 1, 0).getRc());
}

// Six bytes at 100 are handled as a 4-byte chunk at 100 and a 2-byte chunk at 104. Each chunk is
// read, merged as (data & mask) | (old & ~mask), then written.
TEST_F(RamTest, MaskedWriteChangesOnlyMaskedBitsInChunksOfFour) {
  KavPtr<Ram> ram = initRam({256, 256});
  for (unsigned i = 0; i < 6; ++i) m_blocks[0]->memory[100 + i] = 0x33;
  const Bytes data = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  const Bytes mask = {0xFF, 0x00, 0xF0, 0x0F, 0x00, 0xFF};
  ASSERT_EQ(0u, ram->writeWithMask(data.data(), mask.data(), 6, 100).getRc());
  using A = FakeBlock::Access;
  // Byte 102: (0xC3 & 0xF0) | (0x33 & 0x0F) = 0xC3. Byte 103: (0xC4 & 0x0F) | (0x33 & 0xF0) =
  // 0x34. A zero mask keeps 0x33 and a full mask takes the new byte.
  const std::vector<A> expected = {A{'r', 100, {0x33, 0x33, 0x33, 0x33}}, A{'w', 100, {0xC1, 0x33, 0xC3, 0x34}},
                                   A{'r', 104, {0x33, 0x33}}, A{'w', 104, {0x33, 0xC6}}};
  EXPECT_EQ(m_blocks[0]->log, expected);
  EXPECT_TRUE(m_blocks[1]->log.empty());
}

// At 253 only 3 bytes remain in block 0, so the first chunk is cut there. The next chunk starts at
// offset 0 of block 1. Old bytes are 0, so each result is 0xFF & 0x0F = 0x0F.
TEST_F(RamTest, MaskedWriteAcrossABlockBoundaryStartsNewChunksInTheNextBlock) {
  KavPtr<Ram> ram = initRam({256, 256});
  const Bytes data(6, 0xFF);
  const Bytes mask(6, 0x0F);
  ASSERT_EQ(0u, ram->writeWithMask(data.data(), mask.data(), 6, 253).getRc());
  using A = FakeBlock::Access;
  EXPECT_EQ(m_blocks[0]->writes(), (std::vector<A>{A{'w', 253, {0x0F, 0x0F, 0x0F}}}));
  EXPECT_EQ(m_blocks[1]->writes(), (std::vector<A>{A{'w', 0, {0x0F, 0x0F, 0x0F}}}));
}

// Offsets run on across tables: A1 at 0 (1 byte), A2 at 1 (4 bytes), B1 at 1 + 4 = 5 (2 bytes).
// That gives 7 in total.
TEST_F(RamTest, LayoutPlacesFieldsOneAfterTheOtherAcrossTables) {
  KavPtr<Ram> ram = initRam({256}, twoTables());
  struct Case {
    const char* table;
    const char* field;
    unsigned offset;
    unsigned size;
  } cases[] = {{"RamTestTableA", "RamTestFieldA1", 0, 1},
               {"RamTestTableA", "RamTestFieldA2", 1, 4},
               {"RamTestTableB", "RamTestFieldB1", 5, 2}};
  EXPECT_EQ(7u, ram->getLayout().getSize());
  for (const Case& c : cases) {
    unsigned size = 0;
    EXPECT_EQ(0u, ram->getFieldSize(id(c.table), id(c.field), &size).getRc());
    EXPECT_EQ(c.size, size);
    Bytes value(c.size, 0x77);
    // The log is cleared per case so writes() holds only this field's single write. Its block
    // offset is the field's layout offset, because the offset within the field is 0.
    m_blocks[0]->log.clear();
    ASSERT_EQ(0u, ram->writeField(id(c.table), id(c.field), value.data(), c.size, 0).getRc());
    ASSERT_EQ(m_blocks[0]->writes().size(), 1u);
    EXPECT_EQ(c.offset, m_blocks[0]->writes()[0].offset) << c.field;
  }
  kavstl::vector<unsigned> ids;
  // The ids are compared against a sorted list, so the test expects getFieldIds to return them in
  // ascending id order.
  EXPECT_EQ(0u, ram->getFieldIds(id("RamTestTableA"), &ids).getRc());
  std::vector<unsigned> expected = {id("RamTestFieldA1"), id("RamTestFieldA2")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::vector<unsigned>(ids.begin(), ids.end()), expected);

  // Clearing table A leaves table B alone.
  ASSERT_EQ(0u, ram->clearTable(id("RamTestTableA")).getRc());
  // Every field was written with 0x77. Clearing A zeroes bytes 0 to 4 and leaves B's bytes 5 and
  // 6.
  EXPECT_EQ(Bytes(m_blocks[0]->memory.begin(), m_blocks[0]->memory.begin() + 7),
            (Bytes{0, 0, 0, 0, 0, 0x77, 0x77}));
}

// In the 4-byte field A2, length 4 at offset 1 ends at 5 and is refused, and length 0xFFFFFFFF at
// 2 wraps. Length 3 at 1 ends at 4 and passes. A field from another table gives 0x7027, an unknown
// table 0x7028 and a null buffer 0x7000.
TEST_F(RamTest, FieldAccessStaysWithinTheField) {
  KavPtr<Ram> ram = initRam({256}, twoTables());
  unsigned char buf[8] = {};
  const unsigned a = id("RamTestTableA");
  EXPECT_EQ(0x7008u, ram->readField(a, id("RamTestFieldA2"), buf, 4, 1).getRc());
  EXPECT_EQ(0x7008u, ram->writeField(a, id("RamTestFieldA2"), buf, 0xFFFFFFFFu, 2).getRc());
  EXPECT_EQ(0u, ram->readField(a, id("RamTestFieldA2"), buf, 3, 1).getRc());
  EXPECT_EQ(0x7027u, ram->readField(a, id("RamTestFieldB1"), buf, 1, 0).getRc());
  EXPECT_EQ(0x7028u, ram->readField(id("RamTestNoTable"), id("RamTestFieldA1"), buf, 1, 0).getRc());
  EXPECT_EQ(0x7000u, ram->readField(a, id("RamTestFieldA1"), nullptr, 1, 0).getRc());
  // None of the refused field calls may write to memory.
  for (FakeBlock* b : m_blocks) EXPECT_EQ(b->writes().size(), 0u);
}

// The 7-byte layout does not fit the 2 + 4 = 6 bytes of memory. Init fails with 0x7008, leaves the
// Ram uninitialised with no segments, and logs exactly one error.
TEST_F(RamTest, LayoutLargerThanTheMemoryFailsAndIsLogged) {
  // The sink is created before init so the error init logs appears in sink.errors().
  testsupport::RecordingLogSink sink;
  KavPtr<Ram> ram = makeRam({2, 4}, twoTables());
  EXPECT_EQ(0x7008u, ram->init(initSequence::INIT_VARIABLES).getRc());
  EXPECT_FALSE(ram->isInitialized());
  EXPECT_EQ(0u, ram->getNumberMemSegs());
  unsigned char b = 0;
  EXPECT_EQ(0x700Bu, ram->read(&b, 1, 0).getRc());
  const std::vector<testsupport::LoggedError> errors = sink.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rc, 0x7008u);
  EXPECT_NE(errors[0].text.find("Ram: layout does not fit in memory."), std::string::npos) << errors[0].text;
}

}  // namespace
