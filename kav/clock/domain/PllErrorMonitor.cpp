/*
 * Watches a PLL chip's error indicator, a digital input whose interrupt handlePllError receives
 * through m_router. On each event the chip's current error flags are turned into a report text.
 * The text goes to the oscillator status handler, or to the log when there is none. The
 * indicator's condition is then reset, and the indicator is either armed again through m_rearm or
 * held while still active, with a re-arm job scheduled that runs rearmHeldIndicator. The init
 * steps link the children, register the event and switch monitoring on and off; terminate undoes
 * them in reverse. m_monitoring is read and written under IFOSGuard by the handler, the job, and
 * enable/disable, and it decides whether anything gets re-armed.
 */
#include "kav/clock/domain/PllErrorMonitor.h"

#include <ostream>

#include "kav/clockchips/HwEventReport.h"
#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/DioEventSender.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(PllErrorMonitor, PowerControllable)

void PllErrorMonitor::dumpXml(std::ostream& os) const {
  // A failed stream gets nothing written, not even the base class part.
  if (!os) return;
  {
    // Members are read under the guard; the base class dump runs after the guard is released.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_pPllHwdLink", m_pPllHwdLink.asString());
    parameterTagObjectReference(os, "m_pPllErrorIndicator", m_pPllErrorIndicator.asString());
    parameterTagHex(os, "m_regIdPllErr", static_cast<unsigned int>(m_regIdPllErr));
    parameterTagBool(os, "m_monitoring", m_monitoring);
    classEndTag(os);
  }
  PowerControllable::dumpXml(os);
}

namespace {

const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
const unsigned int kBadSwitch = 0x7002;
const unsigned int kEngineDeleted = 0x7017;
const unsigned int kEngineNotOpen = 0x7019;
const unsigned int kHandlerLimitMs = 1000;
// Sentinel in m_regIdPllErr. A registration id is stored only when it is zero or more, cast to
// unsigned.
const unsigned int kNotRegistered = 0xFFFFFFFFu;
// The indicator's bit among the lines of the re-arm bookkeeping.
const unsigned int kIndicator = 0;

// Every early return in this file wraps its code with ErrorData::NO_OVERWRITE through this helper.
ErrorData failure(unsigned int rc) { return ErrorData(ErrorData::NO_OVERWRITE, rc); }

}  // namespace

// Maps a flag to its string-table text. Any value other than the two named flags gets the text of
// string id 0, returned by reference like the others.
const kavstl::string& asString(PllHwdInterface::PllErrorType_t type) {
  switch (type) {
    case PllHwdInterface::PLL_ERROR_0:
      return get_string_by_id(kav::sid::PLL_ERROR_REFERENCE_LOST);
    case PllHwdInterface::PLL_ERROR_1:
      return get_string_by_id(kav::sid::PLL_ERROR_LOCK_LOST);
    default:
      return get_string_by_id(0);
  }
}

// Starts unregistered and not monitoring. The re-arm helper is bound to this object with runRearm
// as its callback.
PllErrorMonitor::PllErrorMonitor()
    : m_regIdPllErr(kNotRegistered), m_monitoring(false), m_rearm(*this, &PllErrorMonitor::runRearm) {}

PllErrorMonitor::~PllErrorMonitor() {}

// The base class init always runs first; its result is replaced only on the four steps handled
// here.
BaseErrorData PllErrorMonitor::init(initSequence::Id_t step) {
  BaseErrorData rc = PowerControllable::init(step);
  switch (step) {
    case initSequence::INIT_LINK_TREE_ELEMENTS:
      rc = linkChildren();
      break;
    case initSequence::INIT_REGISTER_EVENTS:
      rc = registerEvents();
      break;
    case initSequence::INIT_ENABLE_INTERRUPTS:
      rc = enableErrorMonitoring();
      break;
    case initSequence::INIT_DISABLE_INTERRUPTS:
      rc = disableErrorMonitoring();
      break;
    default:
      break;
  }
  return rc;
}

// Deregistration comes first. Once it returns, no handler can schedule a new re-arm, so the cancel
// that follows is the last one needed.
BaseErrorData PllErrorMonitor::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) {
    deregisterEvents();
    m_rearm.cancelRearm();
  }
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) releaseChildren();
  return PowerControllable::terminate(step);
}

// Both lookups always run, so each missing child is traced with the count found. A null result for
// either one gives kNotLinked.
ErrorData PllErrorMonitor::linkChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  unsigned int count = 0;
  m_pPllHwdLink = singleHiddenChild<PllHwdInterfaceLink>(*this, count);
  if (m_pPllHwdLink == nullptr) {
    KAV_TRACE(KAVE, "PllErrorMonitor::linkChildren no single PLL link slot=0x%08X count=%u", getSlotId(), count);
    rc = kNotLinked;
  }
  m_pPllErrorIndicator = singleHiddenChild<DioHwrInterface>(*this, count);
  if (m_pPllErrorIndicator == nullptr) {
    KAV_TRACE(KAVE, "PllErrorMonitor::linkChildren no single indicator slot=0x%08X count=%u", getSlotId(), count);
    rc = kNotLinked;
  }
  return rc;
}

