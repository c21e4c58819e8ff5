/*
 * Tracks the cards of the base domain and decides when configuration is complete. cardPlugged
 * lists each announced slot once as not configured. A configure event for a listed slot marks that
 * slot and adds it to m_configuredCards, and initialCardPlugDone closes the initial round.
 * Whichever of these two finds the round over and every card configured sets "minimum complete"
 * and then "complete"; ipConfigIsComplete forces both. An unconfigure of the base domain resets
 * the shared state and the card list. Methods that read or change the list hold the object guard.
 */
#include "kav/tree/start/ConfigCompleteIp.h"

#include <ostream>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"

KAV_TREE_CLASS_IMPL(ConfigCompleteIp, ConfigCompleteBase)

void ConfigCompleteIp::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    // Each card's tag is named by its slot id in hex and shows whether the card is configured.
    for (const PendingCard_s& card : m_pendingCards)
      parameterTagBool(os, "m_pendingCards[" + hexText(card.slotId) + "]", card.configured != 0);
    parameterTagDec(os, "m_configuredCards", m_configuredCards);
    parameterTagBool(os, "m_initialCardPlugDone", m_initialCardPlugDone != 0);
    classEndTag(os);
  }
  ConfigCompleteBase::dumpXml(os);
}

namespace {
// The time budget in ms that the watchdog gives one event handling.
const unsigned int kHandlerLimitMs = 1000;
}

ConfigCompleteIp::ConfigCompleteIp() : m_configuredCards(0), m_initialCardPlugDone(0) {}

ConfigCompleteIp::~ConfigCompleteIp() {}

void ConfigCompleteIp::dump() const {
  IFOSGuard<const QueryBase> guard(*this);
  ConfigCompleteBase::dump();
  KAV_TRACE(KAVT, "ConfigCompleteIp cards=%u configured=%u initialDone=%u",
            static_cast<unsigned int>(m_pendingCards.size()), m_configuredCards,
            static_cast<unsigned int>(m_initialCardPlugDone));
  for (const PendingCard_s& card : m_pendingCards)
    KAV_TRACE(KAVT, "ConfigCompleteIp card slot=0x%08X configured=%u", card.slotId,
              static_cast<unsigned int>(card.configured));
}

void ConfigCompleteIp::logConfigComplete(bool) {}

void ConfigCompleteIp::logMinimumConfigComplete(bool) {}

// m_configuredCards grows only once per listed card and is cleared with the list, so equal sizes
// mean every card is configured. For example, 3 listed and 3 configured gives true. An empty list
// with a count of 0 also gives true.
bool ConfigCompleteIp::allCardsConfigured() const { return m_pendingCards.size() == m_configuredCards; }

void ConfigCompleteIp::cardPlugged(unsigned int slotId) {
  IFOSGuard<const QueryBase> guard(*this);
  // A slot announced again keeps its first entry, including its configured mark.
  for (const PendingCard_s& card : m_pendingCards)
    if (card.slotId == slotId) return;
  m_pendingCards.push_back(PendingCard_s{slotId, 0});
  KAV_TRACE(KAVT, "ConfigCompleteIp::cardPlugged slot=0x%08X cards=%u", slotId,
            static_cast<unsigned int>(m_pendingCards.size()));
}

void ConfigCompleteIp::initialCardPlugDone() {
  IFOSGuard<const QueryBase> guard(*this);
  m_initialCardPlugDone = 1;
  KAV_TRACE(KAVT, "ConfigCompleteIp::initialCardPlugDone cards=%u configured=%u",
            static_cast<unsigned int>(m_pendingCards.size()), m_configuredCards);
  // This handles configure events that all arrived before the round ended, when the handler could
  // not complete; with no cards listed it completes at once.
  if (allCardsConfigured()) {
    setMinimumConfigComplete(false);
    setConfigComplete(false);
  }
}

void ConfigCompleteIp::ipConfigIsComplete() {
  IFOSGuard<const QueryBase> guard(*this);
  // Both are set with forced true; each does nothing if its flag is already set.
  setMinimumConfigComplete(true);
  setConfigComplete(true);
}

void ConfigCompleteIp::handleConfigChangeEvent(const ConfigChangeEvent& event) {
  IFOSGuard<const QueryBase> guard(*this);
  // The watchdog object lives for the whole handler.
  SoftDogInt dog(kHandlerLimitMs, "handleConfigChangeEvent");
  const unsigned int slotId = event.getSlotId();
  KAV_TRACE(KAVT, "ConfigCompleteIp::handleConfigChangeEvent slot=0x%08X state=%u", slotId,
            static_cast<unsigned int>(event.getConfigurationState()));

  if (event.isConfigEvent()) {
    // The base domain is never a listed card; its configure event only posts "ready".
    if (slotId == kBaseDomainSlotId) {
      setConfigCompleteReady();
      return;
    }
    PendingCard_s* found = nullptr;
    // The last match wins, though cardPlugged lists each slot only once.
    for (PendingCard_s& card : m_pendingCards)
      if (card.slotId == slotId) found = &card;
    // A configure event for a slot that was never announced is neither listed nor counted.
    if (found == nullptr) {
      KAV_TRACE(KAVT, "ConfigCompleteIp: config event for slot 0x%08X that was never announced", slotId);
      return;
    }
    // A repeated configure event for a card is counted once, which keeps the count no larger than
    // the list.
    if (found->configured == 0) {
      found->configured = 1;
      ++m_configuredCards;
    }
    // For example, with 2 cards listed and the round over, the first configure gives 1 of 2 and
    // does nothing; the second gives 2 of 2 and sets both flags.
    if (allCardsConfigured() && m_initialCardPlugDone != 0) {
      setMinimumConfigComplete(false);
      setConfigComplete(false);
    }
    return;
  }

  // Events that are neither configure nor unconfigure are ignored.
  if (!event.isUnconfigEvent()) return;
  // An unconfigure before completion is logged with 0x700F and a dump, but handling goes on.
  if (!isConfigComplete()) {
    KAV_TRACE(KAVE, "Unconfig event for slot x%X before config complete!", slotId);
    dump();
    BaseErrorData rc;
    rc = 0x700Fu;
    rc.microcodeLog(__FILE__, __LINE__, "Unconfig event before config complete", 2, false);
  }
  // Only the base domain's unconfigure changes state; a card's unconfigure leaves the list and the
  // count as they are.
  if (slotId == kBaseDomainSlotId) {
    // The base domain is gone, and with it every card: the next start
    // announces them anew.
    resetConfigCompleteReady();
    m_pendingCards.clear();
    m_configuredCards = 0;
    m_initialCardPlugDone = 0;
  }
}

unsigned int ConfigCompleteIp::getPendingCardCount() const {
  IFOSGuard<const QueryBase> guard(*this);
  return static_cast<unsigned int>(m_pendingCards.size());
}

unsigned int ConfigCompleteIp::getConfiguredCardCount() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_configuredCards;
}

bool ConfigCompleteIp::isInitialCardPlugDone() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_initialCardPlugDone != 0;
}

// This is the build entry point: it creates the object and returns its build interface, and it
// does not touch the error argument.
BuildBase* createConfigCompleteIp(void*, BaseErrorData&) { return (new ConfigCompleteIp())->getBuildInterface(); }
