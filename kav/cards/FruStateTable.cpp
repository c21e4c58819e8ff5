/*
 * Maps the bit layout of the one-byte card state field onto the generic field access of
 * StateTableInterface. Every getter reads the whole byte through readByte and masks out its part.
 * Every setter goes through writeBits, which calls writeFieldWithMask so that only the masked bits
 * change. Subclasses supply the storage behind readField and writeFieldWithMask. dumpXml decodes
 * the byte into the activation state and the two flags, or shows the read error code if the read
 * fails.
 */
#include "kav/cards/FruStateTable.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(FruStateTable, StateTableInterface)

namespace {
// The two low bits hold the values 0 to 3 of kav::FruActivationState_t.
const unsigned char kActivationMask = 0x03;
const unsigned char kFencedBit = 0x04;
const unsigned char kPowerFailBit = 0x08;
}  // namespace

void FruStateTable::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  unsigned char state = 0;
  const ErrorData rc = readByte(&state);
  if (rc != 0) {
    parameterTagHex(os, "readRc", rc.getRcWithoutLogFlag());
  } else {
    parameterTagDec(os, "ActivationState", state & kActivationMask);
    parameterTagBool(os, "FencedFlag", (state & kFencedBit) != 0);
    parameterTagBool(os, "PowerFailFlag", (state & kPowerFailBit) != 0);
  }
  classEndTag(os);
  StateTableInterface::dumpXml(os);
}

FruStateTable::FruStateTable() {}

FruStateTable::~FruStateTable() {}

ErrorData FruStateTable::writeBits(unsigned char data, unsigned char mask) {
  KAV_TRACE(KAVT, " %08x,%u,%u", getInstanceId(), static_cast<unsigned int>(data), static_cast<unsigned int>(mask));
  // Always one byte at offset 0 of field 313. The mask keeps the other bits as they are stored.
  return writeFieldWithMask(kFruStateFieldId, &data, &mask, 1, 0);
}

ErrorData FruStateTable::readByte(unsigned char* value) const {
  *value = 0;
  ErrorData rc = readField(kFruStateFieldId, value, 1, 0);
  KAV_TRACE(KAVT, " %08x,%u", getInstanceId(), static_cast<unsigned int>(*value));
  return rc;
}

ErrorData FruStateTable::getFlag(unsigned char bit, bool* flag) const {
  if (flag == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, 0x7000u);
  unsigned char value = 0;
  ErrorData rc = readByte(&value);
  *flag = rc == 0 && (value & bit) != 0;
  return rc;
}

ErrorData FruStateTable::setActivationState(kav::FruActivationState_t state) {
  // The state is masked before the write: state 3 writes data 0x03 under mask 0x03, and bits 2 to
  // 7 keep their stored values.
  return writeBits(static_cast<unsigned char>(state & kActivationMask), kActivationMask);
}

ErrorData FruStateTable::getActivationState(kav::FruActivationState_t* state) const {
  if (state == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, 0x7000u);
  unsigned char value = 0;
  ErrorData rc = readByte(&value);
  *state = static_cast<kav::FruActivationState_t>(value & kActivationMask);
  return rc;
}

ErrorData FruStateTable::getActivatedFlag(bool* flag) const {
  if (flag == nullptr) return ErrorData(ErrorData::NO_OVERWRITE, 0x7000u);
  unsigned char value = 0;
  ErrorData rc = readByte(&value);
  *flag = rc == 0 && (value & kActivationMask) == kav::FRU_ACTIVATED;
  return rc;
}

// A set writes the bit under its own mask, and a reset writes 0 under the same mask. The other
// bits are not touched.
ErrorData FruStateTable::setFencedFlag() { return writeBits(kFencedBit, kFencedBit); }
ErrorData FruStateTable::resetFencedFlag() { return writeBits(0, kFencedBit); }
ErrorData FruStateTable::getFencedFlag(bool* flag) const { return getFlag(kFencedBit, flag); }
ErrorData FruStateTable::setPowerFailFlag() { return writeBits(kPowerFailBit, kPowerFailBit); }
ErrorData FruStateTable::resetPowerFailFlag() { return writeBits(0, kPowerFailBit); }
ErrorData FruStateTable::getPowerFailFlag(bool* flag) const { return getFlag(kPowerFailBit, flag); }
