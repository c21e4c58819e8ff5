/*
 * Power control of one card (FRU). At INIT_LINK_TREE_ELEMENTS it links to the nearest Container
 * above it, the FruStateTable in that container's subtree and its hidden PowerSequence children.
 * At INIT_POWER_STATE it corrects a stale activation state and runs the init steps that match that
 * state; this uses the container and table linked earlier, and without them it ends in
 * kNotLinked-style errors. Activation and deactivation run the configured sequence through
 * PowerSequenceUtil for this card or for all cards of the container. A file-wide set carries the
 * fact that a card was removed while powered from the terminate of one object to the
 * initPowerState of a later one for the same slot.
 */
#include "kav/cards/PowerControl.h"

#include <cstdio>
#include <mutex>
#include <ostream>
#include <set>

#include "kav/cards/PowerSequenceUtil.h"
#include "kav/cards/Slot.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/tree/start/InitSequenceExecutor.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/TreeSearch.h"
#include "kav/tree/errors/Logger.h"
#include "kav/tree/search/InstanceOfCriteria.h"
#include "kav/tree/search/SlotIdCriteria.h"
#include "kav/tree/start/BsIdentity.h"

KAV_TREE_CLASS_IMPL(PowerControl, AtomicBase)

void PowerControl::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_timeForNextStep", m_timeForNextStep);
    parameterTagBool(os, "m_stepPerformed", m_stepPerformed);
    parameterTagBool(os, "m_powerSequenceFailed", m_powerSequenceFailed);
    parameterTagStringId(os, "m_activateDeactivateSequence", m_activateDeactivateSequence);
    parameterTagDec(os, "m_actionOnFail", m_actionOnFail);
    parameterTagObjectReference(os, "m_pContainer", m_pContainer.asString());
    parameterTagObjectReference(os, "m_pFruStateTable", m_pFruStateTable.asString());
    parameterTagBool(os, "m_removalChecked", m_removalChecked);
    for (const auto& e : m_elementMap)
      parameterTagObjectReference(os, "m_elementMap[" + get_string_by_id(e.first) + "]", e.second.asString());
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

// One clock shared by all PowerControl objects.
IFOSRcHighResolutionClock PowerControl::s_clock;

namespace {
constexpr unsigned int kNoStateTable = 0x7000;
constexpr unsigned int kNotLinked = 0x7002;
constexpr unsigned int kInvalidAttribute = 0x7013;
constexpr unsigned int kUnexpectedRemove = 0x701E;

// Shared exit of the flag and state accessors: traces the operation name and returns 0x7000 with
// NO_OVERWRITE.
ErrorData noStateTable(const char* operation) {
  KAV_TRACE_STR(KAVE, "PowerControl::%s: no FRU state table", operation);
  return ErrorData(ErrorData::NO_OVERWRITE, kNoStateTable);
}
}  // namespace

PowerControl::PowerControl()
    : m_timeForNextStep(0),
      m_stepPerformed(false),
      m_powerSequenceFailed(false),
      m_activateDeactivateSequence(kav::sid::ENGINE_TYPE_NONE),
      m_actionOnFail(ACTION_NONE),
      m_removalChecked(false) {}

PowerControl::~PowerControl() {}

BaseErrorData PowerControl::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = AtomicBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  unsigned int id = 0;
  // When the attribute read fails, m_actionOnFail keeps its default ACTION_NONE. An unknown value
  // gives 0x7013 and also leaves it unchanged.
  if (getAttributeStringId(&id, kav::sid::ACTION_ON_FAIL, *node, true) == 0) {
    if (id == kav::sid::ACTION_ON_FAIL_REPORT) {
      m_actionOnFail = ACTION_REPORT;
    } else if (id == kav::sid::ACTION_ON_FAIL_POWER_OFF) {
      m_actionOnFail = ACTION_POWER_OFF;
    } else {
      KAV_TRACE_STR(KAVE, "PowerControl: invalid action on fail %s", get_string_by_id(id));
      rc = kInvalidAttribute;
    }
  }
  // The same rule holds here: m_activateDeactivateSequence changes only on a successful read and
  // otherwise stays ENGINE_TYPE_NONE.
  if (getAttributeStringId(&id, kav::sid::ACTIVATION_SEQUENCE, *node, true) == 0) m_activateDeactivateSequence = id;
  return rc;
}

