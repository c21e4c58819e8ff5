/*
 * Collects the engines a hardware-access configuration lists. addChild hides each EngineDefine
 * child as it arrives, and getEngineConfig later walks the hidden children to gather their
 * EngineInfo values into a caller's set, which HwaFactoryBase::writeHwaConfig passes to
 * createEngine.
 */
#include "kav/hwaccess/fsi/EngineProvider.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/fsi/EngineDefine.h"

KAV_TREE_CLASS_IMPL(EngineProvider, AtomicBase)

void EngineProvider::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  AtomicBase::dumpXml(os);
}

EngineProvider::EngineProvider() {}

EngineProvider::~EngineProvider() {}

BaseErrorData EngineProvider::addChild(KavPtr<QueryBase> child) {
  // getEngineConfig scans only hidden children, so hiding is what makes a define count; other
  // children stay visible.
  if (child != nullptr && child->isInstanceOf(EngineDefine::staticGetClassId())) child->setHidden(true);
  return AtomicBase::addChild(child);
}

void EngineProvider::getEngineConfig(kavstl::set<EngineInfo>& engines) const {
  for (const KavPtr<QueryBase>& child : getHiddenChildren()) {
    if (!child->isInstanceOf(EngineDefine::staticGetClassId())) continue;
    engines.insert(static_cast<const EngineDefine*>(child.getRawPointer())->getEngineInfo());
  }
}

BuildBase* createEngineProvider(void*, BaseErrorData&) {
  EngineProvider* provider = new EngineProvider();
  return provider == nullptr ? nullptr : provider->getBuildInterface();
}
