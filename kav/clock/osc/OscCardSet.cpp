/*
 * Implements one oscillator card set as a slot redundancy controller. The set id and control slot
 * come from attributes, and the one ClockDomainRedundancyController child is linked at the link
 * step. Configured cards, each with its FRU state table and clock domains, are kept in m_cards as
 * slot config and unconfig events arrive. Writing a mode records it and drives the control and
 * every domain in that mode's order, then restarts steering where it was active. m_initialized is
 * set by performInitialSetup or writeMode and cleared at TERM_STOP, and only while it is set are
 * later cards set up with the stored mode. Member access goes through IFOSGuard, which takes the
 * ancestor's lock through mutexRequest.
 */
#include "kav/clock/osc/OscCardSet.h"

#include <ostream>

#include "kav/clock/osc/OscAdapterServices.h"
#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/KavWait.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/ContainerList.h"
#include "kav/tree/objects/TreeSearch.h"
#include "kav/tree/search/SlotIdCriteria.h"

KAV_TREE_CLASS_IMPL(OscCardSet, SlotRedundancyController)

void OscCardSet::dumpXml(std::ostream& os) const {
  // A stream already in a failed state gets nothing, not even the base class dump.
  if (!os) return;
  {
    // The guard covers only this class's own fields; the base dump below runs after it is
    // released.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagBool(os, "m_initialized", m_initialized);
    parameterTagHex(os, "m_oscCardSet", static_cast<unsigned int>(m_oscCardSet));
    parameterTagHex(os, "m_oscSetMode", static_cast<unsigned int>(m_oscSetMode));
    for (const auto& e : m_cards) {
      // Each card is labelled by its slot id in hex, followed by its FRU state table reference and
      // its count of clock domains.
      parameterTagObjectReference(os, "m_cards[" + hexText(e.first) + "].fruStateTable",
                                  e.second.fruStateTable.asString());
      parameterTagDec(os, "m_cards[" + hexText(e.first) + "].clockDomains", e.second.clockDomains.elementCount());
    }
    parameterTagHex(os, "m_oscCtrlSlot", static_cast<unsigned int>(m_oscCtrlSlot));
    parameterTagObjectReference(os, "m_pOscCtrl", m_pOscCtrl.asString());
    parameterTagObjectReference(os, "m_clockDomainRedundancyController", m_clockDomainRedundancyController.asString());
    classEndTag(os);
  }
  SlotRedundancyController::dumpXml(os);
}

namespace {

// Returned when a control, the redundancy controller or the status handler is absent, and by
// readSynchLostCounts outside mode 1.
const unsigned int kMissing = 0x7000;
// Returned from the link step when the set does not have exactly one redundancy controller child.
const unsigned int kNotLinked = 0x7002;
// writeMode returns this for any mode above OSC_SET_MODE_OTHER_SINGLE.
const unsigned int kBadMode = 0x7254;

// Collects every T in the container's subtree, then keeps only the elements that match
// SlotIdCriteria for the slot.
template <class T>
ExecList<T> collectInSlot(const KavPtr<Container>& container, unsigned int slotId) {
  ExecList<T> list = collectClasstypeInSubTree<T>(KavPtr<const QueryBase>(container), true);
  list.keepAllForCriteria(SlotIdCriteria(slotId, 0xFFFFFFFFu));
  return list;
}

}  // namespace

// Until a mode is written or set up, configured cards are recorded but not given a mode.
OscCardSet::OscCardSet()
    : m_initialized(false),
      m_oscCardSet(kavosc::OSC_CARD_SET_NONE),
      m_oscSetMode(kavosc::OSC_SET_MODE_NONE),
      m_oscCtrlSlot(0) {}

OscCardSet::~OscCardSet() {}

// The set shares the lock of its nearest AtomicBase ancestor.
unsigned long OscCardSet::mutexRequest(int timeout) const { return QueryBase::mutexRequest(timeout); }
unsigned long OscCardSet::mutexRelease() const { return QueryBase::mutexRelease(); }

// The base attributes are set first; without local attributes the base's result is returned
// unchanged. The set id is read into a plain unsigned int and then cast to the enum.
BaseErrorData OscCardSet::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = SlotRedundancyController::setAttributes(info);
  if (info.getLocalAttributes() == nullptr) return rc;
  unsigned int set = 0;
  rc = getAttributeUint32(&set, kav::sid::OSC_CARD_SET_ATTRIBUTE, *info.getLocalAttributes(), false);
  m_oscCardSet = static_cast<kavosc::OscCardSet_t>(set);
  rc = getAttributeUint32(&m_oscCtrlSlot, kav::sid::OSC_CTRL_SLOT_ATTRIBUTE, *info.getLocalAttributes(), false);
  return rc;
}

