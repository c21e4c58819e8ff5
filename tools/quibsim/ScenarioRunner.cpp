/*
 * Loads a scenario file (XML with a <scenario> root), checks every element and attribute before
 * anything runs, and then plays its steps on a timeline against the simulated machine and the
 * library. load turns each child element into a Step (kind, source line, attributes, optional `at`
 * time) and rejects the file at the first error; check validates the values of one step. run
 * resets the machine, takes the error-log baseline and the start time, waits for each step's `at`
 * and hands it to runStep (firmware actions and machine events) or expect (expectations). expect
 * polls one of expectStatus, expectErrorLog or expectMachine until it is met or its `within` runs
 * out. Each miss goes through failed, and printOutcome reports the counts.
 */
#include "tools/quibsim/ScenarioRunner.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "kav/runtime/TimeScale.h"
#include "quib/Quib.h"
#include "ravo_sim_control.h"
#include "tools/quibsim/ClockStatusTable.h"
#include "tools/quibsim/QuibSim.h"
#include "tools/quibsim/StopSignals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Firmware target of each oscillator card, indexed by the card number 0 or 1; check accepts no
// other `card` value, so the index stays in range.
const uint32_t kCardTargetIds[2] = {0x001A0000, 0x001A0001};
// Slot of each card as it appears in slotId of the kavosc status, indexed by the digit of the
// card0-/card1- status fields.
const unsigned int kCardSlots[2] = {0x10, 0x11};
// Port of each card's PLL; readDeviceClock takes it with kPllAddress to read the PLL's output
// clock for the card fields of expect-machine.
const char* const kPllPorts[2] = {"/dev/iic/L01C0E05P00", "/dev/iic/L02C0E05P00"};
const unsigned int kPllAddress = 0xD4;

// What each element of a timeline is and takes. Every element also takes
// `at`; expectations take `within`.
struct ElementKind {
  // The element name; the lookup in findKind compares it exactly.
  const char* name;
  // True sends the step to expect rather than runStep, and lets it take `within`.
  bool expectation;
  // load rejects the element when any of these is absent; only presence is tested there, and check
  // tests the values.
  std::vector<const char*> required;
  // Accepted but not needed; any attribute that is in neither list, and is not `at` or an
  // expectation's `within`, makes load fail.
  std::vector<const char*> optional;
};

// Built once on the first call. Names are unique, so findKind's first match is the only one.
const std::vector<ElementKind>& kinds() {
  static const std::vector<ElementKind> all = {
      // Firmware actions.
      {"boot", false, {}, {"steps"}},
      {"restart-service-processor", false, {}, {"steps"}},
      {"quib-init", false, {}, {}},
      {"quib-stop", false, {}, {}},
      {"quib-failover", false, {}, {}},
      {"config-step", false, {"step"}, {}},
      {"quib-debug", false, {"cmd"}, {"a1", "a2", "a3", "a4", "a5", "a6", "a7"}},
      {"kavosc", false, {"call"}, {"set", "mode", "value", "direction", "range", "rc"}},
      {"print-status", false, {}, {}},
      {"wait", false, {"ms"}, {}},
      // Machine events.
      {"fail-oscillator", false, {"name"}, {}},
      {"restore-oscillator", false, {"name"}, {}},
      {"pull-card", false, {"card"}, {}},
      {"insert-card", false, {"card"}, {}},
      {"card-functional", false, {"card", "value"}, {}},
      {"drive-pin", false, {"device", "pin", "level"}, {}},
      {"release-pin", false, {"device", "pin"}, {}},
      {"cut-scratchpad-power", false, {}, {"after-writes", "tear-after-bytes", "scratchpad"}},
      {"restart-machine", false, {}, {}},
      {"set-primary", false, {"value"}, {}},
      // Expectations.
      {"expect-status", true, {"field"}, {"value", "min", "max"}},
      {"expect-error-log", true, {}, {"reason", "module", "callout", "count"}},
      {"expect-machine", true, {"field"}, {"value", "min", "max", "device", "pin"}},
  };
  return all;
}

// Linear search; nullptr for an unknown name, which load turns into an error, so run's
// findKind(...)->expectation never sees nullptr.
const ElementKind* findKind(const std::string& name) {
  for (const ElementKind& k : kinds())
    if (name == k.name) return &k;
  return nullptr;
}

