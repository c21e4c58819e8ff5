/*
 * Carries one PLD id and configuration word read from the PLD_ID and PLD_CONFIG_VALUE attributes;
 * PldHwdCfam::setPld sends the low 16 bits of the word to that PLD.
 */
#include "kav/hwaccess/pld/PldHwdData.h"

#include "kav/diag/dump_xml_tags.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"

KAV_TREE_CLASS_IMPL(PldHwdData, QueryBase)

PldHwdData::PldHwdData() : m_pldId(0xFFFFFFFFu), m_configValue(0) {}

PldHwdData::~PldHwdData() {}

BaseErrorData PldHwdData::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // Without local attributes both fields keep their defaults, an all-ones id and a zero
  // configuration.
  if (node == nullptr) return rc;
  rc = getAttributeUint32(&m_pldId, kav::sid::PLD_ID, *node, false);
  rc = getAttributeUint32(&m_configValue, kav::sid::PLD_CONFIG_VALUE, *node, false);
  return rc;
}

void PldHwdData::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  parameterTagDec(os, "m_pldId", m_pldId);
  parameterTagDec(os, "m_configValue", m_configValue);
  classEndTag(os);
  QueryBase::dumpXml(os);
}

BuildBase* createPldHwdData(void*, BaseErrorData&) { return (new PldHwdData())->getBuildInterface(); }
