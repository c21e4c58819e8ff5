/*
 * Drives the two oscillator cards of the reference clock through the kav and kavosc libraries,
 * turning failures into fw::ErrorLog entries committed through commitLog. quib_Init runs only on
 * the primary service processor: on the first call it starts kav, subscribes the last-clock-error
 * record, announces both cards' plug state and finishes the initial configuration; later calls
 * only re-announce. quib_clkCardConfig runs the numbered steps that select card sets, set
 * propagation, spreading and clock switching. Two atomics carry the state between entries:
 * quib_been_run marks the start done, quib_config_been_run marks the configuration complete.
 * quibDebug maps debug command codes onto these same entries.
 */
#include "quib/Quib.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "fw/AbortableSleep.h"
#include "fw/ErrorLog.h"
#include "fw/ErrorLogRepository.h"
#include "fw/Target.h"
#include "fw/Targeting.h"
#include "fw/ViewService.h"
#include "kav/kav.h"
#include "kav/kavosc.h"
#include "kav/runtime/ColdStart.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/TimeScale.h"
#include "quib/QuibInternal.h"
#include "quib/g_lastClockError_t.h"

// The cold-start flag of the process; the scratchpad layer reads it.
std::atomic<bool> g_coldStart(false);

namespace QUIB {

// 1 once quib_Init has started kav; quib_Init(kForgetStart) sets it back to 0 so the next
// quib_Init does the full start again.
std::atomic<uint32_t> quib_been_run{0};
// 1 means the clock configuration is complete. Steps 0, 3, 7, 10 and config_disturbed clear it;
// config_complete, config_complete_read_status and step 7 set it. quib_collectDebugInfo and
// quib_HdwStateChange_Dispatched act only while it is 1.
std::atomic<uint32_t> quib_config_been_run{0};
// A nonzero value stops quib_HdwStateChange_Dispatched from running the clock test; this file only
// reads it.
std::atomic<uint32_t> g_chkStopPlid{0};
// Held by quib_clock_test and quib_collectDebugInfo so they never run at the same time.
std::mutex g_exclusiveAccessMutex;

namespace {

const int kCardType = 0x20B20001;
const int kHardwareLevel = 1;
// quib_Init's mode that only forgets the start.
const int kForgetStart = 99;
// The system state in which the clock test runs in its runtime mode.
const uint32_t kRuntimeSystemState = 9;
// How long after a selection the set selected before it still counts as
// the one driving the reference clock.
const uint64_t kSelectionSettleSeconds = 300;
// The abortable sleeps: time and role-check period (ms).
const uint32_t kReannounceSleepMs = 5000, kReannounceCheckMs = 10;
// Given unscaled; sleepAbortable passes both the time and the check period through
// TimeScale::delayMs.
const uint32_t kPlugSleepMs = 2000, kPlugCheckMs = 1000;
const uint32_t kPreferredSleepMs = 100, kPreferredCheckMs = 1000;
// How long 0xCC01 waits for a card it brought back to be built (ms).
const uint32_t kBuildWaitLimitMs = 60000;
// The cycle time of the debug commands (ps).
const unsigned int kDefaultCycleTime = 7500;

// User data of the entries that call out a card.
const uint64_t kInitCard0UserData = 4, kInitCard1UserData = 20;
// The user data tells apart entries from plug failures, from step 10 and, in announceCard, from a
// missing card 0 or card 1.
const uint64_t kSndPlugUserData = 1;
const uint64_t kSwitchClocksUserData = 32;

// Gives the printed name of a kav slot status; any other value prints as unknown.
const char* statusName(unsigned int status) {
  switch (status) {
    case kav::e_NotPlugged: return "e_NotPlugged";
    case kav::e_Plugged_DoNotUse: return "e_Plugged_DoNotUse";
    case kav::e_Plugged_Functional: return "e_Plugged_Functional";
    default: return "unknown";
  }
}

// A hardware entry for the card in `slot`: user data the card's identifying
// attribute (0 when the platform knows no such card) and `userData2`, a
// hardware callout of `callout` when there is one, the procedure callout of
// a missing card when asked, and the trace buffers.
fw::ErrorLog* cardLog(uint8_t module, unsigned int slot, uint64_t userData2, const fw::Target* callout,
                      uint8_t calloutSeverity, bool procedure) {
  // Looked up regardless of state, so the id is 0 only when no oscillator chip sits at the slot's
  // position.
  const fw::Target* card = cardTarget(slot);
  fw::ErrorLog* log =
      fw::ErrorLog::create(fw::ErrorLog::Hardware, module, kReasonCardMissing, card != nullptr ? card->id() : 0, userData2);
  // Callers pass a functional target or cardTarget; quib_SndPlug passes the functional target, so
  // a card that is not functional gets no hardware callout there.
  if (callout != nullptr) log->addHardwareCallout(*callout, kCalloutPriority, true, kCalloutGardType, calloutSeverity);
  if (procedure) log->addProcedureCallout(kCalloutProcedure, kCalloutPriority);
  collectTraces(*log);
  return log;
}

// The abortable sleep of the platform at the library's time scale; false
// (traced, entry deleted) when it ended early.
bool sleepAbortable(uint32_t ms, uint32_t checkMs) {
  // A null entry means the whole sleep ran; any entry means it ended early.
  fw::ErrorLog* log = fw::AbortableSleep::handleSleepAbort(TimeScale::delayMs(ms), TimeScale::delayMs(checkMs));
  if (log == nullptr) return true;
  KAV_TRACE(QBER, "handleSleepAbort(%u,%u) failed reason=%u", ms, checkMs, log->reason());
  // The entry is never committed: callers learn of the abort only through the false return.
  fw::ErrorLog::deleteLog(log);
  return false;
}

unsigned int readStatus(kavosc::RedundantOscillatorStatus_t& status, unsigned int step) {
  // Zeroed first, so after a failed read the caller sees all modes and inputs as zero rather than
  // leftovers.
  status = kavosc::RedundantOscillatorStatus_t{};
  const unsigned int rc = kavosc::oscillator_read_status(status);
  if (rc != 0)
    KAV_TRACE(QBER, "quib_clkCardConfig step %u: oscillator_read_status rc=0x%08X", step, rc);
  else
    KAV_TRACE(QBIN, "quib_clkCardConfig step %u: selection 0x%02X modes A=%u B=%u", step,
              status.currentOscCardSet | status.currentSelectionMode, status.controlA.oscSetMode,
              status.controlB.oscSetMode);
  return rc;
}

// Returns the handler's code unchanged; the caller's name only labels the trace.
unsigned int select(kavosc::OscCardSet_t set, kavosc::OscSelectionMode_t mode, const char* caller) {
  const unsigned int rc = kavosc::oscillator_select(set, mode);
  if (rc != 0)
    KAV_TRACE_STR(QBER, "%s: oscillator_select(0x%02X,%u) rc=0x%08X", caller, static_cast<unsigned int>(set),
                  static_cast<unsigned int>(mode), rc);
  else
    KAV_TRACE_STR(QBIN, "%s: oscillator_select(0x%02X,%u)", caller, static_cast<unsigned int>(set),
                  static_cast<unsigned int>(mode));
  return rc;
}

// True only when all four inputs read off; step 7 then leaves the configuration incomplete.
bool allInputsOff(const kavosc::RedundantOscillatorStatus_t& s) {
  return !s.controlA.osc0StatusOn && !s.controlA.osc1StatusOn && !s.controlB.osc0StatusOn &&
         !s.controlB.osc1StatusOn;
}

// Step 0: the card sets of the functional cards selected.
unsigned int selectOscillators() {
  // Propagation is turned off and the configuration marked incomplete before any selection
  // changes; the returned codes are ORed, so rc is nonzero if any call failed.
  unsigned int rc = kavosc::oscillator_disable_all_propagation();
  quib_config_been_run = 0;
  kavosc::RedundantOscillatorStatus_t s;
  rc |= readStatus(s, e_select_oscillators);
  // Only functional cards count: a present card that is deconfigured is treated like a missing
  // one.
  const bool card0 = getClockTarget(kCard0Slot, 1) != nullptr;
  const bool card1 = getClockTarget(kCard1Slot, 1) != nullptr;
  const unsigned int modeA = s.controlA.oscSetMode, modeB = s.controlB.oscSetMode;
  const char* caller = "quib_clkCardConfig step 0";
  if (card0 && card1) {
    // Set B running alone becomes the selected set of a redundant pair
    // (0x22 -> 0x21), set A running alone likewise (0x12 -> 0x11).
    bool bSelectedRedundant = modeB == kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY;
    // Only a successful select marks B as selected redundant; if it fails, set A is made redundant
    // below. If B was neither single nor primary and A was single, A receives the redundant
    // selection twice.
    if (modeB == kavosc::OSC_SET_MODE_SINGLE) {
      const unsigned int r = select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT, caller);
      rc |= r;
      bSelectedRedundant = r == 0;
    }
    if (modeA == kavosc::OSC_SET_MODE_SINGLE)
      rc |= select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT, caller);
    // Set A redundant, unless set B drives the clocks of a redundant pair
    // already: the handler refuses 0x21 -> 0x11, and both cards run
    // redundantly as they are. Moving the clocks to set A is the switch of
    // step 10.
    if (bSelectedRedundant)
      KAV_TRACE(QBIN, "quib_clkCardConfig step 0: set B stays the selected set of the redundant pair");
    else
      rc |= select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT, caller);
  } else if (card0) {
    // Only card 0 works: set B, if running alone, is first made redundant, then set A is selected
    // alone.
    if (modeB == kavosc::OSC_SET_MODE_SINGLE)
      rc |= select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT, caller);
    rc |= select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE, caller);
  } else if (card1) {
    // Mirror case for card 1: set A, if running alone, is made redundant, then set B runs alone.
    if (modeA == kavosc::OSC_SET_MODE_SINGLE)
      rc |= select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT, caller);
    rc |= select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE, caller);
  } else {
    // The configuration stays incomplete, and rc holds only the disable and read codes.
    KAV_TRACE(QBER, "quib_clkCardConfig step 0: no functional oscillator card, nothing selected");
  }
  return rc;
}

