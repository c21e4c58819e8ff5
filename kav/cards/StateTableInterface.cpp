/*
 * Abstract base for persistent field tables. This file defines only the tag dump and the empty
 * constructor and destructor; all field access is pure virtual.
 */
#include "kav/cards/StateTableInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(StateTableInterface, AtomicBase)

void StateTableInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

StateTableInterface::StateTableInterface() {}

StateTableInterface::~StateTableInterface() {}
