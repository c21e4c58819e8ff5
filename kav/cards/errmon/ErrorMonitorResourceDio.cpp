/*
 * Watches one DIO pin as an error signal for an ErrorMonitor. The device is reached through the
 * single hidden DioHwdInterfaceLink child. Interrupts come in on two ids, one for the error level
 * and one for the idle level, and handleErrorEvent switches between them. An error-level interrupt
 * sets the state to active and starts the debounce job. When that job fires, debounce reads the
 * pin, and if the error level still holds it marks the info confirmed and reports it through
 * performCallback. When a dynamic link has no device, enable, disable, configure and reset
 * requests are kept as pending flags, which hwdLinkChanged replays once the device returns. The
 * object's fields are read and written under its IFOSGuard.
 */
#include "kav/cards/errmon/ErrorMonitorResourceDio.h"

#include <cstdio>
#include <ostream>

#include "kav/cards/errmon/ErrorMonitorResourceDioDebounceJob.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/DioEventSender.h"
#include "kav/hwaccess/dio/DioHwdInterfaceLink.h"
#include "kav/hwaccess/dio/DioHwrInterface.h"
#include "kav/hwaccess/links/LinkCallBack.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/runtime/TimeScale.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(ErrorMonitorResourceDio, ErrorMonitorResourceInterface)

void ErrorMonitorResourceDio::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    // The lock keeps the fields consistent with one another while they are written out.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_dio", m_dio);
    parameterTagDec(os, "m_dioPolarity", m_dioPolarity);
    parameterTagDec(os, "m_debounceTimeMsec", m_debounceTimeMsec);
    parameterTagObjectReference(os, "m_dioHwdLink", m_dioHwdLink.asString());
    parameterTagHex(os, "m_irqIdErrorAvailable", static_cast<unsigned int>(m_irqIdErrorAvailable));
    parameterTagHex(os, "m_irqIdErrorNotAvailable", static_cast<unsigned int>(m_irqIdErrorNotAvailable));
    parameterTagHex(os, "m_regIdErrorAvailable", static_cast<unsigned int>(m_regIdErrorAvailable));
    parameterTagHex(os, "m_regIdErrorNotAvailable", static_cast<unsigned int>(m_regIdErrorNotAvailable));
    parameterTagBool(os, "m_enablePending", m_enablePending);
    parameterTagBool(os, "m_disablePending", m_disablePending);
    parameterTagBool(os, "m_configPending", m_configPending);
    parameterTagBool(os, "m_resetPending", m_resetPending);
    parameterTagBool(os, "m_hwErrorAlreadyLogged", m_hwErrorAlreadyLogged);
    parameterTagBool(os, "m_callBackRegistered", m_callBackRegistered);
    parameterTagDec(os, "m_debounceState", m_debounceState);
    parameterTagDec(os, "m_jobId", m_jobId);
    classEndTag(os);
  }
  ErrorMonitorResourceInterface::dumpXml(os);
}

namespace {
const unsigned int kInvalidPolarity = 0x7161u;
const unsigned int kInvalidPin = 0x7170u;
const unsigned int kInvalidPolarityInUse = 0x7173u;
const unsigned int kNoDevice = 0x7360u;
const unsigned int kNoDeviceLink = 0x7361u;
const unsigned int kEngineDeleted = 0x7017u;
// Time limit, in milliseconds, given to the soft watchdog around each interrupt handler.
const unsigned int kHandlerLimitMs = 1000;
// Registration id meaning that no event registration is held.
const long kNotRegistered = -1;

// Wraps a return code into an ErrorData built with the NO_OVERWRITE option.
ErrorData failure(unsigned int rc) { return ErrorData(ErrorData::NO_OVERWRITE, rc); }
}  // namespace

// Pin 0xFFFFFFFF is outside the accepted 0 to 31 until attributes or setSignal set it. Interrupt
// ids of 0 mean not yet looked up; the getters fill them on first use.
ErrorMonitorResourceDio::ErrorMonitorResourceDio()
    : m_dio(0xFFFFFFFFu),
      m_dioPolarity(dioPolarity::DIO_POLARITY_NONE),
      m_debounceTimeMsec(0),
      m_irqIdErrorAvailable(0),
      m_irqIdErrorNotAvailable(0),
      m_regIdErrorAvailable(kNotRegistered),
      m_regIdErrorNotAvailable(kNotRegistered),
      m_enablePending(false),
      m_disablePending(false),
      m_configPending(false),
      m_resetPending(false),
      m_hwErrorAlreadyLogged(false),
      m_callBackRegistered(false),
      m_debounceState(DEBOUNCE_IDLE),
      m_jobId(0) {}