// The fields expect-status accepts. expectStatus takes the names apart by position: "set-a-osc1"
// gives the letter at index 4 and "osc1" from index 6, and "card1-steering" gives the digit at
// index 4 and "steering" from index 6.
const std::vector<std::string> kStatusFields = {
    "rc",           "selection",    "preferred-selection", "previous-set", "debug-mode",   "set-a-mode",
    "set-b-mode",   "set-a-osc0",   "set-a-osc1",          "set-b-osc0",   "set-b-osc1",   "card0-state",
    "card1-state",  "card0-cycle-time", "card1-cycle-time", "card0-spreading-direction", "card1-spreading-direction",
    "card0-spreading-value", "card1-spreading-value", "card0-steering", "card1-steering"};
// The fields expect-machine accepts; the card ones are split like the status fields, e.g.
// "card1-pll-khz" gives card 1 and "pll-khz".
const std::vector<std::string> kMachineFields = {"transactions",         "config-complete",     "card0-pll-khz",
                                                 "card1-pll-khz",        "card0-pll-spread-khz", "card1-pll-spread-khz",
                                                 "card0-present",        "card1-present",       "primary",
                                                 "pin"};

// A number (decimal, 0x hexadecimal) or yes/no, on/off, true/false,
// high/low.
bool parseNumber(const std::string& text, unsigned long long& value) {
  // The words are tested before the digits, so "on" is 1 and "off" is 0 without reaching strtoull.
  if (text == "yes" || text == "on" || text == "true" || text == "high") {
    value = 1;
    return true;
  }
  if (text == "no" || text == "off" || text == "false" || text == "low") {
    value = 0;
    return true;
  }
  // A leading sign is refused because strtoull would take "-1" and wrap it to the largest value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // Base 0 lets strtoull choose: "0x1F" is 31, "010" is octal 8, "10" is 10.
  value = std::strtoull(text.c_str(), &end, 0);
  // The whole text must be used: "12ms" fails, although value is left at 12.
  return end != text.c_str() && *end == '\0';
}

// Ignores parseNumber's verdict. Callers pass text that check has already accepted, or a literal
// default such as "0", so the parse succeeds there.
unsigned long long number(const std::string& text) {
  unsigned long long value = 0;
  parseNumber(text, value);
  return value;
}

// "none" and an empty text both give no steps. Commas count as spaces, so "0, 7 2" gives {0, 7,
// 2}. Each step must be a number up to 255. Because the vector is cleared first, a given `steps`
// replaces the boot defaults entirely.
bool parseSteps(const std::string& text, std::vector<unsigned int>& steps) {
  steps.clear();
  if (text == "none") return true;
  std::string normalized = text;
  std::replace(normalized.begin(), normalized.end(), ',', ' ');
  std::istringstream in(normalized);
  std::string word;
  while (in >> word) {
    unsigned long long value = 0;
    if (!parseNumber(word, value) || value > 255) return false;
    steps.push_back(static_cast<unsigned int>(value));
  }
  return true;
}

// Upper-case hexadecimal with a 0x prefix, e.g. 255 gives "0xFF".
std::string hex(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", value);
  return text;
}

// On an unknown word the output is left as it was; kavosc() relies on this by presetting a default
// before the call.
bool parseSet(const std::string& text, kavosc::OscCardSet_t& set) {
  if (text == "A") set = kavosc::OSC_CARD_SET_A;
  else if (text == "B") set = kavosc::OSC_CARD_SET_B;
  else if (text == "both") set = kavosc::OSC_CARD_SET_BOTH;
  else return false;
  return true;
}

bool parseMode(const std::string& text, kavosc::OscSelectionMode_t& mode) {
  if (text == "redundant") mode = kavosc::OSC_SELECTION_REDUNDANT;
  else if (text == "single") mode = kavosc::OSC_SELECTION_SINGLE;
  else if (text == "deselect") mode = kavosc::OSC_SELECTION_DESELECT_ALL;
  else return false;
  return true;
}

bool parseDirection(const std::string& text, kavosc::SpreadingDirection_t& direction) {
  if (text == "off") direction = kavosc::SPREADING_OFF;
  else if (text == "up") direction = kavosc::SPREADING_UP;
  else if (text == "down") direction = kavosc::SPREADING_DOWN;
  else if (text == "center") direction = kavosc::SPREADING_CENTER;
  else return false;
  return true;
}

const std::vector<std::string> kKavoscCalls = {"select", "steer-cycle-time", "force-cycle-time", "setup-spreading",
                                               "disable-all-propagation", "set-debug-mode"};

