/*
 * Implements a memory device by forwarding read, write and readSize to the ScratchpadHwaInterface
 * targeted by its one ScratchpadHwaInterfaceLink hidden child. init at INIT_LINK_TREE_ELEMENTS
 * stores that link, and terminate at TERM_UNLINK_TREE_ELEMENTS drops it. In between, each access
 * resolves the engine again through engine(), so a retargeted link takes effect on the next call.
 */
#include "kav/hwaccess/scratchpad/RamHwdScratchpad.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/scratchpad/ScratchpadHwaInterfaceLink.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(RamHwdScratchpad, RamHwdInterface)

void RamHwdScratchpad::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_scratchpadHwaLink", m_scratchpadHwaLink.asString());
    classEndTag(os);
  }
  RamHwdInterface::dumpXml(os);
}

namespace {
const unsigned int kNoEngine = 0x7344u;
const unsigned int kNoEngineLink = 0x7345u;
}  // namespace

RamHwdScratchpad::RamHwdScratchpad() {}

RamHwdScratchpad::~RamHwdScratchpad() {}

BaseErrorData RamHwdScratchpad::init(initSequence::Id_t step) {
  BaseErrorData rc = RamHwdInterface::init(step);
  // The base init runs on every step; only link setup does more here.
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  unsigned int count = 0;
  // count receives how many links were found, and it is traced when no link comes back.
  KavPtr<ScratchpadHwaInterfaceLink> link = singleHiddenChild<ScratchpadHwaInterfaceLink>(*this, count);
  if (link == nullptr) {
    KAV_TRACE(KAVE, "RamHwdScratchpad %.8X no single engine link count=%u", getInstanceId(), count);
    rc = kNoEngineLink;
    return rc;
  }
  // The guard is held only for the store; the lookup runs outside it.
  IFOSGuard<const QueryBase> guard(*this);
  m_scratchpadHwaLink = link;
  return rc;
}

BaseErrorData RamHwdScratchpad::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_scratchpadHwaLink = nullptr;
  }
  return RamHwdInterface::terminate(step);
}

// Empty when unlinked, or when the link itself has no target.
KavPtr<ScratchpadHwaInterface> RamHwdScratchpad::engine() const {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_scratchpadHwaLink == nullptr) return KavPtr<ScratchpadHwaInterface>();
  return m_scratchpadHwaLink->getLinkTarget();
}

// Expands to a forwarding method's whole body: resolves the engine once, returns kNoEngine with a
// trace naming the method when there is none, else returns the engine call; the semicolon after
// each use closes that return.
#define RAM_HWD_FORWARD(call, what)                                                       \
  KavPtr<ScratchpadHwaInterface> hwa = engine();                                          \
  if (hwa == nullptr) {                                                                   \
    KAV_TRACE(KAVE, "RamHwdScratchpad::" what " %.8X without engine", getInstanceId());  \
    return ErrorData(ErrorData::NO_OVERWRITE, kNoEngine);                                 \
  }                                                                                       \
  return hwa->call

ErrorData RamHwdScratchpad::read(unsigned int offset, unsigned char* data, unsigned int len) const {
  RAM_HWD_FORWARD(read(offset, data, len), "read");
}

ErrorData RamHwdScratchpad::write(unsigned int offset, const unsigned char* data, unsigned int len) const {
  RAM_HWD_FORWARD(write(offset, data, len), "write");
}

ErrorData RamHwdScratchpad::readSize(unsigned int& size) const { RAM_HWD_FORWARD(readSize(size), "readSize"); }

// Factory that hands the tree builder a new device's build interface.
BuildBase* createRamHwdScratchpad(void*, BaseErrorData&) { return (new RamHwdScratchpad())->getBuildInterface(); }
