/*
 * Controls which of two oscillators drives the card's clocks. Init links a FRU state table, two
 * use-control PLD interfaces, two status inputs and every OscControlGroup child, and numbers the
 * groups from 0 in child order. The recorded mode m_oscSetMode drives two kinds of hardware work:
 * writeModeToHw sets both use controls and may switch propagation off in every group, while
 * manageOutputEnablement and manageInterruptEnablement pass the mode on to each group. writeMode
 * writes the use controls only when the table reports FRU_ACTIVATED, while the two manage methods
 * skip the groups only on FRU_NOT_ACTIVATED. Guarded methods call one another while already
 * holding the guard.
 */
#include "kav/clock/osc/OscControl.h"

#include <ostream>
#include <string>

#include "kav/clock/osc/OscAdapterServices.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(OscControl, PowerControllable)

void OscControl::dumpXml(std::ostream& os) const {
  // Nothing is written to a stream that is already in a failed state.
  if (!os) return;
  {
    // The object's own fields are written under the guard, and the block releases it before the
    // base class appends its part.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagHex(os, "m_oscSetMode", static_cast<unsigned int>(m_oscSetMode));
    parameterTagObjectReference(os, "m_pFruStateTableLink", m_pFruStateTableLink.asString());
    parameterTagObjectReference(os, "m_pUseOsc0", m_pUseOsc0.asString());
    parameterTagObjectReference(os, "m_pOsc0Status", m_pOsc0Status.asString());
    parameterTagObjectReference(os, "m_pUseOsc1", m_pUseOsc1.asString());
    parameterTagObjectReference(os, "m_pOsc1Status", m_pOsc1Status.asString());
    // Groups are listed under the indexes that init gave them.
    for (const auto& e : m_groups)
      parameterTagObjectReference(os, "m_groups[" + std::to_string(e.first) + "]", e.second.asString());
    classEndTag(os);
  }
  PowerControllable::dumpXml(os);
}

namespace {

// Returned when a needed link, the state table or a group index is absent.
const unsigned int kMissing = 0x7000;
// Set by init for each link it could not make, and returned by switchForPwrCtrl for an unknown
// sequence or step.
const unsigned int kNotLinked = 0x7002;
// Returned by writeModeToHw for a mode outside 0 to 4.
const unsigned int kBadMode = 0x7254;

}  // namespace

// The mode is 0 until performInitialSetup or writeMode records another, so a power-on before
// either sets both use controls to 3 and switches propagation off.
OscControl::OscControl() : m_oscSetMode(0) {}

OscControl::~OscControl() {}

// Base init runs first for every step, and only the link step does more. Each link is tried even
// after an earlier one failed. Each failure is traced and turns the result into kNotLinked,
// replacing whatever the base returned.
BaseErrorData OscControl::init(initSequence::Id_t step) {
  BaseErrorData rc = PowerControllable::init(step);
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  IFOSGuard<const QueryBase> guard(*this);
  unsigned int count = 0;
  // Captures count by reference, so the trace shows the count left by the lookup that just failed.
  auto missing = [&](const char* what) {
    KAV_TRACE_STR(KAVE, "OscControl::init no %s slot=0x%08X count=%u", what, getSlotId(), count);
    rc = kNotLinked;
  };
  m_pFruStateTableLink = singleHiddenChild<FruStateTableLink>(*this, count);
  if (m_pFruStateTableLink == nullptr) missing("FruStateTableLink");
  m_pUseOsc0 = singleHiddenChild<PldHwrInterface>(*this, count, kav::sid::OSC_0);
  if (m_pUseOsc0 == nullptr) missing("use control Osc0");
  m_pOsc0Status = singleHiddenChild<DioHwrInterface>(*this, count, kav::sid::OSC_0);
  if (m_pOsc0Status == nullptr) missing("status input Osc0");
  m_pUseOsc1 = singleHiddenChild<PldHwrInterface>(*this, count, kav::sid::OSC_1);
  if (m_pUseOsc1 == nullptr) missing("use control Osc1");
  m_pOsc1Status = singleHiddenChild<DioHwrInterface>(*this, count, kav::sid::OSC_1);
  if (m_pOsc1Status == nullptr) missing("status input Osc1");
  m_groups.clear();
  // Each group is keyed by the map size before it is inserted, so the first OscControlGroup child
  // is 0, the next is 1, and so on; getGroup and setPropagationMode use these indexes. The map is
  // cleared first so that groups from an earlier link step do not remain.
  for (const KavPtr<QueryBase>& child : getChildren())
    if (child->isInstanceOf(OscControlGroup::staticGetClassId()))
      m_groups[static_cast<unsigned int>(m_groups.size())] = KavPtr<OscControlGroup>(child);
  return rc;
}