ErrorMonitorResourceDio::~ErrorMonitorResourceDio() {}

BaseErrorData ErrorMonitorResourceDio::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = ErrorMonitorResourceInterface::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // Without local attributes the base result is returned, and pin, polarity and debounce time keep
  // their current values.
  if (node == nullptr) return rc;
  rc = getAttributeUint32(&m_dio, kav::sid::DIO_PIN, *node, false);
  // Only pins 0 to 31 are accepted. Pin 32, for example, is traced and gives kInvalidPin.
  if (m_dio >= 32) {
    KAV_TRACE(KAVE, "ErrorMonitorResourceDio pin %u out of range", m_dio);
    rc = kInvalidPin;
  }
  unsigned int id = 0;
  rc = getAttributeStringId(&id, kav::sid::DIO_POLARITY, *node, false);
  // Only the two polarity string ids are accepted; any other id leaves the polarity as it was and
  // gives kInvalidPolarity.
  if (id == kav::sid::DIO_POLARITY_HIGH_ON) {
    m_dioPolarity = dioPolarity::DIO_POLARITY_HIGH_ON;
  } else if (id == kav::sid::DIO_POLARITY_LOW_ON) {
    m_dioPolarity = dioPolarity::DIO_POLARITY_LOW_ON;
  } else {
    KAV_TRACE(KAVE, "ErrorMonitorResourceDio pin %u invalid polarity id %u", m_dio, id);
    rc = kInvalidPolarity;
  }
  rc = getAttributeUint32(&m_debounceTimeMsec, kav::sid::ERRMON_DEBOUNCE_TIME, *node, false);
  return rc;
}

void ErrorMonitorResourceDio::setSignal(unsigned int pin, unsigned int polarity, unsigned int debounceTimeMsec) {
  IFOSGuard<const QueryBase> guard(*this);
  m_dio = pin;
  m_dioPolarity = polarity;
  m_debounceTimeMsec = debounceTimeMsec;
  // Clearing the cached interrupt ids makes the next getter look them up again for the new pin and
  // polarity.
  m_irqIdErrorAvailable = 0;
  m_irqIdErrorNotAvailable = 0;
}

BaseErrorData ErrorMonitorResourceDio::init(initSequence::Id_t step) {
  BaseErrorData rc = ErrorMonitorResourceInterface::init(step);
  switch (step) {
    case initSequence::INIT_LINK_TREE_ELEMENTS: {
      unsigned int count = 0;
      // Exactly one hidden link child is required. count tells the trace how many were found, so
      // zero and several both fail with kNoDeviceLink.
      KavPtr<DioHwdInterfaceLink> link = singleHiddenChild<DioHwdInterfaceLink>(*this, count);
      if (link == nullptr) {
        KAV_TRACE(KAVE, "ErrorMonitorResourceDio::init pin %u no single device link count=%u", m_dio, count);
        rc = kNoDeviceLink;
        return rc;
      }
      {
        IFOSGuard<const QueryBase> guard(*this);
        m_dioHwdLink = link;
      }
      // Registers now if the link is already known to be dynamic. Step INIT_CONFIG_DIO tries again
      // for links that only become dynamic later.
      registerLinkCallBack();
      break;
    }
    case initSequence::INIT_CONFIG_DIO:
      // The link takes its own step 3 after this object: it may only now
      // know that it is dynamic.
      registerLinkCallBack();
      rc = configure();
      break;
    case initSequence::INIT_REGISTER_EVENTS:
      rc = registerEvents();
      break;
    default:
      break;
  }
  return rc;
}

