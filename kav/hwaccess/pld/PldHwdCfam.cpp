/*
 * Reaches the CFAM programmable logic through the digital I/O engine behind a single hidden
 * DioHwaInterfaceLink child. At INIT_LINK_TREE_ELEMENTS the link is found and kept, and at
 * INIT_SET_PLD the configuration of every hidden PldHwdData child is sent.
 * TERM_UNLINK_TREE_ELEMENTS drops the link. setConfig and the lookup-table calls each resolve the
 * engine through engine() and forward to its pld methods.
 */
#include "kav/hwaccess/pld/PldHwdCfam.h"

#include <ostream>
#include <string>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/dio/DioHwaInterfaceLink.h"
#include "kav/hwaccess/pld/PldHwdData.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(PldHwdCfam, PldHwdInterface)

void PldHwdCfam::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_dioHwaLink", m_dioHwaLink.asString());
    classEndTag(os);
  }
  PldHwdInterface::dumpXml(os);
}

namespace {
const unsigned int kNoEngineTarget = 0x7340u;
const unsigned int kNoEngineLink = 0x7341u;
}  // namespace

PldHwdCfam::PldHwdCfam() {}

PldHwdCfam::~PldHwdCfam() {}

// The base step runs first; the step work's result then replaces its result.
BaseErrorData PldHwdCfam::init(initSequence::Id_t step) {
  BaseErrorData rc = PldHwdInterface::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) rc = linkTreeElements();
  if (step == initSequence::INIT_SET_PLD) rc = setPld();
  return rc;
}

BaseErrorData PldHwdCfam::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) unlinkTreeElements();
  return PldHwdInterface::terminate(step);
}

ErrorData PldHwdCfam::linkTreeElements() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  unsigned int count = 0;
  // count is filled by singleHiddenChild and only traced.
  m_dioHwaLink = singleHiddenChild<DioHwaInterfaceLink>(*this, count);
  if (m_dioHwaLink == nullptr) {
    KAV_TRACE(KAVE, "PldHwdCfam::linkTreeElements no single engine link count=%u slot=0x%08X", count, getSlotId());
    err = kNoEngineLink;
  }
  return err;
}

void PldHwdCfam::unlinkTreeElements() {
  IFOSGuard<const QueryBase> guard(*this);
  m_dioHwaLink = nullptr;
}

KavPtr<DioHwaInterface> PldHwdCfam::engine(const char* what, ErrorData& err) const {
  KavPtr<DioHwaInterface> hwa;
  // The link's target is read at each call, so a retargeted link takes effect without relinking;
  // before linking or after unlinking the result is null with 0x7340.
  if (m_dioHwaLink != nullptr) hwa = m_dioHwaLink->getLinkTarget();
  if (hwa == nullptr) {
    KAV_TRACE_STR(KAVE, "PldHwdCfam::%s without engine", std::string(what));
    KAV_TRACE(KAVE, "  slot=0x%08X", getSlotId());
    err = kNoEngineTarget;
  }
  return hwa;
}

ErrorData PldHwdCfam::setPld() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  // Children of other classes are skipped. Each write's result replaces the previous one, so the
  // return is that of the last PldHwdData child, or success when there is none.
  for (const KavPtr<QueryBase>& child : getHiddenChildren()) {
    if (!child->isInstanceOf(PldHwdData::staticGetClassId())) continue;
    KavPtr<PldHwdData> data(child);
    // Only the low 16 bits of the configuration are sent: 0x12345 becomes 0x2345.
    err = setConfig(data->getPldId(), static_cast<unsigned short>(data->getConfiguration() & 0xFFFFu));
  }
  return err;
}

ErrorData PldHwdCfam::setConfig(unsigned int pldId, unsigned short config) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  KavPtr<DioHwaInterface> hwa = engine("setConfig", err);
  if (hwa == nullptr) return err;
  KAV_TRACE(KAVT, "PldHwdCfam::setConfig slot=0x%08X pld %u config 0x%04X", getSlotId(), pldId, config);
  // The engine's result is returned as it is.
  return hwa->pldSetConfig(pldId, config);
}

ErrorData PldHwdCfam::writeLookupTableControl(unsigned int tableId, kavPld::LookupControl_t control) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  KavPtr<DioHwaInterface> hwa = engine("writeLookupTableControl", err);
  if (hwa == nullptr) return err;
  return hwa->pldWriteLookupTableControl(tableId, control);
}

ErrorData PldHwdCfam::readLookupTableControl(unsigned int tableId, kavPld::LookupControl_t& control) const {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData err;
  KavPtr<DioHwaInterface> hwa = engine("readLookupTableControl", err);
  if (hwa == nullptr) return err;
  return hwa->pldReadLookupTableControl(tableId, control);
}

BuildBase* createPldHwdCfam(void*, BaseErrorData&) { return (new PldHwdCfam())->getBuildInterface(); }
