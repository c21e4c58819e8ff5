/*
 * Reads and writes a 32-bit pattern in one field of a FRU state table, reaching the table through
 * a hidden link child. The field's string id comes from configuration. The link is found at the
 * link step and cleared at the unlink step, and it is read and written under the object's own
 * lock. Reads and writes fail with 0x7000 while no table is linked.
 */
#include "kav/clock/speed/PllPatternAccess.h"

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(PllPatternAccess, PowerControllable)

namespace {
const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
const unsigned int kPatternBytes = 4;
}  // namespace

PllPatternAccess::PllPatternAccess() : m_stateTableSpeedFieldId(0) {}

PllPatternAccess::~PllPatternAccess() {}

BaseErrorData PllPatternAccess::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = PowerControllable::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // When local attributes exist, the field id's read result replaces the base class result.
  if (node != nullptr) rc = getAttributeStringId(&m_stateTableSpeedFieldId, kav::sid::SPEED_STATE_TABLE_FIELD, *node, false);
  return rc;
}

BaseErrorData PllPatternAccess::init(initSequence::Id_t step) {
  BaseErrorData rc = PowerControllable::init(step);
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  unsigned int count = 0;
  // If singleHiddenChild gives no link, the member stays null and the step returns 0x7002, which
  // makes later reads and writes fail.
  KavPtr<FruStateTableLink> link = singleHiddenChild<FruStateTableLink>(*this, count);
  IFOSGuard<const QueryBase> guard(*this);
  m_pFruStateTableLink = link;
  if (link == nullptr) {
    KAV_TRACE(KAVE, "PllPatternAccess: no single state-table link slot=0x%08X count=%u", getSlotId(), count);
    rc = kNotLinked;
  }
  return rc;
}

BaseErrorData PllPatternAccess::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    // The link is dropped before the base class runs its own unlink step.
    m_pFruStateTableLink = KavPtr<FruStateTableLink>();
  }
  return PowerControllable::terminate(step);
}

void PllPatternAccess::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  parameterTagStringId(os, "m_stateTableSpeedFieldId", m_stateTableSpeedFieldId);
  {
    IFOSGuard<const QueryBase> guard(*this);
    parameterTagObjectReference(os, "m_pFruStateTableLink", m_pFruStateTableLink.asString());
  }
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

KavPtr<FruStateTable> PllPatternAccess::getFruStateTable() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pFruStateTableLink == nullptr ? KavPtr<FruStateTable>() : m_pFruStateTableLink->getLinkTarget();
}

bool PllPatternAccess::isFruActivated() const {
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return false;
  bool activated = false;
  // A table that is absent, or whose flag cannot be read, counts as not activated.
  if (table->getActivatedFlag(&activated) != 0) return false;
  return activated;
}

// The field holds the pattern most significant byte first, as the service
// processor (big-endian) stores a 32-bit number: the scratchpad reads the
// same on any host.
ErrorData PllPatternAccess::readPatternFromFruStateTable(unsigned int& bits) {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) {
    bits = 0;
    return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  }
  unsigned char buffer[kPatternBytes] = {0, 0, 0, 0};
  ErrorData rc = table->readField(m_stateTableSpeedFieldId, buffer, kPatternBytes, 0);
  // The bytes are read back most significant first: {0x12,0x34,0x56,0x78} gives 0x12345678. A
  // failed read yields 0 next to its error.
  bits = rc == 0 ? (static_cast<unsigned int>(buffer[0]) << 24) | (static_cast<unsigned int>(buffer[1]) << 16) |
                       (static_cast<unsigned int>(buffer[2]) << 8) | buffer[3]
                 : 0;
  return rc;
}

ErrorData PllPatternAccess::writePatternToFruStateTable(unsigned int bits) {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissing);
  // The bytes are split the same way the read joins them: 0x12345678 is written as
  // {0x12,0x34,0x56,0x78}.
  unsigned char buffer[kPatternBytes] = {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                                         static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
  return table->writeField(m_stateTableSpeedFieldId, buffer, kPatternBytes, 0);
}
