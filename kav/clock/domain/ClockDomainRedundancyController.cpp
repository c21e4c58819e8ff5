/*
 * Keeps, per clock domain type, one recorded state (PLL pattern, steering flag, spreading) and the
 * list of domains of that type, and carries each speed or spreading change to every domain of the
 * type. addClockDomainList fills m_clockDomainInfoMap; initializeClockDomainRedundancyController
 * later reads a state from one domain per type and pushes it to the rest, and sets m_initialized
 * so that domains added afterwards are set up at once. Steering walks the pattern one count at a
 * time between stop and start of spreading; forcing writes a chosen pattern between the prepare
 * and done power sequences of the activated cards. Public operations take the IFOSGuard first and
 * update the recorded state only from results the domains accepted.
 */
#include "kav/clock/domain/ClockDomainRedundancyController.h"

#include <cstdio>

#include "kav/diag/dump_xml_tags.h"
#include "kav/cards/PowerControl.h"
#include "kav/cards/PowerSequenceUtil.h"
#include "kav/clock/domain/ForceSpeedExecutor.h"
#include "kav/clock/speed/PllSpeedPatternList.h"
#include "kav/clock/domain/StartSpreadingExecutor.h"
#include "kav/clock/domain/StartSteeringModeExecutor.h"
#include "kav/clock/domain/StopSpreadingExecutor.h"
#include "kav/clock/domain/StopSteeringModeExecutor.h"
#include "kav/clock/domain/WriteSpeedExecutor.h"
#include "kav/clock/domain/WriteSpreadingValuesExecutor.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/KavWait.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/TreeSearch.h"
#include "kav/tree/search/SlotIdCriteria.h"

KAV_TREE_CLASS_IMPL(ClockDomainRedundancyController, QueryBase)

namespace {

// Result codes the controller reports itself; isRefusal separates the two range codes from real
// faults.
const unsigned int kNoSuchType = 0x7009;
const unsigned int kNotInitialised = 0x700B;
const unsigned int kNoSequence = 0x7011;
const unsigned int kInconsistentCycleTimes = 0x7013;
const unsigned int kNoPatternInRange = 0x7244;
const unsigned int kOutsideCrcRange = 0x733C;
// All-ones marker handed out in `actual` and `cycleTime` before any pattern has been read, so a
// caller can tell an early return from a real cycle time.
const unsigned int kUnknownCycleTime = 0xFFFFFFFFu;
// Passed to requestListAccess in forceSpeed; when access is not granted within it, no power
// sequence runs and nothing is forced.
const int kListAccessTimeout = 200;

// Builds an ErrorData in NO_OVERWRITE mode with the given code and attaches the text, giving every
// early return of this file one shape.
ErrorData failure(unsigned int code, const char* text) {
  ErrorData rc(ErrorData::NO_OVERWRITE, code);
  rc << text;
  return rc;
}

// The requested cycle time can not be had without changing a range: the
// request is refused, the domain is not at fault.
bool isRefusal(const ErrorData& rc) {
  const unsigned int code = rc.getRcWithoutLogFlag();
  return code == kNoPatternInRange || code == kOutsideCrcRange;
}

// Compares the smart pointers themselves, so a domain counts as listed only when it is the same
// object, not merely one on the same slot.
bool contains(const ExecList<ClockDomain>& list, const KavPtr<ClockDomain>& domain) {
  for (const KavPtr<ClockDomain>& d : list)
    if (d == domain) return true;
  return false;
}

// The power controls of the cards that carry one of the domains and are
// activated.
ExecList<PowerControl> activatedCardsOf(const ExecList<ClockDomain>& domains) {
  ExecList<PowerControl> cards;
  for (const KavPtr<PowerControl>& card : collectClasstypeInTree<PowerControl>(true)) {
    bool carries = false;
    for (const KavPtr<ClockDomain>& d : domains)
      if (d->getSlotId() == card->getSlotId()) carries = true;
    // Starts as DEACTIVATED so that a card whose state query fails (non-zero return) is never
    // taken as activated and is left out of the sequences.
    PowerControl::FruActivationState_t state = PowerControl::DEACTIVATED;
    if (carries && card->getActivationState(state) == 0 && state == PowerControl::ACTIVATED) cards.addElement(card);
  }
  return cards;
}

}  // namespace

