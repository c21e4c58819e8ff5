// The link to a programmable-logic device (PldHwdInterface).
#ifndef KAV_HWACCESS_PLDHWDINTERFACELINK_H
#define KAV_HWACCESS_PLDHWDINTERFACELINK_H

#include "kav/hwaccess/pld/PldHwdInterface.h"
#include "kav/hwaccess/links/LinkBase.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

// A link whose PldHwdInterface target is looked up again on each updateLinkTarget call.
class KAV_EXPORT PldHwdInterfaceLink : public LinkBase {
  KAV_TREE_CLASS(PldHwdInterfaceLink)

 public:
  PldHwdInterfaceLink();
  ~PldHwdInterfaceLink() override;
  void dumpXml(std::ostream& os) const override;

  bool updateLinkTarget() override;
  // The target cached by the last updateLinkTarget call, possibly null.
  KavPtr<PldHwdInterface> getLinkTarget() const;

 private:
  // Written only by updateLinkTarget.
  KavPtr<PldHwdInterface> m_target;
};

// Builds a link and returns its build interface.
extern "C" KAV_EXPORT BuildBase* createPldHwdInterfaceLink(void* argument, BaseErrorData& rc);

#endif
