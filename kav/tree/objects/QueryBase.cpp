/*
 * Base of every tree node. It holds the parent link, visible and hidden child lists, a reference
 * count and deletion state, and it provides the walks that turn a subtree into an ordered exec
 * list. All reads and writes of the parent and child lists go through one process-wide lock
 * (TreeLock over g_childListsProtector), while the flags and counts are atomics read without it.
 * Access locking is delegated up the parent chain to the nearest node that has its own mutex.
 * Termination runs in steps: marking deleted records the slot id while the node is still attached,
 * and detaching unlinks the node and hands it to the garbage collector. Nodes are allocated from a
 * shared memory pool created on the first allocation.
 */
#include "kav/tree/objects/QueryBase.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/GarbageCollector.h"
#include "kav/runtime/IFOSRcLocalMutex.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/MemPool.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/start/ExecList.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/start/TerminateSequenceExecutor.h"
#include "perc_abend.h"

// Bound to a heap object that is not deleted here, so the lock stays usable in destructors that
// run during static shutdown.
IFOSRcLocalMutex& QueryBase::g_childListsProtector = *new IFOSRcLocalMutex();

namespace {

// Holds the tree lock for a scope.
class TreeLock {
 public:
  // Waits without limit (-1), so every structural access blocks until the lock is free.
  TreeLock() { QueryBase::g_childListsProtector.mutexRequest(-1); }
  ~TreeLock() { QueryBase::g_childListsProtector.mutexRelease(); }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;
};

// Created lazily by initMemoryPool; terminateMemoryPool swaps it back to nullptr.
std::atomic<MemPool*> s_pool{nullptr};

// Result of an attribute read meaning the attribute is absent; setAttributes treats it as no
// error.
constexpr unsigned int kAttributeMissing = 0x7145;

}  // namespace

// A new node starts unreserved (count 0), visible and not deleted, with its build interface bound
// to itself.
QueryBase::QueryBase()
    : m_instanceId(0),
      m_referenceCount(0),
      m_isDeleted(false),
      m_isHidden(false),
      m_deletedSlotId(0),
      m_buildBase(this) {}

QueryBase::~QueryBase() {}

unsigned int QueryBase::staticGetClassId() {
  static const unsigned int s_classId = get_id_by_string("QueryBase");
  return s_classId;
}

unsigned int QueryBase::getClassId() const { return staticGetClassId(); }

bool QueryBase::isInstanceOf(unsigned int classId) const { return classId == staticGetClassId(); }

unsigned int QueryBase::getInstanceSize() const { return static_cast<unsigned int>(sizeof(QueryBase)); }

// ---- references -----------------------------------------------------------

void QueryBase::requestReference() const { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }

// The increment may be relaxed. The decrement is acq_rel, so a thread that sees the count drop
// also sees the releasing thread's writes.
void QueryBase::releaseReference() const { m_referenceCount.fetch_sub(1, std::memory_order_acq_rel); }

void QueryBase::requestReference(KavPtrBase*) const { requestReference(); }

void QueryBase::releaseReference(KavPtrBase*) const { releaseReference(); }

unsigned int QueryBase::getReferenceCount() const { return m_referenceCount.load(std::memory_order_acquire); }

// A node counts as reserved while its reference count is above zero.
bool QueryBase::isReserved() const { return getReferenceCount() != 0; }

// ---- structure -----------------------------------------------------------

bool QueryBase::isLeaf() const {
  TreeLock lock;
  return m_children.empty();
}

bool QueryBase::isRoot() const {
  TreeLock lock;
  return m_parent == nullptr;
}

BaseErrorData QueryBase::addChild(KavPtr<QueryBase> child) {
  // A null child is traced, but the answer is an empty result, not an error.
  if (child == nullptr) {
    KAV_TRACE(KAVE, "QueryBase::addChild: null child of %p", this);
    return BaseErrorData();
  }
  TreeLock lock;
  // The list is chosen by the child's hidden flag at the time of adding; removeChild chooses the
  // same way.
  if (child->isHidden())
    m_hiddenChildren.push_back(child);
  else
    m_children.push_back(child);
  return BaseErrorData();
}

BaseErrorData QueryBase::removeChild(KavPtr<QueryBase> child) {
  if (child == nullptr) return BaseErrorData();
  TreeLock lock;
  ChildList_t& list = child->isHidden() ? m_hiddenChildren : m_children;
  list.remove(child);
  return BaseErrorData();
}

