// A card state table kept in memory only (lost with the object).
#ifndef KAV_CARDS_FRUSTATETABLEVIRTUAL_H
#define KAV_CARDS_FRUSTATETABLEVIRTUAL_H

#include "kav/cards/FruStateTable.h"

class BuildBase;

class KAV_EXPORT FruStateTableVirtual : public FruStateTable {
  KAV_TREE_CLASS(FruStateTableVirtual)

 public:
  FruStateTableVirtual();
  ~FruStateTableVirtual() override;
  void dumpXml(std::ostream& os) const override;

  // Only field 313, size 1 at offset 0 (0x7008 otherwise; 0x7027 another field).
  ErrorData readField(unsigned int fieldId, unsigned char* buf, unsigned int size,
                      unsigned int offset) const override;
  // Same checks as readField; on success the byte is stored.
  ErrorData writeField(unsigned int fieldId, unsigned char* buf, unsigned int size, unsigned int offset) override;
  // Replaces only the bits set in *mask. A null mask gives 0x7000 once the other checks pass.
  ErrorData writeFieldWithMask(unsigned int fieldId, unsigned char* data, unsigned char* mask, unsigned int size,
                               unsigned int offset) override;
  // Fills the list with field 313 only.
  ErrorData getFieldIds(kavstl::vector<unsigned int>* fieldIds) const override;
  // Reports size 1 for field 313 and 0x7027 for any other field, leaving *size untouched in that
  // case.
  ErrorData getFieldSize(unsigned int fieldId, unsigned int* size) const override;

 private:
  // Shared validation; a null buffer gives 0x7000 and is checked before the field id.
  ErrorData check(unsigned int fieldId, const void* buf, unsigned int size, unsigned int offset) const;

  // The whole state byte. It starts at 0: not activated, with both flags clear.
  unsigned char m_value;
};

extern "C" KAV_EXPORT BuildBase* createFruStateTableVirtual(void* argument, BaseErrorData& rc);

#endif
