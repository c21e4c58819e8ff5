/*
 * Drives a clock-redundancy chip over I2C through m_i2cAccess, mapping each CrcHwdInterface
 * operation onto bit fields of registers 1 and 3..10. Most writes are a read-modify-write under
 * the object guard. The *Locked helpers expect the caller to hold the guard already. Output
 * enables are kept in the shadow pair m_enabledOutputsMask and m_enabledOutputsValue.
 * switchForPwrCtrl clears that shadow on off and rewrites it to the chip on on. Error flags are
 * read from registers 8 and 9 and translated to error types through a bit table, and a reset
 * repeats the reset transfer while the flags keep clearing.
 */
#include "kav/clockchips/CrcHwdIcs872Sxx.h"

#include "kav/diag/dump_xml_tags.h"
#include "kav/clockchips/I2cChipRegisters.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"

KAV_TREE_CLASS_IMPL(CrcHwdIcs872Sxx, CrcHwdInterface)

namespace {

// Registers and bits.
const unsigned int kRegControl = 1;  // divider 2..0, bandwidth 3, spreading 6, interrupt 7
const unsigned int kRegOutputs = 3;  // output enables 7..0
const unsigned int kRegInput = 4;    // select 1..0, mode 2, input disables 5..3, check 6, output 8 in 7
const unsigned int kRegCheckA = 5;   // frequency-check values: 5, 6, 7
const unsigned int kRegErrors = 8;   // error flags: 8, 9
// readSelectInputClock takes the input in use from bits 4..3 of this register.
const unsigned int kRegSelected = 10;

// Masks and bit positions within the registers named above.
const unsigned char kDividerBits = 0x07;
const unsigned char kBandwidthBit = 0x08;
const unsigned char kSpreadingBit = 0x40;
const unsigned char kInterruptBit = 0x80;
const unsigned char kSelectBits = 0x03;
const unsigned char kModeBit = 0x04;
const unsigned char kInputDisableShift = 3;
const unsigned char kCheckBit = 0x40;
const unsigned char kOutput8Bit = 0x80;

// Error type by register bit: register 8 bits 0..7, then register 9 bits 0..7
// (-1: no flag).
const int kErrorTypeOfBit[16] = {1, 2, 3, -1, 4, 0, 8, 9, 5, 6, 7, -1, -1, -1, -1, -1};

// The reset-interrupt transfer: every flag bit of registers 8 and 9.
const unsigned char kResetIrqData[2] = {0xF7, 0x07};

// Result codes: an unknown power step, then an out-of-range argument of each setter, then a buffer
// too short for the register dump.
const unsigned int kInvalidStep = 0x7002;
const unsigned int kBadDivider = 0x7330;
const unsigned int kBadBandwidth = 0x7331;
const unsigned int kBadInput = 0x7332;
const unsigned int kBadMode = 0x7333;
const unsigned int kBadOutputValue = 0x7334;
const unsigned int kBadOutputMask = 0x7335;
const unsigned int kBadEnableValue = 0x7336;
const unsigned int kBadEnableMask = 0x7337;
const unsigned int kBadCheckA = 0x7338;
const unsigned int kBadCheckB = 0x7339;
const unsigned int kShortBuffer = 0x733B;

ErrorData failure(unsigned int rc) { return ErrorData(ErrorData::NO_OVERWRITE, rc); }

}  // namespace

CrcHwdIcs872Sxx::CrcHwdIcs872Sxx()
    : m_numOutputControlBits(0), m_enabledOutputsMask(0), m_enabledOutputsValue(0) {}

CrcHwdIcs872Sxx::~CrcHwdIcs872Sxx() {}

// With local attributes present, the base class's result is replaced by the result of the
// output-count read.
BaseErrorData CrcHwdIcs872Sxx::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = I2cChipDriver<CrcHwdInterface>::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node != nullptr) rc = getAttributeUint32(&m_numOutputControlBits, kav::sid::NUM_OUTPUT_CONTROLS, *node, false);
  return rc;
}

