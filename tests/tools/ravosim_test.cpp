// The monitor of the simulated machine: quibsim's monitor socket
// (MonitorServer with MonitorCommands) runs in this process against the
// simulated machine, and the built ravosim program talks to it. Each verb
// is checked on what the machine saw through its control interface; then
// the socket's protection, the queue of clients, a machine that is not
// running, and quibsim --serve with the monitor as a whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "ravo_scratchpad.h"
#include "ravo_sim_control.h"
#include "tests/support/QuibsimProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tools/quibsim/MonitorCommands.h"
#include "tools/quibsim/MonitorServer.h"

namespace {

using Json = nlohmann::ordered_json;

const char kRegisterFile[] = "/dev/iic/L01C0E05P00";  // register file at 0xD0, redundancy chip at 0xB0
const char kCardGpio[] = "/dev/gpio/L01C0E08";
const char kBaseGpio[] = "/dev/gpio/L00C0E08";        // pin 1: low while card L02C0 is present

bool pinLevel(const std::string& engine, unsigned pin) {
  uint32_t levels = 0;
  EXPECT_TRUE(ravosim::readPinLevels(engine, levels));
  return (levels & (0x80000000u >> pin)) != 0;
}

uint8_t peek(const std::string& port, unsigned address, unsigned reg) {
  uint8_t value = 0;
  EXPECT_TRUE(ravosim::peekI2cRegister(port, address, reg, value));
  return value;
}

using ToolRun = testsupport::CommandRun;

// A connected Unix socket to `path`, or -1.
int connectTo(const std::string& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything up to the peer's close, waiting at most `limitMs` for each piece.
std::string readAll(int fd, int limitMs = 20000) {
  std::string text;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, limitMs) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

class RavosimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("QUIB_BUILD_DIR");
    const char* source = std::getenv("QUIB_SOURCE_DIR");
    ASSERT_NE(build, nullptr) << "QUIB_BUILD_DIR is not set";
    ASSERT_NE(source, nullptr) << "QUIB_SOURCE_DIR is not set";
    m_tool = std::string(build) + "/tools/ravosim/ravosim";
    m_quibsim = testsupport::QuibsimProcess::program();
    ASSERT_EQ(access(m_tool.c_str(), X_OK), 0) << m_tool << " is not built";
    ASSERT_FALSE(m_dir.path().empty());
    ravosim::setStateDir(m_dir.path() + "/state");
    const ravosim::LoadResult loaded = ravosim::loadMachine(std::string(source) + "/config/machine/default.xml");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ravosim::resetMachine();
    ravosim::clearTransactionLog();
    m_socket = m_dir.path() + "/monitor.sock";
    m_server = std::make_unique<quibsim::MonitorServer>(
        [this](const std::string& line) { return m_commands.handleLine(line); });
    std::string error;
    ASSERT_TRUE(m_server->start(m_socket, error)) << error;
  }

  void TearDown() override {
    if (m_server) m_server->stop();
    ravosim::resetMachine();
  }

  // Runs ravosim with the arguments against this test's monitor (unless
  // they name a socket themselves).
  ToolRun run(const std::string& args, bool withSocket = true) const {
    return testsupport::runCommand("env -u QUIBSIM_MONITOR_SOCKET '" + m_tool + "'" +
                                       (withSocket ? " --socket '" + m_socket + "'" : "") + " " + args,
                                   m_dir.path() + "/stderr.txt");
  }

  // Starts ravosim against this test's monitor with `args` in the
  // background, its standard output into a pipe whose reading end is put
  // in `out`; its process id, -1 when it could not be started.
  pid_t startTool(std::vector<std::string> args, int& out) const {
    args.insert(args.begin(), {m_tool, "--socket", m_socket});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return -1;
    }
    out = fds[0];
    return pid;
  }

  Json runJson(const std::string& args) const {
    const ToolRun r = run("--json " + args);
    EXPECT_EQ(0, r.status) << args << "\n" << r.err;
    Json j = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
  }

  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  testsupport::TempDir m_dir{"ravosim-test"};
  std::string m_tool;
  std::string m_quibsim;
  std::string m_socket;
  quibsim::MonitorCommands m_commands;
  std::unique_ptr<quibsim::MonitorServer> m_server;
};

