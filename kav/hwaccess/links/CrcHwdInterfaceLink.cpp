/*
 * Link that finds a CrcHwdInterface by instance name in the container LinkBase bound it to.
 * updateLinkTarget keeps findTarget's single match, or null, and reports whether it differs from
 * the stored one. getLinkTarget returns the stored target under the same lock.
 */
#include "kav/hwaccess/links/CrcHwdInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(CrcHwdInterfaceLink, LinkBase)

void CrcHwdInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

CrcHwdInterfaceLink::CrcHwdInterfaceLink() {}

CrcHwdInterfaceLink::~CrcHwdInterfaceLink() {}

bool CrcHwdInterfaceLink::updateLinkTarget() {
  // findTarget reads m_container, so it runs while the link's lock is held.
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<CrcHwdInterface> target = findTarget<CrcHwdInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<CrcHwdInterface> CrcHwdInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createCrcHwdInterfaceLink(void*, BaseErrorData&) {
  CrcHwdInterfaceLink* link = new CrcHwdInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
