/*
 * Link that resolves a PllHwdInterface by instance name in the container LinkBase bound it to.
 * updateLinkTarget stores findTarget's single match, or null, and says whether it changed.
 * getLinkTarget reads the stored target under the same lock.
 */
#include "kav/hwaccess/links/PllHwdInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(PllHwdInterfaceLink, LinkBase)

void PllHwdInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

PllHwdInterfaceLink::PllHwdInterfaceLink() {}

PllHwdInterfaceLink::~PllHwdInterfaceLink() {}

bool PllHwdInterfaceLink::updateLinkTarget() {
  // findTarget reads m_container, so the link's lock must be held while it runs.
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PllHwdInterface> target = findTarget<PllHwdInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<PllHwdInterface> PllHwdInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createPllHwdInterfaceLink(void*, BaseErrorData&) {
  PllHwdInterfaceLink* link = new PllHwdInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