BaseErrorData PowerControl::init(initSequence::Id_t step) {
  BaseErrorData rc = AtomicBase::init(step);
  if (step == initSequence::INIT_POWER_STATE) {
    BaseErrorData stateRc = initPowerState();
    // A base error takes precedence over the result of initPowerState.
    if (rc == 0) rc = stateRc;
    return rc;
  }
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  IFOSGuard<const QueryBase> guard(*this);
  // Re-arms the one-time removal check in terminate for this link cycle.
  m_removalChecked = false;
  m_pContainer = seekUp<Container>(KavPtr<const QueryBase>(this), InstanceOfCriteria(Container::staticGetClassId()));
  // Cleared first, so a failed lookup below leaves no stale table.
  m_pFruStateTable = KavPtr<FruStateTable>();
  if (m_pContainer == nullptr) {
    KAV_TRACE(KAVE, "PowerControl::init no container slot=0x%08X", getSlotId());
    rc = kNotLinked;
  } else {
    ExecList<FruStateTable> tables =
        collectClasstypeInSubTree<FruStateTable>(KavPtr<const QueryBase>(m_pContainer), true);
    // Without a single table the pointer stays null; the trace reports how many tables were found.
    m_pFruStateTable = tables.getSingleton(false);
    if (m_pFruStateTable == nullptr) {
      KAV_TRACE(KAVE, "PowerControl::init no single FRU state table slot=0x%08X tables=%u", getSlotId(),
                tables.elementCount());
      rc = kNotLinked;
    }
  }
  // Rebuilt on every link step and keyed by getSequenceId; of two children with the same id, the
  // later one wins.
  m_elementMap.clear();
  for (const KavPtr<QueryBase>& child : getHiddenChildren()) {
    if (!child->isInstanceOf(PowerSequence::staticGetClassId())) continue;
    KavPtr<PowerSequence> s(child);
    m_elementMap[s->getSequenceId()] = s;
  }
  return rc;
}

namespace {

// Guards g_poweredRemovals, which may be used from several PowerControl objects.
std::mutex g_poweredRemovalsMutex;
// Slot ids of cards that were removed while not deactivated.
std::set<unsigned int> g_poweredRemovals;

}  // namespace

void PowerControl::rememberPoweredRemoval(unsigned int slotId) {
  std::lock_guard<std::mutex> g(g_poweredRemovalsMutex);
  g_poweredRemovals.insert(slotId);
}

bool PowerControl::takePoweredRemoval(unsigned int slotId) {
  std::lock_guard<std::mutex> g(g_poweredRemovalsMutex);
  // True only once per remembered removal, because the entry is erased; a second call for the same
  // slot returns false.
  return g_poweredRemovals.erase(slotId) != 0;
}

// A state of 1 or 3 means the library stopped in the middle of a run: the
// card's power is unknown, so it counts as deactivated and its hardware is
// brought to the deactivated state. So does a card that comes back after it
// went away activated (its supply went off with it, whatever its state
// table says); it is activated again by the next power-on sequence.
BaseErrorData PowerControl::initPowerState() {
  FruActivationState_t state = DEACTIVATED;
  ErrorData rc = getActivationState(state);
  // Taken before rc is looked at, so the mark is used up even when the state read fails.
  const bool removedPowered = takePoweredRemoval(getSlotId());
  // On a read failure the card counts as deactivated and the table is left unwritten.
  if (rc != 0) {
    KAV_TRACE(KAVE, "PowerControl::initPowerState slot=0x%08X read rc=0x%08X", getSlotId(), rc.getRc());
    state = DEACTIVATED;
  } else if (state == ACTIVATION_RUNNING || state == DEACTIVATION_RUNNING) {
    KAV_TRACE(KAVI, "PowerControl::initPowerState slot=0x%08X state %u reset to 0", getSlotId(), state);
    state = DEACTIVATED;
    rc = setActivationState(DEACTIVATED);
  } else if (state == ACTIVATED && removedPowered) {
    KAV_TRACE(KAVI, "PowerControl::initPowerState slot=0x%08X removed while activated: state reset to 0",
              getSlotId());
    state = DEACTIVATED;
    rc = setActivationState(DEACTIVATED);
  }
  KavPtr<Container> container = getContainer();
  // Without a container the state result is returned and no init steps run.
  if (container == nullptr) return rc;
  ExecList<QueryBase> all;
  // Every object under the container, in prefix order.
  container->addToExecListInPrefixOrder(all, true);
  InitSequenceExecutor<QueryBase> executor;
  ErrorData stepsRc = all.forEachElementLoop(
      executor, state == ACTIVATED ? get_fru_activated_only_init_steps() : get_fru_deactivated_only_init_steps());
  // The returned code is the result of the init steps; an earlier read or write code only reaches
  // the trace.
  rc = stepsRc;
  return rc;
}