ClockDomainRedundancyController::ClockDomainRedundancyController() : m_initialized(false) {}

ClockDomainRedundancyController::~ClockDomainRedundancyController() {}

// Writes the controller's own fields under the guard and the base class's fields after the guard's
// scope has ended.
void ClockDomainRedundancyController::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    char text[64];
    classStartTag(os, staticGetClassId());
    parameterTagBool(os, "m_initialized", m_initialized);
    for (const auto& entry : m_clockDomainInfoMap) {
      char name[48];
      // For a type 0x4 the parameter name becomes "m_clockDomainInfoMap[0x4]"; snprintf cuts the
      // text off at the buffer size rather than overrunning it.
      std::snprintf(name, sizeof name, "m_clockDomainInfoMap[0x%X]", static_cast<unsigned int>(entry.first));
      std::string value = std::string("SteeringMode=") + (entry.second.info.steeringModeActive ? "'On'" : "'Off'");
      std::snprintf(text, sizeof text, " PllPattern='0x%X'", entry.second.info.pllSpeedPattern.getPllPattern());
      value += text;
      value += " SlotIds='";
      const char* separator = "";
      for (const KavPtr<ClockDomain>& d : entry.second.domains) {
        // The separator is empty for the first slot id and a blank from then on, so two domains on
        // slots 0x10 and 0x11 yield SlotIds='0x10 0x11'.
        std::snprintf(text, sizeof text, "%s0x%X", separator, d->getSlotId());
        value += text;
        separator = " ";
      }
      value += "'";
      parameterTagString(os, name, value);
    }
    classEndTag(os);
  }
  QueryBase::dumpXml(os);
}

// Returns a pointer into the map or null; the pointer stays valid only until the entry is erased
// by removeClockDomainsForSlotId.
ClockDomainRedundancyController::ClockDomainEntry_t* ClockDomainRedundancyController::findEntry(
    kavosc::ClockDomain_t type) {
  auto it = m_clockDomainInfoMap.find(type);
  return it == m_clockDomainInfoMap.end() ? nullptr : &it->second;
}

const ClockDomainRedundancyController::ClockDomainEntry_t* ClockDomainRedundancyController::findEntry(
    kavosc::ClockDomain_t type) const {
  auto it = m_clockDomainInfoMap.find(type);
  return it == m_clockDomainInfoMap.end() ? nullptr : &it->second;
}

// Sets the marker first, so a null entry, as in forceNominalCycleTime with an unknown type, leaves
// `actual` at 0xFFFFFFFF.
void ClockDomainRedundancyController::setActual(const ClockDomainEntry_t* entry, unsigned int& actual) {
  actual = kUnknownCycleTime;
  if (entry != nullptr) entry->info.pllSpeedPattern.getOutputCyletimeInPicoSeconds(actual);
}

bool ClockDomainRedundancyController::isInitialized() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_initialized;
}

