// A slot-id provider whose id is configured (attribute "slotId").
#ifndef KAV_CARDS_FIXEDSLOTIDPROVIDER_H
#define KAV_CARDS_FIXEDSLOTIDPROVIDER_H

#include "kav/cards/SlotIdProviderInterface.h"

// Holds a single slot id, which is 0 after construction.
class KAV_EXPORT FixedSlotIdProvider : public SlotIdProviderInterface {
  KAV_TREE_CLASS(FixedSlotIdProvider)

 public:
  FixedSlotIdProvider();
  ~FixedSlotIdProvider() override;
  void dumpXml(std::ostream& os) const override;

  BaseErrorData setAttributes(const AttributeInfo& info) override;
  // The configured id.
  unsigned int getSlotId() const override;

  // Sets the id without configuration. A later setAttributes call that has local attributes may
  // overwrite it.
  void setConfiguredSlotId(unsigned int slotId) { m_slotId = slotId; }

 private:
  unsigned int m_slotId;
};

// C linkage keeps this factory's symbol name unmangled.
extern "C" KAV_EXPORT BuildBase* createFixedSlotIdProvider(void* argument, BaseErrorData& error);

#endif
