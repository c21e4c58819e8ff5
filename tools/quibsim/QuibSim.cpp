// The simulated service processor's run: see QuibSim.h.
#include "tools/quibsim/QuibSim.h"

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <memory>
#include <vector>
#include "fw/ErrorLogRepository.h"
#include "quib/Quib.h"
#include "tools/quibsim/ClockStatusTable.h"
#include "tools/quibsim/MonitorCommands.h"
#include "tools/quibsim/MonitorServer.h"
#include "tools/quibsim/MonitorSocketPath.h"
#include "tools/quibsim/ScenarioRunner.h"
#include "tools/quibsim/StopSignals.h"
#include "kav/cards/PowerControl.h"
#include "kav/cards/RedundantStateTable.h"
#include "kav/cards/StateTableInterface.h"
#include "kav/clock/domain/ClockDomain.h"
#include "kav/clock/speed/PllSpeedAccessPatternBased.h"
#include "kav/clock/speed/PllSpeedPattern.h"
#include "kav/clockchips/CrcHwdIcs872Sxx.h"
#include "kav/clockchips/FanoutBufferHwdIcs852Sxx.h"
#include "kav/clockchips/PllHwdIcs842S02.h"
#include "kav/diag/QbinDebugServer.h"
#include "kav/hwaccess/i2c/I2cHwaInterfaceLink.h"
#include "kav/hwaccess/i2c/I2cViaFsiHwa.h"
#include "kav/hwaccess/pld/PldHwr.h"
#include "kav/tree/objects/HiddenChild.h"
#include "kav/hwaccess/dio/DioSignalListing.h"
#include "kav/runtime/TimeScale.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/errors/BaseErrorData.h"
#include "kav/tree/errors/LogSink.h"
#include "kav/tree/objects/TreeListing.h"
#include "kav/tree/objects/TreeRoot.h"
#include "kav/kav.h"
#include "ravo_sim_control.h"
#include "tools/quibsim/ClocksScenario.h"
#include "tools/quibsim/FailoverScenario.h"
#include "tools/quibsim/TreeObjects.h"

namespace {

using quibsim::collect;

// Slot numbers of the two cards, in the same order as kCardTargetIds and the options' cards array;
// here they appear only in the printed report.
const unsigned int kCardSlots[2] = {0x10, 0x11};


// Prints a dot every half second while a blocking call runs, then the time
// it took.
class Progress {
 public:
  // The label is printed at once. With progress disabled no thread is started, and finish() prints
  // only the time taken.
  Progress(const char* what, bool enabled) : m_start(std::chrono::steady_clock::now()), m_enabled(enabled) {
    std::printf("%s ", what);
    std::fflush(stdout);
    if (m_enabled) m_thread = std::thread([this] { run(); });
  }
  ~Progress() { finish(); }
  // m_done is set under the lock so run() cannot miss the wake-up between testing its predicate
  // and waiting. A second call, such as the destructor's after an explicit finish(), returns at
  // once.
  void finish() {
    if (m_done) return;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::printf(" (%.1f s)\n", seconds);
    std::fflush(stdout);
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_lock);
    // wait_for with a predicate returns false after 500 ms while m_done is still false, and one
    // dot is printed. A call lasting 1.6 s therefore prints three dots before finish() prints "
    // (1.6 s)".
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_done; })) {
      std::printf(".");
      std::fflush(stdout);
    }
  }

  std::chrono::steady_clock::time_point m_start;
  bool m_enabled;
  bool m_done = false;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::thread m_thread;
};

// Example: {0x10, 0x11} gives "0x10 0x11", in ascending order as the set keeps them. 16 bytes hold
// a space, "0x", eight hex digits and the terminating zero.
std::string slotList(const std::set<unsigned int>& slots) {
  if (slots.empty()) return "none";
  std::string text;
  char buf[16];
  for (unsigned int slot : slots) {
    std::snprintf(buf, sizeof buf, "%s0x%X", text.empty() ? "" : " ", slot);
    text += buf;
  }
  return text;
}

void printTree() {
  std::vector<kav::TreeNodeInfo> nodes;
  kav::listTree(nodes);
  std::printf("object tree (%zu nodes):\n", nodes.size());
  for (const kav::TreeNodeInfo& node : nodes) {
    // Each depth level indents by two spaces through the %*s width. configurationState 2 and 1 are
    // printed by name; any other value prints nothing.
    std::printf("  %*s%s %s slot=0x%X%s%s\n", static_cast<int>(node.depth * 2), "", node.className.c_str(),
                node.instanceName.empty() ? "-" : node.instanceName.c_str(), node.slotId, node.hidden ? " hidden" : "",
                node.configurationState == 2   ? " configured"
                : node.configurationState == 1 ? " not-configured"
                                               : "");
  }
}

