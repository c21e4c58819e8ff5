/*
 * Queues status changes from the oscillator objects and turns each round into one log entry
 * through a delayed job. notifyStatusChange starts a round by scheduling the report job.
 * handleStateChangeEventPending later takes the whole queue and logs what buildReport makes of it.
 * Card disabling is passed to the tree's DynamicOscillatorHandler, either directly or through a
 * DisableCardAsyncHandler job. A per-slot pending flag and event let callers wait for that job.
 * The status event is posted only when neither a report nor a synchronous set disable is
 * outstanding; both paths change it under the handler's own lock.
 */
#include "kav/clock/osc/OscillatorStatusHandler.h"

#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>

#include "kav/clock/osc/DisableCardAsyncHandler.h"
#include "kav/clock/osc/DynamicOscillatorHandler.h"
#include "kav/clock/osc/NotifyStatusChangePendingHandler.h"
#include "kav/clock/osc/OscAdapterServices.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/TimeScale.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/tree/objects/TreeSearch.h"

KAV_TREE_CLASS_IMPL(OscillatorStatusHandler, AtomicBase)

void OscillatorStatusHandler::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    // The handler's lock is held only for its own fields; it is released before the base class
    // dumps.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    unsigned int index = 0;
    for (const StatusChangeDesc_t& change : m_statusChangeQueue) {
      char value[48];
      // The 48-byte buffer fits the longest prefix: eight hex digits and a kind of up to ten
      // digits. The change's text is appended as a string, so it is never cut.
      std::snprintf(value, sizeof value, "slot=0x%08X kind=%u ", change.slotId, change.changeKind);
      parameterTagString(os, "m_statusChangeQueue[" + std::to_string(index++) + "]", value + change.text);
    }
    parameterTagBool(os, "m_statusChangePending", m_statusChangePending);
    parameterTagBool(os, "m_disableInProgress", m_disableInProgress);
    for (const auto& e : m_disablePending) parameterTagBool(os, "m_disablePending[" + hexText(e.first) + "]", e.second);
    parameterTagBool(os, "m_debugMode", m_debugMode);
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

namespace {

const unsigned int kMissingHandler = 0x7002;

std::mutex g_instanceLock;  // guards g_instance
// A heap-held reference that stays null until a lookup finds a handler. Only g_instanceLock guards
// it.
KavPtr<OscillatorStatusHandler>* g_instance = nullptr;

}  // namespace

OscillatorStatusHandler::OscillatorStatusHandler()
    : m_statusChangePending(false),
      m_disableInProgress(false),
      m_noStatusChangePendingEvent(IFOS_EVENT_POSTED),
      m_debugMode(false) {}

OscillatorStatusHandler::~OscillatorStatusHandler() {}

KavPtr<OscillatorStatusHandler> OscillatorStatusHandler::getInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance != nullptr) return *g_instance;
  KavPtr<OscillatorStatusHandler> found = collectClasstypeInTree<OscillatorStatusHandler>(true).getSingleton(true);
  // Only a found handler is cached, so while the tree has none, every call searches it again and
  // returns null.
  if (found != nullptr) g_instance = new KavPtr<OscillatorStatusHandler>(found);
  return found;
}

void OscillatorStatusHandler::destroyInstance() {
  KavPtr<OscillatorStatusHandler>* dropped = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    dropped = g_instance;
    g_instance = nullptr;
  }
  // The reference is released after g_instanceLock is dropped, so dropping it never runs under
  // that lock.
  delete dropped;
}

void OscillatorStatusHandler::notifyStatusChange(const StatusChangeDesc_t& desc) {
  IFOSGuard<const QueryBase> guard(*this);
  KAV_TRACE(KAVT, "OscillatorStatusHandler::notifyStatusChange slot=0x%08X kind=%u pending=%d", desc.slotId,
            desc.changeKind, m_statusChangePending);
  // Only the first change of a round schedules the report. Later ones just join the queue until
  // the job swaps it out.
  if (!m_statusChangePending) {
    m_statusChangePending = true;
    m_noStatusChangePendingEvent.resetEvent();
    TimedExecutor::getInstance()->insertJob(
        new NotifyStatusChangePendingHandler(KavPtr<OscillatorStatusHandler>(this)),
        TimeScale::delayMs(kReportDelayMs), 0, kJobAbendMs);
  }
  // The change is queued under the same lock that the report job's swap takes, so it lands in this
  // round or in the next one.
  m_statusChangeQueue.push_back(desc);
}

