/*
 * A base slot-id provider. It dumps an empty tag block, and at the remove-id-providers init step
 * it takes itself and its subtree out of the tree for deferred deletion. initSlotId does nothing
 * and returns an empty result.
 */
#include "kav/cards/SlotIdProviderInterface.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/KavTrace.h"

KAV_TREE_CLASS_IMPL(SlotIdProviderInterface, QueryBase)

void SlotIdProviderInterface::dumpXml(std::ostream& os) const {
  if (!os) return;
  classStartTag(os, staticGetClassId());
  classEndTag(os);
  QueryBase::dumpXml(os);
}

SlotIdProviderInterface::SlotIdProviderInterface() {}

SlotIdProviderInterface::~SlotIdProviderInterface() {}

BaseErrorData SlotIdProviderInterface::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  // The isDeleted check stops a provider that was already handed over from being terminated a
  // second time.
  if (step == initSequence::INIT_REMOVE_ID_PROVIDERS && !isDeleted()) {
    KAV_TRACE(KAVT, "SlotIdProviderInterface::init removing provider of slot 0x%08X", getSlotId());
    rc = terminateSubTreeAndAddToGarbageCollector();
  }
  return rc;
}

// Returns an empty result. The method is virtual, so a derived provider can replace it.
BaseErrorData SlotIdProviderInterface::initSlotId() { return BaseErrorData(); }