unsigned int lineOf(const std::string& text, ptrdiff_t offset) {
  if (offset < 0) return 0;
  const size_t end = std::min(static_cast<size_t>(offset), text.size());
  return 1 + static_cast<unsigned int>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

// Attributes come out in the map's alphabetical order. `at` is left out because run prints the
// elapsed time itself, e.g. <config-step at="100" step="7"/> gives "config-step step=7".
std::string describe(const std::string& kind, const std::map<std::string, std::string>& attributes) {
  std::string text = kind;
  for (const auto& a : attributes)
    if (a.first != "at") text += " " + a.first + "=" + a.second;
  return text;
}

}  // namespace

// Keeps a reference: the QuibSim must outlive the runner.
ScenarioRunner::ScenarioRunner(QuibSim& sim) : m_sim(sim) {}

// m_path is kept for run and printOutcome. Each error names path:line.
bool ScenarioRunner::load(const std::string& path, std::string& error) {
  m_path = path;
  // Read in binary mode so that the bytes pugixml counts its offsets in are the bytes lineOf
  // counts newlines in.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    error = path + ":" + std::to_string(lineOf(text, parsed.offset)) + ": " + parsed.description();
    return false;
  }
  const pugi::xml_node root = document.document_element();
  // A document without an element gives a null root whose name is empty, and so fails here with
  // "<>".
  if (std::string(root.name()) != "scenario") {
    error = path + ":" + std::to_string(lineOf(text, root.offset_debug())) + ": the root element is <" + root.name() +
            ">, not <scenario>";
    return false;
  }
  // name is the only attribute <scenario> takes.
  for (const pugi::xml_attribute& a : root.attributes()) {
    if (std::string(a.name()) != "name") {
      error = path + ":" + std::to_string(lineOf(text, root.offset_debug())) + ": unknown attribute '" + a.name() +
              "' of <scenario>";
      return false;
    }
  }
  m_name = root.attribute("name").value();
  // Only steps that carry `at` move lastAt, so times must not go down across them. Equal times
  // pass, and steps without `at` may sit anywhere. For example, at=500 followed by at=200 is
  // rejected.
  unsigned int lastAt = 0;
  for (const pugi::xml_node& node : root.children()) {
    // Non-element nodes are skipped, except text that is more than whitespace.
    if (node.type() != pugi::node_element) {
      if (node.type() == pugi::node_pcdata && std::string(node.value()).find_first_not_of(" \t\r\n") != std::string::npos) {
        error = path + ":" + std::to_string(lineOf(text, node.offset_debug())) + ": text where an element belongs";
        return false;
      }
      continue;
    }
    Step step;
    step.kind = node.name();
    step.line = lineOf(text, node.offset_debug());
    const std::string where = path + ":" + std::to_string(step.line) + ": ";
    const ElementKind* kind = findKind(step.kind);
    if (kind == nullptr) {
      error = where + "unknown event or expectation <" + step.kind + ">";
      return false;
    }
    // Timeline elements are empty tags; any child node pugixml kept makes the file fail.
    if (node.first_child()) {
      error = where + "<" + step.kind + "> takes no content";
      return false;
    }
    // `at` is accepted on every kind, and `within` only on expectations.
    for (const pugi::xml_attribute& a : node.attributes()) {
      const std::string name = a.name();
      const bool known = name == "at" || (kind->expectation && name == "within") ||
                         std::find(kind->required.begin(), kind->required.end(), name) != kind->required.end() ||
                         std::find(kind->optional.begin(), kind->optional.end(), name) != kind->optional.end();
      if (!known) {
        error = where + "unknown attribute '" + name + "' of <" + step.kind + ">";
        return false;
      }
      step.attributes[name] = a.value();
    }
    for (const char* name : kind->required) {
      if (!step.has(name)) {
        error = where + "<" + step.kind + "> needs the attribute '" + name + "'";
        return false;
      }
    }
    if (step.has("at")) {
      unsigned long long at = 0;
      // At most one hour of scenario time.
      if (!parseNumber(step.get("at"), at) || at > 3600000) {
        error = where + "'at' must be milliseconds 0..3600000, not '" + step.get("at") + "'";
        return false;
      }
      if (at < lastAt) {
        error = where + "'at' " + std::to_string(at) + " is before the step before it (" + std::to_string(lastAt) + ")";
        return false;
      }
      step.hasAt = true;
      step.atMs = static_cast<unsigned int>(at);
      lastAt = step.atMs;
    }
    // check writes its message without a location; the file and line are put in front here.
    if (!check(step, error)) {
      error = where + error;
      return false;
    }
    m_steps.push_back(step);
  }
  return true;
}