// The engines of each CFAM access factory (its hardware-access children).
void printEngines() {
  std::vector<kav::TreeNodeInfo> nodes;
  kav::listTree(nodes);
  std::printf("engines:\n");
  // The inner loop treats the nodes after a CfamViaFsiHwa that are deeper than it as its subtree,
  // stopping at the first one that is not. Of these it keeps only direct children whose class name
  // ends in "Hwa", naming each by instance name, else by class.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].className != "CfamViaFsiHwa") continue;
    std::string names;
    for (size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) {
      const std::string& cls = nodes[j].className;
      if (nodes[j].depth != nodes[i].depth + 1 || cls.size() < 3 || cls.compare(cls.size() - 3, 3, "Hwa") != 0)
        continue;
      names += " " + (nodes[j].instanceName.empty() ? cls : nodes[j].instanceName);
    }
    std::printf("  %s slot=0x%X:%s\n", nodes[i].instanceName.empty() ? "-" : nodes[i].instanceName.c_str(),
                nodes[i].slotId, names.empty() ? " none" : names.c_str());
  }
}

// Indexed by a signal's mode value; a mode past the end of the table prints "?".
const char* const kModeNames[] = {"none", "input", "pushpull", "pushpull-slow", "open-drain", "blink", "open-source"};

// Every digital signal with the state read from its pin.
void printSignals() {
  std::vector<kav::DioSignalInfo> signals;
  kav::listDioSignals(signals);
  std::printf("digital signals (%zu):\n", signals.size());
  for (const kav::DioSignalInfo& s : signals) {
    const char* mode = s.mode < sizeof(kModeNames) / sizeof(kModeNames[0]) ? kModeNames[s.mode] : "?";
    const char* polarity = s.polarity == 1 ? "active-high" : s.polarity == 2 ? "active-low" : "?";
    if (s.readRc == 0) {
      std::printf("  %s slot=0x%X pin=%u %s %s: %s\n", s.instanceName.empty() ? "-" : s.instanceName.c_str(),
                  s.slotId, s.pin, mode, polarity, s.state == 1 ? "on" : "off");
    } else {
      std::printf("  %s slot=0x%X pin=%u %s %s: not readable rc=0x%08X\n",
                  s.instanceName.empty() ? "-" : s.instanceName.c_str(), s.slotId, s.pin, mode, polarity, s.readRc);
    }
  }
}

// Example: {0x01, 0xAB} gives "01 AB"; an empty vector gives an empty string.
std::string hexBytes(const std::vector<unsigned char>& bytes) {
  std::string text;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
    text += buf;
  }
  return text;
}

// Every state table with its fields and their values, read through the
// table; for a redundant table also each replica's administration byte.
void printStateTables() {
  std::vector<KavPtr<StateTableInterface>> tables = collect<StateTableInterface>();
  std::printf("state tables (%zu):\n", tables.size());
  for (const KavPtr<StateTableInterface>& table : tables) {
    const unsigned int name = table->getInstanceId();
    std::printf("  %s %s slot=0x%X\n", get_string_by_id(table->getClassId()).c_str(),
                name != 0 ? get_string_by_id(name).c_str() : "-", table->getSlotId());
    // For a redundant table each replica is read on its own at the administration field (one byte,
    // offset 0), so each replica's state shows apart from the table's.
    if (table->isInstanceOf(RedundantStateTable::staticGetClassId())) {
      KavPtr<RedundantStateTable> redundant(table);
      std::printf("    available=%s\n", redundant->isTableAvailable() ? "yes" : "no");
      for (unsigned int i = 0; i < RedundantStateTable::kReplicaCount; ++i) {
        unsigned char admin = 0;
        const unsigned int rc =
            redundant->readFieldSingleReplica(i, RedundantStateTable::kAdminFieldId, &admin, 1, 0).getRc();
        std::printf("    replica %u %s slot=0x%X: ", i, get_string_by_id(redundant->getReplicaRamName(i)).c_str(),
                    redundant->getReplicaSlotId(i));
        // A replica that cannot be read is reported as invalid or as not functional, depending on
        // isReplicaInvalid.
        if (rc == 0)
          std::printf("administration byte %u\n", admin);
        else
          std::printf("%s rc=0x%08X\n", redundant->isReplicaInvalid(i) ? "invalid" : "not functional", rc);
      }
    }
    kavstl::vector<unsigned int> ids;
    // When the field ids cannot be read, this table's fields are skipped and the loop goes on with
    // the next table.
    unsigned int rc = table->getFieldIds(&ids).getRc();
    if (rc != 0) {
      std::printf("    fields not readable rc=0x%08X\n", rc);
      continue;
    }
    if (ids.empty()) std::printf("    no fields\n");
    for (unsigned int id : ids) {
      unsigned int size = 0;
      // The buffer is sized from getFieldSize. A size of 0 skips the read and prints an empty
      // value; a failed size query leaves rc set, so the field is reported as not readable.
      rc = table->getFieldSize(id, &size).getRc();
      std::vector<unsigned char> value(size, 0);
      if (rc == 0 && size > 0) rc = table->readField(id, value.data(), size, 0).getRc();
      if (rc == 0)
        std::printf("    %u %s (%u bytes): %s\n", id, get_string_by_id(id).c_str(), size, hexBytes(value).c_str());
      else
        std::printf("    %u %s: not readable rc=0x%08X\n", id, get_string_by_id(id).c_str(), rc);
    }
  }
}

