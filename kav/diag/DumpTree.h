// The XML dump of the object tree or a subtree: a document per dump, written
// to one of a fixed ring of files.
//
// The ring is named by the environment variables KVOM_DUMPXML_FILENAME (the
// base path) and KVOM_DUMPXML_FILECOUNT (N, decimal), read when the instance
// is created: base + i + ".xml" for i = 1 .. N, i padded with "0" to the
// digits of N (N = 10: base01.xml .. base10.xml). Each dump takes the oldest
// free name; a file stays on disk until its name comes round again.
//
// Without both variables (or with a count that is not a number from 1 on)
// the library writes no dumps: dumpXml(root) and lockFilename() answer an
// empty name at once, traced once. A program that does not ask for dumps
// goes on.
//
// Dumps may be requested from any thread; each writes its own file, and a
// request waits while all N names are in use.
#ifndef KAV_DIAG_DUMPTREE_H
#define KAV_DIAG_DUMPTREE_H

#include <atomic>
#include <ostream>

#include "kav/runtime/IFOSRcLocalEvent.h"
#include "kav/runtime/IFOSRcLocalMutex.h"
#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/KavPtr.h"
#include "kav/tree/objects/kavstl.h"

class QueryBase;

class KAV_EXPORT DumpTree {
 public:
  typedef void (*DumpFunction_t)(std::ostream&);

  static DumpTree* getInstance();
  static void destroyInstance();

  // Writes the document of the subtree under root and answers the file's
  // name. A null root takes a name and writes nothing. Empty when dumps are
  // off, the file could not be written or the subtree has no mutex owner
  // (QueryBase::hasMutexOwner) to lock its objects with.
  kavstl::string dumpXml(KavPtr<const QueryBase> root);
  // Writes nothing: "stub".
  kavstl::string dumpXml(DumpFunction_t function);
  // The function writes its part into every later document, after the
  // garbage collector's list, in the order of registration.
  void registerForDumpXml(DumpFunction_t function);
  // The file of the last dump of the whole tree; empty before one.
  kavstl::string getLastFullXmlDumpName();

  // Takes the oldest free name (waiting for one); empty when dumps are off.
  kavstl::string lockFilename();
  // Gives the name back to the end of the ring.
  void unlockFilename(const kavstl::string& name);
  // Deletes the file and gives its name back.
  void deleteTmpfile(const kavstl::string& name);

  // Whether the variables named a ring.
  bool isEnabled() const { return m_enabled; }

 private:
  DumpTree();
  ~DumpTree();
  DumpTree(const DumpTree&) = delete;
  DumpTree& operator=(const DumpTree&) = delete;

  void writeDocument(std::ostream& os, const QueryBase& root);

  kavstl::list<kavstl::string> m_freeNames;
  kavstl::set<kavstl::string> m_usedNames;
  IFOSRcLocalEvent m_nameFree;
  IFOSRcLocalMutex m_mutex;
  kavstl::string m_lastFullDumpName;
  kavstl::list<DumpFunction_t> m_dumpFunctions;
  bool m_enabled;
  std::atomic<bool> m_offTraced;
};

#endif
