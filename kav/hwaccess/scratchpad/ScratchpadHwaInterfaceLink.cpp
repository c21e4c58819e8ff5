#include "kav/hwaccess/scratchpad/ScratchpadHwaInterfaceLink.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(ScratchpadHwaInterfaceLink, LinkBase)

void ScratchpadHwaInterfaceLink::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_target", m_target.asString());
    classEndTag(os);
  }
  LinkBase::dumpXml(os);
}

ScratchpadHwaInterfaceLink::ScratchpadHwaInterfaceLink() {}

ScratchpadHwaInterfaceLink::~ScratchpadHwaInterfaceLink() {}

bool ScratchpadHwaInterfaceLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<ScratchpadHwaInterface> target = findTarget<ScratchpadHwaInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<ScratchpadHwaInterface> ScratchpadHwaInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createScratchpadHwaInterfaceLink(void*, BaseErrorData&) {
  ScratchpadHwaInterfaceLink* link = new ScratchpadHwaInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