// Runs once the domains are listed. The loop goes over every type, even after an error on one
// type, and the flag is set at the end whatever rc holds.
ErrorData ClockDomainRedundancyController::initializeClockDomainRedundancyController() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  for (auto& item : m_clockDomainInfoMap) {
    ClockDomainEntry_t& entry = item.second;
    KavPtr<ClockDomain> source;
    // The first domain whose mode is neither OSC_SET_MODE_NONE nor OSC_SET_MODE_OTHER_SINGLE
    // becomes the source of the recorded state.
    for (const KavPtr<ClockDomain>& d : entry.domains) {
      const kavosc::OscSetMode_t mode = d->getMode();
      if (mode != kavosc::OSC_SET_MODE_NONE && mode != kavosc::OSC_SET_MODE_OTHER_SINGLE) {
        source = d;
        break;
      }
    }
    // Fallback: with no domain in such a mode, the first listed domain is read instead; an empty
    // list leaves the type untouched.
    if (source == nullptr && entry.domains.elementCount() != 0) source = *entry.domains.begin();
    if (source == nullptr) continue;
    ClockDomain::ClockDomainInfo_t info;
    const ErrorData read = source->initializeClockDomainInfo(info);
    // What was read is recorded even on failure, so getClockDomainInfo shows it; only the plug
    // setup below is skipped for that type.
    entry.info = info;
    if (read != 0) {
      // A state that could not be read completely is not handed on: an
      // unreadable pattern would reach every PLL of the type as bits 0.
      rc = read;
      KAV_TRACE(KAVE, "ClockDomainRedundancyController::initialize type=0x%X slot=0x%08X state unreadable rc=0x%08X",
                static_cast<unsigned int>(item.first), source->getSlotId(), read.getRc());
      continue;
    }
    // Every domain of the type, the source included, is set up from the recorded state.
    for (const KavPtr<ClockDomain>& d : entry.domains) rc = d->performPlugSetup(entry.info);
  }
  m_initialized = true;
  KAV_TRACE(KAVT, "ClockDomainRedundancyController::initialize types=%u rc=0x%08X",
            static_cast<unsigned int>(m_clockDomainInfoMap.size()), rc.getRc());
  return rc;
}

// Null entries in the list are skipped. A domain is added to its type's list in every remaining
// case, including when its setup fails or no pattern is recorded.
ErrorData ClockDomainRedundancyController::addClockDomainList(ExecList<ClockDomain>& list) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  for (const KavPtr<ClockDomain>& domain : list) {
    if (domain == nullptr) continue;
    const kavosc::ClockDomain_t type = domain->getClockDomainType();
    ClockDomainEntry_t* entry = findEntry(type);
    // A domain that is already listed is neither set up again nor added twice.
    if (entry != nullptr && contains(entry->domains, domain)) {
      KAV_TRACE(KAVT, "ClockDomainRedundancyController::addClockDomainList type=0x%X slot=0x%08X listed already",
                static_cast<unsigned int>(type), domain->getSlotId());
      continue;
    }
    if (entry != nullptr) {
      // Before initialisation a domain of a known type is only listed; the initialisation sets it
      // up later together with the others.
      if (m_initialized) {
        if (entry->info.pllSpeedPattern.isInit()) {
          rc = domain->performPlugSetup(entry->info);
        } else {
          // Nothing readable was recorded for the type: the domain keeps
          // what it has.
          rc = failure(kNotInitialised, "no recorded PLL pattern for the clock domain type");
        }
      }
      rc = entry->domains.addElement(domain);
    } else {
      // operator[] creates the entry for a new type with a default info; once initialised, the new
      // domain's own state fills it, and it is the first domain of that type.
      ClockDomainEntry_t& created = m_clockDomainInfoMap[type];
      if (m_initialized) rc = domain->initializeClockDomainInfo(created.info);
      rc = created.domains.addElement(domain);
    }
    KAV_TRACE(KAVT, "ClockDomainRedundancyController::addClockDomainList type=0x%X slot=0x%08X rc=0x%08X",
              static_cast<unsigned int>(type), domain->getSlotId(), rc.getRc());
  }
  return rc;
}

// Always returns success; a slot without domains leaves the map unchanged.
ErrorData ClockDomainRedundancyController::removeClockDomainsForSlotId(unsigned int slotId) {
  IFOSGuard<const QueryBase> guard(*this);
  for (auto it = m_clockDomainInfoMap.begin(); it != m_clockDomainInfoMap.end();) {
    it->second.domains.removeAllForCriteria(SlotIdCriteria(slotId, 0xFFFFFFFFu));
    // Erasing through the returned iterator keeps the loop valid, and dropping the emptied type
    // means a domain added for it later starts a fresh entry.
    if (it->second.domains.elementCount() == 0)
      it = m_clockDomainInfoMap.erase(it);
    else
      ++it;
  }
  KAV_TRACE(KAVT, "ClockDomainRedundancyController::removeClockDomainsForSlotId slot=0x%08X types=%u", slotId,
            static_cast<unsigned int>(m_clockDomainInfoMap.size()));
  return ErrorData();
}

