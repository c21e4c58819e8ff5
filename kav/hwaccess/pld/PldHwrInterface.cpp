/*
 * Registers the abstract PldHwrInterface tree class under QueryBase; its dumpXml writes an empty
 * class tag pair and then the QueryBase dump.
 */
#include "kav/hwaccess/pld/PldHwrInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(PldHwrInterface, QueryBase)

void PldHwrInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

PldHwrInterface::PldHwrInterface() {}

PldHwrInterface::~PldHwrInterface() {}