void OscillatorStatusHandler::buildReport(const kavstl::list<StatusChangeDesc_t>& changes, kavstl::string& text,
                                          kavstl::string& secondaryKey, unsigned int& slotId) {
  // With no changes, or only report-only ones, the outputs stay empty text, empty key and slot 0.
  text.clear();
  secondaryKey.clear();
  slotId = 0;
  kavstl::set<unsigned int> errorSlots;
  kavstl::set<unsigned int> warningSlots;
  // Every change's text goes into the report, whatever its kind, each behind its slot id.
  for (const StatusChangeDesc_t& change : changes) {
    char head[32];
    std::snprintf(head, sizeof head, "SlotId=0x%.8X   ", change.slotId);
    text += head;
    text += change.text;
    if (change.changeKind == ERROR) errorSlots.insert(change.slotId);
    if (change.changeKind == WARNING) warningSlots.insert(change.slotId);
  }
  // Errors outrank warnings: an error in slot 0x10 plus a warning in slot 0x20 gives key "Error"
  // and slot 0x10.
  const bool errors = !errorSlots.empty();
  const kavstl::set<unsigned int>& slots = errors ? errorSlots : warningSlots;
  if (slots.empty()) return;
  // Two warnings from slots 0x10 and 0x20 give "InfoAmbiguous" and slot 0. A single error from
  // slot 0 gives "ErrorNoSlot".
  if (slots.size() > 1) {
    secondaryKey = errors ? "ErrorAmbiguous" : "InfoAmbiguous";
    text += errors ? "Errors in more than one slot!!" : "Warnings in more than one slot!!";
  } else if (*slots.begin() == 0) {
    secondaryKey = errors ? "ErrorNoSlot" : "InfoNoSlot";
    text += errors ? "No slot ids provided for errors!!" : "No slot ids provided for warnings!!";
  } else {
    secondaryKey = errors ? "Error" : "Info";
    slotId = *slots.begin();
  }
}

void OscillatorStatusHandler::handleStateChangeEventPending() {
  kavstl::list<StatusChangeDesc_t> changes;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Swapping empties the queue under the lock, so a change arriving from here on starts a new
    // round with its own job.
    changes.swap(m_statusChangeQueue);
    m_statusChangePending = false;
    // While a set disable runs, the event stays reset; disableCardSet posts it when it finishes.
    if (!m_disableInProgress) m_noStatusChangePendingEvent.postEvent();
  }
  kavstl::string text;
  kavstl::string secondaryKey;
  unsigned int slotId = 0;
  buildReport(changes, text, secondaryKey, slotId);
  KAV_TRACE(KAVT, "OscillatorStatusHandler::handleStateChangeEventPending changes=%u slot=0x%08X",
            static_cast<unsigned int>(changes.size()), slotId);
  // A round of changes that were only reported (kind 0: power good, a lost
  // synchronisation count, an unconfigure) has no severity to log under and
  // makes no entry: every power-on would otherwise leave one in the error
  // log. Their text goes with the next warning or error of the same round.
  if (secondaryKey.empty()) return;
  ErrorData report(ErrorData::NO_OVERWRITE, kStatusReport);
  report.addDataToErrorBuffer(text);
  if (slotId != 0) report.addSlotId(slotId);
  // Logged outside the lock: preparing the entry walks the tree.
  report.logSynchron("OscStatusH", secondaryKey, KavPtr<const QueryBase>(this), KavPtr<const QueryBase>(this));
}

ErrorData OscillatorStatusHandler::disableCardSet(unsigned int oscCardSet) {
  {
    IFOSGuard<const QueryBase> guard(*this);
    if (m_debugMode) {
      KAV_TRACE(KAVT, "OscillatorStatusHandler::disableCardSet 0x%02X skipped: debug mode", oscCardSet);
      return ErrorData();
    }
    // This flag keeps the report job from posting the status event before the disable below has
    // returned.
    m_disableInProgress = true;
    // Waiters for the status wait for the disabling too.
    m_noStatusChangePendingEvent.resetEvent();
  }
  // The oscillator handler is called without the handler's lock held.
  ErrorData rc = callDisableCardSet(oscCardSet);
  IFOSGuard<const QueryBase> guard(*this);
  m_disableInProgress = false;
  // The event is posted only if no report became pending during the disable.
  if (!m_statusChangePending) m_noStatusChangePendingEvent.postEvent();
  KAV_TRACE(KAVT, "OscillatorStatusHandler::disableCardSet 0x%02X rc=0x%08X", oscCardSet, rc.getRc());
  return rc;
}

ErrorData OscillatorStatusHandler::disableCard(unsigned int slotId) {
  {
    IFOSGuard<const QueryBase> guard(*this);
    if (m_debugMode) {
      KAV_TRACE(KAVT, "OscillatorStatusHandler::disableCard 0x%08X skipped: debug mode", slotId);
      return ErrorData();
    }
  }
  const ErrorData rc = callDisableCard(slotId);
  KAV_TRACE(KAVT, "OscillatorStatusHandler::disableCard 0x%08X rc=0x%08X", slotId, rc.getRc());
  return rc;
}

