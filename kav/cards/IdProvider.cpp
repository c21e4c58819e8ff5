/*
 * Keeps a map from key string id to value string id. The map is filled from the configuration in
 * setAttributes, changed at run time with addId and removeId, and queried with getId. Every access
 * to m_ids holds m_lock. dumpXml copies the map under the lock and writes the copy after releasing
 * it.
 */
#include "kav/cards/IdProvider.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(IdProvider, QueryBase)

void IdProvider::dumpXml(std::ostream& os) const {
  if (!os) return;
  kavstl::map<unsigned int, unsigned int> ids;
  {
    IFOSGuard<IFOSRcFastMutex> lock(m_lock);
    ids = m_ids;
  }
  classStartTag(os, staticGetClassId());
  for (const auto& e : ids) parameterTagHex(os, "m_ids[" + get_string_by_id(e.first) + "]", e.second);
  classEndTag(os);
  QueryBase::dumpXml(os);
}

IdProvider::IdProvider() {}

IdProvider::~IdProvider() {}

BaseErrorData IdProvider::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // Without local attributes the map is unchanged and the base result is returned.
  if (node == nullptr) return rc;
  BinaryReaderNode::NodeList_t entries;
  node->getChildrenWithNodeName(get_string_by_id(kav::sid::ID_MAP_ENTRY), entries);
  // rc keeps only the outcome of the last entry: with entries (missing key, valid) it ends as the
  // result of the valid entry's addId, which is 0 on success. Entries that fail are skipped.
  for (const BinaryReaderNode* entry : entries) {
    unsigned int key = 0;
    unsigned int value = 0;
    if (getAttributeStringId(&key, kav::sid::ID_MAP_KEY, *entry, false) != 0) {
      KAV_TRACE(KAVE, "IdProvider::setAttributes entry without key");
      rc = 0x7049u;
      continue;
    }
    if (getAttributeStringId(&value, kav::sid::ID_MAP_VALUE, *entry, false) != 0) {
      KAV_TRACE(KAVE, "IdProvider::setAttributes entry without value key=%u", key);
      rc = 0x704Au;
      continue;
    }
    rc = addId(key, value);
  }
  return rc;
}

BaseErrorData IdProvider::getId(unsigned int key, unsigned int& value) const {
  BaseErrorData rc;
  IFOSGuard<IFOSRcFastMutex> guard(m_lock);
  kavstl::map<unsigned int, unsigned int>::const_iterator it = m_ids.find(key);
  if (it == m_ids.end()) {
    KAV_TRACE(KAVE, "IdProvider::getId key %u not mapped", key);
    rc = 0x704Cu;
    return rc;
  }
  value = it->second;
  return rc;
}

BaseErrorData IdProvider::addId(unsigned int key, unsigned int value) {
  BaseErrorData rc;
  IFOSGuard<IFOSRcFastMutex> guard(m_lock);
  // insert never overwrites an existing key, so on a conflict the first stored value stays.
  std::pair<kavstl::map<unsigned int, unsigned int>::iterator, bool> ins = m_ids.insert(std::make_pair(key, value));
  if (!ins.second && ins.first->second != value) {
    KAV_TRACE_STR(KAVE, " %s,%X", get_string_by_id(key), value);
    rc = 0x704Bu;
  }
  return rc;
}

BaseErrorData IdProvider::removeId(unsigned int key) {
  IFOSGuard<IFOSRcFastMutex> guard(m_lock);
  // Erasing a key that is not mapped does nothing; the call always succeeds.
  m_ids.erase(key);
  return BaseErrorData();
}

BuildBase* createIdProvider(void*, BaseErrorData&) { return (new IdProvider())->getBuildInterface(); }
