/*
 * Turns kavdbg's command line into an Invocation using CLI11: global options bind straight into
 * the Invocation, and a tree of verbs leads to leaf commands whose callbacks record the chosen
 * Verb and its printed name. Numeric arguments go through a validator that accepts decimal or 0x
 * text and rewrites it in decimal before CLI11 converts it, with values landing in one shared
 * Fields record. After a successful parse, a switch packs those fields into the request words (and
 * the byte data for I2C writes) and checks the argument combinations CLI11 cannot express. Any
 * failure returns false with the exit code set and the message already written.
 */
#include "tools/kavdbg/CommandLine.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "tools/kavdbg/ExitCode.h"
#include "tools/common/NumberArgument.h"

namespace kavdbg {

namespace {

// Upper bound for arguments that fill a whole 32-bit word.
constexpr std::uint64_t kWord = 0xFFFFFFFFu;
// The most bytes one I2C read can return (its reply is n + 11 bytes) and
// one I2C write can carry (the server refuses a count n with n + 31 above
// its 2048), so that neither is refused for its size alone.
constexpr std::uint64_t kMaxReadCount = kavdbg_wire::kMaxLength - kavdbg_wire::kI2cReadOverhead;
// Enforced in the verb switch rather than by a validator, because a validator sees one value at a
// time and cannot count the bytes given.
constexpr std::size_t kMaxWriteCount = kavdbg_wire::kMaxLength - 31;

// Rewrites a decimal or 0x number in decimal for CLI11's conversion.
CLI::Validator number(std::uint64_t max, std::uint64_t min = 0) {
  // CLI11 passes the raw text by reference, and a non-empty return is the error it reports. On
  // success the text is rewritten: "0x1F" with max 0xFF becomes "31". For --port, "0" fails with
  // "0 is below 1". The min check runs before the rewrite, so its message shows the text as typed.
  return CLI::Validator(
      [max, min](std::string& text) -> std::string {
        std::uint32_t value = 0;
        std::string error;
        if (!CommandLine::parseNumber(text, max, value, error)) return error;
        if (value < min) return text + " is below " + std::to_string(min);
        text = std::to_string(value);
        return std::string();
      },
      max == 0xFF ? "BYTE" : "NUMBER");
}

// The numbers the verbs take, bound to their positional arguments.
struct Fields {
  // One record serves every verb, since only one leaf is parsed per run. count starts at 1 so that
  // i2c get without COUNT reads one byte, and range starts at "nominal", which maps to 0 in cycle
  // force.
  std::uint32_t ps = 0, slot = 0, hwa = 0, port = 0, address = 0, offset = 0, count = 1, engine = 0, mask = 0,
                level = 0, id = 0, value = 0;
  std::string range = "nominal", set, mode, flag;
  std::vector<std::uint32_t> bytes;
  std::vector<std::string> propagation;
};

}  // namespace

// Also used after parsing for the propagation arguments, which CLI11 takes as plain strings.
bool CommandLine::parseNumber(const std::string& text, std::uint64_t max, std::uint32_t& value, std::string& error) {
  return tools_common::parseNumberArgument(text, max, value, error);
}

const char* CommandLine::footer() {
  return "Verbs:\n"
         "  nop\n"
         "  cycle get | cycle steer PS | cycle force PS [nominal|slowest|fastest]\n"
         "  select A|B redundant|single | select none\n"
         "  i2c get SLOT HWA PORT ADDR OFFSET [COUNT] | i2c set SLOT HWA PORT ADDR OFFSET BYTE...\n"
         "  i2c dump SLOT HWA PORT ADDR | i2c reset-irq SLOT HWA PORT ADDR OFFSET [BYTE...]\n"
         "  dio get SLOT HWA ENGINE | dio set SLOT HWA ENGINE MASK LEVEL\n"
         "  pld get-config SLOT HWA ENGINE PLD | pld set-config SLOT HWA ENGINE PLD CONFIG\n"
         "  pld get-table SLOT HWA ENGINE TABLE | pld set-table SLOT HWA ENGINE TABLE CONTROL\n"
         "  status | registers | dump | debug on|off\n"
         "  propagation OSC M1 M2 M3 M4 | propagation off\n"
         "\n"
         "Numbers are decimal or hexadecimal with 0x. Every verb sends one request to the\n"
         "debug server (i2c dump: one per 16 bytes) and prints its reply; --json prints one\n"
         "JSON object per verb instead.\n"
         "\n"
         "Exit codes:\n"
         "  0  success\n"
         "  1  the server refused the command or its result is not 0 (printed in hex)\n"
         "  2  usage error\n"
         "  3  cannot connect to the server (or send the request)\n"
         "  4  malformed reply: wrong length, connection closed early, or no reply within --timeout\n";
}

bool CommandLine::parse(int argc, const char* const* argv, Invocation& inv, int& exitCode, std::ostream& out,
                        std::ostream& err) {
  CLI::App app{"Client of the clock library's debug server: one request per verb.", "kavdbg"};
  app.footer(footer());
  // Makes a run with no verb a parse error.
  app.require_subcommand(1);
  // Lets global options such as --json appear after the verb: an option a subcommand does not know
  // is passed up to the app.
  app.fallthrough();
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("kavdbg: ") + e.what() + "\nRun with --help for more information.\n";
  });
  // Parsed into a 32-bit local because the validator's output converts into uint32. It is copied
  // back only after a successful parse, and the 1..0xFFFF range keeps the cast to unsigned short
  // exact.
  std::uint32_t port = inv.port;
  app.add_option("--host", inv.host, "Address or name of the service processor")->capture_default_str();
  app.add_option("--port", port, "TCP port of the debug server")->transform(number(0xFFFF, 1))->capture_default_str();
  app.add_option("--timeout", inv.timeoutMs, "Milliseconds to wait for the connection and again for the reply")
      ->check(CLI::Range(1, 3600000))
      ->capture_default_str();
  app.add_flag("--json", inv.json, "Print one JSON object per verb");

  Fields f;
  // Callbacks run only for the subcommand actually given, during app.parse below. name is copied
  // because it is this lambda's parameter and the callback runs after leaf returns.
  const auto leaf = [&inv](CLI::App* cmd, Verb verb, const std::string& name) {
    cmd->callback([&inv, verb, name] {
      inv.verb = verb;
      inv.name = name;
    });
  };
  // Adds a required positional argument taking a full 32-bit number. It returns the option so that
  // callers can add a tighter transform, as the cycle verbs do for PS.
  const auto word = [](CLI::App* cmd, const char* name, std::uint32_t& into, const char* what) {
    return cmd->add_option(name, into, what)->required()->transform(number(kWord));
  };

  app.add_subcommand("nop", "No operation (the server traces it)")->callback([&inv] {
    inv.verb = Verb::NOP;
    inv.name = "nop";
  });

  CLI::App* cycle = app.add_subcommand("cycle", "Cycle time of the selected oscillator card set");
  cycle->require_subcommand(1);
  leaf(cycle->add_subcommand("get", "Print the cycle time"), Verb::CYCLE_GET, "cycle get");
  CLI::App* steer = cycle->add_subcommand("steer", "Steer to a cycle time");
  // The server takes a cycle time of 0 as "nothing to do" and answers 0;
  // the client does not send it, so that 0 never reads as a change made.
  word(steer, "PS", f.ps, "Cycle time in picoseconds (above 0)")->transform(number(kWord, 1));
  leaf(steer, Verb::CYCLE_STEER, "cycle steer");
  CLI::App* force = cycle->add_subcommand("force", "Force a cycle time in a range");
  // Between them, the two transforms accept hex or decimal and keep PS at least 1.
  word(force, "PS", f.ps, "Cycle time in picoseconds (above 0)")->transform(number(kWord, 1));
  // IsMember with ignore_case rewrites a match to the listed spelling, so the switch below sees
  // "slowest" even when "SLOWEST" was typed.
  force->add_option("RANGE", f.range, "Range to look in")
      ->transform(CLI::IsMember({"nominal", "slowest", "fastest"}, CLI::ignore_case))
      ->capture_default_str();
  leaf(force, Verb::CYCLE_FORCE, "cycle force");

  CLI::App* select = app.add_subcommand("select", "Select a card set: A|B redundant|single, or none (all off)");
  select->add_option("SET", f.set, "A, B or none")
      ->required()
      ->transform(CLI::IsMember({"A", "B", "none"}, CLI::ignore_case));
  // Optional here; whether it must or must not appear depends on SET, and that is checked in the
  // switch.
  select->add_option("MODE", f.mode, "redundant or single (not with none)")
      ->transform(CLI::IsMember({"redundant", "single"}, CLI::ignore_case));
  leaf(select, Verb::SELECT, "select");

  CLI::App* i2c = app.add_subcommand("i2c", "Read and write I2C devices");
  i2c->require_subcommand(1);
  // The order in which these are added is the order of the positional arguments: SLOT HWA PORT
  // ADDR.
  const auto device = [&](CLI::App* cmd) {
    word(cmd, "SLOT", f.slot, "Slot of the engine's container");
    word(cmd, "HWA", f.hwa, "Hardware-access id of the CFAM");
    word(cmd, "PORT", f.port, "I2C port");
    word(cmd, "ADDR", f.address, "Device address");
  };
  CLI::App* i2cGet = i2c->add_subcommand("get", "Read COUNT bytes (default 1) from OFFSET");
  device(i2cGet);
  word(i2cGet, "OFFSET", f.offset, "Register offset");
  // Optional; when given, it must be between 1 and kMaxReadCount.
  i2cGet->add_option("COUNT", f.count, "Bytes to read")->transform(number(kMaxReadCount, 1));
  leaf(i2cGet, Verb::I2C_GET, "i2c get");
  CLI::App* i2cSet = i2c->add_subcommand("set", "Write bytes from OFFSET");
  device(i2cSet);
  word(i2cSet, "OFFSET", f.offset, "Register offset");
  // Each listed value is checked on its own against 0xFF, so every element fits in a byte.
  i2cSet->add_option("BYTE", f.bytes, "Bytes to write")->required()->transform(number(0xFF));
  leaf(i2cSet, Verb::I2C_SET, "i2c set");
  CLI::App* i2cDump = i2c->add_subcommand("dump", "Read offsets 0x00..0xff and print them as a grid");
  device(i2cDump);
  leaf(i2cDump, Verb::I2C_DUMP, "i2c dump");
  CLI::App* i2cReset = i2c->add_subcommand("reset-irq", "Write bytes from OFFSET, clearing the interrupt request");
  device(i2cReset);
  word(i2cReset, "OFFSET", f.offset, "Register offset");
  // Unlike i2c set, the byte list may be empty here.
  i2cReset->add_option("BYTE", f.bytes, "Bytes to write")->transform(number(0xFF));
  leaf(i2cReset, Verb::I2C_RESET_IRQ, "i2c reset-irq");

  CLI::App* dio = app.add_subcommand("dio", "Read and write digital I/O lines");
  dio->require_subcommand(1);
  const auto engine = [&](CLI::App* cmd) {
    word(cmd, "SLOT", f.slot, "Slot of the engine's container");
    word(cmd, "HWA", f.hwa, "Hardware-access id of the CFAM");
    word(cmd, "ENGINE", f.engine, "Logical engine id");
  };
  CLI::App* dioGet = dio->add_subcommand("get", "Print the engine's levels (bit 31 is pin 0)");
  engine(dioGet);
  leaf(dioGet, Verb::DIO_GET, "dio get");
  CLI::App* dioSet = dio->add_subcommand("set", "Set the levels of the pins in MASK");
  engine(dioSet);
  word(dioSet, "MASK", f.mask, "Pins to set (bit 31 is pin 0)");
  word(dioSet, "LEVEL", f.level, "Their levels");
  leaf(dioSet, Verb::DIO_SET, "dio set");

  CLI::App* pld = app.add_subcommand("pld", "Programmable logic of a digital I/O engine");
  pld->require_subcommand(1);
  // A null valueName makes a get verb with no fourth value. Every pld verb shares f.id and
  // f.value.
  const auto pldVerb = [&](const char* name, const char* what, const char* idName, const char* idWhat,
                           const char* valueName, const char* valueWhat, Verb verb) {
    CLI::App* cmd = pld->add_subcommand(name, what);
    engine(cmd);
    word(cmd, idName, f.id, idWhat);
    if (valueName != nullptr) word(cmd, valueName, f.value, valueWhat);
    leaf(cmd, verb, std::string("pld ") + name);
  };
  pldVerb("get-config", "Print a logic's configuration", "PLD", "Logic id", nullptr, nullptr, Verb::PLD_GET_CONFIG);
  pldVerb("set-config", "Set a logic's configuration", "PLD", "Logic id", "CONFIG", "Configuration",
          Verb::PLD_SET_CONFIG);
  pldVerb("get-table", "Print a lookup table's control", "TABLE", "Table id", nullptr, nullptr, Verb::PLD_GET_TABLE);
  pldVerb("set-table", "Set a lookup table's control", "TABLE", "Table id", "CONTROL", "Control (1..3)",
          Verb::PLD_SET_TABLE);

  leaf(app.add_subcommand("status", "Print the redundant oscillator status"), Verb::STATUS, "status");
  leaf(app.add_subcommand("registers", "Print the clock chips' registers per clock domain"), Verb::REGISTERS,
       "registers");
  leaf(app.add_subcommand("dump", "Have the library write an XML dump of its tree"), Verb::DUMP, "dump");
  CLI::App* debug = app.add_subcommand("debug", "Switch the oscillator debug mode on or off");
  debug->add_option("STATE", f.flag, "on or off")->required()->transform(CLI::IsMember({"on", "off"}, CLI::ignore_case));
  leaf(debug, Verb::DEBUG, "debug");
  CLI::App* propagation =
      app.add_subcommand("propagation", "Set an oscillator's switch-over propagation: OSC M1 M2 M3 M4, or off for all");
  // Taken as strings because the command accepts either "off" alone or five mixed words; these are
  // checked in the switch.
  propagation->add_option("ARGS", f.propagation, "OSC and four modes (on, off or a number), or off")->required();
  leaf(propagation, Verb::PROPAGATION, "propagation");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A word that is no verb leaves CLI11 asking for one; name the word.
    const std::vector<std::string> rest = app.remaining();
    // An unknown first word matches no verb and stays in remaining(). A nonzero exit code rules
    // out a help request, which CLI11 reports with 0.
    if (app.get_subcommands().empty() && !rest.empty() && e.get_exit_code() != 0) {
      err << "kavdbg: unknown verb '" << rest.front() << "'\nRun with --help for more information.\n";
      exitCode = EXIT_USAGE;
      return false;
    }
    // A group of verbs without one of them: list them.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    // A group verb (cycle, i2c, dio, pld) was matched but none of its leaves was. get_subcommands
    // with an empty filter lists all of the group's defined leaves.
    if (chosen.size() == 1 && chosen[0]->get_subcommands().empty() &&
        !chosen[0]->get_subcommands({}).empty() && e.get_exit_code() != 0) {
      err << "kavdbg: " << chosen[0]->get_name() << " needs one of:";
      for (const CLI::App* sub : chosen[0]->get_subcommands({})) err << " " << sub->get_name();
      err << "\nRun with --help for more information.\n";
      exitCode = EXIT_USAGE;
      return false;
    }
    // app.exit prints the help or the formatted failure. A help request returns 0 and becomes
    // EXIT_DONE; any other error becomes EXIT_USAGE.
    exitCode = app.exit(e, out, err) == 0 ? EXIT_DONE : EXIT_USAGE;
    return false;
  }
  inv.port = static_cast<unsigned short>(port);

  std::string usage;
  // Verbs not listed here (nop, status, registers, dump) fall through to the default and send no
  // words.
  switch (inv.verb) {
    case Verb::CYCLE_GET:
      inv.words = {0, 0, 0};
      break;
    case Verb::CYCLE_STEER:
      inv.words = {f.ps, 0, 0};
      break;
    case Verb::CYCLE_FORCE:
      // "cycle force 5000 fastest" gives {5000, 1, 2}.
      inv.words = {f.ps, 1, f.range == "slowest" ? 1u : f.range == "fastest" ? 2u : 0u};
      break;
    case Verb::SELECT:
      if (f.set == "none") {
        if (!f.mode.empty()) usage = "select none takes no mode";
        // A mode given with none is refused, even though the words are filled in.
        inv.words = {0x30, 3};
      } else if (f.mode.empty()) {
        usage = "select " + f.set + " needs a mode: redundant or single";
      } else {
        // "select b single" arrives as "B" after IsMember and gives {0x20, 2}.
        inv.words = {f.set == "A" ? 0x10u : 0x20u, f.mode == "redundant" ? 1u : 2u};
      }
      break;
    case Verb::I2C_GET:
      inv.words = {f.slot, f.hwa, f.port, f.address, f.offset, f.count};
      break;
    case Verb::I2C_SET:
    case Verb::I2C_RESET_IRQ:
      if (f.bytes.size() > kMaxWriteCount) usage = "at most " + std::to_string(kMaxWriteCount) + " bytes in one write";
      inv.words = {f.slot, f.hwa, f.port, f.address, f.offset};
      // The 0xFF validator has already kept each value within a byte.
      inv.data.assign(f.bytes.begin(), f.bytes.end());
      break;
    case Verb::I2C_DUMP:
      inv.words = {f.slot, f.hwa, f.port, f.address};
      break;
    case Verb::DIO_GET:
      inv.words = {f.slot, f.hwa, f.engine};
      break;
    case Verb::DIO_SET:
      inv.words = {f.slot, f.hwa, f.engine, f.mask, f.level};
      break;
    case Verb::PLD_GET_CONFIG:
    case Verb::PLD_GET_TABLE:
      inv.words = {f.slot, f.hwa, f.engine, f.id};
      break;
    case Verb::PLD_SET_CONFIG:
    case Verb::PLD_SET_TABLE:
      inv.words = {f.slot, f.hwa, f.engine, f.id, f.value};
      break;
    case Verb::DEBUG:
      inv.words = {f.flag == "on" ? 1u : 0u};
      break;
    case Verb::PROPAGATION:
      // "off" alone changes the verb to PROPAGATION_OFF, which sends no words.
      if (f.propagation.size() == 1 && f.propagation[0] == "off") {
        inv.verb = Verb::PROPAGATION_OFF;
        inv.name = "propagation off";
      } else if (f.propagation.size() != 5) {
        usage = "propagation takes OSC M1 M2 M3 M4, or off";
      } else {
        // Stops at the first bad word. Only M1..M4 may be the exact lowercase words "on" and
        // "off"; OSC must be a number. For example, "2 on off 0x3 1" gives {2, 1, 0, 3, 1}.
        for (std::size_t i = 0; i < 5 && usage.empty(); ++i) {
          std::uint32_t v = 0;
          std::string error;
          if (i > 0 && f.propagation[i] == "on") v = 1;
          else if (i > 0 && f.propagation[i] == "off") v = 0;
          else if (!parseNumber(f.propagation[i], kWord, v, error)) usage = "propagation: " + error;
          // A value is pushed even when parsing fails, but the usage message set with it makes
          // parse return false.
          inv.words.push_back(v);
        }
      }
      break;
    default:
      break;
  }
  // A single exit point for every argument-combination error found after parsing.
  if (!usage.empty()) {
    err << "kavdbg: " << usage << "\nRun with --help for more information.\n";
    exitCode = EXIT_USAGE;
    return false;
  }
  return true;
}

}  // namespace kavdbg