// Step 7: the switch-over propagation of every functional processor chip,
// when both controls see exactly one of their oscillators.
unsigned int setPropagation() {
  kavosc::RedundantOscillatorStatus_t s;
  // After a failed read the zeroed status has both inputs of each control equal, so no propagation
  // is set and allInputsOff keeps the configuration incomplete.
  unsigned int rc = readStatus(s, e_set_propagation);
  quib_config_been_run = 0;
  // Each control must see exactly one input. For example A osc0 on, osc1 off and B osc0 off, osc1
  // on passes; A with both on skips propagation.
  if (s.controlA.osc0StatusOn != s.controlA.osc1StatusOn && s.controlB.osc0StatusOn != s.controlB.osc1StatusOn) {
    for (fw::Target* node : fw::Targeting::nodes(fw::kResourceFunctional)) {
      // One entry per chip position 0 to 3, all off; only functional processor chips of the node
      // turn theirs on.
      kavstl::vector<kavosc::SwitchoverPropagationMode_t> modes(4, kavosc::PROPAGATION_OFF);
      for (fw::Target* chip :
           fw::Targeting::associated(*node, fw::kClassChip, fw::kTypeProcessor, fw::Targeting::Functional)) {
        if (chip->position() < modes.size())
          modes[chip->position()] = kavosc::PROPAGATION_ON;
        else
          KAV_TRACE(QBER, "quib_clkCardConfig step 7: chip 0x%08X position %u has no propagation entry", chip->id(),
                    chip->position());
      }
      // The group is the node's position attribute, as the hardware numbers its groups.
      const uint32_t group = fw::Targeting::nodeId(*node);
      const unsigned int r = kavosc::oscillator_set_propagation_mode(group, modes);
      KAV_TRACE(QBIN, "quib_clkCardConfig step 7: group %u propagation %u%u%u%u rc=0x%08X", group, modes[0], modes[1],
                modes[2], modes[3], r);
      rc |= r;
    }
  }
  // Set whenever any input reads on, even when the exactly-one test above skipped propagation.
  if (!allInputsOff(s)) quib_config_been_run = 1;
  return rc;
}

