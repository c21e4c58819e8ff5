/*
 * Caches the PldHwdInterface that a link node resolves to: updateLinkTarget refreshes the cache
 * and getLinkTarget hands it out, both under this object's guard; PldHwr reads it at each access.
 */
#include "kav/hwaccess/pld/PldHwdInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(PldHwdInterfaceLink, LinkBase)

void PldHwdInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

PldHwdInterfaceLink::PldHwdInterfaceLink() {}

PldHwdInterfaceLink::~PldHwdInterfaceLink() {}

bool PldHwdInterfaceLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PldHwdInterface> target = findTarget<PldHwdInterface>();
  // True only when the target differs; the new one, null included, replaces the cache.
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<PldHwdInterface> PldHwdInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createPldHwdInterfaceLink(void*, BaseErrorData&) {
  PldHwdInterfaceLink* link = new PldHwdInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
