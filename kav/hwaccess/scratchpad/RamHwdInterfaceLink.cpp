/*
 * Link whose target is a RamHwdInterface; updateLinkTarget resolves it and caches it in m_target,
 * and getLinkTarget hands out that cached pointer under the guard.
 */
#include "kav/hwaccess/scratchpad/RamHwdInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(RamHwdInterfaceLink, LinkBase)

void RamHwdInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

RamHwdInterfaceLink::RamHwdInterfaceLink() {}

RamHwdInterfaceLink::~RamHwdInterfaceLink() {}

// True only when the target found differs from the cached one; an empty result also replaces the
// cache.
bool RamHwdInterfaceLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<RamHwdInterface> target = findTarget<RamHwdInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<RamHwdInterface> RamHwdInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createRamHwdInterfaceLink(void*, BaseErrorData&) {
  RamHwdInterfaceLink* link = new RamHwdInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