// Step 10: a card whose set was switched away from is called out, and the
// set driving the clocks becomes the selected set of a redundant pair.
unsigned int switchClocks() {
  // Cleared before reading; setPropagation at the end decides whether it is set again.
  quib_config_been_run = 0;
  kavosc::RedundantOscillatorStatus_t s;
  const unsigned int read = readStatus(s, e_switch_clocks);
  unsigned int rc = read;
  const unsigned int modeA = s.controlA.oscSetMode, modeB = s.controlB.oscSetMode;
  fw::ErrorLog* log = nullptr;
  // A failed read calls out card 0 through cardTarget, whatever its state, together with the
  // procedure callout.
  if (read != 0) {
    log = cardLog(kModuleClkCardConfig, kCard0Slot, kSwitchClocksUserData, cardTarget(kCard0Slot), kQuibSeverity,
                  true);
  } else if (modeA == kavosc::OSC_SET_MODE_OTHER_SINGLE && getClockTarget(kCard0Slot, 1) != nullptr) {
    log = cardLog(kModuleClkCardConfig, kCard0Slot, kSwitchClocksUserData, getClockTarget(kCard0Slot, 1),
                  kQuibSeverity, true);
  } else if (modeB == kavosc::OSC_SET_MODE_OTHER_SINGLE && getClockTarget(kCard1Slot, 1) != nullptr) {
    log = cardLog(kModuleClkCardConfig, kCard1Slot, kSwitchClocksUserData, getClockTarget(kCard1Slot, 1),
                  kQuibSeverity, true);
  }
  if (log != nullptr) {
    // Entries from a failed read are always committed; with both sets in mode 4, the entry made
    // for card 0 is deleted.
    if (read == 0 && modeA == kavosc::OSC_SET_MODE_OTHER_SINGLE && modeB == kavosc::OSC_SET_MODE_OTHER_SINGLE) {
      // Neither set selected alone: no selection to blame the card for.
      KAV_TRACE(QBER, "quib_clkCardConfig step 10: both sets in mode 4, callout 0x%08X discarded", log->id());
      fw::ErrorLog::deleteLog(log);
    } else {
      commitLog(log, kQuibSeverity, kQuibCommitAction, "quib_clkCardConfig step 10");
    }
  }
  const char* caller = "quib_clkCardConfig step 10";
  // B primary with A secondary: A is selected alone and then redundant, so A becomes the selected
  // set of the pair; the next branch does the same for B.
  if (modeB == kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY && modeA == kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY) {
    rc |= select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_SINGLE, caller);
    rc |= select(kavosc::OSC_CARD_SET_A, kavosc::OSC_SELECTION_REDUNDANT, caller);
  } else if (modeA == kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY && modeB == kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY) {
    rc |= select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE, caller);
    rc |= select(kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT, caller);
  }
  // Step 7 sets the configuration complete again unless every oscillator
  // input reads off.
  rc |= setPropagation();
  return rc;
}

