/*
 * Switches a configured group of a fanout buffer's outputs by writing through the buffer reached
 * over a hidden link child. setAttributes reads the mask, init at the link step finds the link,
 * and terminate drops it. enableOutput and disableOutput go through write, which does nothing when
 * no buffer is there.
 */
#include "kav/clockchips/OutputControlHwrFanoutBuffer.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(OutputControlHwrFanoutBuffer, OutputControlHwrInterface)

void OutputControlHwrFanoutBuffer::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    // The lock covers only this class's own tags and is released before the base class dumps its
    // part.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagHex(os, "m_outputMask", static_cast<unsigned int>(m_outputMask));
    parameterTagObjectReference(os, "m_fanoutBufferHwdLink", m_fanoutBufferHwdLink.asString());
    classEndTag(os);
  }
  OutputControlHwrInterface::dumpXml(os);
}

namespace {
const unsigned int kNoDeviceLink = 0x7373;
}  // namespace

OutputControlHwrFanoutBuffer::OutputControlHwrFanoutBuffer() : m_outputMask(0) {}

OutputControlHwrFanoutBuffer::~OutputControlHwrFanoutBuffer() {}

BaseErrorData OutputControlHwrFanoutBuffer::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = OutputControlHwrInterface::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // When local attributes exist, the result of reading the mask replaces the base's rc.
  if (node != nullptr) rc = getAttributeUint32(&m_outputMask, kav::sid::OUTPUT_MASK, *node, false);
  return rc;
}

BaseErrorData OutputControlHwrFanoutBuffer::init(initSequence::Id_t step) {
  BaseErrorData rc = OutputControlHwrInterface::init(step);
  // Every other step only passes on the base result.
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  unsigned int count = 0;
  KavPtr<FanoutBufferHwdInterfaceLink> link = singleHiddenChild<FanoutBufferHwdInterfaceLink>(*this, count);
  IFOSGuard<const QueryBase> guard(*this);
  // Stored even when null, so that write then finds no buffer.
  m_fanoutBufferHwdLink = link;
  if (link == nullptr) {
    KAV_TRACE(KAVE, "OutputControlHwrFanoutBuffer::init no single buffer link slot=0x%08X count=%u", getSlotId(),
              count);
    rc = kNoDeviceLink;
  }
  return rc;
}

BaseErrorData OutputControlHwrFanoutBuffer::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_fanoutBufferHwdLink = KavPtr<FanoutBufferHwdInterfaceLink>();
  }
  return OutputControlHwrInterface::terminate(step);
}

ErrorData OutputControlHwrFanoutBuffer::write(unsigned int value) {
  KavPtr<FanoutBufferHwdInterface> buffer;
  {
    // The target is fetched under the object's lock, and the write itself runs after the lock is
    // released.
    IFOSGuard<const QueryBase> guard(*this);
    if (m_fanoutBufferHwdLink != nullptr) buffer = m_fanoutBufferHwdLink->getLinkTarget();
  }
  if (buffer == nullptr) {
    KAV_TRACE(KAVT, "OutputControlHwrFanoutBuffer: no buffer, value 0x%X not written slot=0x%08X", value, getSlotId());
    // A missing buffer is traced and answered with a default ErrorData, not an error code.
    return ErrorData();
  }
  // The mask limits the write to this group's outputs: with mask 0x0C, value 0x0C switches them on
  // and value 0 switches them off.
  return buffer->writeOutputControl(value, m_outputMask);
}

ErrorData OutputControlHwrFanoutBuffer::enableOutput() { return write(m_outputMask); }

ErrorData OutputControlHwrFanoutBuffer::disableOutput() { return write(0); }

BuildBase* createOutputControlHwrFanoutBuffer(void*, BaseErrorData&) {
  // Both arguments are ignored.
  return (new OutputControlHwrFanoutBuffer())->getBuildInterface();
}
