/*
 * Gives a card its type and hardware level by walking up the tree from this node to the nearest
 * IdProvider and asking it for a numeric id. At each level the ancestor itself is checked first,
 * then its children and hidden children. The id is then turned into text through the string table.
 * A failed lookup is traced with the slot and returned, and the output text is left unchanged.
 */
#include "kav/cards/FixedFruIdProvider.h"

#include <ostream>

#include "kav/cards/IdProvider.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(FixedFruIdProvider, FruIdProviderInterface)

void FixedFruIdProvider::dumpXml(std::ostream& os) const {
  // A stream already in a failed state gets nothing, not even the base class's part.
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  FruIdProviderInterface::dumpXml(os);
}

FixedFruIdProvider::FixedFruIdProvider() {}

FixedFruIdProvider::~FixedFruIdProvider() {}

BaseErrorData FixedFruIdProvider::getIdFromProvider(unsigned int key, unsigned int& value) const {
  BaseErrorData rc;
  const unsigned int providerClass = IdProvider::staticGetClassId();
  for (KavPtr<const QueryBase> level = getParent(); level != nullptr; level = level->getParent()) {
    if (level->isInstanceOf(providerClass)) {
      return static_cast<const IdProvider*>(level.getRawPointer())->getId(key, value);
    }
    // Hidden children are appended after the visible ones, so a visible provider wins over a
    // hidden one at the same level.
    QueryBase::ChildList_t children = level->getChildren();
    QueryBase::ChildList_t hidden = level->getHiddenChildren();
    children.insert(children.end(), hidden.begin(), hidden.end());
    for (const KavPtr<QueryBase>& child : children) {
      if (child->isInstanceOf(providerClass)) {
        return static_cast<const IdProvider*>(child.getRawPointer())->getId(key, value);
      }
    }
  }
  KAV_TRACE(KAVE, "FixedFruIdProvider: no IdProvider above slot=0x%08X", getSlotId());
  rc = 0x7000u;
  return rc;
}

BaseErrorData FixedFruIdProvider::getCardTypeImpl(kavstl::string& cardType) const {
  unsigned int value = 0;
  BaseErrorData rc = getIdFromProvider(kav::sid::ID_KEY_CARD_TYPE, value);
  // The text is only assigned on success, so on failure the caller's string keeps its old content.
  if (rc == 0) cardType = get_string_by_id(value);
  return rc;
}

BaseErrorData FixedFruIdProvider::getHardwareLevelImpl(kavstl::string& hardwareLevel) const {
  unsigned int value = 0;
  BaseErrorData rc = getIdFromProvider(kav::sid::ID_KEY_HARDWARE_LEVEL, value);
  if (rc == 0) hardwareLevel = get_string_by_id(value);
  return rc;
}

BuildBase* createFixedFruIdProvider(void*, BaseErrorData&) {
  return (new FixedFruIdProvider())->getBuildInterface();
}