// Keeps the last kLimit log entries (errors and events) the library hands
// over, and counts those that did not fit.
class LogRecorder : public LogSink {
 public:
  // Once 200 entries are kept, the oldest is dropped for each new one; m_dropped counts these for
  // print().
  static constexpr size_t kLimit = 200;

  // Builds one line per error. It holds the return code without the log flag and the source, plus
  // the two keys by name ("-" for 0). It adds the slot ids comma-separated, and the error buffer's
  // text folded onto one line.
  void errorLogged(const BaseErrorData& error, bool asynchronous) override {
    unsigned int primary = 0, secondary = 0;
    error.getKeys(primary, secondary);
    char head[160];
    std::snprintf(head, sizeof head, "error rc=0x%08X src=0x%08X keys=%s/%s%s", error.getRcWithoutLogFlag(),
                  error.getSrc(), primary == 0 ? "-" : get_string_by_id(primary).c_str(),
                  secondary == 0 ? "-" : get_string_by_id(secondary).c_str(), asynchronous ? " async" : "");
    std::string line = head;
    std::string slots;
    for (unsigned int id : error.getSlotIds()) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%s0x%X", slots.empty() ? "" : ",", id);
      slots += buf;
    }
    if (!slots.empty()) line += " slots=" + slots;
    // The error buffer is taken by its length, so embedded zeros stay in the string; trailing line
    // breaks and zeros are removed by oneLine.
    std::string text(error.getErrorBuffer(), error.getErrorBufferLen());
    if (!text.empty()) line += " text=" + oneLine(text);
    add(line);
  }

  void eventLogged(const kavstl::string& name, const kavstl::string& text) override {
    add("event " + std::string(name.c_str()) + ": " + oneLine(std::string(text.c_str())));
  }

  // Holds the lock for the whole listing, so entries that library threads add meanwhile wait until
  // printing ends.
  void print() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::printf("log entries (%zu", m_entries.size());
    if (m_dropped != 0) std::printf(", %zu earlier ones not kept", m_dropped);
    std::printf("):\n");
    for (const std::string& e : m_entries) std::printf("  %s\n", e.c_str());
  }

 private:
  // Example: "a\nb\n\0" becomes "a|b": trailing zeros and line breaks go first, then inner line
  // breaks turn into '|'.
  static std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    for (char& c : text)
      if (c == '\n') c = '|';
    return text;
  }
  // The library may log from its own threads, so every access to the entries takes m_lock.
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_entries.size() == kLimit) {
      m_entries.pop_front();
      ++m_dropped;
    }
    m_entries.push_back(line);
  }

  std::mutex m_lock;
  std::deque<std::string> m_entries;
  size_t m_dropped = 0;
};

std::vector<KavPtr<PowerControl> > powerControls() { return collect<PowerControl>(); }

// Indexed by PowerControl's activation state value; values from 4 on print "?".
const char* const kActivationStates[] = {"deactivated", "activation running", "activated", "deactivation running"};

void printActivationStates() {
  std::vector<KavPtr<PowerControl> > cards = powerControls();
  std::printf("card activation states (%zu):\n", cards.size());
  for (const KavPtr<PowerControl>& card : cards) {
    PowerControl::FruActivationState_t state = PowerControl::DEACTIVATED;
    ErrorData rc = card->getActivationState(state);
    if (rc != 0) {
      std::printf("  slot=0x%X: not readable rc=0x%08X\n", card->getSlotId(), rc.getRcWithoutLogFlag());
      continue;
    }
    bool fenced = false, powerFail = false;
    // The fenced and power-fail flags are shown only when both reads succeed; otherwise neither is
    // printed.
    const bool flags = card->getFencedFlag(fenced) == 0 && card->getPowerFailFlag(powerFail) == 0;
    std::printf("  slot=0x%X: %u %s%s%s\n", card->getSlotId(), static_cast<unsigned int>(state),
                state < 4 ? kActivationStates[state] : "?", flags && fenced ? " fenced" : "",
                flags && powerFail ? " power-fail" : "");
  }
}

