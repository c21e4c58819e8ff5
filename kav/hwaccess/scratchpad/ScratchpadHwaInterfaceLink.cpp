/*
 * Link whose target is a ScratchpadHwaInterface engine; updateLinkTarget resolves and caches it in
 * m_target, and getLinkTarget hands RamHwdScratchpad that cached pointer under the guard.
 */
#include "kav/hwaccess/scratchpad/ScratchpadHwaInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(ScratchpadHwaInterfaceLink, LinkBase)

void ScratchpadHwaInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

ScratchpadHwaInterfaceLink::ScratchpadHwaInterfaceLink() {}

ScratchpadHwaInterfaceLink::~ScratchpadHwaInterfaceLink() {}

// True only when the target found differs from the cached one; an empty result replaces the cache
// too.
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

// C-linkage factory that builds a new link and returns its build interface.
BuildBase* createScratchpadHwaInterfaceLink(void*, BaseErrorData&) {
  ScratchpadHwaInterfaceLink* link = new ScratchpadHwaInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