void QueryBase::setParent(KavPtr<QueryBase> parent) {
  // Only the first non-null parent is kept; later calls and calls with null leave the link
  // unchanged. Detaching in terminate clears it directly.
  if (parent == nullptr) return;
  TreeLock lock;
  if (m_parent == nullptr) m_parent = parent;
}

KavPtr<const QueryBase> QueryBase::getParent() const {
  TreeLock lock;
  return KavPtr<const QueryBase>(m_parent);
}

KavPtr<QueryBase> QueryBase::getParent() {
  TreeLock lock;
  return m_parent;
}

QueryBase::ChildList_t QueryBase::getChildren() const {
  TreeLock lock;
  return m_children;
}

QueryBase::ChildList_t QueryBase::getHiddenChildren() const {
  TreeLock lock;
  return m_hiddenChildren;
}

bool QueryBase::isHidden() const { return m_isHidden.load(); }

void QueryBase::setHidden(bool hidden) { m_isHidden.store(hidden); }

unsigned int QueryBase::getInstanceId() const { return m_instanceId; }

void QueryBase::setInstanceId(unsigned int id) { m_instanceId = id; }

bool QueryBase::isDeleted() const { return m_isDeleted.load(); }

unsigned int QueryBase::getDeletedSlotId() const { return m_deletedSlotId.load(); }

void QueryBase::setDeletedSlotId(unsigned int slotId) { m_deletedSlotId.store(slotId); }

// Asks each ancestor in turn, each through getParent with its own lock hold, and the root answers
// its deleted slot id, 0 unless one was stored. Example: a node detached after TERM_MARK_DELETED
// stored 0x21 still answers 0x21.
unsigned int QueryBase::getSlotId() const {
  KavPtr<const QueryBase> parent = getParent();
  if (parent != nullptr) return parent->getSlotId();
  return m_deletedSlotId.load();
}

BuildBase* QueryBase::getBuildInterface() { return &m_buildBase; }

BaseErrorData QueryBase::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc;
  // The parent is set first, so even a node whose attributes are missing gets attached.
  setParent(KavPtr<QueryBase>(info.getParent()));
  const BinaryReaderNode* local = info.getLocalAttributes();
  if (local == nullptr) {
    KAV_TRACE_STR(KAVE, "%s::setAttributes: no attributes", get_string_by_id(getClassId()));
    return rc;
  }
  unsigned int id = 0;
  BaseErrorData r = getAttributeStringId(&id, kav::sid::INSTANCE_NAME, *local, true);
  if (r == 0) {
    m_instanceId = id;
  } else {
    // A node without a name keeps its instance id.
    KAV_TRACE_STR(KAVE, "%s::setAttributes: no instance name rc=0x%08X", get_string_by_id(getClassId()),
                  r.getRcWithoutLogFlag());
    // An absent name is not an error. Any other failure becomes the result, but the hidden flag is
    // still read, and a failing hidden read replaces a failing name read.
    if (r != kAttributeMissing) rc = r;
  }
  bool hidden = false;
  r = getAttributeBool(&hidden, kav::sid::HIDDEN, *local, true);
  if (r == 0)
    m_isHidden.store(hidden);
  else if (r != kAttributeMissing)
    rc = r;
  return rc;
}

// ---- access --------------------------------------------------------------

BaseErrorData QueryBase::requestAccess(int timeout) const {
  // The mutex result goes into the error value unchanged, 0 meaning success.
  return BaseErrorData(BaseErrorData::NO_OVERWRITE, static_cast<unsigned int>(mutexRequest(timeout)));
}

BaseErrorData QueryBase::releaseAccess() const {
  return BaseErrorData(BaseErrorData::NO_OVERWRITE, static_cast<unsigned int>(mutexRelease()));
}

// Reached when the upward walk hits a node without a parent; traces the class and operation, then
// calls percAbend.
void QueryBase::noMutexOwner(const char* operation) const {
  KAV_TRACE_STR(KAVE, "%s: no AtomicBase above the node", get_string_by_id(getClassId()) + "::" + operation);
  percAbend(0, nullptr, 0, 0, 0, 0, "tree without mutex owner", 11, 0);
}

// Delegates one level at a time until a node with its own mutex, such as AtomicBase, answers.
unsigned long QueryBase::mutexRequest(int timeout) const {
  KavPtr<const QueryBase> parent = getParent();
  if (parent == nullptr) noMutexOwner("mutexRequest");
  return parent->mutexRequest(timeout);
}

bool QueryBase::hasMutexOwner() const {
  KavPtr<const QueryBase> parent = getParent();
  // A parentless QueryBase answers false; true only comes from an ancestor whose override says so.
  return parent != nullptr && parent->hasMutexOwner();
}

