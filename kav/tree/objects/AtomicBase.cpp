/*
 * Tree node that owns the access mutex for itself and for the descendants that delegate upward to
 * it. Requests and releases go straight to its own IFOSRcLocalMutex, and its XML dump adds an
 * empty class element before QueryBase's.
 */
#include "kav/tree/objects/AtomicBase.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/StringToId.h"
#include "perc_abend.h"

KAV_TREE_CLASS_IMPL(AtomicBase, QueryBase)

void AtomicBase::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

AtomicBase::AtomicBase() : m_mutex(IFOS_MUTEX_UNLOCKED) {}

AtomicBase::~AtomicBase() {}

unsigned long AtomicBase::mutexRequest(int timeout) const {
  // Both 0 and -1 become -1, the unlimited wait; any other value, e.g. 500, waits that long.
  const long wait = (timeout == 0 || timeout == -1) ? -1L : static_cast<long>(timeout);
  unsigned long rc = m_mutex.mutexRequest(wait);
  if (rc == 0) return 0;
  // A time-out is traced, the held mutexes are dumped, and the code goes back to the caller. Any
  // other non-zero result goes to percAbend.
  if (rc == IFOS_RC_MUTEX_TIMEOUT) {
    KAV_TRACE_STR(KAVE, "%s::mutexRequest timed out after %d ms", get_string_by_id(getClassId()), timeout);
    IFOSRcLocalMutex::dump();
    return rc;
  }
  KAV_TRACE_STR(KAVE, "%s::mutexRequest failed rc=%u", get_string_by_id(getClassId()), rc);
  percAbend(0xF0D1, nullptr, 0, 0, 0, 0, "AtomicBase::mutexRequest", 11, 0);
}

unsigned long AtomicBase::mutexRelease() const { return m_mutex.mutexRelease(); }