// The register dump of every clock-redundancy chip (an unpowered chip,
// on a card not activated, says why its registers are not readable).
void printCrcRegisters() {
  std::vector<KavPtr<CrcHwdIcs872Sxx>> chips = collect<CrcHwdIcs872Sxx>();
  std::printf("clock-redundancy chips (%zu):\n", chips.size());
  for (const KavPtr<CrcHwdIcs872Sxx>& chip : chips) {
    const std::string dump = chip->registerDumpAsString();
    size_t start = 0;
    // Each line of the chip's dump is printed indented. A dump ending in a line break adds no
    // empty line, because start then equals the size.
    while (start < dump.size()) {
      size_t end = dump.find('\n', start);
      if (end == std::string::npos) end = dump.size();
      std::printf("  %s\n", dump.substr(start, end - start).c_str());
      start = end + 1;
    }
  }
}

// Indexed by a spreading direction; values from 4 on print "?".
const char* const kSpreading[] = {"off", "up", "down", "center"};

// The device path of the port of the I2C engine a chip is linked to; empty
// when it is linked to none.
std::string portPath(const QueryBase& chip, unsigned int port) {
  unsigned int count = 0;
  KavPtr<I2cHwaInterfaceLink> link = singleHiddenChild<I2cHwaInterfaceLink>(chip, count);
  KavPtr<I2cHwaInterface> engine = link == nullptr ? KavPtr<I2cHwaInterface>() : link->getLinkTarget();
  // Only an engine reached through FSI has the link, cascade and engine numbers that make up a
  // device path; any other engine, or no link, gives an empty path.
  if (engine == nullptr || !engine->isInstanceOf(I2cViaFsiHwa::staticGetClassId())) return std::string();
  const FsiEngineInfo& info = KavPtr<I2cViaFsiHwa>(engine)->getEngineInfo();
  char path[64];
  // Example: link 1, cascade 0, engine 5 and port 0 give "/dev/iic/L01C0E05P00", the form in which
  // a monitor peek names a device.
  std::snprintf(path, sizeof path, "/dev/iic/L%02uC%1uE%02uP%02u", info.getPhysLinkNumber(), info.getPhysCascadeId(),
                info.getPhysEngineNumber(), port);
  return path;
}

// Every PLL as the library reads it (pattern, spreading, error flags) and
// as the machine runs it (output clock, lock), and every fanout buffer's
// output enables.
void printPlls() {
  std::vector<KavPtr<PllHwdIcs842S02>> plls = collect<PllHwdIcs842S02>();
  std::printf("PLLs (%zu):\n", plls.size());
  for (const KavPtr<PllHwdIcs842S02>& pll : plls) {
    unsigned int pattern = 0;
    // A chip whose pattern cannot be read is reported with that return code, and its spreading,
    // flags and machine side are left out.
    ErrorData rc = pll->readPattern(pattern);
    if (rc != 0) {
      std::printf("  slot=0x%X: not readable rc=0x%08X\n", pll->getSlotId(), rc.getRcWithoutLogFlag());
      continue;
    }
    kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
    unsigned int amount = 0;
    pll->readSpreadingMode(direction, amount);
    kavstl::set<PllHwdInterface::PllErrorType_t> flags;
    pll->readErrorFlags(flags);
    std::string flagText;
    for (PllHwdInterface::PllErrorType_t f : flags) flagText += " " + std::to_string(static_cast<unsigned int>(f));
    std::printf("  slot=0x%X: pattern 0x%04X, spreading %s %u, error flags%s", pll->getSlotId(), pattern,
                direction < 4 ? kSpreading[direction] : "?", amount, flagText.empty() ? " none" : flagText.c_str());
    // The machine's side, on the port of the engine the chip is linked to.
    const std::string port = portPath(*pll, pll->getI2cAccess().getI2cInfo().port);
    // The chip's I2C address, together with the port path, names the simulated device.
    const unsigned int address = pll->getI2cAccess().getI2cInfo().deviceAddress;
    ravosim::ClockSignal out;
    bool locked = false;
    // The machine side is added only when the port is known and both the "out" clock and the
    // "lock" output can be read from the simulated device. A clock that is not running prints 0
    // kHz and "(stopped)".
    if (!port.empty() && ravosim::readDeviceClock(port, address, "out", out) &&
        ravosim::readDeviceOutput(port, address, "lock", locked))
      std::printf("; machine: %u kHz%s, %s", out.running() ? out.nominalKHz : 0u, out.running() ? "" : " (stopped)",
                  locked ? "locked" : "not locked");
    std::printf("\n");
  }
  std::vector<KavPtr<FanoutBufferHwdIcs852Sxx>> buffers = collect<FanoutBufferHwdIcs852Sxx>();
  std::printf("fanout buffers (%zu):\n", buffers.size());
  for (const KavPtr<FanoutBufferHwdIcs852Sxx>& buffer : buffers) {
    unsigned int outputs = 0;
    ErrorData rc = buffer->readOutputControl(outputs);
    if (rc != 0)
      std::printf("  slot=0x%X: not readable rc=0x%08X\n", buffer->getSlotId(), rc.getRcWithoutLogFlag());
    else
      std::printf("  slot=0x%X: outputs enabled 0x%03X\n", buffer->getSlotId(), outputs);
  }
}

