/*
 * Implements an error monitor that collects reports from its resource children and, after a delay,
 * hands them to its single action handler. Resources register this object as their callback at the
 * register-events step. The first callBack starts a delayed ErrorMonitorDelayJob, and later
 * callbacks join it until performAction runs. performAction takes every resource's info, calls the
 * handler without the lock, then resets and possibly re-enables each resource that was not idle.
 * switchForPwrCtrl on the interrupt-control sequence turns monitoring off or on; switching on also
 * refills the re-enable budget m_cntrReEnable from m_numReEnable.
 */
#include "kav/cards/errmon/ErrorMonitor.h"

#include <ostream>
#include <string>

#include "kav/cards/errmon/ErrorMonitorDelayJob.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/TimeScale.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(ErrorMonitor, PowerControllable)

void ErrorMonitor::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_delayMsec", m_delayMsec);
    parameterTagDec(os, "m_numReEnable", m_numReEnable);
    parameterTagDec(os, "m_cntrReEnable", m_cntrReEnable);
    parameterTagBool(os, "m_enableOnStartup", m_enableOnStartup);
    parameterTagBool(os, "m_delayRunning", m_delayRunning);
    parameterTagDec(os, "m_delayJobId", m_delayJobId);
    for (const auto& e : m_resources)
      parameterTagObjectReference(os, "m_resources[" + std::to_string(e.first) + "]", e.second.asString());
    parameterTagObjectReference(os, "m_actionHandler", m_actionHandler.asString());
    classEndTag(os);
  }
  PowerControllable::dumpXml(os);
}

namespace {
const unsigned int kBadSwitch = 0x7002u;
const unsigned int kBadAttribute = 0x7013u;
const unsigned int kNoActionHandler = 0x7410u;
const unsigned int kActionHandlers = 0x7411u;

// The children of class T, visible ones first, in child order.
template <class T>
kavstl::vector<KavPtr<T>> childrenOf(const QueryBase& owner) {
  kavstl::vector<KavPtr<T>> out;
  // Visible children come before hidden ones, each group in child order.
  for (const auto& list : {owner.getChildren(), owner.getHiddenChildren()})
    for (const KavPtr<QueryBase>& child : list)
      if (child->isInstanceOf(T::staticGetClassId())) out.push_back(KavPtr<T>(child));
  return out;
}
}  // namespace

ErrorMonitor::ErrorMonitor()
    : m_delayMsec(0),
      m_numReEnable(0),
      m_cntrReEnable(0),
      m_enableOnStartup(false),
      m_delayRunning(false),
      m_delayJobId(0) {}

ErrorMonitor::~ErrorMonitor() {}

BaseErrorData ErrorMonitor::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = PowerControllable::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  rc = getAttributeUint32(&m_delayMsec, kav::sid::DELAY_MS, *node, false);
  rc = getAttributeUint32(&m_numReEnable, kav::sid::ERRMON_NUM_RE_ENABLE, *node, false);
  unsigned int id = 0;
  // Any id other than the yes or no text id gives 0x7013 and leaves m_enableOnStartup at its
  // previous value.
  getAttributeStringId(&id, kav::sid::ERRMON_ENABLE_ON_STARTUP, *node, false);
  if (id == kav::sid::YES_TEXT) {
    m_enableOnStartup = true;
  } else if (id == kav::sid::NO_TEXT) {
    m_enableOnStartup = false;
  } else {
    KAV_TRACE(KAVE, "ErrorMonitor invalid enable-on-start-up id %u", id);
    rc = kBadAttribute;
  }
  return rc;
}

// m_cntrReEnable is not changed here, so a new re-enable count takes effect only at the next
// switch on.
void ErrorMonitor::setParameters(unsigned int delayMsec, unsigned int numReEnable, bool enableOnStartup) {
  IFOSGuard<const QueryBase> guard(*this);
  m_delayMsec = delayMsec;
  m_numReEnable = numReEnable;
  m_enableOnStartup = enableOnStartup;
}

BaseErrorData ErrorMonitor::init(initSequence::Id_t step) {
  BaseErrorData rc = PowerControllable::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    // Linking happens at its own step, so m_resources is filled before the register-events step
    // walks it.
    rc = linkChildren();
  } else if (step == initSequence::INIT_REGISTER_EVENTS) {
    // Each resource gets its callback before it is enabled at start-up. rc keeps the result of the
    // last enable.
    for (const KavPtr<ErrorMonitorResourceInterface>& resource : getResources()) {
      resource->registerCallback(this);
      if (m_enableOnStartup) rc = resource->enable();
    }
  } else if (step == initSequence::INIT_ENABLE_INTERRUPTS) {
    // The card was found powered (a restart of the library, or a card
    // built again): its lines are watched as after its power-on.
    rc = switchForPwrCtrl(kav::sid::INTERRUPT_CONTROL_SEQUENCE, kav::sid::STATE_ON);
  } else if (step == initSequence::INIT_DISABLE_INTERRUPTS) {
    // At the disable-interrupts step every resource is disabled through the switch path.
    rc = switchForPwrCtrl(kav::sid::INTERRUPT_CONTROL_SEQUENCE, kav::sid::STATE_OFF);
  }
  return rc;
}

