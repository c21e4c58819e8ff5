// kavdbg against the simulated service processor over TCP, as an engineer
// uses it: quibsim boots and serves on a free loopback port, and the built
// kavdbg reads and steers the cycle time, selects oscillators, writes and
// reads a register of a simulated chip and a digital line, and has the
// library write an XML dump into quibsim's dump ring. What kavdbg prints is
// checked, and what the machine did through a second kavdbg read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/QuibsimProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using ToolRun = testsupport::CommandRun;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class KavdbgQuibsimTest : public ::testing::Test {
 protected:
  // One quibsim for the suite: its boot is the slow part.
  static void SetUpTestSuite() {
    const char* build = std::getenv("QUIB_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "QUIB_BUILD_DIR is not set";
    s_kavdbg = std::string(build) + "/tools/kavdbg/kavdbg";
    const std::string quibsim = testsupport::QuibsimProcess::program();
    ASSERT_EQ(access(s_kavdbg.c_str(), X_OK), 0) << s_kavdbg << " is not built";
    ASSERT_EQ(access(quibsim.c_str(), X_OK), 0) << quibsim << " is not built";
    s_dir = new testsupport::TempDir("kavdbg-quibsim");
    s_quibsim = new testsupport::QuibsimProcess;
    testsupport::QuibsimProcess::Options options;
    options.args = {"--time-scale", "0.1"};
    options.set = {{"RAVO_SIM_STATE_DIR", s_dir->path() + "/state"},
                   {"KAV_DEBUG_SERVER", "on"},
                   {"KAV_DEBUG_SERVER_ADDRESS", "127.0.0.1"},
                   {"KAV_DEBUG_SERVER_PORT", "0"},
                   {"QUIBSIM_MONITOR_SOCKET", s_dir->path() + "/monitor.sock"},
                   {"KVOM_DUMPXML_FILENAME", s_dir->path() + "/kavdump"},
                   {"KVOM_DUMPXML_FILECOUNT", "2"}};
    options.unset = {"QUIB_TIME_SCALE"};
    ASSERT_TRUE(s_quibsim->start(options));
    const std::string line = s_quibsim->waitForLine("connect: kavdbg --host 127.0.0.1 --port ");
    std::sscanf(line.c_str(), "connect: kavdbg --host 127.0.0.1 --port %u status", &s_port);
    ASSERT_NE(0u, s_port) << s_quibsim->output();
  }

  static void TearDownTestSuite() {
    if (s_quibsim != nullptr) {
      int status = -1;
      EXPECT_TRUE(s_quibsim->stop(SIGINT, status));
      const std::string text = s_quibsim->output();
      // Ctrl-C stops the library cleanly.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
      EXPECT_TRUE(contains(text, "QUIB::quib_Stop rc=0x00000000")) << text;
      delete s_quibsim;
      s_quibsim = nullptr;
    }
    delete s_dir;
  }

  static ToolRun kavdbg(const std::string& args) {
    return testsupport::runCommand("'" + s_kavdbg + "' --port " + std::to_string(s_port) + " " + args + " 2>&1");
  }

  static std::string s_kavdbg;
  static testsupport::TempDir* s_dir;
  static testsupport::QuibsimProcess* s_quibsim;
  static unsigned int s_port;
};

std::string KavdbgQuibsimTest::s_kavdbg;
testsupport::TempDir* KavdbgQuibsimTest::s_dir = nullptr;
testsupport::QuibsimProcess* KavdbgQuibsimTest::s_quibsim = nullptr;
unsigned int KavdbgQuibsimTest::s_port = 0;

}  // namespace

// The boot selected set A redundantly; steering moves both sets' PLLs and
// reads back; a selection the handler refuses exits 1 with its code; one it
// takes shows in the status.
TEST_F(KavdbgQuibsimTest, CycleTimeAndSelection) {
  ToolRun r = kavdbg("status");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r.out, "current set     A (0x10), mode 1 redundant")) << r.out;
  EXPECT_TRUE(contains(r.out, "card 0: slot 0x10, set A (0x10), state 1 active")) << r.out;

  r = kavdbg("cycle get");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("1000 ps (1000.000 MHz)\n", r.out);
  r = kavdbg("cycle steer 995");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", r.out);
  r = kavdbg("--json cycle get");
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(contains(r.out, "\"cycle_time_ps\":995")) << r.out;
  r = kavdbg("status");
  EXPECT_EQ(2u, [&] {
    size_t n = 0;
    for (size_t at = r.out.find("995 ps"); at != std::string::npos; at = r.out.find("995 ps", at + 1)) ++n;
    return n;
  }()) << r.out;  // the clock domain of each card
  EXPECT_EQ(0, kavdbg("cycle steer 1000").status);

  r = kavdbg("select B single");
  EXPECT_EQ(0, r.status) << r.out;
  r = kavdbg("status");
  EXPECT_TRUE(contains(r.out, "current set     B (0x20), mode 2 single")) << r.out;
  EXPECT_TRUE(contains(r.out, "previous set    A (0x10)")) << r.out;
  r = kavdbg("select A redundant");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("kavdbg: select: refused, result 0x7255\n", r.out);
}

// A register of oscillator card 0's register file on I2C (slot 0x10,
// hardware access 1, port 0, address 0xD0) written and read back, also in
// the dump grid; a digital line of the base domain driven and read back.
TEST_F(KavdbgQuibsimTest, I2cRegisterAndDigitalLine) {
  ToolRun r = kavdbg("i2c set 0x10 1 0 0xD0 0x30 0x12 0x34");
  ASSERT_EQ(0, r.status) << r.out;
  r = kavdbg("i2c get 0x10 1 0 0xD0 0x30 2");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("0x12 0x34\n", r.out);
  r = kavdbg("i2c dump 0x10 1 0 0xD0");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r.out, "30: 12 34 ")) << r.out;
  r = kavdbg("i2c get 0x10 1 0 0xD2 0x30 1");  // no device at that address
  EXPECT_EQ(1, r.status) << r.out;

  const ToolRun before = kavdbg("dio get 0x10000 0 1");
  ASSERT_EQ(0, before.status) << before.out;
  const unsigned long level = std::stoul(before.out, nullptr, 16);
  const unsigned long bit = 0x08000000;  // a line of the base domain's engine 1
  r = kavdbg("dio set 0x10000 0 1 0x08000000 " + std::to_string((level ^ bit) & bit));
  ASSERT_EQ(0, r.status) << r.out;
  r = kavdbg("dio get 0x10000 0 1");
  EXPECT_EQ((level ^ bit) & bit, std::stoul(r.out, nullptr, 16) & bit) << r.out;
  EXPECT_EQ(0, kavdbg("dio set 0x10000 0 1 0x08000000 " + std::to_string(level & bit)).status);
}

// The dump is written into quibsim's ring: the first file, a whole tree.
TEST_F(KavdbgQuibsimTest, DumpWritesTheNextFileOfTheRing) {
  const std::string file = s_dir->path() + "/kavdump1.xml";
  std::remove(file.c_str());
  const ToolRun r = kavdbg("dump");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r.out, "XML dump written on the server")) << r.out;
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(contains(xml, "<system ")) << xml.substr(0, 500);
  EXPECT_TRUE(contains(xml, "className=\"DynamicOscillatorHandler\"")) << xml.substr(0, 500);
  EXPECT_TRUE(contains(xml, "</system>"));
}
