// The exported oscillator functions: each checks that the configuration is
// complete, finds the oscillator handler of the tree and calls it.
#include "kav/kavosc.h"

#include <mutex>
#include <set>

#include "kav/cards/PowerControl.h"
#include "kav/cards/PowerSequenceUtil.h"
#include "kav/clock/osc/DynamicOscillatorHandler.h"
#include "kav/kav.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/TreeSearch.h"

namespace {

const unsigned int kNotComplete = 0x700F;
const unsigned int kNoHandler = 0x7002;

unsigned int code(const BaseErrorData& rc) { return rc.getRc(); }

// The handler found last. It is the base domain's, built anew at every
// start: once it has left the tree (the stop deletes the domain's content)
// the tree is searched again. Kept on the heap so that no destructor runs at
// process exit, after the tree's memory pool.
std::mutex g_handlerLock;
KavPtr<DynamicOscillatorHandler>* g_handler = new KavPtr<DynamicOscillatorHandler>();

// Whether the node hangs below the root (a few parent links).
bool inTree(const KavPtr<DynamicOscillatorHandler>& node, const KavPtr<QueryBase>& root) {
  if (node == nullptr || root == nullptr || node->isDeleted()) return false;
  KavPtr<const QueryBase> up(node);
  while (up->getParent() != nullptr) up = up->getParent();
  return up.getRawPointer() == root.getRawPointer();
}

// The frame of every function: 0 and the handler, or the code to return.
unsigned int findHandler(KavPtr<DynamicOscillatorHandler>& handler) {
  if (!is_config_complete()) return kNotComplete;
  const KavPtr<QueryBase> root = get_tree_root();
  std::lock_guard<std::mutex> guard(g_handlerLock);
  if (!inTree(*g_handler, root))
    *g_handler = collectClasstypeInTree<DynamicOscillatorHandler>(true).getSingleton(true);
  handler = *g_handler;
  return handler == nullptr ? kNoHandler : 0;
}

// The power controls of the tree whose card passes the filter.
template <class F>
ExecList<PowerControl> powerControls(F keep) {
  ExecList<PowerControl> all = collectClasstypeInTree<PowerControl>(true);
  ExecList<PowerControl> kept;
  for (const KavPtr<PowerControl>& card : all)
    if (keep(*card)) kept.addElement(card);
  return kept;
}

PowerControl::FruActivationState_t activationState(PowerControl& card, bool& unreadable) {
  PowerControl::FruActivationState_t state = PowerControl::DEACTIVATED;
  if (card.getActivationState(state) != 0) unreadable = true;
  return state;
}

ErrorData runClockSequence(ExecList<PowerControl>& cards, PowerControllable::SequenceType_t type) {
  KAV_TRACE(KAVT, "oscillator_select: clock power sequence type %u on %u cards", static_cast<unsigned int>(type),
            cards.elementCount());
  return PowerSequenceUtil::executePowerSequence(cards, kav::sid::CLOCK_POWER_SEQUENCE, type);
}

// Everything of a selection but the frame, with the handler's access held.
ErrorData selectWithAccess(DynamicOscillatorHandler& handler, kavosc::OscCardSet_t set,
                           kavosc::OscSelectionMode_t mode) {
  if (set == kavosc::OSC_CARD_SET_BOTH && mode == kavosc::OSC_SELECTION_DESELECT_ALL) {
    ExecList<PowerControl> all = collectClasstypeInTree<PowerControl>(true);
    return handler.deselectAll(all);
  }
  // Nothing is powered for a selection the handler would refuse as not
  // ready (its start-up may still have to complete an interrupted one).
  ErrorData rc = handler.checkReady();
  if (rc != 0) return rc;
  unsigned char previous = 0;
  rc = handler.readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, previous);
  if (rc != 0) return rc;

  std::set<unsigned int> functional, doNotUse;
  kav::getFunctionalCardSlots(functional);
  kav::getDoNotUseCardSlots(doNotUse);

  if (previous != 0) {
    // A selection is recorded: functional cards that are not active yet
    // get their clocks before the selection reaches them.
    bool unreadable = false;
    ExecList<PowerControl> inactive = powerControls([&](PowerControl& card) {
      return functional.count(card.getSlotId()) != 0 && activationState(card, unreadable) != PowerControl::ACTIVATED;
    });
    // The selection's result replaces that of the activation (a card that
    // failed to come up is not selectable and refuses the selection).
    if (inactive.elementCount() != 0 && !unreadable) runClockSequence(inactive, PowerControllable::POWER_ON);
  }

