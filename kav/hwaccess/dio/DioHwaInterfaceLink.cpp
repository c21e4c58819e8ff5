/*
 * Resolves and caches, under the object's guard, the digital I/O engine this link points at, and
 * exports a factory that builds the link for the tree builder.
 */
#include "kav/hwaccess/dio/DioHwaInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(DioHwaInterfaceLink, LinkBase)

void DioHwaInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

DioHwaInterfaceLink::DioHwaInterfaceLink() {}

DioHwaInterfaceLink::~DioHwaInterfaceLink() {}

// The target is replaced either way. The result is true only when findTarget returned a different
// target from the cached one, including a change to or from null.
bool DioHwaInterfaceLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<DioHwaInterface> target = findTarget<DioHwaInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<DioHwaInterface> DioHwaInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

// The argument and the error output are not used.
BuildBase* createDioHwaInterfaceLink(void*, BaseErrorData&) {
  DioHwaInterfaceLink* link = new DioHwaInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
