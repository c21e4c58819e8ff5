// The link to a digital I/O engine (DioHwaInterface).
#ifndef KAV_HWACCESS_DIOHWAINTERFACELINK_H
#define KAV_HWACCESS_DIOHWAINTERFACELINK_H

#include "kav/hwaccess/dio/DioHwaInterface.h"
#include "kav/hwaccess/links/LinkBase.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

class KAV_EXPORT DioHwaInterfaceLink : public LinkBase {
  KAV_TREE_CLASS(DioHwaInterfaceLink)

 public:
  DioHwaInterfaceLink();
  ~DioHwaInterfaceLink() override;
  void dumpXml(std::ostream& os) const override;

  // Looks up the target again and caches it; true when it changed.
  bool updateLinkTarget() override;
  KavPtr<DioHwaInterface> getLinkTarget() const;

 private:
  // Null until updateLinkTarget finds a target; read and written only under the object's guard.
  KavPtr<DioHwaInterface> m_target;
};

// C linkage keeps the symbol unmangled, so it can be looked up by name.
extern "C" KAV_EXPORT BuildBase* createDioHwaInterfaceLink(void* argument, BaseErrorData& rc);

#endif