BaseErrorData ErrorMonitor::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) {
    // Callbacks are removed first, so no new delay job can start. A pending job is then deleted
    // and the delay state is cleared.
    for (const KavPtr<ErrorMonitorResourceInterface>& resource : getResources()) resource->deregisterCallback();
    IFOSGuard<const QueryBase> guard(*this);
    // A job id of 0 means no delay job is pending.
    if (m_delayJobId != 0) TimedExecutor::getInstance()->deleteJob(m_delayJobId);
    m_delayJobId = 0;
    m_delayRunning = false;
  }
  // At the unlink step the monitor drops its references to the resources and the handler.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) releaseChildren();
  return PowerControllable::terminate(step);
}

ErrorData ErrorMonitor::linkChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  const kavstl::vector<KavPtr<ErrorMonitorActionHandlerInterface>> handlers =
      childrenOf<ErrorMonitorActionHandlerInterface>(*this);
  // With no handler, the result is 0x7410 and m_actionHandler is left as it was; resources are
  // still linked below.
  if (handlers.empty()) {
    KAV_TRACE(KAVE, "ErrorMonitor::linkChildren slot=0x%08X no action handler", getSlotId());
    rc = ErrorData(ErrorData::NO_OVERWRITE, kNoActionHandler);
    rc << "Found no ActionHandler object for errorMonitor object";
  } else if (handlers.size() > 1) {
    KAV_TRACE(KAVE, "ErrorMonitor::linkChildren slot=0x%08X %u action handlers", getSlotId(),
              static_cast<unsigned int>(handlers.size()));
    rc = ErrorData(ErrorData::NO_OVERWRITE, kActionHandlers);
    rc << "Found invalid number of ActionHandler objects:" + std::to_string(handlers.size());
  } else {
    m_actionHandler = handlers.front();
  }
  // Resources come only from hidden children. The map is rebuilt on each link, with keys 0, 1, 2
  // in child order.
  m_resources.clear();
  unsigned int key = 0;
  for (const KavPtr<QueryBase>& child : getHiddenChildren())
    if (child->isInstanceOf(ErrorMonitorResourceInterface::staticGetClassId()))
      m_resources[key++] = KavPtr<ErrorMonitorResourceInterface>(child);
  KAV_TRACE(KAVT, "ErrorMonitor::linkChildren slot=0x%08X resources=%u rc=0x%08X", getSlotId(), key, rc.getRc());
  return rc;
}

void ErrorMonitor::releaseChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  m_resources.clear();
  m_actionHandler = KavPtr<ErrorMonitorActionHandlerInterface>();
}

// The resources are copied under the guard, so callers can iterate without holding the lock.
kavstl::vector<KavPtr<ErrorMonitorResourceInterface>> ErrorMonitor::getResources() const {
  IFOSGuard<const QueryBase> guard(*this);
  kavstl::vector<KavPtr<ErrorMonitorResourceInterface>> out;
  for (const auto& entry : m_resources) out.push_back(entry.second);
  return out;
}

KavPtr<ErrorMonitorActionHandlerInterface> ErrorMonitor::getActionHandler() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_actionHandler;
}

unsigned int ErrorMonitor::getRemainingReEnables() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_cntrReEnable;
}

bool ErrorMonitor::isDelayRunning() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_delayRunning;
}

ErrorData ErrorMonitor::enable() {
  ErrorData rc;
  // Every resource is tried; rc keeps the result of the last call.
  for (const KavPtr<ErrorMonitorResourceInterface>& resource : getResources()) rc = resource->enable();
  return rc;
}

ErrorData ErrorMonitor::disable() {
  ErrorData rc;
  for (const KavPtr<ErrorMonitorResourceInterface>& resource : getResources()) rc = resource->disable();
  return rc;
}

ErrorData ErrorMonitor::resetErrorCondition() {
  ErrorData rc;
  KavPtr<ErrorMonitorActionHandlerInterface> handler = getActionHandler();
  // The handler's condition is reset before the resources' conditions, and rc ends with the last
  // resource's result.
  if (handler != nullptr) rc = handler->resetErrorCondition();
  for (const KavPtr<ErrorMonitorResourceInterface>& resource : getResources()) rc = resource->resetMonitorCondition();
  return rc;
}