// Links are dropped at the unlink step, before the base class terminates; every other step goes
// straight to the base.
BaseErrorData OscControl::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_pFruStateTableLink = KavPtr<FruStateTableLink>();
    m_pUseOsc0 = m_pUseOsc1 = KavPtr<PldHwrInterface>();
    m_pOsc0Status = m_pOsc1Status = KavPtr<DioHwrInterface>();
    m_groups.clear();
  }
  return PowerControllable::terminate(step);
}

KavPtr<FruStateTable> OscControl::getFruStateTable() const {
  IFOSGuard<const QueryBase> guard(*this);
  // Gives an empty pointer when init found no link.
  return m_pFruStateTableLink == nullptr ? KavPtr<FruStateTable>() : m_pFruStateTableLink->getLinkTarget();
}

ErrorData OscControl::readActivationState(kav::FruActivationState_t& state) const {
  // Preset so that on any failure the caller sees the card as not activated.
  state = kav::FRU_NOT_ACTIVATED;
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  return table->getActivationState(&state);
}

// The mode stays recorded even if set-up fails. Both steps always run, each checks activation
// itself, and only the interrupt step's code is returned.
ErrorData OscControl::performInitialSetup(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  m_oscSetMode = mode;
  ErrorData rc = manageOutputEnablement(mode);
  rc = manageInterruptEnablement(mode);
  return rc;
}

ErrorData OscControl::writeMode(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  // The mode is recorded before the activation check, so an inactive card keeps it for the next
  // power-on step of switchForPwrCtrl.
  m_oscSetMode = mode;
  kav::FruActivationState_t state;
  ErrorData rc = readActivationState(state);
  // rc is the read's code when the read failed, and 0 when the card is simply not activated.
  if (rc == 0 && state == kav::FRU_ACTIVATED) rc = writeModeToHw(mode);
  KAV_TRACE(KAVT, "OscControl::writeMode slot=0x%08X mode=%u state=%u rc=0x%08X", getSlotId(), mode,
            static_cast<unsigned int>(state), rc.getRc());
  return rc;
}

// No activation check is made here. Each step runs regardless of the one before, and the last
// step's code is returned; for example, mode 3 returns the result of disableAllPropagation. Modes
// 1 and 2 leave each group's propagation as it was.
ErrorData OscControl::writeModeToHw(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  switch (mode) {
    case 0:
    case 4:
      rc = switchUseOsc0(kavPld::LOOKUP_CONTROL_3);
      rc = switchUseOsc1(kavPld::LOOKUP_CONTROL_3);
      rc = disableAllPropagation();
      break;
    case 1:
      rc = switchUseOsc0(kavPld::LOOKUP_CONTROL_1);
      rc = switchUseOsc1(kavPld::LOOKUP_CONTROL_3);
      break;
    case 2:
      rc = switchUseOsc0(kavPld::LOOKUP_CONTROL_3);
      rc = switchUseOsc1(kavPld::LOOKUP_CONTROL_1);
      break;
    case 3:
      rc = switchUseOsc0(kavPld::LOOKUP_CONTROL_2);
      rc = switchUseOsc1(kavPld::LOOKUP_CONTROL_2);
      rc = disableAllPropagation();
      break;
    default:
      rc = kBadMode;
      break;
  }
  return rc;
}

