// The link to a memory device (RamHwdInterface).
#ifndef KAV_HWACCESS_RAMHWDINTERFACELINK_H
#define KAV_HWACCESS_RAMHWDINTERFACELINK_H

#include "kav/hwaccess/scratchpad/RamHwdInterface.h"
#include "kav/hwaccess/links/LinkBase.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

// Caches the RamHwdInterface found through LinkBase's findTarget; RamHwr reaches its device
// through getLinkTarget.
class KAV_EXPORT RamHwdInterfaceLink : public LinkBase {
  KAV_TREE_CLASS(RamHwdInterfaceLink)

 public:
  RamHwdInterfaceLink();
  ~RamHwdInterfaceLink() override;
  void dumpXml(std::ostream& os) const override;

  // Reports whether the cached target changed.
  bool updateLinkTarget() override;
  KavPtr<RamHwdInterface> getLinkTarget() const;

 private:
  // Empty until updateLinkTarget finds a target.
  KavPtr<RamHwdInterface> m_target;
};

// C-linkage factory that builds a new link and returns its build interface.
extern "C" KAV_EXPORT BuildBase* createRamHwdInterfaceLink(void* argument, BaseErrorData& rc);

#endif
