/*
 * Caches the FruStateTable that findTarget resolves for this link. updateLinkTarget refreshes the
 * cache and tells whether it changed, and getLinkTarget returns the cached pointer. Both hold the
 * object's guard while they touch m_target.
 */
#include "kav/cards/FruStateTableLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(FruStateTableLink, LinkBase)

void FruStateTableLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

FruStateTableLink::FruStateTableLink() {}

FruStateTableLink::~FruStateTableLink() {}

bool FruStateTableLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<FruStateTable> target = findTarget<FruStateTable>();
  // Also true when a table that was present disappears and the new target is null.
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<FruStateTable> FruStateTableLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createFruStateTableLink(void*, BaseErrorData&) {
  FruStateTableLink* link = new FruStateTableLink();
  return link->getBuildInterface();
}