// Every lookup-table control of the programmable logic as the library
// reads it back (the clock domains own theirs as hidden children).
void printLookupTables() {
  std::vector<KavPtr<PldHwr>> controls = collect<PldHwr>(true);
  std::printf("lookup-table controls (%zu):\n", controls.size());
  for (const KavPtr<PldHwr>& control : controls) {
    kavPld::LookupControl_t value = kavPld::LOOKUP_CONTROL_NONE;
    ErrorData rc = control->readLookupTableControl(value);
    const std::string name = get_string_by_id(control->getInstanceId());
    if (rc != 0)
      std::printf("  %s slot=0x%X table %u: not readable rc=0x%08X\n", name.c_str(), control->getSlotId(),
                  control->getPldId(), rc.getRcWithoutLogFlag());
    else
      std::printf("  %s slot=0x%X table %u: control %u (%s)\n", name.c_str(), control->getSlotId(),
                  control->getPldId(), static_cast<unsigned int>(value), kavPld::asString(value).c_str());
  }
}

// Every clock domain: its type and mode, the speed its PLL runs (the
// pattern read back from the chip, as cycle time and frequency), the
// spreading and steering it has recorded, and whether it is defective.
void printClockDomains() {
  std::vector<KavPtr<ClockDomain>> domains = collect<ClockDomain>();
  std::printf("clock domains (%zu):\n", domains.size());
  for (const KavPtr<ClockDomain>& domain : domains) {
    std::printf("  %s slot=0x%X type %u: mode %u", get_string_by_id(domain->getInstanceId()).c_str(),
                domain->getSlotId(), static_cast<unsigned int>(domain->getClockDomainType()),
                static_cast<unsigned int>(domain->getMode()));
    KavPtr<PllHwdInterface> pll = domain->getPllDevice();
    KavPtr<PllSpeedAccessPatternBased> speed = domain->getPllSpeedAccess();
    unsigned int bits = 0;
    // A domain without a PLL device or speed access gets an error value of its own instead of a
    // read. None of the conversions below then run, and the line says the PLL is not readable.
    ErrorData rc = pll == nullptr || speed == nullptr ? ErrorData(ErrorData::NO_OVERWRITE, 0x7000)
                                                      : pll->readPattern(bits);
    PllSpeedPattern pattern;
    // rc carries through the chain: pattern bits to speed pattern, then frequency, then cycle
    // time. The first failure skips the rest, and its code is the one printed.
    if (rc == 0) rc = speed->convertPllBitsToPllSpeedPattern(bits, pattern);
    unsigned int kHz = 0;
    unsigned int cycleTime = 0;
    if (rc == 0) rc = pattern.getOutputFrequencyInKhz(kHz);
    if (rc == 0) rc = pattern.getOutputCyletimeInPicoSeconds(cycleTime);
    if (rc == 0)
      std::printf(", PLL 0x%04X: cycle time %u ps (%u kHz)", bits, cycleTime, kHz);
    else
      std::printf(", PLL not readable rc=0x%08X", rc.getRcWithoutLogFlag());
    kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
    unsigned int value = 0;
    // Each read has its own result: an error value keeps its first code.
    const ErrorData spreadingRc = domain->readSpreadingValues(direction, value);
    if (spreadingRc == 0)
      std::printf(", spreading %s %u", direction < 4 ? kSpreading[direction] : "?", value);
    else
      std::printf(", spreading not readable rc=0x%08X", spreadingRc.getRcWithoutLogFlag());
    bool steering = false;
    const ErrorData steeringRc = domain->isSteeringModeActive(steering);
    if (steeringRc == 0)
      std::printf(", steering %s", steering ? "yes" : "no");
    else
      std::printf(", steering not readable rc=0x%08X", steeringRc.getRcWithoutLogFlag());
    std::printf(", defective %s\n", domain->isDefective() ? "yes" : "no");
  }
}

}  // namespace

// The entries committed to the firmware's error log of the simulated
// machine (kept in its state folder, so those of earlier runs too), oldest
// first, and what was wrong with the file if anything.
static void printFirmwareErrorLog() {
  const fw::ErrorLogRepository& repository = fw::ErrorLogRepository::machine();
  const std::vector<fw::ErrorLog> entries = repository.entries();
  std::printf("firmware error log (%zu committed entries) in %s:\n", entries.size(), repository.path().c_str());
  for (const fw::ErrorLog& e : entries)
    std::printf("  id 0x%08X: component 0x%04X reason 0x%04X module 0x%02X severity 0x%02X, %zu hardware and %zu "
                "procedure callouts, %zu software errors, %zu user data sections, %zu trace buffers\n",
                e.id(), e.component(), e.reason(), e.module(), e.severity(), e.hardwareCallouts().size(),
                e.procedureCallouts().size(), e.softwareErrors().size(), e.userData().size(), e.traces().size());
  // Lines of the repository's file that could not be taken as entries are listed after the
  // entries, each with its line number and reason.
  for (const fw::ErrorLogRepository::Problem& p : repository.problems())
    std::printf("  line %u skipped: %s\n", p.line, p.message.c_str());
}