ErrorData OscControl::switchUseOsc(const KavPtr<PldHwrInterface>& use, kavPld::LookupControl_t control,
                                   const char* which) {
  // A missing use control returns before the clock bit is touched.
  if (use == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  // The processor chips must not follow the oscillator while it goes off.
  if (control == kavPld::LOOKUP_CONTROL_3) OscAdapterServices::clearClockBit();
  ErrorData rc = use->writeLookupTableControl(control);
  // The bit is restored even when the write failed, so this method never leaves it cleared.
  if (control == kavPld::LOOKUP_CONTROL_3) OscAdapterServices::setClockBit();
  KAV_TRACE_STR(KAVT, "OscControl::switchUseOsc %s slot=0x%08X control=%u rc=0x%08X", which, getSlotId(),
                static_cast<unsigned int>(control), rc.getRc());
  return rc;
}

ErrorData OscControl::switchUseOsc0(kavPld::LookupControl_t control) {
  IFOSGuard<const QueryBase> guard(*this);
  return switchUseOsc(m_pUseOsc0, control, "Osc0");
}

ErrorData OscControl::switchUseOsc1(kavPld::LookupControl_t control) {
  IFOSGuard<const QueryBase> guard(*this);
  return switchUseOsc(m_pUseOsc1, control, "Osc1");
}

ErrorData OscControl::manageOutputEnablement(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  kav::FruActivationState_t state;
  ErrorData rc = readActivationState(state);
  // The groups are left untouched on a failed read, which returns its code, and on
  // FRU_NOT_ACTIVATED, which returns 0; any other state goes on.
  if (rc != 0 || state == kav::FRU_NOT_ACTIVATED) return rc;
  // Every group gets the same mode, and the last group's code is returned; with no groups the
  // read's code stands.
  for (const auto& group : m_groups) rc = group.second->manageOutputEnablement(mode);
  return rc;
}

ErrorData OscControl::manageInterruptEnablement(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  kav::FruActivationState_t state;
  ErrorData rc = readActivationState(state);
  if (rc != 0 || state == kav::FRU_NOT_ACTIVATED) return rc;
  for (const auto& group : m_groups) rc = group.second->manageInterruptEnablement(mode);
  return rc;
}

KavPtr<OscControlGroup> OscControl::getGroup(unsigned int index) const {
  IFOSGuard<const QueryBase> guard(*this);
  // An index that init did not assign gives an empty pointer.
  auto found = m_groups.find(index);
  return found == m_groups.end() ? KavPtr<OscControlGroup>() : found->second;
}

ErrorData OscControl::setPropagationMode(unsigned int group,
                                         const kavstl::vector<kavosc::SwitchoverPropagationMode_t>& modes) {
  KavPtr<OscControlGroup> target = getGroup(group);
  // An unknown index gives kMissing without touching any group.
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  return target->setPropagationMode(modes);
}

ErrorData OscControl::disableAllPropagation() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // No activation check is made; every group switches its units' propagation off, and the last
  // group's code is returned.
  for (const auto& group : m_groups) rc = group.second->disableAllPropagation();
  return rc;
}

ErrorData OscControl::readSynchLostCounts(unsigned int group, kavstl::vector<unsigned int>& counts) {
  KavPtr<OscControlGroup> target = getGroup(group);
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  return target->readSynchLostCounts(counts);
}

ErrorData OscControl::readStatus(kavosc::OscControlStatus_t& status) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // Both flags start false, so a status input that is missing or unread reports off.
  status.osc0StatusOn = status.osc1StatusOn = false;
  dioState::DioState_t state = dioState::DIO_STATE_NONE;
  // Both status inputs must be linked before either one is read.
  if (m_pOsc0Status == nullptr || m_pOsc1Status == nullptr) {
    rc = kMissing;
  } else {
    rc = m_pOsc0Status->read(state);
    status.osc0StatusOn = state == dioState::DIO_STATE_ON;
    // Reset so that a failed read of Osc1 cannot repeat the state of Osc0.
    state = dioState::DIO_STATE_NONE;
    rc = m_pOsc1Status->read(state);
    status.osc1StatusOn = state == dioState::DIO_STATE_ON;
  }
  // Groups are read even when the status inputs are missing, and are listed in index order. Each
  // group read replaces rc, so kMissing survives only when there are no groups.
  status.groups.clear();
  for (const auto& group : m_groups) {
    kavosc::OscControlGroupStatus_t groupStatus;
    rc = group.second->readStatus(groupStatus);
    status.groups.push_back(groupStatus);
  }
  return rc;
}

ErrorData OscControl::switchForPwrCtrl(unsigned int sequence, unsigned int step) {
  IFOSGuard<const QueryBase> guard(*this);
  // Only ClockModeSequence is handled; other sequences get kNotLinked without a trace.
  if (sequence != kav::sid::CLOCK_MODE_SEQUENCE) return ErrorData(ErrorData::NO_OVERWRITE, kNotLinked);
  ErrorData rc;
  // Power on writes the recorded mode to the use controls without an activation check, then has
  // the groups redo outputs and interrupts. The interrupt step's code is returned.
  if (step == kav::sid::STATE_ON) {
    rc = writeModeToHw(m_oscSetMode);
    rc = manageOutputEnablement(m_oscSetMode);
    rc = manageInterruptEnablement(m_oscSetMode);
  } else if (step == kav::sid::STATE_OFF) {
    // Power off only disables the groups' interrupts. The outputs, the use controls and the
    // recorded mode stay as they were, so the next power on applies the same mode again.
    rc = manageInterruptEnablement(0);
  } else {
    rc = kNotLinked;
  }
  KAV_TRACE(KAVT, "OscControl::switchForPwrCtrl slot=0x%08X step=%u rc=0x%08X", getSlotId(), step, rc.getRc());
  return rc;
}

unsigned int OscControl::getMode() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_oscSetMode;
}

// Factory with C linkage: both arguments are unused, and the new object is returned through its
// build interface.
BuildBase* createOscControl(void*, BaseErrorData&) { return (new OscControl())->getBuildInterface(); }
