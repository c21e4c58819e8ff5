/*
 * Stores and programs a PLL's bit pattern through a linked device, with the FRU state table kept
 * as the record. Configuration supplies a default pattern. The link-tree step resolves the device
 * link and an optional load signal, and the activated-hardware step restores the stored pattern
 * into the chip. Reads come from the table and fall back to the default when it holds 0; writes go
 * to the table first and reach the chip only while the FRU is active. Power off drops the load
 * signal and reprograms or seeds the pattern, power on raises it, and methods lock this object
 * before calling the device.
 */
#include "kav/clock/speed/PllPatternAccessDeviceBased.h"

#include <cstdio>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(PllPatternAccessDeviceBased, PllPatternAccess)

namespace {

const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
const unsigned int kFruNotActive = 0x7018;
const unsigned int kMissingAttribute = 0x7145;

// Builds an error with the given code, flagged NO_OVERWRITE, and appends the text only when one is
// given.
ErrorData failure(unsigned int code, const char* text) {
  ErrorData rc(ErrorData::NO_OVERWRITE, code);
  if (text != nullptr) rc << text;
  return rc;
}

}  // namespace

PllPatternAccessDeviceBased::PllPatternAccessDeviceBased() : m_defaultPattern(0) {}

PllPatternAccessDeviceBased::~PllPatternAccessDeviceBased() {}

// The default pattern is optional: a missing attribute (0x7145) leaves m_defaultPattern at 0, and
// any other read error replaces the base class's result.
BaseErrorData PllPatternAccessDeviceBased::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = PllPatternAccess::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node != nullptr) {
    unsigned int value = 0;
    const BaseErrorData r = getAttributeUint32(&value, kav::sid::SPEED_DEFAULT_PATTERN, *node, true);
    if (r == 0)
      m_defaultPattern = value;
    else if (r != kMissingAttribute)
      rc = r;
  }
  return rc;
}

// At the two listed steps the step's own result replaces the base's; at every other step the base
// result is returned unchanged.
BaseErrorData PllPatternAccessDeviceBased::init(initSequence::Id_t step) {
  BaseErrorData rc = PllPatternAccess::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) rc = linkDevice();
  if (step == initSequence::INIT_ACTIVATED_HW) rc = restoreFromFruStateTable();
  return rc;
}

BaseErrorData PllPatternAccessDeviceBased::terminate(terminateSequence::Id_t step) {
  // The links are dropped under the lock before the base terminate runs.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_pPllHwdInterfaceLink = KavPtr<PllHwdInterfaceLink>();
    m_pLoadDioHwrInterface = KavPtr<DioHwrInterface>();
  }
  return PllPatternAccess::terminate(step);
}

ErrorData PllPatternAccessDeviceBased::linkDevice() {
  ErrorData rc;
  unsigned int count = 0;
  // The PLL link must be the single hidden child of its class; with none or several it is null and
  // 0x7002 is returned, yet the load signal is still resolved and both are stored.
  KavPtr<PllHwdInterfaceLink> link = singleHiddenChild<PllHwdInterfaceLink>(*this, count);
  if (link == nullptr) {
    KAV_TRACE(KAVE, "PllPatternAccessDeviceBased: no single PLL link slot=0x%08X count=%u", getSlotId(), count);
    rc = kNotLinked;
  }
  unsigned int loads = 0;
  // The load signal is optional: none is accepted, and only more than one sets 0x7002.
  KavPtr<DioHwrInterface> load = singleHiddenChild<DioHwrInterface>(*this, loads);
  if (loads > 1) {
    KAV_TRACE(KAVE, "PllPatternAccessDeviceBased: %u load signals slot=0x%08X", loads, getSlotId());
    rc = kNotLinked;
  }
  // Both pointers are stored even when null, so a failed relink clears an earlier link.
  IFOSGuard<const QueryBase> guard(*this);
  m_pPllHwdInterfaceLink = link;
  m_pLoadDioHwrInterface = load;
  return rc;
}

KavPtr<PllHwdInterface> PllPatternAccessDeviceBased::getHwdInterface() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pPllHwdInterfaceLink == nullptr ? KavPtr<PllHwdInterface>() : m_pPllHwdInterfaceLink->getLinkTarget();
}

KavPtr<DioHwrInterface> PllPatternAccessDeviceBased::getLoadSignal() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pLoadDioHwrInterface;
}

void PllPatternAccessDeviceBased::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  parameterTagHex(os, "m_defaultPattern", m_defaultPattern);
  KavPtr<PllHwdInterface> device = getHwdInterface();
  // Registers are dumped only when a device is linked and the FRU reads as active.
  if (device != nullptr && isFruActivated()) parameterTagString(os, "registers", device->registerDumpAsString());
  classEndTag(os);
  PllPatternAccess::dumpXml(os);
}

ErrorData PllPatternAccessDeviceBased::readDefaultHardwarePattern(unsigned int& bits) const {
  bits = m_defaultPattern;
  return ErrorData();
}

ErrorData PllPatternAccessDeviceBased::readPatternFromHardware(unsigned int& bits) {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PllHwdInterface> device = getHwdInterface();
  if (device == nullptr) return failure(kMissing, "no PLL device");
  return device->readPattern(bits);
}

ErrorData PllPatternAccessDeviceBased::writePatternToHardware(unsigned int bits) {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PllHwdInterface> device = getHwdInterface();
  if (device == nullptr) return failure(kMissing, "no PLL device");
  const ErrorData rc = device->writePattern(bits);
  KAV_TRACE(KAVT, "PllPatternAccessDeviceBased::writePatternToHardware 0x%X slot=0x%08X rc=0x%08X", bits, getSlotId(),
            rc.getRc());
  return rc;
}

