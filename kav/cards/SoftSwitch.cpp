/*
 * Implements a power-controllable object whose DioHwrInterface children are soft-switch control
 * lines. registerEvents subscribes to the DioEvent of each line's off-level interrupt and maps
 * each registration id to its line. handleEventSoftswitchCtrl uses that map to find the line,
 * reads its level, logs an asynchronous error and resets the interrupt condition. switchForPwrCtrl
 * selects one named line or all lines and switches them off (interrupt disabled first) or on
 * (interrupt enabled afterwards). m_eventsRegistered, m_registrationIds and m_lines change
 * together under the object guard.
 */
#include "kav/cards/SoftSwitch.h"

#include <cstdio>
#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/events/DioEventSender.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(SoftSwitch, PowerControllable)

void SoftSwitch::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    // The flag is stored as a byte and dumped as a bool.
    parameterTagBool(os, "m_eventsRegistered", m_eventsRegistered != 0);
    for (const auto& e : m_lines)
      parameterTagObjectReference(os, "m_lines[" + hexText(static_cast<unsigned int>(e.first)) + "]",
                                  e.second.asString());
    classEndTag(os);
  }
  PowerControllable::dumpXml(os);
}

namespace {
const unsigned int kHandlerLimitMs = 1000;
const unsigned int kInvalidParameter = 0x7002;
const unsigned int kRegistrationFailed = 0x7000;
// Code logged when a change was seen on a line whose level could still be read.
const unsigned int kUnexpectedChange = 0x7235;

// Formats the value as 8 upper-case hex digits with leading zeros, for example 0x1A becomes
// "0000001A". The buffer holds the 8 digits and the terminator.
kavstl::string hex8(unsigned int value) {
  char text[9];
  std::snprintf(text, sizeof text, "%.8X", value);
  return kavstl::string(text);
}
}  // namespace

SoftSwitch::SoftSwitch() : m_eventsRegistered(0) {}

SoftSwitch::~SoftSwitch() {}

BaseErrorData SoftSwitch::init(initSequence::Id_t step) {
  BaseErrorData rc = PowerControllable::init(step);
  if (step == initSequence::INIT_REGISTER_EVENTS) {
    BaseErrorData reg = registerEvents();
    // A registration failure replaces the base result; success keeps the base result.
    if (reg != 0) rc = reg;
  }
  return rc;
}

BaseErrorData SoftSwitch::terminate(terminateSequence::Id_t step) {
  // The subscriptions are removed before the base class handles the step.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) deregisterEvents();
  return PowerControllable::terminate(step);
}

// The list is built fresh from the visible children on each call. Null entries and children of
// other classes are skipped.
kavstl::vector<KavPtr<DioHwrInterface> > SoftSwitch::lines() const {
  kavstl::vector<KavPtr<DioHwrInterface> > found;
  for (const KavPtr<QueryBase>& child : getChildren())
    if (child != nullptr && child->isInstanceOf(DioHwrInterface::staticGetClassId()))
      found.push_back(KavPtr<DioHwrInterface>(child));
  return found;
}

BaseErrorData SoftSwitch::registerEvents() {
  IFOSGuard<const QueryBase> guard(*this);
  BaseErrorData rc;
  // The flag is set before the loop, so a later call does not retry lines whose registration
  // failed. Only deregisterEvents resets the flag.
  if (m_eventsRegistered != 0) return rc;
  m_eventsRegistered = 1;
  EventSource<DioEvent>* source = DioEventSender::getInstance()->getEventSource();
  for (const KavPtr<DioHwrInterface>& line : lines()) {
    // Each line is registered under the id of its off-level interrupt.
    const unsigned int irqId = line->getOffIrqId();
    long id = registerForEvent<DioEvent, SoftSwitch>(source, &m_router, irqId, this,
                                                    &SoftSwitch::handleEventSoftswitchCtrl, false);
    KAV_TRACE(KAVT, " %.8X,%d", irqId, static_cast<int>(id));
    // A line whose registration fails gets no map entry, so it is neither switched by events nor
    // deregistered.
    if (id < 0) {
      rc = kRegistrationFailed;
      continue;
    }
    m_registrationIds.push_back(id);
    // The handler is given only the registration id; this map turns that id back into the line.
    m_lines[id] = line;
  }
  return rc;
}

void SoftSwitch::deregisterEvents() {
  kavstl::vector<long> ids;
  {
    IFOSGuard<const QueryBase> guard(*this);
    ids = m_registrationIds;
    m_registrationIds.clear();
    m_lines.clear();
    m_eventsRegistered = 0;
  }
  // Outside the guard: a handler running now waits for it, and the router
  // waits for running handlers. It finds no line any more and returns.
  for (long id : ids) m_router.deregisterFromEvent(id);
}

unsigned int SoftSwitch::getRegistrationCount() const {
  IFOSGuard<const QueryBase> guard(*this);
  return static_cast<unsigned int>(m_registrationIds.size());
}

