/*
 * Builds a card's power sequence from configuration. setAttributes fixes its type and the id that
 * joins the instance name with the configured type name. At the tree-link init step, init gathers
 * the PowerStep hidden children into a map keyed by step number. hasSteps, addStepsToSet and
 * getPowerStep read that map under the object's guard, and terminate empties it when tree elements
 * are unlinked.
 */
#include "kav/cards/PowerSequence.h"

#include <ostream>
#include <string>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(PowerSequence, QueryBase)

void PowerSequence::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_sequenceType", m_sequenceType);
    parameterTagStringId(os, "m_sequenceId", m_sequenceId);
    // Each step is dumped as a reference, keyed by its step number.
    for (const auto& e : m_steps)
      parameterTagObjectReference(os, "m_steps[" + std::to_string(e.first) + "]", e.second.asString());
    classEndTag(os);
  }
  // The guard's scope has closed here, so the base class dumps its part without it.
  QueryBase::dumpXml(os);
}

PowerSequence::PowerSequence() : m_sequenceType(PowerControllable::OTHER), m_sequenceId(0) {}

PowerSequence::~PowerSequence() {}

// Gives the same ids that setAttributes compares against for on and off. Every other type maps to
// the single SEQUENCE_TYPE_OTHER id.
unsigned int PowerSequence::typeNameId(SequenceType_t type) {
  switch (type) {
    case PowerControllable::POWER_ON:
      return kav::sid::STATE_ON;
    case PowerControllable::POWER_OFF:
      return kav::sid::STATE_OFF;
    default:
      return kav::sid::SEQUENCE_TYPE_OTHER;
  }
}

unsigned int PowerSequence::sequenceIdFor(unsigned int nameId, SequenceType_t type) {
  // This is the join setAttributes makes. It reproduces a stored id only when the configured type
  // name is the id typeNameId returns, which holds for every on and off sequence. For an other
  // sequence configured with a different type name, the ids differ.
  return get_concatenation_string_id(kavstl::vector<unsigned int>{nameId, typeNameId(type)});
}

BaseErrorData PowerSequence::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  unsigned int typeId = 0;
  rc = getAttributeStringId(&typeId, kav::sid::SEQUENCE_TYPE, *node, false);
  // Any type name but on and off makes the sequence other. The configured name itself, not
  // SEQUENCE_TYPE_OTHER, still goes into the id below.
  if (typeId == kav::sid::STATE_ON)
    m_sequenceType = PowerControllable::POWER_ON;
  else if (typeId == kav::sid::STATE_OFF)
    m_sequenceType = PowerControllable::POWER_OFF;
  else
    m_sequenceType = PowerControllable::OTHER;
  m_sequenceId = get_concatenation_string_id(kavstl::vector<unsigned int>{getInstanceId(), typeId});
  return rc;
}

BaseErrorData PowerSequence::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  if (step != initSequence::INIT_LINK_TREE_ELEMENTS) return rc;
  IFOSGuard<const QueryBase> guard(*this);
  // The map is cleared first, so a repeated link step rebuilds it instead of adding to stale
  // entries.
  m_steps.clear();
  for (const KavPtr<QueryBase>& child : getHiddenChildren()) {
    // Hidden children that are not power steps are ignored.
    if (!child->isInstanceOf(PowerStep::staticGetClassId())) continue;
    KavPtr<PowerStep> s(child);
    // emplace refuses an existing key: with two steps numbered 3, the one met first in child order
    // stays and the other is only traced.
    if (!m_steps.emplace(s->getStepNr(), s).second)
      KAV_TRACE_STR(KAVE, "PowerSequence %s: step %u twice, the first stays", get_string_by_id(m_sequenceId),
                    s->getStepNr());
  }
  return rc;
}

BaseErrorData PowerSequence::terminate(terminateSequence::Id_t step) {
  BaseErrorData rc = QueryBase::terminate(step);
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_steps.clear();
  }
  return rc;
}

unsigned int PowerSequence::getSequenceId() const { return m_sequenceId; }

PowerSequence::SequenceType_t PowerSequence::getSequenceType() const { return m_sequenceType; }

bool PowerSequence::hasSteps() const {
  IFOSGuard<const QueryBase> guard(*this);
  return !m_steps.empty();
}

void PowerSequence::addStepsToSet(kavstl::set<unsigned int>& steps) const {
  IFOSGuard<const QueryBase> guard(*this);
  for (const auto& entry : m_steps) steps.insert(entry.first);
}

KavPtr<PowerStep> PowerSequence::getPowerStep(unsigned int stepNr) const {
  IFOSGuard<const QueryBase> guard(*this);
  auto it = m_steps.find(stepNr);
  // An unknown step number gives a null pointer, not an error.
  return it == m_steps.end() ? KavPtr<PowerStep>() : it->second;
}

// This is the factory the tree builder calls. Arguments and error are not used.
BuildBase* createPowerSequence(void*, BaseErrorData&) { return (new PowerSequence())->getBuildInterface(); }
