/*
 * Keeps the process-wide configuration-complete state as two atomic flags and four events in a
 * shared object that is built once, and lets tree objects of this class drive it. Each setter
 * raises its flag once, sends a ConfigCompleteEvent and then posts the matching event, which wakes
 * any waiters. resetConfigCompleteReady clears the flags and events and posts "not ready". Each
 * instance registers for configuration-change events at its register-events init step and
 * deregisters at the deregister-events terminate step. Subclasses act in handleConfigChangeEvent,
 * which does nothing here.
 */
#include "kav/tree/start/ConfigCompleteBase.h"

#include <atomic>
#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/events/ConfigChangeEventSender.h"
#include "kav/events/ConfigCompleteEvent.h"
#include "kav/events/ConfigCompleteEventSender.h"
#include "kav/events/EventRouter.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/IFOSRcLocalEvent.h"
#include "kav/runtime/IFOSReturnCodes.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(ConfigCompleteBase, AtomicBase)

void ConfigCompleteBase::dumpXml(std::ostream& os) const {
  // A stream that has already failed gets nothing, not even the base class part.
  if (!os) return;
  {
    // The guard covers only this class's tags; the inner scope ends it before AtomicBase::dumpXml
    // writes its own part.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagHex(os, "m_registrationId", static_cast<unsigned int>(m_registrationId));
    // These flags are process-wide, so every instance dumps the same two values.
    parameterTagBool(os, "g_configComplete", isConfigComplete());
    parameterTagBool(os, "g_minimumConfigComplete", isMinimumConfigComplete());
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

namespace {

// The process-wide state. Created on first use and kept for the life of the
// process (threads may still wait on the events at exit).
struct ConfigCompleteState {
  std::atomic<bool> configComplete{false};
  std::atomic<bool> minimumConfigComplete{false};
  // The flags answer queries without waiting, and the events let callers block until a state is
  // reached; all four start reset.
  IFOSRcLocalEvent complete{IFOS_EVENT_RESET};
  IFOSRcLocalEvent minimumComplete{IFOS_EVENT_RESET};
  IFOSRcLocalEvent ready{IFOS_EVENT_RESET};
  IFOSRcLocalEvent notReady{IFOS_EVENT_RESET};
  // "not ready" is posted from the start, so a wait for it returns at once before any "ready" has
  // been posted.
  ConfigCompleteState() { notReady.postEvent(); }
};

ConfigCompleteState& state() {
  // The object is never deleted, and a function-local static is initialised once even when threads
  // race on the first call.
  static ConfigCompleteState* s_state = new ConfigCompleteState();
  return *s_state;
}

// Only failures other than a time-out are traced; they carry the name of the wait in the trace.
BaseErrorData waitOn(IFOSRcLocalEvent& event, int timeout, const char* what) {
  BaseErrorData rc;
  unsigned long osRc = event.waitEvent(timeout);
  if (osRc == 0) return rc;
  if (osRc == IFOS_RC_EVENT_TIMEOUT) {
    rc = 0x7007u;
  } else {
    KAV_TRACE_STR(KAVE, "ConfigCompleteBase wait %s failed os rc=%u", what, static_cast<unsigned int>(osRc));
    rc = 0x700Eu;
  }
  return rc;
}

}  // namespace

// -1 means "not registered", which init, terminate and isRegistered test. Calling state() builds
// the shared state, with "not ready" posted, no later than the first object.
ConfigCompleteBase::ConfigCompleteBase() : m_registrationId(-1) { state(); }

ConfigCompleteBase::~ConfigCompleteBase() {}

BaseErrorData ConfigCompleteBase::init(initSequence::Id_t step) {
  // The base class runs first at every step; its result is returned unless registration fails
  // here.
  BaseErrorData rc = AtomicBase::init(step);
  // The -1 test keeps a repeated register step from registering a second time.
  if (step == initSequence::INIT_REGISTER_EVENTS && m_registrationId == -1) {
    m_registrationId = registerForEvent<ConfigChangeEvent, ConfigCompleteBase>(
        ConfigChangeEventSender::getInstance()->getEventSource(), &m_router, this,
        &ConfigCompleteBase::handleConfigChangeEvent, false);
    KAV_TRACE(KAVT, "ConfigCompleteBase registered id=%d", static_cast<int>(m_registrationId));
    // A negative id means registration failed; it is set back to -1 so that terminate skips
    // deregistration and init would try again.
    if (m_registrationId < 0) {
      m_registrationId = -1;
      rc = 0x7000u;
    }
  }
  return rc;
}

BaseErrorData ConfigCompleteBase::terminate(terminateSequence::Id_t step) {
  // This deregisters before the base class terminates, so no configuration-change event reaches
  // the object in later steps; the reset to -1 makes a repeated step do nothing.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS && m_registrationId != -1) {
    m_router.deregisterFromEvent(m_registrationId);
    m_registrationId = -1;
  }
  return AtomicBase::terminate(step);
}

void ConfigCompleteBase::dump() const {
  KAV_TRACE(KAVT, "ConfigCompleteBase complete=%u minimum=%u registration=%d", isConfigComplete() ? 1u : 0u,
            isMinimumConfigComplete() ? 1u : 0u, static_cast<int>(m_registrationId));
}

void ConfigCompleteBase::setConfigComplete(bool forced) {
  // exchange sets the flag and returns the old value in one atomic step, so of several racing
  // callers exactly one goes on; later calls do nothing until resetConfigCompleteReady clears the
  // flag.
  if (state().configComplete.exchange(true)) return;
  KAV_TRACE(KAVT, "configuration complete forced=%u", forced ? 1u : 0u);
  logConfigComplete(forced);
  dump();
  // The flag is already set when the event goes out and when waiters wake, so isConfigComplete
  // answers true to all of them.
  ConfigCompleteEvent event(ConfigCompleteEvent::CONFIG_COMPLETE);
  ConfigCompleteEventSender::getInstance()->sendEvent(event);
  state().complete.postEvent();
}

void ConfigCompleteBase::logConfigComplete(bool) {}

void ConfigCompleteBase::setMinimumConfigComplete(bool forced) {
  // This uses the same one-shot exchange as setConfigComplete, with its own flag.
  if (state().minimumConfigComplete.exchange(true)) return;
  KAV_TRACE(KAVT, "minimum configuration complete forced=%u", forced ? 1u : 0u);
  logMinimumConfigComplete(forced);
  dump();
  ConfigCompleteEvent event(ConfigCompleteEvent::MINIMUM_CONFIG_COMPLETE);
  ConfigCompleteEventSender::getInstance()->sendEvent(event);
  state().minimumComplete.postEvent();
}

void ConfigCompleteBase::logMinimumConfigComplete(bool) {}

void ConfigCompleteBase::handleConfigChangeEvent(const ConfigChangeEvent&) {}

void ConfigCompleteBase::setConfigCompleteReady() {
  KAV_TRACE(KAVT, "configuration complete ready");
  // "not ready" is reset before "ready" is posted, so the two are never posted together; for a
  // moment neither is.
  state().notReady.resetEvent();
  state().ready.postEvent();
}

void ConfigCompleteBase::resetConfigCompleteReady() {
  KAV_TRACE(KAVT, "configuration complete not ready");
  // Both flags and all three events are cleared before "not ready" is posted, so a waiter for it
  // wakes only after the state is fully cleared.
  state().configComplete = false;
  state().minimumConfigComplete = false;
  state().ready.resetEvent();
  state().minimumComplete.resetEvent();
  state().complete.resetEvent();
  state().notReady.postEvent();
}

bool ConfigCompleteBase::isConfigComplete() { return state().configComplete; }

bool ConfigCompleteBase::isMinimumConfigComplete() { return state().minimumConfigComplete; }

BaseErrorData ConfigCompleteBase::waitConfigComplete(int timeout) {
  // The setter raises the flag before it posts, so a set flag needs no wait. Otherwise the call
  // waits on the event, which returns at once if it is already posted.
  if (isConfigComplete()) return BaseErrorData();
  return waitOn(state().complete, timeout, "complete");
}

BaseErrorData ConfigCompleteBase::waitMinimumConfigComplete(int timeout) {
  if (isMinimumConfigComplete()) return BaseErrorData();
  return waitOn(state().minimumComplete, timeout, "minimum complete");
}

BaseErrorData ConfigCompleteBase::waitConfigCompleteReady(int timeout) {
  // "ready" has no flag, so this always goes through the event.
  return waitOn(state().ready, timeout, "ready");
}

BaseErrorData ConfigCompleteBase::waitConfigCompleteNotReady(int timeout) {
  return waitOn(state().notReady, timeout, "not ready");
}