BaseErrorData ErrorMonitorResourceDio::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) {
    // Deregistration runs before the lock is taken, as deregisterEvents requires. The debounce is
    // then cancelled under the lock, so no job reports after termination.
    deregisterEvents();
    IFOSGuard<const QueryBase> guard(*this);
    cancelDebounce();
  }
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    KavPtr<DioHwdInterfaceLink> link;
    {
      IFOSGuard<const QueryBase> guard(*this);
      link = m_dioHwdLink;
      // The link is cleared under the lock, and its callback is deleted outside it. After this,
      // device() returns null.
      m_dioHwdLink = nullptr;
      m_callBackRegistered = false;
    }
    if (link != nullptr && link->isDynamicLink()) link->deleteCallBack();
  }
  return ErrorMonitorResourceInterface::terminate(step);
}

void ErrorMonitorResourceDio::registerLinkCallBack() {
  KavPtr<DioHwdInterfaceLink> link;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Registration happens at most once. The flag is set only when the link stored the callback,
    // so a failed attempt is tried again on the next call.
    if (m_callBackRegistered) return;
    link = m_dioHwdLink;
  }
  // Static links never change their target, so only dynamic links get the change callback.
  if (link == nullptr || !link->isDynamicLink()) return;
  LinkCallBack<ErrorMonitorResourceDio> callBack(this, &ErrorMonitorResourceDio::hwdLinkChanged);
  const bool stored = link->registerCallBack(callBack);
  if (!stored) KAV_TRACE(KAVE, "ErrorMonitorResourceDio pin %u callback not registered", m_dio);
  IFOSGuard<const QueryBase> guard(*this);
  m_callBackRegistered = stored;
}

KavPtr<DioHwdInterface> ErrorMonitorResourceDio::device() const {
  IFOSGuard<const QueryBase> guard(*this);
  // No link gives no device. The callers treat a null link target the same way, as a device that
  // is absent.
  if (m_dioHwdLink == nullptr) return KavPtr<DioHwdInterface>();
  return m_dioHwdLink->getLinkTarget();
}

bool ErrorMonitorResourceDio::isDynamic() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_dioHwdLink != nullptr && m_dioHwdLink->isDynamicLink();
}

// For a dynamic link, the request is kept in flag for hwdLinkChanged and err stays at success, so
// the caller returns success. For a static link, err becomes kNoDevice, flag is left alone, and
// false is returned.
bool ErrorMonitorResourceDio::keepPending(bool& flag, ErrorData& err) {
  if (isDynamic()) {
    flag = true;
    KAV_TRACE(KAVT, "ErrorMonitorResourceDio pin %u without device: pending 0x%X", m_dio, getPendingMask());
    return true;
  }
  KAV_TRACE(KAVE, "ErrorMonitorResourceDio pin %u without device", m_dio);
  err = kNoDevice;
  return false;
}

ErrorData ErrorMonitorResourceDio::configure() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) {
    keepPending(m_configPending, err);
    return err;
  }
  // Puts the pin into mode 1 before interrupts are registered on it; INIT_CONFIG_DIO comes before
  // INIT_REGISTER_EVENTS.
  err = hwd->configure(pinMask(), dioMode::DIO_MODE_1);
  checkAndLogError(err);
  return err;
}

// Returns 0 without a device, so the caller's cache stays empty and is filled on a later call.
unsigned int ErrorMonitorResourceDio::irqIdOf(ErrorAvailState_t state) {
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) return 0;
  // Error available is the high level for polarity 1, the low level for
  // polarity 2; not available the opposite.
  const bool high = (m_dioPolarity == dioPolarity::DIO_POLARITY_HIGH_ON) == (state == ERROR_AVAILABLE);
  return high ? hwd->getIrqIdHighLevel(pinMask()) : hwd->getIrqIdLowLevel(pinMask());
}

unsigned int ErrorMonitorResourceDio::getIrqIdErrorAvailable() {
  IFOSGuard<const QueryBase> guard(*this);
  // 0 marks an id not yet looked up. Once a device gives an id, it is cached until setSignal
  // clears it.
  if (m_irqIdErrorAvailable == 0) m_irqIdErrorAvailable = irqIdOf(ERROR_AVAILABLE);
  return m_irqIdErrorAvailable;
}

unsigned int ErrorMonitorResourceDio::getIrqIdErrorNotAvailable() {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_irqIdErrorNotAvailable == 0) m_irqIdErrorNotAvailable = irqIdOf(ERROR_NOT_AVAILABLE);
  return m_irqIdErrorNotAvailable;
}