TEST_F(RavosimTest, PeekAndPokeReachTheChipRegisters) {
  ASSERT_TRUE(ravosim::pokeI2cRegister(kRegisterFile, 0xD0, 0x21, 0xA5));
  struct Case {
    const char* args;
    int status;
    const char* out;  // in stdout (status 0) or stderr
    int reg;          // register of the register file at 0xD0 to check afterwards, -1 none
    int value;
  } cases[] = {
      {"peek /dev/iic/L01C0E05P00:0xD0 0x21", 0, "/dev/iic/L01C0E05P00:0xD0 reg 0x21: 0xA5", -1, 0},
      {"peek L01C0E05P00:0xd0 33", 0, "/dev/iic/L01C0E05P00:0xD0 reg 0x21: 0xA5", -1, 0},
      {"poke /dev/iic/L01C0E05P00:0xD0 0x10 0x5A", 0, "reg 0x10: 0x5A", 0x10, 0x5A},
      {"poke L01C0E05P00:0xD0 0xFF 255", 0, "reg 0xFF: 0xFF", 0xFF, 0xFF},
      // The redundancy chip's input register after reset; its error
      // register is read only: the model keeps 0.
      {"peek L01C0E05P00:0xB0 4", 0, "/dev/iic/L01C0E05P00:0xB0 reg 0x04: 0x80", -1, 0},
      {"poke L01C0E05P00:0xB0 3 0x0F", 0, "reg 0x03: 0x0F", -1, 0},
      // Names the machine does not have, and registers past a device.
      {"peek L01C0E05P00:0x12 0", 1, "no device 'L01C0E05P00:0x12'", -1, 0},
      {"poke /dev/iic/L07C0E05P00:0xD0 0 1", 1, "no device '/dev/iic/L07C0E05P00:0xD0'", -1, 0},
      {"peek chip 0", 1, "no device 'chip'", -1, 0},
      {"peek L01C0E05P00:0xB0 0x10", 1, "register 0x10 is outside device '/dev/iic/L01C0E05P00:0xB0'", -1, 0},
      {"poke L01C0E05P00:0xD0 0x100 1", 1, "register 0x100 is outside device", -1, 0},
      // Usage errors.
      {"poke L01C0E05P00:0xD0 0 0x100", 2, "is above 255", -1, 0},
      {"peek L01C0E05P00:0xD0 zz", 2, "is not a number", -1, 0},
      {"peek L01C0E05P00:0xD0", 2, "REG is required", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = run(c.args);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    EXPECT_TRUE(contains(c.status == 0 ? r.out : r.err, c.out)) << r.out << r.err;
    if (c.reg >= 0) {
      EXPECT_EQ(c.value, peek(kRegisterFile, 0xD0, static_cast<unsigned>(c.reg)));
    }
  }
  EXPECT_EQ(0x0F, peek(kRegisterFile, 0xB0, 3));
}

TEST_F(RavosimTest, DumpShowsEveryRegisterOfTheDevice) {
  for (unsigned reg = 0; reg < 256; ++reg)
    ASSERT_TRUE(ravosim::pokeI2cRegister(kRegisterFile, 0xD0, reg, static_cast<uint8_t>(reg ^ 0x41)));
  const ToolRun big = run("dump L01C0E05P00:0xD0");
  ASSERT_EQ(0, big.status) << big.err;
  std::istringstream lines(big.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ("/dev/iic/L01C0E05P00:0xD0 (256 registers)", line);
  std::getline(lines, line);
  EXPECT_EQ("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef", line);
  unsigned rows = 0;
  while (std::getline(lines, line)) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02x: ", rows * 16);
    for (unsigned i = 0; i < 16; ++i) {
      char cell[8];
      std::snprintf(cell, sizeof cell, "%02x ", peek(kRegisterFile, 0xD0, rows * 16 + i));
      std::strcat(expected, cell);
    }
    EXPECT_EQ(0u, line.find(expected)) << line;
    ++rows;
  }
  EXPECT_EQ(16u, rows);
  // 0x41 ^ 0x00 = 'A', ^ 0x01 = '@', ...: the characters of row 0.
  EXPECT_TRUE(contains(big.out, "00: 41 40 43 42 45 44 47 46 49 48 4b 4a 4d 4c 4f 4e    A@CBEDGFIHKJMLON"));

  // The redundancy chip has 16 registers: one row.
  const ToolRun small = run("dump /dev/iic/L01C0E05P00:0xB0");
  ASSERT_EQ(0, small.status) << small.err;
  EXPECT_TRUE(contains(small.out, "(16 registers)"));
  EXPECT_TRUE(contains(small.out, "00: 00 00 00 ff 80 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_FALSE(contains(small.out, "\n10: "));

  const Json j = runJson("dump L01C0E05P00:0xB0");
  ASSERT_EQ(16u, j["bytes"].size());
  for (unsigned reg = 0; reg < 16; ++reg) EXPECT_EQ(peek(kRegisterFile, 0xB0, reg), j["bytes"][reg].get<int>());

  const ToolRun missing = run("dump L01C0E05P00:0x50");
  EXPECT_EQ(1, missing.status);
  EXPECT_TRUE(contains(missing.err, "no device 'L01C0E05P00:0x50'")) << missing.err;
}

// Pin 24 of card 0 (its power-fail line) is high from its wiring.
TEST_F(RavosimTest, PinIsDrivenOverItsWiringAndReleased) {
  ASSERT_TRUE(pinLevel(kCardGpio, 24));
  ToolRun r = run("pin get /dev/gpio/L01C0E08:24");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("/dev/gpio/L01C0E08:24: 1\n", r.out);

  r = run("pin set L01C0E08:24 0");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("/dev/gpio/L01C0E08:24: 0\n", r.out);
  EXPECT_FALSE(pinLevel(kCardGpio, 24));
  // The machine saw the pin fall.
  std::vector<ravosim::Transaction> log = ravosim::readTransactionLog(kCardGpio);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(ravosim::Transaction::PinChange, log.back().kind);
  EXPECT_EQ(0x80000000u >> 24, log.back().mask);

  r = run("pin release L01C0E08:24");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("/dev/gpio/L01C0E08:24: 1\n", r.out);
  EXPECT_TRUE(pinLevel(kCardGpio, 24));

  struct Case {
    const char* args;
    int status;
    const char* err;
  } errors[] = {
      {"pin get L09C0E08:1", 1, "no pin 'L09C0E08:1'"},
      {"pin set /dev/gpio/L01C0E08:32 1", 1, "no pin '/dev/gpio/L01C0E08:32'"},
      {"pin release gpio", 1, "no pin 'gpio'"},
      {"pin set L01C0E08:24 2", 2, "is above 1"},
      {"pin set L01C0E08:24", 2, "LEVEL is required"},
      {"pin toggle L01C0E08:24", 2, "subcommand"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.args);
    r = run(c.args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  EXPECT_TRUE(pinLevel(kCardGpio, 24));
}

// Card 1 sits in L02C0, slot 0x11; the base domain's plug detection (pin 1)
// is low while it is present.
TEST_F(RavosimTest, CardPullAndInsertAreSeenByTheMachine) {
  for (const char* slot : {"0x11", "osc1", "L02C0"}) {
    SCOPED_TRACE(slot);
    ToolRun r = run(std::string("card pull ") + slot);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("L02C0 slot 0x11 osc1 (osc OSC0002): absent\n", r.out);
    EXPECT_FALSE(ravosim::cfamPresent(2, 0));
    EXPECT_TRUE(pinLevel(kBaseGpio, 1));
    uint8_t ignored = 0;
    EXPECT_TRUE(ravosim::peekI2cRegister("/dev/iic/L02C0E05P00", 0xD0, 0, ignored));

    r = run(std::string("card insert ") + slot);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("L02C0 slot 0x11 osc1 (osc OSC0002): present\n", r.out);
    EXPECT_TRUE(ravosim::cfamPresent(2, 0));
    EXPECT_FALSE(pinLevel(kBaseGpio, 1));
  }
  for (const char* slot : {"L05C0", "0x42", "osc7"}) {
    SCOPED_TRACE(slot);
    const ToolRun r = run(std::string("card pull ") + slot);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(contains(r.err, std::string("no card slot '") + slot + "'")) << r.err;
  }
  EXPECT_TRUE(ravosim::cfamPresent(1, 0));
  EXPECT_TRUE(ravosim::cfamPresent(2, 0));
}

TEST_F(RavosimTest, OscillatorFailsAndIsRestored) {
  ravosim::OscillatorState state = ravosim::OscillatorState::Running;
  int32_t ppm = 0;
  ToolRun r = run("osc fail osc0.b");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("osc0.b: failed\n", r.out);
  ASSERT_TRUE(ravosim::oscillatorState("osc0.b", state, ppm));
  EXPECT_EQ(ravosim::OscillatorState::Failed, state);
  ASSERT_TRUE(ravosim::oscillatorState("osc0.a", state, ppm));
  EXPECT_EQ(ravosim::OscillatorState::Running, state);
  // The redundancy chip's second input stops with it.
  ravosim::ClockSignal in2;
  ASSERT_TRUE(ravosim::readDeviceClock(kRegisterFile, 0xB0, "in2", in2));
  EXPECT_FALSE(in2.running());

  ASSERT_TRUE(ravosim::setOscillatorDrifting("osc1.a", 120));
  r = run("osc get osc1.a");
  EXPECT_EQ("osc1.a: drifting 120 ppm\n", r.out);

  r = run("osc restore osc0.b");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("osc0.b: running\n", r.out);
  ASSERT_TRUE(ravosim::oscillatorState("osc0.b", state, ppm));
  EXPECT_EQ(ravosim::OscillatorState::Running, state);
  ASSERT_TRUE(ravosim::readDeviceClock(kRegisterFile, 0xB0, "in2", in2));
  EXPECT_TRUE(in2.running());

  for (const char* verb : {"fail", "restore", "get"}) {
    r = run(std::string("osc ") + verb + " osc9.z");
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(contains(r.err, "no oscillator 'osc9.z'")) << r.err;
  }
}

// One write through the ravo calls at offset 0; its result.
ssize_t scratchpadWrite(const char* path, size_t bytes) {
  ravo_struct* h = ravo_scp_open(path, O_RDWR | O_SYNC);
  EXPECT_NE(h, nullptr) << path;
  if (h == nullptr) return -2;
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(0, ravo_scp_seek(h, 0, SEEK_SET));
  const ssize_t n = ravo_scp_write(h, data, bytes);
  ravo_scp_close(h);
  return n;
}

TEST_F(RavosimTest, ScratchpadCutArmsAPowerLoss) {
  struct Case {
    const char* args;
    const char* out;
    const char* first;   // written first: must not cut the power
    const char* second;  // written next: cuts it, nullptr when nothing is armed
    ssize_t secondResult;
  } cases[] = {
      {"scratchpad cut", "power cut armed: after scratchpad write 1 from now", nullptr, "/dev/scp/L02C0E03", 2},
      {"scratchpad cut --after 2", "after scratchpad write 2 from now", "/dev/scp/L01C0E03", "/dev/scp/L00C0E03", 2},
      {"scratchpad cut --pattern /dev/scp/L01C0E03", "write 1 from now", "/dev/scp/L02C0E03", "/dev/scp/L01C0E03", 2},
      // Only the first byte reaches the memory and the write fails.
      {"scratchpad cut --tear 1", "write 1 from now", nullptr, "/dev/scp/L01C0E03", -1},
      {"scratchpad cut --after 0", "no power cut pending", "/dev/scp/L01C0E03", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ravosim::cutPowerAfterScratchpadWrites(1, -1, "/dev/scp/none");  // a cut the verb replaces
    ToolRun r = run(c.args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << r.out;
    EXPECT_TRUE(contains(r.out, "power cut: no")) << r.out;
    if (c.first != nullptr) {
      EXPECT_EQ(2, scratchpadWrite(c.first, 2));
    }
    EXPECT_FALSE(ravosim::powerIsCut());
    if (c.second != nullptr) {
      EXPECT_EQ(c.secondResult, scratchpadWrite(c.second, 2));
      EXPECT_TRUE(ravosim::powerIsCut());
      r = run("scratchpad status");
      EXPECT_EQ(0, r.status);
      EXPECT_TRUE(contains(r.out, "power cut: yes")) << r.out;
    }
    ravosim::restartMachine();
  }
  const ToolRun r = run("scratchpad cut --tear -2");
  EXPECT_EQ(2, r.status);
}

TEST_F(RavosimTest, LogShowsTheTransactions) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ravosim::drivePin(kCardGpio, 24, false));
  ASSERT_TRUE(ravosim::releasePin(kCardGpio, 24));
  ToolRun r = run("log");
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<ravosim::Transaction> log = ravosim::readTransactionLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_TRUE(contains(r.out, "PIN     /dev/gpio/L01C0E08 24:0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "PIN     /dev/gpio/L01C0E08 24:1\n")) << r.out;
  EXPECT_LT(r.out.find("24:0"), r.out.find("24:1"));

  const Json j = runJson("log");
  ASSERT_EQ(2u, j["entries"].size());
  const Json& e = j["entries"][0];
  EXPECT_EQ(log[0].seq, e["seq"].get<uint64_t>());
  EXPECT_EQ("pin-change", e["kind"]);
  EXPECT_EQ(kCardGpio, e["device"]);
  EXPECT_EQ("0x00000080", e["mask"]);
  EXPECT_TRUE(e["time"].is_number());
  EXPECT_TRUE(contains(e["text"].get<std::string>(), "24:0"));
  EXPECT_GE(j["entries"][1]["time"].get<double>(), e["time"].get<double>());
}

// log --follow prints what happens after it started, like tail -f.
TEST_F(RavosimTest, LogFollowPrintsNewEntriesAsTheyCome) {
  ASSERT_TRUE(ravosim::drivePin(kCardGpio, 24, false));
  int out = -1;
  const pid_t pid = startTool({"log", "--follow", "--interval", "20"}, out);
  ASSERT_GE(pid, 0);
  std::string text;
  auto readUntil = [&](const std::string& part) {
    char buf[1024];
    while (!contains(text, part)) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return false;
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  EXPECT_TRUE(readUntil("L01C0E08 24:0\n")) << text;
  ASSERT_TRUE(ravosim::releasePin(kCardGpio, 24));
  EXPECT_TRUE(readUntil("L01C0E08 24:1\n")) << text;
  // More than one reply's worth arrives in full and in order.
  for (unsigned i = 0; i < 1200; ++i) {
    ASSERT_TRUE(ravosim::drivePin(kCardGpio, 25, false));
    ASSERT_TRUE(ravosim::releasePin(kCardGpio, 25));
  }
  ASSERT_TRUE(ravosim::drivePin(kCardGpio, 26, true));
  EXPECT_TRUE(readUntil("L01C0E08 26:1\n")) << text.substr(0, 400);
  size_t falls = 0;
  for (size_t at = text.find("25:0\n"); at != std::string::npos; at = text.find("25:0\n", at + 1)) ++falls;
  EXPECT_EQ(1200u, falls);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  close(out);
  ravosim::releasePin(kCardGpio, 26);
}

TEST_F(RavosimTest, ErrorsListTheFirmwareErrorLog) {
  ToolRun r = run("errors");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "firmware error log (0 committed entries) in " + m_dir.path() + "/state/firmware/"))
      << r.out;

  fw::ErrorLog* entry = fw::ErrorLog::create(fw::ErrorLog::Hardware, 0x42, 0x1234);
  ASSERT_NE(nullptr, entry);
  entry->addProcedureCallout(0x77, 1);
  const uint32_t id = entry->id();
  ASSERT_EQ(0, fw::ErrorLogRepository::machine().commit(entry, 0x0C00, 0x40, 0));
  r = run("errors");
  ASSERT_EQ(0, r.status) << r.err;
  char line[128];
  std::snprintf(line, sizeof line, "  id 0x%08X: hardware, component 0x0C00 reason 0x1234 module 0x42 severity 0x40, 0 "
                "hardware and 1 procedure callouts", id);
  EXPECT_TRUE(contains(r.out, "(1 committed entries)")) << r.out;
  EXPECT_TRUE(contains(r.out, line)) << r.out;

  const Json j = runJson("errors");
  ASSERT_EQ(1u, j["entries"].size());
  EXPECT_EQ(id, j["entries"][0]["id"].get<uint32_t>());
  EXPECT_EQ(0x1234, j["entries"][0]["reason"].get<int>());
  EXPECT_EQ(0x77, j["entries"][0]["procedureCallouts"][0]["procedure"].get<int>());
}

// --json prints the reply object: "ok" and the fields of the verb.
TEST_F(RavosimTest, JsonRepliesHaveTheFieldsOfTheirVerb) {
  struct Case {
    const char* args;
    std::vector<const char*> fields;
  } cases[] = {
      {"devices", {"machine", "devices", "gpio", "oscillators", "cards", "supplies"}},
      {"peek L01C0E05P00:0xD0 1", {"device", "reg", "value"}},
      {"poke L01C0E05P00:0xD0 1 2", {"device", "reg", "value"}},
      {"dump L01C0E05P00:0xD0", {"device", "size", "bytes"}},
      {"pin get L01C0E08:24", {"pin", "level", "latch"}},
      {"pin set L01C0E08:25 1", {"pin", "level", "latch"}},
      {"pin release L01C0E08:25", {"pin", "level", "latch"}},
      {"card pull osc0", {"card"}},
      {"card insert osc0", {"card"}},
      {"osc get osc0.a", {"oscillator", "state", "driftPpm"}},
      {"scratchpad status", {"powerCut", "scratchpadWrites"}},
      {"log", {"last", "more", "dropped", "logging", "entries"}},
      {"errors", {"path", "entries", "problems"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Json j = runJson(c.args);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(true, j["ok"]);
    for (const char* field : c.fields) EXPECT_TRUE(j.contains(field)) << field << " in " << j.dump();
  }
  const Json devices = runJson("devices");
  ASSERT_EQ(8u, devices["devices"].size());
  EXPECT_EQ("/dev/iic/L01C0E05P00:0xD0", devices["devices"][0]["device"]);
  EXPECT_EQ("registers", devices["devices"][0]["model"]);
  EXPECT_EQ("L01C0", devices["cards"][1]["place"]);
  EXPECT_EQ("0x10", devices["cards"][1]["slot"]);
  EXPECT_EQ("OSC0001", devices["cards"][1]["serial"]);
  EXPECT_EQ(true, devices["cards"][1]["present"]);
  EXPECT_EQ(4u, devices["oscillators"].size());

  // A refused request: the reply names what does not exist.
  const ToolRun r = run("--json peek L01C0E05P00:0x12 0");
  EXPECT_EQ(1, r.status);
  const Json refused = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(refused.is_discarded()) << r.out;
  EXPECT_EQ(false, refused["ok"]);
  EXPECT_EQ("L01C0E05P00:0x12", refused["unknown"]);
  EXPECT_TRUE(contains(refused["error"].get<std::string>(), "no device"));
}

// Request lines the monitor itself refuses, without the program.
TEST_F(RavosimTest, MonitorRefusesBadRequestLines) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"", "no JSON object"},
      {"[1,2]", "no JSON object"},
      {"{\"cmd\":", "no JSON object"},
      {"{}", "field 'cmd' missing"},
      {"{\"cmd\":7}", "field 'cmd' missing"},
      {"{\"cmd\":\"reboot\"}", "unknown command 'reboot'"},
      {"{\"cmd\":\"peek\",\"device\":\"L01C0E05P00:0xD0\"}", "field 'reg'"},
      {"{\"cmd\":\"peek\",\"device\":\"L01C0E05P00:0xD0\",\"reg\":-1}", "field 'reg'"},
      {"{\"cmd\":\"poke\",\"device\":\"L01C0E05P00:0xD0\",\"reg\":1,\"value\":256}", "field 'value'"},
      {"{\"cmd\":\"pin-set\",\"pin\":\"L01C0E08:24\",\"level\":\"high\"}", "field 'level'"},
      {"{\"cmd\":\"log\",\"after\":\"x\"}", "field 'after'"},
      {"{\"cmd\":\"scratchpad-cut\",\"writes\":1,\"pattern\":5}", "field 'pattern'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Json reply = Json::parse(m_commands.handleLine(c.line));
    EXPECT_EQ(false, reply["ok"]);
    EXPECT_TRUE(contains(reply["error"].get<std::string>(), c.error)) << reply.dump();
  }
  EXPECT_TRUE(pinLevel(kCardGpio, 24));
  EXPECT_FALSE(ravosim::powerIsCut());
}

TEST_F(RavosimTest, MachineNotRunningIsSaidAndExitsThree) {
  // No socket file at all.
  ToolRun r = run("--socket " + m_dir.path() + "/none.sock devices", false);
  EXPECT_EQ(3, r.status);
  EXPECT_TRUE(contains(r.err, "no machine running: no monitor socket at " + m_dir.path() + "/none.sock")) << r.err;
  EXPECT_TRUE(r.out.empty());

  // A socket file that nothing listens on (quibsim has ended without
  // removing it).
  m_server->stop();
  const std::string stale = m_dir.path() + "/stale.sock";
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  close(fd);
  r = run("--socket " + stale + " peek L01C0E05P00:0xD0 0", false);
  EXPECT_EQ(3, r.status);
  EXPECT_TRUE(contains(r.err, "no machine running: nothing listens on " + stale)) << r.err;

  // The stopped monitor removed its socket; the variable names the path too.
  EXPECT_NE(0, access(m_socket.c_str(), F_OK));
  const std::string cmd = "QUIBSIM_MONITOR_SOCKET='" + m_socket + "' '" + m_tool + "' devices >/dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  EXPECT_EQ(3, WEXITSTATUS(st));

  // A stale socket file is replaced by the next monitor.
  quibsim::MonitorServer again([this](const std::string& line) { return m_commands.handleLine(line); });
  std::string error;
  ASSERT_TRUE(again.start(stale, error)) << error;
  r = run("--socket " + stale + " peek L01C0E05P00:0xD0 0", false);
  EXPECT_EQ(0, r.status) << r.err;
}

TEST_F(RavosimTest, SocketIsTheOwnersOnly) {
  struct stat st;
  ASSERT_EQ(0, lstat(m_socket.c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(geteuid(), st.st_uid);
  EXPECT_NE(0, access((m_socket + ".new").c_str(), F_OK));

  // A second monitor on the same path is refused while the first runs.
  quibsim::MonitorServer second([](const std::string&) { return std::string("{}"); });
  std::string error;
  EXPECT_FALSE(second.start(m_socket, error));
  EXPECT_TRUE(contains(error, "another monitor is running on " + m_socket)) << error;
  // Nor does it take a path that is no socket.
  const std::string plain = m_dir.path() + "/plain";
  std::ofstream(plain) << "x";
  EXPECT_FALSE(second.start(plain, error));
  EXPECT_TRUE(contains(error, "exists and is no socket")) << error;

  // Another user is refused by its credentials even where the file mode
  // would let it in.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(0, chmod(m_socket.c_str(), 0666));
  ASSERT_EQ(0, chmod(m_dir.path().c_str(), 0755));
  // The child makes only system calls: this process has threads.
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
  const char request[] = "{\"cmd\":\"pin-set\",\"pin\":\"L01C0E08:24\",\"level\":0}\n";
  int out[2];
  ASSERT_EQ(0, pipe(out));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(out[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
    // The monitor may have refused and closed before the request is sent.
    (void)send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char reply[512];
    ssize_t n;
    while ((n = read(fd, reply, sizeof reply)) > 0)
      if (write(out[1], reply, static_cast<size_t>(n)) != n) _exit(13);
    _exit(0);
  }
  close(out[1]);
  const std::string reply = readAll(out[0]);
  close(out[0]);
  int status = -1;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(contains(reply, "\"ok\":false")) << reply;
  EXPECT_TRUE(contains(reply, "permission denied")) << reply;
  EXPECT_EQ(1u, m_server->refused());
  EXPECT_TRUE(pinLevel(kCardGpio, 24));
}

// One client at a time: a client that connected first holds the monitor;
// the program that connects meanwhile waits in the queue and is served
// when the first is done. Several programs at once are all served.
TEST_F(RavosimTest, ClientsAtTheSameTimeAreServedInTurn) {
  const int first = connectTo(m_socket);
  ASSERT_GE(first, 0);
  // The first client is first in the queue: the monitor waits for its
  // request while the program connects behind it.
  int out = -1;
  const pid_t pid = startTool({"pin", "set", "L01C0E08:24", "0"}, out);
  ASSERT_GE(pid, 0);
  const char request[] = "{\"cmd\":\"pin-get\",\"pin\":\"L01C0E08:24\"}\n";
  ASSERT_EQ(static_cast<ssize_t>(sizeof request - 1), write(first, request, sizeof request - 1));
  const std::string reply = readAll(first);
  close(first);
  EXPECT_TRUE(contains(reply, "\"ok\":true")) << reply;
  const std::string second = readAll(out);
  close(out);
  int status = -1;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("/dev/gpio/L01C0E08:24: 0\n", second);
  EXPECT_FALSE(pinLevel(kCardGpio, 24));
  EXPECT_EQ(2u, m_server->served());

  // Four programs started together.
  std::vector<FILE*> runs;
  for (unsigned reg = 0; reg < 4; ++reg) {
    const std::string cmd = "'" + m_tool + "' --socket '" + m_socket + "' poke L01C0E05P00:0xD0 " +
                            std::to_string(0x30 + reg) + " " + std::to_string(0x60 + reg);
    runs.push_back(popen(cmd.c_str(), "r"));
    ASSERT_NE(nullptr, runs.back());
  }
  for (FILE* p : runs) {
    char buf[256];
    while (fread(buf, 1, sizeof buf, p) > 0) {
    }
    const int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  for (unsigned reg = 0; reg < 4; ++reg) EXPECT_EQ(0x60 + reg, peek(kRegisterFile, 0xD0, 0x30 + reg));
  EXPECT_EQ(6u, m_server->served());
}

// A client that connects and says nothing is dropped after the client
// time-out; the one behind it is served then.
TEST_F(RavosimTest, SilentClientDoesNotHoldTheQueue) {
  const int silent = connectTo(m_socket);
  ASSERT_GE(silent, 0);
  const ToolRun r = run("--timeout 60000 peek L01C0E05P00:0xD0 0");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", readAll(silent));  // closed without a reply
  close(silent);
  EXPECT_EQ(1u, m_server->served());
}

// quibsim --serve starts the monitor on the path of QUIBSIM_MONITOR_SOCKET,
// prints it, serves ravosim while the library runs and removes the socket
// when it stops.
TEST_F(RavosimTest, QuibsimServesTheMonitorUntilStopped) {
  m_server->stop();
  ASSERT_EQ(access(m_quibsim.c_str(), X_OK), 0) << m_quibsim << " is not built";
  const std::string socketPath = m_dir.path() + "/quibsim.sock";
  testsupport::QuibsimProcess quibsim;
  testsupport::QuibsimProcess::Options options;
  // No configuration steps: the cards stay unpowered.
  options.args = {"--time-scale", "0.1", "--steps", "none", "--serve"};
  options.set = {{"RAVO_SIM_STATE_DIR", m_dir.path() + "/quibsim-state"},
                 {"QUIBSIM_MONITOR_SOCKET", socketPath},
                 {"KAV_DEBUG_SERVER", "off"},
                 {"KAV_DEBUG_SERVER_PORT", "0"}};
  options.unset = {"QUIB_TIME_SCALE"};
  ASSERT_TRUE(quibsim.start(options));
  // The socket is announced before the serving line.
  const bool serving = quibsim.waitFor("\nserving until Ctrl-C (SIGINT) or SIGTERM\n");
  const std::string booted = "\n" + quibsim.output();
  const bool announced = booted.find("\nmonitor socket: " + socketPath + "\n") <
                         booted.find("\nserving until Ctrl-C (SIGINT) or SIGTERM\n");
  ASSERT_TRUE(announced) << booted;
  ASSERT_TRUE(serving) << booted;

  ToolRun r = run("--socket " + socketPath + " peek L01C0E05P00:0xB0 4", false);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("/dev/iic/L01C0E05P00:0xB0 reg 0x04: 0x80\n", r.out);
  r = run("--socket " + socketPath + " devices", false);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "config/machine/default.xml")) << r.out;
  // The library activated nothing: the cards' supplies are off.
  EXPECT_TRUE(contains(r.out, "osc0.vdd  off")) << r.out;
  r = run("--socket " + socketPath + " log", false);
  EXPECT_EQ(0, r.status) << r.err;
  // The library's start-up: the multiplexers programmed, the cards' pins set.
  EXPECT_TRUE(contains(r.out, "IOMUX W /dev/iomux/L01C0E04")) << r.out.substr(0, 2000);

  int status = -1;
  ASSERT_TRUE(quibsim.stop(SIGTERM, status));
  const std::string text = quibsim.output();
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(0, WEXITSTATUS(status)) << text;
  EXPECT_NE(0, access(socketPath.c_str(), F_OK));
  r = run("--socket " + socketPath + " devices", false);
  EXPECT_EQ(3, r.status);
}

}  // namespace
