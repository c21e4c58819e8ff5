/*
 * Implements the digital I/O device on top of one engine, which it reaches through a hidden
 * DioHwaInterfaceLink child. That child is picked up at the link-tree init step and dropped at the
 * unlink terminate step. Every operation first fetches the engine through engine(); with no engine
 * it traces and returns the no-engine error, or 0 for the interrupt-id queries. Otherwise it
 * converts each pin mask from bit n to bit 31 - n and forwards the call, and readLevel converts
 * the engine's levels back.
 */
#include "kav/hwaccess/dio/DioHwdStandard.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/dio/DioHwaInterfaceLink.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(DioHwdStandard, DioHwdInterface)

void DioHwdStandard::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_pDioHwaLink", m_pDioHwaLink.asString());
    classEndTag(os);
  }
  DioHwdInterface::dumpXml(os);
}

namespace {
// Error codes for a call made with no reachable engine, and for init finding no single engine
// link.
const unsigned int kNoEngineTarget = 0x7340u;
const unsigned int kNoEngineLink = 0x7341u;

// Bit n of the mask becomes bit 31 - n. For example, 0x00000005 (pins 0 and 2) becomes 0xA0000000.
// Applying it twice gives the input back, so both conversion directions use it.
unsigned int mirror(unsigned int mask) {
  unsigned int result = 0;
  for (unsigned int bit = 0; bit < 32; ++bit)
    if ((mask & (1u << bit)) != 0) result |= 0x80000000u >> bit;
  return result;
}

// Traces which call had no engine and returns the no-engine error.
ErrorData noTarget(const char* what) {
  KAV_TRACE_STR(KAVE, "DioHwdStandard::%s without engine", what);
  return ErrorData(ErrorData::NO_OVERWRITE, kNoEngineTarget);
}
}  // namespace

DioHwdStandard::DioHwdStandard() {}

DioHwdStandard::~DioHwdStandard() {}

unsigned int DioHwdStandard::convertBitOrderStandardToMsb(unsigned int mask) { return mirror(mask); }

unsigned int DioHwdStandard::convertBitOrderMsbToStandard(unsigned int mask) { return mirror(mask); }

// The base init runs for every step, and only the link-tree step looks for the link. If no single
// link is found, the count is traced and m_pDioHwaLink stays null, so every later call returns the
// no-engine error.
BaseErrorData DioHwdStandard::init(initSequence::Id_t step) {
  BaseErrorData rc = DioHwdInterface::init(step);
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  unsigned int count = 0;
  KavPtr<DioHwaInterfaceLink> link = singleHiddenChild<DioHwaInterfaceLink>(*this, count);
  if (link == nullptr) {
    KAV_TRACE(KAVE, "DioHwdStandard::init no single engine link count=%u slot=0x%08X", count, getSlotId());
    rc = kNoEngineLink;
    return rc;
  }
  IFOSGuard<const QueryBase> guard(*this);
  m_pDioHwaLink = link;
  return rc;
}

// The link is dropped before the base terminate runs for this step.
BaseErrorData DioHwdStandard::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_pDioHwaLink = nullptr;
  }
  return DioHwdInterface::terminate(step);
}

// The target is copied out under the guard, so callers use it after the guard is released.
KavPtr<DioHwaInterface> DioHwdStandard::engine() const {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pDioHwaLink == nullptr) return KavPtr<DioHwaInterface>();
  return m_pDioHwaLink->getLinkTarget();
}

ErrorData DioHwdStandard::switchForPwrCtrl(unsigned int signalName, unsigned int switchId) {
  KAV_TRACE(KAVT, "DioHwdStandard::switchForPwrCtrl signal=%u switch=%u", signalName, switchId);
  return ErrorData();
}

ErrorData DioHwdStandard::configure(unsigned int mask, dioMode::DioMode_t mode) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("configure");
  return hwa->configureMode(convertBitOrderStandardToMsb(mask), mode);
}

ErrorData DioHwdStandard::reconfigure(unsigned int mask, dioMode::DioMode_t mode) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("reconfigure");
  return hwa->reconfigureMode(convertBitOrderStandardToMsb(mask), mode);
}

// The engine reads all 32 pins at once, and the result is mirrored back and cut to mask. For
// example, mask 0x1 with engine level 0x80000000 gives value 1. On error, value is left unchanged.
ErrorData DioHwdStandard::readLevel(unsigned int mask, unsigned int& value) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("readLevel");
  unsigned int level = 0;
  ErrorData err = hwa->readLevel(level);
  if (err == 0) value = convertBitOrderMsbToStandard(level) & mask;
  return err;
}

ErrorData DioHwdStandard::writeLevel(unsigned int mask, unsigned int value) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("writeLevel");
  // The value is mirrored too, because its bits are pins.
  return hwa->writeLevel(convertBitOrderStandardToMsb(mask), convertBitOrderStandardToMsb(value));
}

ErrorData DioHwdStandard::blink(unsigned int mask, unsigned int rate) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("blink");
  // The pins blink only when setting the rate succeeded.
  ErrorData err = hwa->setBlinkRate(rate);
  if (err == 0) err = hwa->blink(convertBitOrderStandardToMsb(mask));
  return err;
}

ErrorData DioHwdStandard::enableIrq(unsigned int mask, unsigned int levelMask, unsigned int irqId) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("enableIrq");
  // The level mask is mirrored like the pin mask, since each of its bits selects the level for one
  // pin.
  return hwa->enableInterrupt(convertBitOrderStandardToMsb(mask), convertBitOrderStandardToMsb(levelMask), irqId);
}

ErrorData DioHwdStandard::disableIrq(unsigned int mask) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("disableIrq");
  return hwa->disableInterrupt(convertBitOrderStandardToMsb(mask));
}

ErrorData DioHwdStandard::resetIrqCondition(unsigned int mask) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return noTarget("resetIrqCondition");
  return hwa->resetInterruptCondition(convertBitOrderStandardToMsb(mask));
}

unsigned int DioHwdStandard::getIrqIdHighLevel(unsigned int mask) {
  KavPtr<DioHwaInterface> hwa = engine();
  // Returns 0 when no engine is reachable, matching the device interface.
  if (hwa == nullptr) return 0;
  return hwa->getIrqIdHighLevel(convertBitOrderStandardToMsb(mask));
}

unsigned int DioHwdStandard::getIrqIdLowLevel(unsigned int mask) {
  KavPtr<DioHwaInterface> hwa = engine();
  if (hwa == nullptr) return 0;
  return hwa->getIrqIdLowLevel(convertBitOrderStandardToMsb(mask));
}

// The argument and the error output are not used.
BuildBase* createDioHwdStandard(void*, BaseErrorData&) { return (new DioHwdStandard())->getBuildInterface(); }
