/*
 * Registers the clock-redundancy chip interface as a tree class under PowerControllable, dumping
 * an empty element before the base's.
 */
#include "kav/clockchips/CrcHwdInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(CrcHwdInterface, PowerControllable)

void CrcHwdInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  PowerControllable::dumpXml(os);
}

CrcHwdInterface::CrcHwdInterface() {}

CrcHwdInterface::~CrcHwdInterface() {}
