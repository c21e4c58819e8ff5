/*
 * Wraps the two card-identity queries that subclasses implement. Each wrapper calls its
 * implementation; on a nonzero result it traces the error with the slot id and replaces the output
 * with a fixed fallback text. The error itself is returned unchanged.
 */
#include "kav/cards/FruIdProviderInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(FruIdProviderInterface, QueryBase)

void FruIdProviderInterface::dumpXml(std::ostream& os) const {
  // A failed stream gets nothing, not even the base class's dump.
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

namespace {
// The text given back in place of a card type or hardware level that could not be read.
const char* const kUnreadable = "0x00000000";
}

FruIdProviderInterface::FruIdProviderInterface() {}

FruIdProviderInterface::~FruIdProviderInterface() {}

BaseErrorData FruIdProviderInterface::getCardTypeString(kavstl::string& cardType) const {
  BaseErrorData rc = getCardTypeImpl(cardType);
  if (rc != 0) {
    KAV_TRACE(KAVE, "getCardTypeString slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
    // Whatever the implementation wrote is replaced, so the caller never sees partial text.
    cardType = kUnreadable;
  }
  return rc;
}

BaseErrorData FruIdProviderInterface::getHdwLvlString(kavstl::string& hardwareLevel) const {
  BaseErrorData rc = getHardwareLevelImpl(hardwareLevel);
  if (rc != 0) {
    KAV_TRACE(KAVE, "getHdwLvlString slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
    hardwareLevel = kUnreadable;
  }
  return rc;
}