// quib_Init's announcement of one card; returns the id of the entry it
// committed, 0 when none.
uint32_t announceCard(unsigned int slot) {
  const bool card0 = slot == kCard0Slot;
  // Card 0 uses codes 1 to 3 and card 1 codes 17 to 19: 1 means functional, 2 means do-not-use and
  // 3 means not plugged. For example, card 1 announced as do-not-use gives 16 + 2 = 18.
  const uint32_t codeBase = card0 ? 0 : 16;
  fw::ErrorLog* log = nullptr;
  uint32_t code = 0;
  if (getClockTarget(slot, 1) != nullptr) {
    log = quib_SndPlug(slot, kav::e_Plugged_Functional);
    code = codeBase + 1;
  } else if (getClockTarget(slot, 0) != nullptr) {
    log = quib_SndPlug(slot, kav::e_Plugged_DoNotUse);
    code = codeBase + 2;
  } else {
    log = quib_SndPlug(slot, kav::e_NotPlugged);
    code = codeBase + 3;
    // The card is neither functional nor present, and the not-plugged announcement was accepted: a
    // missing-card entry is committed instead, with the card-specific user data and a procedure
    // callout.
    if (log == nullptr) {
      KAV_TRACE(QBER, "quib_Init: oscillator card slot 0x%02X missing", slot);
      log = cardLog(kModuleInit, slot, card0 ? kInitCard0UserData : kInitCard1UserData, cardTarget(slot),
                    kQuibSeverity, true);
      return commitLog(log, kQuibSeverity, kQuibCommitAction, "quib_Init missing card");
    }
  }
  // An accepted plug of a present card commits nothing and yields 0.
  if (log == nullptr) return 0;
  // A refused plug adds a software error whose code says which status was sent.
  log->addSoftwareError(kQuibComponent, kReasonPlugCallFailed, kModuleInit, code);
  return commitLog(log, kQuibSeverity, kQuibCommitAction, "quib_Init plug");
}

// The debug commands' plug of a card, with the message of a failure (the
// entry is committed).
void debugPlug(unsigned int slot, unsigned int status) {
  fw::ErrorLog* log = quib_SndPlug(slot, status);
  if (log == nullptr) return;
  // The entry is committed after the message, so a failure is both printed and logged.
  std::printf("quib_SndPlug(0x%x,%s) failed.", slot, statusName(status));
  commitLog(log, kQuibSeverity, kQuibCommitAction, "quibDebug plug");
}

void debugSleep(uint32_t ms, uint32_t checkMs) {
  if (!sleepAbortable(ms, checkMs)) std::printf("handleSleepAbort failed.");
}

void debugSelect(kavosc::OscCardSet_t set, kavosc::OscSelectionMode_t mode, bool printFailure) {
  const unsigned int rc = select(set, mode, "quibDebug");
  if (rc != 0 && printFailure) std::printf("we failed oscillator_select rc =  0x%X \n", rc);
}

void debugSendPlug(unsigned int slot, kav::SlotStatus_t status) {
  const int rc = kav::send_card_plug(slot, status);
  KAV_TRACE(QBIN, "quibDebug: send_card_plug(0x%02X,%u) rc=0x%08X", slot, static_cast<unsigned int>(status), rc);
  if (rc != 0) std::printf("we failed send plug rc =  0x%X \n", static_cast<unsigned int>(rc));
}

// Whether the oscillator interface reports the card of `slot` configured.
bool cardConfigured(unsigned int slot) {
  // A failed read, or no card with this slot, counts as not configured; any nonzero card state
  // counts as configured.
  kavosc::RedundantOscillatorStatus_t s{};
  if (kavosc::oscillator_read_status(s) != 0) return false;
  for (const kavosc::OscCardStatus_t& card : s.cards)
    if (card.slotId == slot) return card.cardState != 0;
  return false;
}

// 0xCC01: a card taken out of (a2 0) or back into (a2 1) the
// configuration. a1 names the card in the manner of each leg: 1 card 0 and
// 2 card 1 when it is taken out (the other set is selected alone), its card
// set 0x10 (card 0) or 0x20 (card 1) when it comes back (the set that ran
// alone becomes the selected set of a redundant pair, once the card is
// built).
void debugCardInOut(unsigned int a1, unsigned int a2) {
  if (a2 == 0) {
    // Only 1 and 2 name cards here; any other value prints a message and changes nothing.
    const unsigned int slot = a1 == 1 ? kCard0Slot : a1 == 2 ? kCard1Slot : 0;
    if (slot == 0) {
      std::printf("quibDebug 0xCC01: a1 %u names no card to take out (1 card 0, 2 card 1)\n", a1);
      return;
    }
    // The other card's set is selected alone before propagation is disabled and before the card is
    // reported not plugged; for card 1 that is set A.
    debugSelect(slot == kCard1Slot ? kavosc::OSC_CARD_SET_A : kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_SINGLE,
                true);
    quib_clkCardConfig(e_disable_propagation);
    debugSendPlug(slot, kav::e_NotPlugged);
  } else if (a2 == 1) {
    // Here a1 is compared with the card-set values, not with 1 and 2.
    const unsigned int slot = a1 == kavosc::OSC_CARD_SET_A ? kCard0Slot : a1 == kavosc::OSC_CARD_SET_B ? kCard1Slot : 0;
    if (slot == 0) {
      std::printf("quibDebug 0xCC01: a1 0x%x names no card to bring back (0x10 card 0, 0x20 card 1)\n", a1);
      return;
    }
    debugSendPlug(slot, kav::e_Plugged_Functional);
    std::printf("in the else leg and doing finish_initial next ");
    // The card is built some time after its plug: the selection waits for
    // it, 100 ms at a time.
    for (unsigned int waited = 0; waited < kBuildWaitLimitMs; waited += kPreferredSleepMs) {
      if (!sleepAbortable(kPreferredSleepMs, kPreferredCheckMs)) {
        std::printf("handleSleepAbort failed.");
        break;
      }
      if (cardConfigured(slot)) break;
    }
    std::printf("now do the preferred selection ");
    // The set that ran alone, A when card 1 returns, becomes redundant, and step 7 then restores
    // propagation.
    debugSelect(slot == kCard1Slot ? kavosc::OSC_CARD_SET_A : kavosc::OSC_CARD_SET_B, kavosc::OSC_SELECTION_REDUNDANT,
                true);
    quib_clkCardConfig(e_set_propagation);
  } else {
    std::printf("quibDebug 0xCC01: a2 %u is neither 0 (take out) nor 1 (bring back)\n", a2);
  }
}