BaseErrorData ErrorMonitorResourceDio::registerEvents() {
  IFOSGuard<const QueryBase> guard(*this);
  // Without a device this succeeds and registers nothing; hwdLinkChanged replays this step once
  // the device appears.
  if (device() == nullptr) {
    KAV_TRACE(KAVT, "ErrorMonitorResourceDio::registerEvents pin %u without device", m_dio);
    return BaseErrorData();
  }
  const unsigned int available = getIrqIdErrorAvailable();
  const unsigned int notAvailable = getIrqIdErrorNotAvailable();
  EventSource<DioEvent>* source = DioEventSender::getInstance()->getEventSource();
  // Each id is registered only while none is held, so calling this again does not register twice.
  if (m_regIdErrorAvailable == kNotRegistered)
    m_regIdErrorAvailable = registerForEvent<DioEvent, ErrorMonitorResourceDio>(
        source, &m_router, available, this, &ErrorMonitorResourceDio::handleErrorEvent, false);
  if (m_regIdErrorNotAvailable == kNotRegistered)
    m_regIdErrorNotAvailable = registerForEvent<DioEvent, ErrorMonitorResourceDio>(
        source, &m_router, notAvailable, this, &ErrorMonitorResourceDio::handleErrorEvent, false);
  KAV_TRACE(KAVT, "ErrorMonitorResourceDio::registerEvents slot=0x%08X pin=%u ids=0x%08X,0x%08X", getSlotId(), m_dio,
            available, notAvailable);
  BaseErrorData rc;
  // The call fails when either registration is still missing after these attempts.
  if (m_regIdErrorAvailable == kNotRegistered || m_regIdErrorNotAvailable == kNotRegistered) rc = 0x7000u;
  return rc;
}

void ErrorMonitorResourceDio::deregisterEvents() {
  long available;
  long notAvailable;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // The ids are taken and cleared under the lock, so two concurrent calls deregister each id
    // only once.
    available = m_regIdErrorAvailable;
    notAvailable = m_regIdErrorNotAvailable;
    m_regIdErrorAvailable = kNotRegistered;
    m_regIdErrorNotAvailable = kNotRegistered;
  }
  // Outside the lock: the router waits for a running handler, which takes it.
  if (available != kNotRegistered) m_router.deregisterFromEvent(available);
  if (notAvailable != kNotRegistered) m_router.deregisterFromEvent(notAvailable);
}

bool ErrorMonitorResourceDio::eventsRegistered() const {
  IFOSGuard<const QueryBase> guard(*this);
  // True only when both the error-level and the idle-level interrupts are registered.
  return m_regIdErrorAvailable != kNotRegistered && m_regIdErrorNotAvailable != kNotRegistered;
}

ErrorData ErrorMonitorResourceDio::enable() {
  IFOSGuard<const QueryBase> guard(*this);
  // The name stays: the reports name the resource.
  const unsigned int name = m_info.getInstanceStringId();
  m_info.clear();
  m_info.setInstanceStringId(name);
  ErrorData err;
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) {
    // A pending enable cancels a pending disable, so the later request wins when the device
    // returns.
    if (keepPending(m_enablePending, err)) m_disablePending = false;
    return err;
  }
  // A request still pending on the pin (the inactive level of a confirmed
  // error) would refuse the new one: withdraw it first.
  err = hwd->disableIrq(pinMask());
  checkAndLogError(err);
  // If the withdrawal fails, the pin is not armed and the error is returned.
  if (err != 0) return err;
  // A fresh enable always waits first for the error level.
  return enableInterruptErrorAvailable();
}

ErrorData ErrorMonitorResourceDio::disable() {
  IFOSGuard<const QueryBase> guard(*this);
  // A debounce under way would report an error of a switched-off signal.
  cancelDebounce();
  // Only ACTIVE goes back to IDLE. A CONFIRMED state stays, so the monitor's action can still see
  // it.
  if (m_info.getMonitorState() == ErrorResourceInfo::ACTIVE) m_info.setMonitorState(ErrorResourceInfo::IDLE);
  ErrorData err;
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) {
    // A pending disable cancels a pending enable, as in enable().
    if (keepPending(m_disablePending, err)) m_enablePending = false;
    return err;
  }
  err = hwd->disableIrq(pinMask());
  checkAndLogError(err);
  return err;
}