// The values of one step, checked before anything runs.
bool ScenarioRunner::check(const Step& step, std::string& error) const {
  // Shared by the lambda and the kavosc tests below, which read the parsed number from it.
  unsigned long long value = 0;
  // An absent attribute passes. A present one must parse and be at most `most`, e.g. ms="0x10"
  // passes as 16 and within="3600001" fails.
  auto numeric = [&](const char* name, unsigned long long most) {
    if (!step.has(name)) return true;
    if (!parseNumber(step.get(name), value) || value > most) {
      error = "'" + std::string(name) + "' of <" + step.kind + "> must be a number up to " + std::to_string(most) +
              ", not '" + step.get(name) + "'";
      return false;
    }
    return true;
  };
  for (const char* name : {"within", "ms"})
    if (!numeric(name, 3600000)) return false;
  // Every kind that has one of these attributes gets it checked as a 32-bit number. The kavosc
  // `value` is left out because its limit depends on the call (31 for setup-spreading) and is
  // checked below.
  for (const char* name : {"value", "min", "max", "cmd", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "rc", "reason",
                           "module", "callout", "count", "pin", "after-writes"}) {
    if (step.kind == "kavosc" && std::string(name) == "value") continue;
    if (!numeric(name, 0xFFFFFFFFull)) return false;
  }
  // `pin` has already passed as a number, so number() is exact here. expectMachine shifts
  // 0x80000000 right by it, and the limit of 31 keeps that shift in range.
  if (step.has("pin") && number(step.get("pin")) > 31) {
    error = "'pin' must be 0..31";
    return false;
  }
  // The text must be exactly "0" or "1" (not "0x1"), because runStep and expectMachine use
  // number() of it as an index into the card arrays.
  if (step.has("card") && step.get("card") != "0" && step.get("card") != "1") {
    error = "'card' must be 0 or 1, not '" + step.get("card") + "'";
    return false;
  }
  if (step.has("level") && step.get("level") != "high" && step.get("level") != "low") {
    error = "'level' must be high or low, not '" + step.get("level") + "'";
    return false;
  }
  // These two take `value` only as 0 or 1, although runStep only tests it against zero.
  if ((step.kind == "set-primary" || step.kind == "card-functional") && !numeric("value", 1)) return false;
  // Parsed only to reject it early; runStep parses it again when the step runs.
  if (step.has("steps")) {
    std::vector<unsigned int> steps;
    if (!parseSteps(step.get("steps"), steps)) {
      error = "'steps' must be step numbers, not '" + step.get("steps") + "'";
      return false;
    }
  }
  // `step` is required for this kind, so numeric always finds it here; it is limited to 255.
  if (step.kind == "config-step" && !numeric("step", 255)) return false;
  // Unlike the other numbers, this one may be negative, which is why strtol is used. The empty
  // test is needed because, for "", end points at the terminator and the end test alone would
  // pass.
  if (step.has("tear-after-bytes")) {
    const std::string t = step.get("tear-after-bytes");
    char* end = nullptr;
    std::strtol(t.c_str(), &end, 0);
    if (t.empty() || *end != '\0') {
      error = "'tear-after-bytes' must be a number, not '" + t + "'";
      return false;
    }
  }
  // The field must belong to this kind's list.
  if (step.kind == "expect-status" || step.kind == "expect-machine") {
    const std::vector<std::string>& fields = step.kind == "expect-status" ? kStatusFields : kMachineFields;
    if (std::find(fields.begin(), fields.end(), step.get("field")) == fields.end()) {
      error = "unknown field '" + step.get("field") + "' of <" + step.kind + ">";
      return false;
    }
    // The device and pin attributes come as a pair with the field pin: field="pin" with only
    // `device`, or `device` and `pin` with another field, is rejected.
    if ((step.get("field") == "pin") != (step.has("device") && step.has("pin"))) {
      error = "'device' and 'pin' go with the field pin of <expect-machine>, and only with it";
      return false;
    }
    // matches needs at least one bound, or it would be met with nothing to compare.
    if (!step.has("value") && !step.has("min") && !step.has("max")) {
      error = "<" + step.kind + "> needs 'value', 'min' or 'max'";
      return false;
    }
  }
  if (step.kind == "kavosc") {
    const std::string call = step.get("call");
    if (std::find(kKavoscCalls.begin(), kKavoscCalls.end(), call) == kKavoscCalls.end()) {
      error = "unknown kavosc call '" + call + "'";
      return false;
    }
    // Filled only to test that the words parse; the call itself parses them again in kavosc().
    kavosc::OscCardSet_t set;
    kavosc::OscSelectionMode_t mode;
    kavosc::SpreadingDirection_t direction;
    if (call == "select" && (!parseSet(step.get("set"), set) || !parseMode(step.get("mode"), mode))) {
      error = "kavosc select needs set A, B or both and mode redundant, single or deselect";
      return false;
    }
    if ((call == "steer-cycle-time" || call == "force-cycle-time" || call == "set-debug-mode") &&
        (!step.has("value") || !parseNumber(step.get("value"), value) || value > 0xFFFFFFFFull)) {
      error = "kavosc " + call + " needs a numeric 'value'";
      return false;
    }
    // `range` is optional, 0..2; kavosc() uses 0 when it is absent.
    if (call == "force-cycle-time" && (!numeric("range", 2))) return false;
    if (call == "setup-spreading" &&
        (!parseDirection(step.get("direction"), direction) || !step.has("value") ||
         !parseNumber(step.get("value"), value) || value > 31)) {
      error = "kavosc setup-spreading needs direction off, up, down or center and a value 0..31";
      return false;
    }
  }
  return true;
}

