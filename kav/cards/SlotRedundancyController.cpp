/*
 * Implements the registration side of controllers that follow slots. The slot id list comes from
 * the slotId attribute or from setSlotIds. registerEvents subscribes, through the object's own
 * router, to the configure and unconfigure ConfigChangeEvent of each listed slot, and
 * deregisterEvents removes these subscriptions at the deregister terminate step. The event
 * handlers take the object guard, arm a 1000 ms watchdog and call the pure virtual per-slot
 * operation; the unconfigure handler also informs the oscillator status handler. m_registrationIds
 * holds only the router ids of registrations that succeeded.
 */
#include "kav/cards/SlotRedundancyController.h"

#include <algorithm>
#include <ostream>

#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/ConfigChangeEventSender.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"

KAV_TREE_CLASS_IMPL(SlotRedundancyController, AtomicBase)

void SlotRedundancyController::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagHexVector32(os, "m_slotIds", m_slotIds);
    kavstl::vector<unsigned int> regIds;
    // Registration ids are stored as long and narrowed to 32 bits so they fit the hex-vector dump.
    for (long id : m_registrationIds) regIds.push_back(static_cast<unsigned int>(id));
    parameterTagHexVector32(os, "m_registrationIds", regIds);
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

namespace {
// Time limit of the watchdog armed around each event handler call.
const unsigned int kHandlerLimitMs = 1000;
}

SlotRedundancyController::SlotRedundancyController() {}

SlotRedundancyController::~SlotRedundancyController() {}

BaseErrorData SlotRedundancyController::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = AtomicBase::setAttributes(info);
  if (info.getLocalAttributes() != nullptr) {
    // When local attributes exist, the result of reading the slot list replaces the base result.
    rc = getAttributeVector32(m_slotIds, kav::sid::SLOT_ID, *info.getLocalAttributes(), false);
  }
  return rc;
}

BaseErrorData SlotRedundancyController::init(initSequence::Id_t step) {
  BaseErrorData rc = AtomicBase::init(step);
  // Registration happens only at INIT_REGISTER_EVENTS; every other step passes the base result
  // through.
  if (step == initSequence::INIT_REGISTER_EVENTS) rc = registerEvents();
  return rc;
}

BaseErrorData SlotRedundancyController::terminate(terminateSequence::Id_t step) {
  // The subscriptions are removed before the base class runs its own part of the step.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) deregisterEvents();
  return AtomicBase::terminate(step);
}

BaseErrorData SlotRedundancyController::registerEvents() {
  BaseErrorData rc;
  // A non-empty id list means the registration already ran, so a repeated call does nothing. If
  // every registration failed, the list is empty and a repeated call tries again.
  if (!m_registrationIds.empty()) return rc;
  EventSource<ConfigChangeEvent>* source = ConfigChangeEventSender::getInstance()->getEventSource();
  typedef void (SlotRedundancyController::*Handler_t)(const ConfigChangeEvent&);
  const Handler_t onConfig = &SlotRedundancyController::handleConfigEvent;
  const Handler_t onUnconfig = &SlotRedundancyController::handleUnconfigEvent;
  // Each slot gets two registrations. For example, slot ids {0x10, 0x20} lead to four
  // registrations and at most four stored ids.
  for (unsigned int slotId : m_slotIds) {
    ConfigChangeEvent::EventType_s configured{slotId, ConfigChangeEvent::CONFIGURED};
    ConfigChangeEvent::EventType_s unconfigured{slotId, ConfigChangeEvent::UNCONFIGURED};
    long a = registerForEvent<ConfigChangeEvent, SlotRedundancyController>(source, &m_router, configured, this,
                                                                           onConfig, false);
    long b = registerForEvent<ConfigChangeEvent, SlotRedundancyController>(source, &m_router, unconfigured, this,
                                                                           onUnconfig, false);
    // If either registration of a slot fails, the result becomes 0x7000. The one that succeeded is
    // still kept, so it can be deregistered later.
    if (a < 0 || b < 0) {
      KAV_TRACE(KAVE, "SlotRedundancyController: registration failed slot=0x%08X", slotId);
      rc = 0x7000u;
    }
    if (a >= 0) m_registrationIds.push_back(a);
    if (b >= 0) m_registrationIds.push_back(b);
  }
  return rc;
}

void SlotRedundancyController::deregisterEvents() {
  // Clearing the list afterwards lets a later registerEvents subscribe again.
  for (long id : m_registrationIds) m_router.deregisterFromEvent(id);
  m_registrationIds.clear();
}

void SlotRedundancyController::handleConfigEvent(const ConfigChangeEvent& event) {
  IFOSGuard<const QueryBase> guard(*this);
  SoftDogInt dog(kHandlerLimitMs, "handleConfigEvent");
  // Forwards only the slot id to the pure virtual overload of the derived class.
  handleConfigEvent(event.getSlotId());
}

void SlotRedundancyController::handleUnconfigEvent(const ConfigChangeEvent& event) {
  IFOSGuard<const QueryBase> guard(*this);
  SoftDogInt dog(kHandlerLimitMs, "handleUnconfigEvent");
  handleUnconfigEvent(event.getSlotId());
  // A card went away: the oscillator status handler collects the debug data
  // of the moment and reports the change with the others of its round.
  KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
  if (handler != nullptr) {
    handler->collectDebugInfo();
    handler->notifyStatusChange({event.getSlotId(), kavstl::string(), OscillatorStatusHandler::REPORT_ONLY});
  }
}

bool SlotRedundancyController::containsSlotId(unsigned int slotId) const {
  // A linear search over the configured list; duplicate entries do not change the answer.
  return std::find(m_slotIds.begin(), m_slotIds.end(), slotId) != m_slotIds.end();
}