ErrorData ErrorMonitorResourceDio::resetMonitorCondition() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) {
    keepPending(m_resetPending, err);
    return err;
  }
  // Clears the condition the last interrupt latched on the pin, so the pin can raise the next one.
  err = hwd->resetIrqCondition(pinMask());
  checkAndLogError(err);
  return err;
}

ErrorData ErrorMonitorResourceDio::readErrorState(ErrorAvailState_t& state) {
  // The state defaults to not available. A missing device, or a failed read, therefore never looks
  // like an error.
  state = ERROR_NOT_AVAILABLE;
  ErrorData err;
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) {
    // With a dynamic link and no device, the result is success with no error. With a static link
    // it is kNoDevice.
    if (!isDynamic()) err = kNoDevice;
    return err;
  }
  unsigned int level = 0;
  err = hwd->readLevel(pinMask(), level);
  if (err == 0) {
    // The pin's bit in the read level tells whether the pin is high. HIGH_ON maps high to error,
    // LOW_ON maps low to error.
    const bool high = (level & pinMask()) != 0;
    if (m_dioPolarity == dioPolarity::DIO_POLARITY_HIGH_ON) {
      state = high ? ERROR_AVAILABLE : ERROR_NOT_AVAILABLE;
    } else if (m_dioPolarity == dioPolarity::DIO_POLARITY_LOW_ON) {
      state = high ? ERROR_NOT_AVAILABLE : ERROR_AVAILABLE;
    } else {
      KAV_TRACE(KAVE, "ErrorMonitorResourceDio::readErrorState pin %u invalid polarity %u", m_dio, m_dioPolarity);
      err = kInvalidPolarityInUse;
    }
  }
  checkAndLogError(err);
  return err;
}

ErrorData ErrorMonitorResourceDio::enableInterrupt(ErrorAvailState_t state) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  KavPtr<DioHwdInterface> hwd = device();
  if (hwd == nullptr) {
    // Arming without a device is kept as a pending enable. The replay then calls enable(), which
    // arms the error level again.
    if (keepPending(m_enablePending, err)) m_disablePending = false;
    return err;
  }
  // The level mask holds the pin's bit to trigger on high, and 0 to trigger on low. For example,
  // LOW_ON waiting for the error gives 0, and LOW_ON waiting for its end gives the pin's bit.
  unsigned int levelMask = 0;
  if (m_dioPolarity == dioPolarity::DIO_POLARITY_HIGH_ON) {
    levelMask = state == ERROR_AVAILABLE ? pinMask() : 0u;
  } else if (m_dioPolarity == dioPolarity::DIO_POLARITY_LOW_ON) {
    levelMask = state == ERROR_AVAILABLE ? 0u : pinMask();
  } else {
    KAV_TRACE(KAVE, "ErrorMonitorResourceDio::enableInterrupt pin %u invalid polarity %u", m_dio, m_dioPolarity);
    // Without a valid polarity, the pin is neither armed nor logged.
    return failure(kInvalidPolarityInUse);
  }
  const unsigned int irqId = state == ERROR_AVAILABLE ? getIrqIdErrorAvailable() : getIrqIdErrorNotAvailable();
  err = hwd->enableIrq(pinMask(), levelMask, irqId);
  checkAndLogError(err);
  return err;
}

ErrorData ErrorMonitorResourceDio::enableInterruptErrorAvailable() { return enableInterrupt(ERROR_AVAILABLE); }

ErrorData ErrorMonitorResourceDio::enableInterruptErrorNotAvailable() { return enableInterrupt(ERROR_NOT_AVAILABLE); }

void ErrorMonitorResourceDio::startDebounce() {
  // TimeScale converts the configured debounce time into the delay used for the job.
  const unsigned int delayMs = TimeScale::delayMs(m_debounceTimeMsec);
  // If the pending job can be rescheduled, it keeps its id and its timer starts again. Each new
  // activation therefore pushes the confirmation back by one full debounce time.
  if (m_jobId != 0 && TimedExecutor::getInstance()->rescheduleJob(m_jobId, delayMs)) return;
  // None pending, or the job is running already (it waits for the lock and
  // will find that it was replaced): a new one.
  TimedJob* job = new ErrorMonitorResourceDioDebounceJob(KavPtr<ErrorMonitorResourceDio>(this));
  if (job == nullptr) {
    KAV_TRACE(KAVE, "ErrorMonitorResourceDio pin %u no debounce job slot=0x%08X", m_dio, getSlotId());
    m_jobId = 0;
    return;
  }
  // The returned id is what debounce compares its own id with, so only this job can confirm.
  m_jobId = TimedExecutor::getInstance()->insertJob(job, delayMs, 0, kDebounceJobAbendMs);
}

