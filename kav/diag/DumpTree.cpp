#include "kav/diag/DumpTree.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/GarbageCollector.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/QueryBase.h"

namespace {

std::atomic<DumpTree*> g_instance{nullptr};
std::mutex g_instanceMutex;

const char* const kFileNameVariable = "KVOM_DUMPXML_FILENAME";
const char* const kFileCountVariable = "KVOM_DUMPXML_FILECOUNT";
const char* const kCodeVersion = "libquib 0.1";

// The count of files, 0 when the text is no decimal number from 1 on.
unsigned long fileCount(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || n > 100000) return 0;
  return n;
}

}  // namespace

DumpTree* DumpTree::getInstance() {
  DumpTree* p = g_instance.load();
  if (p == nullptr) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    p = g_instance.load();
    if (p == nullptr) {
      p = new DumpTree();
      g_instance.store(p);
    }
  }
  return p;
}

void DumpTree::destroyInstance() {
  DumpTree* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    p = g_instance.exchange(nullptr);
  }
  delete p;
}

DumpTree::DumpTree() : m_nameFree(IFOS_EVENT_RESET), m_enabled(false), m_offTraced(false) {
  const char* base = std::getenv(kFileNameVariable);
  const char* countText = std::getenv(kFileCountVariable);
  const unsigned long count = fileCount(countText);
  if (base == nullptr || *base == '\0' || count == 0) {
    KAV_TRACE_STR(KAVE, "DumpTree: no dump files (%s) count=%u", base != nullptr ? base : "", count);
    return;
  }
  // The numbers are as wide as the text of the count.
  const std::size_t width = std::string(countText).size();
  for (unsigned long i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    m_freeNames.push_back(kavstl::string(std::string(base) + number + ".xml"));
  }
  m_enabled = true;
  m_nameFree.postEvent();
  KAV_TRACE_STR(KAVT, "DumpTree: %s files=%u", base, count);
}

DumpTree::~DumpTree() {}

kavstl::string DumpTree::lockFilename() {
  if (!m_enabled) {
    if (!m_offTraced.exchange(true)) KAV_TRACE(KAVE, "DumpTree: dump requested, dumps are off");
    return kavstl::string();
  }
  for (;;) {
    m_nameFree.waitEvent();
    IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
    // Another thread may have taken the last name between the wait and here.
    if (m_freeNames.empty()) continue;
    kavstl::string name = m_freeNames.front();
    m_freeNames.pop_front();
    m_usedNames.insert(name);
    if (m_freeNames.empty()) m_nameFree.resetEvent();
    return name;
  }
}

void DumpTree::unlockFilename(const kavstl::string& name) {
  IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
  if (m_usedNames.erase(name) == 0) {
    KAV_TRACE_STR(KAVE, "DumpTree::unlockFilename %s not in use", name);
    return;
  }
  m_freeNames.push_back(name);
  m_nameFree.postEvent();
}

void DumpTree::deleteTmpfile(const kavstl::string& name) {
  IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
  if (std::remove(name.c_str()) != 0) KAV_TRACE_STR(KAVE, "DumpTree::deleteTmpfile %s errno=%d", name, errno);
  unlockFilename(name);
}

namespace {
// Set while this thread writes a document: an error logged while a dump
// reads the hardware (a cache gone stale, say) asks for a dump again.
thread_local bool t_writingDump = false;
}  // namespace

kavstl::string DumpTree::dumpXml(KavPtr<const QueryBase> root) {
  if (t_writingDump) {
    // It would wait for a file name its own thread holds (for ever with a
    // ring of one file), and its document would be inside the one being
    // written anyway.
    KAV_TRACE(KAVE, "DumpTree::dumpXml requested while this thread writes a dump, no dump");
    return kavstl::string();
  }
  kavstl::string name = lockFilename();
  if (name.empty()) return name;
  if (root.isNull()) {
    // The name goes back: a name kept in use for nothing would shrink the ring.
    KAV_TRACE_STR(KAVE, "DumpTree::dumpXml %s without root", name);
    unlockFilename(name);
    return name;
  }
  if (!root->hasMutexOwner()) {
    // The objects of the subtree lock through a mutex owner above them;
    // without one (a subtree being built or taken apart) the first lock
    // would end the process. No dump.
    KAV_TRACE_STR(KAVE, "DumpTree::dumpXml %s: subtree without mutex owner, no dump", name);
    unlockFilename(name);
    return kavstl::string();
  }
  bool written = false;
  {
    std::ofstream file(name.c_str(), std::ios::out | std::ios::trunc);
    if (!file) {
      KAV_TRACE_STR(KAVE, "DumpTree::dumpXml cannot open %s errno=%d", name, errno);
    } else {
      t_writingDump = true;
      writeDocument(file, *root);
      t_writingDump = false;
      file.close();
      written = !file.fail();
      if (!written) KAV_TRACE_STR(KAVE, "DumpTree::dumpXml cannot write %s errno=%d", name, errno);
    }
  }
  if (written && root->isRoot()) {
    IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
    m_lastFullDumpName = name;
  }
  unlockFilename(name);
  KAV_TRACE_STR(KAVT, "DumpTree::dumpXml %s written=%u", name, written ? 1u : 0u);
  // A name without its document would send a reader to a stale or missing file.
  return written ? name : kavstl::string();
}

kavstl::string DumpTree::dumpXml(DumpFunction_t) { return kavstl::string("stub"); }

void DumpTree::registerForDumpXml(DumpFunction_t function) {
  if (function == nullptr) return;
  IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
  m_dumpFunctions.push_back(function);
}

kavstl::string DumpTree::getLastFullXmlDumpName() {
  IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
  return m_lastFullDumpName;
}

void DumpTree::writeDocument(std::ostream& os, const QueryBase& root) {
  kavstl::list<DumpFunction_t> functions;
  {
    IFOSGuard<IFOSRcLocalMutex> guard(m_mutex);
    functions = m_dumpFunctions;
  }
  os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  os << "<system xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"kavdump.xsd\">\n";
  classStartTag(os, kav::sid::DUMP_SYSTEM_INFO);
  parameterTagString(os, "CodeVersion", kCodeVersion);
  parameterTagHex(os, "CageId", 0);
  parameterTagHex(os, "NodeId", 0);
  parameterTagHex(os, "Side", 0);
  classEndTag(os);
  os << "<kav-om>\n";
  const KavPtr<const QueryBase> self(&root);
  instanceStartTag(os, root.getClassId(), root.getInstanceId(), self.asString(), root.getInstanceSize());
  root.dumpXml(os);
  instanceEndTag(os);
  os << "</kav-om>\n";
  os << "<kav-af>\n";
  GarbageCollector::dumpXmlDeleteListMembers(os);
  for (DumpFunction_t function : functions) function(os);
  os << "</kav-af>\n";
  os << "</system>\n";
}