ErrorData ClockDomainRedundancyController::getClockDomainInfo(kavosc::ClockDomain_t type,
                                                              ClockDomain::ClockDomainInfo_t& info) const {
  IFOSGuard<const QueryBase> guard(*this);
  const ClockDomainEntry_t* entry = findEntry(type);
  if (entry == nullptr) return failure(kNoSuchType, "no clock domain of the type");
  info = entry->info;
  return ErrorData();
}

unsigned int ClockDomainRedundancyController::getClockDomainCount(kavosc::ClockDomain_t type) const {
  IFOSGuard<const QueryBase> guard(*this);
  const ClockDomainEntry_t* entry = findEntry(type);
  return entry == nullptr ? 0u : entry->domains.elementCount();
}

// Only the recorded pattern is asked; the domains' hardware is not read.
ErrorData ClockDomainRedundancyController::readCycleTime(kavosc::ClockDomain_t type, unsigned int& cycleTime) {
  IFOSGuard<const QueryBase> guard(*this);
  cycleTime = kUnknownCycleTime;
  const ClockDomainEntry_t* entry = findEntry(type);
  if (entry == nullptr) return failure(kNoSuchType, "no clock domain of the type");
  return entry->info.pllSpeedPattern.getOutputCyletimeInPicoSeconds(cycleTime);
}

ErrorData ClockDomainRedundancyController::readSpreadingValues(kavosc::ClockDomain_t type,
                                                               kavosc::SpreadingDirection_t& direction,
                                                               unsigned int& value) {
  IFOSGuard<const QueryBase> guard(*this);
  const ClockDomainEntry_t* entry = findEntry(type);
  if (entry == nullptr) return failure(kNoSuchType, "no clock domain of the type");
  direction = entry->info.spreading.direction;
  value = entry->info.spreading.value;
  return ErrorData();
}

// The new values are recorded before any domain is written, so the record holds them even when
// writing fails.
ErrorData ClockDomainRedundancyController::writeSpreadingValues(kavosc::ClockDomain_t type,
                                                                kavosc::SpreadingDirection_t direction,
                                                                unsigned int value) {
  IFOSGuard<const QueryBase> guard(*this);
  ClockDomainEntry_t* entry = findEntry(type);
  if (entry == nullptr) return failure(kNoSuchType, "no clock domain of the type");
  entry->info.spreading.direction = direction;
  entry->info.spreading.value = value;
  // Only direction SPREADING_OFF together with value 0 counts as off; SPREADING_OFF with a value
  // of 5 writes the values and then starts spreading.
  const bool off = direction == kavosc::SPREADING_OFF && value == 0;
  ErrorData rc;
  // A domain stops only a spreading it has recorded: before the zeros.
  if (off) rc = stopSpreading(entry->domains);
  WriteSpreadingValuesExecutor writer(direction, value);
  rc = entry->domains.forEachElementDo(writer);
  if (!off) rc = startSpreading(entry->domains);
  KAV_TRACE(KAVT, "ClockDomainRedundancyController::writeSpreadingValues type=0x%X dir=%u value=%u rc=0x%08X",
            static_cast<unsigned int>(type), static_cast<unsigned int>(direction), value, rc.getRc());
  return rc;
}

// Each domain is run once per listed mode, so the order of the modes sets the order in which the
// domains start.
ErrorData ClockDomainRedundancyController::startSpreading(ExecList<ClockDomain>& domains) {
  IFOSGuard<const QueryBase> guard(*this);
  kavstl::vector<kavosc::OscSetMode_t> modes;
  modes.push_back(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY);
  modes.push_back(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY);
  modes.push_back(kavosc::OSC_SET_MODE_SINGLE);
  modes.push_back(kavosc::OSC_SET_MODE_OTHER_SINGLE);
  StartSpreadingExecutor starter;
  return domains.forEachElementLoop(starter, modes);
}