void OscillatorStatusHandler::disableCardAsync(unsigned int slotId) {
  IFOSGuard<const QueryBase> guard(*this);
  // For a slot seen for the first time, operator[] inserts a false entry. A second request while
  // one is pending is dropped.
  if (m_debugMode || m_disablePending[slotId]) {
    KAV_TRACE(KAVT, "OscillatorStatusHandler::disableCardAsync 0x%08X skipped debug=%d", slotId, m_debugMode);
    return;
  }
  m_disablePending[slotId] = true;
  std::shared_ptr<IFOSRcLocalEvent>& event = m_slotEvents[slotId];
  // Each slot's event is created once and reused, and it is reset for each new request until
  // finishDisableCardAsync posts it.
  if (event == nullptr) event = std::make_shared<IFOSRcLocalEvent>(IFOS_EVENT_RESET);
  event->resetEvent();
  // The job is queued with no delay. Its handler ends by calling finishDisableCardAsync for the
  // slot.
  const unsigned int jobId = TimedExecutor::getInstance()->insertJob(
      new DisableCardAsyncHandler(KavPtr<OscillatorStatusHandler>(this), slotId), 0, 0, kJobAbendMs);
  KAV_TRACE(KAVT, "OscillatorStatusHandler::disableCardAsync 0x%08X job=%u", slotId, jobId);
}

void OscillatorStatusHandler::finishDisableCardAsync(unsigned int slotId) {
  IFOSGuard<const QueryBase> guard(*this);
  m_disablePending[slotId] = false;
  auto event = m_slotEvents.find(slotId);
  if (event != m_slotEvents.end() && event->second != nullptr) event->second->postEvent();
}

void OscillatorStatusHandler::blockOnDisableCardAsyncPending(unsigned int slotId) {
  std::shared_ptr<IFOSRcLocalEvent> event;
  {
    IFOSGuard<const QueryBase> guard(*this);
    auto found = m_slotEvents.find(slotId);
    // A slot that never had an asynchronous disable has no event, so the call returns at once.
    if (found == m_slotEvents.end()) return;
    event = found->second;  // kept alive while waiting
  }
  if (event != nullptr) event->waitEvent(-1);
}

// No guard is taken, so notifyStatusChange and the report job can still run while a caller waits.
void OscillatorStatusHandler::blockOnStatusChangePending() { m_noStatusChangePendingEvent.waitEvent(-1); }

void OscillatorStatusHandler::collectDebugInfo() {
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Collection is skipped while a report is pending, as well as in debug mode.
    if (m_statusChangePending || m_debugMode) {
      KAV_TRACE(KAVT, "OscillatorStatusHandler::collectDebugInfo skipped pending=%d debug=%d", m_statusChangePending,
                m_debugMode);
      return;
    }
  }
  OscAdapterServices::collectDebugInfo(0);
}

void OscillatorStatusHandler::setDebugMode(bool debugMode) {
  IFOSGuard<const QueryBase> guard(*this);
  m_debugMode = debugMode;
}

bool OscillatorStatusHandler::isDebugMode() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_debugMode;
}

bool OscillatorStatusHandler::isStatusChangePending() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_statusChangePending;
}

bool OscillatorStatusHandler::isDisableCardAsyncPending(unsigned int slotId) const {
  IFOSGuard<const QueryBase> guard(*this);
  auto found = m_disablePending.find(slotId);
  return found != m_disablePending.end() && found->second;
}

namespace {

KavPtr<DynamicOscillatorHandler> findOscillatorHandler() {
  // The lookup runs anew on each call; the result is not cached.
  return collectClasstypeInTree<DynamicOscillatorHandler>(true).getSingleton(true);
}

}  // namespace

ErrorData OscillatorStatusHandler::callDisableCard(unsigned int slotId) {
  KavPtr<DynamicOscillatorHandler> handler = findOscillatorHandler();
  if (handler == nullptr) {
    KAV_TRACE(KAVE, "OscillatorStatusHandler::disableCard 0x%08X: no oscillator handler", slotId);
    return ErrorData(ErrorData::NO_OVERWRITE, kMissingHandler);
  }
  return handler->disableCard(slotId);
}

ErrorData OscillatorStatusHandler::callDisableCardSet(unsigned int oscCardSet) {
  KavPtr<DynamicOscillatorHandler> handler = findOscillatorHandler();
  if (handler == nullptr) {
    KAV_TRACE(KAVE, "OscillatorStatusHandler::disableCardSet 0x%02X: no oscillator handler", oscCardSet);
    return ErrorData(ErrorData::NO_OVERWRITE, kMissingHandler);
  }
  return handler->disableCardSet(static_cast<kavosc::OscCardSet_t>(oscCardSet));
}

// The factory ignores both arguments and hands out the new object's build interface.
BuildBase* createOscillatorStatusHandler(void*, BaseErrorData&) {
  return (new OscillatorStatusHandler())->getBuildInterface();
}