ErrorData ErrorMonitor::switchForPwrCtrl(unsigned int signalName, unsigned int switchId) {
  ErrorData rc;
  // Only the interrupt-control sequence is accepted as a signal name.
  if (signalName != kav::sid::INTERRUPT_CONTROL_SEQUENCE) {
    rc = kBadSwitch;
  } else if (switchId == kav::sid::STATE_OFF) {
    rc = disable();
  } else if (switchId == kav::sid::STATE_ON) {
    {
      IFOSGuard<const QueryBase> guard(*this);
      // Refills the budget. For example, with m_numReEnable 3, the next three performAction runs
      // re-enable the resources and the fourth leaves them disabled.
      m_cntrReEnable = m_numReEnable;
    }
    KavPtr<ErrorMonitorActionHandlerInterface> handler = getActionHandler();
    if (handler != nullptr) rc = handler->resetErrorCondition();
    for (const KavPtr<ErrorMonitorResourceInterface>& resource : getResources()) {
      // Each resource's condition is reset before it is enabled; rc keeps the last enable result.
      rc = resource->resetMonitorCondition();
      rc = resource->enable();
    }
  } else {
    rc = kBadSwitch;
  }
  const kavstl::string names = get_string_by_id(signalName) + "," + get_string_by_id(switchId);
  KAV_TRACE_STR(KAVT, "ErrorMonitor::switchForPwrCtrl %s slot=0x%08X rc=0x%08X", names, getSlotId(), rc.getRc());
  return rc;
}

void ErrorMonitor::callBack(const ErrorResourceInfo& info) {
  IFOSGuard<const QueryBase> guard(*this);
  // While a delay is pending, further callbacks are only traced. Their errors are picked up when
  // performAction reads all the infos.
  if (m_delayRunning) {
    KAV_TRACE(KAVT, "ErrorMonitor::callBack slot=0x%08X resource 0x%08X joins delay job %u", getSlotId(),
              info.getInstanceStringId(), m_delayJobId);
    return;
  }
  TimedJob* job = new ErrorMonitorDelayJob(KavPtr<ErrorMonitor>(this));
  if (job == nullptr) {
    KAV_TRACE(KAVE, "ErrorMonitor::callBack slot=0x%08X no delay job", getSlotId());
    return;
  }
  // The flag and job id are stored under the guard, so a callBack that runs concurrently joins
  // this job.
  m_delayRunning = true;
  m_delayJobId =
      TimedExecutor::getInstance()->insertJob(job, TimeScale::delayMs(m_delayMsec), 0, kDelayJobAbendMs);
  KAV_TRACE(KAVT, "ErrorMonitor::callBack slot=0x%08X resource 0x%08X delay job %u", getSlotId(),
            info.getInstanceStringId(), m_delayJobId);
}

ErrorData ErrorMonitor::performAction(unsigned int jobId) {
  kavstl::list<ErrorResourceInfo> infos;
  kavstl::vector<KavPtr<ErrorMonitorResourceInterface>> resources;
  KavPtr<ErrorMonitorActionHandlerInterface> handler;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // A job id of 0 skips the check. A job that no longer matches m_delayJobId returns success
    // without doing anything.
    if (jobId != 0 && jobId != m_delayJobId) {
      KAV_TRACE(KAVT, "ErrorMonitor::performAction slot=0x%08X job %u replaced by %u", getSlotId(), jobId,
                m_delayJobId);
      return ErrorData();
    }
    resources = getResources();
    handler = m_actionHandler;
    // infos are built in the same order as resources; the loop below pairs them by position.
    for (const KavPtr<ErrorMonitorResourceInterface>& resource : resources)
      infos.push_back(resource->getErrorResourceInfo());
    // The infos are taken: an error confirmed from now on starts a new
    // delay rather than being absorbed into this one unseen.
    m_delayRunning = false;
    m_delayJobId = 0;
  }
  ErrorData rc;
  // Without the lock: the handler walks the tree and reports.
  if (handler != nullptr) {
    // After the action, the handler's error condition is reset.
    rc = handler->handleAction(infos);
    rc = handler->resetErrorCondition();
  }
  // The guard is taken again for the budget and the resource resets.
  IFOSGuard<const QueryBase> guard(*this);
  // For example, with m_cntrReEnable at 1, this run re-enables and leaves 0; later runs only reset
  // until the next switch on.
  const bool reEnable = m_cntrReEnable > 0;
  if (reEnable) --m_cntrReEnable;
  auto info = infos.begin();
  for (const KavPtr<ErrorMonitorResourceInterface>& resource : resources) {
    // Resources whose info is idle are neither reset nor re-enabled.
    if (info->getMonitorState() != ErrorResourceInfo::IDLE) {
      rc = resource->resetMonitorCondition();
      if (reEnable) rc = resource->enable();
    }
    ++info;
  }
  KAV_TRACE(KAVT, "ErrorMonitor::performAction slot=0x%08X re-enabled=%u left=%u rc=0x%08X", getSlotId(),
            reEnable ? 1u : 0u, m_cntrReEnable, rc.getRc());
  return rc;
}

// Builder factory. It heap-allocates an ErrorMonitor and ignores both arguments.
BuildBase* createErrorMonitor(void*, BaseErrorData&) { return (new ErrorMonitor())->getBuildInterface(); }
