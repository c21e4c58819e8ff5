// quibsim: the simulated service processor. It boots the simulated machine
// and the firmware services and drives the library through the firmware
// adapter, as the firmware does at power-on: QUIB::quib_Init(0), then the
// clock-card configuration steps of a firmware boot; prints the machine and
// the clock status; then serves (the library and its debug server up)
// until Ctrl-C, and stops through QUIB::quib_Stop (QuibSim). --once stops
// right after the output; --scenario FILE runs a scenario file
// (ScenarioRunner); --scenario clocks / failover run the built-in ones.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kav/runtime/TimeScale.h"
#include "tools/quibsim/QuibSim.h"

namespace {

// Prints the help text to `out`; `configDir` fills the %s of the --config default, so it shows the
// directory chosen so far, and the doubled %% in the format prints a single percent sign.
void usage(FILE* out, const std::string& configDir) {
  std::fprintf(out,
               "usage: quibsim [options]\n"
               "\n"
               "The simulated service processor. It boots the simulated machine and the\n"
               "firmware services and drives the library as the firmware does, through\n"
               "the firmware adapter:\n"
               "  1. QUIB::quib_Init(0): the library started for the base domain, both\n"
               "     oscillator cards announced as the firmware's targeting sees them\n"
               "     (slot 0x10 = card 0, slot 0x11 = card 1; a missing card is logged,\n"
               "     reason 0xCC52, with its callout), the initial configuration\n"
               "     finished (configuration step 1)\n"
               "  2. the clock-card configuration steps of a firmware boot, in this\n"
               "     order: 0 select oscillators, 7 set propagation, 2 configuration\n"
               "     complete (--steps changes them)\n"
               "Then it prints the configuration state, the object tree, the state\n"
               "tables, the cards' activation states, the clock chips, the lookup-table\n"
               "controls and the clock domains, and the clock status table (cards, sets\n"
               "and modes, clock domains with cycle time, frequency of the simulated\n"
               "PLLs and spreading, recent firmware error-log entries), prints how to\n"
               "connect (kavdbg --port 25387 status) and serves: the library and its\n"
               "debug server stay up until Ctrl-C (SIGINT) or SIGTERM. Then the cards\n"
               "activated meanwhile are deactivated (the machine of the next run starts\n"
               "at power-on), the library stops through QUIB::quib_Stop, the log entries\n"
               "of the library and the firmware error log are printed, exit status 0.\n"
               "A signal during the boot lets the step in progress finish, leaves out\n"
               "the rest and stops the same way (status 0); a second signal exits at\n"
               "once with status 130.\n"
               "\n"
               "options:\n"
               "  --once            boot, print and stop: no serving (scripts, tests)\n"
               "  --serve           serve (the default; kept for scripts)\n"
               "  --scenario FILE   run the scenario file (README.md, \"Scenarios\") on a\n"
               "                    machine fresh from the factory, stop and exit: 0 every\n"
               "                    expectation met, 1 one failed (printed with expected\n"
               "                    and actual) or interrupted, 2 a bad file (file:line)\n"
               "  --scenario clocks    built-in: after quib_Init(0) (no configuration\n"
               "                    steps), through the oscillator interface alone: select\n"
               "                    set A redundantly, print the status, steer the cycle\n"
               "                    time to 995 ps, spread down 0.5 %%, restore both;\n"
               "                    exit 1 unless every call succeeded and matched\n"
               "  --scenario failover  built-in: after quib_Init(0), with the cards\n"
               "                    activated: select set A redundantly, fail card 0's\n"
               "                    oscillator osc0.a, print the timeline until set B\n"
               "                    runs alone (0x22) and the failure is reported; exit 1\n"
               "                    unless the failover went as designed\n"
               "                    (a built-in scenario runs once, like --once)\n"
               "  --steps LIST      the configuration steps after quib_Init(0), e.g.\n"
               "                    \"0,8,7,2\" (8: spreading on); \"none\" for none\n"
               "  --card0 STATE     card 0 as the firmware's targeting sees it at the boot:\n"
               "                    functional (default), donotuse (present but\n"
               "                    deconfigured), absent (pulled)\n"
               "  --card1 STATE     the same for card 1\n"
               "  --config DIR      directory of the compiled configuration\n"
               "                    (default %s; sets FACADEXMLPATH,\n"
               "                    FACADEFILELIST is FileList.bin)\n"
               "  --time-scale F    run the library's delays at F times their length,\n"
               "                    0 < F <= 1 (sets QUIB_TIME_SCALE; default: that\n"
               "                    variable, else 1, real time)\n"
               "  --activate        activate the functional cards after the boot\n"
               "  --no-progress     do not print progress dots during the long waits\n"
               "  --help            this text\n"
               "\n"
               "The debug server follows KAV_DEBUG_SERVER (off), KAV_DEBUG_SERVER_ADDRESS\n"
               "(e.g. 127.0.0.1) and KAV_DEBUG_SERVER_PORT (default 25387, 0 any free).\n"
               "While serving, ravosim reaches the simulated machine through the monitor\n"
               "socket (printed: monitor socket: PATH) at QUIBSIM_MONITOR_SOCKET, by\n"
               "default /tmp/quibsim-<uid>/monitor.sock.\n"
               "Waits: the start builds the base domain 2 s after plugging it; each card\n"
               "is built 2 s after it was announced; finishing the initial configuration\n"
               "waits for the announced cards (up to 60 s) and pauses 2 s. A time scale\n"
               "shortens them all alike; watchdog and device time-outs stay as they are.\n",
               configDir.c_str());
}

// The data an installation puts beside the program ($ORIGIN/../share/quib
// with the default install directories), or "" when there is none: then
// the program runs in its build tree and takes the build tree's data.
std::string installedDataDir() {
  // readlink does not end the path with a NUL, so one byte is kept free for it and set at path[n];
  // a failure (n of -1) or an empty result means no installation.
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  std::string dir(path);
  // The executable's directory is joined with QUIBSIM_INSTALLED_DATA (pasted to "/" as a string
  // literal) and normalized: were that ../share/quib and the program /opt/q/bin/quibsim, this
  // gives /opt/q/share/quib.
  dir = std::filesystem::path(dir.substr(0, dir.rfind('/')) + "/" QUIBSIM_INSTALLED_DATA).lexically_normal().string();
  std::error_code error;
  // The error_code overload keeps a missing or unreadable directory from throwing; only a
  // directory that holds config counts as an installation.
  return std::filesystem::is_directory(dir + "/config", error) ? dir : std::string();
}

// Maps the three --card0/--card1 words to a slot status; any other word returns false and leaves
// `status` unchanged.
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

// Reads a comma-separated list of byte values: "0,8,7,2" gives {0, 8, 7, 2}; base 0 of strtoul
// also takes hex ("0x10" is 16) and octal ("010" is 8).
bool parseSteps(const char* text, std::vector<unsigned int>& steps) {
  steps.clear();
  // "none" and an empty text both give no steps without calling strtoul.
  if (std::strcmp(text, "none") == 0 || *text == '\0') return true;
  const char* at = text;
  for (;;) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(at, &end, 0);
    // end == at refuses an empty item, so "0,,2" and a trailing comma as in "0," fail; values
    // above 255 fail too, including "-1", which strtoul wraps to ULONG_MAX.
    if (end == at || value > 255) return false;
    steps.push_back(static_cast<unsigned int>(value));
    if (*end == '\0') return true;
    // "0, 8" passes because strtoul skips leading blanks, but "0 ,8" fails here, as does any other
    // character after a number.
    if (*end != ',') return false;
    at = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QuibSim::Options options;
  // An installed copy takes its configuration and machine file from the installation; otherwise
  // the build-tree paths compiled in are used, and only that case sets the dump directory.
  const std::string installed = installedDataDir();
  if (installed.empty()) {
    options.configDir = QUIBSIM_CONFIG_DIR;
    options.machineFile = QUIBSIM_MACHINE;
    options.dumpDir = QUIBSIM_DUMP_DIR;
  } else {
    options.configDir = installed + "/config";
    options.machineFile = installed + "/machine/default.xml";
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An option that needs a value but comes last matches none of the branches and ends as an
    // unknown option: "quibsim --config" exits 2 with unknown option '--config'.
    const bool hasValue = i + 1 < argc;
    // Help reflects the options read before it: "--config X --help" shows X as the default
    // directory.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      usage(stdout, options.configDir);
      return 0;
    } else if ((std::strcmp(arg, "--card0") == 0 || std::strcmp(arg, "--card1") == 0) && hasValue) {
      // arg[6] is the digit after "--card", so --card0 sets cards[0] and --card1 sets cards[1].
      if (!parseStatus(argv[++i], options.cards[arg[6] - '0'])) {
        std::fprintf(stderr, "quibsim: unknown card state '%s'\n", argv[i]);
        usage(stderr, options.configDir);
        return 2;
      }
    } else if (std::strcmp(arg, "--config") == 0 && hasValue) {
      // A later --config replaces an earlier one or the installed default; the machine file stays
      // where it was chosen above.
      options.configDir = argv[++i];
    } else if (std::strcmp(arg, "--time-scale") == 0 && hasValue) {
      unsigned int factor = 0;
      // TimeScale::parse only validates here; the text itself, not `factor`, goes into the
      // environment variable.
      if (!TimeScale::parse(argv[++i], factor)) {
        std::fprintf(stderr, "quibsim: the time scale must be a number greater than 0 and at most 1\n");
        return 2;
      }
      // The library reads it at its first delay, after this.
      setenv(TimeScale::kVariable, argv[i], 1);
    } else if (std::strcmp(arg, "--activate") == 0) {
      options.activate = true;
    } else if (std::strcmp(arg, "--scenario") == 0 && hasValue) {
      const char* name = argv[++i];
      // The built-in scenarios imply --once, whatever order the options come in.
      if (std::strcmp(name, "failover") == 0) {
        options.failover = true;
        options.once = true;
      } else if (std::strcmp(name, "clocks") == 0) {
        // The selection activates the cards itself.
        options.clocks = true;
        options.once = true;
      } else if (std::strchr(name, '.') != nullptr || std::strchr(name, '/') != nullptr) {
        options.scenarioFile = name;
      } else {
        std::fprintf(stderr, "quibsim: unknown scenario '%s' (a file name has a '.' or a '/')\n", name);
        usage(stderr, options.configDir);
        return 2;
      }
    } else if (std::strcmp(arg, "--steps") == 0 && hasValue) {
      // A bad list exits 2 without the usage text, unlike an unknown option or card state.
      if (!parseSteps(argv[++i], options.steps)) {
        std::fprintf(stderr, "quibsim: --steps takes step numbers separated by commas, or none\n");
        return 2;
      }
      // Recorded apart from the list, since "none" leaves the list as empty as not giving --steps
      // at all.
      options.stepsGiven = true;
    } else if (std::strcmp(arg, "--once") == 0) {
      options.once = true;
    } else if (std::strcmp(arg, "--serve") == 0) {
      // Serving is the default.
    } else if (std::strcmp(arg, "--no-progress") == 0) {
      options.progress = false;
    } else {
      // Options are matched exactly, with no --name=value form, so "--config=/x" is refused here
      // with status 2.
      std::fprintf(stderr, "quibsim: unknown option '%s'\n", arg);
      usage(stderr, options.configDir);
      return 2;
    }
  }
  // Every option is parsed before the simulator is built; the result of its run becomes the exit
  // status.
  QuibSim sim(options);
  return sim.run();
}