// While scanning, each matching child replaces the previous one. With zero or two controllers the
// pointer is cleared and 0x7002 replaces the base's result, so configureCard will then record no
// cards.
BaseErrorData OscCardSet::init(initSequence::Id_t step) {
  BaseErrorData rc = SlotRedundancyController::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    unsigned int count = 0;
    for (const KavPtr<QueryBase>& child : getChildren())
      if (child->isInstanceOf(ClockDomainRedundancyController::staticGetClassId())) {
        m_clockDomainRedundancyController = KavPtr<ClockDomainRedundancyController>(child);
        ++count;
      }
    if (count != 1) {
      KAV_TRACE(KAVE, "OscCardSet::init set 0x%02X: %u redundancy controllers", m_oscCardSet, count);
      m_clockDomainRedundancyController = KavPtr<ClockDomainRedundancyController>();
      rc = kNotLinked;
    }
  }
  return rc;
}

// At TERM_STOP the base's deregister step runs first, so slot events stop before m_initialized is
// cleared. The base's own step always runs last, and its result is the one returned.
BaseErrorData OscCardSet::terminate(terminateSequence::Id_t step) {
  BaseErrorData rc;
  if (step == terminateSequence::TERM_STOP) {
    rc = SlotRedundancyController::terminate(terminateSequence::TERM_DEREGISTER_EVENTS);
    IFOSGuard<const QueryBase> guard(*this);
    m_initialized = false;
  }
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_pOscCtrl = KavPtr<OscControl>();
    m_clockDomainRedundancyController = KavPtr<ClockDomainRedundancyController>();
    m_cards.clear();
  }
  rc = SlotRedundancyController::terminate(step);
  return rc;
}

KavPtr<OscControl> OscCardSet::getOscControl() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pOscCtrl;
}

KavPtr<ClockDomainRedundancyController> OscCardSet::getClockDomainRedundancyController() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_clockDomainRedundancyController;
}

bool OscCardSet::isInitialized() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_initialized;
}

unsigned int OscCardSet::getCardCount() const {
  IFOSGuard<const QueryBase> guard(*this);
  return static_cast<unsigned int>(m_cards.size());
}

// Appends to the caller's list without clearing it; the result is that of the last addition, and
// default ErrorData when no cards are configured.
ErrorData OscCardSet::addAvailableClockDomainToExecList(ExecList<ClockDomain>& list) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  for (const auto& card : m_cards)
    for (const KavPtr<ClockDomain>& domain : card.second.clockDomains) rc = list.addElement(domain);
  return rc;
}

ErrorData OscCardSet::readMode(kavosc::OscSetMode_t& mode) const {
  IFOSGuard<const QueryBase> guard(*this);
  mode = m_oscSetMode;
  return ErrorData();
}

// Unlike writeMode, this applies the mode with no range check and uses the setup calls, not the
// ordered writeMode steps. It marks the set initialized so that cards configured later get the
// same mode.
ErrorData OscCardSet::performInitialSetup(kavosc::OscSetMode_t mode) {
  IFOSGuard<const QueryBase> guard(*this);
  m_oscSetMode = mode;
  ErrorData rc;
  if (m_pOscCtrl != nullptr) rc = m_pOscCtrl->performInitialSetup(mode);
  ExecList<ClockDomain> domains;
  rc = addAvailableClockDomainToExecList(domains);
  for (const KavPtr<ClockDomain>& domain : domains) rc = domain->performInitialModeSetup(mode);
  m_initialized = true;
  KAV_TRACE(KAVT, "OscCardSet::performInitialSetup set 0x%02X mode=%u rc=0x%08X", m_oscCardSet, mode, rc.getRc());
  return rc;
}

