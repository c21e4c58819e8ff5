/*
 * Card state table whose byte lives in a Ram object reached through a hidden RamLink child;
 * m_tableId, read from the configuration, selects the table inside that Ram. setAttributes reads
 * the table id. init at INIT_LINK_TREE_ELEMENTS caches the RamLink. Each field accessor resolves
 * the Ram through that link on every call and forwards the request together with m_tableId.
 * terminate clears the table in the Ram at TERM_DISCONNECT and drops the link at
 * TERM_UNLINK_TREE_ELEMENTS. m_scratchpad is read and written only under the object's guard.
 */
#include "kav/cards/FruStateTableSysRam.h"

#include <cstdio>
#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(FruStateTableSysRam, FruStateTable)

namespace {
// Returned for a null argument pointer.
const unsigned int kMissingPointer = 0x7000;
// Returned when there is no RamLink or the link has no Ram target.
const unsigned int kLinkNotResolved = 0x702D;
}  // namespace

FruStateTableSysRam::FruStateTableSysRam() : m_tableId(0) {}

FruStateTableSysRam::~FruStateTableSysRam() {}

BaseErrorData FruStateTableSysRam::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = FruStateTable::setAttributes(info);
  // The table id is read only when the base step succeeded and local attributes exist; otherwise
  // m_tableId stays 0.
  if (rc == 0 && info.getLocalAttributes() != nullptr)
    rc = getAttributeStringId(&m_tableId, kav::sid::STATE_TABLE_ID, *info.getLocalAttributes(), false);
  return rc;
}

BaseErrorData FruStateTableSysRam::init(initSequence::Id_t step) {
  BaseErrorData rc = FruStateTable::init(step);
  // At this step the return code is the result of connectScratchpad, not the base result.
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) rc = connectScratchpad();
  return rc;
}

BaseErrorData FruStateTableSysRam::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_DISCONNECT) {
    KavPtr<Ram> target = ram();
    // Clears this table's content in the Ram. The clear is skipped when the Ram is missing or
    // already marked deleted.
    if (target != nullptr && !target->isDeleted()) target->clearTable(m_tableId);
  } else if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_scratchpad = KavPtr<RamLink>();
  }
  // The base terminate runs for every step, after this class's own handling.
  return FruStateTable::terminate(step);
}

ErrorData FruStateTableSysRam::connectScratchpad() {
  ErrorData rc;
  unsigned int count = 0;
  // The lookup runs before the guard is taken. A null result is stored too, so a failed lookup
  // replaces any earlier link.
  KavPtr<RamLink> link = singleHiddenChild<RamLink>(*this, count);
  IFOSGuard<const QueryBase> guard(*this);
  m_scratchpad = link;
  if (link == nullptr) {
    rc = kLinkNotResolved;
    KAV_TRACE(KAVE, " %08x,%X", getInstanceId(), rc.getRc());
  }
  return rc;
}

KavPtr<Ram> FruStateTableSysRam::ram() const {
  KavPtr<RamLink> link;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Only the pointer copy is done under the guard; getLinkTarget is called after the guard is
    // released.
    link = m_scratchpad;
  }
  return link != nullptr ? link->getLinkTarget() : KavPtr<Ram>();
}

ErrorData FruStateTableSysRam::readField(unsigned int fieldId, unsigned char* buf, unsigned int size,
                                         unsigned int offset) const {
  // Every accessor follows the same path: check the pointers, resolve the Ram, then forward with
  // m_tableId. Both errors carry NO_OVERWRITE.
  if (buf == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissingPointer);
  KavPtr<Ram> target = ram();
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kLinkNotResolved);
  return target->readField(m_tableId, fieldId, buf, size, offset);
}

ErrorData FruStateTableSysRam::writeField(unsigned int fieldId, unsigned char* buf, unsigned int size,
                                          unsigned int offset) {
  if (buf == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissingPointer);
  KavPtr<Ram> target = ram();
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kLinkNotResolved);
  return target->writeField(m_tableId, fieldId, buf, size, offset);
}

ErrorData FruStateTableSysRam::writeFieldWithMask(unsigned int fieldId, unsigned char* data, unsigned char* mask,
                                                  unsigned int size, unsigned int offset) {
  if (data == nullptr || mask == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissingPointer);
  KavPtr<Ram> target = ram();
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kLinkNotResolved);
  return target->writeFieldWithMask(m_tableId, fieldId, data, mask, size, offset);
}

ErrorData FruStateTableSysRam::getFieldIds(kavstl::vector<unsigned int>* fieldIds) const {
  if (fieldIds == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissingPointer);
  KavPtr<Ram> target = ram();
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kLinkNotResolved);
  return target->getFieldIds(m_tableId, fieldIds);
}

ErrorData FruStateTableSysRam::getFieldSize(unsigned int fieldId, unsigned int* size) const {
  if (size == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kMissingPointer);
  KavPtr<Ram> target = ram();
  if (target == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, kLinkNotResolved);
  return target->getFieldSize(m_tableId, fieldId, size);
}

void FruStateTableSysRam::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_scratchpad", m_scratchpad.asString());
    parameterTagStringId(os, "m_tableId", m_tableId);
    classEndTag(os);
  }
  // Called after the guard block closes. The base dump reads the byte through readField, which
  // takes the guard again in ram().
  FruStateTable::dumpXml(os);
}

// Factory with C linkage that ignores both of its arguments.
BuildBase* createFruStateTableSysRam(void*, BaseErrorData&) {
  FruStateTableSysRam* table = new FruStateTableSysRam();
  return table->getBuildInterface();
}