ErrorData CrcHwdIcs872Sxx::readRegister(unsigned int reg, unsigned char& value) const {
  return I2cChipRegisters::readRegister(m_i2cAccess, reg, value);
}

ErrorData CrcHwdIcs872Sxx::writeRegister(unsigned int reg, unsigned char value) const {
  return I2cChipRegisters::writeRegister(m_i2cAccess, reg, value);
}

// A failed read writes nothing. Example: register 0xA5, mask 0x07, bits 0x03 gives (0xA5 & 0xF8) |
// 0x03 = 0xA3.
ErrorData CrcHwdIcs872Sxx::modifyRegister(unsigned int reg, unsigned char mask, unsigned char bits) const {
  unsigned char value = 0;
  ErrorData rc = readRegister(reg, value);
  if (rc != 0) return rc;
  return writeRegister(reg, static_cast<unsigned char>((value & ~mask) | (bits & mask)));
}

// set is left untouched when the read fails.
ErrorData CrcHwdIcs872Sxx::testBit(unsigned int reg, unsigned char bit, bool& set) const {
  unsigned char value = 0;
  ErrorData rc = readRegister(reg, value);
  if (rc == 0) set = (value & bit) != 0;
  return rc;
}

ErrorData CrcHwdIcs872Sxx::switchForPwrCtrl(unsigned int, unsigned int step) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  // Only STATE_OFF and STATE_ON are accepted, and the check comes before any I2C access.
  if (step != kav::sid::STATE_OFF && step != kav::sid::STATE_ON) {
    KAV_TRACE(KAVE, "CrcHwdIcs872Sxx::switchForPwrCtrl unknown step %u slot=0x%08X", step, getSlotId());
    return failure(kInvalidStep);
  }
  rc = m_i2cAccess.switchForPwrCtrl(step);
  if (step == kav::sid::STATE_OFF) {
    // Switched off, the chip forgets its outputs.
    m_enabledOutputsMask = 0;
    m_enabledOutputsValue = 0;
  } else {
    // Writing with mask 0 changes no request; it only sends the shadow to the chip. This call's
    // result replaces the switch result.
    rc = writeOutputControlLocked(0, 0);
  }
  KAV_TRACE(KAVT, "CrcHwdIcs872Sxx::switchForPwrCtrl step=%u slot=0x%08X rc=0x%08X", step, getSlotId(), rc.getRc());
  return rc;
}

ErrorData CrcHwdIcs872Sxx::writeDividerPattern(unsigned int pattern) {
  // The pattern fills bits 2..0, so 0..7 is accepted. For example, 5 writes 101 and leaves the
  // other bits of register 1 as they are.
  if (pattern > kDividerBits) return failure(kBadDivider);
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegControl, kDividerBits, static_cast<unsigned char>(pattern));
}

ErrorData CrcHwdIcs872Sxx::readDividerPattern(unsigned int& pattern) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned char value = 0;
  ErrorData rc = readRegister(kRegControl, value);
  if (rc == 0) pattern = value & kDividerBits;
  return rc;
}

ErrorData CrcHwdIcs872Sxx::writeBandWidth(bandwidth_t bandwidth) {
  // Bit 3 is set for BANDWIDTH_2 and cleared for BANDWIDTH_1. Any other value is rejected before
  // the chip is touched.
  if (bandwidth != BANDWIDTH_1 && bandwidth != BANDWIDTH_2) return failure(kBadBandwidth);
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegControl, kBandwidthBit, bandwidth == BANDWIDTH_2 ? kBandwidthBit : 0);
}

ErrorData CrcHwdIcs872Sxx::readBandWidth(bandwidth_t& bandwidth) {
  IFOSGuard<const QueryBase> guard(*this);
  bool set = false;
  ErrorData rc = testBit(kRegControl, kBandwidthBit, set);
  if (rc == 0) bandwidth = set ? BANDWIDTH_2 : BANDWIDTH_1;
  return rc;
}

ErrorData CrcHwdIcs872Sxx::enableInterrupt() {
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegControl, kInterruptBit, kInterruptBit);
}