namespace {

// Targeting ids of the two cards, in the same order as kCardSlots and the options' cards array.
const uint32_t kCardTargetIds[2] = {0x001A0000, 0x001A0001};

// Any value outside the listed configuration steps prints "no such step"; the step is still passed
// to the library by runStep.
const char* stepName(unsigned int step) {
  switch (step) {
    case QUIB::e_select_oscillators:
      return "select oscillators";
    case QUIB::e_finish_initial_config:
      return "finish initial configuration";
    case QUIB::e_config_complete:
      return "configuration complete";
    case QUIB::e_deselect_all:
      return "deselect all";
    case QUIB::e_config_disturbed:
      return "configuration disturbed";
    case QUIB::e_disable_propagation:
      return "disable propagation";
    case QUIB::e_set_propagation:
      return "set propagation";
    case QUIB::e_spreading_on:
      return "spreading on";
    case QUIB::e_switch_clocks:
      return "switch clocks";
    case QUIB::e_read_status:
      return "read status";
    case QUIB::e_config_complete_read_status:
      return "configuration complete, read status";
  }
  return "no such step";
}

}  // namespace

// The configuration steps a plain boot runs after quib_Init, in this order: select oscillators,
// set propagation, configuration complete.
const std::vector<unsigned int> QuibSim::kBootSteps = {QUIB::e_select_oscillators, QUIB::e_set_propagation,
                                                       QUIB::e_config_complete};

QuibSim::QuibSim(const Options& options) : m_options(options) {}

QuibSim::~QuibSim() = default;

void QuibSim::setUpEnvironment() {
  const std::string& configDir = m_options.configDir;
  // The library reads the string-id table at the first lookup after these
  // are set.
  setenv("FACADEXMLPATH", configDir.c_str(), 1);
  setenv("FACADEFILELIST", "FileList.bin", 1);
  std::printf("configuration: %s\n", configDir.c_str());
  // The XML tree dumps of errors: a ring of four files in the build tree
  // unless the environment names one (an installed quibsim has none).
  if ((std::getenv("KVOM_DUMPXML_FILENAME") == nullptr || std::getenv("KVOM_DUMPXML_FILECOUNT") == nullptr) &&
      !m_options.dumpDir.empty()) {
    std::error_code ignored;
    // A folder that cannot be made is not reported here; passing the error code keeps
    // create_directories from throwing.
    std::filesystem::create_directories(m_options.dumpDir, ignored);
    setenv("KVOM_DUMPXML_FILENAME", (m_options.dumpDir + "/kavdump").c_str(), 1);
    // The ring is set only when one of the two variables is missing and a dump folder is
    // configured; both are then overwritten together.
    setenv("KVOM_DUMPXML_FILECOUNT", "4", 1);
  }
  const char* dumpBase = std::getenv("KVOM_DUMPXML_FILENAME");
  const char* dumpCount = std::getenv("KVOM_DUMPXML_FILECOUNT");
  // Reports the ring actually in effect, whether it came from the environment or was set just
  // above.
  if (dumpBase != nullptr && dumpCount != nullptr)
    std::printf("tree dumps: %s*.xml (%s files)\n", dumpBase, dumpCount);
  else
    std::printf("tree dumps: none (KVOM_DUMPXML_FILENAME and KVOM_DUMPXML_FILECOUNT name no ring)\n");
  // The simulated machine: the default one unless RAVO_SIM_MACHINE names another.
  const char* machine = std::getenv("RAVO_SIM_MACHINE");
  if (machine == nullptr || *machine == '\0') setenv("RAVO_SIM_MACHINE", m_options.machineFile.c_str(), 1);
  std::printf("machine: %s\n", std::getenv("RAVO_SIM_MACHINE"));
  const char* scale = std::getenv(TimeScale::kVariable);
  // The parsed value is discarded: only whether it parses matters for the warning, and factor()
  // below reports the scale in effect.
  unsigned int ignored = 0;
  if (scale != nullptr && *scale != '\0' && !TimeScale::parse(scale, ignored))
    std::fprintf(stderr, "quibsim: %s=%s is no number greater than 0 and at most 1: real time\n", TimeScale::kVariable,
                 scale);
  std::printf("time scale: %s%s\n", TimeScale::toString(TimeScale::factor()).c_str(),
              TimeScale::factor() == TimeScale::kRealTime ? " (real time)" : "");
}

