/*
 * Mutex-owning tree node with no fields of its own. Its overrides pass straight to QueryBase, and
 * createContainer is the builder's C-linkage factory.
 */
#include "kav/tree/objects/Container.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/BuildBase.h"

KAV_TREE_CLASS_IMPL(Container, AtomicBase)

void Container::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

Container::Container(KavPtr<QueryBase> parent) { setParent(parent); }

Container::~Container() {}

BaseErrorData Container::setAttributes(const AttributeInfo& info) { return QueryBase::setAttributes(info); }

BaseErrorData Container::init(initSequence::Id_t step) { return QueryBase::init(step); }

BaseErrorData Container::terminate(terminateSequence::Id_t step) { return QueryBase::terminate(step); }

BuildBase* createContainer(void*, BaseErrorData&) {
  // The parent is left unset here; QueryBase::setAttributes sets it later from the attribute info.
  Container* c = new Container(KavPtr<QueryBase>());
  // The null check covers QueryBase::operator new, which is noexcept and can answer null.
  return c == nullptr ? nullptr : c->getBuildInterface();
}
