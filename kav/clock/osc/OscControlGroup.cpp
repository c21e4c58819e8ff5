/*
 * Manages one power-good domain. Init links a single hidden power-good input, the output controls
 * (hidden children first, then ordinary ones) and the OscControlUnit children. The register step
 * subscribes handlePowerGoodEvent to both edges of the input's interrupt. manageOutputEnablement
 * turns every output on or off for a mode. manageInterruptEnablement arms the power-good interrupt
 * for the edge opposite the cached level and passes the mode to the units. The cached level
 * m_groupPowerGood and m_outputsEnabled connect these steps, so outputs must be set before
 * interrupts for the unit interrupts and the armed edge to follow the latest state; each
 * power-good event repeats that order.
 */
#include "kav/clock/osc/OscControlGroup.h"

#include <ostream>
#include <string>

#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/DioEventSender.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(OscControlGroup, QueryBase)

void OscControlGroup::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagBool(os, "m_outputsEnabled", m_outputsEnabled);
    parameterTagBool(os, "m_groupPowerGood", m_groupPowerGood);
    parameterTagHex(os, "m_mode", static_cast<unsigned int>(m_mode));
    parameterTagObjectReference(os, "m_pGroupPowerGood", m_pGroupPowerGood.asString());
    for (const auto& e : m_outputs)
      parameterTagObjectReference(os, "m_outputs[" + std::to_string(e.first) + "]", e.second.asString());
    for (const auto& e : m_units)
      parameterTagObjectReference(os, "m_units[" + std::to_string(e.first) + "]", e.second.asString());
    parameterTagHex(os, "m_regIdPowerGoodOn", static_cast<unsigned int>(m_regIdPowerGoodOn));
    parameterTagHex(os, "m_regIdPowerGoodOff", static_cast<unsigned int>(m_regIdPowerGoodOff));
    classEndTag(os);
  }
  QueryBase::dumpXml(os);
}

namespace {

const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
const unsigned int kBadMode = 0x7254;
// Marks an empty registration slot; registerEvents fills a slot only while it holds this value.
const unsigned int kNotRegistered = 0xFFFFFFFF;
// Time limit given to the watchdog guard in handlePowerGoodEvent.
const unsigned int kHandlerLimitMs = 1000;

}  // namespace

// Starts with outputs off, power not good and both slots empty, so the first
// manageInterruptEnablement in modes 1 to 3 arms the on edge.
OscControlGroup::OscControlGroup()
    : m_outputsEnabled(false),
      m_groupPowerGood(false),
      m_mode(0),
      m_regIdPowerGoodOn(kNotRegistered),
      m_regIdPowerGoodOff(kNotRegistered) {}

OscControlGroup::~OscControlGroup() {}

// Base init runs first. The link step turns the result into kNotLinked when the power-good input
// is not found, and the register step's result replaces the base result.
BaseErrorData OscControlGroup::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    unsigned int count = 0;
    // The power-good input must be the only hidden DioHwrInterface; count is traced when it is
    // not.
    m_pGroupPowerGood = singleHiddenChild<DioHwrInterface>(*this, count);
    if (m_pGroupPowerGood == nullptr) {
      KAV_TRACE(KAVE, "OscControlGroup::init no single power-good input slot=0x%08X count=%u", getSlotId(), count);
      rc = kNotLinked;
    }
    m_outputs.clear();
    m_units.clear();
    // Outputs among the hidden children are numbered first, and outputs among the ordinary
    // children continue the numbering; for example, two hidden outputs and one ordinary output get
    // keys 0, 1 and 2.
    for (const KavPtr<QueryBase>& child : getHiddenChildren())
      if (child->isInstanceOf(OutputControlHwrInterface::staticGetClassId()))
        m_outputs[static_cast<unsigned int>(m_outputs.size())] = KavPtr<OutputControlHwrInterface>(child);
    for (const KavPtr<QueryBase>& child : getChildren()) {
      if (child->isInstanceOf(OutputControlHwrInterface::staticGetClassId()))
        m_outputs[static_cast<unsigned int>(m_outputs.size())] = KavPtr<OutputControlHwrInterface>(child);
      // Units come only from ordinary children and are numbered in child order; setPropagationMode
      // addresses them by this number.
      if (child->isInstanceOf(OscControlUnit::staticGetClassId()))
        m_units[static_cast<unsigned int>(m_units.size())] = KavPtr<OscControlUnit>(child);
    }
  }
  if (step == initSequence::INIT_REGISTER_EVENTS) rc = registerEvents();
  return rc;
}

BaseErrorData OscControlGroup::terminate(terminateSequence::Id_t step) {
  // Events are removed at an earlier step than unlinking, so the power-good input is still linked
  // while its registrations go.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) deregisterEvents();
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_pGroupPowerGood = KavPtr<DioHwrInterface>();
    m_outputs.clear();
    m_units.clear();
  }
  return QueryBase::terminate(step);
}