void ErrorMonitorResourceDio::cancelDebounce() {
  // Callers hold the lock. A job that is already running finds m_jobId at 0 and returns without
  // reporting.
  if (m_jobId != 0) TimedExecutor::getInstance()->deleteJob(m_jobId);
  m_jobId = 0;
  m_debounceState = DEBOUNCE_IDLE;
}

void ErrorMonitorResourceDio::handleErrorEvent(const DioEvent& event) {
  // Watches that the handler ends within kHandlerLimitMs.
  SoftDogInt dog(kHandlerLimitMs, "handleErrorEvent");
  IFOSGuard<const QueryBase> guard(*this);
  const unsigned int id = event.getEventId();
  ErrorData rc;
  // The ids are compared with the cached values. 0 is excluded because it means not looked up, and
  // it must never match an event.
  if (id == m_irqIdErrorAvailable && id != 0) {
    // The interrupt time is taken only at the first activation. Repeats during the debounce keep
    // the earliest time.
    if (m_debounceState == DEBOUNCE_IDLE) {
      m_info.setInterruptTime(m_clock.getElapsedMilliSeconds());
      m_info.setMonitorState(ErrorResourceInfo::ACTIVE);
      m_debounceState = DEBOUNCING;
    }
    // Every activation starts the debounce time again.
    startDebounce();
    // The condition latched by this interrupt would hold back the next one.
    rc = resetMonitorCondition();
    // The pin is now armed for the end of the error, so a release before the debounce ends can
    // cancel it.
    rc = enableInterruptErrorNotAvailable();
    KAV_TRACE(KAVT, "ErrorMonitorResourceDio::handleErrorEvent slot=0x%08X pin=%u available job=%u", getSlotId(),
              m_dio, m_jobId);
  } else if (id == m_irqIdErrorNotAvailable && id != 0) {
    // A release cancels any debounce still running, so a short pulse is never confirmed.
    cancelDebounce();
    rc = resetMonitorCondition();
    if (m_info.getMonitorState() == ErrorResourceInfo::CONFIRMED) {
      // Confirmed: left unarmed until the monitor resets and enables it.
      KAV_TRACE(KAVT, "ErrorMonitorResourceDio::handleErrorEvent slot=0x%08X pin=%u not available, confirmed",
                getSlotId(), m_dio);
    } else {
      // An active, unconfirmed error ends here, and the pin waits for the error level again.
      m_info.setMonitorState(ErrorResourceInfo::IDLE);
      rc = enableInterruptErrorAvailable();
      KAV_TRACE(KAVT, "ErrorMonitorResourceDio::handleErrorEvent slot=0x%08X pin=%u not available", getSlotId(),
                m_dio);
    }
  }
  if (rc != 0)
    KAV_TRACE(KAVE, "ErrorMonitorResourceDio::handleErrorEvent slot=0x%08X pin=%u rc=0x%08X", getSlotId(), m_dio,
              rc.getRc());
}

void ErrorMonitorResourceDio::debounce(unsigned int jobId) {
  ErrorResourceInfo confirmed;
  bool report = false;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // A job that was replaced or cancelled has an id other than m_jobId (or m_jobId is 0), and it
    // does nothing.
    if (jobId != m_jobId || m_jobId == 0) {
      KAV_TRACE(KAVT, "ErrorMonitorResourceDio::debounce pin %u job %u replaced by %u", m_dio, jobId, m_jobId);
      return;
    }
    ErrorAvailState_t state = ERROR_NOT_AVAILABLE;
    // A failed read leaves the state at not available, and the error then counts as gone.
    readErrorState(state);
    if (m_debounceState == DEBOUNCING && state == ERROR_AVAILABLE) {
      m_info.setNotifyTime(m_clock.getElapsedMilliSeconds());
      m_info.setMonitorState(ErrorResourceInfo::CONFIRMED);
      // The info is copied under the lock, and the callback is made with the copy after the lock
      // is released.
      confirmed = m_info;
      report = true;
    }
    // Both results end the debounce, so the next activation starts a new one.
    m_debounceState = DEBOUNCE_IDLE;
    m_jobId = 0;
    if (report)
      KAV_TRACE(KAVT, "ErrorMonitorResourceDio::debounce slot=0x%08X pin=%u confirmed", getSlotId(), m_dio);
    else
      KAV_TRACE(KAVT, "ErrorMonitorResourceDio::debounce slot=0x%08X pin=%u gone", getSlotId(), m_dio);
  }
  if (report) performCallback(confirmed);
}