// Reverse of startSpreading's order, so the domain started last is stopped first.
ErrorData ClockDomainRedundancyController::stopSpreading(ExecList<ClockDomain>& domains) {
  IFOSGuard<const QueryBase> guard(*this);
  kavstl::vector<kavosc::OscSetMode_t> modes;
  modes.push_back(kavosc::OSC_SET_MODE_OTHER_SINGLE);
  modes.push_back(kavosc::OSC_SET_MODE_SINGLE);
  modes.push_back(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY);
  modes.push_back(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY);
  StopSpreadingExecutor stopper;
  return domains.forEachElementLoop(stopper, modes);
}

// Example: recorded count 5, target count 3: down is true, the loop writes 4, then 3, and stops
// with current equal to the target and steps 2. Equal patterns make no step.
ErrorData ClockDomainRedundancyController::stepSpeed(ClockDomainEntry_t& entry, const PllSpeedPattern& from,
                                                     const PllSpeedPattern& to) {
  // Patterns of different ranges are not ordered: nothing is stepped.
  const bool down = from > to;
  PllSpeedPattern current = from;
  ErrorData rc;
  unsigned int steps = 0;
  while (down ? to < current : to > current) {
    PllSpeedPattern next = current;
    // decSpeed or incSpeed fails when the count can not move by one; the loop then stops at the
    // last pattern written.
    const ErrorData counted = down ? next.decSpeed(1) : next.incSpeed(1);
    if (counted != 0) {
      rc = counted;
      break;
    }
    WriteSpeedExecutor writer(next);
    const ErrorData written = entry.domains.forEachElementDo(writer);
    if (written != 0) {
      // No domain took the step: it is not made again.
      rc = written;
      break;
    }
    current = next;
    ++steps;
  }
  // The record follows the hardware: it holds the last pattern all domains took, even when the
  // target was not reached.
  entry.info.pllSpeedPattern = current;
  KAV_TRACE_STR(KAVT, "ClockDomainRedundancyController::stepSpeed %s steps=%u down=%u rc=0x%08X", current.asString(),
                steps, down ? 1u : 0u, rc.getRc());
  return rc;
}

// Returns without any write when a domain refuses the target or none can compute one.
ErrorData ClockDomainRedundancyController::steerCycleTime(kavosc::ClockDomain_t type, unsigned int cycleTime,
                                                          unsigned int& actual) {
  IFOSGuard<const QueryBase> guard(*this);
  actual = kUnknownCycleTime;
  ClockDomainEntry_t* entry = findEntry(type);
  if (entry == nullptr) {
    KAV_TRACE(KAVE, "ClockDomainRedundancyController::steerCycleTime unknown type=0x%X",
              static_cast<unsigned int>(type));
    return failure(kNoSuchType, "no clock domain of the type");
  }
  // 1. The target, asked of every domain from the recorded pattern.
  PllSpeedPattern target;
  bool found = false;
  ErrorData refused;
  ErrorData lastFailure(ErrorData::OVERWRITE);
  // Each domain works out the target from the same recorded pattern; the last domain that succeeds
  // supplies the pattern that is stepped to.
  for (const KavPtr<ClockDomain>& d : entry->domains) {
    PllSpeedPattern result;
    const ErrorData asked =
        d->getPllSpeedPatternWithoutRangeChangeForCycleTime(entry->info.pllSpeedPattern, cycleTime, result);
    if (asked == 0) {
      target = result;
      found = true;
    } else if (isRefusal(asked)) {
      refused = asked;
    } else {
      // Only failures other than the two range refusals mark the domain defective.
      d->setDefective();
      lastFailure = asked;
    }
  }
  if (refused != 0 || !found) {
    // A cycle time one domain refuses is not steered on any: it would take
    // that domain out of its ranges.
    const ErrorData rc = refused != 0 ? refused : lastFailure;
    setActual(entry, actual);
    KAV_TRACE(KAVE, "ClockDomainRedundancyController::steerCycleTime type=0x%X ct=%u not steered rc=0x%08X",
              static_cast<unsigned int>(type), cycleTime, rc.getRc());
    return rc;
  }
  // 2. Spreading off, steering mode on, the steps.
  ErrorData rc = stopSpreading(entry->domains);
  StartSteeringModeExecutor starter;
  rc = entry->domains.forEachElementDo(starter);
  // Steps only when every domain entered steering mode according to the executor's result;
  // otherwise the domains leave steering mode again without a speed change.
  if (rc == 0) rc = stepSpeed(*entry, entry->info.pllSpeedPattern, target);
  // 3. to 5., also after a failure: the domains leave steering mode.
  KavWait(kSteeringSettleMs);
  StopSteeringModeExecutor stopper;
  rc = entry->domains.forEachElementDo(stopper);
  rc = startSpreading(entry->domains);
  // Reports the recorded pattern's cycle time, which is the last step taken, not necessarily the
  // requested one.
  setActual(entry, actual);
  KAV_TRACE(KAVT, "ClockDomainRedundancyController::steerCycleTime type=0x%X ct=%u actual=%u rc=0x%08X",
            static_cast<unsigned int>(type), cycleTime, actual, rc.getRc());
  return rc;
}