BaseErrorData OscControlGroup::registerEvents() {
  IFOSGuard<const QueryBase> guard(*this);
  BaseErrorData rc;
  // Without the input nothing is registered and kMissing is returned.
  if (m_pGroupPowerGood == nullptr) return BaseErrorData(BaseErrorData::NO_OVERWRITE, kMissing);
  EventSource<DioEvent>* source = DioEventSender::getInstance()->getEventSource();
  // An edge is registered only while its slot is empty, so repeating the step adds no second
  // subscription and retries only a failed one. A negative id means the registration failed.
  if (m_regIdPowerGoodOn == kNotRegistered) {
    const long id = registerForEvent<DioEvent, OscControlGroup>(source, &m_router, m_pGroupPowerGood->getOnIrqId(),
                                                                this, &OscControlGroup::handlePowerGoodEvent, false);
    if (id >= 0) m_regIdPowerGoodOn = static_cast<unsigned int>(id);
  }
  if (m_regIdPowerGoodOff == kNotRegistered) {
    const long id = registerForEvent<DioEvent, OscControlGroup>(source, &m_router, m_pGroupPowerGood->getOffIrqId(),
                                                                this, &OscControlGroup::handlePowerGoodEvent, false);
    if (id >= 0) m_regIdPowerGoodOff = static_cast<unsigned int>(id);
  }
  // The result is kMissing if either edge is still unregistered.
  if (m_regIdPowerGoodOn == kNotRegistered || m_regIdPowerGoodOff == kNotRegistered) rc = kMissing;
  return rc;
}

void OscControlGroup::deregisterEvents() {
  // The ids are taken and the slots reset under the guard, and the router is called after the
  // guard is released. A second call finds empty slots and deregisters nothing.
  unsigned int on, off;
  {
    IFOSGuard<const QueryBase> guard(*this);
    on = m_regIdPowerGoodOn;
    off = m_regIdPowerGoodOff;
    m_regIdPowerGoodOn = m_regIdPowerGoodOff = kNotRegistered;
  }
  if (on != kNotRegistered) m_router.deregisterFromEvent(static_cast<long>(on));
  if (off != kNotRegistered) m_router.deregisterFromEvent(static_cast<long>(off));
}

