// The link to a digital I/O device (DioHwdInterface).
#ifndef KAV_HWACCESS_DIOHWDINTERFACELINK_H
#define KAV_HWACCESS_DIOHWDINTERFACELINK_H

#include "kav/hwaccess/dio/DioHwdInterface.h"
#include "kav/hwaccess/links/LinkBase.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

class KAV_EXPORT DioHwdInterfaceLink : public LinkBase {
  KAV_TREE_CLASS(DioHwdInterfaceLink)

 public:
  DioHwdInterfaceLink();
  ~DioHwdInterfaceLink() override;
  void dumpXml(std::ostream& os) const override;

  // Looks up the target again and caches it; true when it changed.
  bool updateLinkTarget() override;
  KavPtr<DioHwdInterface> getLinkTarget() const;

 private:
  // Null until updateLinkTarget finds a target; read and written only under the object's guard.
  KavPtr<DioHwdInterface> m_target;
};

// C linkage keeps the symbol unmangled, so it can be looked up by name.
extern "C" KAV_EXPORT BuildBase* createDioHwdInterfaceLink(void* argument, BaseErrorData& rc);

#endif