// A stored 0 means no pattern, so the default is returned instead: table 0 and default 0x1234 give
// 0x1234. Without a table the read yields 0 and 0x7000, so bits holds the default while 0x7000 is
// still returned.
ErrorData PllPatternAccessDeviceBased::readPattern(unsigned int& bits) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned int value = 0;
  ErrorData rc = readPatternFromFruStateTable(value);
  bits = value != 0 ? value : m_defaultPattern;
  return rc;
}

ErrorData PllPatternAccessDeviceBased::writePattern(unsigned int bits) {
  IFOSGuard<const QueryBase> guard(*this);
  // The table first: it is the record of what was asked, also when the
  // chip then refuses the pattern.
  ErrorData rc = writePatternToFruStateTable(bits);
  // Without a table nothing is sent to the chip.
  if (getFruStateTable() == nullptr) return rc;  // 0x7000 from the table write
  // On an inactive FRU only the table is written and its result returned; the stored pattern is
  // programmed later by restoreFromFruStateTable or the power-off step.
  if (isFruActivated()) rc = writePatternToHardware(bits);
  KAV_TRACE(KAVT, "PllPatternAccessDeviceBased::writePattern 0x%X slot=0x%08X rc=0x%08X", bits, getSlotId(),
            rc.getRc());
  return rc;
}

ErrorData PllPatternAccessDeviceBased::readSpreadingMode(kavosc::SpreadingDirection_t& direction,
                                                         unsigned int& amount) {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PllHwdInterface> device = getHwdInterface();
  // Both the device and the table are needed; an inactive FRU gives 0x7018, which
  // PllSpeedAccessPatternBased::isSpreadingEnabled counts as success.
  if (device == nullptr || getFruStateTable() == nullptr) return failure(kMissing, "no PLL device or state table");
  if (!isFruActivated()) return failure(kFruNotActive, "FRU not active: spreading mode not read");
  return device->readSpreadingMode(direction, amount);
}

ErrorData PllPatternAccessDeviceBased::writeSpreadingMode(kavosc::SpreadingDirection_t direction,
                                                          unsigned int amount) {
  IFOSGuard<const QueryBase> guard(*this);
  KavPtr<PllHwdInterface> device = getHwdInterface();
  // Unlike the read, this neither needs a table nor checks that the FRU is active.
  if (device == nullptr) return failure(kMissing, "no PLL device");
  return device->writeSpreadingMode(direction, amount);
}

ErrorData PllPatternAccessDeviceBased::restoreFromFruStateTable() {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned int stored = 0;
  ErrorData rc = readPatternFromFruStateTable(stored);
  unsigned int programmed = 0;
  // A stored 0 means nothing to restore: the chip is left alone and the table read's result is
  // returned.
  if (stored != 0) {
    const ErrorData readRc = readPatternFromHardware(programmed);
    // A failed chip read counts as 0, which differs from any nonzero stored value and so forces a
    // write. Example: stored 0x1234 and the chip read fails, so 0x1234 is written and rc becomes
    // the write's result.
    if (readRc != 0) programmed = 0;
    rc = readRc;
    // When the chip already holds the stored value, nothing is written and rc stays the chip
    // read's result.
    if (stored != programmed) rc = writePatternToHardware(stored);
  }
  KAV_TRACE(KAVT, "PllPatternAccessDeviceBased: restore 0x%X (chip 0x%X) slot=0x%08X rc=0x%08X", stored, programmed,
            getSlotId(), rc.getRc());
  return rc;
}

ErrorData PllPatternAccessDeviceBased::switchForPwrCtrl(unsigned int sequence, unsigned int step) {
  IFOSGuard<const QueryBase> guard(*this);
  KAV_TRACE_STR(KAVT, "PllPatternAccessDeviceBased::switchForPwrCtrl %s slot=0x%08X", get_string_by_id(sequence) + "/" + get_string_by_id(step),
                getSlotId());
  ErrorData rc;
  // Only the PLL pattern sequence is handled; any other sequence, or any step other than off and
  // on, gives 0x7002.
  if (sequence != kav::sid::PLL_PATTERN_SEQUENCE) {
    rc = failure(kNotLinked, "unknown power sequence of a PLL pattern access");
  } else if (step == kav::sid::STATE_OFF) {
    // Power off: the load signal goes off first, then the stored pattern is programmed into the
    // chip. With none stored, the default is written to the table so that later reads and restores
    // find it. Each step replaces rc, so the code returned is that of the last step.
    KavPtr<DioHwrInterface> load = getLoadSignal();
    if (load != nullptr) rc = load->off();
    unsigned int stored = 0;
    rc = readPatternFromFruStateTable(stored);
    if (stored != 0)
      rc = writePatternToHardware(stored);
    else
      rc = writePatternToFruStateTable(m_defaultPattern);
  } else if (step == kav::sid::STATE_ON) {
    KavPtr<DioHwrInterface> load = getLoadSignal();
    // Power on only raises the load signal, and only when one is linked.
    if (load != nullptr) rc = load->on();
  } else {
    rc = failure(kNotLinked, "unknown power step of a PLL pattern access");
  }
  KAV_TRACE_STR(KAVT, "PllPatternAccessDeviceBased::switchForPwrCtrl %s slot=0x%08X rc=0x%08X",
                get_string_by_id(sequence) + "/" + get_string_by_id(step), getSlotId(), rc.getRc());
  return rc;
}

// Allocates a new object and returns its build interface.
BuildBase* createPllPatternAccessDeviceBased(void*, BaseErrorData&) {
  return (new PllPatternAccessDeviceBased())->getBuildInterface();
}
