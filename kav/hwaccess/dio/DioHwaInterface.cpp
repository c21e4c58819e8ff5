/*
 * Maps configuration string ids to digital I/O modes and lookup-table controls, names a control by
 * its string, and gives the engine interface its tree-class registration and XML dump.
 */
#include "kav/hwaccess/dio/DioHwaInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

// The mode ids must run contiguously from DIO_MODE_INPUT to DIO_MODE_OPEN_SOURCE. The offset maps
// the input id to DIO_MODE_1, so the id two above it becomes DIO_MODE_3. On false, mode is left
// unchanged.
bool dioMode::fromStringId(unsigned int stringId, DioMode_t& mode) {
  if (stringId < kav::sid::DIO_MODE_INPUT || stringId > kav::sid::DIO_MODE_OPEN_SOURCE) return false;
  mode = static_cast<DioMode_t>(stringId - kav::sid::DIO_MODE_INPUT + DIO_MODE_1);
  return true;
}

// Index 0, LOOKUP_CONTROL_NONE, uses the ENGINE_TYPE_NONE string. Any value of 4 or more gets the
// not-found string.
const kavstl::string& kavPld::asString(unsigned int control) {
  static const unsigned int kNames[] = {kav::sid::ENGINE_TYPE_NONE, kav::sid::PLD_CONTROL_1, kav::sid::PLD_CONTROL_2,
                                        kav::sid::PLD_CONTROL_3};
  return get_string_by_id(control < 4 ? kNames[control] : kav::sid::STRING_NOT_FOUND);
}

// The ids are compared one by one, so they need not be contiguous; on false, control is left
// unchanged.
bool kavPld::fromStringId(unsigned int stringId, LookupControl_t& control) {
  if (stringId == kav::sid::PLD_CONTROL_1) {
    control = LOOKUP_CONTROL_1;
  } else if (stringId == kav::sid::PLD_CONTROL_2) {
    control = LOOKUP_CONTROL_2;
  } else if (stringId == kav::sid::PLD_CONTROL_3) {
    control = LOOKUP_CONTROL_3;
  } else {
    return false;
  }
  return true;
}

KAV_TREE_CLASS_IMPL(DioHwaInterface, AtomicBase)

void DioHwaInterface::dumpXml(std::ostream& os) const {
  // Nothing is written to a stream already in a failed state. The class's own empty tag pair comes
  // before the base class part.
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

DioHwaInterface::DioHwaInterface() {}

DioHwaInterface::~DioHwaInterface() {}
