// Every call of the oscillator interface as the firmware makes it: the
// library started on the default simulated machine through kav/kav.h (both
// cards announced functional, the initial configuration finished) and set A
// selected redundantly through kav/kavosc.h (selection byte 0x11: the
// selection activates both cards; set A's card 0 runs in mode 1, set B's
// card 1 stands by in mode 2). Nothing but the exported functions and the
// simulator's control interface is used. The simulator keeps its persistent
// state in a folder of the run's own, removed at the end.
//
// Per call, besides the caller's CPU time (the CPU column: the benchmark's
// thread, which makes the calls; every function runs on the caller's
// thread, the library's own threads are not counted):
//   p50_us, p99_us, max_us   wall time of single calls;
//   transfers, bus_us        I2C transfers and modelled bus time on both
//                            cards' ports (reset before the loop);
//   min_transfers, min_bus_us   the least the call needs (below);
//   scp_writes               scratchpad writes (the state tables).
// A transfer's modelled bus time is 9 bit times at 100 kHz (90 us) for each
// byte on the bus: a write sends the address, the offset and the data; a
// read sends the address and the offset, then the address again and reads
// the data.
//
// The least each call needs, with both cards active (set A in mode 1, set
// B in mode 2), each card with one clock domain of type 1:
//   read_status      what the status reports of each card's clock domain
//                    is held in the PLL's registers 1..4 (pattern,
//                    spreading, error flags) and the redundancy chip's
//                    registers 1..10 (control, outputs, input select and
//                    disables, frequency check, error flags, selected
//                    input): one block read of each per card, 2 x 2
//                    transfers, 2 x ((3 + 4) + (3 + 10)) bytes = 3600 us.
//                    The steering flag and spreading set-up come from the
//                    card's state table, the clock-enable inputs and the
//                    controls from digital I/O.
//   get_cycle_time, read_spreading_setup
//                    the recorded values (state table): no transfer.
//   read_synch_lost_counts   the readings of the selected control unit's
//                    input (digital I/O): no transfer.
//   steer            1000 <-> 995 ps is three feedback counts; the PLL is
//                    stepped one count at a time (it stays locked), on both
//                    cards: 3 writes of registers 1..2 (2 + 2 bytes) per
//                    card, and after the steps one reset of the PLL's
//                    latched error flags (2 + 1 bytes) so that the steps do
//                    not count as a lock loss: 2 x 4 transfers,
//                    2 x (3 x 4 + 3) bytes = 2700 us. Spreading is off in
//                    this case: nothing to stop and restart.
//   setup_spreading  down 0.5 % <-> off: 0.5 % of N 640 is 3 counter steps
//                    ((640 x 5 + 500) / 1000), and the chip is moved one
//                    step at a time so that the clock never jumps: 3 writes
//                    of the PLL's register 3 (2 + 1 bytes; direction and
//                    amount in one byte) on the card that drives the
//                    clocks (mode 1); the standby card has the set-up
//                    recorded only and spreads once selected: 3 transfers,
//                    810 us.
//   set_debug_mode   a field of the redundant state table: no transfer.
//   select           of the set and mode already selected: recorded as
//                    preferred (a field of the state table): no transfer.
//
// The library's delays run at QUIB_TIME_SCALE (0.1 unless the environment
// sets another), as in the end-to-end tests: the steering's 10 ms wait
// after the steps takes 1 ms of a steer's wall time, each 50 ms step of a
// spreading change 5 ms; neither takes CPU time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "ravo_sim_control.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPorts[] = {"/dev/iic/L01C0E05P00", "/dev/iic/L02C0E05P00"};
const unsigned int kCards[] = {0x10, 0x11};
const int kStartupLimitMs = 30000;
// A byte on the bus: 9 bit times at 100 kHz.
const double kByteUs = 90.0;

[[noreturn]] void fail(const char* what, unsigned int rc = 0) {
  std::fprintf(stderr, "kavosc_bench: %s (rc=0x%08X)\n", what, rc);
  std::abort();
}

// The started library with set A selected redundantly; stopped by stop().
class Library {
 public:
  Library() : m_state("kavosc-bench") {
    if (m_state.path().empty()) fail("no folder for the simulator's state");
    setenv("FACADEXMLPATH", QUIB_BUILD_DIR "/config", 1);
    setenv("FACADEFILELIST", "FileList.bin", 1);
    setenv("RAVO_SIM_MACHINE", QUIB_SOURCE_DIR "/config/machine/default.xml", 1);
    setenv("RAVO_SIM_STATE_DIR", m_state.path().c_str(), 1);
    setenv("QUIB_TIME_SCALE", "0.1", 0);
    int rc = kav::start(kav::PHE_Domain, true);
    if (rc != 0) fail("kav::start failed", static_cast<unsigned int>(rc));
    for (unsigned int slot : kCards)
      if ((rc = kav::send_card_plug(slot, kav::e_Plugged_Functional)) != 0)
        fail("card not announced", static_cast<unsigned int>(rc));
    if ((rc = kav::finish_initial_config()) != 0) fail("initial configuration not finished", rc);
    // The oscillator handler answers 0x700B until it has started up.
    kavosc::RedundantOscillatorStatus_t status{};
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kStartupLimitMs);
    unsigned int osc = 0;
    while ((osc = kavosc::oscillator_read_status(status) & 0x7FFFFFFFu) == 0x700B && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (osc != 0) fail("the oscillator interface is not ready", osc);
    if ((osc = kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT)) != 0)
      fail("set A not selected", osc);
    if ((osc = kavosc::oscillator_read_status(status)) != 0 || status.currentOscCardSet != kavosc::OSC_CARD_SET_A ||
        status.currentSelectionMode != kavosc::OSC_SELECTION_REDUNDANT)
      fail("set A not selected redundantly", osc);
    for (const kavosc::OscCardStatus_t& card : status.cards)
      if (card.cardState != 1) fail("a card is not active", card.slotId);
    ravosim::setTransactionLog(false);
    m_started = true;
  }

  void stop() {
    if (!m_started) return;
    // The cards' clocks off, then the library.
    kavosc::oscillator_select(kavosc::OSC_CARD_SET_BOTH, kavosc::OSC_SELECTION_DESELECT_ALL);
    kav::stop();
    m_started = false;
  }

 private:
  testsupport::TempDir m_state;
  bool m_started = false;
};

