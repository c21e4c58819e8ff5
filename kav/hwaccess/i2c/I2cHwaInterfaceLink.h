// The link to an I2C engine (I2cHwaInterface).
#ifndef KAV_HWACCESS_I2CHWAINTERFACELINK_H
#define KAV_HWACCESS_I2CHWAINTERFACELINK_H

#include "kav/hwaccess/i2c/I2cHwaInterface.h"
#include "kav/hwaccess/links/LinkBase.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/TreeClassMacros.h"

// Link whose target is an I2C engine. LinkBase binds a container and calls updateLinkTarget, which
// caches the single matching I2cHwaInterface in m_target. Users fetch it with getLinkTarget, which
// returns null before binding and after unbinding. createI2cHwaInterfaceLink is the exported
// factory.
class KAV_EXPORT I2cHwaInterfaceLink : public LinkBase {
  KAV_TREE_CLASS(I2cHwaInterfaceLink)

 public:
  I2cHwaInterfaceLink();
  ~I2cHwaInterfaceLink() override;
  void dumpXml(std::ostream& os) const override;

  bool updateLinkTarget() override;
  KavPtr<I2cHwaInterface> getLinkTarget() const;

 private:
  KavPtr<I2cHwaInterface> m_target;
};

extern "C" KAV_EXPORT BuildBase* createI2cHwaInterfaceLink(void* argument, BaseErrorData& rc);

#endif