ErrorData OscCardSet::writeMode(kavosc::OscSetMode_t mode) {
  IFOSGuard<const QueryBase> guard(*this);
  KAV_TRACE(KAVT, "OscCardSet::writeMode set 0x%02X mode=%u", m_oscCardSet, mode);
  // Rejected before anything changes, so the stored mode and the hardware stay as they were.
  if (mode > kavosc::OSC_SET_MODE_OTHER_SINGLE) return ErrorData(ErrorData::NO_OVERWRITE, kBadMode);
  m_oscSetMode = mode;
  ExecList<ClockDomain> domains;
  ErrorData rc = addAvailableClockDomainToExecList(domains);
  // The lambdas capture by reference, so each step overwrites rc. The result is that of the last
  // step that ran.
  KavPtr<OscControl> control = m_pOscCtrl;
  // Without a control its steps are skipped in modes 0 and 4; the others
  // need it.
  const bool controlOptional = mode == kavosc::OSC_SET_MODE_NONE || mode == kavosc::OSC_SET_MODE_OTHER_SINGLE;
  auto controlWriteMode = [&]() {
    if (control != nullptr)
      rc = control->writeMode(mode);
    else if (!controlOptional)
      rc = kMissing;
  };
  auto controlOutputs = [&]() {
    if (control != nullptr)
      rc = control->manageOutputEnablement(mode);
    else if (!controlOptional)
      rc = kMissing;
  };
  auto domainsWriteMode = [&]() {
    for (const KavPtr<ClockDomain>& domain : domains) rc = domain->writeMode(mode);
  };
  switch (mode) {
    case kavosc::OSC_SET_MODE_NONE:
      controlWriteMode();
      controlOutputs();
      domainsWriteMode();
      break;
    case kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY:
      controlWriteMode();
      domainsWriteMode();
      controlOutputs();
      break;
    case kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY:
      domainsWriteMode();
      controlOutputs();
      // The pulse and the wait run only with a control. Tracing mode 2 without a control: the
      // domains are written, controlOutputs sets 0x7000, and the final controlWriteMode sets
      // 0x7000 again, so the call returns 0x7000.
      if (control != nullptr) {
        OscAdapterServices::toggleClockBit();
        KavWait(kSecondaryControlWaitMs);
      }
      controlWriteMode();
      break;
    case kavosc::OSC_SET_MODE_SINGLE:
      controlWriteMode();
      domainsWriteMode();
      controlOutputs();
      // Both this wait and the mode-2 wait run with the ancestor's lock held, so other users of
      // that lock wait as well.
      KavWait(kSingleSettleWaitMs);
      break;
    case kavosc::OSC_SET_MODE_OTHER_SINGLE:
      controlWriteMode();
      domainsWriteMode();
      controlOutputs();
      break;
  }
  // The mode change enabled interrupts and clocks again: domains that are
  // being steered go back to steering mode.
  for (const KavPtr<ClockDomain>& domain : domains) {
    bool steering = false;
    if (domain->isSteeringModeActive(steering) == 0 && steering) rc = domain->startSteeringMode();
  }
  // This is set even when a step failed, so later cards are still set up with the new mode.
  m_initialized = true;
  KAV_TRACE(KAVT, "OscCardSet::writeMode set 0x%02X mode=%u rc=0x%08X", m_oscCardSet, mode, rc.getRc());
  return rc;
}

// The info is reset first. A present control with no FRU state table gives 0x7000 and counts as
// inactive.
ErrorData OscCardSet::getInfo(OscCardSetInfo_t& info) {
  IFOSGuard<const QueryBase> guard(*this);
  info = OscCardSetInfo_t();
  ErrorData rc;
  if (m_pOscCtrl != nullptr) {
    info.oscCtrlPresent = true;
    KavPtr<FruStateTable> table = m_pOscCtrl->getFruStateTable();
    kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
    if (table == nullptr)
      rc = kMissing;
    else
      rc = table->getActivationState(&state);
    info.oscCtrlActive = state == kav::FRU_ACTIVATED;
  }
  for (const auto& card : m_cards) {
    kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
    if (card.second.fruStateTable != nullptr) rc = card.second.fruStateTable->getActivationState(&state);
    for (const KavPtr<ClockDomain>& domain : card.second.clockDomains) {
      // operator[] creates a false entry for each type any card carries, and ORs in its card's
      // activation. For example, two cards carrying one type, only one of them activated, give
      // true.
      bool& available = info.clockDomainAvailability[domain->getClockDomainType()];
      available = available || state == kav::FRU_ACTIVATED;
    }
  }
  return rc;
}

// Only the presence of a control is needed, not its activation; modes 0 and 4 pass even without
// one.
bool OscCardSet::isValidModeForOscCardSet(kavosc::OscSetMode_t mode, const OscCardSetInfo_t& info) {
  return info.oscCtrlPresent || mode == kavosc::OSC_SET_MODE_NONE || mode == kavosc::OSC_SET_MODE_OTHER_SINGLE;
}