unsigned long QueryBase::mutexRelease() const {
  KavPtr<const QueryBase> parent = getParent();
  if (parent == nullptr) {
    // A deleted node that was already detached no longer reaches its owner, so the release is
    // traced and reported as success.
    if (isDeleted()) {
      KAV_TRACE_STR(KAVE, "%s::mutexRelease: deleted node without parent", get_string_by_id(getClassId()));
      return 0;
    }
    noMutexOwner("mutexRelease");
  }
  return parent->mutexRelease();
}

// ---- life cycle ----------------------------------------------------------

BaseErrorData QueryBase::init(initSequence::Id_t) { return BaseErrorData(); }

BaseErrorData QueryBase::terminate(terminateSequence::Id_t step) {
  // The steps depend on their order. The slot id is captured while the parent chain still exists,
  // so getSlotId keeps answering it after detach; a zero slot id does not overwrite an earlier
  // one.
  if (step == terminateSequence::TERM_MARK_DELETED) {
    m_isDeleted.store(true);
    unsigned int slotId = getSlotId();
    if (slotId != 0) m_deletedSlotId.store(slotId);
  } else if (step == terminateSequence::TERM_DETACH) {
    // The node is removed from its parent's list before the link is cleared, each under a separate
    // lock hold.
    KavPtr<QueryBase> self(this);
    KavPtr<QueryBase> parent = getParent();
    if (parent != nullptr) {
      parent->removeChild(self);
      TreeLock lock;
      m_parent = nullptr;
    }
    // A node that leaves the tree here has nobody else to delete it, with or
    // without a parent.
    GarbageCollector::getInstance()->add(this);
  }
  return BaseErrorData();
}

BaseErrorData QueryBase::terminateSubTreeAndAddToGarbageCollector() {
  ExecList<QueryBase> list;
  // Postfix order with hidden children, so every child is terminated before its parent.
  addToExecListInPostfixOrder(list, true);
  TerminateSequenceExecutor executor;
  kavstl::vector<terminateSequence::Id_t> steps = get_fru_terminate_steps();
  // Each node in the list gets the full step list through the executor.
  return list.forEachElementLoop(executor, steps);
}

void QueryBase::showReferenceInformation() const {
  KAV_TRACE_STR(KAVT, "%s deletedSlotId=0x%X references=%u at %p", get_string_by_id(getClassId()),
                getDeletedSlotId(), getReferenceCount(), this);
}

// The last level of every instance element. Each class of the tree writes
// its own class element (empty when it has no fields) and then calls its
// base class's dumpXml, so that an instance element holds one class element
// per level of its class tree, the most derived first. A class writes its
// fields under its own lock and calls its base after releasing it: this
// level takes the tree lock to copy the child lists, and the children are
// dumped without it.
void QueryBase::dumpXml(std::ostream& os) const {
  if (!os) return;
  ChildList_t children;
  ChildList_t hidden;
  {
    TreeLock lock;
    children = m_children;
    hidden = m_hiddenChildren;
  }
  classStartTag(os, staticGetClassId());
  parameterTagBool(os, kav::sid::HIDDEN, isHidden());
  parameterTagBool(os, "isDeleted", isDeleted());
  parameterTagDec(os, "m_referenceCount", getReferenceCount());
  if (getDeletedSlotId() != 0) parameterTagHex(os, "m_deletedSlotId", getDeletedSlotId());
  classEndTag(os);
  for (const ChildList_t* list : {&children, &hidden}) {
    for (const KavPtr<QueryBase>& child : *list) {
      // Each child is wrapped in its own instance element, visible children before hidden ones.
      instanceStartTag(os, child->getClassId(), child->getInstanceId(), child.asString(), child->getInstanceSize());
      child->dumpXml(os);
      instanceEndTag(os);
    }
  }
}

// ---- ordered lists -------------------------------------------------------

BaseErrorData QueryBase::addPrefix(ExecList<QueryBase>& list, bool withHidden) {
  // The walk goes on after a failed element; any non-zero result is stored in rc and returned.
  BaseErrorData rc(BaseErrorData::OVERWRITE);
  BaseErrorData r = list.addElement(KavPtr<QueryBase>(this));
  if (r != 0) rc = r;
  // Runs under the TreeLock taken by the public entry points, so the lists are iterated without
  // locking again.
  for (const KavPtr<QueryBase>& child : m_children) {
    r = child->addPrefix(list, withHidden);
    if (r != 0) rc = r;
  }
  if (withHidden) {
    for (const KavPtr<QueryBase>& child : m_hiddenChildren) {
      r = child->addPrefix(list, withHidden);
      if (r != 0) rc = r;
    }
  }
  return rc;
}

