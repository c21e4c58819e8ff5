/*
 * Registers the abstract speed port as a tree class under AtomicBase and gives it a dump that
 * writes an empty class element before the base's.
 */
#include "kav/clock/speed/PllSpeedAccess.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(PllSpeedAccess, AtomicBase)

void PllSpeedAccess::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

PllSpeedAccess::PllSpeedAccess() {}

PllSpeedAccess::~PllSpeedAccess() {}
