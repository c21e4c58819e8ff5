/*
 * Builds a platform error-log entry for an error value and hands it to Logger, either at once or
 * asynchronously. Every public log call goes through prepareAndLog, which takes these steps in
 * order: it collects the PIH list (own PIH, then slot ids), fills the SRC data from a process-wide
 * lookup table keyed by primary and secondary key, attaches dump file names, and only then logs.
 * The SRC table is a shared global, created once under a lock and afterwards only read. An integer
 * secondary key is rendered as eight hex digits before the lookup.
 */
#include "kav/tree/errors/ErrorData.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kav/diag/DumpTree.h"
#include "kav/diag/LogSlotIdConverterEntry.h"
#include "kav/diag/SrcLineEntry.h"
#include "kav/diag/XmlLookupTable.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/start/BsIdentity.h"
#include "kav/tree/errors/Logger.h"
#include "kav/tree/objects/QueryBase.h"
#include "kav/tree/config/StringToId.h"

namespace {

// Slot ids at or above this value are left out of the PIH list that getPihList builds from the
// tree path.
const unsigned int kBaseDomainSlotId = 0x10000;
// String ids whose texts label the two keys in the "No SRC found" trace.
const unsigned int kPrimaryKeyLabelId = 128;
const unsigned int kSecondaryKeyLabelId = 129;
// Log mode under which a value that was already logged is logged again in full, with a fresh dump,
// instead of being marked as relogged. It is also the mode of the trace written when the table is
// missing.
const BaseErrorData::LogMode_t kLogModeAlways = 2;

// The official slot id under which the platform log knows a slot.
unsigned int logSlotId(unsigned int slotId) { return convertSlotIdToLogSlotId(slotId); }

// The error table: created on the first use that can read it, then only
// read (from any thread).
std::atomic<XmlLookupTable<SrcLineEntry>*> g_srcTable{nullptr};
// Serialises only the creation of the table; reads after creation take no lock.
std::mutex g_srcTableLock;

// Renders an integer key as "0x" plus eight upper-case hex digits, e.g. 26 gives "0x0000001A"; the
// 11 characters with the terminator fit the buffer.
kavstl::string hexKey(unsigned int key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%.8X", key);
  return kavstl::string(text);
}

}  // namespace

ErrorData::ErrorData(OverwriteMode_t mode, unsigned int rc) : BaseErrorData(mode, rc) {}

ErrorData::ErrorData(const BaseErrorData& other) : BaseErrorData(other) {}

ErrorData::ErrorData(const ErrorData& other) : BaseErrorData(other) {}

ErrorData::~ErrorData() {}

void ErrorData::logSynchron(const kavstl::string& primaryKey, const kavstl::string& secondaryKey,
                            KavPtr<const QueryBase> dumpRoot, KavPtr<const QueryBase> origin) {
  prepareAndLog(primaryKey, secondaryKey, dumpRoot, origin, false);
}

void ErrorData::logSynchron(const kavstl::string& primaryKey, unsigned int secondaryKey,
                            KavPtr<const QueryBase> dumpRoot, KavPtr<const QueryBase> origin) {
  prepareAndLog(primaryKey, hexKey(secondaryKey), dumpRoot, origin, false);
}

void ErrorData::logAsynchron(const kavstl::string& primaryKey, const kavstl::string& secondaryKey,
                             KavPtr<const QueryBase> dumpRoot, KavPtr<const QueryBase> origin) {
  prepareAndLog(primaryKey, secondaryKey, dumpRoot, origin, true);
}

void ErrorData::logAsynchron(const kavstl::string& primaryKey, unsigned int secondaryKey,
                             KavPtr<const QueryBase> dumpRoot, KavPtr<const QueryBase> origin) {
  prepareAndLog(primaryKey, hexKey(secondaryKey), dumpRoot, origin, true);
}

void ErrorData::prepareAndLog(const kavstl::string& primaryKey, const kavstl::string& secondaryKey,
                              KavPtr<const QueryBase> dumpRoot, KavPtr<const QueryBase> origin, bool asynchronous) {
  KAV_TRACE(KAVT, "ErrorData::log rc=0x%08X async=%u", getRc(), asynchronous ? 1u : 0u);
  kavstl::vector<unsigned int> pihs;
  getPihList(origin, pihs);
  // prepareLogData must run before the relog check, because a matching table row may change the
  // log mode that the check reads.
  prepareLogData(pihs, primaryKey, secondaryKey);

  // A value logged before keeps its old dump: its fedc options are cleared and its state moves to
  // relogged. Otherwise a dump of dumpRoot is written when one is given.
  if (getLogState() == LOG_STATE_LOGGED && getLogMode() != kLogModeAlways) {
    setFedcOptions(0);
    setLogState(LOG_STATE_RELOGGED);
  } else if (!dumpRoot.isNull()) {
    addFileNameToList(getDumpTree(dumpRoot));
  }
  // The name of the last full XML dump is attached in every case, including the relog case.
  addFileNameToList(DumpTree::getInstance()->getLastFullXmlDumpName());

  Logger logger;
  if (asynchronous)
    logger.logAsynchron(*this);
  else
    logger.logSynchron(*this);
}

