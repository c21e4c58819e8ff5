/*
 * Registers the abstract ScratchpadHwaInterface tree class under QueryBase; dumpXml writes an
 * empty class tag pair, then the QueryBase dump.
 */
#include "kav/hwaccess/scratchpad/ScratchpadHwaInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(ScratchpadHwaInterface, QueryBase)

void ScratchpadHwaInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

ScratchpadHwaInterface::ScratchpadHwaInterface() {}

ScratchpadHwaInterface::~ScratchpadHwaInterface() {}
