/*
 * Common base for plug detectors. It keeps the plug detect id read from the configuration and
 * returns the slot id and detect id through getRptData. For the derived classes it builds
 * PlugEvents and sends them through the PlugEventSender singleton. Whether a card is present, and
 * when events fire, is left to the subclasses.
 */
#include "kav/cards/PlugDetectHwrInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/events/PlugEvent.h"
#include "kav/events/PlugEventSender.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"

KAV_TREE_CLASS_IMPL(PlugDetectHwrInterface, AtomicBase)

void PlugDetectHwrInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  parameterTagHex(os, "m_plugDetectId", static_cast<unsigned int>(m_plugDetectId));
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

PlugDetectHwrInterface::PlugDetectHwrInterface() : m_plugDetectId(0) {}

PlugDetectHwrInterface::~PlugDetectHwrInterface() {}

BaseErrorData PlugDetectHwrInterface::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = AtomicBase::setAttributes(info);
  if (info.getLocalAttributes() != nullptr) {
    // When local attributes exist, the result of this read replaces the base result.
    rc = getAttributeUint32(&m_plugDetectId, kav::sid::PLUG_DETECT_ID, *info.getLocalAttributes(), false);
  }
  return rc;
}

BaseErrorData PlugDetectHwrInterface::getRptData(rpt::LinkInfo_t& info) {
  // Fills both fields and always succeeds.
  info.slotId = getSlotId();
  info.plugDetectId = m_plugDetectId;
  return BaseErrorData();
}

void PlugDetectHwrInterface::sendPlugEvent() {
  // The event carries the slot id, the detect id and the direction; the unplug variant below
  // differs only in the direction.
  PlugEvent event(getSlotId(), m_plugDetectId, PlugEvent::PLUG);
  KAV_TRACE(KAVT, "PlugDetectHwr plug event slot=0x%08X id=%u", getSlotId(), m_plugDetectId);
  PlugEventSender::getInstance()->sendEvent(event);
}

void PlugDetectHwrInterface::sendUnplugEvent() {
  PlugEvent event(getSlotId(), m_plugDetectId, PlugEvent::UNPLUG);
  KAV_TRACE(KAVT, "PlugDetectHwr unplug event slot=0x%08X id=%u", getSlotId(), m_plugDetectId);
  PlugEventSender::getInstance()->sendEvent(event);
}