// The cards as the firmware's targeting sees them before the boot: a card
// that does not work is deconfigured (not functional), an absent one pulled.
void QuibSim::applyCardStates() {
  // A card that is plugged and functional is left as the machine has it. A pulled card is marked
  // absent; any other state is marked present but not functional.
  for (int card = 0; card < 2; ++card) {
    const kav::SlotStatus_t state = m_options.cards[card];
    if (state == kav::e_Plugged_Functional) continue;
    // done is false when the machine has no target with that id; the report notes this and the run
    // goes on.
    const bool done = state == kav::e_NotPlugged ? ravosim::setTargetPresent(kCardTargetIds[card], false)
                                                 : ravosim::setTargetFunctional(kCardTargetIds[card], false);
    std::printf("card %d (slot 0x%X): %s%s\n", card, kCardSlots[card],
                state == kav::e_NotPlugged ? "pulled" : "deconfigured (present, not functional)",
                done ? "" : " - no such card on this machine");
  }
}

unsigned int QuibSim::runStep(unsigned int step) {
  // The step number is passed on as the library's step type. The result is printed in hex and
  // returned, and boot() goes on whatever it is.
  const uint32_t rc = QUIB::quib_clkCardConfig(static_cast<QUIB::clkCardConfig_t>(step));
  std::printf("QUIB::quib_clkCardConfig(%u, %s) rc=0x%08X\n", step, stepName(step), rc);
  std::fflush(stdout);
  return rc;
}

bool QuibSim::boot(const std::vector<unsigned int>& steps) {
  uint32_t entry = 0;
  {
    Progress wait("QUIB::quib_Init(0): start, card announcements, initial configuration", m_options.progress);
    entry = QUIB::quib_Init(0);
  }
  std::printf("QUIB::quib_Init(0): last entry committed 0x%08X%s\n", entry, entry == 0 ? " (none)" : "");
  std::fflush(stdout);
  for (unsigned int step : steps) {
    // A stop request is checked between steps, not during one: a step already running completes
    // first.
    if (m_signals->requested()) {
      std::printf("boot interrupted: configuration steps left out\n");
      return false;
    }
    runStep(step);
  }
  // True only when every step ran and no stop was requested, including one that arrived during the
  // last step.
  return !m_signals->requested();
}

void QuibSim::stopLibrary() {
  // Nothing buffered may reach a process the library starts.
  std::fflush(stdout);
  uint32_t rc = 0;
  {
    Progress wait("QUIB::quib_Stop", m_options.progress);
    rc = QUIB::quib_Stop();
  }
  std::printf("QUIB::quib_Stop rc=0x%08X\n", rc);
  std::fflush(stdout);
}

// The cards activated now are deactivated before the last stop: the
// machine of the next run starts at power-on, its cards unpowered, and
// their state bytes say so.
int QuibSim::deactivateCards() {
  int failures = 0;
  for (const KavPtr<PowerControl>& card : powerControls()) {
    PowerControl::FruActivationState_t state = PowerControl::DEACTIVATED;
    // Cards whose state cannot be read, or that are not fully activated (including ones still
    // activating or deactivating), are skipped and not counted as failures.
    if (card->getActivationState(state) != 0 || state != PowerControl::ACTIVATED) continue;
    ErrorData deactivated = card->deactivate(false);
    std::printf("deactivating slot 0x%X: rc=0x%08X\n", card->getSlotId(), deactivated.getRcWithoutLogFlag());
    // Each failed deactivation counts once toward the caller's failure total.
    if (deactivated != 0) ++failures;
  }
  return failures;
}

void QuibSim::printDetails() {
  std::set<unsigned int> functional;
  std::set<unsigned int> doNotUse;
  kav::getFunctionalCardSlots(functional);
  kav::getDoNotUseCardSlots(doNotUse);
  std::printf("configuration state: complete=%s minimum complete=%s\n", is_config_complete() ? "yes" : "no",
              is_minimum_config_complete() ? "yes" : "no");
  std::printf("functional card slots: %s\n", slotList(functional).c_str());
  std::printf("do-not-use card slots: %s\n", slotList(doNotUse).c_str());
  printEngines();
  printSignals();
  printTree();
}

void QuibSim::printHardware() {
  printStateTables();
  printActivationStates();
  printCrcRegisters();
  printPlls();
  printLookupTables();
  printClockDomains();
}

void QuibSim::printConnect() {
  QbinDebugServer* server = QbinDebugServer::getInstance();
  if (server->isRunning()) {
    in_addr address;
    // getBoundAddress is taken as host order and converted to network order for inet_ntop; for
    // example, 0x7F000001 prints 127.0.0.1.
    address.s_addr = htonl(server->getBoundAddress());
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address, text, sizeof text);
    std::printf("debug server listening on %s port %u\n", text, server->getBoundPort());
    // Bound to every address: kavdbg's default host reaches it.
    const std::string host = server->getBoundAddress() == 0 ? std::string() : std::string("--host ") + text + " ";
    std::printf("connect: kavdbg %s--port %u status\n", host.c_str(), server->getBoundPort());
  } else {
    std::printf("debug server not running (see KAV_DEBUG_SERVER, KAV_DEBUG_SERVER_ADDRESS, "
                "KAV_DEBUG_SERVER_PORT)\n");
  }
  std::printf("serving until Ctrl-C (SIGINT) or SIGTERM\n");
  std::fflush(stdout);
}