// 0xCC69 ... 0xCC6D: a card unplugged (as do-not-use, then not plugged) or
// plugged, the other card's set selected alone.
void debugPlugCard(unsigned int slot, bool plug) {
  // The other card's set: card 0 maps to set B and card 1 to set A.
  const kavosc::OscCardSet_t other = slot == kCard0Slot ? kavosc::OSC_CARD_SET_B : kavosc::OSC_CARD_SET_A;
  // Unplugging first marks the card do-not-use. After the sleep and the other set's single
  // selection it is marked not plugged; plugging stops after the selection.
  debugPlug(slot, plug ? kav::e_Plugged_Functional : kav::e_Plugged_DoNotUse);
  debugSleep(kPlugSleepMs, kPlugCheckMs);
  debugSelect(other, kavosc::OSC_SELECTION_SINGLE, false);
  if (!plug) debugPlug(slot, kav::e_NotPlugged);
}

void debugSpreading(unsigned int a1, unsigned int a2) {
  // a1 0 turns spreading off and ignores a2.
  if (a1 == 0) {
    std::printf("clock disable spreading");
    const unsigned int rc = kavosc::oscillator_setup_spreading(kavosc::SPREADING_OFF, 0);
    KAV_TRACE(QBIN, "quibDebug: spreading off rc=0x%08X", rc);
    return;
  }
  kavosc::SpreadingDirection_t direction = kavosc::SPREADING_DOWN;
  const char* name = "down";
  // Bits 8 to 11 pick the direction: 0x200 up, 0x300 center, anything else down. For example, a2
  // 0x214 gives up by 0x14 & 31 = 20.
  switch (a2 & 0xF00) {
    case 0x200:
      direction = kavosc::SPREADING_UP;
      name = "up";
      break;
    case 0x300:
      direction = kavosc::SPREADING_CENTER;
      name = "center";
      break;
    default: break;
  }
  // The amount is the low five bits, so 0 to 31.
  const unsigned int amount = a2 & 31;
  std::printf("clock enabled spreading: %s by %d\n", name, static_cast<int>(amount));
  const unsigned int rc = kavosc::oscillator_setup_spreading(direction, amount);
  KAV_TRACE(QBIN, "quibDebug: spreading %u by %u rc=0x%08X", static_cast<unsigned int>(direction), amount, rc);
}

void debugActiveClock() {
  fw::Target* target = nullptr;
  // A returned entry is committed here, not left to the caller.
  fw::ErrorLog* log = quib_getActiveRefClkTarget(target);
  if (log != nullptr) {
    std::printf("quib_getActiveRefClkTarget failed.");
    commitLog(log, kQuibSeverity, kQuibCommitAction, "quibDebug active clock");
    return;
  }
  std::printf("active clock is %.8X\n", target != nullptr ? target->id() : 0u);
}

}  // namespace

// ---- targets and entries -----------------------------------------------------

fw::Target* cardTarget(unsigned int slot) {
  // Scans the chip list on every call; the card at position p answers slot p + 16. All is used so
  // that absent and deconfigured cards are found too.
  for (fw::Target* card : fw::Targeting::chips(fw::kTypeOscillatorCard, fw::Targeting::All))
    if (card->position() + 16 == slot) return card;
  return nullptr;
}

fw::Target* getClockTarget(unsigned int slot, int mode) {
  fw::Target* card = cardTarget(slot);
  if (card == nullptr) return nullptr;
  // Mode 1 wants functional, mode 0 wants present, and any other mode gives null.
  if (mode == 1) return fw::Targeting::isFunctional(*card) ? card : nullptr;
  if (mode == 0) return fw::Targeting::isPresent(*card) ? card : nullptr;
  return nullptr;
}

void collectTraces(fw::ErrorLog& log) {
  for (const char* buffer : kLogTraceBuffers) log.collectTrace(buffer);
}

// The id is read before commit so that the traces and return name the entry whatever commit does
// with the pointer. It is returned even when storing failed, so a nonzero result does not mean the
// entry was stored.
uint32_t commitLog(fw::ErrorLog*& log, uint8_t severity, uint16_t action, const char* what) {
  const uint32_t id = log->id();
  const int rc = fw::ErrorLogRepository::machine().commit(log, kQuibComponent, severity, action);
  if (rc != 0)
    KAV_TRACE_STR(QBER, "%s: entry 0x%08X kept, not stored: errno %d", what, id, rc);
  else
    KAV_TRACE_STR(QBIN, "%s: entry 0x%08X committed", what, id);
  return id;
}

uint32_t announceOscillatorCards() {
  uint32_t last = 0;
  // Card 0 first, then card 1. Only the last nonzero id survives: if both commit, card 0's id is
  // not returned.
  for (unsigned int slot : {kCard0Slot, kCard1Slot}) {
    const uint32_t id = announceCard(slot);
    if (id != 0) last = id;
  }
  return last;
}

// Takes the lock and returns null on every call, so the commit branches of its callers do not run.
fw::ErrorLog* quib_clock_test(int systemStateIsRuntime) {
  std::lock_guard<std::mutex> g(g_exclusiveAccessMutex);
  KAV_TRACE(QBIN, "quib_clock_test runtime=%d", systemStateIsRuntime);
  return nullptr;
}

