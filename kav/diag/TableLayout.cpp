/*
 * Builds, from a configuration node, the byte layout of tables and fields and answers lookups on
 * it. readLayout clears the old layout, walks the children that carry the group name and, for each
 * named table, lets addTableFields append one record per field to m_fields at a running offset.
 * m_tables maps table id, then field id, to those records, so the two are filled and cleared
 * together. getFieldInfo and getFieldIds read only m_tables; dump and dumpXml walk m_fields in the
 * order it was read.
 */
#include "kav/diag/TableLayout.h"

#include <cstdio>
#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

BaseErrorData TableLayout::readLayout(const BinaryReaderNode& node) {
  BaseErrorData rc;
  deleteLayout();
  const kavstl::string& groupName = get_string_by_id(kav::sid::TABLE_LAYOUT_GROUP);
  for (const BinaryReaderNode* group : node.getChildren()) {
    if (group->getName() != groupName) continue;
    // The offset runs across all tables of one group and restarts at 0 for the next group: fields
    // of sizes 4 and 8 in table A and 2 in table B land at 0, 4 and 12, giving a size of 14.
    unsigned int offset = 0;
    for (const BinaryReaderNode* table : group->getChildren()) {
      unsigned int tableId = 0;
      if (getAttributeStringId(&tableId, kav::sid::PARAMETER_NAME, *table, true) != 0) {
        KAV_TRACE_STR(KAVE, "TableLayout::readLayout table <%s> without name skipped", table->getName());
        rc = 0x702F;
        continue;
      }
      rc = addTableFields(*table, tableId, &offset);
    }
    // Set after each group, so with several groups only the last one's size remains.
    m_totalSize = offset;
  }
  // A nonzero result left after the loops empties both containers and the size, so readers find no
  // layout at all rather than part of one.
  if (rc != 0) {
    KAV_TRACE(KAVE, "TableLayout::readLayout failed rc=0x%08X, layout discarded", rc.getRc());
    deleteLayout();
  }
  dump();
  return rc;
}

BaseErrorData TableLayout::addTableFields(const BinaryReaderNode& table, unsigned int tableId, unsigned int* offset) {
  BaseErrorData rc;
  // A table id seen again in the same group gets the same inner map back, so its fields are
  // checked for duplicates against the earlier ones and keep counting from the shared offset.
  kavstl::map<unsigned int, const TableFieldInfo_s*>& fields = m_tables[tableId];
  for (const BinaryReaderNode* field : table.getChildren()) {
    unsigned int fieldId = 0;
    if (getAttributeStringId(&fieldId, kav::sid::PARAMETER_NAME, *field, true) != 0) {
      KAV_TRACE(KAVE, "TableLayout field without name in table %u", tableId);
      rc = 0x7030;
      continue;
    }
    unsigned int size = 0;
    BaseErrorData sizeRc = getAttributeUint32(&size, kav::sid::FIELD_SIZE, *field, false);
    if (sizeRc != 0) {
      KAV_TRACE(KAVE, "TableLayout field %u of table %u without valid size rc=0x%08X", fieldId, tableId,
                sizeRc.getRc());
      rc = sizeRc;
      continue;
    }
    // A rejected field leaves the offset where it was, so the next accepted field takes its place.
    if (fields.count(fieldId) != 0) {
      KAV_TRACE_STR(KAVE, "TableLayout field %s twice in table %u", get_string_by_id(fieldId), tableId);
      rc = 0x702B;
      continue;
    }
    m_fields.push_back(TableFieldInfo_s{tableId, fieldId, *offset, size});
    // The inner map keeps the address of the record just appended to m_fields, which is why
    // deleteLayout clears both containers together.
    fields[fieldId] = &m_fields.back();
    *offset += size;
  }
  return rc;
}

BaseErrorData TableLayout::getFieldInfo(unsigned int tableId, unsigned int fieldId, unsigned int* offset,
                                        unsigned int* size) const {
  BaseErrorData rc;
  auto table = m_tables.find(tableId);
  if (table == m_tables.end()) {
    KAV_TRACE(KAVE, "TableLayout::getFieldInfo unknown table %u,%.8X", tableId, fieldId);
    rc = 0x7028;
    return rc;
  }
  auto field = table->second.find(fieldId);
  if (field == table->second.end()) {
    KAV_TRACE(KAVE, "TableLayout::getFieldInfo unknown field %u,%.8X", tableId, fieldId);
    rc = 0x7027;
    return rc;
  }
  // Either out pointer may be null when the caller wants only the other value.
  if (offset != nullptr) *offset = field->second->offset;
  if (size != nullptr) *size = field->second->size;
  return rc;
}

BaseErrorData TableLayout::getFieldIds(unsigned int tableId, kavstl::vector<unsigned int>* fieldIds) const {
  BaseErrorData rc;
  if (fieldIds == nullptr) {
    rc = 0x7000;
    rc.microcodeLog("kav/TableLayout", __LINE__, "f_fieldIds is NULL pointer", 2, false);
    return rc;
  }
  // Cleared before the lookup, so an unknown table leaves the vector empty.
  fieldIds->clear();
  auto table = m_tables.find(tableId);
  if (table == m_tables.end()) {
    KAV_TRACE(KAVE, "TableLayout::getFieldIds unknown table %u", tableId);
    rc = 0x7028;
    return rc;
  }
  for (const auto& field : table->second) fieldIds->push_back(field.first);
  return rc;
}

void TableLayout::deleteLayout() {
  m_tables.clear();
  m_fields.clear();
  m_totalSize = 0;
}

void TableLayout::dump() const {
  KAV_TRACE(KAVT, "TableLayout fields=%u size=%u", static_cast<unsigned int>(m_fields.size()), m_totalSize);
  for (const TableFieldInfo_s& f : m_fields)
    KAV_TRACE(KAVT, "TableLayout table=%u field=%u offset=%u size=%u", f.tableId, f.fieldId, f.offset, f.size);
}

void TableLayout::dumpXml(std::ostream& os) const {
  parameterTagDec(os, "m_totalSize", m_totalSize);
  // 48 bytes hold "offset=" and " size=" with two 32-bit numbers of at most ten digits each.
  char value[48];
  for (const TableFieldInfo_s& f : m_fields) {
    std::snprintf(value, sizeof value, "offset=%u size=%u", f.offset, f.size);
    parameterTagString(os, "m_fields[" + get_string_by_id(f.tableId) + "." + get_string_by_id(f.fieldId) + "]", value);
  }
}