// Domains first, then the control with the stored mode; disableInterrupts uses the opposite order,
// with the control given 0.
ErrorData OscCardSet::enableInterrupts() {
  IFOSGuard<const QueryBase> guard(*this);
  ExecList<ClockDomain> domains;
  ErrorData rc = addAvailableClockDomainToExecList(domains);
  for (const KavPtr<ClockDomain>& domain : domains) rc = domain->enableInterrupts();
  if (m_pOscCtrl != nullptr) rc = m_pOscCtrl->manageInterruptEnablement(m_oscSetMode);
  return rc;
}

ErrorData OscCardSet::disableInterrupts() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (m_pOscCtrl != nullptr) rc = m_pOscCtrl->manageInterruptEnablement(0);
  ExecList<ClockDomain> domains;
  rc = addAvailableClockDomainToExecList(domains);
  for (const KavPtr<ClockDomain>& domain : domains) rc = domain->disableInterrupts();
  return rc;
}

// The control is taken under the guard by getOscControl, but the call on it runs after the guard
// is released.
ErrorData OscCardSet::setPropagationMode(unsigned int group,
                                         const kavstl::vector<kavosc::SwitchoverPropagationMode_t>& modes) {
  KavPtr<OscControl> control = getOscControl();
  if (control == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  return control->setPropagationMode(group, modes);
}

ErrorData OscCardSet::disableAllPropagation() {
  KavPtr<OscControl> control = getOscControl();
  if (control == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  return control->disableAllPropagation();
}

// The mode check and the control copy happen together under the guard; the read on the control
// runs after its release.
ErrorData OscCardSet::readSynchLostCounts(unsigned int group, kavstl::vector<unsigned int>& counts) {
  KavPtr<OscControl> control;
  {
    IFOSGuard<const QueryBase> guard(*this);
    if (m_oscSetMode != kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
    control = m_pOscCtrl;
  }
  if (control == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  return control->readSynchLostCounts(group, counts);
}

// Slot and mode are filled even without a control, and the call then returns success with both
// oscillator flags false and no groups.
ErrorData OscCardSet::readOscControlStatus(kavosc::OscControlStatus_t& status) {
  KavPtr<OscControl> control;
  {
    IFOSGuard<const QueryBase> guard(*this);
    status.controlSlotId = m_oscCtrlSlot;
    status.oscSetMode = m_oscSetMode;
    control = m_pOscCtrl;
  }
  status.osc0StatusOn = status.osc1StatusOn = false;
  status.groups.clear();
  if (control == nullptr) return ErrorData();
  return control->readStatus(status);
}

// Appends one entry per slot of the slot list, without clearing states. A slot with no configured
// card, or whose state or power-fail flag can't be read, keeps its initial values. A power fail
// gives state 3 whether or not the card is activated; otherwise an activated card gives 1 and any
// other card 2. Clock domains are read only for activated cards, and rc reflects only those reads.
ErrorData OscCardSet::readOscCardStates(kavstl::vector<kavosc::OscCardStatus_t>& states) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  for (unsigned int slotId : getSlotIds()) {
    kavosc::OscCardStatus_t status{slotId, m_oscCardSet, 0, false, 0, {}};
    auto card = m_cards.find(slotId);
    if (card != m_cards.end() && card->second.fruStateTable != nullptr) {
      kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
      bool powerFail = false;
      ErrorData read = card->second.fruStateTable->getActivationState(&state);
      if (read == 0) read = card->second.fruStateTable->getPowerFailFlag(&powerFail);
      if (read == 0) {
        if (state == kav::FRU_ACTIVATED) {
          status.cardState = powerFail ? 3 : 1;
          for (const KavPtr<ClockDomain>& domain : card->second.clockDomains) {
            kavosc::ClockDomainStatus_t domainStatus;
            rc = domain->readStatus(domainStatus);
            status.clockDomains.push_back(domainStatus);
            status.clockDomainDefective = status.clockDomainDefective || domain->isDefective();
          }
        } else {
          status.cardState = powerFail ? 3 : 2;
        }
      }
      // A table that went while it was read counts as no card.
    }
    states.push_back(status);
  }
  return rc;
}

// Runs under the guard taken by handleConfigEvent. Without a container, or with the unknown FRU
// container, it returns success and records nothing.
ErrorData OscCardSet::configureCard(unsigned int slotId) {
  ErrorData rc;
  // The container list hears of the configuration after the typed
  // registrations such as this one: the slot's container is looked up in
  // the tree when the list does not have it yet.
  KavPtr<Container> container = ContainerList::getContainer(slotId);
  if (container == nullptr && ContainerList::getInstance() != nullptr)
    container = ContainerList::getInstance()->lookup(slotId);
  if (container == nullptr || container->getInstanceId() == kav::sid::UNKNOWN_FRU_CONTAINER) {
    KAV_TRACE(KAVT, "OscCardSet::handleConfigEvent slot=0x%08X: no card container (%d)", slotId, container != nullptr);
    return rc;
  }
  // On the control slot the control is replaced by whatever is found, possibly null. It gets the
  // stored mode only once the set is initialized.
  if (slotId == m_oscCtrlSlot) {
    m_pOscCtrl = collectInSlot<OscControl>(container, slotId).getSingleton(false);
    if (m_pOscCtrl == nullptr) {
      // A control card without a control: nothing to select with.
      KAV_TRACE(KAVE, "OscCardSet::handleConfigEvent no oscillator control slot=0x%08X", slotId);
    } else if (m_initialized) {
      rc = m_pOscCtrl->performInitialSetup(m_oscSetMode);
    }
  }
  KavPtr<FruStateTable> table = collectInSlot<FruStateTable>(container, slotId).getSingleton(true);
  ExecList<ClockDomain> domains = collectInSlot<ClockDomain>(container, slotId);
  // The domains get the stored mode before they are recorded, so with no table or no controller
  // they are set up but never recorded. Configuring a slot again replaces its entry.
  if (m_initialized)
    for (const KavPtr<ClockDomain>& domain : domains) rc = domain->performInitialModeSetup(m_oscSetMode);
  if (table != nullptr && m_clockDomainRedundancyController != nullptr) {
    OscCardInfo_t& card = m_cards[slotId];
    card.fruStateTable = table;
    card.clockDomains = domains;
    rc = m_clockDomainRedundancyController->addClockDomainList(domains);
  } else {
    KAV_TRACE(KAVE, "OscCardSet::handleConfigEvent slot=0x%08X table=%d controller=%d", slotId, table != nullptr,
              m_clockDomainRedundancyController != nullptr);
  }
  return rc;
}

// Tracing and logging happen after the guard is released.
void OscCardSet::handleConfigEvent(unsigned int slotId) {
  ErrorData rc;
  {
    IFOSGuard<const QueryBase> guard(*this);
    rc = configureCard(slotId);
  }
  KAV_TRACE(KAVT, "OscCardSet::handleConfigEvent set 0x%02X slot=0x%08X rc=0x%08X", m_oscCardSet, slotId, rc.getRc());
  if (rc != 0) rc.microcodeLog("kav/OscCardSet", __LINE__, "Error in OscCardSet::handleConfigEvent()", 2, true);
}

// Erasing an unknown slot does nothing. The set counts as running in modes 1 to 3, read under the
// same guard as the removal.
void OscCardSet::handleUnconfigEvent(unsigned int slotId) {
  ErrorData rc;
  bool running = false;
  {
    IFOSGuard<const QueryBase> guard(*this);
    if (slotId == m_oscCtrlSlot) m_pOscCtrl = KavPtr<OscControl>();
    m_cards.erase(slotId);
    if (m_clockDomainRedundancyController == nullptr)
      rc = kMissing;
    else
      rc = m_clockDomainRedundancyController->removeClockDomainsForSlotId(slotId);
    running = m_oscSetMode != kavosc::OSC_SET_MODE_NONE && m_oscSetMode != kavosc::OSC_SET_MODE_OTHER_SINGLE;
  }
  if (running) {
    // The disabling selects the other set, with its waits: it runs on the
    // job thread, not in this event handler. The card's set is found from
    // the slot, so the control card's removal disables the whole set.
    KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
    // Without the status handler the card is not disabled, and 0x7000 is logged.
    if (handler == nullptr)
      rc = kMissing;
    else
      handler->disableCardAsync(slotId);
  }
  KAV_TRACE(KAVT, "OscCardSet::handleUnconfigEvent set 0x%02X slot=0x%08X running=%d rc=0x%08X", m_oscCardSet, slotId,
            running, rc.getRc());
  if (rc != 0) rc.microcodeLog("kav/OscCardSet", __LINE__, "Error in OscCardSet::handleUnconfigEvent()", 2, false);
}

// The arguments are ignored; a new set is created and its build interface returned.
BuildBase* createOscCardSet(void*, BaseErrorData&) { return (new OscCardSet())->getBuildInterface(); }