// ---- start, stop, plug -------------------------------------------------------

uint32_t quib_Init(int mode) {
  KAV_TRACE(QBIN, "quib_Init mode=%d run=%u", mode, quib_been_run.load());
  // This mode returns before the primary check and touches nothing but quib_been_run.
  if (mode == kForgetStart) {
    quib_been_run = 0;
    return 0;
  }
  // On the backup nothing is announced and quib_been_run keeps its value.
  if (!fw::ViewService::isKtrPrimary()) {
    KAV_TRACE(QBIN, "quib_Init: backup service processor, nothing to do");
    return 0;
  }
  const bool run = quib_been_run.load() == 1;
  if (!run) {
    // A start failure is only traced; the subscription, announcements and configuration still run.
    const int rc = kav::start(kav::PHE_Domain, true);
    if (rc != 0)
      KAV_TRACE(QBER, "quib_Init: kav::start rc=0x%08X", static_cast<unsigned int>(rc));
    else
      KAV_TRACE(QBIN, "quib_Init: kav::start done");
    // Subscribed under the record's own mutex, the one quib_Stop and quibLookForRefClockError also
    // take.
    std::lock_guard<std::mutex> g(g_lastClockErrorInfo.m_mutex);
    g_lastClockErrorInfo.subscribe();
  }
  const uint32_t last = announceOscillatorCards();
  // On a repeat call the cards are re-announced and then a scaled 5 s sleep follows. On the first
  // call the start is marked done before finish_initial_config runs.
  if (run) {
    sleepAbortable(kReannounceSleepMs, kReannounceCheckMs);
  } else {
    quib_been_run = 1;
    quib_clkCardConfig(e_finish_initial_config);
  }
  KAV_TRACE(QBIN, "quib_Init mode=%d done entry=0x%08X", mode, last);
  return last;
}

uint32_t quib_Stop() {
  KAV_TRACE(QBIN, "quib_Stop");
  // The start is forgotten first so the next quib_Init starts kav again. The result is 0 even when
  // kav::stop fails.
  quib_Init(kForgetStart);
  const int rc = kav::stop();
  if (rc != 0) KAV_TRACE(QBER, "quib_Stop: kav::stop rc=0x%08X", static_cast<unsigned int>(rc));
  std::lock_guard<std::mutex> g(g_lastClockErrorInfo.m_mutex);
  g_lastClockErrorInfo.reset();
  return 0;
}

fw::ErrorLog* quib_SndPlug(unsigned int slot, unsigned int status) {
  // An accepted plug gives no entry. A refused one gives an entry with severity 0, no procedure
  // callout, and a hardware callout only if the card is functional.
  const int rc = kav::send_card_plug(slot, static_cast<kav::SlotStatus_t>(status));
  if (rc == 0) {
    KAV_TRACE(QBIN, "quib_SndPlug(0x%02X,%u)", slot, status);
    return nullptr;
  }
  KAV_TRACE(QBER, "quib_SndPlug(0x%02X,%u) rc=0x%08X", slot, status, static_cast<unsigned int>(rc));
  return cardLog(kModuleSndPlug, slot, kSndPlugUserData, getClockTarget(slot, 1), 0, false);
}

// ---- the configuration steps ---------------------------------------------------

uint32_t quib_clkCardConfig(clkCardConfig_t step) {
  // The step's code is only traced: the function returns 0 for every step, and an unknown step
  // returns without the trace.
  const unsigned int number = static_cast<unsigned int>(step);
  KAV_TRACE(QBIN, "quib_clkCardConfig step %u", number);
  unsigned int rc = 0;
  kavosc::RedundantOscillatorStatus_t s;
  switch (step) {
    case e_select_oscillators: rc = selectOscillators(); break;
    case e_finish_initial_config: rc = static_cast<unsigned int>(kav::finish_initial_config()); break;
    // Only marks the configuration complete; no hardware call.
    case e_config_complete: quib_config_been_run = 1; break;
    // Spreading is turned off, the configuration marked incomplete, propagation disabled and both
    // sets deselected; the codes are ORed.
    case e_deselect_all:
      rc = kavosc::oscillator_setup_spreading(kavosc::SPREADING_OFF, 0);
      quib_config_been_run = 0;
      rc |= kavosc::oscillator_disable_all_propagation();
      rc |= select(kavosc::OSC_CARD_SET_BOTH, kavosc::OSC_SELECTION_DESELECT_ALL, "quib_clkCardConfig step 3");
      break;
    case e_config_disturbed: quib_config_been_run = 0; break;
    case e_disable_propagation: rc = kavosc::oscillator_disable_all_propagation(); break;
    case e_set_propagation: rc = setPropagation(); break;
    // Spreading down by 4.
    case e_spreading_on: rc = kavosc::oscillator_setup_spreading(kavosc::SPREADING_DOWN, 4); break;
    case e_switch_clocks: rc = switchClocks(); break;
    // The status is read only to trace it.
    case e_read_status: rc = readStatus(s, number); break;
    case e_config_complete_read_status:
      quib_config_been_run = 1;
      rc = readStatus(s, number);
      break;
    default: return 0;
  }
  if (rc != 0) KAV_TRACE(QBER, "quib_clkCardConfig step %u rc=0x%08X", number, rc);
  return 0;
}

