/*
 * Implements one switch of a power sequence. setAttributes reads the switch id, the target
 * instance name and the optional ignore-error flag. switchSignal finds the PowerControllable
 * target in the given container's subtree on its first use, keeps it, and then passes this
 * object's own instance id and m_switchId to the target's switchForPwrCtrl. terminate drops the
 * kept target at the unlink step, so a later switchSignal searches again. The kept target is read
 * and replaced under the object guard.
 */
#include "kav/cards/Signal.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/TreeSearch.h"

KAV_TREE_CLASS_IMPL(Signal, QueryBase)

void Signal::dumpXml(std::ostream& os) const {
  // A stream that is already in a failed state gets nothing written to it.
  if (!os) return;
  {
    // The guard covers only this class's own tag block. It is released before the base class dumps
    // its part.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagStringId(os, "m_switchId", m_switchId);
    parameterTagStringId(os, "m_targetInstanceId", m_targetInstanceId);
    parameterTagBool(os, "m_ignoreError", m_ignoreError);
    parameterTagObjectReference(os, "m_targetObject", m_targetObject.asString());
    classEndTag(os);
  }
  QueryBase::dumpXml(os);
}

namespace {
// switchSignal returns this code when the container's subtree holds no matching target or more
// than one.
constexpr unsigned int kTargetNotFound = 0x7002;
}

Signal::Signal() : m_switchId(0), m_targetInstanceId(0), m_ignoreError(false) {}

Signal::~Signal() {}

BaseErrorData Signal::setAttributes(const AttributeInfo& info) {
  // The base class reads its attributes first. When there is a local attribute node, its result is
  // overwritten by the reads below.
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  // Without a local node, only the base result counts, and the fields keep their constructor
  // values of 0, 0 and false.
  if (node == nullptr) return rc;
  rc = getAttributeStringId(&m_switchId, kav::sid::SWITCH_ID, *node, false);
  rc = getAttributeStringId(&m_targetInstanceId, kav::sid::TARGET_INSTANCE_NAME, *node, false);
  bool ignore = false;
  // The flag is stored only when the read returns 0, so m_ignoreError stays false if the
  // ignore-error attribute is absent.
  if (getAttributeBool(&ignore, kav::sid::IGNORE_ERROR, *node, true) == 0) m_ignoreError = ignore;
  return rc;
}

BaseErrorData Signal::terminate(terminateSequence::Id_t step) {
  BaseErrorData rc = QueryBase::terminate(step);
  // From the unlink step on, this object no longer holds a reference to its target.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_targetObject = KavPtr<PowerControllable>();
  }
  return rc;
}

ErrorData Signal::switchSignal(KavPtr<Container> container) {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_targetObject == nullptr) {
    ExecList<PowerControllable> all =
        collectClasstypeInSubTree<PowerControllable>(KavPtr<const QueryBase>(container), true);
    KavPtr<PowerControllable> found;
    unsigned int count = 0;
    // The loop counts every match instead of stopping at the first one. For example, two objects
    // with the same instance name give a count of 2, which is rejected below.
    for (const KavPtr<PowerControllable>& c : all) {
      if (c->getInstanceId() != m_targetInstanceId) continue;
      found = c;
      ++count;
    }
    // With zero or several matches nothing is kept, so the next call searches again. The
    // ignore-error flag does not cover this failure.
    if (count != 1) {
      KAV_TRACE_STR(KAVE, "Signal target %s: %u found", get_string_by_id(m_targetInstanceId), count);
      return ErrorData(ErrorData::NO_OVERWRITE, kTargetNotFound);
    }
    m_targetObject = found;
  }
  // The target receives this object's instance id as the signal name and m_switchId as the action.
  ErrorData rc = m_targetObject->switchForPwrCtrl(getInstanceId(), m_switchId);
  // With ignore-error set, any nonzero result from the target is traced and then turned into
  // success.
  if (rc != 0 && m_ignoreError) {
    KAV_TRACE_STR(KAVT, "Signal %s: switch failed rc=0x%08X, ignored", get_string_by_id(getInstanceId()),
                  rc.getRcWithoutLogFlag());
    return ErrorData();
  }
  return rc;
}

// Builder factory. It heap-allocates a Signal and ignores both arguments.
BuildBase* createSignal(void*, BaseErrorData&) { return (new Signal())->getBuildInterface(); }
