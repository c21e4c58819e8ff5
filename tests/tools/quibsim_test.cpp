// The simulated service processor at a time scale: the option and the
// variable shorten its run alike, and a scale that would lengthen or stop
// the delays is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fw/ErrorLog.h"
#include "kav/diag/KavSocket.h"
#include "fw/ErrorLogRepository.h"
#include "tests/support/QuibsimProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using ToolRun = testsupport::CommandRun;

class QuibsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("QUIB_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "QUIB_BUILD_DIR is not set";
    m_tool = std::string(build) + "/tools/quibsim/quibsim";
    ASSERT_EQ(access(m_tool.c_str(), X_OK), 0) << m_tool << " is not built";
  }

  // Runs the tool with the environment prefix and arguments; stdout and stderr together.
  ToolRun run(const std::string& environment, const std::string& args) const {
    return testsupport::runCommand("env -u QUIB_TIME_SCALE " + environment + " '" + m_tool + "' --no-progress --once " +
                                   args + " 2>&1");
  }

  static bool contains(const ToolRun& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

  std::string m_tool;
};

TEST_F(QuibsimTest, OptionAndVariableSetTheScaleOfTheWholeRun) {
  struct Case {
    const char* environment;
    const char* args;
    const char* scale;
  };
  const Case cases[] = {
      {"", "--time-scale 0.1", "time scale: 0.1\n"},
      {"QUIB_TIME_SCALE=0.05", "", "time scale: 0.05\n"},
      // The option wins over the variable.
      {"QUIB_TIME_SCALE=0.5", "--time-scale .02", "time scale: 0.02\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.environment, c.args);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(contains(r, c.scale)) << r.out;
    EXPECT_TRUE(contains(r, "QUIB::quib_Init(0): last entry committed 0x00000000 (none)\n")) << r.out;
    EXPECT_TRUE(contains(r, "configuration state: complete=yes minimum complete=yes")) << r.out;
    EXPECT_TRUE(contains(r, "functional card slots: 0x10 0x11")) << r.out;
  }
}

TEST_F(QuibsimTest, RefusesAScaleOutsideZeroToOne) {
  for (const char* value : {"0", "2", "-1", "fast"}) {
    const ToolRun r = run("", std::string("--time-scale ") + value);
    EXPECT_EQ(2, r.status) << value << ": " << r.out;
    EXPECT_TRUE(contains(r, "the time scale must be a number greater than 0 and at most 1")) << r.out;
  }
}

TEST_F(QuibsimTest, ABadVariableIsReportedAndTheRunIsAtRealTime) {
  // --card0/--card1 absent: nothing to build but the base domain.
  const ToolRun r = run("QUIB_TIME_SCALE=10", "--card0 absent --card1 absent");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r, "quibsim: QUIB_TIME_SCALE=10 is no number greater than 0 and at most 1: real time")) << r.out;
  EXPECT_TRUE(contains(r, "time scale: 1 (real time)\n")) << r.out;
}

// The state tables after the start (no configuration step selected
// anything), on a machine fresh from the factory:
// the redundant selection table with both cards' administration bytes, or
// with card 1 absent the one replica that holds data its partner lacks.
TEST_F(QuibsimTest, ShowsTheStateTablesAndTheReplicas) {
  struct Case {
    const char* args;
    const char* replica0;
    const char* replica1;
  };
  const Case cases[] = {
      {"", "replica 0 OscCardRam slot=0x10: administration byte 2\n",
       "replica 1 OscCardRam slot=0x11: administration byte 2\n"},
      {"--card1 absent", "replica 0 OscCardRam slot=0x10: administration byte 6\n",
       "replica 1 OscCardRam slot=0x11: not functional rc=0x00007263\n"},
  };
  for (const Case& c : cases) {
    char dir[] = "/tmp/quibsim-tables-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const ToolRun r =
        run(std::string("RAVO_SIM_STATE_DIR=") + dir, std::string("--time-scale 0.05 --steps none ") + c.args);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(contains(r, "state tables (")) << r.out;
    EXPECT_TRUE(contains(r, "  RedundantStateTable OscSelectionStateTable slot=0x10000\n    available=yes\n")) << r.out;
    EXPECT_TRUE(contains(r, c.replica0)) << r.out;
    EXPECT_TRUE(contains(r, c.replica1)) << r.out;
    for (const char* field : {"361 CurrentOscSelection (1 bytes): 00\n", "362 PreferredOscSelection (1 bytes): 00\n",
                              "363 OscDebugMode (1 bytes): 00\n"})
      EXPECT_TRUE(contains(r, field)) << r.out;
    EXPECT_EQ(0, std::system((std::string("rm -rf '") + dir + "'").c_str()));
  }
}

}  // namespace