// The configuration is marked disturbed first, which stops the dispatched clock test. quib_Stop
// then clears the start, so quib_Init(0) restarts kav and reruns finish_initial_config. Only when
// no entry was committed is the configuration marked complete; otherwise it stays incomplete and
// the entry id is returned.
uint32_t quib_Failover() {
  KAV_TRACE(QBIN, "quib_Failover");
  quib_clkCardConfig(e_config_disturbed);
  quib_Stop();
  const uint32_t log = quib_Init(0);
  if (log == 0) {
    quib_clkCardConfig(e_config_complete);
    return 0;
  }
  KAV_TRACE(QBER, "quib_Failover: quib_Init entry=0x%08X", log);
  return log;
}

// ---- queries ---------------------------------------------------------------------

void quib_setColdStart(bool coldStart) {
  KAV_TRACE(QBIN, "quib_setColdStart %u", coldStart ? 1u : 0u);
  g_coldStart = coldStart;
}

// Every slot reports the same card type, and the call always succeeds.
unsigned int quib_getCT(unsigned int slotId, int& cardType) {
  cardType = kCardType;
  KAV_TRACE(QBIN, "quib_getCT slot=0x%08X type=0x%08X", slotId, cardType);
  return 0;
}

// Every slot reports the same hardware level, and the call always succeeds.
unsigned int quib_getHwl(unsigned int slotId, int& hardwareLevel) {
  hardwareLevel = kHardwareLevel;
  KAV_TRACE(QBIN, "quib_getHwl slot=0x%08X level=%d", slotId, hardwareLevel);
  return 0;
}

void quib_HdwStateChange() { KAV_TRACE(QBIN, "quib_HdwStateChange"); }

void quib_HdwStateChange_Dispatched() {
  const uint32_t state = fw::ViewService::systemState();
  // Runtime mode only in system state 9.
  const int runtime = state == kRuntimeSystemState ? 1 : 0;
  const uint32_t configured = quib_config_been_run.load();
  const bool primary = fw::ViewService::isKtrPrimary();
  const uint32_t checkstop = g_chkStopPlid.load();
  KAV_TRACE(QBIN, "quib_HdwStateChange_Dispatched state=%u configured=%u primary=%u checkstop=0x%08X", state,
            configured, primary ? 1u : 0u, checkstop);
  // The test runs only with the configuration complete, on the primary, and with no checkstop
  // recorded.
  if (configured != 1 || !primary || checkstop != 0) return;
  fw::ErrorLog* log = quib_clock_test(runtime);
  if (log != nullptr) commitLog(log, kQuibSeverity, kQuibCommitAction, "quib_HdwStateChange_Dispatched");
}

fw::ErrorLog* quib_getActiveRefClkTarget(fw::Target*& target) {
  // Cleared first, so every failure path leaves the target null.
  target = nullptr;
  kavosc::RedundantOscillatorStatus_t s{};
  const unsigned int rc = kavosc::oscillator_read_status(s);
  if (rc != 0) {
    KAV_TRACE(QBER, "quib_getActiveRefClkTarget: oscillator_read_status rc=0x%08X", rc);
    fw::ErrorLog* log =
        fw::ErrorLog::create(fw::ErrorLog::Hardware, kModuleGetActiveRefClkTarget, kReasonStatusUnreadable, rc);
    collectTraces(*log);
    return log;
  }
  uint64_t now = 0;
  // An unreadable time of day is dropped and now becomes 0. That puts it outside the settle window
  // for any selection made after time 0.
  fw::ErrorLog* clock = fw::ViewService::timeOfDay(now);
  if (clock != nullptr) {
    KAV_TRACE(QBER, "quib_getActiveRefClkTarget: time of day unreadable reason=%u", clock->reason());
    fw::ErrorLog::deleteLog(clock);
    now = 0;
  }
  const uint64_t selected = s.lastSelectionSeconds;
  unsigned int wanted = s.currentOscCardSet;
  // For example, a selection at 1000 s seen at 1200 s is within 1000 + 300, so the previous set
  // counts as driving. From 1300 s on, the current set does; a previous set of 0 always means the
  // current one.
  if (now >= selected && now < selected + kSelectionSettleSeconds && s.previousOscCardSet != 0)
    wanted = s.previousOscCardSet;
  // Only the first card of the wanted set is tried. If it is not functional, the target stays null
  // and an entry follows.
  for (const kavosc::OscCardStatus_t& card : s.cards) {
    if (card.oscCardSet != wanted) continue;
    target = getClockTarget(card.slotId, 1);
    break;
  }
  KAV_TRACE(QBIN, "quib_getActiveRefClkTarget: set wanted 0x%02X previous 0x%02X current 0x%02X target 0x%08X",
            wanted, s.previousOscCardSet, s.currentOscCardSet, target != nullptr ? target->id() : 0u);
  if (target != nullptr) return nullptr;
  // The second user data word packs the previous set in its upper 32 bits and the current set in
  // its lower ones. For example, previous 0x10 and current 0x20 give 0x0000001000000020.
  fw::ErrorLog* log = fw::ErrorLog::create(fw::ErrorLog::Software, kModuleGetActiveRefClkTarget,
                                           kReasonNoActiveRefClock, wanted,
                                           static_cast<uint64_t>(s.previousOscCardSet) << 32 | s.currentOscCardSet);
  collectTraces(*log);
  return log;
}