ErrorData CrcHwdIcs872Sxx::disableInterrupt() {
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegControl, kInterruptBit, 0);
}

ErrorData CrcHwdIcs872Sxx::isInterruptEnabled(bool& enabled) {
  IFOSGuard<const QueryBase> guard(*this);
  return testBit(kRegControl, kInterruptBit, enabled);
}

ErrorData CrcHwdIcs872Sxx::enableSpreadingSupport() {
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegControl, kSpreadingBit, kSpreadingBit);
}

ErrorData CrcHwdIcs872Sxx::disableSpreadingSupport() {
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegControl, kSpreadingBit, 0);
}

ErrorData CrcHwdIcs872Sxx::isSpreadingSupportEnabled(bool& enabled) {
  IFOSGuard<const QueryBase> guard(*this);
  return testBit(kRegControl, kSpreadingBit, enabled);
}

ErrorData CrcHwdIcs872Sxx::enableFrequencyCheck() {
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegInput, kCheckBit, kCheckBit);
}

ErrorData CrcHwdIcs872Sxx::disableFrequencyCheck() {
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegInput, kCheckBit, 0);
}

ErrorData CrcHwdIcs872Sxx::isFrequencyCheckEnabled(bool& enabled) {
  IFOSGuard<const QueryBase> guard(*this);
  return testBit(kRegInput, kCheckBit, enabled);
}

ErrorData CrcHwdIcs872Sxx::selectInputClock(mode_t mode, inputSelect_t input) {
  ErrorData rc;
  unsigned char bits = 0;
  // Both arguments are checked before the guard is taken. When both are bad, the input code wins.
  // Example: MODE_2 with INPUT_3 gives bits 0x04 | 0x02 = 0x06.
  if (mode == MODE_2) {
    bits |= kModeBit;
  } else if (mode != MODE_1) {
    rc = kBadMode;
  }
  if (input == INPUT_2) {
    bits |= 0x01;
  } else if (input == INPUT_3) {
    bits |= 0x02;
  } else if (input != INPUT_1) {
    rc = kBadInput;
  }
  if (rc != 0) return rc;
  IFOSGuard<const QueryBase> guard(*this);
  return modifyRegister(kRegInput, kModeBit | kSelectBits, bits);
}

ErrorData CrcHwdIcs872Sxx::readSelectInputClock(mode_t& mode, inputSelect_t& input) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned char control = 0;
  ErrorData rc = readRegister(kRegInput, control);
  if (rc != 0) return rc;
  unsigned char selected = 0;
  rc = readRegister(kRegSelected, selected);
  if (rc != 0) return rc;
  mode = (control & kModeBit) != 0 ? MODE_2 : MODE_1;
  // Index 0 is input 1, index 1 is input 2, and 2 or 3 is input 3. For example, register 10 = 0x10
  // gives index 2, which is INPUT_3.
  const unsigned int index = (selected >> 3) & 3u;
  input = index == 0 ? INPUT_1 : index == 1 ? INPUT_2 : INPUT_3;
  return rc;
}

ErrorData CrcHwdIcs872Sxx::writeInputEnable(unsigned int value, unsigned int mask) {
  if (value > 7) return failure(kBadEnableValue);
  if (mask > 7) return failure(kBadEnableMask);
  // A disable bit per input: the inverse of the enable bit.
  const unsigned char disables = static_cast<unsigned char>((~value & 7u) << kInputDisableShift);
  IFOSGuard<const QueryBase> guard(*this);
  // Example: value 5 (inputs 1 and 3) with mask 7 gives disables (~5 & 7) << 3 = 0x10 within mask
  // 0x38, so only input 2 is disabled.
  return modifyRegister(kRegInput, static_cast<unsigned char>(mask << kInputDisableShift), disables);
}

ErrorData CrcHwdIcs872Sxx::readInputEnable(unsigned int& value) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned char control = 0;
  ErrorData rc = readRegister(kRegInput, control);
  // This inverts bits 5..3 back into enable bits. For example, disables 010 read back as value 5.
  if (rc == 0) value = ~(static_cast<unsigned int>(control) >> kInputDisableShift) & 7u;
  return rc;
}

