// README.md run as written: every "$ " line of its ```sh blocks is a
// command. The walk-through of "A first failover" runs for real, in its
// order: quibsim serving in the background (the recipe of make run) on a
// free port of the loopback, with a monitor socket, a machine state folder
// and the time scale of the end-to-end tests, then each command of the
// second terminal with kavdbg pointed at that port; each one's exit status
// is checked, and the lines that matter of the output the README shows are
// looked for in what the command printed. Ctrl-C is SIGINT to quibsim,
// which must exit 0 and print what the README shows of its stop. Every
// other command is run in a checkable form or listed below as not run,
// with the reason; a command the test does not know fails it, as does one
// listed here that the README no longer has.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/QuibsimProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

// One "$ " line of the README (with its continuation lines) and the output
// shown below it, up to the next command or the end of the block.
struct ReadmeCommand {
  std::string command;  // without the "$ " and a trailing "# comment"
  std::string shown;
  std::string section;  // the "## " heading it stands under
  int line = 0;
};

struct ReadmeBlock {
  std::string info;  // "sh", "text", ...
  std::string text;
  std::string section;
};

std::string stripComment(const std::string& command) {
  // A comment starts at " #" outside quotes.
  bool single = false, dbl = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\'' && !dbl) single = !single;
    if (c == '"' && !single) dbl = !dbl;
    if (c == '#' && !single && !dbl && i > 0 && command[i - 1] == ' ') {
      std::string head = command.substr(0, i);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      return head;
    }
  }
  return command;
}

class Readme {
 public:
  explicit Readme(const std::string& path) {
    std::ifstream in(path);
    std::string text, section;
    bool inBlock = false;
    ReadmeBlock block;
    ReadmeCommand* current = nullptr;
    bool continued = false;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      if (!inBlock && text.rfind("## ", 0) == 0) section = text.substr(3);
      if (text.rfind("```", 0) == 0) {
        if (!inBlock) {
          block = ReadmeBlock{text.substr(3), "", section};
          inBlock = true;
        } else {
          m_blocks.push_back(block);
          inBlock = false;
          current = nullptr;
          continued = false;
        }
        continue;
      }
      if (!inBlock) continue;
      block.text += text + "\n";
      if (block.info != "sh") continue;
      if (continued && current != nullptr) {
        current->command += "\n" + text;
        continued = !text.empty() && text.back() == '\\';
      } else if (text.rfind("$ ", 0) == 0) {
        m_commands.push_back(ReadmeCommand{text.substr(2), "", section, number});
        current = &m_commands.back();
        continued = !text.empty() && text.back() == '\\';
      } else if (current != nullptr) {
        current->shown += text + "\n";
      }
      if (current != nullptr && !continued) current->command = stripComment(current->command);
    }
  }

  const std::vector<ReadmeCommand>& commands() const { return m_commands; }
  const std::vector<ReadmeBlock>& blocks() const { return m_blocks; }

 private:
  std::vector<ReadmeCommand> m_commands;
  std::vector<ReadmeBlock> m_blocks;
};

// What the test does with a command of the README outside the walk-through.
enum class How {
  WALK,      // part of "A first failover" (FirstFailoverRunsAsShown)
  SERVING,   // run against the walk-through's quibsim before it stops: exit 0
  SESSION,   // the kavdbg session, run on a freshly booted quibsim: exit 0 and every line shown
  ONCE,      // run as `run` says (quibsim stops by itself): exit 0 and `key` in the output
  NOT_RUN,   // not run: `reason`
};

struct Known {
  const char* command;
  How how;
  const char* run;     // ONCE: the command run instead (quibsim on the PATH, --once added)
  const char* key;     // ONCE: a line it prints
  const char* reason;  // NOT_RUN
};

