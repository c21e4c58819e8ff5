/*
 * Caches the IoMuxHwaInterface that a link node resolves to: updateLinkTarget refreshes the cache
 * and getLinkTarget hands it out, both under this object's guard.
 */
#include "kav/hwaccess/pld/IoMuxHwaInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(IoMuxHwaInterfaceLink, LinkBase)

void IoMuxHwaInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

IoMuxHwaInterfaceLink::IoMuxHwaInterfaceLink() {}

IoMuxHwaInterfaceLink::~IoMuxHwaInterfaceLink() {}

bool IoMuxHwaInterfaceLink::updateLinkTarget() {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<IoMuxHwaInterface> target = findTarget<IoMuxHwaInterface>();
  // Reports true only when the lookup gives a different target; whatever it gives, null included,
  // replaces the cache.
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<IoMuxHwaInterface> IoMuxHwaInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createIoMuxHwaInterfaceLink(void*, BaseErrorData&) {
  IoMuxHwaInterfaceLink* link = new IoMuxHwaInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