int ScenarioRunner::run() {
  std::printf("scenario %s%s%s: %zu steps\n", m_path.c_str(), m_name.empty() ? "" : " - ", m_name.c_str(),
              m_steps.size());
  // The machine as it left the factory (the firmware's error log stays:
  // only entries committed from now on count).
  ravosim::resetMachine();
  ravosim::clearTransactionLog();
  // expectErrorLog counts only the entries from this index on, so entries from before the scenario
  // never meet an expectation.
  m_errorLogBaseline = fw::ErrorLogRepository::machine().entries().size();
  // The zero for every `at` and for the times printed with the steps.
  m_start = Clock::now();
  for (const Step& step : m_steps) {
    if (step.hasAt) {
      // Times count from m_start, scaled by TimeScale, rather than from the step before. A step
      // whose time has passed, e.g. at=1000 after a step that took 1500 ms, runs at once without
      // delaying the later ones.
      const auto when = m_start + std::chrono::milliseconds(TimeScale::delayMs(step.atMs));
      const auto now = Clock::now();
      // A false return from sleep ends the run; the check below it does the same for steps without
      // `at`.
      if (when > now &&
          !m_sim.signals().sleep(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count())))
        break;
    }
    if (m_sim.signals().requested()) break;
    // The printed time is unscaled wall time since the start.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    std::printf("[%8.1f ms] line %u: %s\n", ms, step.line, describe(step.kind, step.attributes).c_str());
    std::fflush(stdout);
    // load accepted only known kinds, so findKind cannot return nullptr here.
    if (findKind(step.kind)->expectation)
      expect(step);
    else
      runStep(step);
    std::fflush(stdout);
  }
  // A stop that arrives while an expectation is polling also counts, even when the loop reached
  // its end.
  if (m_sim.signals().requested()) {
    m_interrupted = true;
    std::printf("scenario interrupted\n");
  }
  // Exit status 0 only when every expectation was met and nothing stopped the run.
  return m_failures == 0 && !m_interrupted ? 0 : 1;
}

// The counts include the kavosc `rc` checks and the parts the machine lacked, which runStep counts
// as expectations.
void ScenarioRunner::printOutcome() const {
  std::printf("scenario %s: %u of %u expectations met%s\n", m_path.c_str(), m_expectations - m_failures,
              m_expectations, m_interrupted ? ", interrupted" : m_failures == 0 ? "" : ", FAILED");
}

// Defaults are preset because parseSet and friends leave the output unchanged on failure. The
// final fallback is set-debug-mode, because check lets only the six names of kKavoscCalls through.
unsigned int ScenarioRunner::kavosc(const Step& step) {
  const std::string call = step.get("call");
  if (call == "select") {
    kavosc::OscCardSet_t set = kavosc::OSC_CARD_SET_A;
    kavosc::OscSelectionMode_t mode = kavosc::OSC_SELECTION_REDUNDANT;
    parseSet(step.get("set"), set);
    parseMode(step.get("mode"), mode);
    return kavosc::oscillator_select(set, mode);
  }
  if (call == "steer-cycle-time") return kavosc::oscillator_steer_cycle_time(static_cast<unsigned int>(number(step.get("value"))));
  if (call == "force-cycle-time")
    return kavosc::oscillator_force_cycle_time(static_cast<unsigned int>(number(step.get("value"))),
                                               static_cast<kavosc::CycleTimeRange_t>(number(step.get("range", "0"))));
  if (call == "setup-spreading") {
    kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
    parseDirection(step.get("direction"), direction);
    return kavosc::oscillator_setup_spreading(direction, static_cast<unsigned int>(number(step.get("value"))));
  }
  if (call == "disable-all-propagation") return kavosc::oscillator_disable_all_propagation();
  return kavosc::oscillator_set_debug_mode(number(step.get("value")) != 0);
}