ErrorData SoftSwitch::switchForPwrCtrl(unsigned int lineNameId, unsigned int actionId) {
  ErrorData result;
  kavstl::vector<KavPtr<DioHwrInterface> > selected = lines();
  // The all-lines id keeps every line selected; any other id must match exactly one line's
  // instance name.
  if (lineNameId != kav::sid::SOFT_SWITCH_ALL_LINES) {
    kavstl::vector<KavPtr<DioHwrInterface> > named;
    for (const KavPtr<DioHwrInterface>& line : selected)
      if (line->getInstanceId() == lineNameId) named.push_back(line);
    // For example, two children with the same instance name give a size of 2. The result becomes
    // 0x7002 and the selection is emptied, so the action loops below switch nothing.
    if (named.size() != 1) {
      // Neither a missing nor an ambiguous name switches anything.
      result = kInvalidParameter;
      KAV_TRACE_STR(KAVE, " %s,%i,%.8X", get_string_by_id(lineNameId), static_cast<int>(named.size()),
                    result.getRc());
      named.clear();
    }
    selected = named;
  }
  // When switching off, the interrupt is disabled before the line goes off, so reaching the off
  // level does not raise the line's own interrupt.
  if (actionId == kav::sid::STATE_OFF) {
    for (const KavPtr<DioHwrInterface>& line : selected) {
      ErrorData rc = line->disableIrq();
      if (rc == 0) rc = line->off();
      // A failure on one line does not stop the remaining lines from being tried.
      if (rc != 0) result = rc;
    }
  } else if (actionId == kav::sid::STATE_ON) {
    for (const KavPtr<DioHwrInterface>& line : selected) {
      ErrorData rc = line->on();
      // When switching on, the interrupt is enabled with DIO_STATE_OFF only after the line is on,
      // so watching starts once the line is at its on level.
      if (rc == 0) rc = line->enableIrq(dioState::DIO_STATE_OFF);
      if (rc != 0) result = rc;
    }
  } else {
    // Any action other than on or off is rejected; a line selection made above is then left
    // unswitched.
    result = kInvalidParameter;
    KAV_TRACE_STR(KAVE, " %s,%.8X", get_string_by_id(actionId), result.getRc());
  }
  // The trace record holds one string: line and action name go together.
  const kavstl::string names = get_string_by_id(lineNameId) + "," + get_string_by_id(actionId);
  KAV_TRACE_STR(KAVT, " %.8X,%s,%.8X", names, getSlotId(), result.getRc());
  return result;
}

void SoftSwitch::handleEventSoftswitchCtrl(const DioEvent&, long registrationId) {
  IFOSGuard<const QueryBase> guard(*this);
  SoftDogInt dog(kHandlerLimitMs, "handleEventSoftswitchCtrl");
  // A registration id that is not in the map, for example one cleared by deregisterEvents, returns
  // without logging anything.
  kavstl::map<long, KavPtr<DioHwrInterface> >::const_iterator it = m_lines.find(registrationId);
  if (it == m_lines.end()) return;
  KavPtr<DioHwrInterface> line = it->second;
  dioState::DioState_t state = dioState::DIO_STATE_NONE;
  // The line's level is read again to decide which message to log.
  const ErrorData readRc = line->read(state);
  const kavstl::string name = get_string_by_id(line->getInstanceId());
  kavstl::string text = "SlotId=0x" + hex8(line->getSlotId());
  ErrorData err;
  // When the level can be read, the code is always 0x7235. An on level means the change has
  // already gone; any other level means it is still present.
  if (readRc == 0) {
    err = kUnexpectedChange;
    if (state == dioState::DIO_STATE_ON)
      text += " - A short unexpected change on Softswitch control line '" + name +
              "' has occured and is no more present when the firmware checks the state of the softswitch "
              "control line again.";
    else
      text += " - An unexpected change on Softswitch control line '" + name +
              "' has occured and is still present when the firmware checks the state of the softswitch "
              "control line again.";
  } else {
    // When the read fails, that failure code is logged in place of 0x7235, with its value in the
    // text.
    err = readRc;
    text += " - A short unexpected change on Softswitch control line '" + name +
            "' has occured.  After the firmware wants to check the state of the softswitch control line again "
            "the function returns with rc=0x" +
            hex8(readRc.getRcWithoutLogFlag());
  }
  err.addDataToErrorBuffer(text);
  err.logAsynchron("SoftswitchControlLine", "change", KavPtr<const QueryBase>(this), KavPtr<const QueryBase>(this));
  // Every path that found the line resets its interrupt condition after logging.
  line->resetIrqCondition();
}

// Builder factory. It heap-allocates a SoftSwitch and ignores both arguments.
BuildBase* createSoftSwitch(void*, BaseErrorData&) { return (new SoftSwitch())->getBuildInterface(); }
