/*
 * Static helpers for engine objects reached over FSI; they store nothing, because each call gets
 * the engine as a QueryBase plus its FsiEngineInfo. checkOpen runs before a device call,
 * convertError turns a failed call's return code into an error and logs it at most once per flag,
 * and dumpHead writes the shared start of the XML element.
 */
#include "kav/hwaccess/fsi/FsiEngineFrame.h"

#include <cstdio>

#include "kav/diag/dump_xml_tags.h"
#include "kav/hwaccess/edal/EdalStatus.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringToId.h"

namespace {
const unsigned int kDeleted = 0x7017u;
const unsigned int kNotOpen = 0x7019u;
}  // namespace

ErrorData FsiEngineFrame::checkOpen(const QueryBase& engine, const FsiEngineInfo& info, const void* handle,
                                    const char* className) {
  ErrorData err;
  if (handle != nullptr) return err;
  // The deleted check comes first: a null handle on a deleted engine gives kDeleted, and any other
  // null handle gives kNotOpen.
  err = engine.isDeleted() ? kDeleted : kNotOpen;
  // One record holds one string: the class and the engine's path together.
  KAV_TRACE_STR(KAVE, "%s engine not open rc=0x%08X", std::string(className) + " " + info.getStringPath(),
                err.getRc());
  return err;
}

void FsiEngineFrame::convertError(const QueryBase& engine, const FsiEngineInfo& info, ErrorData& err,
                                  unsigned long rc, std::string& msg, const char* textFormat, const char* primaryKey,
                                  bool* loggedFlag) {
  err = static_cast<unsigned int>(rc);
  char text[96];
  // snprintf truncates the formatted text to 95 characters plus the terminator.
  std::snprintf(text, sizeof text, textFormat, rc);
  const std::string path = info.getStringPath();
  setFsiHwaErrorData(err, text, primaryKey, "", engine.getSlotId(), path.c_str(), msg);
  // Without a flag, or for a deleted engine, the error keeps its data but is neither logged nor
  // marked logged.
  if (loggedFlag == nullptr || engine.isDeleted()) return;
  if (*loggedFlag) {
    err.setLogState(BaseErrorData::LOG_STATE_LOGGED);
    return;
  }
  *loggedFlag = true;
  KAV_TRACE_STR(KAVE, "%s logs error rc=0x%08X", get_string_by_id(engine.getClassId()) + " " + path,
                static_cast<unsigned int>(rc));
  err.logSynchron(kavstl::string(), kavstl::string(), KavPtr<const QueryBase>(&engine),
                  KavPtr<const QueryBase>(&engine));
}

void FsiEngineFrame::dumpHead(std::ostream& os, unsigned int classId, const void* handle, const FsiEngineInfo& info) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", handle);
  classStartTag(os, classId);
  parameterTagString(os, "m_pEdalHandle", buf);
  parameterTagDec(os, "physicalLinkNumber", info.getPhysLinkNumber());
  parameterTagDec(os, "physicalCascadeId", info.getPhysCascadeId());
  parameterTagDec(os, "physicalEngineNumber", info.getPhysEngineNumber());
}