// Each card's activation state is shown (the start alone, no configuration
// step), and the run's log entries are printed; cards activated for a run are deactivated before it ends.
TEST_F(QuibsimTest, ShowsActivationStatesAndTheRunsLogEntries) {
  testsupport::TempDir state("quibsim-state");
  ASSERT_FALSE(state.path().empty());
  const std::string environment = "RAVO_SIM_STATE_DIR='" + state.path() + "'";
  ToolRun r = run(environment, "--time-scale 0.1 --steps none");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r, "card activation states (2):\n  slot=0x10: 0 deactivated\n  slot=0x11: 0 deactivated\n"))
      << r.out;
  EXPECT_TRUE(contains(r, "log entries (")) << r.out;
  EXPECT_FALSE(contains(r, "event FruActi")) << r.out;

  r = run(environment, "--time-scale 0.1 --steps none --activate");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r, "activating slot 0x10: rc=0x00000000")) << r.out;
  EXPECT_TRUE(contains(r, "card activation states (2):\n  slot=0x10: 2 activated\n  slot=0x11: 2 activated\n"))
      << r.out;
  EXPECT_TRUE(contains(r, "  event FruActi10: Fru got activated in SlotId 0x10 in Cage 0 Node 0\n")) << r.out;
  EXPECT_TRUE(contains(r, "  event FruActi11: Fru got activated in SlotId 0x11 in Cage 0 Node 0\n")) << r.out;

  // Each lookup-table control, read back: the clock enables are off (five
  // per card with the oscillator control's use controls and fence).
  EXPECT_TRUE(contains(r, "lookup-table controls (10):\n  PllClkEnable slot=0x10 table 0: control 2 (LOOKUP_CONTROL_2)\n"))
      << r.out;
  // The cards' chips were powered: the PLLs ran, the fanout outputs on.
  EXPECT_TRUE(contains(r, "  slot=0x10: pattern 0x0A80, spreading off 0, error flags none; machine: 1000000 kHz, locked\n"))
      << r.out;
  EXPECT_TRUE(contains(r, "fanout buffers (2):\n  slot=0x10: outputs enabled 0x1FF\n")) << r.out;
  // Each card's clock domain: deselected, at the speed its PLL runs.
  EXPECT_TRUE(contains(r, "clock domains (2):\n  OscCardClockDomain slot=0x10 type 1: mode 0, PLL 0x0A80: cycle time "
                          "1000 ps (1000000 kHz), spreading off 0, steering no, defective no\n  OscCardClockDomain "
                          "slot=0x11 type 1: mode 0, PLL 0x0A80: cycle time 1000 ps (1000000 kHz)"))
      << r.out;
  // Before stopping the cards are deactivated again (the machine of the
  // next run starts at power-on), and the next start finds them so, in
  // their own state bytes.
  EXPECT_TRUE(contains(r, "deactivating slot 0x10: rc=0x00000000")) << r.out;
  EXPECT_TRUE(contains(r, "  event FruDeac10: Fru got deactivated in SlotId 0x10 in Cage 0 Node 0\n")) << r.out;
  r = run(environment, "--time-scale 0.1 --steps none");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r, "  slot=0x10: 0 deactivated\n")) << r.out;
  EXPECT_TRUE(contains(r, "  slot=0x10: not readable rc=0x00007236\n")) << r.out;  // the PLL: no supply
  EXPECT_TRUE(contains(r, "  OscCardClockDomain slot=0x10 type 1: mode 0, PLL not readable rc=0x00007236, spreading off "
                          "0, steering no, defective no\n"))
      << r.out;
}

