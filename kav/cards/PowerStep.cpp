/*
 * Holds one step of a power sequence. setAttributes reads its step number and its delay in
 * milliseconds. At the tree-link init step, init collects the Signal hidden children in child
 * order, and switchSignals switches them in that order against the container it is given. The
 * signal map is filled and cleared under the object's guard, and switchSignals works on a copy of
 * it.
 */
#include "kav/cards/PowerStep.h"

#include <ostream>
#include <string>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/Container.h"

KAV_TREE_CLASS_IMPL(PowerStep, QueryBase)

void PowerStep::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    // Fields and signal references are read under the guard, which closes before the base class
    // dumps.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_stepNr", m_stepNr);
    parameterTagDec(os, "m_delayMSecs", m_delayMSecs);
    for (const auto& e : m_signals)
      parameterTagObjectReference(os, "m_signals[" + std::to_string(e.first) + "]", e.second.asString());
    classEndTag(os);
  }
  QueryBase::dumpXml(os);
}

PowerStep::PowerStep() : m_stepNr(0), m_delayMSecs(0) {}

PowerStep::~PowerStep() {}

BaseErrorData PowerStep::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  rc = getAttributeUint32(&m_stepNr, kav::sid::STEP_NUMBER, *node, false);
  rc = getAttributeUint32(&m_delayMSecs, kav::sid::DELAY_MS, *node, false);
  return rc;
}

BaseErrorData PowerStep::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  IFOSGuard<const QueryBase> guard(*this);
  // Clearing first makes a repeated link step start the keys again at 0.
  m_signals.clear();
  unsigned int key = 0;
  // Only Signal children take a key: with children Signal, other, Signal the keys are 0 and 1,
  // with no gap for the other child.
  for (const KavPtr<QueryBase>& child : getHiddenChildren())
    if (child->isInstanceOf(Signal::staticGetClassId())) m_signals[key++] = KavPtr<Signal>(child);
  return rc;
}

BaseErrorData PowerStep::terminate(terminateSequence::Id_t step) {
  BaseErrorData rc = QueryBase::terminate(step);
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_signals.clear();
  }
  return rc;
}

unsigned int PowerStep::getStepNr() const { return m_stepNr; }

unsigned int PowerStep::getDelay() const { return m_delayMSecs; }

ErrorData PowerStep::switchSignals(KavPtr<Container> container) {
  kavstl::map<unsigned int, KavPtr<Signal> > signals;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // The map is copied under the guard, so the switching below, which calls into each Signal,
    // runs without the guard held.
    signals = m_signals;
  }
  ErrorData rc;
  // Every signal is switched whatever an earlier one returned, and rc keeps the result of the last
  // one in key order.
  for (const auto& entry : signals) rc = entry.second->switchSignal(container);
  KAV_TRACE(KAVT, "PowerStep %u: %u signals rc=0x%08X", m_stepNr, static_cast<unsigned int>(signals.size()),
            rc.getRcWithoutLogFlag());
  return rc;
}

// This is the factory the tree builder calls. Arguments and error are not used.
BuildBase* createPowerStep(void*, BaseErrorData&) { return (new PowerStep())->getBuildInterface(); }
