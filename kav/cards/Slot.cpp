/*
 * Implements a slot node. At the variables init step it gathers its visible and hidden children,
 * requires exactly one slot-id provider among them, lets that provider prepare, and reads the id
 * into an atomic field. getConfigurationState and setConfigComplete read and write the
 * configuration state under the object guard; setConfigComplete also sends a ConfigChangeEvent
 * keyed by the slot id. readIsPlugged delegates to the single FruBuilder child when there is
 * exactly one.
 */
#include "kav/cards/Slot.h"

#include <ostream>

#include "kav/cards/FruBuilder.h"
#include "kav/cards/SlotIdProviderInterface.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/ConfigChangeEventSender.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(Slot, AtomicBase)

void Slot::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    // m_slotId is atomic and read with load(), because setSlotId writes it without taking the
    // guard.
    parameterTagHex(os, "m_slotId", m_slotId.load());
    parameterTagDec(os, "m_configurationState", m_configurationState);
    classEndTag(os);
  }
  AtomicBase::dumpXml(os);
}

// A new slot has id 0 and is not configured.
Slot::Slot() : m_slotId(0), m_configurationState(NOT_CONFIGURED) {}

Slot::~Slot() {}

BaseErrorData Slot::init(initSequence::Id_t step) {
  BaseErrorData rc = AtomicBase::init(step);
  // Only the INIT_VARIABLES step does work here; every other step returns the base result
  // unchanged.
  if (step != initSequence::INIT_VARIABLES) return rc;

  KavPtr<SlotIdProviderInterface> provider;
  unsigned int count = 0;
  QueryBase::ChildList_t children = getChildren();
  QueryBase::ChildList_t hidden = getHiddenChildren();
  // Hidden children are searched as well, because the provider may sit among them.
  children.insert(children.end(), hidden.begin(), hidden.end());
  for (const KavPtr<QueryBase>& child : children) {
    if (child->isInstanceOf(SlotIdProviderInterface::staticGetClassId())) {
      provider = KavPtr<SlotIdProviderInterface>(child);
      ++count;
    }
  }
  // This branch covers both a missing provider and several providers.
  if (count != 1) {
    // A slot whose provider already left keeps the id it read.
    if (m_slotId == 0) {
      KAV_TRACE(KAVE, "Slot::init no single slot-id provider count=%u", count);
      rc = 0x7000u;
    }
    return rc;
  }
  // The provider's initSlotId runs before its id is read. Its result replaces the base result, and
  // the id is read even when that result is nonzero.
  rc = provider->initSlotId();
  m_slotId = provider->getSlotId();
  KAV_TRACE(KAVT, "Slot::init slot id 0x%08X", m_slotId.load());
  return rc;
}

unsigned int Slot::getSlotId() const { return m_slotId; }

BaseErrorData Slot::getConfigurationState(ConfigurationState_t* state) {
  BaseErrorData rc;
  if (state == nullptr) {
    KAV_TRACE(KAVE, "Slot::getConfigurationState null pointer slot=0x%08X", getSlotId());
    rc = 0x7000u;
    return rc;
  }
  // The guard is taken only after the null check, so the error path runs without the lock.
  IFOSGuard<const QueryBase> guard(*this);
  *state = m_configurationState;
  return rc;
}

BaseErrorData Slot::setConfigComplete(bool complete) {
  IFOSGuard<const QueryBase> guard(*this);
  // The state and the event type follow the same flag: true gives CONFIGURED in both, false gives
  // NOT_CONFIGURED and UNCONFIGURED.
  m_configurationState = complete ? CONFIGURED : NOT_CONFIGURED;
  ConfigChangeEvent event(getSlotId(), complete ? ConfigChangeEvent::CONFIGURED : ConfigChangeEvent::UNCONFIGURED);
  KAV_TRACE(KAVT, "Slot::setConfigComplete slot=0x%08X complete=%u", getSlotId(), complete ? 1u : 0u);
  // The event is sent while the slot's guard is still held.
  ConfigChangeEventSender::getInstance()->sendEvent(event);
  return BaseErrorData();
}

bool Slot::readIsPlugged(bool quiet) {
  KavPtr<FruBuilder> builder;
  unsigned int count = 0;
  // Only visible children are searched here, unlike in init.
  for (const KavPtr<QueryBase>& child : getChildren()) {
    if (child->isInstanceOf(FruBuilder::staticGetClassId())) {
      builder = KavPtr<FruBuilder>(child);
      ++count;
    }
  }
  // With zero builders or more than one, the slot counts as plugged and no builder is asked.
  if (count != 1) return true;
  return builder->readIsPlugged(quiet);
}

// Builder factory. It heap-allocates a Slot and ignores both arguments.
BuildBase* createSlot(void*, BaseErrorData&) { return (new Slot())->getBuildInterface(); }