// Every command of the README outside the walk-through.
const Known kKnown[] = {
    {"make run", How::WALK, nullptr, nullptr, nullptr},
    {"make test", How::NOT_RUN, nullptr, nullptr, "runs the whole suite, this test included"},
    {"make run ARGS=--once", How::ONCE, "quibsim --once", "QUIB::quib_Stop rc=0x00000000", nullptr},
    {"make run ARGS=\"--time-scale 0.1\"", How::ONCE, "quibsim --time-scale 0.1 --once", "time scale: 0.1\n", nullptr},
    {"make run ARGS=\"--card1 absent\"", How::ONCE, "quibsim --card1 absent --once",
     "card 1 (slot 0x11): pulled", nullptr},
    {"make run ARGS=\"--scenario scenarios/oscillator-failover.xml\"", How::ONCE,
     "quibsim --scenario scenarios/oscillator-failover.xml", "oscillator failover", nullptr},
    {"RAVO_SIM_MACHINE=my-machine.xml make run", How::NOT_RUN, nullptr, nullptr,
     "my-machine.xml stands for a description of the reader's own"},
    {"KAV_TRACE=stderr make run", How::ONCE, "KAV_TRACE=stderr quibsim --once", "QBIN", nullptr},
    {"QUIB_TIME_SCALE=0.1 make run", How::ONCE, "QUIB_TIME_SCALE=0.1 quibsim --once", "time scale: 0.1\n", nullptr},
    {"build/dev/tools/quibsim/quibsim --help", How::ONCE, "quibsim --help", "usage: quibsim [options]", nullptr},
    {"rm -rf /tmp/ravo-sim-state-$(id -u)", How::NOT_RUN, nullptr, nullptr,
     "removes the reader's own machine state; the test's machine has a folder of its own, removed at the end"},
    {"kavdbg cycle steer 995", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg cycle get", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg --json cycle get", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg select B single", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg select A redundant; echo \"exit $?\"", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg i2c set 0x10 1 0 0xD0 0x30 0x12 0x34", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg i2c get 0x10 1 0 0xD0 0x30 2", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg i2c dump 0x10 1 0 0xD0 | head -3", How::SESSION, nullptr, nullptr, nullptr},
    {"kavdbg dump", How::SESSION, nullptr, nullptr, nullptr},
    {"ls build/dev/dumps", How::NOT_RUN, nullptr, nullptr,
     "the test's quibsim writes its dumps into the test's own folder (ctest's KVOM_DUMPXML_FILENAME)"},
    {"kavdbg --port 25388 status; echo \"exit $?\"", How::NOT_RUN, nullptr, nullptr,
     "another program may listen on port 25388; tools.kavdbg_test checks exit 3 without a server"},
    {"build/dev/tools/quibsim/quibsim --time-scale 0.1 --activate --serve &", How::NOT_RUN, nullptr, nullptr,
     "a second serving quibsim; the walk-through's serves the following commands"},
    {"ravosim devices", How::SERVING, nullptr, nullptr, nullptr},
    {"ravosim log --follow &", How::NOT_RUN, nullptr, nullptr, "prints until interrupted; tools.ravosim_test follows the log"},
    {"ravosim osc fail osc0.a", How::WALK, nullptr, nullptr, nullptr},
    {"ravosim dump L01C0E05P00:0xB0", How::SERVING, nullptr, nullptr, nullptr},
    {"ravosim pin get L01C0E08:5", How::SERVING, nullptr, nullptr, nullptr},
    {"ravosim osc restore osc0.a", How::SERVING, nullptr, nullptr, nullptr},
    {"ravosim --json peek L01C0E05P00:0xB0 8 | jq .value", How::SERVING, nullptr, nullptr, nullptr},
    {"ravosim card pull 0x11; ravosim card insert 0x11", How::NOT_RUN, nullptr, nullptr,
     "after the failover card 1 runs the clocks alone; tools.ravosim_test pulls and plugs cards"},
    {"KAV_DEBUG_SERVER_ADDRESS=127.0.0.1 build/dev/tools/quibsim/quibsim", How::ONCE,
     "KAV_DEBUG_SERVER_ADDRESS=127.0.0.1 quibsim --once", "QUIB::quib_Stop rc=0x00000000", nullptr},
    {"cmake --preset release && cmake --build --preset release", How::NOT_RUN, nullptr, nullptr,
     "builds another preset (minutes); packaging.install installs a build tree and builds against it"},
    {"cmake --install build/release --prefix /opt/quib", How::NOT_RUN, nullptr, nullptr,
     "writes outside the build tree; packaging.install installs into a temporary prefix"},
    {"export PKG_CONFIG_PATH=/opt/quib/lib/pkgconfig", How::NOT_RUN, nullptr, nullptr,
     "needs the installation above; packaging.install builds the example with pkg-config"},
    {"g++ -std=c++17 app.cpp $(pkg-config --cflags --libs quib quib-ravosim) \\\n"
     "    -Wl,-rpath,$(pkg-config --variable=libdir quib)",
     How::NOT_RUN, nullptr, nullptr, "needs the installation above; packaging.install builds the example with pkg-config"},
};

// The walk-through, in its order: the command, the lines of the output the
// README shows that must appear in the real one (each is looked for in the
// README too), and whether the command is run again until they do (the
// library's failover takes its settling wait).
struct Step {
  const char* command;
  std::vector<const char*> keys;
  bool untilShown;
};

const std::vector<Step>& walkThrough() {
  static const std::vector<Step> steps = {
      {"make run",
       {"selection 0x11 (set A redundant)", "0      0x10  A    1 active      1 redundant, selected  on    on",
        "1      0x11  B    1 active      2 redundant, standby   on    on", "debug server listening on ",
        "serving until Ctrl-C (SIGINT) or SIGTERM"},
       false},
      {"export PATH=$PWD/build/dev/tools/kavdbg:$PWD/build/dev/tools/ravosim:$PATH", {}, false},
      {"kavdbg status",
       {"current set     A (0x10), mode 1 redundant", "previous set    none (0x00)",
        "control A: slot 0x10, set mode 1 redundant primary, osc0 status on, osc1 status on",
        "control B: slot 0x11, set mode 2 redundant secondary, osc0 status on, osc1 status on"},
       false},
      {"ravosim osc get osc0.a", {"osc0.a: running"}, false},
      {"ravosim osc fail osc0.a", {"osc0.a: failed"}, false},
      {"kavdbg status",
       {"current set     B (0x20), mode 2 single", "previous set    A (0x10)",
        "control A: slot 0x10, set mode 4 other single, osc0 status off, osc1 status on",
        "group 0: power good yes, outputs enabled no", "control B: slot 0x11, set mode 3 single"},
       true},
      {"ravosim errors", {"firmware error log (0 committed entries) in "}, false},
  };
  return steps;
}

// What quibsim prints from Ctrl-C on, as the README shows it.
const std::vector<const char*> kStopKeys = {
    "signal 2: stopping", "QUIB::quib_Stop rc=0x00000000", "error rc=0x00007014 src=0x28C07201",
    "On Crc 'OscCardCrc' a CrcError HW-Event was detected!", "firmware error log (0 committed entries) in "};

using ShellRun = testsupport::CommandRun;

std::string quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class ReadmeTest : public ::testing::Test {
 protected:
  using Stream = testsupport::QuibsimProcess::Stream;

  void SetUp() override {
    const char* build = std::getenv("QUIB_BUILD_DIR");
    const char* source = std::getenv("QUIB_SOURCE_DIR");
    ASSERT_NE(build, nullptr) << "QUIB_BUILD_DIR is not set";
    ASSERT_NE(source, nullptr) << "QUIB_SOURCE_DIR is not set";
    m_build = build;
    m_source = source;
    for (const char* tool : {"quibsim/quibsim", "kavdbg/kavdbg", "ravosim/ravosim"})
      ASSERT_EQ(access((m_build + "/tools/" + tool).c_str(), X_OK), 0) << tool << " is not built";
    ASSERT_FALSE(m_dir.path().empty());
    // The machine, the monitor socket and the debug server of this test
    // alone; the debug server on the loopback and a free port.
    setenv("RAVO_SIM_STATE_DIR", (m_dir.path() + "/state").c_str(), 1);
    setenv("QUIBSIM_MONITOR_SOCKET", (m_dir.path() + "/monitor.sock").c_str(), 1);
    unsetenv("KAV_DEBUG_SERVER");
    setenv("KAV_DEBUG_SERVER_ADDRESS", "127.0.0.1", 1);
    setenv("KAV_DEBUG_SERVER_PORT", "0", 1);
    const char* scale = std::getenv("QUIB_README_TIME_SCALE");
    setenv("QUIB_TIME_SCALE", scale != nullptr ? scale : "0.1", 1);
    // The README's paths name the dev preset's build tree.
    m_pathPrefix = "PATH=" + m_build + "/tools/quibsim:" + m_build + "/tools/kavdbg:" + m_build +
                   "/tools/ravosim:\"$PATH\"; export PATH; ";
  }

  // The README's command as the test runs it: in the source folder, with
  // build/dev standing for this build tree and kavdbg on the test's port.
  std::string adapt(const std::string& command) const {
    std::string c = replaceAll(command, "$PWD/build/dev", m_build);
    c = std::regex_replace(c, std::regex("(^|[ =:])build/dev/"), "$1" + m_build + "/");
    if (m_port != 0) c = std::regex_replace(c, std::regex("(^|; |\\| )kavdbg "), "$1kavdbg --port " + std::to_string(m_port) + " ");
    return c;
  }

  // Runs `command` under sh in the source folder after `prelude`; stdout
  // and stderr together.
  ShellRun shell(const std::string& prelude, const std::string& command) const {
    const std::string script = "cd " + quote(m_source) + " && " + prelude + command;
    return testsupport::runCommand("sh -c " + quote(script) + " 2>&1 </dev/null");
  }

  // Starts quibsim serving, as make run does, and waits for its serving
  // line (the boot at the time scale takes a second or so).
  bool startQuibsim(const std::string& args) {
    testsupport::QuibsimProcess::Options options;
    std::istringstream split(args);
    for (std::string w; split >> w;) options.args.push_back(w);
    // Trace records on stderr: the test sees when the failover's report is logged.
    options.set = {{"KAV_TRACE", "stderr"}};
    options.directory = m_source;
    options.separateErrors = true;
    return m_quibsim.start(options) && m_quibsim.waitFor("serving until Ctrl-C", Stream::Output, 60000);
  }

  // Ctrl-C: SIGINT, then quibsim's exit status.
  int stopQuibsim() {
    int status = 0;
    if (!m_quibsim.stop(SIGINT, status, 60000)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Readme readme() const { return Readme(m_source + "/README.md"); }

  testsupport::TempDir m_dir{"quib-readme"};
  std::string m_build, m_source, m_pathPrefix;
  testsupport::QuibsimProcess m_quibsim;
  unsigned m_port = 0;
};

const Known* known(const std::string& command) {
  for (const Known& k : kKnown)
    if (command == k.command) return &k;
  return nullptr;
}

bool inWalkThrough(const std::string& command) {
  for (const Step& s : walkThrough())
    if (command == s.command) return true;
  return false;
}

TEST_F(ReadmeTest, EveryCommandIsRunOrExcludedWithAReason) {
  const Readme r = readme();
  ASSERT_GT(r.commands().size(), 20u) << "no commands found in README.md";
  for (const ReadmeCommand& c : r.commands()) {
    EXPECT_TRUE(known(c.command) != nullptr || inWalkThrough(c.command))
        << "README.md:" << c.line << ": the test does not know the command '" << c.command
        << "': run it in the walk-through, check it, or list it as not run with the reason";
  }
  for (const Known& k : kKnown) {
    bool found = false;
    for (const ReadmeCommand& c : r.commands()) found = found || c.command == k.command;
    EXPECT_TRUE(found) << "'" << k.command << "' is no longer in README.md: drop it from the test";
    if (k.how == How::NOT_RUN) {
      EXPECT_NE(nullptr, k.reason) << k.command;
    }
  }
}

TEST_F(ReadmeTest, CommandsOutsideTheWalkThroughRun) {
  for (const Known& k : kKnown) {
    if (k.how != How::ONCE) continue;
    const ShellRun run = shell(m_pathPrefix, k.run);
    EXPECT_EQ(0, run.status) << k.run << "\n" << run.out;
    EXPECT_NE(std::string::npos, run.out.find(k.key)) << k.run << ": no '" << k.key << "' in\n" << run.out;
  }
}

// Every line the session shows, but the time of the last selection.
TEST_F(ReadmeTest, KavdbgSessionRunsAsShown) {
  const Readme r = readme();
  ASSERT_TRUE(startQuibsim("")) << m_quibsim.output() << m_quibsim.errors();
  std::smatch port;
  const std::string booted = m_quibsim.output();
  ASSERT_TRUE(std::regex_search(booted, port, std::regex("connect: kavdbg (--host \\S+ )?--port (\\d+) status")))
      << booted;
  m_port = static_cast<unsigned>(std::stoul(port[2]));
  int run = 0;
  for (const ReadmeCommand& c : r.commands()) {
    if (c.section != "kavdbg") continue;
    const Known* k = known(c.command);
    if (k != nullptr && k->how == How::NOT_RUN) continue;
    ++run;
    const std::string command = adapt(c.command);
    const ShellRun result = shell(m_pathPrefix, command);
    EXPECT_EQ(0, result.status) << "README.md:" << c.line << ": $ " << command << "\n" << result.out;
    std::istringstream shown(c.shown);
    for (std::string line; std::getline(shown, line);) {
      if (line.empty() || line.rfind("last selection", 0) == 0) continue;
      EXPECT_NE(std::string::npos, result.out.find(line + "\n"))
          << "README.md:" << c.line << ": $ " << command << ": no '" << line << "' in\n" << result.out;
    }
  }
  EXPECT_EQ(10, run) << "the kavdbg session of README.md changed: adapt the test";
  EXPECT_EQ(0, stopQuibsim()) << m_quibsim.output();
}

TEST_F(ReadmeTest, FirstFailoverRunsAsShown) {
  const Readme r = readme();
  std::vector<ReadmeCommand> walk;
  for (const ReadmeCommand& c : r.commands())
    if (c.section == "A first failover" && c.command.rfind("rm -rf", 0) != 0) walk.push_back(c);
  const std::vector<Step>& steps = walkThrough();
  ASSERT_EQ(steps.size(), walk.size()) << "the walk-through of README.md changed: adapt the test's steps";
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(steps[i].command, walk[i].command) << "README.md:" << walk[i].line;
    for (const char* key : steps[i].keys)
      EXPECT_NE(std::string::npos, walk[i].shown.find(key))
          << "README.md:" << walk[i].line << ": the output shown no longer has '" << key << "'";
  }

  // make run: its recipe runs quibsim of the build tree with ARGS.
  const std::string preset = m_build.substr(m_build.rfind('/') + 1);
  if (m_build == m_source + "/build/" + preset) {
    const ShellRun recipe = shell("", "make -n run PRESET=" + preset);
    EXPECT_EQ(0, recipe.status) << recipe.out;
    EXPECT_NE(std::string::npos, recipe.out.find("\nbuild/" + preset + "/tools/quibsim/quibsim \n")) << recipe.out;
  }
  ASSERT_TRUE(startQuibsim("")) << m_quibsim.output() << m_quibsim.errors();
  const std::string booted = m_quibsim.output();
  std::smatch port;
  ASSERT_TRUE(std::regex_search(booted, port, std::regex("connect: kavdbg (--host \\S+ )?--port (\\d+) status")))
      << booted;
  m_port = static_cast<unsigned>(std::stoul(port[2]));
  for (const char* key : steps[0].keys) EXPECT_NE(std::string::npos, booted.find(key)) << key << "\n" << booted;

  // The second terminal: the exports so far go before every command.
  std::string prelude;
  for (size_t i = 1; i < steps.size(); ++i) {
    const std::string command = adapt(steps[i].command);
    ShellRun run;
    for (int attempt = 0; attempt < 300; ++attempt) {
      run = shell(prelude, command);
      bool shown = run.status == 0;
      for (const char* key : steps[i].keys) shown = shown && run.out.find(key) != std::string::npos;
      if (shown || !steps[i].untilShown) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(0, run.status) << "$ " << command << "\n" << run.out;
    for (const char* key : steps[i].keys)
      EXPECT_NE(std::string::npos, run.out.find(key)) << "$ " << command << ": no '" << key << "' in\n" << run.out;
    if (command.rfind("export ", 0) == 0) {
      prelude += command + "; ";
      // The exported path finds the programs of this build tree.
      const ShellRun which = shell(prelude, "command -v kavdbg; command -v ravosim");
      EXPECT_EQ(m_build + "/tools/kavdbg/kavdbg\n" + m_build + "/tools/ravosim/ravosim\n", which.out);
    }
  }

  // The failover's report is logged 2 s (at the time scale) after the
  // first status change; the stop prints it.
  EXPECT_TRUE(m_quibsim.waitFor("OscillatorStatusHandler::handleStateChangeEventPending", Stream::Errors, 30000)) << m_quibsim.errors();

  // The README's other commands on the running machine.
  for (const Known& k : kKnown) {
    if (k.how != How::SERVING) continue;
    const std::string command = adapt(k.command);
    if (command.find("| jq") != std::string::npos && shell("", "command -v jq").status != 0) {
      std::printf("not run, jq is not installed: %s\n", command.c_str());
      continue;
    }
    const ShellRun run = shell(prelude, command);
    EXPECT_EQ(0, run.status) << "$ " << command << "\n" << run.out;
  }

  // Ctrl-C in the first terminal.
  const size_t before = m_quibsim.output().size();
  EXPECT_EQ(0, stopQuibsim()) << m_quibsim.output().substr(before) << m_quibsim.errors();
  const std::string stopped = m_quibsim.output().substr(before);
  std::string shownStop;
  for (const ReadmeBlock& b : r.blocks())
    if (b.section == "A first failover" && b.text.rfind("^C\n", 0) == 0) shownStop = b.text;
  ASSERT_FALSE(shownStop.empty()) << "README.md shows no Ctrl-C of quibsim in \"A first failover\"";
  for (const char* key : kStopKeys) {
    EXPECT_NE(std::string::npos, shownStop.find(key)) << "README.md's stop no longer shows '" << key << "'";
    EXPECT_NE(std::string::npos, stopped.find(key)) << "no '" << key << "' in\n" << stopped;
  }
}

}  // namespace