BaseErrorData QueryBase::addPostfix(ExecList<QueryBase>& list, bool withHidden) {
  BaseErrorData rc(BaseErrorData::OVERWRITE);
  BaseErrorData r;
  for (const KavPtr<QueryBase>& child : m_children) {
    r = child->addPostfix(list, withHidden);
    if (r != 0) rc = r;
  }
  if (withHidden) {
    for (const KavPtr<QueryBase>& child : m_hiddenChildren) {
      r = child->addPostfix(list, withHidden);
      if (r != 0) rc = r;
    }
  }
  // The node itself comes last, after all its descendants: root R with children A and B gives A,
  // B, R, while prefix order gives R, A, B.
  r = list.addElement(KavPtr<QueryBase>(this));
  if (r != 0) rc = r;
  return rc;
}

BaseErrorData QueryBase::addToExecListInPrefixOrder(ExecList<QueryBase>& list, bool withHidden) {
  TreeLock lock;
  return addPrefix(list, withHidden);
}

BaseErrorData QueryBase::addToExecListInPostfixOrder(ExecList<QueryBase>& list, bool withHidden) {
  TreeLock lock;
  return addPostfix(list, withHidden);
}

BaseErrorData QueryBase::addChildsToExecListInPrefixOrder(ExecList<QueryBase>& list, unsigned int& childrenDone,
                                                          unsigned int& hiddenDone, bool withHidden) {
  return addNewChildren(&QueryBase::addPrefix, list, childrenDone, hiddenDone, withHidden);
}

BaseErrorData QueryBase::addChildsToExecListInPostfixOrder(ExecList<QueryBase>& list, unsigned int& childrenDone,
                                                           unsigned int& hiddenDone, bool withHidden) {
  return addNewChildren(&QueryBase::addPostfix, list, childrenDone, hiddenDone, withHidden);
}

// Walks the children (and hidden children) added since the counts were
// taken, then moves the counts to the current sizes.
BaseErrorData QueryBase::addNewChildren(Walk walk, ExecList<QueryBase>& list, unsigned int& childrenDone,
                                        unsigned int& hiddenDone, bool withHidden) {
  TreeLock lock;
  BaseErrorData rc(BaseErrorData::OVERWRITE);
  auto walkFrom = [&](const auto& children, unsigned int done) {
    // pos counts list positions from 1, and the first done children are skipped. Example: done 2
    // with five children walks the 3rd to the 5th.
    unsigned int pos = 0;
    for (const KavPtr<QueryBase>& child : children) {
      if (++pos <= done) continue;
      BaseErrorData r = ((*child).*walk)(list, withHidden);
      if (r != 0) rc = r;
    }
  };
  walkFrom(m_children, childrenDone);
  if (withHidden) walkFrom(m_hiddenChildren, hiddenDone);
  // Both counts move to the current sizes, hiddenDone even when hidden children were not walked,
  // so a later call does not pick those up. The counts assume children are only appended between
  // calls.
  childrenDone = static_cast<unsigned int>(m_children.size());
  hiddenDone = static_cast<unsigned int>(m_hiddenChildren.size());
  return rc;
}

// ---- memory ---------------------------------------------------------------

void QueryBase::initMemoryPool() {
  // Racing first allocations may each build a pool; compare_exchange keeps one, and each loser
  // deletes its own.
  if (s_pool.load() != nullptr) return;
  MemPool* pool = new MemPool(kPoolChunkKB, true);
  MemPool* expected = nullptr;
  if (!s_pool.compare_exchange_strong(expected, pool)) delete pool;
}

// Afterwards operator delete only traces, and the next operator new creates a fresh pool.
void QueryBase::terminateMemoryPool() { delete s_pool.exchange(nullptr); }

MemPool* QueryBase::getMemoryPool() { return s_pool.load(); }

void* QueryBase::operator new(std::size_t size) noexcept {
  if (s_pool.load() == nullptr) initMemoryPool();
  // Sizes beyond 32 bits answer nullptr; because the operator is noexcept, the new-expression then
  // yields null without running a constructor.
  if (size > 0xFFFFFFFFu) return nullptr;
  return s_pool.load()->allocate(static_cast<unsigned int>(size));
}

void QueryBase::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  MemPool* pool = s_pool.load();
  if (pool == nullptr) {
    // The pool and all memory in it are gone already.
    KAV_TRACE(KAVE, "QueryBase::operator delete %p without memory pool", p);
    return;
  }
  pool->deallocate(p);
}