namespace {
// The power sequences that prepare and end a forced speed change, per type.
struct ClockChangeSequences {
  // Types 16 to 128 and the group type share the sequences of type 8; a type not in the table has
  // none, and its forces end in 0x7011.
  kavosc::ClockDomain_t type;
  unsigned int prepare;
  unsigned int done;
};
const ClockChangeSequences kClockChangeSequences[] = {
    {kavosc::CLOCK_DOMAIN_1, kav::sid::PREPARE_CLOCK_CHANGE_1, kav::sid::CLOCK_CHANGE_DONE_1},
    {kavosc::CLOCK_DOMAIN_2, kav::sid::PREPARE_CLOCK_CHANGE_2, kav::sid::CLOCK_CHANGE_DONE_2},
    {kavosc::CLOCK_DOMAIN_4, kav::sid::PREPARE_CLOCK_CHANGE_4, kav::sid::CLOCK_CHANGE_DONE_4},
    {kavosc::CLOCK_DOMAIN_8, kav::sid::PREPARE_CLOCK_CHANGE_8, kav::sid::CLOCK_CHANGE_DONE_8},
    {kavosc::CLOCK_DOMAIN_16, kav::sid::PREPARE_CLOCK_CHANGE_8, kav::sid::CLOCK_CHANGE_DONE_8},
    {kavosc::CLOCK_DOMAIN_32, kav::sid::PREPARE_CLOCK_CHANGE_8, kav::sid::CLOCK_CHANGE_DONE_8},
    {kavosc::CLOCK_DOMAIN_64, kav::sid::PREPARE_CLOCK_CHANGE_8, kav::sid::CLOCK_CHANGE_DONE_8},
    {kavosc::CLOCK_DOMAIN_128, kav::sid::PREPARE_CLOCK_CHANGE_8, kav::sid::CLOCK_CHANGE_DONE_8},
    {kavosc::CLOCK_DOMAIN_GROUP, kav::sid::PREPARE_CLOCK_CHANGE_8, kav::sid::CLOCK_CHANGE_DONE_8},
};

// Linear search in table order; the first row with the type wins.
const ClockChangeSequences* clockChangeSequences(kavosc::ClockDomain_t type) {
  for (const ClockChangeSequences& row : kClockChangeSequences)
    if (row.type == type) return &row;
  return nullptr;
}
}  // namespace

ErrorData ClockDomainRedundancyController::getForceSpeedPrepareSequenceId(kavosc::ClockDomain_t type,
                                                                          unsigned int& sequenceId) {
  const ClockChangeSequences* row = clockChangeSequences(type);
  if (row == nullptr) return failure(kNoSequence, "no clock change sequence for the clock domain type");
  sequenceId = row->prepare;
  return ErrorData();
}

ErrorData ClockDomainRedundancyController::getForceSpeedDoneSequenceId(kavosc::ClockDomain_t type,
                                                                       unsigned int& sequenceId) {
  const ClockChangeSequences* row = clockChangeSequences(type);
  if (row == nullptr) return failure(kNoSequence, "no clock change sequence for the clock domain type");
  sequenceId = row->done;
  return ErrorData();
}

