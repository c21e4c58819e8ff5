// quibsim: the simulated service processor. It does what the firmware does
// with the library at power-on: points the library at the configuration,
// starts it for the base domain, announces the two oscillator cards,
// finishes the initial configuration, then prints the configuration state,
// the object tree, the state tables with their fields and values, each
// card's activation state, the registers of every clock-redundancy chip,
// the PLLs, the lookup-table controls and the clock domains, and what the
// library logged during the run, and stops the library. With
// --scenario failover it runs an oscillator failover on the activated cards
// first and prints its timeline (FailoverScenario); with --scenario clocks
// it selects, steers and spreads the clocks through the oscillator
// interface alone (ClocksScenario). With --serve it keeps the library
// started and its debug server listening after that output, until SIGINT
// or SIGTERM, then stops the library as usual.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kav/runtime/TimeScale.h"
#include "tools/quibsim/QuibSim.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: quibsim [options]\n"
               "\n"
               "Starts the library on the compiled configuration, announces the two\n"
               "oscillator cards (slot 0x10 = card 0, slot 0x11 = card 1), finishes the\n"
               "initial configuration, prints the configuration state and the object tree\n"
               "(one line per node: class, instance name, slot id), each state table with\n"
               "its fields and values (for a redundant table also both replicas'\n"
               "administration bytes), each card's activation state, the register dump\n"
               "of every clock-redundancy chip, each PLL's pattern, spreading and error\n"
               "flags with the machine's output clock and lock, each fanout buffer's\n"
               "outputs, each lookup-table control of the programmable logic, stops the\n"
               "library and prints what it logged during the run.\n"
               "\n"
               "options:\n"
               "  --card0 STATE     state of card 0: functional (default), donotuse, absent\n"
               "  --card1 STATE     state of card 1: functional (default), donotuse, absent\n"
               "  --domain N        base domain type 0..8 (default 0, PHE_Domain)\n"
               "  --config DIR      directory of the compiled configuration\n"
               "                    (default %s; sets FACADEXMLPATH,\n"
               "                    FACADEFILELIST is FileList.bin)\n"
               "  --time-scale F    run the library's delays at F times their length,\n"
               "                    0 < F <= 1 (sets QUIB_TIME_SCALE; default: that\n"
               "                    variable, else 1, real time)\n"
               "  --activate        activate the functional cards after the initial\n"
               "                    configuration (their activation sequence), and\n"
               "                    deactivate them before stopping\n"
               "  --scenario NAME   run a scenario after the initial configuration:\n"
               "                    failover (with the cards activated, as --activate):\n"
               "                    select set A redundantly (0x11), fail\n"
               "                    card 0's oscillator 0 (osc0.a) and wait until the\n"
               "                    library has selected set B alone (0x22) and\n"
               "                    reported the failure (OscStatusH/Error, 2 s\n"
               "                    later); print each step in ms after the failure,\n"
               "                    from the simulator's transaction log, the trace\n"
               "                    records and the log; exit status 1 unless the\n"
               "                    failover went as designed\n"
               "                    clocks: through the oscillator interface alone\n"
               "                    (kavosc), select set A redundantly (which\n"
               "                    activates the cards), print the oscillator status,\n"
               "                    steer the cycle time to 995 ps, spread down 0.5 %%\n"
               "                    and restore both, reading each back and printing\n"
               "                    the simulated PLLs' output clocks; exit status 1\n"
               "                    unless every call succeeded and matched\n"
               "  --serve           after the output above, keep the library started and\n"
               "                    its debug server listening (printed: address and\n"
               "                    port) until SIGINT or SIGTERM, then stop as usual.\n"
               "                    The server follows KAV_DEBUG_SERVER (off),\n"
               "                    KAV_DEBUG_SERVER_ADDRESS (e.g. 127.0.0.1) and\n"
               "                    KAV_DEBUG_SERVER_PORT (default 25387, 0 any free)\n"
               "  --no-progress     do not print progress dots during the long waits\n"
               "  --help            this text\n"
               "\n"
               "Waits: start builds the base domain 2 s after plugging it; each card is\n"
               "built 2 s after it was announced; finishing the initial configuration\n"
               "waits for the announced cards (up to 60 s, then completion is forced) and\n"
               "pauses 2 s (10 s when forced). A time scale shortens them all alike\n"
               "(0.1: builds after 200 ms, up to 6 s for the cards, pauses of 200 ms or\n"
               "1 s); watchdog and device time-outs stay as they are. Exit status 0\n"
               "when every step succeeded.\n",
               QUIBSIM_CONFIG_DIR);
}