// The firmware error log of the machine is listed at the end of a run:
// what earlier runs committed, oldest first, and a line of the file that is
// no entry is named and skipped.
TEST_F(QuibsimTest, ListsTheCommittedFirmwareErrorLogEntries) {
  testsupport::TempDir state("quibsim-errorlog");
  ASSERT_FALSE(state.path().empty());
  {
    fw::ErrorLogRepository repository(state.path() + "/firmware");
    for (uint16_t reason : {0xCC52, 0xCC01}) {
      fw::ErrorLog* log = fw::ErrorLog::create(fw::ErrorLog::Hardware, 0x03, reason);
      ASSERT_NE(nullptr, log);
      log->addProcedureCallout(0x1234, 1);
      ASSERT_EQ(0, repository.commit(log, 0xCC00, 0x40, 0));
    }
  }
  {
    std::ofstream file(state.path() + "/firmware/errorlog.jsonl", std::ios::app);
    file << "{ no entry\n";
  }
  const ToolRun r = run("RAVO_SIM_STATE_DIR='" + state.path() + "'", "--time-scale 0.1");
  EXPECT_EQ(0, r.status) << r.out;
  const size_t head = r.out.find("firmware error log (2 committed entries) in " + state.path());
  ASSERT_NE(std::string::npos, head) << r.out;
  const size_t first =
      r.out.find("component 0xCC00 reason 0xCC52 module 0x03 severity 0x40, 0 hardware and 1 procedure callouts", head);
  const size_t second = r.out.find("component 0xCC00 reason 0xCC01 module 0x03", head);
  EXPECT_NE(std::string::npos, first) << r.out;
  EXPECT_NE(std::string::npos, second) << r.out;
  EXPECT_LT(first, second) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  line 3 skipped: ", head)) << r.out;
}

// The failover scenario on a machine fresh from the factory: set A selected
// redundantly (0x11), its oscillator 0 fails, and the timeline shows, in
// order, the interrupt of card 0's control unit, the switch-over seen, set A
// disabled on the job thread, the selection byte marked and then 0x22 with
// set A in mode 4 and set B in mode 3, and one status report (OscStatusH /
// Error of slot 0x10) the report delay after the failure (2000 ms at time
// scale 0.1; the job thread counts whole milliseconds, so up to 1 ms less).
// A second run walks the selection back from 0x22 to 0x11 first.
TEST_F(QuibsimTest, FailoverScenarioShowsTheTimelineInOrder) {
  testsupport::TempDir state("quibsim-failover");
  ASSERT_FALSE(state.path().empty());
  const std::string environment = "RAVO_SIM_STATE_DIR='" + state.path() + "'";
  const char* const timeline[] = {
      "selection byte (field 361): 0x00\n",
      "selecting set A redundant: 0x00 -> 0x11 rc=0x00000000\n",
      "propagation on for set A group 0: rc=0x00000000\n",
      "before the failure: selection 0x11, set A mode 1, set B mode 2\n",
      "failover timeline (ms after the failure):\n",
      "      +0.000  oscillator osc0.a failed\n",
      "  interrupt on card 0: pin 19 unit input 0 (oscillator 0 switch) low\n",
      "  switch-over detected by the oscillator control unit of slot 0x10:",
      "  disable-card job: set A (0x10) disabled, selection 0x11\n",
      "  selection byte (field 361) written 0xA2 (in progress)\n",
      "  clock-select register 0x2812 written: proc0=",
      "  card 0: pin 14 use oscillator 0 low\n",
      "  clock domain of slot 0x10: mode 4\n",
      "  set A (0x10) programmed: mode 4\n",
      "  clock domain of slot 0x11: mode 3\n",
      "  set B (0x20) programmed: mode 3\n",
      "  selection byte (field 361) written 0x22\n",
      "  error logged: OscStatusH/Error rc=0x00007014 src=0x28C07201 slot 0x10\n",
      "failover outcome: selection 0x22, set A mode 4, set B mode 3\n",
      "status reports: 1; OscStatusH/Error slot 0x10 ",
      "firmware error log: 0 entries committed during the failover\n",
      "oscillator osc0.a running again\n",
  };
  ToolRun r = run(environment, "--time-scale 0.1 --scenario failover");
  EXPECT_EQ(0, r.status) << r.out;
  size_t at = 0;
  size_t report = std::string::npos;
  for (const char* line : timeline) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\n" << r.out;
    at = found + std::strlen(line);
    // Only one report in the whole timeline.
    if (std::strstr(line, "error logged: OscStatusH/Error") != nullptr) {
      report = found;
      EXPECT_EQ(std::string::npos, r.out.find("error logged: OscStatusH", at)) << r.out;
    }
  }
  // The status handler's trace of the job it inserted may come after the job
  // has begun: present, in no particular place.
  EXPECT_TRUE(contains(r, "  disabling of slot 0x10 handed to the job thread")) << r.out;
  // The report's time: the number that begins its line.
  const size_t lineStart = r.out.rfind('\n', report) + 1;
  const double reportMs = std::strtod(r.out.c_str() + lineStart, nullptr);
  EXPECT_GE(reportMs, 200.0 - 1.0) << r.out.substr(lineStart, report - lineStart);
  EXPECT_LT(reportMs, 200.0 + 1000.0) << r.out.substr(lineStart, report - lineStart);
  // What the lookup-table controls show after the run: set A's use controls
  // off (3), set B's both in use (2).
  for (const char* control : {"  Osc0 slot=0x10 table 2: control 3", "  Osc1 slot=0x10 table 3: control 3",
                              "  Osc0 slot=0x11 table 2: control 2", "  Osc1 slot=0x11 table 3: control 2"})
    EXPECT_TRUE(contains(r, control)) << control << "\n" << r.out;

  // The selection stayed 0x22; the next run goes back to 0x11 by the
  // transitions allowed, and fails over again.
  r = run(environment, "--time-scale 0.1 --scenario failover");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(contains(r, "selection byte (field 361): 0x22\n  selecting set B redundant: 0x22 -> 0x21 rc=0x00000000\n"
                          "  selecting set A alone: 0x21 -> 0x12 rc=0x00000000\n"
                          "  selecting set A redundant: 0x12 -> 0x11 rc=0x00000000\n"))
      << r.out;
  EXPECT_TRUE(contains(r, "failover outcome: selection 0x22, set A mode 4, set B mode 3\n")) << r.out;
}