  rc = handler.selectOscillator(set, mode, true);
  if (rc != 0) return rc;

  ErrorData followUp;
  if (previous != 0) {
    bool unreadable = false;
    ExecList<PowerControl> unusable = powerControls([&](PowerControl& card) {
      return doNotUse.count(card.getSlotId()) != 0 && activationState(card, unreadable) != PowerControl::DEACTIVATED;
    });
    if (unusable.elementCount() != 0) followUp = runClockSequence(unusable, PowerControllable::POWER_OFF);
  } else {
    ExecList<PowerControl> usable =
        powerControls([&](PowerControl& card) { return doNotUse.count(card.getSlotId()) == 0; });
    followUp = runClockSequence(usable, PowerControllable::POWER_ON);
  }
  return followUp;
}

}  // namespace

namespace kavosc {

unsigned int oscillator_select(OscCardSet_t oscCardSet, OscSelectionMode_t selectionMode) {
  KAV_TRACE(KAVT, "kavosc::oscillator_select set=0x%02X mode=%u", oscCardSet, selectionMode);
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  if (found != 0) return found;
  ErrorData rc = handler->requestAccess(0);
  if (rc != 0) return code(rc);
  rc = selectWithAccess(*handler, oscCardSet, selectionMode);
  handler->releaseAccess();
  KAV_TRACE(KAVT, "kavosc::oscillator_select rc=0x%08X", rc.getRc());
  return code(rc);
}

unsigned int oscillator_set_propagation_mode(unsigned int group,
                                             const kavstl::vector<SwitchoverPropagationMode_t>& modes) {
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->setPropagationMode(group, modes));
}

unsigned int oscillator_disable_all_propagation() {
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->disablePropagationOfSelectedSet());
}

unsigned int oscillator_read_status(RedundantOscillatorStatus_t& status) {
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->readRedundantOscStatus(status));
}

unsigned int oscillator_get_cycle_time(unsigned int& cycleTime) {
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->readCycleTime(CLOCK_DOMAIN_1, cycleTime));
}

unsigned int oscillator_steer_cycle_time(unsigned int cycleTime) {
  KAV_TRACE(KAVT, "kavosc::oscillator_steer_cycle_time %u ps", cycleTime);
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  if (found != 0) return found;
  unsigned int actual = 0;
  return code(handler->steerCycleTime(CLOCK_DOMAIN_1, cycleTime, actual));
}

unsigned int oscillator_force_cycle_time(unsigned int cycleTime, CycleTimeRange_t range) {
  KAV_TRACE(KAVT, "kavosc::oscillator_force_cycle_time %u ps range %u", cycleTime, range);
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  if (found != 0) return found;
  unsigned int actual = 0;
  switch (range) {
    case CYCLE_TIME_RANGE_NOMINAL:
      return code(handler->forceNominalCycleTime(CLOCK_DOMAIN_1, cycleTime, cycleTime, cycleTime, actual));
    case CYCLE_TIME_RANGE_SLOWEST:
      return code(handler->forceCycleTimeToSlowestRange(CLOCK_DOMAIN_1, cycleTime, actual));
    case CYCLE_TIME_RANGE_FASTEST:
      return code(handler->forceCycleTimeToFastestRange(CLOCK_DOMAIN_1, cycleTime, actual));
    default:
      return kNotComplete;
  }
}

unsigned int oscillator_read_spreading_setup(SpreadingDirection_t& direction, unsigned int& value) {
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->readSpreadingValues(CLOCK_DOMAIN_1, direction, value));
}

unsigned int oscillator_setup_spreading(SpreadingDirection_t direction, unsigned int value) {
  KAV_TRACE(KAVT, "kavosc::oscillator_setup_spreading direction %u value %u", direction, value);
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->writeSpreadingValues(CLOCK_DOMAIN_1, direction, value));
}

unsigned int oscillator_read_synch_lost_counts(unsigned int group, kavstl::vector<unsigned int>& counts) {
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->readSynchLostCounts(group, counts));
}

unsigned int oscillator_set_debug_mode(bool debugMode) {
  KAV_TRACE(KAVT, "kavosc::oscillator_set_debug_mode %d", debugMode);
  KavPtr<DynamicOscillatorHandler> handler;
  const unsigned int found = findHandler(handler);
  return found != 0 ? found : code(handler->setDebugMode(debugMode));
}

}  // namespace kavosc