void ErrorMonitorResourceDio::hwdLinkChanged() {
  IFOSGuard<const QueryBase> guard(*this);
  // When the device disappears, configuration is marked pending, so its return sets the pin up
  // again.
  if (device() == nullptr) {
    KAV_TRACE(KAVT, "ErrorMonitorResourceDio::hwdLinkChanged pin %u device gone", m_dio);
    m_configPending = true;
    return;
  }
  KAV_TRACE(KAVT, "ErrorMonitorResourceDio::hwdLinkChanged pin %u device present, pending 0x%X", m_dio,
            getPendingMask());
  if (m_configPending) {
    m_configPending = false;
    // Replays the steps for variables, pin configuration and event registration, in that order,
    // before any pending enable.
    init(initSequence::INIT_VARIABLES);
    init(initSequence::INIT_CONFIG_DIO);
    init(initSequence::INIT_REGISTER_EVENTS);
  }
  // enable and disable clear each other's pending flag, so at most one of these two runs.
  if (m_enablePending) {
    m_enablePending = false;
    enable();
  }
  if (m_disablePending) {
    m_disablePending = false;
    disable();
  }
  if (m_resetPending) {
    m_resetPending = false;
    resetMonitorCondition();
  }
}

ErrorMonitorResourceDio::DebounceState_t ErrorMonitorResourceDio::getDebounceState() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_debounceState;
}

unsigned int ErrorMonitorResourceDio::getPendingJobId() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_jobId;
}

unsigned int ErrorMonitorResourceDio::getPendingMask() const {
  IFOSGuard<const QueryBase> guard(*this);
  // The result combines one bit for each pending request: enable, disable, configure and reset.
  return (m_enablePending ? kEnablePending : 0u) | (m_disablePending ? kDisablePending : 0u) |
         (m_configPending ? kConfigPending : 0u) | (m_resetPending ? kResetPending : 0u);
}

void ErrorMonitorResourceDio::checkAndLogError(ErrorData& err) {
  const unsigned int code = err.getRcWithoutLogFlag();
  // Success, kEngineDeleted and errors without a source are not logged.
  if (code == 0 || code == kEngineDeleted || !err.isSrcDefined()) return;
  {
    // Interrupts and jobs come from several threads: one of them logs.
    IFOSGuard<const QueryBase> guard(*this);
    // Only the first hardware error of this object is logged. Later errors are only marked as
    // logged.
    if (m_hwErrorAlreadyLogged) {
      err.setLogState(BaseErrorData::LOG_STATE_LOGGED);
      return;
    }
    m_hwErrorAlreadyLogged = true;
  }
  char text[48];
  // The longest text, with two 10-digit numbers, is 35 characters, which fits into 48 bytes.
  std::snprintf(text, sizeof(text), "pin=%u, polarity=%u", m_dio, m_dioPolarity);
  err << text;
  // The slot id and the pin text are attached to the error before it is logged synchronously, with
  // this object as both objects.
  err.addSlotId(getSlotId());
  KAV_TRACE(KAVE, "ErrorMonitorResourceDio pin %u logs error 0x%08X", m_dio, err.getRc());
  err.logSynchron(kavstl::string(), kavstl::string(), KavPtr<const QueryBase>(this), KavPtr<const QueryBase>(this));
}

// Factory used by the tree builder. The argument and error are not used.
BuildBase* createErrorMonitorResourceDio(void*, BaseErrorData&) {
  return (new ErrorMonitorResourceDio())->getBuildInterface();
}
