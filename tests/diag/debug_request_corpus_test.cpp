// Replays the debug server's fuzz corpus (the handmade seeds and every input
// the fuzzer ever found something with) through the request handling, with
// the fuzz target's checks: a reply is framed and within the buffer, and
// only a request within the length limit is answered.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kav/diag/QbinDebugServer.h"
#include "kav/kavdbg_wire.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(dir + "/" + name);
  }
  closedir(d);
  return out;
}

std::vector<unsigned char> readAll(const std::string& path) {
  std::vector<unsigned char> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  unsigned char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

}  // namespace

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
