/*
 * Link that resolves an I2cHwaInterface by instance name in the container LinkBase bound it to.
 * updateLinkTarget stores findTarget's single match, or null, and getLinkTarget reads it under the
 * same lock.
 */
#include "kav/hwaccess/i2c/I2cHwaInterfaceLink.h"

#include <ostream>

#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(I2cHwaInterfaceLink, LinkBase)

void I2cHwaInterfaceLink::dumpXml(std::ostream& os) const { dumpTargetLevel(os, staticGetClassId(), m_target); }

I2cHwaInterfaceLink::I2cHwaInterfaceLink() {}

I2cHwaInterfaceLink::~I2cHwaInterfaceLink() {}

bool I2cHwaInterfaceLink::updateLinkTarget() {
  // findTarget reads m_container, so the link's lock must be held.
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<I2cHwaInterface> target = findTarget<I2cHwaInterface>();
  // Comparing before storing means rebinding to the same engine reports no change.
  const bool changed = target != m_target;
  m_target = target;
  return changed;
}

KavPtr<I2cHwaInterface> I2cHwaInterfaceLink::getLinkTarget() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_target;
}

BuildBase* createI2cHwaInterfaceLink(void*, BaseErrorData&) {
  I2cHwaInterfaceLink* link = new I2cHwaInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