// Afterwards getHwdInterface returns null, and the enable, disable and reset paths return
// kMissing.
void PllErrorMonitor::releaseChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  m_pPllHwdLink = KavPtr<PllHwdInterfaceLink>();
  m_pPllErrorIndicator = KavPtr<DioHwrInterface>();
}

// Follows the link to its target. A missing link gives an empty pointer, and the target itself may
// also be null.
KavPtr<PllHwdInterface> PllErrorMonitor::getHwdInterface() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pPllHwdLink == nullptr ? KavPtr<PllHwdInterface>() : m_pPllHwdLink->getLinkTarget();
}

BaseErrorData PllErrorMonitor::registerEvents() {
  IFOSGuard<const QueryBase> guard(*this);
  // A second call is a no-op that succeeds.
  if (m_regIdPllErr != kNotRegistered) return BaseErrorData();
  // Without an indicator nothing is registered and the result below is kMissing.
  if (m_pPllErrorIndicator != nullptr) {
    const long id =
        registerForEvent<DioEvent, PllErrorMonitor>(DioEventSender::getInstance()->getEventSource(), &m_router,
                                                    m_pPllErrorIndicator->getOnIrqId(), this,
                                                    &PllErrorMonitor::handlePllError, false);
    // A negative id leaves the sentinel in place, so the result is kMissing.
    if (id >= 0) m_regIdPllErr = static_cast<unsigned int>(id);
  }
  KAV_TRACE(KAVT, "PllErrorMonitor::registerEvents slot=0x%08X id=0x%08X", getSlotId(), m_regIdPllErr);
  BaseErrorData rc;
  if (m_regIdPllErr == kNotRegistered) rc = kMissing;
  return rc;
}

void PllErrorMonitor::deregisterEvents() {
  unsigned int id;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // The id is taken and cleared in one step, so a second call finds the sentinel and does
    // nothing.
    id = m_regIdPllErr;
    m_regIdPllErr = kNotRegistered;
  }
  // Outside the guard: the router waits for a running handler, which takes it.
  if (id != kNotRegistered) m_router.deregisterFromEvent(static_cast<long>(id));
}

bool PllErrorMonitor::eventsRegistered() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_regIdPllErr != kNotRegistered;
}

bool PllErrorMonitor::isMonitoring() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_monitoring;
}

// Nonzero when any line of the re-arm bookkeeping is held; read without the guard.
bool PllErrorMonitor::isIndicatorHeld() const { return m_rearm.getHeldLines() != 0; }

ErrorData PllErrorMonitor::switchForPwrCtrl(unsigned int sequence, unsigned int step) {
  ErrorData rc;
  if (sequence != kav::sid::INTERRUPT_CONTROL_SEQUENCE) {
    rc = kBadSwitch;
  } else if (step == kav::sid::STATE_OFF) {
    rc = disableErrorMonitoring();
  } else if (step == kav::sid::STATE_ON) {
    // The returned code is that of the enable that follows; the reset's code is replaced.
    rc = resetAllErrors();
    rc = enableErrorMonitoring();
  } else {
    rc = kBadSwitch;
  }
  // The trace names the sequence and step by their string ids.
  const kavstl::string names = get_string_by_id(sequence) + "," + get_string_by_id(step);
  KAV_TRACE_STR(KAVT, "PllErrorMonitor::switchForPwrCtrl %s slot=0x%08X rc=0x%08X", names, getSlotId(), rc.getRc());
  return rc;
}

ErrorData PllErrorMonitor::readErrorFlags(kavstl::set<PllErrorType_t>& flags) {
  IFOSGuard<const QueryBase> guard(*this);
  // Cleared first, so a missing chip or a failed read never leaves stale flags in the set.
  flags.clear();
  KavPtr<PllHwdInterface> pll = getHwdInterface();
  if (pll == nullptr) return failure(kMissing);
  return pll->readErrorFlags(flags);
}

ErrorData PllErrorMonitor::resetAllErrors() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PllHwdInterface> pll = getHwdInterface();
  if (pll == nullptr) return failure(kMissing);
  return pll->resetAllErrorFlags();
}

