/*
 * Answers one-line JSON requests from the monitor with one-line JSON replies, reading and changing
 * the simulator's state through ravosim control calls. handleLine parses the request and catches
 * exceptions. handle reloads the machine description on every request and dispatches on "cmd" to
 * one method per command group. Every reply carries "ok"; failures add "error", and names the
 * machine lacks also add "unknown". Log times are seconds since the object was constructed, taken
 * from m_since.
 */
#include "tools/quibsim/MonitorCommands.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "ravo_sim_control.h"
#include "tools/quibsim/MachineInventory.h"

namespace quibsim {

namespace {

using Json = MonitorCommands::Json;

Json failure(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

// A name the machine does not have: the reply names it.
Json unknown(const std::string& what, const std::string& name) {
  // The "unknown" key carries the name exactly as the user typed it, so a client can see which
  // name failed without parsing the error text.
  Json reply = failure("no " + what + " '" + name + "'");
  reply["unknown"] = name;
  return reply;
}

Json success() { return Json{{"ok", true}}; }

// False when the key is missing or not a string; callers then answer with badField.
bool stringField(const Json& request, const char* key, std::string& value) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return false;
  value = it->get<std::string>();
  return true;
}

// An integer field within [min, max]; `fallback` when it is missing.
bool intField(const Json& request, const char* key, long long min, long long max, long long& value,
              bool required = true, long long fallback = 0) {
  const auto it = request.find(key);
  if (it == request.end()) {
    value = fallback;
    return !required;
  }
  // Unsigned values are compared with max before the cast, because a value above INT64_MAX would
  // wrap negative; 2^64-1 is refused here.
  if (it->is_number_unsigned()) {
    const unsigned long long v = it->get<unsigned long long>();
    if (v > static_cast<unsigned long long>(max)) return false;
    value = static_cast<long long>(v);
  } else if (it->is_number_integer()) {
    value = it->get<long long>();
  } else {
    // Floats, strings and booleans are refused, so 1.5 fails even inside the range.
    return false;
  }
  return value >= min && value <= max;
}

Json badField(const char* key, const std::string& what) {
  return failure(std::string("field '") + key + "' missing or not " + what);
}

std::string hex(unsigned value, int digits) {
  char buf[16];
  // The width comes from digits: hex(0xB0, 2) gives "0xB0" and hex(5, 8) gives "0x00000005".
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

const char* stateName(ravosim::OscillatorState state) {
  switch (state) {
    case ravosim::OscillatorState::Running: return "running";
    case ravosim::OscillatorState::Failed: return "failed";
    case ravosim::OscillatorState::Drifting: return "drifting";
  }
  // Reached only for a value outside the enumerators listed above.
  return "?";
}

const char* kindName(ravosim::Transaction::Kind kind) {
  switch (kind) {
    case ravosim::Transaction::I2cWrite: return "i2c-write";
    case ravosim::Transaction::I2cRead: return "i2c-read";
    case ravosim::Transaction::I2cResetIrq: return "i2c-reset-irq";
    case ravosim::Transaction::PinChange: return "pin-change";
    case ravosim::Transaction::Interrupt: return "interrupt";
    case ravosim::Transaction::InterruptHeld: return "interrupt-held";
    case ravosim::Transaction::ConditionReset: return "condition-reset";
    case ravosim::Transaction::IomuxWrite: return "iomux-write";
    case ravosim::Transaction::CfamRead: return "cfam-read";
    case ravosim::Transaction::CfamWrite: return "cfam-write";
  }
  return "?";
}

// Whether the device is on the machine at all (its register 0 is).
bool deviceExists(const MachineInventory::Device& device) {
  uint8_t ignored = 0;
  // A successful read of register 0 is the test for whether the device exists; the value itself is
  // discarded.
  return ravosim::peekI2cRegister(device.port, device.address, 0, ignored);
}

Json oscillatorJson(const std::string& name) {
  ravosim::OscillatorState state = ravosim::OscillatorState::Failed;
  int32_t ppm = 0;
  if (!ravosim::oscillatorState(name, state, ppm)) return unknown("oscillator", name);
  Json reply = success();
  reply["oscillator"] = name;
  reply["state"] = stateName(state);
  reply["driftPpm"] = ppm;
  return reply;
}

Json cardJson(const MachineInventory::Card& card) {
  Json j{{"place", card.place}, {"link", card.link}, {"cascade", card.cascade}};
  // A card without a slot reports null rather than 0, so slot 0 stays distinct from no slot.
  j["slot"] = card.hasSlot ? Json(hex(card.slot, 2)) : Json(nullptr);
  j["name"] = card.name;
  j["present"] = ravosim::cfamPresent(card.link, card.cascade);
  ravosim::CardIdentity identity;
  // type and serial are left out altogether when the simulator has no identity for the place.
  if (ravosim::cardIdentity(card.link, card.cascade, identity)) {
    j["type"] = identity.type;
    j["serial"] = identity.serial;
  }
  return j;
}

}  // namespace

// m_since is the zero point for every "time" in log replies.
MonitorCommands::MonitorCommands() : m_since(std::chrono::steady_clock::now()) {}

std::string MonitorCommands::handleLine(const std::string& line) const {
  // With exceptions off, malformed JSON becomes a discarded value that is checked below instead of
  // throwing.
  const Json request = Json::parse(line, nullptr, false);
  Json reply;
  if (request.is_discarded() || !request.is_object()) {
    reply = failure("the request is no JSON object");
  } else {
    try {
      reply = handle(request);
    } catch (const std::exception& e) {
      // A field of an unexpected type that a check above let through.
      reply = failure(std::string("bad request: ") + e.what());
    }
  }
  // Indent -1 gives a single line with no newlines. The replace handler substitutes invalid UTF-8
  // in strings from the simulator instead of letting dump throw outside the try.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json MonitorCommands::handle(const Json& request) const {
  std::string cmd;
  if (!stringField(request, "cmd", cmd)) return badField("cmd", "a string");
  // The description is read again for each request, so a new machine file is seen at once. Load
  // errors are ignored, and an empty machinePath leaves the inventory empty, so lookups fall back
  // to parsing the text.
  MachineInventory inventory;
  std::string loadError;
  const std::string machine = ravosim::machinePath();
  if (!machine.empty()) inventory.load(machine, loadError);

  if (cmd == "devices") return devices(inventory);
  if (cmd == "peek" || cmd == "poke" || cmd == "dump") return registers(cmd, request, inventory);
  if (cmd == "pin-get" || cmd == "pin-set" || cmd == "pin-release") return pin(cmd, request);
  if (cmd == "card-pull" || cmd == "card-insert") return card(cmd, request, inventory);
  if (cmd == "osc-get" || cmd == "osc-fail" || cmd == "osc-restore") return oscillator(cmd, request);
  if (cmd == "scratchpad-cut" || cmd == "scratchpad-status") return scratchpad(cmd, request);
  if (cmd == "log") return log(request);
  if (cmd == "errors") return errors();
  Json reply = failure("unknown command '" + cmd + "'");
  return reply;
}

Json MonitorCommands::devices(const MachineInventory& inventory) const {
  Json reply = success();
  reply["machine"] = ravosim::machinePath();
  Json devices = Json::array();
  for (const MachineInventory::Device& d : inventory.devices()) {
    bool powered = false;
    // The call's result is ignored; if it fails, powered stays false.
    ravosim::devicePowered(d.port, d.address, powered);
    devices.push_back({{"device", d.id}, {"name", d.name}, {"model", d.model}, {"powered", powered}});
  }
  reply["devices"] = std::move(devices);
  Json gpio = Json::array();
  for (const std::string& engine : inventory.gpioEngines()) {
    uint32_t levels = 0;
    Json j{{"engine", engine}};
    // levels is null when the engine cannot be read, rather than a misleading zero.
    j["levels"] = ravosim::readPinLevels(engine, levels) ? Json(hex(levels, 8)) : Json(nullptr);
    gpio.push_back(std::move(j));
  }
  reply["gpio"] = std::move(gpio);
  Json oscillators = Json::array();
  for (const std::string& name : inventory.oscillators()) {
    Json j = oscillatorJson(name);
    // "ok" is dropped inside the list, but an unknown oscillator keeps its "error" and "unknown"
    // keys.
    j.erase("ok");
    oscillators.push_back(std::move(j));
  }
  reply["oscillators"] = std::move(oscillators);
  Json cards = Json::array();
  for (const MachineInventory::Card& c : inventory.cards()) cards.push_back(cardJson(c));
  reply["cards"] = std::move(cards);
  Json supplies = Json::array();
  for (const std::string& name : inventory.supplies()) {
    bool on = false;
    ravosim::supplyOn(name, on);
    supplies.push_back({{"supply", name}, {"on", on}});
  }
  reply["supplies"] = std::move(supplies);
  return reply;
}

Json MonitorCommands::registers(const std::string& cmd, const Json& request, const MachineInventory& inventory) const {
  std::string name;
  if (!stringField(request, "device", name)) return badField("device", "a string");
  MachineInventory::Device device;
  // A device must both resolve by name and answer on register 0; either failure is reported the
  // same way.
  if (!inventory.findDevice(name, device) || !deviceExists(device)) return unknown("device", name);
  Json reply = success();
  reply["device"] = device.id;
  if (cmd == "dump") {
    Json bytes = Json::array();
    // Registers are read from 0 until the first one that fails, up to kMaxDumpBytes, so "size"
    // shows how many registers a smaller device has.
    for (unsigned reg = 0; reg < kMaxDumpBytes; ++reg) {
      uint8_t value = 0;
      if (!ravosim::peekI2cRegister(device.port, device.address, reg, value)) break;
      bytes.push_back(value);
    }
    reply["size"] = bytes.size();
    reply["bytes"] = std::move(bytes);
    return reply;
  }
  long long reg = 0;
  if (!intField(request, "reg", 0, 0xFFFF, reg)) return badField("reg", "a number 0..65535");
  const unsigned r = static_cast<unsigned>(reg);
  reply["reg"] = r;
  if (cmd == "poke") {
    long long value = 0;
    if (!intField(request, "value", 0, 0xFF, value)) return badField("value", "a byte 0..255");
    // After a poke the register is read back below, so the reply shows the value as it stands
    // after the write.
    if (!ravosim::pokeI2cRegister(device.port, device.address, r, static_cast<uint8_t>(value)))
      return failure("register " + hex(r, 2) + " is outside device '" + device.id + "'");
  }
  uint8_t value = 0;
  if (!ravosim::peekI2cRegister(device.port, device.address, r, value))
    return failure("register " + hex(r, 2) + " is outside device '" + device.id + "'");
  reply["value"] = value;
  return reply;
}

Json MonitorCommands::pin(const std::string& cmd, const Json& request) const {
  std::string name;
  if (!stringField(request, "pin", name)) return badField("pin", "a string");
  std::string engine;
  unsigned number = 0;
  uint32_t levels = 0;
  // A pin counts as unknown both when its text is malformed and when the simulator cannot read its
  // engine.
  if (!MachineInventory::parsePin(name, engine, number) || !ravosim::readPinLevels(engine, levels))
    return unknown("pin", name);
  if (cmd == "pin-set") {
    long long level = 0;
    if (!intField(request, "level", 0, 1, level)) return badField("level", "0 or 1");
    ravosim::drivePin(engine, number, level == 1);
  } else if (cmd == "pin-release") {
    ravosim::releasePin(engine, number);
  }
  // Pin 0 is the most significant bit: pin 0 gives 0x80000000 and pin 31 gives 0x1.
  const uint32_t bit = 0x80000000u >> number;
  uint32_t latches = 0;
  // Levels are read again because drivePin or releasePin may just have changed them.
  ravosim::readPinLevels(engine, levels);
  ravosim::readOutputLatches(engine, latches);
  Json reply = success();
  reply["pin"] = engine + ":" + std::to_string(number);
  reply["level"] = (levels & bit) != 0 ? 1 : 0;
  reply["latch"] = (latches & bit) != 0 ? 1 : 0;
  return reply;
}

Json MonitorCommands::card(const std::string& cmd, const Json& request, const MachineInventory& inventory) const {
  std::string name;
  if (!stringField(request, "slot", name)) return badField("slot", "a string");
  MachineInventory::Card card;
  if (!inventory.findCard(name, card)) return unknown("card slot", name);
  const bool done = cmd == "card-pull" ? ravosim::removeCfam(card.link, card.cascade)
                                       : ravosim::insertCfam(card.link, card.cascade);
  // A refused insert or pull is reported as an unknown slot.
  if (!done) return unknown("card slot", name);
  Json reply = success();
  reply["card"] = cardJson(card);
  return reply;
}

Json MonitorCommands::oscillator(const std::string& cmd, const Json& request) const {
  std::string name;
  if (!stringField(request, "name", name)) return badField("name", "a string");
  // For osc-get neither branch runs, and the state is only read.
  if (cmd == "osc-fail" && !ravosim::failOscillator(name)) return unknown("oscillator", name);
  if (cmd == "osc-restore" && !ravosim::restoreOscillator(name)) return unknown("oscillator", name);
  return oscillatorJson(name);
}

Json MonitorCommands::scratchpad(const std::string& cmd, const Json& request) const {
  if (cmd == "scratchpad-cut") {
    long long writes = 0, tear = 0;
    // writes defaults to 1 and tear to -1 when absent.
    if (!intField(request, "writes", 0, 1000000, writes, false, 1)) return badField("writes", "a number 0..1000000");
    if (!intField(request, "tear", -1, 1 << 20, tear, false, -1)) return badField("tear", "a number -1..1048576");
    std::string pattern = "*";
    // pattern defaults to "*"; a pattern that is present but not a string is refused.
    if (request.contains("pattern") && !stringField(request, "pattern", pattern))
      return badField("pattern", "a string");
    ravosim::cutPowerAfterScratchpadWrites(static_cast<unsigned>(writes), static_cast<int>(tear), pattern);
  }
  Json reply = success();
  reply["powerCut"] = ravosim::powerIsCut();
  reply["scratchpadWrites"] = ravosim::scratchpadWrites();
  return reply;
}

Json MonitorCommands::log(const Json& request) const {
  long long after = 0;
  // after defaults to 0, which returns entries from the start of the log.
  if (!intField(request, "after", 0, INT64_MAX, after, false, 0)) return badField("after", "a sequence number");
  const std::vector<ravosim::Transaction> all = ravosim::readTransactionLog();
  Json entries = Json::array();
  uint64_t last = static_cast<uint64_t>(after);
  bool more = false;
  for (const ravosim::Transaction& t : all) {
    // Only transactions newer than "after" are sent.
    if (t.seq <= static_cast<uint64_t>(after)) continue;
    // A page holds at most kMaxLogEntries. "more" then tells the client to ask again with "after"
    // set to the returned "last".
    if (entries.size() >= kMaxLogEntries) {
      more = true;
      break;
    }
    Json e{{"seq", t.seq},
           {"time", std::chrono::duration<double>(t.time - m_since).count()},
           {"kind", kindName(t.kind)},
           {"device", t.device}};
    switch (t.kind) {
      case ravosim::Transaction::I2cWrite:
      case ravosim::Transaction::I2cRead:
      case ravosim::Transaction::I2cResetIrq:
        e["address"] = t.address;
        // offset is null for a transfer that had no register offset.
        e["offset"] = t.hasOffset ? Json(t.offset) : Json(nullptr);
        e["data"] = t.data;
        e["result"] = t.result;
        e["busNs"] = t.busNs;
        break;
      case ravosim::Transaction::PinChange:
      case ravosim::Transaction::Interrupt:
      case ravosim::Transaction::InterruptHeld:
      case ravosim::Transaction::ConditionReset:
        e["mask"] = hex(t.mask, 8);
        e["levels"] = hex(t.levels, 8);
        break;
      case ravosim::Transaction::IomuxWrite:
        e["offset"] = t.offset;
        e["entries"] = t.entries;
        e["result"] = t.result;
        break;
      case ravosim::Transaction::CfamRead:
      case ravosim::Transaction::CfamWrite:
        e["offset"] = t.offset;
        e["value"] = t.value;
        e["result"] = t.result;
        break;
    }
    std::string text = ravosim::formatTransaction(t, m_since);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    e["text"] = text;
    entries.push_back(std::move(e));
    last = t.seq;
  }
  Json reply = success();
  reply["last"] = last;
  reply["more"] = more;
  reply["dropped"] = ravosim::droppedTransactions();
  reply["logging"] = ravosim::transactionLogOn();
  reply["entries"] = std::move(entries);
  return reply;
}

Json MonitorCommands::errors() const {
  const fw::ErrorLogRepository& repository = fw::ErrorLogRepository::machine();
  Json entries = Json::array();
  for (const fw::ErrorLog& e : repository.entries()) {
    // Any entry whose JSON line fails to parse is skipped; it adds nothing to "problems", which
    // lists only what the repository itself reports.
    Json entry = Json::parse(e.toJsonLine(), nullptr, false);
    if (!entry.is_discarded()) entries.push_back(std::move(entry));
  }
  Json problems = Json::array();
  for (const fw::ErrorLogRepository::Problem& p : repository.problems())
    problems.push_back({{"line", p.line}, {"message", p.message}});
  Json reply = success();
  reply["path"] = repository.path();
  reply["entries"] = std::move(entries);
  reply["problems"] = std::move(problems);
  return reply;
}

}  // namespace quibsim