bool parseStatus(const char* text, kav::SlotStatus_t& status) {
  if (std::strcmp(text, "functional") == 0) {
    status = kav::e_Plugged_Functional;
  } else if (std::strcmp(text, "donotuse") == 0) {
    status = kav::e_Plugged_DoNotUse;
  } else if (std::strcmp(text, "absent") == 0) {
    status = kav::e_NotPlugged;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kav::SlotStatus_t cards[2] = {kav::e_Plugged_Functional, kav::e_Plugged_Functional};
  unsigned int domain = 0;
  std::string configDir = QUIBSIM_CONFIG_DIR;
  bool progress = true;
  bool activate = false;
  bool failover = false;
  bool clocks = false;
  bool serve = false;

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      usage(stdout);
      return 0;
    } else if ((std::strcmp(arg, "--card0") == 0 || std::strcmp(arg, "--card1") == 0) && hasValue) {
      if (!parseStatus(argv[++i], cards[arg[6] - '0'])) {
        std::fprintf(stderr, "quibsim: unknown card state '%s'\n", argv[i]);
        usage(stderr);
        return 2;
      }
    } else if (std::strcmp(arg, "--domain") == 0 && hasValue) {
      char* end = nullptr;
      unsigned long value = std::strtoul(argv[++i], &end, 0);
      if (end == argv[i] || *end != '\0' || value > 8) {
        std::fprintf(stderr, "quibsim: domain must be 0..8\n");
        return 2;
      }
      domain = static_cast<unsigned int>(value);
    } else if (std::strcmp(arg, "--config") == 0 && hasValue) {
      configDir = argv[++i];
    } else if (std::strcmp(arg, "--time-scale") == 0 && hasValue) {
      unsigned int factor = 0;
      if (!TimeScale::parse(argv[++i], factor)) {
        std::fprintf(stderr, "quibsim: the time scale must be a number greater than 0 and at most 1\n");
        return 2;
      }
      // The library reads it at its first delay, after this.
      setenv(TimeScale::kVariable, argv[i], 1);
    } else if (std::strcmp(arg, "--activate") == 0) {
      activate = true;
    } else if (std::strcmp(arg, "--scenario") == 0 && hasValue) {
      if (std::strcmp(argv[++i], "failover") == 0) {
        failover = true;
        activate = true;
      } else if (std::strcmp(argv[i], "clocks") == 0) {
        // The selection activates the cards itself.
        clocks = true;
      } else {
        std::fprintf(stderr, "quibsim: unknown scenario '%s'\n", argv[i]);
        usage(stderr);
        return 2;
      }
    } else if (std::strcmp(arg, "--serve") == 0) {
      serve = true;
    } else if (std::strcmp(arg, "--no-progress") == 0) {
      progress = false;
    } else {
      std::fprintf(stderr, "quibsim: unknown option '%s'\n", arg);
      usage(stderr);
      return 2;
    }
  }

  QuibSim::Options options;
  options.cards[0] = cards[0];
  options.cards[1] = cards[1];
  options.domain = domain;
  options.configDir = configDir;
  options.progress = progress;
  options.activate = activate;
  options.failover = failover;
  options.clocks = clocks;
  options.serve = serve;
  QuibSim sim(options);
  return sim.run();
}
