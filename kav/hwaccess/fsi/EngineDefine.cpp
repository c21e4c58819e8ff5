/*
 * Holds one engine definition from the configuration: an engine type converted from its string id
 * and a logical engine id. setAttributes reads both, and dumpXml shows them.
 */
#include "kav/hwaccess/fsi/EngineDefine.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(EngineDefine, QueryBase)

void EngineDefine::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  parameterTagDec(os, "m_engineType", m_engineType);
  parameterTagDec(os, "m_logicalEngineId", m_logicalEngineId);
  classEndTag(os);
  QueryBase::dumpXml(os);
}

namespace {
const unsigned int kUnknownEngineType = 0x7013u;
}

EngineDefine::EngineDefine() : m_engineType(EngineInfo::ENGINE_NONE), m_logicalEngineId(0) {}

EngineDefine::~EngineDefine() {}

BaseErrorData EngineDefine::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* local = info.getLocalAttributes();
  if (local == nullptr) return rc;
  unsigned int typeName = 0;
  rc = getAttributeStringId(&typeName, kav::sid::ENGINE_TYPE, *local, false);
  m_engineType = convertStringIdToEngineType(typeName);
  // A string id with no engine type leaves m_engineType at ENGINE_NONE and sets the error, but the
  // logical id is still read below.
  if (m_engineType == EngineInfo::ENGINE_NONE) {
    KAV_TRACE_STR(KAVE, "EngineDefine: unknown engine type %s", get_string_by_id(typeName));
    rc = kUnknownEngineType;
  }
  rc = getAttributeUint32(&m_logicalEngineId, kav::sid::LOGICAL_ENGINE_ID, *local, false);
  return rc;
}

BuildBase* createEngineDefine(void*, BaseErrorData&) {
  EngineDefine* define = new EngineDefine();
  // The result of new is checked for null before its build interface is taken.
  return define == nullptr ? nullptr : define->getBuildInterface();
}
