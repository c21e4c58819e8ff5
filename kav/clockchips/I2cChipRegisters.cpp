/*
 * Shared helpers behind the I2C clock-chip drivers. init and terminate pass each sequence step to
 * the I2cAccess: at the link step it is linked to the owner's single I2cHwaInterfaceLink hidden
 * child, and at the unlink step it is unlinked. The output helpers map nine output enables onto
 * register 3 and bit 7 of register 4. The read helpers give exact-length, block and dump reads;
 * callers hold the owner's lock, except in the dump paths, which take it themselves.
 */
#include "kav/clockchips/I2cChipRegisters.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/i2c/I2cHwaInterfaceLink.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/HiddenChild.h"
#include "kav/tree/objects/QueryBase.h"

BaseErrorData I2cChipRegisters::init(const QueryBase& owner, I2cAccess& access, initSequence::Id_t step) {
  BaseErrorData rc = access.init(step);
  // The link step runs after access.init for the same step, and its result replaces that of
  // access.init.
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    unsigned int count = 0;
    KavPtr<I2cHwaInterfaceLink> link = singleHiddenChild<I2cHwaInterfaceLink>(owner, count);
    // Zero or several links both give a null pointer here, which is still passed on to
    // linkI2cAccess.
    if (link == nullptr)
      KAV_TRACE_STR(KAVE, "%s::init no single I2C link slot=0x%08X count=%u", get_string_by_id(owner.getClassId()),
                    owner.getSlotId(), count);
    rc = access.linkI2cAccess(KavPtr<LinkBase>(link));
  }
  return rc;
}

BaseErrorData I2cChipRegisters::terminate(I2cAccess& access, terminateSequence::Id_t step) {
  // Unlinking comes before the access's own terminate for that step.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) access.unlinkI2cAccess();
  return access.terminate(step);
}

ErrorData I2cChipRegisters::switchSupply(const QueryBase& owner, I2cAccess& access, unsigned int step) {
  const ErrorData rc = access.switchForPwrCtrl(step);
  KAV_TRACE_STR(KAVT, "%s::switchForPwrCtrl step=%u slot=0x%08X rc=0x%08X", get_string_by_id(owner.getClassId()), step,
                owner.getSlotId(), rc.getRc());
  return rc;
}

namespace {
// A read that returned fewer bytes than asked: an I/O error of the device.
const unsigned int kShortRead = 0x70005u;
}  // namespace

unsigned int I2cChipRegisters::maxOutputValue(unsigned int numOutputControlBits) {
  // Clamped so the shift stays in range. Example: 4 outputs give 0xF, and 0 outputs give 0.
  const unsigned int bits = numOutputControlBits < kMaxOutputBits ? numOutputControlBits : kMaxOutputBits;
  return (1u << bits) - 1u;
}

ErrorData I2cChipRegisters::readOutputs(const I2cAccess& access, unsigned char (&regs)[2], unsigned int& outputs) {
  ErrorData rc = readExactly(access, kOutputRegister, regs, sizeof regs);
  // Bit 7 of register 4 becomes bit 8. Example: 0x0F and 0x80 give 0x10F. outputs is untouched on
  // failure.
  if (rc == 0) outputs = ((static_cast<unsigned int>(regs[1]) & 0x80u) << 1) | regs[0];
  return rc;
}

ErrorData I2cChipRegisters::readRegister(const I2cAccess& access, unsigned int reg, unsigned char& value) {
  return readExactly(access, reg, &value, 1);
}

ErrorData I2cChipRegisters::readExactly(const I2cAccess& access, unsigned int reg, unsigned char* data,
                                        unsigned int len) {
  unsigned int got = len;
  ErrorData rc = access.read(reg, data, got);
  // A transfer that succeeds with fewer bytes than asked becomes an error carrying a text with the
  // counts.
  if (rc == 0 && got != len) {
    rc = kShortRead;
    char text[64];
    std::snprintf(text, sizeof text, "short read: %u of %u bytes from register %u", got, len, reg);
    rc.addDataToErrorBuffer(kavstl::string(text));
    KAV_TRACE(KAVE, "I2cChipRegisters: short read %u of %u reg=%u slot=0x%08X", got, len, reg, access.getSlotId());
  }
  return rc;
}

ErrorData I2cChipRegisters::writeRegister(const I2cAccess& access, unsigned int reg, unsigned char value) {
  return access.write(reg, &value, 1);
}

ErrorData I2cChipRegisters::readBlock(const I2cAccess& access, unsigned int first, unsigned int count,
                                      unsigned char* buffer, unsigned int& length, unsigned int shortBufferRc) {
  // Zeroes the caller's whole buffer, as large as length says, even when the call then fails.
  if (buffer != nullptr) std::memset(buffer, 0, length);
  if (buffer == nullptr || length < count) {
    length = 0;
    // The buffer is too small, so nothing is read and length drops to 0.
    return ErrorData(ErrorData::NO_OVERWRITE, shortBufferRc);
  }
  unsigned int len = count;
  ErrorData rc = access.read(first, buffer, len);
  // There is no exact-length check here: a short transfer that succeeds reports the bytes actually
  // read.
  length = rc == 0 ? len : 0;
  return rc;
}

ErrorData I2cChipRegisters::readForDump(const QueryBase& owner, const I2cAccess& access, unsigned int first,
                                        unsigned int count, unsigned char* regs, unsigned int& length) {
  // Clamped so the read fits the caller's array of kMaxDumpRegisters bytes. Setting length to
  // count keeps readBlock's size check from failing, and 0 is passed as its short-buffer code.
  if (count > kMaxDumpRegisters) count = kMaxDumpRegisters;
  length = count;
  IFOSGuard<const QueryBase> guard(owner);
  return readBlock(access, first, count, regs, length, 0);
}

std::string I2cChipRegisters::dumpAsString(const QueryBase& owner, const I2cAccess& access, unsigned int first,
                                           unsigned int count) {
  unsigned char regs[kMaxDumpRegisters];
  unsigned int length = 0;
  const ErrorData rc = readForDump(owner, access, first, count, regs, length);
  const i2c::i2cInfo_s& info = access.getI2cInfo();
  char line[96];
  std::snprintf(line, sizeof line, "SlodId: 0x%.8X, I2CBus: %u, DeviceAddress: 0x%X\n", owner.getSlotId(), info.port,
                info.deviceAddress);
  std::string text(line);
  if (rc != 0) {
    std::snprintf(line, sizeof line, "Registers not readable: rc=0x%.8X\n", rc.getRcWithoutLogFlag());
    return text + line;
  }
  // Indexes count from 0 relative to first, so with first = 1 the line "Register 0" shows register
  // 1.
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(line, sizeof line, "Register %u: 0x%.2X\n", i, regs[i]);
    text += line;
  }
  return text;
}

void I2cChipRegisters::dumpXml(std::ostream& os, const QueryBase& owner, const I2cAccess& access, unsigned int first,
                               unsigned int count, const char* heading, const char* failureText) {
  if (!os) return;
  unsigned char regs[kMaxDumpRegisters];
  unsigned int length = 0;
  const ErrorData rc = readForDump(owner, access, first, count, regs, length);
  // The element is written even on failure, holding the rc instead of the registers.
  classStartTag(os, get_id_by_string(heading));
  if (rc != 0) {
    parameterTagHex(os, failureText, rc.getRcWithoutLogFlag());
  } else {
    char value[8];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(value, sizeof value, "0x%.2X", regs[i]);
      parameterTagString(os, "Register " + std::to_string(i), value);
    }
  }
  classEndTag(os);
}
