// Replays the monitor-line fuzz corpus (the handmade seeds and every input
// the fuzzer ever found something with) through the handling of a request
// line of quibsim's monitor, on the default simulated machine reset before
// each, with the fuzz target's check: every reply is one JSON object on one
// line with its "ok", and a refusal names its error. The handmade seeds say
// in their names whether the monitor answers them (ok_) or refuses them
// (refused_).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/MonitorLine.h"
#include "tests/support/CorpusFiles.h"
#include "tests/support/TempDir.h"
#include "tools/quibsim/MonitorCommands.h"

using testsupport::filesIn;
using testsupport::readAll;

namespace {

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

}  // namespace

TEST(MonitorLineCorpus, EveryInputGetsOneReplyLine) {
  const char* base = std::getenv("QUIB_SOURCE_DIR");
  ASSERT_NE(base, nullptr) << "QUIB_SOURCE_DIR not set";
  testsupport::TempDir state("monitor-line-corpus");
  std::string error;
  ASSERT_TRUE(monitorfuzz::loadMachine(std::string(base) + "/config/machine/default.xml", state.path(), error))
      << error;
  const quibsim::MonitorCommands commands;
  const std::string folder = std::string(base) + "/fuzz/corpus/monitor_line";
  const std::vector<std::string> files = filesIn(folder);
  ASSERT_FALSE(files.empty());
  size_t answered = 0, refused = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<unsigned char> data = readAll(path);
    monitorfuzz::resetMachine();
    const std::string reply = commands.handleLine(monitorfuzz::requestLine(data.data(), data.size()));
    const char* fault = monitorfuzz::replyFault(reply);
    EXPECT_TRUE(fault == nullptr) << (fault != nullptr ? fault : "") << ": " << reply;
    if (fault != nullptr) continue;
    const bool ok = nlohmann::json::parse(reply)["ok"].get<bool>();
    const std::string name = path.substr(folder.size() + 1);
    if (startsWith(name, "ok_")) {
      EXPECT_TRUE(ok) << reply;
      ++answered;
    } else if (startsWith(name, "refused_")) {
      EXPECT_FALSE(ok) << reply;
      ++refused;
    }
  }
  // Every command of the monitor has a seed it answers.
  EXPECT_GE(answered, 17u);
  EXPECT_GT(refused, 0u);
  monitorfuzz::resetMachine();
}
