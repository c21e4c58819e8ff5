/*
 * Base class of objects that a power step can switch. It dumps only its class tag, and its
 * precondition check accepts every sequence unless a subclass overrides it.
 */
#include "kav/cards/PowerControllable.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"

KAV_TREE_CLASS_IMPL(PowerControllable, AtomicBase)

void PowerControllable::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

PowerControllable::PowerControllable() {}

PowerControllable::~PowerControllable() {}

ErrorData PowerControllable::checkPrecondition(unsigned int, SequenceType_t) { return ErrorData(); }