Library*& started() {
  static Library* library = nullptr;
  return library;
}

Library& library() {
  if (started() == nullptr) started() = new Library();
  return *started();
}

// Runs `call(iteration)` once per iteration; it returns the call's code.
template <class Call>
void measure(benchmark::State& state, double minTransfers, double minBytes, Call call) {
  library();
  std::vector<double> us;
  us.reserve(4096);
  ravosim::resetBusTime();
  const uint64_t scratchpad = ravosim::scratchpadWrites();
  uint64_t i = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const unsigned int rc = call(i++);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (rc != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "the call failed: rc=0x%08X", rc);
      state.SkipWithError(text);
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  benchsupport::reportPercentiles(state, us);
  state.counters["transfers"] = static_cast<double>(benchsupport::busTransfers(kPorts)) / n;
  state.counters["bus_us"] = static_cast<double>(benchsupport::busTimeNs(kPorts)) / 1000.0 / n;
  state.counters["min_transfers"] = minTransfers;
  state.counters["min_bus_us"] = minBytes * kByteUs;
  state.counters["scp_writes"] = static_cast<double>(ravosim::scratchpadWrites() - scratchpad) / n;
}

void BM_ReadStatus(benchmark::State& state) {
  measure(state, 4, 2 * ((3 + 4) + (3 + 10)), [](uint64_t) {
    kavosc::RedundantOscillatorStatus_t status{};
    const unsigned int rc = kavosc::oscillator_read_status(status);
    benchmark::DoNotOptimize(status);
    return rc;
  });
}
BENCHMARK(BM_ReadStatus)->Unit(benchmark::kMicrosecond);

void BM_GetCycleTime(benchmark::State& state) {
  measure(state, 0, 0, [](uint64_t) {
    unsigned int cycleTime = 0;
    const unsigned int rc = kavosc::oscillator_get_cycle_time(cycleTime);
    return rc == 0 && cycleTime != 1000 ? 0x7000u : rc;
  });
}
BENCHMARK(BM_GetCycleTime)->Unit(benchmark::kMicrosecond);

void BM_ReadSpreadingSetup(benchmark::State& state) {
  measure(state, 0, 0, [](uint64_t) {
    kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
    unsigned int value = 0;
    const unsigned int rc = kavosc::oscillator_read_spreading_setup(direction, value);
    benchmark::DoNotOptimize(value);
    return rc;
  });
}
BENCHMARK(BM_ReadSpreadingSetup)->Unit(benchmark::kMicrosecond);

void BM_ReadSynchLostCounts(benchmark::State& state) {
  measure(state, 0, 0, [](uint64_t) {
    kavstl::vector<unsigned int> counts;
    const unsigned int rc = kavosc::oscillator_read_synch_lost_counts(0, counts);
    return rc == 0 && counts.size() != 1 ? 0x7000u : rc;
  });
}
BENCHMARK(BM_ReadSynchLostCounts)->Unit(benchmark::kMicrosecond);

// 1000 -> 995 ps and back in turn (an even count of iterations ends at
// 1000 ps).
void BM_SteerCycleTime(benchmark::State& state) {
  measure(state, 8, 2 * (3 * (2 + 2) + (2 + 1)),
          [](uint64_t i) { return kavosc::oscillator_steer_cycle_time(i % 2 == 0 ? 995 : 1000); });
  kavosc::oscillator_steer_cycle_time(1000);
}
BENCHMARK(BM_SteerCycleTime)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Down 0.5 % and off in turn.
void BM_SetupSpreading(benchmark::State& state) {
  measure(state, 3, 3 * (2 + 1), [](uint64_t i) {
    return i % 2 == 0 ? kavosc::oscillator_setup_spreading(kavosc::SPREADING_DOWN, 5)
                      : kavosc::oscillator_setup_spreading(kavosc::SPREADING_OFF, 0);
  });
  kavosc::oscillator_setup_spreading(kavosc::SPREADING_OFF, 0);
}
BENCHMARK(BM_SetupSpreading)->Unit(benchmark::kMicrosecond)->Iterations(200);

// On and off in turn.
void BM_SetDebugMode(benchmark::State& state) {
  measure(state, 0, 0, [](uint64_t i) { return kavosc::oscillator_set_debug_mode(i % 2 == 0); });
  kavosc::oscillator_set_debug_mode(false);
}
BENCHMARK(BM_SetDebugMode)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Set A redundant again: recorded as preferred only.
void BM_SelectCurrent(benchmark::State& state) {
  measure(state, 0, 0, [](uint64_t) {
    return kavosc::oscillator_select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT);
  });
}
BENCHMARK(BM_SelectCurrent)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (started() != nullptr) {
    started()->stop();
    delete started();
  }
  return 0;
}