// The sequences run only on cards that are activated and carry a domain of the type; with none
// found the list is empty and the executor is still run on the domains.
ErrorData ClockDomainRedundancyController::forceSpeed(ClockDomainEntry_t& entry, kavosc::ClockDomain_t type,
                                                      unsigned int lower, const PllSpeedPattern& pattern,
                                                      unsigned int upper) {
  unsigned int prepare = 0;
  unsigned int done = 0;
  ErrorData rc = getForceSpeedPrepareSequenceId(type, prepare);
  rc = getForceSpeedDoneSequenceId(type, done);
  if (rc != 0) {
    KAV_TRACE(KAVE, "ClockDomainRedundancyController::forceSpeed type=0x%X no sequences",
              static_cast<unsigned int>(type));
    return rc;
  }
  ExecList<PowerControl> cards = activatedCardsOf(entry.domains);
  // The card list stays locked through both sequences and is released only after the done
  // sequence.
  rc = cards.requestListAccess(kListAccessTimeout);
  if (rc != 0) {
    KAV_TRACE(KAVE, "ClockDomainRedundancyController::forceSpeed list access rc=0x%08X", rc.getRc());
    return rc;
  }
  const ErrorData prepared = PowerSequenceUtil::executePowerSequence(cards, prepare, PowerControllable::OTHER);
  rc = prepared;
  if (prepared == 0) {
    ForceSpeedExecutor forcer(lower, pattern, upper);
    const ErrorData forced = entry.domains.forEachElementDo(forcer);
    // The record takes the new pattern only when the executor succeeded, so a failed force leaves
    // the last pattern the domains were known to run.
    if (forced == 0) entry.info.pllSpeedPattern = pattern;
    rc = forced;
  } else {
    // Not forced. The cards the preparation got through are still brought
    // back by the done sequence.
    KAV_TRACE(KAVE, "ClockDomainRedundancyController::forceSpeed type=0x%X prepare failed rc=0x%08X",
              static_cast<unsigned int>(type), prepared.getRc());
  }
  // The done sequence runs whenever list access was granted, after a failed preparation as well.
  rc = PowerSequenceUtil::executePowerSequence(cards, done, PowerControllable::OTHER);
  cards.releaseListAccess();
  KAV_TRACE_STR(KAVT, "ClockDomainRedundancyController::forceSpeed %s cards=%u lower=%u upper=%u rc=0x%08X",
                pattern.asString(), cards.elementCount(), lower, upper, rc.getRc());
  return rc;
}

// Only the first domain is asked; the others are taken to accept the same candidates. An entry
// without domains gives 0x7009.
ErrorData ClockDomainRedundancyController::getCandidates(ClockDomainEntry_t& entry, unsigned int cycleTime,
                                                         PllSpeedPatternList& candidates) {
  if (entry.domains.elementCount() == 0) return failure(kNoSuchType, "no clock domain of the type");
  return (*entry.domains.begin())->getPossiblePllRangesForCycleTime(cycleTime, candidates);
}

ErrorData ClockDomainRedundancyController::forceTarget(ClockDomainEntry_t& entry, kavosc::ClockDomain_t type,
                                                       const ErrorData& candidatesRc, unsigned int lower,
                                                       const PllSpeedPattern& target, unsigned int upper) {
  // A default PllSpeedPattern, as the candidate filters give when no range matches, is not
  // initialised and stops the force before any power sequence.
  if (!target.isInit()) {
    // No range fits: there is no pattern to write.
    ErrorData rc = candidatesRc;
    rc = failure(kNoPatternInRange, "no PLL range for the cycle times");
    KAV_TRACE(KAVE, "ClockDomainRedundancyController::forceTarget type=0x%X lower=%u upper=%u no range rc=0x%08X",
              static_cast<unsigned int>(type), lower, upper, rc.getRc());
    return rc;
  }
  return forceSpeed(entry, type, lower, target, upper);
}

