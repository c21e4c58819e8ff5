/*
 * Link whose target is a Ram; updateLinkTarget resolves and caches it in m_target, and
 * getLinkTarget returns the cached pointer.
 */
#include "kav/hwaccess/scratchpad/RamLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(RamLink, LinkBase)

void RamLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

RamLink::RamLink() {}

RamLink::~RamLink() {}

// True only when the found target differs from the cached one.
bool RamLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<Ram> target = findTarget<Ram>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<Ram> RamLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createRamLink(void*, BaseErrorData&) {
  RamLink* link = new RamLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