// done becomes false when ravosim reports that the machine has no such oscillator, card or GPIO
// engine.
void ScenarioRunner::runStep(const Step& step) {
  const std::string& k = step.kind;
  bool done = true;
  if (k == "boot" || k == "restart-service-processor") {
    // kBootSteps unless the step gives `steps`; "none" boots with quib_Init(0) alone.
    std::vector<unsigned int> steps = QuibSim::kBootSteps;
    if (step.has("steps")) parseSteps(step.get("steps"), steps);
    // A restart of the service processor: the firmware stops the library;
    // the machine, its cards and their scratchpads keep running.
    if (k == "restart-service-processor") m_sim.stopLibrary();
    // A false return (stop requested) is not acted on here; run's loop sees the request before the
    // next step.
    m_sim.boot(steps);
  } else if (k == "quib-init") {
    std::printf("  QUIB::quib_Init(0): last entry committed 0x%08X\n", QUIB::quib_Init(0));
  } else if (k == "quib-stop") {
    m_sim.stopLibrary();
  } else if (k == "quib-failover") {
    std::printf("  QUIB::quib_Failover: last entry committed 0x%08X\n", QUIB::quib_Failover());
  } else if (k == "config-step") {
    m_sim.runStep(static_cast<unsigned int>(number(step.get("step"))));
  } else if (k == "quib-debug") {
    unsigned int a[7];
    for (int i = 0; i < 7; ++i) a[i] = static_cast<unsigned int>(number(step.get("a" + std::to_string(i + 1), "0")));
    // Flushed so that the prefix reaches stdout before anything the call prints.
    std::printf("  quibDebug output: ");
    std::fflush(stdout);
    QUIB::quibDebug(static_cast<unsigned int>(number(step.get("cmd"))), a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                    nullptr);
    std::printf("\n");
  } else if (k == "kavosc") {
    const unsigned int rc = kavosc(step);
    std::printf("  kavosc %s: rc=0x%08X\n", step.get("call").c_str(), rc);
    // With `rc` the call also counts as an expectation, compared as a number and shown in
    // hexadecimal.
    if (step.has("rc")) {
      ++m_expectations;
      if (rc != number(step.get("rc"))) failed(step, "kavosc " + step.get("call") + " rc", hex(number(step.get("rc"))), hex(rc));
    }
  } else if (k == "print-status") {
    ClockStatusTable::print();
  } else if (k == "wait") {
    // The wait is scaled like `at` and cut short by a stop request, which run checks next.
    m_sim.signals().sleep(static_cast<int>(TimeScale::delayMs(static_cast<unsigned int>(number(step.get("ms"))))));
  } else if (k == "fail-oscillator") {
    done = ravosim::failOscillator(step.get("name"));
  } else if (k == "restore-oscillator") {
    done = ravosim::restoreOscillator(step.get("name"));
  } else if (k == "pull-card" || k == "insert-card") {
    // check limited `card` to 0 or 1, so the index is in range.
    done = ravosim::setTargetPresent(kCardTargetIds[number(step.get("card"))], k == "insert-card");
  } else if (k == "card-functional") {
    done = ravosim::setTargetFunctional(kCardTargetIds[number(step.get("card"))], number(step.get("value")) != 0);
  } else if (k == "drive-pin") {
    done = ravosim::drivePin(step.get("device"), static_cast<unsigned int>(number(step.get("pin"))),
                             step.get("level") == "high");
  } else if (k == "release-pin") {
    done = ravosim::releasePin(step.get("device"), static_cast<unsigned int>(number(step.get("pin"))));
  } else if (k == "cut-scratchpad-power") {
    // When absent, after-writes is 1, tear-after-bytes is -1 and scratchpad is "*".
    ravosim::cutPowerAfterScratchpadWrites(static_cast<unsigned int>(number(step.get("after-writes", "1"))),
                                           static_cast<int>(std::strtol(step.get("tear-after-bytes", "-1").c_str(), nullptr, 0)),
                                           step.get("scratchpad", "*"));
  } else if (k == "restart-machine") {
    ravosim::restartMachine();
  } else if (k == "set-primary") {
    ravosim::setServiceProcessorPrimary(number(step.get("value")) != 0);
  }
  if (!done) {
    // The machine has no such part: the scenario does not fit it.
    ++m_expectations;
    failed(step, k, "a part of this machine", "none such");
  }
}

