/*
 * Registers the abstract RamHwrInterface tree class under QueryBase; dumpXml writes an empty class
 * tag pair, then the QueryBase dump.
 */
#include "kav/hwaccess/scratchpad/RamHwrInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(RamHwrInterface, QueryBase)

void RamHwrInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

RamHwrInterface::RamHwrInterface() {}

RamHwrInterface::~RamHwrInterface() {}
