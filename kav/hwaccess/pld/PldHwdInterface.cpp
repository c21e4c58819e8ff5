/*
 * Base of the programmable-logic devices; its dumpXml writes an empty class tag, then the
 * QueryBase part.
 */
#include "kav/hwaccess/pld/PldHwdInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(PldHwdInterface, QueryBase)

void PldHwdInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

PldHwdInterface::PldHwdInterface() {}

PldHwdInterface::~PldHwdInterface() {}
