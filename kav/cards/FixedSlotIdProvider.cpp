/*
 * Gives a slot-id provider an id taken from its local configuration attribute, 0 until then, and
 * reports it through getSlotId. dumpXml writes the id in hex inside this class's tags and then
 * lets the base class add its own dump.
 */
#include "kav/cards/FixedSlotIdProvider.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"

KAV_TREE_CLASS_IMPL(FixedSlotIdProvider, SlotIdProviderInterface)

void FixedSlotIdProvider::dumpXml(std::ostream& os) const {
  // A failed stream gets nothing, not even the base class's part.
  if (!os) return;
  classStartTag(os, staticGetClassId());
  parameterTagHex(os, "m_slotId", static_cast<unsigned int>(m_slotId));
  classEndTag(os);
  SlotIdProviderInterface::dumpXml(os);
}

FixedSlotIdProvider::FixedSlotIdProvider() : m_slotId(0) {}

FixedSlotIdProvider::~FixedSlotIdProvider() {}

BaseErrorData FixedSlotIdProvider::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = SlotIdProviderInterface::setAttributes(info);
  if (info.getLocalAttributes() != nullptr) {
    // With local attributes present, the result of reading the slot id replaces the base class's
    // result. Without them the base result is returned and the id keeps its previous value.
    rc = getAttributeUint32(&m_slotId, kav::sid::SLOT_ID, *info.getLocalAttributes(), false);
  }
  KAV_TRACE(KAVT, "FixedSlotIdProvider::setAttributes slot=0x%08X rc=0x%08X", m_slotId, rc.getRc());
  return rc;
}

unsigned int FixedSlotIdProvider::getSlotId() const { return m_slotId; }

// The argument and the error reference are ignored. The object is made on the heap and handed out
// only through its build interface.
BuildBase* createFixedSlotIdProvider(void*, BaseErrorData&) {
  return (new FixedSlotIdProvider())->getBuildInterface();
}
