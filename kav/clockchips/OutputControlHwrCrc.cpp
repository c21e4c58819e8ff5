/*
 * Switches a fixed set of outputs of a clock-redundancy chip reached through a CrcHwdInterfaceLink
 * hidden child. enableOutput and disableOutput store the wanted status and write the configured
 * output mask through the chip's writeOutputControl. The link is found at the link step. When it
 * is dynamic, a callback registered at the link or DIO step calls hwdLinkChanged on changes, which
 * writes the last stored status to the new chip. Terminate drops the link and the callback.
 */
#include "kav/clockchips/OutputControlHwrCrc.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/links/LinkCallBack.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(OutputControlHwrCrc, OutputControlHwrInterface)

void OutputControlHwrCrc::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagHex(os, "m_outputMask", static_cast<unsigned int>(m_outputMask));
    parameterTagDec(os, "m_status", m_status);
    parameterTagObjectReference(os, "m_crcHwdLink", m_crcHwdLink.asString());
    parameterTagBool(os, "m_callBackRegistered", m_callBackRegistered);
    classEndTag(os);
  }
  OutputControlHwrInterface::dumpXml(os);
}

namespace {
const unsigned int kNoChipLink = 0x7371;
}  // namespace

OutputControlHwrCrc::OutputControlHwrCrc()
    : m_outputMask(0), m_status(STATUS_NEVER_SWITCHED), m_callBackRegistered(false) {}

OutputControlHwrCrc::~OutputControlHwrCrc() {}

BaseErrorData OutputControlHwrCrc::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = OutputControlHwrInterface::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // The output mask's read result replaces that of the base class.
  if (node != nullptr) rc = getAttributeUint32(&m_outputMask, kav::sid::OUTPUT_MASK, *node, false);
  return rc;
}

BaseErrorData OutputControlHwrCrc::init(initSequence::Id_t step) {
  BaseErrorData rc = OutputControlHwrInterface::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    unsigned int count = 0;
    KavPtr<CrcHwdInterfaceLink> link = singleHiddenChild<CrcHwdInterfaceLink>(*this, count);
    {
      IFOSGuard<const QueryBase> guard(*this);
      // Stored even when null, so apply then keeps the status without writing.
      m_crcHwdLink = link;
    }
    if (link == nullptr) {
      KAV_TRACE(KAVE, "OutputControlHwrCrc::init no single chip link slot=0x%08X count=%u", getSlotId(), count);
      rc = kNoChipLink;
      return rc;
    }
    registerLinkCallBack();
  } else if (step == initSequence::INIT_CONFIG_DIO) {
    // The link takes its own step 3 after this object: only now does it know
    // whether it is dynamic.
    registerLinkCallBack();
  }
  return rc;
}

void OutputControlHwrCrc::registerLinkCallBack() {
  KavPtr<CrcHwdInterfaceLink> link;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Registers once: the call at INIT_CONFIG_DIO returns here when the link step already stored
    // the callback.
    if (m_callBackRegistered) return;
    link = m_crcHwdLink;
  }
  // The link is checked and called without this object's lock. The flag records whether the link
  // stored the callback, so a refused one is tried again at the later step.
  if (link == nullptr || !link->isDynamicLink()) return;
  LinkCallBack<OutputControlHwrCrc> callBack(this, &OutputControlHwrCrc::hwdLinkChanged);
  const bool stored = link->registerCallBack(callBack);
  IFOSGuard<const QueryBase> guard(*this);
  m_callBackRegistered = stored;
}

BaseErrorData OutputControlHwrCrc::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    KavPtr<CrcHwdInterfaceLink> link;
    {
      IFOSGuard<const QueryBase> guard(*this);
      link = m_crcHwdLink;
      m_crcHwdLink = KavPtr<CrcHwdInterfaceLink>();
      m_callBackRegistered = false;
    }
    // The callback is removed only from a dynamic link, after the fields are cleared under the
    // lock.
    if (link != nullptr && link->isDynamicLink()) link->deleteCallBack();
  }
  return OutputControlHwrInterface::terminate(step);
}

OutputControlHwrCrc::Status_t OutputControlHwrCrc::getStatus() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_status;
}

ErrorData OutputControlHwrCrc::apply(Status_t status) {
  IFOSGuard<const QueryBase> guard(*this);
  // The status is stored before the chip is looked up, so a later link change can reapply it.
  m_status = status;
  KavPtr<CrcHwdInterface> chip = m_crcHwdLink == nullptr ? KavPtr<CrcHwdInterface>() : m_crcHwdLink->getLinkTarget();
  if (chip == nullptr) {
    KAV_TRACE(KAVT, "OutputControlHwrCrc: no chip, status %u kept slot=0x%08X", static_cast<unsigned int>(status),
              getSlotId());
    return ErrorData();
  }
  // Example: mask 0x6 writes value 0x6 to enable and 0 to disable, both with mask 0x6, leaving
  // other outputs as they are. The lock is held across the chip call.
  return chip->writeOutputControl(status == STATUS_ENABLED ? m_outputMask : 0, m_outputMask);
}

ErrorData OutputControlHwrCrc::enableOutput() { return apply(STATUS_ENABLED); }

ErrorData OutputControlHwrCrc::disableOutput() { return apply(STATUS_DISABLED); }

void OutputControlHwrCrc::hwdLinkChanged() {
  Status_t status = getStatus();
  // Nothing has been switched yet, so a new chip keeps whatever state it has.
  if (status == STATUS_NEVER_SWITCHED) return;
  const ErrorData rc = apply(status);
  KAV_TRACE(KAVT, "OutputControlHwrCrc::hwdLinkChanged status=%u rc=0x%08X", static_cast<unsigned int>(status),
            rc.getRc());
}

BuildBase* createOutputControlHwrCrc(void*, BaseErrorData&) {
  return (new OutputControlHwrCrc())->getBuildInterface();
}