int QuibSim::run() {
  // Before any thread of the library or the simulator starts.
  StopSignals signals;
  // boot() reads the stop requests through m_signals, which points at this local object for the
  // run.
  m_signals = &signals;
  // A scenario file is read whole before anything runs: a bad one changes
  // nothing.
  std::unique_ptr<ScenarioRunner> scenario;
  if (!m_options.scenarioFile.empty()) {
    scenario.reset(new ScenarioRunner(*this));
    std::string error;
    if (!scenario->load(m_options.scenarioFile, error)) {
      std::fprintf(stderr, "quibsim: %s\n", error.c_str());
      // Exit code 2 for a scenario that does not load, returned before the environment or the
      // library is touched. The normal run exits with 0 or 1.
      return 2;
    }
  }

  setUpEnvironment();

  // Everything the library logs from here on.
  LogRecorder log;
  // Installed before any library call, so every error and event from the boot on reaches the
  // recorder. It is uninstalled after quib_Stop, while the local recorder still exists.
  LogSink::install(&log);

  int failures = 0;
  if (scenario) {
    // A scenario run skips the monitor socket, the card states and the boot below. Afterwards it
    // shuts down in the same order as the normal run and exits with the scenario's result.
    const int result = scenario->run();
    failures += deactivateCards();
    stopLibrary();
    LogSink::install(nullptr);
    log.print();
    printFirmwareErrorLog();
    scenario->printOutcome();
    return result;
  }

  // While it serves, ravosim reaches the simulated machine through the
  // monitor socket.
  quibsim::MonitorCommands monitorCommands;
  // The handler captures monitorCommands by reference. monitorCommands is declared first, so it
  // outlives the server, and monitor.stop() below ends the serving thread before either is
  // destroyed.
  quibsim::MonitorServer monitor([&](const std::string& line) { return monitorCommands.handleLine(line); });
  // With once set no socket is opened. A start failure only prints a line, and the run goes on
  // without the monitor.
  if (!m_options.once) monitor.startAndReport(quibsim::MonitorSocketPath::resolve());

  applyCardStates();
  const bool builtIn = m_options.failover || m_options.clocks;
  // A built-in scenario makes its selection itself: no configuration steps
  // unless asked for.
  const std::vector<unsigned int> steps =
      m_options.stepsGiven ? m_options.steps : builtIn ? std::vector<unsigned int>() : kBootSteps;
  // Example: with failover set and no steps given, the list is empty and only quib_Init runs. With
  // no built-in scenario and no steps given, the three kBootSteps run. Steps that are given are
  // always used.
  const bool booted = boot(steps);
  if (booted) {
    printDetails();
    // Only cards in functional slots are activated, when activate or failover is set; each failed
    // activation counts once.
    if (m_options.activate || m_options.failover) {
      std::set<unsigned int> functional;
      kav::getFunctionalCardSlots(functional);
      for (const KavPtr<PowerControl>& card : powerControls()) {
        if (functional.count(card->getSlotId()) == 0) continue;
        ErrorData activated = card->activate(false);
        std::printf("activating slot 0x%X: rc=0x%08X\n", card->getSlotId(), activated.getRcWithoutLogFlag());
        if (activated != 0) ++failures;
      }
    }
    // Each later stage checks for a stop request first, so a Ctrl-C during one stage skips the
    // rest and goes straight to shutdown.
    if (m_options.failover && !signals.requested()) {
      FailoverScenario failover;
      failures += failover.run();
    }
    if (m_options.clocks && !signals.requested()) {
      ClocksScenario clocks;
      failures += clocks.run();
    }
    if (!signals.requested()) {
      printHardware();
      ClockStatusTable::print();
    }
    if (!m_options.once && !signals.requested()) {
      printConnect();
      // Blocks until SIGINT or SIGTERM arrives; meanwhile the monitor keeps serving on its own
      // thread.
      signals.wait();
    }
  }
  // The monitor stops before the cards are deactivated and the library stopped, so no request
  // reaches the machine while it shuts down.
  monitor.stop();
  // Runs while the library is still up, before quib_Stop; its failures add to the exit code.
  failures += deactivateCards();
  stopLibrary();
  LogSink::install(nullptr);
  log.print();
  printFirmwareErrorLog();
  m_signals = nullptr;
  // Exit 0 only when no activation, built-in scenario or deactivation failed.
  return failures == 0 ? 0 : 1;
}
