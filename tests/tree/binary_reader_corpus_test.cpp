// Replays the fuzz corpus (every input that ever found something is kept
// there) and the compiled configuration through the reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/BinaryReaderParser.h"
#include "tests/support/CorpusFiles.h"

using testsupport::filesIn;
using testsupport::readAll;

namespace {

// Walks the tree with an explicit work stack instead of recursion and counts each node once, so a
// root without children gives 1. At each node every attribute listed by getAttributes is looked up
// again by its name and must return 0 with the same value as listed.
size_t countNodes(const BinaryReaderNode& root) {
  size_t n = 0;
  std::vector<const BinaryReaderNode*> work{&root};
  while (!work.empty()) {
    const BinaryReaderNode* x = work.back();
    work.pop_back();
    ++n;
    for (const auto& a : x->getAttributes()) {
      kavstl::string v;
      EXPECT_EQ(x->getAttributeValue(a.first, v, true), 0u);
      EXPECT_EQ(v, a.second);
    }
    // Children are pushed in order and popped from the back, so nodes are not visited in document
    // order; only the count and the attribute checks depend on the walk.
    work.insert(work.end(), x->getChildren().begin(), x->getChildren().end());
  }
  return n;
}

// Appends sub to the variable's value, or returns an empty string when it is unset, which the
// callers' ASSERT_FALSE(dir.empty()) turns into the "not set" failure; QUIB_SOURCE_DIR=/src gives
// /src/fuzz/corpus/binary_reader.
std::string dirFromEnv(const char* var, const char* sub) {
  const char* base = std::getenv(var);
  return base == nullptr ? std::string() : std::string(base) + sub;
}

}  // namespace

// Each input is parsed twice from memory with the checksum check off, and both parses must agree
// on whether a root came out and compare equal. It is then parsed from its file with the checksum
// on, and a root there must equal the unchecked one.
TEST(BinaryReaderCorpus, EveryCorpusInputReadsWithoutFault) {
  const std::string dir = dirFromEnv("QUIB_SOURCE_DIR", "/fuzz/corpus/binary_reader");
  ASSERT_FALSE(dir.empty()) << "QUIB_SOURCE_DIR not set";
  const std::vector<std::string> files = filesIn(dir, "");
  ASSERT_FALSE(files.empty()) << dir;
  size_t withRoot = 0;
  for (const std::string& path : files) {
    const std::vector<unsigned char> data = readAll(path);
    // As the fuzzer sees it (no checksum) and as the library does.
    BinaryReaderParser::setChecksumCheck(false);
    std::unique_ptr<BinaryReaderNode> a(BinaryReaderParser::parseBuffer(data.data(), data.size(), nullptr));
    std::unique_ptr<BinaryReaderNode> b(BinaryReaderParser::parseBuffer(data.data(), data.size(), nullptr));
    // The setting is global to the parser, so it is restored before the ASSERT below can return
    // early and leave it off for later inputs and tests.
    BinaryReaderParser::setChecksumCheck(true);
    ASSERT_EQ(a == nullptr, b == nullptr) << path;
    if (a != nullptr) {
      ++withRoot;
      EXPECT_TRUE(*a == *b) << path;
      EXPECT_GE(countNodes(*a), 1u);
    }
    BinaryReaderParser parser(path);
    const BinaryReaderNode* checked = parser.getBinaryReaderRootNode();
    if (checked != nullptr) {
      // A file accepted with the checksum checked must also be accepted without the check.
      ASSERT_NE(a, nullptr) << path;
      EXPECT_TRUE(*checked == *a) << path;
    }
  }
  // At least one input must give a root, so a corpus of rejected inputs alone does not pass.
  EXPECT_GT(withRoot, 0u);
}

// Every .bin file built into the config folder must give a root and must be read completely by
// isComplete.
TEST(BinaryReaderCorpus, CompiledConfigurationReadsCompletely) {
  const std::string dir = dirFromEnv("QUIB_BUILD_DIR", "/config");
  ASSERT_FALSE(dir.empty()) << "QUIB_BUILD_DIR not set";
  const std::vector<std::string> files = filesIn(dir, ".bin");
  ASSERT_FALSE(files.empty()) << "no compiled configuration in " << dir;
  for (const std::string& path : files) {
    BinaryReaderParser parser(path);
    EXPECT_NE(parser.getBinaryReaderRootNode(), nullptr) << path;
    EXPECT_TRUE(parser.isComplete()) << path;
  }
}