ErrorData CrcHwdIcs872Sxx::writeFrequencyCheckValues(unsigned int a, unsigned int b) {
  // A has 18 bits and B has 9. Register 5 takes A bits 17..10, register 6 takes bits 9..2, and
  // register 7 takes A bit 1 in bit 7 with B bits 8..2 below it.
  if (a > 0x3FFFF) return failure(kBadCheckA);
  if (b > 0x1FF) return failure(kBadCheckB);
  // Bit 0 of A and bits 1..0 of B are not stored by the chip.
  const unsigned char data[3] = {static_cast<unsigned char>(a >> 10), static_cast<unsigned char>((a >> 2) & 0xFF),
                                 static_cast<unsigned char>(((a << 6) & 0x80) | ((b >> 2) & 0x7F))};
  IFOSGuard<const QueryBase> guard(*this);
  // One three-byte block write starting at register 5.
  return m_i2cAccess.write(kRegCheckA, data, sizeof data);
}

ErrorData CrcHwdIcs872Sxx::readFrequencyCheckValues(unsigned int& a, unsigned int& b) {
  IFOSGuard<const QueryBase> guard(*this);
  unsigned char data[3] = {0, 0, 0};
  ErrorData rc = I2cChipRegisters::readExactly(m_i2cAccess, kRegCheckA, data, sizeof data);
  if (rc != 0) return rc;
  // The inverse of the packing in writeFrequencyCheckValues. The unstored low bits read back as
  // zero.
  a = (static_cast<unsigned int>(data[0]) << 10) | (static_cast<unsigned int>(data[1]) << 2) | ((data[2] >> 6) & 2u);
  b = (static_cast<unsigned int>(data[2]) << 2) & 0x1FCu;
  return rc;
}

ErrorData CrcHwdIcs872Sxx::writeOutputControl(unsigned int value, unsigned int mask) {
  IFOSGuard<const QueryBase> guard(*this);
  return writeOutputControlLocked(value, mask);
}

ErrorData CrcHwdIcs872Sxx::writeOutputControlLocked(unsigned int value, unsigned int mask) {
  // Value and mask must fit the configured number of output controls.
  const unsigned int max = I2cChipRegisters::maxOutputValue(m_numOutputControlBits);
  if (value > max) return failure(kBadOutputValue);
  if (mask > max) return failure(kBadOutputMask);
  // The request enters the shadow before the chip is read, so a failed read still keeps it.
  m_enabledOutputsMask |= mask;
  m_enabledOutputsValue = (m_enabledOutputsValue & ~mask) | (value & mask);
  unsigned char regs[2] = {0, 0};
  unsigned int hardware = 0;
  ErrorData rc = I2cChipRegisters::readOutputs(m_i2cAccess, regs, hardware);
  // Without the registers' contents a write would clear the other bits of
  // register 4 (input selection, mode, disables): the shadow keeps the
  // request, the chip gets it with the next write.
  if (rc != 0) return rc;
  // Outputs not known yet keep what the chip has.
  m_enabledOutputsValue |= ~m_enabledOutputsMask & hardware & max;
  // After the merge every output is known.
  m_enabledOutputsMask = max;
  const unsigned int known = m_enabledOutputsMask;
  const unsigned int shadow = m_enabledOutputsValue & known;
  // The cast keeps outputs 1..8 (bits 7..0) for register 3.
  regs[0] = static_cast<unsigned char>((regs[0] & ~known) | shadow);
  // Shadow bit 8 goes to bit 7 of register 4. For example, shadow 0x100 gives (0x100 >> 1) & 0x80
  // = 0x80.
  regs[1] = static_cast<unsigned char>((regs[1] & ~kOutput8Bit) | ((shadow >> 1) & kOutput8Bit));
  return m_i2cAccess.write(kRegOutputs, regs, sizeof regs);
}

ErrorData CrcHwdIcs872Sxx::readOutputControl(unsigned int& value) {
  IFOSGuard<const QueryBase> guard(*this);
  // regs is only a scratch buffer for the two registers read.
  unsigned char regs[2] = {0, 0};
  return I2cChipRegisters::readOutputs(m_i2cAccess, regs, value);
}