// An unknown scenario is refused before anything runs.
TEST_F(QuibsimTest, RefusesAnUnknownScenario) {
  const ToolRun r = run("", "--scenario nothing");
  EXPECT_EQ(2, r.status) << r.out;
  EXPECT_TRUE(contains(r, "quibsim: unknown scenario 'nothing'")) << r.out;
  EXPECT_FALSE(contains(r, "kav::start")) << r.out;
}

// The clocks scenario on a machine fresh from the factory, through the
// oscillator interface alone: the selection of set A redundant activates
// the cards (quibsim does not), the status shows both cards active with
// set A's control selected and set B's standing by, the steered cycle time
// and the spreading are read back and seen on the simulated PLLs (only the
// selected set's PLL spreads), and both are restored.
TEST_F(QuibsimTest, ClocksScenarioDrivesTheClocksThroughTheOscillatorInterface) {
  testsupport::TempDir state("quibsim-clocks");
  ASSERT_FALSE(state.path().empty());
  const std::string environment = "RAVO_SIM_STATE_DIR='" + state.path() + "'";
  const char* const steps[] = {
      "clocks scenario:\n",
      "  selection: 0x00\n",
      "  oscillator_select(set A, redundant): 0x00 -> 0x11 rc=0x00000000\n",
      "  oscillator_read_status: rc=0x00000000\n",
      "    selection 0x11: current set A redundant, preferred set A redundant, previous set -, last selection at ",
      "    card slot 0x10, set A: state 1 (active), clock domain defective no\n",
      ("      clock domain type 1: cycle time 1000 ps, spreading off 0, steering no, PLL clock enable on, PLL errors: "
       "lock lost no, reference lost no; redundancy chip errors none, inputs 1 selected, 2 on, 3 disabled\n"),
      "    card slot 0x11, set B: state 1 (active), clock domain defective no\n",
      "      clock domain type 1: cycle time 1000 ps,",
      "    control of set A: slot 0x10, set mode 1 (redundant, selected), oscillator 0 on, oscillator 1 on\n",
      "      group 0: power good yes, outputs enabled yes; unit 0: ",
      "    control of set B: slot 0x11, set mode 2 (redundant, standby), oscillator 0 on, oscillator 1 on\n",
      "  oscillator_get_cycle_time: 1000 ps rc=0x00000000\n",
      "  oscillator_steer_cycle_time(995): rc=0x00000000\n",
      "  oscillator_get_cycle_time: 995 ps rc=0x00000000\n",
      // N 643: 25 MHz x 643 / 16.
      "  PLL of card 0 (slot 0x10): 1004688 kHz (995 ps), spread 0 kHz below, 0 kHz above\n",
      "  PLL of card 1 (slot 0x11): 1004688 kHz (995 ps), spread 0 kHz below, 0 kHz above\n",
      "  oscillator_setup_spreading(down, 5): rc=0x00000000\n",
      "  oscillator_read_spreading_setup: down 5 rc=0x00000000\n",
      "  PLL of card 0 (slot 0x10): 1004688 kHz (995 ps), spread ",
      "  PLL of card 1 (slot 0x11): 1004688 kHz (995 ps), spread 0 kHz below, 0 kHz above\n",
      "  restoring:\n",
      "  oscillator_steer_cycle_time(1000): rc=0x00000000\n",
      "  oscillator_get_cycle_time: 1000 ps rc=0x00000000\n",
      "  oscillator_setup_spreading(off, 0): rc=0x00000000\n",
      "  oscillator_read_spreading_setup: off 0 rc=0x00000000\n",
      "  PLL of card 0 (slot 0x10): 1000000 kHz (1000 ps), spread 0 kHz below, 0 kHz above\n",
      "  PLL of card 1 (slot 0x11): 1000000 kHz (1000 ps), spread 0 kHz below, 0 kHz above\n",
      "clocks outcome: selection 0x11, cycle time 1000 ps, 0 steps went wrong\n",
      // The selection stays; the cards go off for the next run's machine.
      "    361 CurrentOscSelection (1 bytes): 11\n",
      "  slot=0x10: 2 activated\n",
      "deactivating slot 0x10: rc=0x00000000\n",
      "deactivating slot 0x11: rc=0x00000000\n",
  };
  const ToolRun r = run(environment, "--time-scale 0.1 --scenario clocks");
  EXPECT_EQ(0, r.status) << r.out;
  size_t at = 0;
  for (const char* line : steps) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\n" << r.out;
    at = found + std::strlen(line);
  }
  // Set A's PLL spreads down by up to 0.5 % of its 1004688 kHz.
  const size_t spread = r.out.find("  PLL of card 0 (slot 0x10): 1004688 kHz (995 ps), spread ",
                                    r.out.find("oscillator_setup_spreading(down, 5)"));
  ASSERT_NE(std::string::npos, spread);
  const unsigned long below = std::strtoul(r.out.c_str() + r.out.find("spread ", spread) + 7, nullptr, 10);
  EXPECT_GT(below, 4500u) << r.out.substr(spread, 100);
  EXPECT_LE(below, 5023u) << r.out.substr(spread, 100);
  EXPECT_EQ(std::string::npos, r.out.find("\nactivating slot")) << r.out;
  EXPECT_FALSE(contains(r, "mismatch")) << r.out;
  EXPECT_FALSE(contains(r, "  error rc=")) << r.out;
}