ErrorData ClockDomainRedundancyController::forceNominalCycleTime(kavosc::ClockDomain_t type, unsigned int minimum,
                                                                 unsigned int nominal, unsigned int maximum,
                                                                 unsigned int& actual) {
  IFOSGuard<const QueryBase> guard(*this);
  actual = kUnknownCycleTime;
  ClockDomainEntry_t* entry = findEntry(type);
  ErrorData rc;
  // Ordering is checked before the type, so bad bounds give 0x7013 even for an unknown type.
  if (minimum > nominal || nominal > maximum) {
    rc = failure(kInconsistentCycleTimes, "minimum, nominal and maximum cycle time out of order");
  } else if (entry == nullptr) {
    rc = failure(kNoSuchType, "no clock domain of the type");
  } else {
    PllSpeedPatternList candidates;
    const ErrorData candidatesRc = getCandidates(*entry, nominal, candidates);
    // Example: minimum and nominal both 10000 ps: minimum becomes 9000 ps, and the chosen range
    // must contain both 9000 ps and the maximum.
    if (minimum == nominal) minimum -= minimum / 10;
    // Candidates are filtered to ranges containing the minimum, then to those also containing the
    // maximum, and the first remaining range gives the target.
    const PllSpeedPattern target = candidates.getPllSpeedPatternListContainingCycleTime(minimum)
                                       .getPllSpeedPatternListContainingCycleTime(maximum)
                                       .getFirstMatchingRange();
    // The possibly lowered minimum is the one passed on as the force's lower bound and written to
    // the trace.
    rc = forceTarget(*entry, type, candidatesRc, minimum, target, maximum);
  }
  setActual(entry, actual);
  KAV_TRACE(KAVT, "ClockDomainRedundancyController::forceNominalCycleTime type=0x%X ct=%u..%u..%u rc=0x%08X",
            static_cast<unsigned int>(type), minimum, nominal, maximum, rc.getRc());
  return rc;
}

ErrorData ClockDomainRedundancyController::forceCycleTimeToSlowestRange(kavosc::ClockDomain_t type,
                                                                        unsigned int cycleTime,
                                                                        unsigned int& actual) {
  return forceCycleTimeToRangeEnd(type, cycleTime, actual, true);
}

ErrorData ClockDomainRedundancyController::forceCycleTimeToFastestRange(kavosc::ClockDomain_t type,
                                                                        unsigned int cycleTime,
                                                                        unsigned int& actual) {
  return forceCycleTimeToRangeEnd(type, cycleTime, actual, false);
}

// Shared by the slowest and fastest forces; only the range chosen and which bound is taken from
// the target differ.
ErrorData ClockDomainRedundancyController::forceCycleTimeToRangeEnd(kavosc::ClockDomain_t type, unsigned int cycleTime,
                                                                    unsigned int& actual, bool slowest) {
  IFOSGuard<const QueryBase> guard(*this);
  actual = kUnknownCycleTime;
  ClockDomainEntry_t* entry = findEntry(type);
  if (entry == nullptr) return failure(kNoSuchType, "no clock domain of the type");
  PllSpeedPatternList candidates;
  const ErrorData candidatesRc = getCandidates(*entry, cycleTime, candidates);
  // The slowest range is forced with no lower bound, the fastest with no
  // upper one.
  const PllSpeedPattern target = slowest ? candidates.getForLowestRange() : candidates.getForHighestRange();
  // The target's own minimal or maximal output cycle time becomes the other bound of the force.
  const unsigned int lower = slowest ? 0 : target.getMinimalOutputCyletimeInPicoSeconds();
  const unsigned int upper = slowest ? target.getMaximalOutputCyletimeInPicoSeconds() : 0;
  const ErrorData rc = forceTarget(*entry, type, candidatesRc, lower, target, upper);
  setActual(entry, actual);
  KAV_TRACE_STR(KAVT, "ClockDomainRedundancyController::forceCycleTimeTo%sRange type=0x%X ct=%u rc=0x%08X",
                slowest ? "Slowest" : "Fastest", static_cast<unsigned int>(type), cycleTime, rc.getRc());
  return rc;
}

// Factory the tree builder calls; both arguments go unused and the new object is handed out
// through its build interface.
BuildBase* createClockDomainRedundancyController(void*, BaseErrorData&) {
  return (new ClockDomainRedundancyController())->getBuildInterface();
}
