// The firmware adapter: the layer through which the service-processor
// firmware drives the library. It decides whether this service processor
// owns the clock hardware, starts and stops the library, announces the two
// oscillator cards, runs the clock-card configuration steps through the
// oscillator interface, records failures in the platform's error log and
// offers numeric debug commands.
//
//   QUIB::quib_Init(0);                         // primary: start, announce, finish
//   QUIB::quib_clkCardConfig(QUIB::e_select_oscillators);
//   QUIB::quib_clkCardConfig(QUIB::e_set_propagation);
//   QUIB::quib_clkCardConfig(QUIB::e_config_complete);
//   ...
//   QUIB::quib_Stop();
//
// Nothing throws. A failure is a trace line and, where a card or a step is
// at fault, an entry of the platform's error log (component 0xCC00). Calls
// that commit their entries themselves return the id of the last entry
// they committed (0: none); calls that hand an entry to the caller return
// it uncommitted (null: none), and the caller commits or deletes it.
#ifndef QUIB_QUIB_H
#define QUIB_QUIB_H

#include <atomic>
#include <cstdint>

#include "kav/kavosc.h"
#include "kav/tree/objects/KavExport.h"

namespace fw {
class ErrorLog;
class Target;
}  // namespace fw

namespace QUIB {

// The clock-card configuration steps the firmware requests. Values 4, 9,
// 11, 13 and 14 have no step; they, like any value above 15, are only
// traced.
enum clkCardConfig_t : unsigned int {
  // Propagation off; the cards' sets selected redundantly when both cards
  // are functional, else the set of the functional card alone.
  e_select_oscillators = 0,
  e_finish_initial_config = 1,  // kav::finish_initial_config
  e_config_complete = 2,        // the clock configuration is complete
  // Spreading off, propagation off, nothing selected.
  e_deselect_all = 3,
  e_config_disturbed = 5,     // the clock configuration is no longer complete
  e_disable_propagation = 6,  // propagation off
  // Propagation of every functional processor chip's switch-over when both
  // controls see exactly one oscillator.
  e_set_propagation = 7,
  e_spreading_on = 8,  // down by 0.4 %
  // Calls out a card whose set was switched away from, and makes the set
  // that drives the clocks the selected set of a redundant pair again.
  e_switch_clocks = 10,
  e_read_status = 12,
  e_config_complete_read_status = 15
};

// The error-log id of a pending checkstop analysis, set by the firmware;
// while it is not 0 a hardware state change starts no clock test.
extern KAV_EXPORT std::atomic<uint32_t> g_chkStopPlid;

// Mode 99: forgets that the library was started and returns 0. Any other
// mode, on the primary service processor only (a backup does nothing and
// returns 0): the first call starts the library and subscribes to the
// platform's clock-error event; every call announces both oscillator cards
// (a missing card is logged with a callout); the first call then finishes
// the initial configuration, later calls wait 5 s instead. Returns the id of
// the last entry it committed, 0 when none.
KAV_EXPORT uint32_t quib_Init(int mode);

// Stops the library and drops the clock-error subscription. Returns 0.
KAV_EXPORT uint32_t quib_Stop();

// Announces the card of `slot` (0x10 card 0, 0x11 card 1) with `status`
// (kav::SlotStatus_t). Null, or the uncommitted hardware entry of the
// failure, with a callout of the card when the platform reports it
// functional.
KAV_EXPORT fw::ErrorLog* quib_SndPlug(unsigned int slot, unsigned int status);

// One clock-card configuration step. Codes of the oscillator calls are
// traced; entries a step creates are committed by it. Returns 0.
KAV_EXPORT uint32_t quib_clkCardConfig(clkCardConfig_t step);

// After a change of the service processors' roles: the configuration is
// disturbed, the library stopped and initialised again, and, when that
// committed no entry, the configuration is complete. Returns the id of the
// entry the initialisation committed last, 0 when none.
KAV_EXPORT uint32_t quib_Failover();

// The service processor came up from power-off: scratchpad contents of an
// earlier life are not trusted.
KAV_EXPORT void quib_setColdStart(bool coldStart);

// The card type of the card in `slotId`. Returns 0; every slot holds card
// type 0x20B20001.
KAV_EXPORT unsigned int quib_getCT(unsigned int slotId, int& cardType);

// The hardware level of the card in `slotId`. Returns 0; every card has
// hardware level 1.
KAV_EXPORT unsigned int quib_getHwl(unsigned int slotId, int& hardwareLevel);

// A hardware state change was reported (traced only).
KAV_EXPORT void quib_HdwStateChange();
// The same, on the firmware's dispatcher: runs the clock test while the
// clock configuration is complete, this service processor is the primary
// one and no checkstop analysis is pending; an entry it returns is
// committed.
KAV_EXPORT void quib_HdwStateChange_Dispatched();

// The platform target of the oscillator card that drives the reference
// clock now: within 300 s after a selection, the card of the set selected
// before it; otherwise the card of the current set. Null with `target` set,
// or an uncommitted entry (0xCC63 status unreadable, 0xCC64 no functional
// card of that set) with `target` null.
KAV_EXPORT fw::ErrorLog* quib_getActiveRefClkTarget(fw::Target*& target);

// Sets the cycle time of the clock domains of type 1 (picoseconds; 0 is
// refused with -1). With `check` 1 and no PLL reporting a cycle time, or
// any other non-zero `check`, the cycle time is forced into `range`;
// otherwise it is steered. Returns the oscillator interface's code.
KAV_EXPORT int oscillator_set_cycle_times(unsigned int cycleTime, unsigned char check,
                                          kavosc::CycleTimeRange_t range);

// Numeric debug commands; each prints to standard output what it does or
// what failed. `text` is not used.
//   0xCC01  a2 0: take card 0 (a1 1) or card 1 (a1 2) out: the other set
//           alone, propagation off, the card announced as not plugged;
//           a2 1: bring card 0 (a1 0x10) or card 1 (a1 0x20) back: announced
//           functional, once built the set that ran alone redundant, step 7
//   0xCC34  quib_Init(0)
//   0xCC35  steer the cycle time to a1 ps (0: 7500)
//   0xCC36  nothing
//   0xCC66  initial setup: step 3, stop, init, 7500 ps, step 0, step 8
//   0xCC69 / 0xCC6A  unplug / plug card 0 (set B alone)
//   0xCC6C / 0xCC6D  unplug / plug card 1 (set A alone)
//   0xCC6F  spreading: a1 0 off; else a2 & 0xF00 0x200 up, 0x300 center,
//           otherwise down, by a2 & 31 tenths of a percent
//   0xCC70  step 10 (switch clocks)
//   0xCC71  the identifying attribute of the active reference clock's card
//   0xCC80  quib_Stop
//   0xCC90  the clock test
KAV_EXPORT void quibDebug(unsigned int cmd, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4,
                          unsigned int a5, unsigned int a6, unsigned int a7, char* text);

// The last clock error seen (-1 when none), in `lastError`; returns the
// same value.
KAV_EXPORT int quibLookForRefClockError(unsigned int& lastError);

}  // namespace QUIB

#endif
