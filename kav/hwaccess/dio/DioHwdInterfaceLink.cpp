/*
 * Resolves and caches, under the object's guard, the digital I/O device this link points at, and
 * exports a factory that builds the link for the tree builder.
 */
#include "kav/hwaccess/dio/DioHwdInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(DioHwdInterfaceLink, LinkBase)

void DioHwdInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

DioHwdInterfaceLink::DioHwdInterfaceLink() {}

DioHwdInterfaceLink::~DioHwdInterfaceLink() {}

// The target is replaced either way. The result is true only when findTarget returned a different
// target from the cached one, including a change to or from null.
bool DioHwdInterfaceLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<DioHwdInterface> target = findTarget<DioHwdInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<DioHwdInterface> DioHwdInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

// The argument and the error output are not used.
BuildBase* createDioHwdInterfaceLink(void*, BaseErrorData&) {
  DioHwdInterfaceLink* link = new DioHwdInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