BaseErrorData PowerControl::checkForUnexpectedFruRemove() {
  KavPtr<Slot> slot = seekUp<Slot>(KavPtr<const QueryBase>(this), InstanceOfCriteria(Slot::staticGetClassId()));
  if (slot == nullptr) {
    // Cards live in slots; without one there is nothing to check.
    KAV_TRACE(KAVE, "PowerControl::checkForUnexpectedFruRemove no slot slot=0x%08X", getSlotId());
    return BaseErrorData();
  }
  // A card still present is not an unexpected removal.
  if (slot->readIsPlugged(true)) return BaseErrorData();
  FruActivationState_t state = DEACTIVATED;
  // A failed read or a deactivated card ends the check with success. For example, an empty slot
  // whose card was in state 1 goes on to 0x701E.
  if (getActivationState(state) != 0 || state == DEACTIVATED) return BaseErrorData();
  ErrorData rc(ErrorData::NO_OVERWRITE, kUnexpectedRemove);
  KAV_TRACE(KAVE, "PowerControl: card removed in slot 0x%08X while in activation state %u", getSlotId(), state);
  // Remembered before logging, so the next initPowerState for this slot resets state 2 to
  // deactivated.
  rememberPoweredRemoval(getSlotId());
  rc.setKeys(get_id_by_string("FruRemoveUnexpected"), 0);
  rc.logSynchron("FruRemoveUnexpected", "", KavPtr<const QueryBase>(slot), KavPtr<const QueryBase>(this));
  return rc;
}

BaseErrorData PowerControl::terminate(terminateSequence::Id_t step) {
  BaseErrorData rc = AtomicBase::terminate(step);
  if (step == terminateSequence::TERM_MARK_DELETED) {
    bool first = false;
    {
      IFOSGuard<const QueryBase> guard(*this);
      // Only the first TERM_MARK_DELETED after a link step runs the removal check; the flag is
      // reset in init.
      first = !m_removalChecked;
      m_removalChecked = true;
    }
    if (first) {
      BaseErrorData removeRc = checkForUnexpectedFruRemove();
      // A base error takes precedence over the removal result.
      if (rc == 0) rc = removeRc;
    }
  } else if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    // Drops the references to other tree objects.
    m_pContainer = KavPtr<Container>();
    m_pFruStateTable = KavPtr<FruStateTable>();
    m_elementMap.clear();
  }
  return rc;
}

ErrorData PowerControl::run(unsigned int sequenceId, SequenceType_t type) {
  ExecList<PowerControl> cards;
  // A list holding only this card, so the sequence runs for this card alone.
  cards.addElement(KavPtr<PowerControl>(this));
  return PowerSequenceUtil::executePowerSequence(cards, sequenceId, type);
}

ErrorData PowerControl::activate(bool all) { return activateDeactivate(all, PowerControllable::POWER_ON); }

ErrorData PowerControl::deactivate(bool all) { return activateDeactivate(all, PowerControllable::POWER_OFF); }

