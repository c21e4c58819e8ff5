/*
 * Turns ravosim's arguments into an Invocation using CLI11. It reads the global socket, time-out
 * and JSON options, then exactly one verb, where pin, card, osc and scratchpad each need one
 * further word. Each leaf subcommand binds its words into one shared Fields. A callback that CLI11
 * runs only for the leaf actually given records the Verb and its display name. After a successful
 * parse, a switch turns that verb and the Fields into the JSON request object. A parse error or
 * --help ends earlier with an exit code instead.
 */
#include "tools/ravosim/CommandLine.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "tools/quibsim/MonitorSocketPath.h"
#include "tools/ravosim/ExitCode.h"
#include "tools/common/NumberArgument.h"

namespace ravosim_cli {

namespace {

// Rewrites a decimal or 0x number in decimal for CLI11's conversion.
CLI::Validator number(std::uint64_t max, const char* name) {
  // CLI11 takes a non-empty returned string as the failure message, so parseNumber's reason
  // reaches the user unchanged. On success the text is rewritten in decimal before CLI11 converts
  // it into the bound field. For example, REG "0x1F" becomes "31" and then 31, while VALUE 0x100
  // against max 0xFF is refused here.
  return CLI::Validator(
      [max](std::string& text) -> std::string {
        std::uint32_t value = 0;
        std::string error;
        if (!CommandLine::parseNumber(text, max, value, error)) return error;
        text = std::to_string(value);
        return std::string();
      },
      name);
}

// The words the verbs take, bound to their positional arguments.
struct Fields {
  // One set of fields serves every verb, since only one leaf runs. The initial values of pattern,
  // after and tear are the defaults shown in the help, and they are sent in a scratchpad-cut
  // request when the option is left out.
  std::string device, pin, slot, oscillator, pattern = "*";
  std::uint32_t reg = 0, value = 0, level = 0, after = 1;
  int tear = -1;
};

}  // namespace

// Delegates wholly to tools_common::parseNumberArgument, so the accepted forms and the error texts
// are defined there.
bool CommandLine::parseNumber(const std::string& text, std::uint64_t max, std::uint32_t& value, std::string& error) {
  return tools_common::parseNumberArgument(text, max, value, error);
}

// Appended after the generated option list through app.footer, so it must stay in step with the
// subcommands registered in parse.
const char* CommandLine::footer() {
  return "Verbs:\n"
         "  devices                     list the machine's devices, GPIO engines, oscillators,\n"
         "                              card places and supplies with their states\n"
         "  peek DEVICE REG             read a chip register\n"
         "  poke DEVICE REG VALUE       write a chip register (no bus, no faults), print it back\n"
         "  dump DEVICE                 all registers of a chip as a grid (i2cdump style)\n"
         "  pin get PIN                 the level of a GPIO pin\n"
         "  pin set PIN 0|1             drive the pin from outside, over its wiring\n"
         "  pin release PIN             give the pin back to its wiring\n"
         "  card pull SLOT              pull the card (its CFAM) out of the machine\n"
         "  card insert SLOT            plug it again\n"
         "  osc get|fail|restore NAME   an oscillator's state; stop it; run it again\n"
         "  scratchpad cut [--after N] [--tear BYTES] [--pattern GLOB]\n"
         "                              cut the machine's power after the N-th scratchpad write\n"
         "                              from now (default 1; 0 disarms a cut still pending)\n"
         "  scratchpad status           whether the power is cut, scratchpad writes so far\n"
         "  log [--follow]              the transaction log; --follow keeps printing new\n"
         "                              entries until interrupted, like tail -f\n"
         "  errors                      the firmware's committed error log entries\n"
         "\n"
         "Names, as the simulator names them (see 'ravosim devices'):\n"
         "  DEVICE  /dev/iic/L01C0E05P00:0xB0 (port path and address), L01C0E05P00:0xB0,\n"
         "          or the device's name in the machine description\n"
         "  PIN     /dev/gpio/L01C0E08:24 (engine path and pin 0..31) or L01C0E08:24\n"
         "  SLOT    L01C0 (link and cascade), the slot id (0x10) or the card's name (osc0)\n"
         "\n"
         "The monitor socket: --socket, else QUIBSIM_MONITOR_SOCKET, else\n"
         "/tmp/quibsim-<uid>/monitor.sock (quibsim --serve prints it).\n"
         "\n"
         "Exit codes: 0 done, 1 no such device/pin/card/oscillator or refused,\n"
         "2 usage error, 3 no machine running, 4 no valid reply.\n";
}

bool CommandLine::parse(int argc, const char* const* argv, Invocation& inv, int& exitCode, std::ostream& out,
                        std::ostream& err) {
  CLI::App app{"Monitor of the simulated machine inside a running quibsim: one request per verb.", "ravosim"};
  app.footer(footer());
  app.require_subcommand(1);
  // Options of the top-level app are also accepted after the verb, e.g. "ravosim peek DEV 0x10
  // --json".
  app.fallthrough();
  // Prefixes CLI11's message with the program name; app.exit below writes it to err.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("ravosim: ") + e.what() + "\nRun with --help for more information.\n";
  });
  // Resolved before the option is added so that capture_default_str shows the path that will be
  // used; --socket replaces it only when given.
  inv.socket = quibsim::MonitorSocketPath::resolve();
  app.add_option("--socket", inv.socket, "Path of quibsim's monitor socket")->capture_default_str();
  app.add_option("--timeout", inv.timeoutMs, "Milliseconds to wait for the reply")
      ->check(CLI::Range(1, 3600000))
      ->capture_default_str();
  app.add_flag("--json", inv.json, "Print the reply as JSON (log --follow: one entry per line)");

  Fields f;
  // The verb is set only in the callback, so inv.verb stays NONE when no leaf ran. name is
  // captured by value because the osc loop builds it from a temporary string, and inv by reference
  // because the callback writes into the caller's Invocation.
  const auto leaf = [&inv](CLI::App* cmd, Verb verb, const std::string& name) {
    cmd->callback([&inv, verb, name] {
      inv.verb = verb;
      inv.name = name;
    });
  };

  leaf(app.add_subcommand("devices", "List the machine's devices and their states"), Verb::DEVICES, "devices");

  CLI::App* peek = app.add_subcommand("peek", "Read a chip register");
  peek->add_option("DEVICE", f.device, "The device")->required();
  // Register offsets are limited to 0..0xFFFF and VALUE to one byte, given in decimal or with 0x.
  peek->add_option("REG", f.reg, "Register offset")->required()->transform(number(0xFFFF, "REG"));
  leaf(peek, Verb::PEEK, "peek");

  CLI::App* poke = app.add_subcommand("poke", "Write a chip register");
  poke->add_option("DEVICE", f.device, "The device")->required();
  poke->add_option("REG", f.reg, "Register offset")->required()->transform(number(0xFFFF, "REG"));
  poke->add_option("VALUE", f.value, "The byte to write")->required()->transform(number(0xFF, "BYTE"));
  leaf(poke, Verb::POKE, "poke");

  CLI::App* dump = app.add_subcommand("dump", "All registers of a chip as a grid");
  dump->add_option("DEVICE", f.device, "The device")->required();
  leaf(dump, Verb::DUMP, "dump");

  CLI::App* pin = app.add_subcommand("pin", "Read, drive and release GPIO pins");
  // A bare "ravosim pin" is a usage error; the same holds for card, osc and scratchpad below.
  pin->require_subcommand(1);
  CLI::App* pinGet = pin->add_subcommand("get", "The pin's level");
  pinGet->add_option("PIN", f.pin, "The pin")->required();
  leaf(pinGet, Verb::PIN_GET, "pin get");
  CLI::App* pinSet = pin->add_subcommand("set", "Drive the pin from outside");
  pinSet->add_option("PIN", f.pin, "The pin")->required();
  // LEVEL accepts only 0 or 1, also written as 0x0 or 0x1.
  pinSet->add_option("LEVEL", f.level, "0 or 1")->required()->transform(number(1, "0|1"));
  leaf(pinSet, Verb::PIN_SET, "pin set");
  CLI::App* pinRelease = pin->add_subcommand("release", "Give the pin back to its wiring");
  pinRelease->add_option("PIN", f.pin, "The pin")->required();
  leaf(pinRelease, Verb::PIN_RELEASE, "pin release");

  CLI::App* card = app.add_subcommand("card", "Pull and insert cards");
  card->require_subcommand(1);
  CLI::App* pull = card->add_subcommand("pull", "Pull the card");
  pull->add_option("SLOT", f.slot, "The card's place")->required();
  leaf(pull, Verb::CARD_PULL, "card pull");
  CLI::App* insert = card->add_subcommand("insert", "Plug the card");
  insert->add_option("SLOT", f.slot, "The card's place")->required();
  leaf(insert, Verb::CARD_INSERT, "card insert");

  CLI::App* osc = app.add_subcommand("osc", "Fail and restore oscillators");
  osc->require_subcommand(1);
  // The three oscillator verbs differ only in name, help and Verb, so they are registered from
  // this table and share f.oscillator.
  const struct {
    const char* name;
    const char* help;
    Verb verb;
  } oscVerbs[] = {{"get", "The oscillator's state", Verb::OSC_GET},
                  {"fail", "Stop the oscillator", Verb::OSC_FAIL},
                  {"restore", "Run the oscillator at its nominal frequency again", Verb::OSC_RESTORE}};
  for (const auto& v : oscVerbs) {
    CLI::App* cmd = osc->add_subcommand(v.name, v.help);
    cmd->add_option("NAME", f.oscillator, "The oscillator's name")->required();
    leaf(cmd, v.verb, std::string("osc ") + v.name);
  }

  CLI::App* scratchpad = app.add_subcommand("scratchpad", "Power loss at a scratchpad write");
  scratchpad->require_subcommand(1);
  CLI::App* cut = scratchpad->add_subcommand("cut", "Cut the power after the N-th scratchpad write from now");
  // --after accepts 0..1000000; 0 is sent as writes 0, which the help describes as disarming a
  // pending cut.
  cut->add_option("--after", f.after, "N: the write after which the power goes (0 disarms)")
      ->transform(number(1000000, "N"))
      ->capture_default_str();
  // --tear is checked as a plain int in -1..1048576 (1 << 20), without the 0x form that number()
  // allows.
  cut->add_option("--tear", f.tear, "Only the first BYTES of that write reach the memory (it fails); -1 none")
      ->check(CLI::Range(-1, 1 << 20))
      ->capture_default_str();
  cut->add_option("--pattern", f.pattern, "Scratchpads it counts (fnmatch over /dev/scp/...)")->capture_default_str();
  leaf(cut, Verb::SCRATCHPAD_CUT, "scratchpad cut");
  leaf(scratchpad->add_subcommand("status", "Whether the power is cut"), Verb::SCRATCHPAD_STATUS,
       "scratchpad status");

  CLI::App* log = app.add_subcommand("log", "The transaction log");
  log->add_flag("--follow,-f", inv.follow, "Keep printing new entries until interrupted");
  log->add_option("--interval", inv.intervalMs, "--follow: milliseconds between two looks")
      ->check(CLI::Range(10, 60000))
      ->capture_default_str();
  leaf(log, Verb::LOG, "log");

  leaf(app.add_subcommand("errors", "The firmware's error log"), Verb::ERRORS, "errors");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit writes the help to out or the error to err, and returns 0 only for a help request.
    // So "ravosim --help" gives EXIT_DONE, and "ravosim peek" without DEVICE gives EXIT_USAGE.
    exitCode = app.exit(e, out, err) == 0 ? EXIT_DONE : EXIT_USAGE;
    return false;
  }

  // r aliases inv.request, so each case fills the request in place. The Fields bound above are
  // read only here, after parsing succeeded.
  nlohmann::ordered_json& r = inv.request;
  switch (inv.verb) {
    case Verb::DEVICES: r = {{"cmd", "devices"}}; break;
    case Verb::PEEK: r = {{"cmd", "peek"}, {"device", f.device}, {"reg", f.reg}}; break;
    case Verb::POKE: r = {{"cmd", "poke"}, {"device", f.device}, {"reg", f.reg}, {"value", f.value}}; break;
    case Verb::DUMP: r = {{"cmd", "dump"}, {"device", f.device}}; break;
    case Verb::PIN_GET: r = {{"cmd", "pin-get"}, {"pin", f.pin}}; break;
    case Verb::PIN_SET: r = {{"cmd", "pin-set"}, {"pin", f.pin}, {"level", f.level}}; break;
    case Verb::PIN_RELEASE: r = {{"cmd", "pin-release"}, {"pin", f.pin}}; break;
    case Verb::CARD_PULL: r = {{"cmd", "card-pull"}, {"slot", f.slot}}; break;
    case Verb::CARD_INSERT: r = {{"cmd", "card-insert"}, {"slot", f.slot}}; break;
    case Verb::OSC_GET: r = {{"cmd", "osc-get"}, {"name", f.oscillator}}; break;
    case Verb::OSC_FAIL: r = {{"cmd", "osc-fail"}, {"name", f.oscillator}}; break;
    case Verb::OSC_RESTORE: r = {{"cmd", "osc-restore"}, {"name", f.oscillator}}; break;
    case Verb::SCRATCHPAD_CUT:
      // The --after option is sent under the key writes.
      r = {{"cmd", "scratchpad-cut"}, {"writes", f.after}, {"tear", f.tear}, {"pattern", f.pattern}};
      break;
    case Verb::SCRATCHPAD_STATUS: r = {{"cmd", "scratchpad-status"}}; break;
    // after 0 asks for the log from its start; VerbRunner::log overwrites it on every poll.
    case Verb::LOG: r = {{"cmd", "log"}, {"after", 0}}; break;
    case Verb::ERRORS: r = {{"cmd", "errors"}}; break;
    // Reached when no leaf callback recorded a verb; this is reported as a usage error rather than
    // sending an empty request.
    case Verb::NONE:
      err << "ravosim: a verb is needed\nRun with --help for more information.\n";
      exitCode = EXIT_USAGE;
      return false;
  }
  return true;
}

}  // namespace ravosim_cli
