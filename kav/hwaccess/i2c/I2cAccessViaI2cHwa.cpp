/*
 * Forwards I2C reads, writes and interrupt resets to whatever engine an I2cHwaInterfaceLink
 * currently points at. Each call looks up the link's target again through target(). When the link
 * or its target is null, target() traces the slot and sets kNoTarget, and the call returns that
 * error without touching hardware. dumpXml writes the link reference and, when a link exists, the
 * link's target name and engine.
 */
#include "kav/hwaccess/i2c/I2cAccessViaI2cHwa.h"

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringToId.h"

namespace {

// Error set by target() when no engine can be reached through the link.
const unsigned int kNoTarget = 0x7342u;

}  // namespace

I2cAccessViaI2cHwa::I2cAccessViaI2cHwa(KavPtr<I2cHwaInterfaceLink> link) : m_pI2cHwaInterfaceLink(link) {}

I2cAccessViaI2cHwa::~I2cAccessViaI2cHwa() {}

void I2cAccessViaI2cHwa::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, get_id_by_string("I2cAccessViaI2cHwa"));
  parameterTagObjectReference(os, "m_pI2cHwaInterfaceLink", m_pI2cHwaInterfaceLink.asString());
  if (m_pI2cHwaInterfaceLink != nullptr) {
    KavPtr<I2cHwaInterface> engine = m_pI2cHwaInterfaceLink->getLinkTarget();
    parameterTagStringId(os, "targetInstanceName", m_pI2cHwaInterfaceLink->getTargetInstanceName());
    parameterTagObjectReference(os, "linkTarget", engine.asString());
  }
  classEndTag(os);
}

// A null link and a link without a target both give a null engine. err is written only on that
// path, so callers test the returned pointer rather than err.
KavPtr<I2cHwaInterface> I2cAccessViaI2cHwa::target(unsigned int slotId, ErrorData& err) const {
  KavPtr<I2cHwaInterface> engine;
  if (m_pI2cHwaInterfaceLink != nullptr) engine = m_pI2cHwaInterfaceLink->getLinkTarget();
  if (engine == nullptr) {
    // slotId is used only in this trace.
    KAV_TRACE(KAVE, "I2cAccessViaI2cHwa: link without target slot=0x%08X", slotId);
    err = kNoTarget;
  }
  return engine;
}

ErrorData I2cAccessViaI2cHwa::read(unsigned int slotId, const i2c::i2cInfo_s& info, unsigned int offset,
                                   unsigned char* data, unsigned int& len) const {
  ErrorData err;
  KavPtr<I2cHwaInterface> engine = target(slotId, err);
  if (engine == nullptr) return err;
  // len is passed by reference, so the count the engine reports reaches the caller.
  return engine->read(info, offset, data, len);
}

ErrorData I2cAccessViaI2cHwa::write(unsigned int slotId, const i2c::i2cInfo_s& info, unsigned int offset,
                                    const unsigned char* data, unsigned int len) const {
  ErrorData err;
  KavPtr<I2cHwaInterface> engine = target(slotId, err);
  if (engine == nullptr) return err;
  return engine->write(info, offset, data, len);
}

ErrorData I2cAccessViaI2cHwa::resetIrq(unsigned int slotId, const i2c::i2cInfo_s& info, unsigned int offset,
                                       const unsigned char* data, unsigned int len) const {
  ErrorData err;
  KavPtr<I2cHwaInterface> engine = target(slotId, err);
  if (engine == nullptr) return err;
  return engine->resetIrq(info, offset, data, len);
}

// 0 covers both a missing link and a link without a target, so callers cannot tell these apart
// from an engine whose slot id is 0.
unsigned int I2cAccessViaI2cHwa::getHwaSlotId() const {
  if (m_pI2cHwaInterfaceLink == nullptr) return 0;
  KavPtr<I2cHwaInterface> engine = m_pI2cHwaInterfaceLink->getLinkTarget();
  return engine == nullptr ? 0u : engine->getSlotId();
}
