// Replays the debug server's fuzz corpus (the handmade seeds and every input
// the fuzzer ever found something with) through the request handling, with
// the fuzz target's checks: a reply is framed and within the buffer, and
// only a request within the length limit is answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kav/diag/QbinDebugServer.h"
#include "kav/kavdbg_wire.h"
#include "tests/support/CorpusFiles.h"

using testsupport::filesIn;
using testsupport::readAll;

TEST(DebugRequestCorpus, EveryInputIsAnsweredFramedOrDropped) {
  const char* base = std::getenv("QUIB_SOURCE_DIR");
  ASSERT_NE(base, nullptr) << "QUIB_SOURCE_DIR not set";
  const std::vector<std::string> files = filesIn(std::string(base) + "/fuzz/corpus/debug_request");
  ASSERT_FALSE(files.empty());
  size_t answered = 0;
  for (const std::string& path : files) {
    const std::vector<unsigned char> data = readAll(path);
    kavstl::vector<unsigned char> reply;
    if (!QbinDebugServer::getInstance()->processRequest(data.data(), data.size(), reply)) {
      EXPECT_TRUE(reply.empty()) << path;
      continue;
    }
    ++answered;
    ASSERT_GE(reply.size(), 4u) << path;
    EXPECT_EQ(kavdbg_wire::get32(reply.data()), reply.size() - 4) << path;
    EXPECT_LE(reply.size() - 4, kavdbg_wire::kMaxLength) << path;
    ASSERT_GE(data.size(), 4u) << path;
    EXPECT_LE(kavdbg_wire::get32(data.data()), kavdbg_wire::kMaxLength) << path;
  }
  // The seeds hold one valid request per command.
  EXPECT_GE(answered, 20u);
  QbinDebugServer::destroyInstance();
}