// Counts the miss and prints it with the scenario's file and the step's line.
void ScenarioRunner::failed(const Step& step, const std::string& what, const std::string& expected,
                            const std::string& actual) {
  ++m_failures;
  std::printf("EXPECTATION FAILED %s:%u: %s: expected %s, actual %s\n", m_path.c_str(), step.line, what.c_str(),
              expected.c_str(), actual.c_str());
}

namespace {

// All given bounds must hold; `expected` is rebuilt as text from them. For example, min=2 max=5
// gives "at least 2, at most 5", and an actual of 7 fails. Callers whose reading failed pass 0
// just to get this text.
bool matches(const std::map<std::string, std::string>& attributes, unsigned long long actual, std::string& expected) {
  bool met = true;
  expected.clear();
  auto it = attributes.find("value");
  if (it != attributes.end()) {
    met = met && actual == number(it->second);
    expected = it->second;
  }
  it = attributes.find("min");
  if (it != attributes.end()) {
    met = met && actual >= number(it->second);
    expected += (expected.empty() ? "at least " : ", at least ") + it->second;
  }
  it = attributes.find("max");
  if (it != attributes.end()) {
    met = met && actual <= number(it->second);
    expected += (expected.empty() ? "at most " : ", at most ") + it->second;
  }
  return met;
}

// The card whose slotId matches, or nullptr when the status lists no such slot.
const kavosc::OscCardStatus_t* card(const kavosc::RedundantOscillatorStatus_t& s, unsigned int slot) {
  for (const kavosc::OscCardStatus_t& c : s.cards)
    if (c.slotId == slot) return &c;
  return nullptr;
}

}  // namespace

// Reads the status afresh on every poll of expect.
bool ScenarioRunner::expectStatus(const Step& step, std::string& expected, std::string& actual) const {
  kavosc::RedundantOscillatorStatus_t s{};
  const unsigned int rc = kavosc::oscillator_read_status(s);
  const std::string field = step.get("field");
  unsigned long long value = 0;
  // The `rc` field is compared even when the read failed; every other field needs rc 0.
  if (field == "rc") {
    value = rc;
  } else if (rc != 0) {
    matches(step.attributes, 0, expected);
    actual = "the status not readable (rc " + hex(rc) + ")";
    return false;
  } else if (field == "selection") {
    // Set and mode are ORed and compared as one number.
    value = s.currentOscCardSet | s.currentSelectionMode;
  } else if (field == "preferred-selection") {
    value = s.preferredOscCardSet | s.preferredSelectionMode;
  } else if (field == "previous-set") {
    value = s.previousOscCardSet;
  } else if (field == "debug-mode") {
    value = s.debugMode;
  } else if (field.compare(0, 4, "set-") == 0) {
    // "set-a-…" reads controlA and anything else reads controlB; the word from index 6 picks mode,
    // osc0 or otherwise osc1.
    const kavosc::OscControlStatus_t& c = field[4] == 'a' ? s.controlA : s.controlB;
    const std::string what = field.substr(6);
    value = what == "mode" ? c.oscSetMode : what == "osc0" ? c.osc0StatusOn : c.osc1StatusOn;
  } else {
    // The remaining fields are card fields, e.g. "card1-cycle-time" gives slot kCardSlots[1] and
    // "cycle-time".
    const unsigned int slot = kCardSlots[field[4] - '0'];
    const std::string what = field.substr(6);
    const kavosc::OscCardStatus_t* c = card(s, slot);
    if (c == nullptr) {
      matches(step.attributes, 0, expected);
      actual = "no card in slot " + hex(slot) + " in the status";
      return false;
    }
    if (what == "state") {
      value = c->cardState;
    } else if (c->clockDomains.empty()) {
      matches(step.attributes, 0, expected);
      actual = "no clock domain of slot " + hex(slot) + " in the status";
      return false;
    } else {
      // Only the first clock domain of the card is looked at.
      const kavosc::ClockDomainStatus_t& d = c->clockDomains.front();
      value = what == "cycle-time"          ? d.pllStatus.cycleTime
              : what == "spreading-direction" ? d.pllStatus.spreading.direction
              : what == "spreading-value"     ? d.pllStatus.spreading.value
                                              : d.steeringModeActive;
    }
  }
  // Selection-type fields are shown in hexadecimal and the others in decimal; `expected` keeps the
  // attribute text as written.
  actual = field == "rc" || field == "selection" || field == "preferred-selection" || field == "previous-set"
               ? hex(value)
               : std::to_string(value);
  return matches(step.attributes, value, expected);
}

