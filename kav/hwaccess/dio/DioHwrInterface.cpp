/*
 * Maps a configuration's polarity string id onto the polarity enum, and gives the interface class
 * its tree registration and an XML dump that writes an empty class tag before the
 * PowerControllable part.
 */
#include "kav/hwaccess/dio/DioHwrInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/tree/config/StringIds.h"

// On an unknown id, false is returned and polarity is left as it was.
bool dioPolarity::fromStringId(unsigned int stringId, unsigned int& polarity) {
  if (stringId == kav::sid::DIO_POLARITY_HIGH_ON) {
    polarity = DIO_POLARITY_HIGH_ON;
  } else if (stringId == kav::sid::DIO_POLARITY_LOW_ON) {
    polarity = DIO_POLARITY_LOW_ON;
  } else {
    return false;
  }
  return true;
}

KAV_TREE_CLASS_IMPL(DioHwrInterface, PowerControllable)

void DioHwrInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

DioHwrInterface::DioHwrInterface() {}

DioHwrInterface::~DioHwrInterface() {}