int oscillator_set_cycle_times(unsigned int cycleTime, unsigned char check, kavosc::CycleTimeRange_t range) {
  KAV_TRACE(QBIN, "oscillator_set_cycle_times %u check=%u range=%u", cycleTime, check,
            static_cast<unsigned int>(range));
  // A cycle time of 0 returns -1 before any hardware call.
  if (cycleTime == 0) return -1;
  // With check 1, any clock domain reporting a nonzero cycle time switches to steering. A failed
  // read leaves the status zeroed, so the time is forced. Check 0 always steers, and any other
  // value forces without reading.
  if (check == 1) {
    kavosc::RedundantOscillatorStatus_t s{};
    const unsigned int rc = kavosc::oscillator_read_status(s);
    if (rc != 0) KAV_TRACE(QBER, "oscillator_set_cycle_times: oscillator_read_status rc=0x%08X", rc);
    for (const kavosc::OscCardStatus_t& card : s.cards) {
      for (const kavosc::ClockDomainStatus_t& domain : card.clockDomains) {
        if (domain.pllStatus.cycleTime == 0) continue;
        KAV_TRACE(QBIN, "oscillator_set_cycle_times: slot 0x%02X reports %u ps, steering", card.slotId,
                  domain.pllStatus.cycleTime);
        check = 0;
        break;
      }
      if (check == 0) break;
    }
  }
  unsigned int rc = 0;
  if (check != 0) {
    rc = kavosc::oscillator_force_cycle_time(cycleTime, kavosc::cycleTimeRangeOf(range));
  } else {
    rc = kavosc::oscillator_steer_cycle_time(cycleTime);
  }
  KAV_TRACE_STR(QBIN, "oscillator_set_cycle_times %s %u rc=0x%08X", check != 0 ? "forced" : "steered", cycleTime, rc);
  return static_cast<int>(rc);
}

// ---- debug -----------------------------------------------------------------------

void quibDebug(unsigned int cmd, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4, unsigned int a5,
               unsigned int a6, unsigned int a7, char* text) {
  KAV_TRACE(QBIN, "quibDebug 0x%X %u %u %u %u %u %u %u", cmd, a1, a2, a3, a4, a5, a6, a7);
  (void)text;
  switch (cmd) {
    case 0xCC01: debugCardInOut(a1, a2); break;
    case 0xCC34:
      std::printf("quib_Init");
      // quib_Init returns the id of the last committed entry, so any entry, even one that was not
      // stored, prints as a failure.
      if (quib_Init(0) != 0) std::printf("quib_Init(0) failed.");
      break;
    case 0xCC35: {
      unsigned int cycleTime = a1;
      // A1 of 0 means the default of 7500 ps.
      if (cycleTime == 0) {
        cycleTime = kDefaultCycleTime;
        std::printf("clock cycle time set to default 7500");
      } else {
        std::printf("clock cycle time set to %d\n", static_cast<int>(cycleTime));
      }
      const unsigned int rc = kavosc::oscillator_steer_cycle_time(cycleTime);
      KAV_TRACE(QBIN, "quibDebug: steer to %u rc=0x%08X", cycleTime, rc);
      break;
    }
    // Accepted, but does nothing and prints nothing.
    case 0xCC36: break;
    case 0xCC66: {
      std::printf("clock initial setup");
      // Full restart: everything is deselected, kav stopped and started again, the cycle time
      // forced or steered to 7500 ps, the sets selected and spreading turned on, in that order.
      quib_clkCardConfig(e_deselect_all);
      quib_Stop();
      const uint32_t log = quib_Init(0);
      if (log != 0) KAV_TRACE(QBER, "quibDebug: quib_Init entry=0x%08X", log);
      oscillator_set_cycle_times(kDefaultCycleTime, 1, kavosc::CYCLE_TIME_RANGE_NOMINAL);
      quib_clkCardConfig(e_select_oscillators);
      quib_clkCardConfig(e_spreading_on);
      break;
    }
    case 0xCC69:
      std::printf("unplug card 0");
      debugPlugCard(kCard0Slot, false);
      break;
    case 0xCC6A:
      std::printf("plug card 0");
      debugPlugCard(kCard0Slot, true);
      break;
    case 0xCC6C:
      std::printf("unplug card 1");
      debugPlugCard(kCard1Slot, false);
      break;
    case 0xCC6D:
      std::printf("plug card 1");
      debugPlugCard(kCard1Slot, true);
      break;
    case 0xCC6F: debugSpreading(a1, a2); break;
    case 0xCC70:
      std::printf("call to switch clocks");
      quib_clkCardConfig(e_switch_clocks);
      break;
    case 0xCC71: debugActiveClock(); break;
    case 0xCC80:
      std::printf("clock stop");
      quib_Stop();
      break;
    case 0xCC90: {
      std::printf("quib_clock_test");
      fw::ErrorLog* log = quib_clock_test(0);
      if (log != nullptr) commitLog(log, kQuibSeverity, kQuibCommitAction, "quibDebug clock test");
      break;
    }
    default: std::printf("unknown quibDebug option 0x%x\n", cmd); break;
  }
  // Flushed because most messages end without a newline.
  std::fflush(stdout);
}

// The same value is returned as int and stored through lastError as unsigned, both read under the
// record's mutex.
int quibLookForRefClockError(unsigned int& lastError) {
  std::lock_guard<std::mutex> g(g_lastClockErrorInfo.m_mutex);
  lastError = static_cast<unsigned int>(g_lastClockErrorInfo.m_lastError);
  return g_lastClockErrorInfo.m_lastError;
}

}  // namespace QUIB