void ErrorData::getPihList(KavPtr<const QueryBase> origin, kavstl::vector<unsigned int>& pihs) {
  pihs.clear();
  pihs.push_back(logSlotId(bs_get_own_pih()));
  const kavstl::vector<unsigned int> slotIds = getSlotIds();
  if (!slotIds.empty()) {
    // Recorded slot ids take precedence over the tree path. They are added from last to first,
    // e.g. {A, B, C} gives own, C, B, A, each converted to its log slot id.
    for (auto it = slotIds.rbegin(); it != slotIds.rend(); ++it) pihs.push_back(logSlotId(*it));
    return;
  }
  KavPtr<const QueryBase> node = origin;
  // Walks from origin up to the root but leaves the root out; a null origin adds nothing.
  while (!node.isNull() && !node->isRoot()) {
    const unsigned int slotId = node->getSlotId();
    if (slotId < kBaseDomainSlotId) {
      const unsigned int id = logSlotId(slotId);
      // Consecutive equal log ids are written once, since neighbouring nodes can share a slot id.
      // The first path entry is always added, even when it equals the own PIH. Example: path ids
      // 0x12, 0x12, 0x10000, 0x30 give own, L(0x12), L(0x30).
      if (pihs.size() == 1 || pihs.back() != id) pihs.push_back(id);
    }
    node = node->getParent();
  }
}

void ErrorData::prepareLogData(const kavstl::vector<unsigned int>& pihs, const kavstl::string& primaryKey,
                               const kavstl::string& secondaryKey) {
  kavstl::string primary = primaryKey;
  kavstl::string secondary = secondaryKey;
  // Without a caller key, the key ids stored in the value are used; a zero primary id leaves both
  // caller strings as they were given.
  if (primary.empty()) {
    unsigned int primaryId = 0, secondaryId = 0;
    getKeys(primaryId, secondaryId);
    if (primaryId != 0) {
      primary = get_string_by_id(primaryId);
      secondary = secondaryId != 0 ? get_string_by_id(secondaryId) : kavstl::string();
    }
  }

  // The check tests the caller's primaryKey, not the derived one. The table is consulted when no
  // SRC is set yet or when the caller names a key; a value that already has an SRC and got no key
  // keeps its data and gets fedc options 1.
  if (!isSrcDefined() || !primaryKey.empty()) {
    if (!initSrcLookup()) {
      microcodeLog("kav/ErrorData", __LINE__, "No SrcLookupTable found", kLogModeAlways, false);
    } else {
      // A matching row copies every log attribute into the value and replaces the slot id order.
      const SrcLineEntry* row = g_srcTable.load()->getMatch(SrcLineKey(primary, secondary), true);
      if (row != nullptr) {
        setSrc(row->getSrc());
        clearSlotIdOrder();
        setSlotIdOrder(row->getPihPositions());
        setEventName(row->getEventName());
        setLogMode(row->getLogMode());
        setFedcOptions(row->getFedcOptions());
        setLogClassType(row->getLogClassType());
        setLogType(row->getLogType());
        setLogUser(row->getLogUser());
        setLogStatus(row->getLogStatus());
        setTrailer(row->getTrailer());
      } else {
        char text[256];
        std::snprintf(text, sizeof text, "No SRC definition found for PrimKey='%s' and SecKey='%s'",
                      primary.c_str(), secondary.c_str());
        KAV_TRACE_STR(KAVE, "%s", text);
      }
    }
  } else {
    setFedcOptions(1);
  }

  // Checked again after the lookup, so it also fires when the table is missing or had no matching
  // row.
  if (!isSrcDefined()) {
    char text[320];
    std::snprintf(text, sizeof text, "No SRC found in SRC Lookup table for %s='%s', %s='%s'",
                  get_string_by_id(kPrimaryKeyLabelId).c_str(), primary.c_str(),
                  get_string_by_id(kSecondaryKeyLabelId).c_str(), secondary.c_str());
    KAV_TRACE_STR(KAVE, "%s", text);
  }

  ErrorDataContainer* c = writableContainer();
  // Stores the PIH list in the SRC extension, arranged by the slot id order that the row may just
  // have replaced.
  c->m_srcExtension.setSlotId(pihs, c->m_slotIdOrder);
}

kavstl::string ErrorData::getDumpTree(KavPtr<const QueryBase> root) {
  // A null root or writer writes no dump and answers an empty name.
  if (root.isNull()) return kavstl::string();
  return DumpTree::getInstance()->dumpXml(root);
}

kavstl::string ErrorData::getDumpTree(void (*writer)(std::ostream&)) {
  if (writer == nullptr) return kavstl::string();
  return DumpTree::getInstance()->dumpXml(writer);
}

bool ErrorData::initSrcLookup() {
  // Double-checked creation: the lock-free load serves every call after creation, and the second
  // load under the lock stops two racing first calls from building two tables.
  if (g_srcTable.load() != nullptr) return true;
  // Without the configuration variables the file lookup would end the
  // process; logging an error must not (a tool, a unit test).
  if (std::getenv("FACADEXMLPATH") == nullptr || std::getenv("FACADEFILELIST") == nullptr) {
    KAV_TRACE(KAVE, "ErrorData::initSrcLookup without configuration");
    return false;
  }
  std::lock_guard<std::mutex> guard(g_srcTableLock);
  if (g_srcTable.load() != nullptr) return true;
  auto* table = new XmlLookupTable<SrcLineEntry>();
  // The read result is only traced; success is judged by the row count.
  BaseErrorData rc = table->readXmlTable("SrcEntry");
  KAV_TRACE(KAVT, "ErrorData::initSrcLookup rows=%u rc=0x%08X", table->elementCount(), rc.getRc());
  if (table->elementCount() == 0) {
    // No table to search: the next log tries again.
    delete table;
    return false;
  }
  // The table is published only after it has been fully read and holds rows, so readers of the
  // atomic never see a half-filled table.
  g_srcTable.store(table);
  return true;
}
