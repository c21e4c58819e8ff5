/*
 * Reads a card's type and hardware level from the QUIB adapter for the provider's slot and offers
 * them both as numbers and as fixed-width hex strings. The numeric getters pass getSlotId() to
 * quib_getCT or quib_getHwl and treat only the low 16 bits of the returned word as the status. The
 * string overrides call the numeric getters and format whatever value those leave, so a failed
 * query still yields a string of zeros next to the error code. dumpXml adds an empty class tag
 * pair and then hands over to the base dump.
 */
#include "kav/cards/FruIdProviderIp.h"

#include <cstdio>
#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "quib/Quib.h"

KAV_TREE_CLASS_IMPL(FruIdProviderIp, FruIdProviderInterface)

void FruIdProviderIp::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  FruIdProviderInterface::dumpXml(os);
}

FruIdProviderIp::FruIdProviderIp() {}

FruIdProviderIp::~FruIdProviderIp() {}

BaseErrorData FruIdProviderIp::getCardType(unsigned int* cardType) const {
  BaseErrorData rc;
  if (cardType == nullptr) {
    rc = 0x7000u;
    return rc;
  }
  int value = 0;
  unsigned int result = QUIB::quib_getCT(getSlotId(), value);
  // Only the low half is the status: a result of 0x00010000 counts as success, while 0x00010005
  // fails and is traced as 5.
  if ((result & 0xFFFFu) != 0) {
    KAV_TRACE(KAVE, " %hX", result & 0xFFFFu);
    *cardType = 0;
    rc = 0x7047u;
    return rc;
  }
  *cardType = static_cast<unsigned int>(value);
  return rc;
}

BaseErrorData FruIdProviderIp::getHardwareLevel(unsigned int* hardwareLevel) const {
  BaseErrorData rc;
  if (hardwareLevel == nullptr) {
    rc = 0x7000u;
    return rc;
  }
  int value = 0;
  unsigned int result = QUIB::quib_getHwl(getSlotId(), value);
  if ((result & 0xFFFFu) != 0) {
    KAV_TRACE(KAVE, " %hX", result & 0xFFFFu);
    *hardwareLevel = 0;
    rc = 0x7048u;
    return rc;
  }
  *hardwareLevel = static_cast<unsigned int>(value);
  return rc;
}

BaseErrorData FruIdProviderIp::getCardTypeImpl(kavstl::string& cardType) const {
  unsigned int value = 0;
  BaseErrorData rc = getCardType(&value);
  char text[16];
  // The precision pads to at least eight digits, e.g. 0x1A3 becomes "000001A3". Sixteen bytes hold
  // the eight digits of a 32-bit value plus the terminator.
  std::snprintf(text, sizeof text, "%.8X", value);
  cardType = text;
  return rc;
}

BaseErrorData FruIdProviderIp::getHardwareLevelImpl(kavstl::string& hardwareLevel) const {
  unsigned int value = 0;
  BaseErrorData rc = getHardwareLevel(&value);
  char text[16];
  // Four digits is a minimum, not a limit: 0x12 prints as "0012", but 0x12345 prints all five
  // digits.
  std::snprintf(text, sizeof text, "%.4X", value);
  hardwareLevel = text;
  return rc;
}

// Factory with C linkage that ignores both of its arguments.
BuildBase* createFruIdProviderIp(void*, BaseErrorData&) { return (new FruIdProviderIp())->getBuildInterface(); }
