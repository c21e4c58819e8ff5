#include "kav/hwaccess/dio/DioHwaInterfaceLink.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"

KAV_TREE_CLASS_IMPL(DioHwaInterfaceLink, LinkBase)

void DioHwaInterfaceLink::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_target", m_target.asString());
    classEndTag(os);
  }
  LinkBase::dumpXml(os);
}

DioHwaInterfaceLink::DioHwaInterfaceLink() {}

DioHwaInterfaceLink::~DioHwaInterfaceLink() {}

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

BuildBase* createDioHwaInterfaceLink(void*, BaseErrorData&) {
  DioHwaInterfaceLink* link = new DioHwaInterfaceLink();
  return link == nullptr ? nullptr : link->getBuildInterface();
}
