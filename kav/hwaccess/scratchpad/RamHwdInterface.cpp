/*
 * Registers the abstract RamHwdInterface tree class under QueryBase; dumpXml writes an empty class
 * tag pair, then the QueryBase dump.
 */
#include "kav/hwaccess/scratchpad/RamHwdInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(RamHwdInterface, QueryBase)

void RamHwdInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

RamHwdInterface::RamHwdInterface() {}

RamHwdInterface::~RamHwdInterface() {}
