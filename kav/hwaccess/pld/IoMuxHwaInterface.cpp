/*
 * Base of the I/O multiplexer engines; its dumpXml writes an empty class tag, then the QueryBase
 * part.
 */
#include "kav/hwaccess/pld/IoMuxHwaInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(IoMuxHwaInterface, QueryBase)

void IoMuxHwaInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

IoMuxHwaInterface::IoMuxHwaInterface() {}

IoMuxHwaInterface::~IoMuxHwaInterface() {}