ErrorData PowerControl::activateDeactivate(bool all, SequenceType_t type) {
  KavPtr<Container> container = getContainer();
  if (container == nullptr) {
    KAV_TRACE(KAVE, "PowerControl::activateDeactivate not linked slot=0x%08X", getSlotId());
    return ErrorData(ErrorData::NO_OVERWRITE, kNotLinked);
  }
  const unsigned int slotId = getSlotId();
  ExecList<PowerControl> cards = collectClasstypeInSubTree<PowerControl>(KavPtr<const QueryBase>(container), true);
  // With all false only the PowerControl objects with this slot id remain; with all true every
  // PowerControl in the container's subtree runs.
  if (!all) cards.keepAllForCriteria(SlotIdCriteria(slotId, 0xFFFFFFFF));
  ErrorData rc = PowerSequenceUtil::executePowerSequence(cards, m_activateDeactivateSequence, type);
  // On failure no event is logged and the sequence error is returned.
  if (rc != 0) return rc;
  const bool on = type == PowerControllable::POWER_ON;
  char name[32];
  // For slot 0x1A and power on this gives "FruActi1A"; the longest possible name takes 16 bytes of
  // the 32.
  std::snprintf(name, sizeof(name), "%s%X", on ? "FruActi" : "FruDeac", slotId);
  char text[128];
  std::snprintf(text, sizeof(text), "Fru got %s in SlotId 0x%X in Cage %u Node %u\n", on ? "activated" : "deactivated",
                slotId, bs_get_local_cageid(), bs_get_local_nodeid());
  Logger().logEvent(name, text);
  return rc;
}

KavPtr<PowerSequence> PowerControl::getPowerSequence(unsigned int sequenceId, SequenceType_t type) const {
  // The key is derived from the id and type with PowerSequence::sequenceIdFor and looked up under
  // the guard.
  unsigned int key = PowerSequence::sequenceIdFor(sequenceId, type);
  IFOSGuard<const QueryBase> guard(*this);
  auto it = m_elementMap.find(key);
  return it == m_elementMap.end() ? KavPtr<PowerSequence>() : it->second;
}

bool PowerControl::hasPowerSequence(unsigned int sequenceId, SequenceType_t type) const {
  return getPowerSequence(sequenceId, type) != nullptr;
}

KavPtr<PowerStep> PowerControl::getPowerStep(unsigned int sequenceId, SequenceType_t type,
                                             unsigned int stepNr) const {
  KavPtr<PowerSequence> sequence = getPowerSequence(sequenceId, type);
  // Null when no sequence exists for this id and type; otherwise the step lookup is left to the
  // sequence.
  return sequence == nullptr ? KavPtr<PowerStep>() : sequence->getPowerStep(stepNr);
}

KavPtr<FruStateTable> PowerControl::stateTable() const {
  IFOSGuard<const QueryBase> guard(*this);
  // Copied under the guard; callers then use the table outside it.
  return m_pFruStateTable;
}

ErrorData PowerControl::setActivationState(FruActivationState_t state) {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("setActivationState");
  return table->setActivationState(static_cast<kav::FruActivationState_t>(state));
}

ErrorData PowerControl::getActivationState(FruActivationState_t& state) {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("getActivationState");
  kav::FruActivationState_t value = kav::FRU_NOT_ACTIVATED;
  ErrorData rc = table->getActivationState(&value);
  // state is written even when rc is non-zero.
  state = static_cast<FruActivationState_t>(value);
  return rc;
}

ErrorData PowerControl::getFencedFlag(bool& flag) {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("getFencedFlag");
  return table->getFencedFlag(&flag);
}

ErrorData PowerControl::setFencedFlag() {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("setFencedFlag");
  return table->setFencedFlag();
}

ErrorData PowerControl::resetFencedFlag() {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("resetFencedFlag");
  return table->resetFencedFlag();
}

ErrorData PowerControl::getPowerFailFlag(bool& flag) {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("getPowerFailFlag");
  return table->getPowerFailFlag(&flag);
}

ErrorData PowerControl::setPowerFailFlag() {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("setPowerFailFlag");
  return table->setPowerFailFlag();
}

ErrorData PowerControl::resetPowerFailFlag() {
  KavPtr<FruStateTable> table = stateTable();
  if (table == nullptr) return noStateTable("resetPowerFailFlag");
  return table->resetPowerFailFlag();
}

// Sets the deadline to now, so the next step is due at once. setDelayToNextStep(500) sets it to
// nowMs() plus 500.
void PowerControl::resetWaitTime() { m_timeForNextStep = nowMs(); }

void PowerControl::setDelayToNextStep(unsigned int ms) { m_timeForNextStep = nowMs() + ms; }

KavPtr<Container> PowerControl::getContainer() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pContainer;
}

// Factory with C linkage that ignores both of its arguments.
BuildBase* createPowerControl(void*, BaseErrorData&) { return (new PowerControl())->getBuildInterface(); }
