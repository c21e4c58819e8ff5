// The link to a scratchpad engine (ScratchpadHwaInterface).
#ifndef KAV_HWACCESS_SCRATCHPADHWAINTERFACELINK_H
#define KAV_HWACCESS_SCRATCHPADHWAINTERFACELINK_H

#include "kav/hwaccess/scratchpad/ScratchpadHwaInterface.h"
#include "kav/hwaccess/links/LinkBase.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

// A link whose target is typed as a ScratchpadHwaInterface; getLinkTarget returns a KavPtr of that
// type, and m_target is its one field of that type.
class KAV_EXPORT ScratchpadHwaInterfaceLink : public LinkBase {
  KAV_TREE_CLASS(ScratchpadHwaInterfaceLink)

 public:
  ScratchpadHwaInterfaceLink();
  ~ScratchpadHwaInterfaceLink() override;
  void dumpXml(std::ostream& os) const override;

  bool updateLinkTarget() override;
  KavPtr<ScratchpadHwaInterface> getLinkTarget() const;

 private:
  KavPtr<ScratchpadHwaInterface> m_target;
};

// The C linkage keeps this factory's exported name unmangled. It takes an untyped argument and
// reports failure through rc.
extern "C" KAV_EXPORT BuildBase* createScratchpadHwaInterfaceLink(void* argument, BaseErrorData& rc);

#endif