// The clocks scenario after an earlier run: set A redundant again only
// records it as preferred; after the failover scenario's 0x22 the selection
// is walked back to 0x11 through the oscillator interface.
TEST_F(QuibsimTest, ClocksScenarioRunsAgainFromTheSelectionAnEarlierRunLeft) {
  testsupport::TempDir state("quibsim-clocks-again");
  ASSERT_FALSE(state.path().empty());
  const std::string environment = "RAVO_SIM_STATE_DIR='" + state.path() + "'";
  struct Case {
    const char* before;  // the scenario of the run before
    const char* selection;
  };
  const Case cases[] = {
      {"clocks",
       "  selection: 0x11\n  oscillator_select(set A, redundant): 0x11 -> 0x11 rc=0x00000000\n"
       "  oscillator_read_status: rc=0x00000000\n"
       "    selection 0x11: current set A redundant, preferred set A redundant,"},
      {"failover",
       "  selection: 0x22\n  oscillator_select(set B, redundant): 0x22 -> 0x21 rc=0x00000000\n"
       "  oscillator_select(set A, alone): 0x21 -> 0x12 rc=0x00000000\n"
       "  oscillator_select(set A, redundant): 0x12 -> 0x11 rc=0x00000000\n"
       "  oscillator_read_status: rc=0x00000000\n"
       "    selection 0x11: current set A redundant, preferred set A redundant, previous set A,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ToolRun r = run(environment, std::string("--time-scale 0.1 --scenario ") + c.before);
    ASSERT_EQ(0, r.status) << r.out;
    r = run(environment, "--time-scale 0.1 --scenario clocks");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(contains(r, c.selection)) << r.out;
    EXPECT_TRUE(contains(r, "  card slot 0x10, set A: state 1 (active)")) << r.out;
    EXPECT_TRUE(contains(r, "  oscillator_get_cycle_time: 995 ps rc=0x00000000\n")) << r.out;
    EXPECT_TRUE(contains(r, "clocks outcome: selection 0x11, cycle time 1000 ps, 0 steps went wrong\n")) << r.out;
  }
}

// The clocks scenario is the firmware's view: its source includes the
// library's exported headers and the simulator's control interface, no
// internal header of the library.
TEST_F(QuibsimTest, ClocksScenarioIncludesOnlyThePublicInterface) {
  const char* source = std::getenv("QUIB_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  const std::set<std::string> allowed = {"\"kav/kav.h\"", "\"kav/kavosc.h\"", "\"ravo_sim_control.h\"",
                                         "\"tools/quibsim/ClocksScenario.h\"", "\"tools/quibsim/SelectionWalk.h\""};
  unsigned int includes = 0;
  for (const char* file :
       {"tools/quibsim/ClocksScenario.h", "tools/quibsim/ClocksScenario.cpp", "tools/quibsim/SelectionWalk.h"}) {
    std::ifstream in(std::string(source) + "/" + file);
    ASSERT_TRUE(in.good()) << file;
    std::string line;
    while (std::getline(in, line)) {
      const size_t hash = line.find_first_not_of(" \t");
      if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
      ++includes;
      const std::string header = line.substr(line.find_first_not_of(" \t", hash + 8));
      // Standard headers only in angle brackets.
      const bool standard = header[0] == '<' && header.find('/') == std::string::npos &&
                            header.find(".h>") == std::string::npos;
      EXPECT_TRUE(standard || allowed.count(header) != 0) << file << ": " << line;
    }
  }
  EXPECT_GT(includes, 3u);
}

// --serve keeps the library and its debug server up after the start-up
// output, answers a request over TCP, and on SIGTERM stops the library and
// exits 0.
TEST_F(QuibsimTest, ServeAnswersUntilSigtermThenStopsTheLibrary) {
  testsupport::TempDir state("quibsim-serve");
  testsupport::QuibsimProcess quibsim;
  testsupport::QuibsimProcess::Options options;
  options.args = {"--time-scale", "0.1", "--serve"};
  options.set = {{"RAVO_SIM_STATE_DIR", state.path()},
                 {"KAV_DEBUG_SERVER", "on"},
                 {"KAV_DEBUG_SERVER_ADDRESS", "127.0.0.1"},
                 {"KAV_DEBUG_SERVER_PORT", "0"},
                 // The monitor socket too, apart from any quibsim of the user.
                 {"QUIBSIM_MONITOR_SOCKET", state.path() + "/monitor.sock"}};
  options.unset = {"QUIB_TIME_SCALE"};
  ASSERT_TRUE(quibsim.start(options));
  unsigned int port = 0;
  const std::string line = quibsim.waitForLine("debug server listening on 127.0.0.1 port ");
  std::sscanf(line.c_str(), "debug server listening on 127.0.0.1 port %u", &port);
  ASSERT_NE(0u, port) << quibsim.output();

  KavSocket client;
  ASSERT_EQ(0, client.connect(0x7F000001u, static_cast<unsigned short>(port)));
  const unsigned char request[] = {0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(20, client.write(reinterpret_cast<const char*>(request), sizeof request));
  client.setTimeOut(60000);
  char reply[64] = {};
  EXPECT_EQ(20u, client.readAll(reply, sizeof reply));
  EXPECT_EQ(16, reply[3]);  // a reply of 16 bytes

  int status = -1;
  ASSERT_TRUE(quibsim.stop(SIGTERM, status));
  const std::string text = quibsim.output();
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(0, WEXITSTATUS(status)) << text;
  EXPECT_NE(std::string::npos, text.find("signal 15: stopping")) << text;
  EXPECT_NE(std::string::npos, text.find("connect: kavdbg --host 127.0.0.1 --port " + std::to_string(port) + " status\n")) << text;
  EXPECT_NE(std::string::npos, text.find("QUIB::quib_Stop rc=0x00000000")) << text;
}

namespace {

// Finds each text in order; the position after the last, npos when one is
// missing (named in `missing`).
size_t inOrder(const std::string& out, const std::vector<std::string>& texts, std::string& missing) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = out.find(t, at);
    if (found == std::string::npos) {
      missing = t;
      return std::string::npos;
    }
    at = found + t.size();
  }
  return at;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

}  // namespace

// The boot as the firmware does it: quib_Init(0), then the configuration
// steps in the order of a firmware boot (or those of --steps), and the
// clock status table: the cards with their sets and modes, the clock
// domains with cycle time, frequency, spreading and the simulated PLL, and
// the firmware error-log entries (card 1 missing: its 0xCC52 entry with the
// callout of the card, set A alone).
TEST_F(QuibsimTest, TheBootRunsTheFirmwareStepsAndPrintsTheClockStatus) {
  struct Case {
    const char* args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"",
       {"QUIB::quib_Init(0): last entry committed 0x00000000 (none)\n",
        "QUIB::quib_clkCardConfig(0, select oscillators) rc=0x00000000\n",
        "QUIB::quib_clkCardConfig(7, set propagation) rc=0x00000000\n",
        "QUIB::quib_clkCardConfig(2, configuration complete) rc=0x00000000\n",
        "configuration state: complete=yes minimum complete=yes\n", "clock status:\n",
        "  selection 0x11 (set A redundant), preferred 0x11, previous set -, debug mode off\n",
        "  0      0x10  A    1 active      1 redundant, selected  on    on\n",
        "  1      0x11  B    1 active      2 redundant, standby   on    on\n",
        "  1      0x10  1000 ps     1000.0 MHz  off 0      no        1000000 kHz, -0/+0 kHz\n",
        "  1      0x11  1000 ps     1000.0 MHz  off 0      no        1000000 kHz, -0/+0 kHz\n",
        "  firmware error log: 0 entries\n", "deactivating slot 0x10: rc=0x00000000\n",
        "QUIB::quib_Stop rc=0x00000000\n"}},
      {"--card1 absent",
       {"card 1 (slot 0x11): pulled\n", "QUIB::quib_Init(0): last entry committed 0x00000001\n",
        "QUIB::quib_clkCardConfig(0, select oscillators) rc=0x00000000\n", "functional card slots: 0x10\n",
        "  selection 0x12 (set A alone)", "  0      0x10  A    1 active      3 selected alone       on    on\n",
        "  1      0x11  B    0 not plugged 4 other set alone      off   off\n",
        "  firmware error log: 1 entries, all:\n",
        "    id 0x00000001 hardware reason 0xCC52 module 4, callouts: target 0x001A0001 procedure 87\n"}},
      {"--steps 0,8",
       {"QUIB::quib_clkCardConfig(0, select oscillators) rc=0x00000000\n",
        "QUIB::quib_clkCardConfig(8, spreading on) rc=0x00000000\n", "configuration state:",
        "  1      0x10  1000 ps     1000.0 MHz  down 4     no        1000000 kHz, -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    testsupport::TempDir state("quibsim-boot");
    const ToolRun r = run("RAVO_SIM_STATE_DIR='" + state.path() + "'", std::string("--time-scale 0.1 ") + c.args);
    EXPECT_EQ(0, r.status) << r.out;
    std::string missing;
    EXPECT_NE(std::string::npos, inOrder(r.out, c.lines, missing)) << "missing or out of order: " << missing << "\n"
                                                                  << r.out;
    // --once: no serving.
    EXPECT_FALSE(contains(r, "serving until")) << r.out;
  }
}

// Ctrl-C while quib_Init runs: the call finishes, the configuration steps
// are left out, the library stops through quib_Stop and the exit status is
// 0. (Without --once: the run would serve afterwards.)
TEST_F(QuibsimTest, SigintDuringTheBootStopsCleanly) {
  testsupport::TempDir state("quibsim-sigint");
  testsupport::QuibsimProcess quibsim;
  testsupport::QuibsimProcess::Options options;
  options.args = {"--time-scale", "0.5"};
  options.set = {{"RAVO_SIM_STATE_DIR", state.path()}};
  options.unset = {"QUIB_TIME_SCALE"};
  ASSERT_TRUE(quibsim.start(options));
  // The line that starts quib_Init ends without a line break until the
  // call returns.
  ASSERT_TRUE(quibsim.waitFor("QUIB::quib_Init(0): start")) << quibsim.output();
  int status = -1;
  ASSERT_TRUE(quibsim.stop(SIGINT, status));
  const std::string text = quibsim.output();
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(0, WEXITSTATUS(status)) << text;
  std::string missing;
  EXPECT_NE(std::string::npos,
            inOrder(text,
                    {"signal 2: stopping\n", "QUIB::quib_Init(0): last entry committed",
                     "boot interrupted: configuration steps left out\n", "QUIB::quib_Stop rc=0x00000000\n"},
                    missing))
      << "missing or out of order: " << missing << "\n"
      << text;
  EXPECT_EQ(std::string::npos, text.find("QUIB::quib_clkCardConfig")) << text;
  EXPECT_EQ(std::string::npos, text.find("serving until")) << text;
}

// A scenario file that cannot be run is refused with exit status 2 before
// anything runs (no machine set up, no library call, no step): a syntax
// error with the file and its line, an unknown element or attribute, a
// missing attribute or a bad value named with its line.
TEST_F(QuibsimTest, ABadScenarioFileIsRefusedBeforeAnythingRuns) {
  testsupport::TempDir dir("quibsim-bad-scenario");
  struct Case {
    const char* text;
    const char* error;  // after "<file>:"
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<scenario>\n  <boot/>\n  <wait ms=\"5\">\n</scenario>\n",
       "5: Start-end tags mismatch"},
      {"<scenario>\n  <pull-card card=\"1\"/>\n  <boot/>\n  <explode/>\n</scenario>\n",
       "4: unknown event or expectation <explode>"},
      {"<scenario>\n  <boot colour=\"red\"/>\n</scenario>\n", "2: unknown attribute 'colour' of <boot>"},
      {"<scenario>\n  <boot/>\n\n  <expect-status field=\"speed\" value=\"1\"/>\n</scenario>\n",
       "4: unknown field 'speed' of <expect-status>"},
      {"<scenario>\n  <fail-oscillator/>\n</scenario>\n", "2: <fail-oscillator> needs the attribute 'name'"},
      {"<scenario>\n  <expect-machine field=\"pin\" value=\"high\"/>\n</scenario>\n",
       "2: 'device' and 'pin' go with the field pin of <expect-machine>, and only with it"},
      {"<scenario>\n  <config-step step=\"eight\"/>\n</scenario>\n",
       "2: 'step' of <config-step> must be a number up to 255, not 'eight'"},
      {"<scenario>\n  <wait at=\"500\" ms=\"1\"/>\n  <boot at=\"100\"/>\n</scenario>\n",
       "3: 'at' 100 is before the step before it (500)"},
      {"<timeline/>\n", "1: the root element is <timeline>, not <scenario>"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string file = dir.path() + "/bad" + std::to_string(index++) + ".xml";
    writeFile(file, c.text);
    const ToolRun r = run("RAVO_SIM_STATE_DIR='" + dir.path() + "/state'", "--scenario " + file);
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_TRUE(contains(r, "quibsim: " + file + ":" + c.error)) << r.out;
    // Nothing ran: not even the environment was set up.
    EXPECT_FALSE(contains(r, "configuration:")) << r.out;
    EXPECT_FALSE(contains(r, "QUIB::")) << r.out;
    EXPECT_FALSE(contains(r, "line 2:")) << r.out;
  }
  // Not even the simulated machine: its state folder was never made.
  EXPECT_FALSE(std::ifstream(dir.path() + "/state/firmware/errorlog.jsonl").good());
  const ToolRun missing = run("", "--scenario " + dir.path() + "/none.xml");
  EXPECT_EQ(2, missing.status) << missing.out;
  EXPECT_TRUE(contains(missing, dir.path() + "/none.xml: cannot be read")) << missing.out;
}

// An expectation that is not met is printed with its line, what was
// expected and what was found; the scenario goes on and exits 1. One that
// is met takes its time (`within`) without failing.
TEST_F(QuibsimTest, AFailedExpectationIsPrintedAndTheScenarioExits1) {
  testsupport::TempDir dir("quibsim-failing-scenario");
  const std::string file = dir.path() + "/failing.xml";
  writeFile(file,
            "<scenario name=\"wrong selection\">\n"
            "  <boot/>\n"
            "  <expect-status field=\"selection\" value=\"0x22\"/>\n"
            "  <expect-error-log reason=\"0xCC52\"/>\n"
            "  <expect-status field=\"selection\" value=\"0x11\" within=\"1000\"/>\n"
            "  <expect-machine field=\"card0-pll-khz\" min=\"2000000\"/>\n"
            "</scenario>\n");
  const ToolRun r = run("RAVO_SIM_STATE_DIR='" + dir.path() + "/state' QUIB_TIME_SCALE=0.1", "--scenario " + file);
  EXPECT_EQ(1, r.status) << r.out;
  std::string missing;
  EXPECT_NE(std::string::npos,
            inOrder(r.out,
                    {"EXPECTATION FAILED " + file + ":3: status selection: expected 0x22, actual 0x11\n",
                     "EXPECTATION FAILED " + file +
                         ":4: firmware error log: expected at least 1 entries of reason 0xCC52, actual 0 "
                         "(committed during the scenario: none)\n",
                     "line 5: expect-status field=selection value=0x11 within=1000\n  met: 0x11\n",
                     "EXPECTATION FAILED " + file +
                         ":6: machine card0-pll-khz: expected at least 2000000, actual 1000000\n",
                     "QUIB::quib_Stop rc=0x00000000\n",
                     "scenario " + file + ": 1 of 4 expectations met, FAILED\n"},
                    missing))
      << "missing or out of order: " << missing << "\n"
      << r.out;
}