unsigned int CrcHwdIcs872Sxx::getNumOfOutputControls() { return m_numOutputControlBits; }

void CrcHwdIcs872Sxx::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_numOutputControlBits", m_numOutputControlBits);
    parameterTagHex(os, "m_enabledOutputsMask", m_enabledOutputsMask);
    parameterTagHex(os, "m_enabledOutputsValue", m_enabledOutputsValue);
    dumpI2cAccess(os);
    classEndTag(os);
  }
  CrcHwdInterface::dumpXml(os);
}

unsigned int CrcHwdIcs872Sxx::getEnabledOutputsMask() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_enabledOutputsMask;
}

unsigned int CrcHwdIcs872Sxx::getEnabledOutputsValue() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_enabledOutputsValue;
}

ErrorData CrcHwdIcs872Sxx::readErrorFlagsLocked(kavstl::set<CrcErrorType_t>& flags) const {
  // Cleared first, so a failed read leaves an empty set.
  flags.clear();
  unsigned char regs[2] = {0, 0};
  ErrorData rc = I2cChipRegisters::readExactly(m_i2cAccess, kRegErrors, regs, sizeof regs);
  if (rc != 0) return rc;
  const unsigned int bits = regs[0] | (static_cast<unsigned int>(regs[1]) << 8);
  // Example: registers {0x05, 0x01} set bits 0, 2 and 8, which give types 1, 3 and 5. Bits with -1
  // in the table are skipped.
  for (unsigned int bit = 0; bit < 16; ++bit)
    if ((bits & (1u << bit)) != 0 && kErrorTypeOfBit[bit] >= 0)
      flags.insert(static_cast<CrcErrorType_t>(kErrorTypeOfBit[bit]));
  return rc;
}

ErrorData CrcHwdIcs872Sxx::readErrorFlags(kavstl::set<CrcErrorType_t>& flags) {
  IFOSGuard<const QueryBase> guard(*this);
  return readErrorFlagsLocked(flags);
}

ErrorData CrcHwdIcs872Sxx::resetAllErrorFlags() {
  IFOSGuard<const QueryBase> guard(*this);
  kavstl::set<CrcErrorType_t> flags;
  ErrorData rc = readErrorFlagsLocked(flags);
  if (rc != 0) return rc;
  // Every round clears at least one flag or ends: at most ten rounds.
  for (;;) {
    // The loop stops when a round leaves no fewer flags. For example, 3 flags going to 1 and then
    // 1 again ends on the second round.
    const size_t before = flags.size();
    rc = m_i2cAccess.resetIrq(kRegErrors, kResetIrqData, sizeof kResetIrqData);
    if (rc != 0) return rc;
    rc = readErrorFlagsLocked(flags);
    if (rc != 0 || flags.empty() || flags.size() >= before) break;
  }
  KAV_TRACE(KAVT, "CrcHwdIcs872Sxx::resetAllErrorFlags slot=0x%08X left=%u rc=0x%08X", getSlotId(),
            static_cast<unsigned int>(flags.size()), rc.getRc());
  return rc;
}

ErrorData CrcHwdIcs872Sxx::getRegister(unsigned char* buffer, unsigned int& length) {
  IFOSGuard<const QueryBase> guard(*this);
  // Reads kRegisterCount registers from register 1 into buffer. length is the buffer size on
  // entry, and kShortBuffer is the code passed for a buffer that is too short.
  return I2cChipRegisters::readBlock(m_i2cAccess, kRegControl, kRegisterCount, buffer, length, kShortBuffer);
}

std::string CrcHwdIcs872Sxx::registerDumpAsString() {
  return I2cChipRegisters::dumpAsString(*this, m_i2cAccess, kRegControl, kRegisterCount);
}

// Factory entry. Both arguments are ignored.
BuildBase* createCrcHwdIcs872Sxx(void*, BaseErrorData&) { return (new CrcHwdIcs872Sxx())->getBuildInterface(); }