// Counts the entries committed since the baseline that pass every filter given. `seen` lists all
// of those entries, filtered or not, to show in a failure.
bool ScenarioRunner::expectErrorLog(const Step& step, std::string& expected, std::string& actual) const {
  const std::vector<fw::ErrorLog> all = fw::ErrorLogRepository::machine().entries();
  unsigned long long found = 0;
  std::string seen;
  for (size_t i = m_errorLogBaseline; i < all.size(); ++i) {
    const fw::ErrorLog& e = all[i];
    seen += (seen.empty() ? "" : ", ") + std::string("reason ") + hex(e.reason()) + " module " +
            std::to_string(e.module());
    if (step.has("reason") && e.reason() != number(step.get("reason"))) continue;
    if (step.has("module") && e.module() != number(step.get("module"))) continue;
    if (step.has("callout")) {
      bool calledOut = false;
      for (const fw::HardwareCallout& c : e.hardwareCallouts()) calledOut = calledOut || c.targetId == number(step.get("callout"));
      if (!calledOut) continue;
    }
    ++found;
  }
  std::string what;
  if (step.has("reason")) what += " reason " + step.get("reason");
  if (step.has("module")) what += " module " + step.get("module");
  if (step.has("callout")) what += " with a callout of " + step.get("callout");
  // `count` is exact, so count="0" expects no matching entry; without it one or more will do.
  const bool met = step.has("count") ? found == number(step.get("count")) : found > 0;
  expected = (step.has("count") ? step.get("count") : std::string("at least 1")) + " entries" +
             (what.empty() ? std::string() : " of" + what);
  actual = std::to_string(found) + " (committed during the scenario: " + (seen.empty() ? "none" : seen) + ")";
  return met;
}

bool ScenarioRunner::expectMachine(const Step& step, std::string& expected, std::string& actual) const {
  const std::string field = step.get("field");
  unsigned long long value = 0;
  if (field == "transactions") {
    // run clears this log before the first step.
    value = ravosim::readTransactionLog().size();
  } else if (field == "config-complete") {
    value = is_config_complete() ? 1 : 0;
  } else if (field == "primary") {
    value = ravosim::serviceProcessorPrimary();
  } else if (field == "pin") {
    uint32_t levels = 0;
    if (!ravosim::readPinLevels(step.get("device"), levels)) {
      matches(step.attributes, 0, expected);
      actual = "no GPIO engine " + step.get("device") + " on this machine";
      return false;
    }
    // Pin 0 is the most significant bit: pin 3 tests mask 0x10000000.
    value = (levels & (0x80000000u >> number(step.get("pin")))) != 0;
  } else {
    // Card fields split like the status ones: "card0-present" gives index 0 and "present".
    const int index = field[4] - '0';
    const std::string what = field.substr(6);
    if (what == "present") {
      ravosim::FirmwareTarget target;
      // Unknown targets read as not present.
      value = ravosim::firmwareTarget(kCardTargetIds[index], target) && target.present;
    } else {
      ravosim::ClockSignal out;
      if (!ravosim::readDeviceClock(kPllPorts[index], kPllAddress, "out", out)) {
        matches(step.attributes, 0, expected);
        actual = "no such PLL on this machine";
        return false;
      }
      // pll-khz is 0 while the clock is not running; spread-khz adds the spread below and above
      // whether it runs or not.
      value = what == "pll-khz" ? (out.running() ? out.nominalKHz : 0) : out.spreadBelowKHz + out.spreadAboveKHz;
    }
  }
  actual = std::to_string(value);
  return matches(step.attributes, value, expected);
}

// Counted once however often it polls. A `within` of 0 (the default) evaluates once; otherwise the
// step is retried every 20 ms until met, the scaled time runs out, or a stop is requested.
void ScenarioRunner::expect(const Step& step) {
  ++m_expectations;
  const unsigned int within = TimeScale::delayMs(static_cast<unsigned int>(number(step.get("within", "0"))));
  const auto end = Clock::now() + std::chrono::milliseconds(within);
  std::string expected, actual;
  for (;;) {
    bool met = false;
    if (step.kind == "expect-status")
      met = expectStatus(step, expected, actual);
    else if (step.kind == "expect-error-log")
      met = expectErrorLog(step, expected, actual);
    else
      met = expectMachine(step, expected, actual);
    if (met) {
      std::printf("  met: %s\n", actual.c_str());
      return;
    }
    if (Clock::now() >= end || m_sim.signals().requested()) break;
    m_sim.signals().sleep(20);
  }
  // E.g. expect-status with field selection is reported as "status selection".
  const std::string what = step.kind == "expect-error-log" ? std::string("firmware error log")
                                                           : step.kind.substr(7) + " " + step.get("field");
  failed(step, what, expected, actual);
}