ErrorData OscControlGroup::readGroupPowerGood(bool& good) {
  IFOSGuard<const QueryBase> guard(*this);
  // A failed read counts as power not good, and the cached level is updated either way.
  good = false;
  if (m_pGroupPowerGood == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  dioState::DioState_t state = dioState::DIO_STATE_NONE;
  ErrorData rc = m_pGroupPowerGood->read(state);
  good = rc == 0 && state == dioState::DIO_STATE_ON;
  m_groupPowerGood = good;
  return rc;
}

ErrorData OscControlGroup::checkAllOscSwitchCtrlOff(bool& allOff) {
  IFOSGuard<const QueryBase> guard(*this);
  // Starts true, so a group with no units counts as all off. A unit whose status read fails
  // reports both inputs off through its zeroed status, so it also counts as off. The last unit's
  // code is returned.
  allOff = true;
  ErrorData rc;
  for (const auto& unit : m_units) {
    kavosc::OscControlUnitStatus_t status;
    rc = unit.second->readStatus(status);
    if (status.input0On || status.input1On) allOff = false;
  }
  return rc;
}

// When power is not good, outputs are disabled only if every unit's switch inputs are off; if any
// switch input is still on they stay enabled. In every other case all outputs are enabled and the
// flag is set, even when no outputs are linked or a write failed.
ErrorData OscControlGroup::enableOutputsInternal() {
  bool good = false;
  ErrorData rc = readGroupPowerGood(good);
  if (!good) {
    bool allOff = false;
    rc = checkAllOscSwitchCtrlOff(allOff);
    if (allOff) {
      // A power-good input that could not be read stays the result.
      rc = disableOutputsInternal();
      return rc;
    }
  }
  for (const auto& output : m_outputs) rc = output.second->enableOutput();
  m_outputsEnabled = true;
  return rc;
}

ErrorData OscControlGroup::disableOutputsInternal() {
  ErrorData rc;
  for (const auto& output : m_outputs) rc = output.second->disableOutput();
  m_outputsEnabled = false;
  // Clearing the cached level makes the next manageInterruptEnablement arm the on edge.
  m_groupPowerGood = false;
  return rc;
}

ErrorData OscControlGroup::manageOutputEnablement(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (mode >= 1 && mode <= 3)
    rc = enableOutputsInternal();
  else if (mode == 0 || mode == 4)
    rc = disableOutputsInternal();
  else
    rc = kBadMode;
  KAV_TRACE(KAVT, "OscControlGroup::manageOutputEnablement slot=0x%08X mode=%u enabled=%d rc=0x%08X", getSlotId(), mode,
            m_outputsEnabled, rc.getRc());
  return rc;
}

ErrorData OscControlGroup::manageInterruptEnablement(unsigned int mode) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // The mode is recorded before the input is checked, so getMode, and with it
  // handlePowerGoodEvent, sees it even when the input is missing.
  if (mode >= 1 && mode <= 3) {
    m_mode = mode;
    if (m_pGroupPowerGood == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
    // Arms the edge opposite the cached level: good power waits for off, otherwise the input waits
    // for on. The cache was set by the last readGroupPowerGood or cleared by
    // disableOutputsInternal.
    rc = m_pGroupPowerGood->enableIrq(m_groupPowerGood ? dioState::DIO_STATE_OFF : dioState::DIO_STATE_ON);
    // Units get interrupts only while the outputs are enabled.
    if (m_outputsEnabled)
      for (const auto& unit : m_units) rc = unit.second->enableInterrupts(mode);
  } else if (mode == 0 || mode == 4) {
    // Units are disabled first, then the power-good interrupt, and m_mode returns to 0.
    for (const auto& unit : m_units) rc = unit.second->disableInterrupts();
    if (m_pGroupPowerGood != nullptr) rc = m_pGroupPowerGood->disableIrq();
    m_mode = 0;
  } else {
    rc = kBadMode;
  }
  return rc;
}

// Takes the guard only inside each call. It redoes the outputs with the recorded mode, which also
// refreshes the cached level, and reports to the status handler. It then clears the interrupt
// condition, and only after that re-arms the interrupts, so the new edge is chosen from the fresh
// level. Each step's code replaces the one before, so only a failure of the re-arm step is logged.
void OscControlGroup::handlePowerGoodEvent(const DioEvent&) {
  SoftDogInt dog(kHandlerLimitMs, "handlePowerGoodEvent");
  ErrorData rc;
  unsigned int mode = getMode();
  rc = manageOutputEnablement(mode);
  KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
  if (handler != nullptr)
    handler->notifyStatusChange({getSlotId(), kavstl::string(), OscillatorStatusHandler::REPORT_ONLY});
  {
    IFOSGuard<const QueryBase> guard(*this);
    if (m_pGroupPowerGood != nullptr) rc = m_pGroupPowerGood->resetIrqCondition();
  }
  rc = manageInterruptEnablement(mode);
  if (rc != 0)
    rc.microcodeLog("kav/OscControlGroup", __LINE__, "Error in OscControlGroup::handlePowerGoodOnEvent()", 1, false);
}

ErrorData OscControlGroup::readStatus(kavosc::OscControlGroupStatus_t& status) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  bool good = false;
  // Refreshes the cached power level as a side effect. Units are listed in index order, and the
  // last unit read's code is returned.
  rc = readGroupPowerGood(good);
  status.groupPowerGood = good;
  status.outputsEnabled = m_outputsEnabled;
  status.units.clear();
  for (const auto& unit : m_units) {
    kavosc::OscControlUnitStatus_t unitStatus;
    rc = unit.second->readStatus(unitStatus);
    status.units.push_back(unitStatus);
  }
  return rc;
}

ErrorData OscControlGroup::readSynchLostCounts(kavstl::vector<unsigned int>& counts) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // Appends to counts without clearing them; with outputs disabled nothing is appended and 0 is
  // returned.
  if (!m_outputsEnabled) return rc;
  for (const auto& unit : m_units) {
    unsigned int count = 0;
    rc = unit.second->readSynchLostCounts(count);
    counts.push_back(count);
  }
  return rc;
}

ErrorData OscControlGroup::setPropagationMode(const kavstl::vector<kavosc::SwitchoverPropagationMode_t>& modes) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // An element with no matching unit sets kMissing and the loop goes on, and the last element's
  // result is returned. With three modes and two units the result is kMissing, while units beyond
  // the vector's length keep their setting.
  for (unsigned int i = 0; i < modes.size(); ++i) {
    auto unit = m_units.find(i);
    if (unit == m_units.end()) {
      rc = kMissing;
      continue;
    }
    rc = unit->second->setPropagationMode(modes[i]);
  }
  return rc;
}

ErrorData OscControlGroup::disableAllPropagation() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // No mode or activation check is made; for each unit, PROPAGATION_OFF also disarms its interrupt
  // and deletes its synch-lost job.
  for (const auto& unit : m_units) rc = unit.second->setPropagationMode(kavosc::PROPAGATION_OFF);
  return rc;
}

bool OscControlGroup::getOutputsEnabled() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_outputsEnabled;
}

unsigned int OscControlGroup::getMode() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_mode;
}

unsigned int OscControlGroup::getUnitCount() const {
  IFOSGuard<const QueryBase> guard(*this);
  return static_cast<unsigned int>(m_units.size());
}

// Factory with C linkage: both arguments are unused, and the new object is returned through its
// build interface.
BuildBase* createOscControlGroup(void*, BaseErrorData&) { return (new OscControlGroup())->getBuildInterface(); }