ErrorData PllErrorMonitor::enableErrorMonitoring() {
  IFOSGuard<const QueryBase> guard(*this);
  // A pending re-arm job is cancelled. m_monitoring is set even when the indicator is missing and
  // kMissing is returned.
  m_rearm.cancelRearm();
  m_monitoring = true;
  if (m_pPllErrorIndicator == nullptr) return failure(kMissing);
  const ErrorData rc = AlarmLineRearm::arm(m_pPllErrorIndicator);
  KAV_TRACE(KAVT, "PllErrorMonitor::enableErrorMonitoring slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
  return rc;
}

ErrorData PllErrorMonitor::disableErrorMonitoring() {
  IFOSGuard<const QueryBase> guard(*this);
  m_rearm.cancelRearm();
  // Cleared before the interrupt is disabled, so a handler or re-arm job that takes the guard
  // later leaves the indicator unarmed.
  m_monitoring = false;
  if (m_pPllErrorIndicator == nullptr) return failure(kMissing);
  const ErrorData rc = m_pPllErrorIndicator->disableIrq();
  KAV_TRACE(KAVT, "PllErrorMonitor::disableErrorMonitoring slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
  return rc;
}

ErrorData PllErrorMonitor::describeEvent(kavstl::string& text) {
  // Text is built even when the flag read fails: the list of names is then empty and the read's
  // code is returned.
  text = HwEventReport::headline(getSlotId(), "Pll", get_string_by_id(getInstanceId()), "");
  kavstl::set<PllErrorType_t> flags;
  const ErrorData rc = readErrorFlags(flags);
  kavstl::vector<kavstl::string> names;
  // Names follow the set's order, so PLL_ERROR_0 comes before PLL_ERROR_1.
  for (PllErrorType_t flag : flags) names.push_back(asString(flag));
  text += HwEventReport::currentErrors(names);
  return rc;
}

void PllErrorMonitor::report(const kavstl::string& text) {
  // The oscillator status handler collects the event with the others of its
  // round (a warning); without one it is logged here.
  KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
  if (handler != nullptr)
    handler->notifyStatusChange({getSlotId(), text, OscillatorStatusHandler::WARNING});
  else
    HwEventReport::log(text, "PllError", KavPtr<const QueryBase>(this));
}

// Runs under a SoftDogInt of kHandlerLimitMs. The report happens between two guarded sections, so
// m_monitoring and the indicator are read again after it.
void PllErrorMonitor::handlePllError(const DioEvent&) {
  SoftDogInt dog(kHandlerLimitMs, "handlePllError");
  kavstl::string text;
  ErrorData rc;
  {
    IFOSGuard<const QueryBase> guard(*this);
    rc = describeEvent(text);
  }
  // Logged outside the guard: preparing the entry walks the tree.
  report(text);
  {
    IFOSGuard<const QueryBase> guard(*this);
    if (m_pPllErrorIndicator == nullptr) {
      rc = kMissing;
    } else {
      // When monitoring is on, this code is replaced by that of rearmOrHold.
      rc = m_pPllErrorIndicator->resetIrqCondition();
      // The monitoring switched off meanwhile (a power step, the clock
      // domain) stays off.
      if (m_monitoring) {
        // rearmOrHold sets held when the indicator must wait; only then is the job scheduled.
        bool held = false;
        rc = m_rearm.rearmOrHold(kIndicator, m_pPllErrorIndicator, held);
        if (held) m_rearm.scheduleRearm();
      }
    }
  }
  KAV_TRACE(KAVT, "PllErrorMonitor::handlePllError slot=0x%08X held=%u rc=0x%08X", getSlotId(),
            isIndicatorHeld() ? 1u : 0u, rc.getRc());
  // logFailure filters out success and the engine codes before logging.
  logFailure(rc, __LINE__);
}

// Static callback given to m_rearm. It casts back to the monitor the constructor bound.
void PllErrorMonitor::runRearm(QueryBase& self) { static_cast<PllErrorMonitor&>(self).rearmHeldIndicator(); }

void PllErrorMonitor::rearmHeldIndicator() {
  ErrorData rc;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Returns without a reset or trace when startRearm gives 0 or monitoring has been switched off
    // meanwhile.
    if (m_rearm.startRearm() == 0 || !m_monitoring) return;
    // The flags were reported with the event: clear them, so that a
    // condition that has gone releases the indicator. One that still holds
    // sets its flag again at once. A failure of the chip is its own to log.
    const ErrorData resetRc = resetAllErrors();
    if (resetRc != 0)
      KAV_TRACE(KAVE, "PllErrorMonitor::rearmHeldIndicator reset slot=0x%08X rc=0x%08X", getSlotId(),
                resetRc.getRc());
    bool held = false;
    rc = m_rearm.rearmOrHold(kIndicator, m_pPllErrorIndicator, held);
    // Still active: the job is scheduled once more, so it repeats until the line is inactive or
    // monitoring stops.
    if (held) m_rearm.scheduleRearm();
  }
  KAV_TRACE(KAVT, "PllErrorMonitor::rearmHeldIndicator slot=0x%08X held=%u rc=0x%08X", getSlotId(),
            isIndicatorHeld() ? 1u : 0u, rc.getRc());
  logFailure(rc, __LINE__);
}

void PllErrorMonitor::logFailure(const ErrorData& rc, unsigned int line) {
  const unsigned int code = rc.getRcWithoutLogFlag();
  // Success, kEngineDeleted, kEngineNotOpen and a deleted monitor are not logged; other codes are
  // logged with the caller's line.
  if (code == 0 || code == kEngineDeleted || code == kEngineNotOpen || isDeleted()) return;
  ErrorData failed(rc);
  failed.microcodeLog("kav/PllErrorMonitor", line, "Error resetting interrupt condition.", 2, false);
}

// Factory entry point: a new monitor, handed out through its build interface.
BuildBase* createPllErrorMonitor(void*, BaseErrorData&) { return (new PllErrorMonitor())->getBuildInterface(); }
