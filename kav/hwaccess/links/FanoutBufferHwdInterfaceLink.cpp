/*
 * Link that resolves a FanoutBufferHwdInterface in the container LinkBase bound it to, matching on
 * the target instance name. updateLinkTarget replaces m_target with findTarget's single match, or
 * null when no match or no container exists, and returns whether the target changed. getLinkTarget
 * reads the stored target under the same lock.
 */
#include "kav/hwaccess/links/FanoutBufferHwdInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(FanoutBufferHwdInterfaceLink, LinkBase)

void FanoutBufferHwdInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

FanoutBufferHwdInterfaceLink::FanoutBufferHwdInterfaceLink() {}

FanoutBufferHwdInterfaceLink::~FanoutBufferHwdInterfaceLink() {}

bool FanoutBufferHwdInterfaceLink::updateLinkTarget() {
  // The lock covers both the search over m_container and the update of m_target.
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<FanoutBufferHwdInterface> target = findTarget<FanoutBufferHwdInterface>();
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<FanoutBufferHwdInterface> FanoutBufferHwdInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createFanoutBufferHwdInterfaceLink(void*, BaseErrorData&) {
  FanoutBufferHwdInterfaceLink* link = new FanoutBufferHwdInterfaceLink();
  // The builder receives the new link through its build interface.
  return link == nullptr ? nullptr : link->getBuildInterface();
}
