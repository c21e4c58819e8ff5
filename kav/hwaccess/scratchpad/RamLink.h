// The link to a Ram (a memory with a table layout).
#ifndef KAV_HWACCESS_RAMLINK_H
#define KAV_HWACCESS_RAMLINK_H

#include "kav/hwaccess/links/LinkBase.h"
#include "kav/hwaccess/scratchpad/Ram.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

// Holds the Ram found through LinkBase's findTarget for objects that address memory by table and
// field.
class KAV_EXPORT RamLink : public LinkBase {
  KAV_TREE_CLASS(RamLink)

 public:
  RamLink();
  ~RamLink() override;
  void dumpXml(std::ostream& os) const override;

  bool updateLinkTarget() override;
  KavPtr<Ram> getLinkTarget() const;

 private:
  // Empty until updateLinkTarget finds a Ram.
  KavPtr<Ram> m_target;
};

// C-linkage factory that builds a new RamLink and returns its build interface.
extern "C" KAV_EXPORT BuildBase* createRamLink(void* argument, BaseErrorData& rc);

#endif
