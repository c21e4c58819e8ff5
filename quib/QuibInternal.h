// The adapter's state and the helpers its sources share: the flags of the
// library's and the clock configuration's progress, the mutex of the clock
// test, the identifiers of its error-log entries and the oscillator cards'
// platform targets.
#ifndef QUIB_QUIBINTERNAL_H
#define QUIB_QUIBINTERNAL_H

#include <atomic>
#include <cstdint>
#include <mutex>

namespace fw {
class ErrorLog;
class Target;
}  // namespace fw

namespace QUIB {

// 1 once quib_Init has started the library and run the initial
// configuration; cleared by quib_Init(99).
extern std::atomic<uint32_t> quib_been_run;

// 1 while the clock-card configuration is complete (clock testing and
// clock debug collection allowed); 0 at load. The configuration steps set
// and clear it; other threads read it.
extern std::atomic<uint32_t> quib_config_been_run;

// Serialises the clock debug collection with the adapter's clock test.
extern std::mutex g_exclusiveAccessMutex;

// The trace buffers every error-log entry of the adapter collects, in this
// order.
constexpr const char* kLogTraceBuffers[] = {"QBER", "KAVE", "QBIN", "KAVD", "KAVT", "KAVI", "KAVL"};

// The adapter's component in the platform's error log, the severity of its
// hardware entries and the commit action.
constexpr uint16_t kQuibComponent = 0xCC00;
constexpr uint8_t kQuibSeverity = 64;
constexpr uint16_t kQuibCommitAction = 0xA000;
// The action of the entry of a failed clock-error subscription.
constexpr uint16_t kSubscribeCommitAction = 0x2000;

// Reason codes.
constexpr uint16_t kReasonCardMissing = 0xCC52;      // card missing, plug failed
constexpr uint16_t kReasonPlugCallFailed = 0xCC55;   // software error record
constexpr uint16_t kReasonStatusUnreadable = 0xCC63;
constexpr uint16_t kReasonNoActiveRefClock = 0xCC64;

// Modules: the adapter function that made the entry.
constexpr uint8_t kModuleSndPlug = 1;
constexpr uint8_t kModuleClkCardConfig = 2;
constexpr uint8_t kModuleInit = 4;
constexpr uint8_t kModuleGetActiveRefClkTarget = 8;

// The hardware callout of a card: priority, gard type; the procedure
// callout of a missing card.
constexpr uint8_t kCalloutPriority = 6;
constexpr uint32_t kCalloutGardType = 227;
constexpr uint32_t kCalloutProcedure = 87;

// The oscillator cards' slots.
constexpr unsigned int kCard0Slot = 0x10;
constexpr unsigned int kCard1Slot = 0x11;

// The platform target of the card in `slot` (its position + 16 is the
// slot): with mode 1 only while the platform reports it functional, with 0
// only while it is present; null otherwise.
fw::Target* getClockTarget(unsigned int slot, int mode);

// The card's target whatever its state, null when the platform has none.
fw::Target* cardTarget(unsigned int slot);

// Collects the adapter's trace buffers into the entry.
void collectTraces(fw::ErrorLog& log);

// Commits the entry (component 0xCC00) and traces its id; returns the id.
uint32_t commitLog(fw::ErrorLog*& log, uint8_t severity, uint16_t action, const char* what);

// quib_Init's announcement of card 0 and then card 1, as functional,
// do-not-use or not plugged by what the platform reports; a missing card
// and a failed plug are committed entries. Returns the id of the last entry
// committed, 0 when none.
uint32_t announceOscillatorCards();

// The clock test (`systemStateIsRuntime` 1 in system state 9): in this
// build a call that finds nothing and returns no entry. Takes the
// exclusive-access mutex.
fw::ErrorLog* quib_clock_test(int systemStateIsRuntime);

}  // namespace QUIB

#endif
