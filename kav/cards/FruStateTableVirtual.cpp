/*
 * Card state table that holds its single state byte in m_value. check validates every access.
 * readField and writeField copy one byte, writeFieldWithMask merges bits under a mask, and
 * getFieldIds and getFieldSize describe the one field. Every byte access holds the object's guard,
 * so a masked read-modify-write of m_value is done as one step.
 */
#include "kav/cards/FruStateTableVirtual.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(FruStateTableVirtual, FruStateTable)

void FruStateTableVirtual::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagHex(os, "m_value", m_value);
    classEndTag(os);
  }
  FruStateTable::dumpXml(os);
}

FruStateTableVirtual::FruStateTableVirtual() : m_value(0) {}

FruStateTableVirtual::~FruStateTableVirtual() {}

ErrorData FruStateTableVirtual::check(unsigned int fieldId, const void* buf, unsigned int size,
                                      unsigned int offset) const {
  ErrorData rc;
  // Checks run in a fixed order: null buffer, then field id, then size and offset. Field 314 with
  // size 2 therefore reports 0x7027, not 0x7008.
  if (buf == nullptr)
    rc = 0x7000u;
  else if (fieldId != kFruStateFieldId)
    rc = 0x7027u;
  else if (size != 1 || offset != 0)
    rc = 0x7008u;
  return rc;
}

ErrorData FruStateTableVirtual::readField(unsigned int fieldId, unsigned char* buf, unsigned int size,
                                          unsigned int offset) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc = check(fieldId, buf, size, offset);
  if (rc == 0) *buf = m_value;
  return rc;
}

ErrorData FruStateTableVirtual::writeField(unsigned int fieldId, unsigned char* buf, unsigned int size,
                                           unsigned int offset) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc = check(fieldId, buf, size, offset);
  if (rc == 0) m_value = *buf;
  return rc;
}

ErrorData FruStateTableVirtual::writeFieldWithMask(unsigned int fieldId, unsigned char* data, unsigned char* mask,
                                                   unsigned int size, unsigned int offset) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc = check(fieldId, data, size, offset);
  // check only sees the data pointer, so the mask is checked afterwards.
  if (rc == 0 && mask == nullptr) rc = 0x7000u;
  // For example, m_value 0x06 with data 0x00 and mask 0x04 gives 0x02: the fenced flag is cleared
  // and the activation state is kept.
  if (rc == 0) m_value = static_cast<unsigned char>((m_value & ~*mask) | (*data & *mask));
  return rc;
}

ErrorData FruStateTableVirtual::getFieldIds(kavstl::vector<unsigned int>* fieldIds) const {
  ErrorData rc;
  if (fieldIds == nullptr) {
    rc = 0x7000u;
    return rc;
  }
  // Cleared first, so the result holds exactly the one field id.
  fieldIds->clear();
  fieldIds->push_back(kFruStateFieldId);
  return rc;
}

ErrorData FruStateTableVirtual::getFieldSize(unsigned int fieldId, unsigned int* size) const {
  ErrorData rc;
  if (size == nullptr)
    rc = 0x7000u;
  else if (fieldId != kFruStateFieldId)
    rc = 0x7027u;
  else
    *size = 1;
  return rc;
}

BuildBase* createFruStateTableVirtual(void*, BaseErrorData&) {
  FruStateTableVirtual* table = new FruStateTableVirtual();
  return table->getBuildInterface();
}
