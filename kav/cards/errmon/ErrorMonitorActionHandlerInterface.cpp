/*
 * Registers the handler interface as a tree class derived from QueryBase, and dumps it as an empty
 * class element followed by the QueryBase part.
 */
#include "kav/cards/errmon/ErrorMonitorActionHandlerInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(ErrorMonitorActionHandlerInterface, QueryBase)

void ErrorMonitorActionHandlerInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

ErrorMonitorActionHandlerInterface::ErrorMonitorActionHandlerInterface() {}

ErrorMonitorActionHandlerInterface::~ErrorMonitorActionHandlerInterface() {}
