/*
 * Keeps the oscillator card sets A and B in the selection recorded in one-byte fields of a
 * redundant state table. A selection marks the current or preferred field with kInProgress before
 * it touches hardware. It then disables both sets' interrupts, writes each set's mode, enables
 * them again, and stores the settled byte with its time. A start-up job, scheduled once both the
 * component-ready and the config-complete events have arrived, reads those fields and completes an
 * interrupted selection or power-down. m_selectionLock, a recursive timed mutex, serialises
 * selections, start-up, clock mode power steps and callers holding requestAccess, while IFOSGuard
 * protects the member flags. Cycle-time and spreading changes go to the selected set's redundancy
 * controller first, then to the other set's.
 */
#include "kav/clock/osc/DynamicOscillatorHandler.h"

#include <ostream>
#include <sys/time.h>

#include "kav/cards/RedundantStateTable.h"
#include "kav/clock/osc/DynamicOscillatorStartupJob.h"
#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/ComponentReadyEventSender.h"
#include "kav/events/ConfigCompleteEventSender.h"
#include "kav/cards/PowerSequenceUtil.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/IFOSReturnCodes.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/runtime/TimedExecutor.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/TreeSearch.h"
#include "kav/tree/search/InstanceOfCriteria.h"

KAV_TREE_CLASS_IMPL(DynamicOscillatorHandler, PowerControllable)

void DynamicOscillatorHandler::dumpXml(std::ostream& os) const {
  // A failed stream gets nothing, not even the base class dump.
  if (!os) return;
  {
    // Members are read under the guard; the base class dump runs after the guard is released.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagBool(os, "m_startupDone", m_startupDone);
    parameterTagBool(os, "m_componentReady", m_componentReady);
    parameterTagBool(os, "m_configComplete", m_configComplete);
    parameterTagBool(os, "m_startupScheduled", m_startupScheduled);
    parameterTagBool(os, "m_startupRunning", m_startupRunning);
    parameterTagBool(os, "m_powerTransition", m_powerTransition);
    parameterTagBool(os, "m_debugMode", m_debugMode);
    parameterTagObjectReference(os, "m_pOscCardSetA", m_pOscCardSetA.asString());
    parameterTagObjectReference(os, "m_pOscCardSetB", m_pOscCardSetB.asString());
    parameterTagObjectReference(os, "m_pRedundantStateTable", m_pRedundantStateTable.asString());
    parameterTagHex(os, "m_previousOscCardSet", static_cast<unsigned int>(m_previousOscCardSet));
    parameterTagDec(os, "m_lastSelectionSeconds", m_lastSelectionSeconds);
    parameterTagDec(os, "m_lastSelectionMicroseconds", m_lastSelectionMicroseconds);
    parameterTagHex(os, "m_componentReadyRegId", static_cast<unsigned int>(m_componentReadyRegId));
    parameterTagHex(os, "m_configCompleteRegId", static_cast<unsigned int>(m_configCompleteRegId));
    classEndTag(os);
  }
  PowerControllable::dumpXml(os);
}

namespace {

const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
// Returned by checkReady, and by readRedundantOscStatus when a set is missing.
const unsigned int kNotReady = 0x700B;
const unsigned int kImpossibleState = 0x7012;
const unsigned int kUnknownSet = 0x7013;
const unsigned int kDomainsDiffer = 0x7251;
const unsigned int kNoSelection = 0x7253;
const unsigned int kNoStatusHandler = 0x7254;
const unsigned int kTransitionRefused = 0x7255;
const unsigned int kModeRefused = 0x7258;
const unsigned int kHandlerLimitMs = 1000;
const unsigned int kStartupAbendMs = 40000;
// Registration ids are compared with zero, so any negative result counts as not registered.
const long kNotRegistered = -1;

// The power steps of the selection's power-down (ClockModeSequence).
const unsigned int kPowerDownStart = 357;
const unsigned int kPowerDownDone = 356;

// Every early return wraps its code with ErrorData::NO_OVERWRITE through this helper.
ErrorData failure(unsigned int rc) { return ErrorData(ErrorData::NO_OVERWRITE, rc); }

// The modes of set A and set B for a settled selection byte; false for
// another byte.
bool modesFor(unsigned char byte, kavosc::OscSetMode_t& a, kavosc::OscSetMode_t& b) {
  // Example: 0x21 gives set A REDUNDANT_SECONDARY and set B REDUNDANT_PRIMARY. Any byte other than
  // these four returns false and leaves a and b untouched.
  switch (byte) {
    case 0x11: a = kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY; b = kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY; return true;
    case 0x21: a = kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY; b = kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY; return true;
    case 0x12: a = kavosc::OSC_SET_MODE_SINGLE; b = kavosc::OSC_SET_MODE_OTHER_SINGLE; return true;
    case 0x22: a = kavosc::OSC_SET_MODE_OTHER_SINGLE; b = kavosc::OSC_SET_MODE_SINGLE; return true;
    default: return false;
  }
}

// The container the object is in: the card sets and the state table are
// its neighbours there (the content is linked into the tree only after its
// initialisation steps).
KavPtr<const QueryBase> enclosingContainer(const QueryBase& object) {
  // Nearest Container above the object. Without one the object itself is returned, and the search
  // covers only its own subtree.
  KavPtr<Container> container =
      seekUp<Container>(KavPtr<const QueryBase>(&object), InstanceOfCriteria(Container::staticGetClassId()));
  return container == nullptr ? KavPtr<const QueryBase>(&object) : KavPtr<const QueryBase>(container);
}

}  // namespace

// Both registration ids start as kNotRegistered, so the first registerEvents registers both
// events.
DynamicOscillatorHandler::DynamicOscillatorHandler()
    : m_startupDone(false),
      m_componentReady(false),
      m_configComplete(false),
      m_startupScheduled(false),
      m_startupRunning(false),
      m_powerTransition(false),
      m_debugMode(false),
      m_previousOscCardSet(0),
      m_lastSelectionSeconds(0),
      m_lastSelectionMicroseconds(0),
      m_componentReadyRegId(kNotRegistered),
      m_configCompleteRegId(kNotRegistered) {}

DynamicOscillatorHandler::~DynamicOscillatorHandler() {}

unsigned char DynamicOscillatorHandler::convertToOscSelectionByte(unsigned int set, unsigned int mode,
                                                                  bool inProgress) {
  // Example: set 0x10, mode 1, not in progress gives 0x11; in progress adds kInProgress. Bits of
  // set outside 0x30 and of mode outside 0x0F are dropped.
  return static_cast<unsigned char>((inProgress ? kInProgress : 0) | (set & 0x30) | (mode & 0x0F));
}

BaseErrorData DynamicOscillatorHandler::init(initSequence::Id_t step) {
  // The base class init always runs first. Its result is replaced on the link step only when
  // something is missing, and always on the register step.
  BaseErrorData rc = PowerControllable::init(step);
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    const KavPtr<const QueryBase> top = enclosingContainer(*this);
    // When two sets report the same value, the later one found replaces the earlier.
    for (const KavPtr<OscCardSet>& set : collectClasstypeInSubTree<OscCardSet>(top, true)) {
      if (set->getOscCardSet() == kavosc::OSC_CARD_SET_A) m_pOscCardSetA = set;
      if (set->getOscCardSet() == kavosc::OSC_CARD_SET_B) m_pOscCardSetB = set;
    }
    // The table must be the only one in the container's subtree; otherwise it is null and the step
    // fails with kNotLinked.
    m_pRedundantStateTable = collectClasstypeInSubTree<RedundantStateTable>(top, true).getSingleton(false);
    if (m_pOscCardSetA == nullptr || m_pOscCardSetB == nullptr || m_pRedundantStateTable == nullptr) {
      KAV_TRACE(KAVE, "DynamicOscillatorHandler::init A=%d B=%d table=%d", m_pOscCardSetA != nullptr,
                m_pOscCardSetB != nullptr, m_pRedundantStateTable != nullptr);
      rc = kNotLinked;
    }
  }
  if (step == initSequence::INIT_REGISTER_EVENTS) rc = registerEvents();
  return rc;
}

BaseErrorData DynamicOscillatorHandler::terminate(terminateSequence::Id_t step) {
  // Deregisters at its step. Unlinking clears all three links under the guard, and the base class
  // terminate runs last.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) deregisterEvents();
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_pOscCardSetA = m_pOscCardSetB = KavPtr<OscCardSet>();
    m_pRedundantStateTable = KavPtr<StateTableInterface>();
  }
  return PowerControllable::terminate(step);
}

BaseErrorData DynamicOscillatorHandler::registerEvents() {
  IFOSGuard<const QueryBase> guard(*this);
  BaseErrorData rc;
  // The ready event is keyed by the table's instance id, so only that table's readiness counts,
  // and it can be registered only once the table is linked.
  if (m_componentReadyRegId == kNotRegistered && m_pRedundantStateTable != nullptr) {
    const ComponentReadyEvent::EventType table = m_pRedundantStateTable->getInstanceId();
    m_componentReadyRegId = registerForEvent<ComponentReadyEvent, DynamicOscillatorHandler>(
        ComponentReadyEventSender::getInstance()->getEventSource(), &m_componentReadyRouter, table, this,
        &DynamicOscillatorHandler::handleComponentReadyEvent, true);
  }
  // Each registration is skipped when already held, so a call after one failed retries only the
  // one still at kNotRegistered.
  if (m_configCompleteRegId == kNotRegistered) {
    const ConfigCompleteEvent::EventType complete = ConfigCompleteEvent::CONFIG_COMPLETE;
    m_configCompleteRegId = registerForEvent<ConfigCompleteEvent, DynamicOscillatorHandler>(
        ConfigCompleteEventSender::getInstance()->getEventSource(), &m_configCompleteRouter, complete, this,
        &DynamicOscillatorHandler::handleConfigCompleteEvent, true);
  }
  // A missing table leaves the ready id negative, so this step then returns kMissing.
  if (m_componentReadyRegId < 0 || m_configCompleteRegId < 0) rc = kMissing;
  return rc;
}

void DynamicOscillatorHandler::deregisterEvents() {
  long ready, complete;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // The ids are taken and reset under the guard; deregistration runs outside it, since both
    // event handlers take the guard themselves.
    ready = m_componentReadyRegId;
    complete = m_configCompleteRegId;
    m_componentReadyRegId = m_configCompleteRegId = kNotRegistered;
  }
  // Negative ids are skipped, so a second call does nothing.
  if (ready >= 0) m_componentReadyRouter.deregisterFromEvent(ready);
  if (complete >= 0) m_configCompleteRouter.deregisterFromEvent(complete);
}

KavPtr<OscCardSet> DynamicOscillatorHandler::getOscCardSet(kavosc::OscCardSet_t set) const {
  IFOSGuard<const QueryBase> guard(*this);
  if (set == kavosc::OSC_CARD_SET_A) return m_pOscCardSetA;
  if (set == kavosc::OSC_CARD_SET_B) return m_pOscCardSetB;
  // Any value other than A or B gives an empty pointer.
  return KavPtr<OscCardSet>();
}

// --- the state table -----------------------------------------------------

ErrorData DynamicOscillatorHandler::readOscSelectionByteFromRedundantStateTable(unsigned int field,
                                                                                unsigned char& value) const {
  KavPtr<StateTableInterface> table;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // The table pointer is copied under the guard; the read itself runs outside it.
    table = m_pRedundantStateTable;
  }
  // Zeroed first, so a missing table yields 0, which the callers treat as no selection recorded.
  value = 0;
  if (table == nullptr) return failure(kMissing);
  // Reads one byte at offset 0 of the field.
  return table->readField(field, &value, 1, 0);
}

ErrorData DynamicOscillatorHandler::writeOscSelectionByteToRedundantStateTable(unsigned int field,
                                                                               unsigned char value) {
  KavPtr<StateTableInterface> table;
  {
    IFOSGuard<const QueryBase> guard(*this);
    table = m_pRedundantStateTable;
  }
  if (table == nullptr) return failure(kMissing);
  const ErrorData rc = table->writeField(field, &value, 1, 0);
  KAV_TRACE(KAVT, "DynamicOscillatorHandler: field %u = 0x%02X rc=0x%08X", field, value, rc.getRc());
  return rc;
}

ErrorData DynamicOscillatorHandler::readDebugModeFromRedundantStateTable(bool& debugMode) const {
  unsigned char value = 0;
  const ErrorData rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_DEBUG_MODE_FIELD, value);
  // Any nonzero byte means debug mode. A missing table leaves the byte 0, so the mode is off.
  debugMode = value != 0;
  return rc;
}

ErrorData DynamicOscillatorHandler::writeDebugModeToRedundantStateTable(bool debugMode) {
  return writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_DEBUG_MODE_FIELD, debugMode ? 1 : 0);
}

ErrorData DynamicOscillatorHandler::setDebugMode(bool debugMode) {
  // The member is set whatever the table write returned. Without a status handler the result is
  // kNoStatusHandler, although the table and member are already updated.
  ErrorData rc = writeDebugModeToRedundantStateTable(debugMode);
  {
    IFOSGuard<const QueryBase> guard(*this);
    m_debugMode = debugMode;
  }
  KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
  if (handler == nullptr) return failure(kNoStatusHandler);
  handler->setDebugMode(debugMode);
  return rc;
}

// --- checks --------------------------------------------------------------

ErrorData DynamicOscillatorHandler::checkReady() const {
  IFOSGuard<const QueryBase> guard(*this);
  // A start-up queued but not yet running would otherwise find a caller's
  // selection in place of the one it is to complete.
  if (m_startupScheduled && !m_startupRunning) return failure(kNotReady);
  // Ready once start-up has finished, or once both events have arrived. The second case also lets
  // the start-up's own selection pass, because m_startupRunning is then set.
  if (m_startupDone || (m_componentReady && m_configComplete)) return ErrorData();
  return failure(kNotReady);
}

// Transition table. From 0x00 any of the four settled bytes is allowed. From a redundant byte
// (0x11, 0x21) only a single one (0x12, 0x22). From 0x12 only 0x11, and from 0x22 only 0x21.
// Example: 0x12 to 0x22 gives kTransitionRefused. Any other current byte is logged and gives
// kImpossibleState.
ErrorData DynamicOscillatorHandler::checkForValidSelection(unsigned char current, unsigned char next) {
  bool allowed = false;
  switch (current) {
    case 0x00:
      allowed = next == 0x11 || next == 0x12 || next == 0x21 || next == 0x22;
      break;
    case 0x11:
    case 0x21:
      allowed = next == 0x12 || next == 0x22;
      break;
    case 0x12:
      allowed = next == 0x11;
      break;
    case 0x22:
      allowed = next == 0x21;
      break;
    default: {
      ErrorData rc = failure(kImpossibleState);
      rc.microcodeLog("kav/DynamicOscillatorHandler", __LINE__, "This state should not be reached!", 2, false);
      return rc;
    }
  }
  return allowed ? ErrorData() : failure(kTransitionRefused);
}

ErrorData DynamicOscillatorHandler::checkForValidMode(unsigned char next) {
  // The info of both sets is read and traced before any decision, so the trace shows the read
  // codes even when the result is a refusal.
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  if (a == nullptr || b == nullptr) return failure(kMissing);
  OscCardSet::OscCardSetInfo_t infoA, infoB;
  const ErrorData readA = a->getInfo(infoA);
  const ErrorData readB = b->getInfo(infoB);
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::checkForValidMode 0x%02X A: control %d/%d rc=0x%08X B: control %d/%d rc=0x%08X",
            next, infoA.oscCtrlPresent, infoA.oscCtrlActive, readA.getRc(), infoB.oscCtrlPresent, infoB.oscCtrlActive,
            readB.getRc());
  // A failed info read, a byte outside the four settled ones, or a mode the set's info does not
  // allow all give kModeRefused.
  if (readA != 0 || readB != 0) return failure(kModeRefused);
  kavosc::OscSetMode_t modeA, modeB;
  if (!modesFor(next, modeA, modeB)) return failure(kModeRefused);
  if (!OscCardSet::isValidModeForOscCardSet(modeA, infoA) || !OscCardSet::isValidModeForOscCardSet(modeB, infoB))
    return failure(kModeRefused);
  // A redundant byte also needs equal info on both sets; otherwise the result is kDomainsDiffer.
  if ((next == 0x11 || next == 0x21) && infoA != infoB) return failure(kDomainsDiffer);
  return ErrorData();
}

// Order of checks: readiness, both sets linked, then the current byte read.
ErrorData DynamicOscillatorHandler::checkSelectOscillator(kavosc::OscCardSet_t set, kavosc::OscSelectionMode_t mode) {
  ErrorData rc = checkReady();
  if (rc != 0) return rc;
  if (getOscCardSet(kavosc::OSC_CARD_SET_A) == nullptr || getOscCardSet(kavosc::OSC_CARD_SET_B) == nullptr)
    return failure(kMissing);
  unsigned char current = 0;
  rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, current);
  if (rc != 0) return rc;
  const unsigned char next = convertToOscSelectionByte(set, mode, false);
  // Selecting the recorded byte again needs no further check.
  if (next == current) return ErrorData();
  // The transition table applies only to a settled current byte. A current byte carrying
  // kInProgress is an interrupted selection, which may be completed toward any target.
  if ((current & kInProgress) == 0) {
    rc = checkForValidSelection(current, next);
    if (rc != 0) return rc;
  }
  // The mode check runs for every target that differs from the current byte.
  return checkForValidMode(next);
}

// --- selection -----------------------------------------------------------

ErrorData DynamicOscillatorHandler::selectOscillator(kavosc::OscCardSet_t set, kavosc::OscSelectionMode_t mode,
                                                     bool preferred) {
  // The mutex is recursive, so a caller already holding it through requestAccess, like the
  // exported select, can enter here.
  std::lock_guard<std::recursive_timed_mutex> selection(m_selectionLock);
  return selectOscillatorLocked(set, mode, preferred);
}

// Disables both sets' interrupts; the domain list and the byte are not used.
ErrorData DynamicOscillatorHandler::prepareSelectOscillator(ExecList<ClockDomain>&, unsigned char) {
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  if (a == nullptr || b == nullptr) return failure(kMissing);
  ErrorData rc;
  rc = a->disableInterrupts();
  rc = b->disableInterrupts();
  return rc;
}

// Enables both sets' interrupts again; this runs after every attempt, including one whose prepare
// failed.
ErrorData DynamicOscillatorHandler::finalizeSelectOscillator(ExecList<ClockDomain>&, unsigned char) {
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  if (a == nullptr || b == nullptr) return failure(kMissing);
  ErrorData rc;
  rc = a->enableInterrupts();
  rc = b->enableInterrupts();
  return rc;
}

ErrorData DynamicOscillatorHandler::writeModes(unsigned char next, unsigned char previous) {
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  if (a == nullptr || b == nullptr) return failure(kMissing);
  ErrorData rc;
  // The set named by the previous byte's set bits is written first for a single byte; otherwise
  // the set that becomes primary or single is written first. Bytes outside the four give
  // kModeRefused with no write.
  switch (next) {
    case 0x11:
      rc = a->writeMode(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY);
      rc = b->writeMode(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY);
      break;
    case 0x21:
      rc = b->writeMode(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY);
      rc = a->writeMode(kavosc::OSC_SET_MODE_REDUNDANT_SECONDARY);
      break;
    case 0x12:
      if ((previous & 0x30) == kavosc::OSC_CARD_SET_A) {
        rc = a->writeMode(kavosc::OSC_SET_MODE_SINGLE);
        rc = b->writeMode(kavosc::OSC_SET_MODE_OTHER_SINGLE);
      } else {
        rc = b->writeMode(kavosc::OSC_SET_MODE_OTHER_SINGLE);
        rc = a->writeMode(kavosc::OSC_SET_MODE_SINGLE);
      }
      break;
    case 0x22:
      if ((previous & 0x30) == kavosc::OSC_CARD_SET_B) {
        rc = b->writeMode(kavosc::OSC_SET_MODE_SINGLE);
        rc = a->writeMode(kavosc::OSC_SET_MODE_OTHER_SINGLE);
      } else {
        rc = a->writeMode(kavosc::OSC_SET_MODE_OTHER_SINGLE);
        rc = b->writeMode(kavosc::OSC_SET_MODE_SINGLE);
      }
      break;
    default:
      rc = kModeRefused;
      break;
  }
  return rc;
}

ErrorData DynamicOscillatorHandler::selectOscillatorLocked(kavosc::OscCardSet_t set, kavosc::OscSelectionMode_t mode,
                                                           bool preferred) {
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::selectOscillator set=0x%02X mode=%u preferred=%d", set, mode, preferred);
  // Refusals return here, before any field is marked.
  ErrorData rc = checkSelectOscillator(set, mode);
  if (rc != 0) return rc;
  const unsigned char next = convertToOscSelectionByte(set, mode, false);
  unsigned char current = 0;
  rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, current);
  if (rc != 0) return rc;
  // Same byte: only the preferred field is written. This removes a preferred mark left by an
  // interrupted selection whose hardware part already finished.
  if (next == current) {
    if (preferred) rc = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, next);
    return rc;
  }
  // Preferred selections mark the preferred field; other selections mark the current field.
  const unsigned int marked = preferred ? kav::sid::OSC_PREFERRED_SELECTION_FIELD : kav::sid::OSC_CURRENT_SELECTION_FIELD;
  // For the current field the byte just read is the one to restore, so it is read again only for
  // the preferred field.
  unsigned char markedBefore = current;
  // The byte to restore on failure must be known before it is marked.
  if (preferred) rc = readOscSelectionByteFromRedundantStateTable(marked, markedBefore);
  if (rc != 0) return rc;
  // The mark is written before any hardware access; a failed write returns with nothing touched.
  rc = writeOscSelectionByteToRedundantStateTable(marked, convertToOscSelectionByte(set, mode, true));
  if (rc != 0) return rc;

  // Passed empty to prepare and finalize.
  ExecList<ClockDomain> domains;
  bool modesTouched = false;
  ErrorData prepared = prepareSelectOscillator(domains, next);
  if (prepared != 0) {
    prepared.microcodeLog("kav/DynamicOscillatorHandler", __LINE__, "Failed to prepare Oscillator select operation!",
                          2, false);
    rc = prepared;
  } else {
    modesTouched = true;
    rc = writeModes(next, current);
  }
  // True only when prepare succeeded and writeModes returned 0.
  const bool modesWritten = modesTouched && rc == 0;
  // Finalize runs unconditionally, so interrupts that prepare disabled come back on after a failed
  // prepare or mode write too.
  ErrorData finalized = finalizeSelectOscillator(domains, next);
  if (finalized != 0) {
    finalized.microcodeLog("kav/DynamicOscillatorHandler", __LINE__,
                           "Failed to finalize Oscillator select operation!", 2, false);
    rc = finalized;
  }

  if (modesWritten) {
    // Every set runs in its new mode: the selection has happened, also when
    // its interrupts could not all be enabled again (that failure is
    // returned and was logged above).
    ErrorData stored = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, next);
    struct timeval now = {0, 0};
    const bool timed = gettimeofday(&now, nullptr) == 0;
    {
      IFOSGuard<const QueryBase> guard(*this);
      // The set bits of the byte before the change. Example: 0x11 to 0x12 records 0x10.
      m_previousOscCardSet = current & 0x30;
      // A failed gettimeofday records 0 for both parts.
      m_lastSelectionSeconds = timed ? static_cast<unsigned int>(now.tv_sec) : 0;
      m_lastSelectionMicroseconds = timed ? static_cast<unsigned int>(now.tv_usec) : 0;
    }
    // The preferred field is written only after the current one has been stored.
    if (preferred) stored = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, next);
    // A finalize failure already in rc is kept; otherwise rc takes the last table write's code.
    if (rc == 0) rc = stored;
  } else {
    // Before any mode was written the hardware still runs the previous
    // selection: the mark is taken back. Once a mode write failed the sets
    // run partly in the new selection and partly in the old one: the mark
    // stays, so that the field never names a selection the hardware does
    // not run, and the next start completes the selection.
    if (!modesTouched) {
      // Restores the byte read before marking; a failed restore is only traced.
      ErrorData restored = writeOscSelectionByteToRedundantStateTable(marked, markedBefore);
      if (restored != 0)
        KAV_TRACE(KAVE, "DynamicOscillatorHandler::selectOscillator field %u not restored rc=0x%08X", marked,
                  restored.getRc());
    }
    ErrorData aborted = rc;
    aborted.microcodeLog("kav/DynamicOscillatorHandler", __LINE__, "Oscillator select operation aborted!", 2, false);
  }
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::selectOscillator 0x%02X -> 0x%02X rc=0x%08X", current, next, rc.getRc());
  return rc;
}

ErrorData DynamicOscillatorHandler::disableCardSet(kavosc::OscCardSet_t failed) {
  // Values other than A and B are refused before the lock is taken.
  if (failed != kavosc::OSC_CARD_SET_A && failed != kavosc::OSC_CARD_SET_B) return failure(kUnknownSet);
  // The mode read and the selection are one step: no other selection in
  // between.
  std::lock_guard<std::recursive_timed_mutex> selection(m_selectionLock);
  unsigned char current = 0;
  ErrorData rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, current);
  if (rc != 0) return rc;
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::disableCardSet 0x%02X current=0x%02X", failed, current);
  // Only a redundant selection changes; a single or empty one returns the read's code without a
  // selection.
  if ((current & 0x0F) != kavosc::OSC_SELECTION_REDUNDANT) return rc;
  const kavosc::OscCardSet_t other =
      failed == kavosc::OSC_CARD_SET_A ? kavosc::OSC_CARD_SET_B : kavosc::OSC_CARD_SET_A;
  // Selects the other set alone, not as preferred, so the preferred field is untouched; the lock
  // held here is taken again inside.
  return selectOscillatorLocked(other, kavosc::OSC_SELECTION_SINGLE, false);
}

ErrorData DynamicOscillatorHandler::disableCard(unsigned int slotId) {
  {
    IFOSGuard<const QueryBase> guard(*this);
    // From power-down start until power-down done or STATE_ON, card failures change no selection
    // and report success.
    if (m_powerTransition) {
      KAV_TRACE(KAVT, "DynamicOscillatorHandler::disableCard 0x%08X: power transition", slotId);
      return ErrorData();
    }
  }
  KavPtr<OscCardSet> set = getOscCardSetForSlotId(slotId);
  // A slot in neither set gives kUnknownSet.
  if (set == nullptr) return failure(kUnknownSet);
  return disableCardSet(set->getOscCardSet());
}

KavPtr<OscCardSet> DynamicOscillatorHandler::getOscCardSetForSlotId(unsigned int slotId) const {
  IFOSGuard<const QueryBase> guard(*this);
  // A is checked before B; the first set containing the slot is returned.
  for (const KavPtr<OscCardSet>& set : {m_pOscCardSetA, m_pOscCardSetB})
    if (set != nullptr && set->containsSlotId(slotId)) return set;
  return KavPtr<OscCardSet>();
}

KavPtr<OscCardSet> DynamicOscillatorHandler::getOscCardSetWithMode(kavosc::OscSetMode_t mode) const {
  IFOSGuard<const QueryBase> guard(*this);
  for (const KavPtr<OscCardSet>& set : {m_pOscCardSetA, m_pOscCardSetB}) {
    kavosc::OscSetMode_t setMode = kavosc::OSC_SET_MODE_NONE;
    // A set whose mode read fails is skipped; A is checked before B.
    if (set != nullptr && set->readMode(setMode) == 0 && setMode == mode) return set;
  }
  return KavPtr<OscCardSet>();
}

bool DynamicOscillatorHandler::hasOscCardSetMode(kavosc::OscSetMode_t mode) const {
  return getOscCardSetWithMode(mode) != nullptr;
}

// --- start-up --------------------------------------------------------------

ErrorData DynamicOscillatorHandler::handleDebugModeState() {
  bool debugMode = false;
  // The member and the status handler follow the table even when the read failed, and are then
  // off.
  ErrorData rc = readDebugModeFromRedundantStateTable(debugMode);
  {
    IFOSGuard<const QueryBase> guard(*this);
    m_debugMode = debugMode;
  }
  KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
  // Without a status handler only the member is updated, and no error is returned.
  if (handler != nullptr) handler->setDebugMode(debugMode);
  if (debugMode) KAV_TRACE(KAVT, "DynamicOscillatorHandler::handleStartup(): oscillator feature is in debug mode");
  return rc;
}

ErrorData DynamicOscillatorHandler::handleUncompletedModeChanges() {
  // Taken again when called from handleStartup, which the recursive mutex allows.
  std::lock_guard<std::recursive_timed_mutex> selection(m_selectionLock);
  unsigned char preferred = 0, current = 0;
  ErrorData rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, preferred);
  if (rc == 0) rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, current);
  // Either field unreadable: nothing is done.
  if (rc != 0) return rc;
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  if (a == nullptr || b == nullptr) return failure(kMissing);
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::handleUncompletedModeChanges preferred=0x%02X current=0x%02X", preferred,
            current);
  // kInProgress alone is the power-down mark switchForPwrCtrl writes; the power-down is completed.
  if (preferred == kInProgress) {
    rc = completePowerDown();
  } else if ((preferred & kInProgress) != 0) {
    // An interrupted preferred selection is redone from the set and mode bits. If the hardware
    // part had finished, the same-byte path only rewrites the preferred field.
    rc = selectOscillatorLocked(static_cast<kavosc::OscCardSet_t>(preferred & 0x30),
                                static_cast<kavosc::OscSelectionMode_t>(preferred & 0x0F), true);
  } else if ((current & kInProgress) == 0) {
    // Settled current byte: the modes of a valid byte are set up again. Byte 0 gets no setup, but
    // spreading still starts on both sets.
    kavosc::OscSetMode_t modeA, modeB;
    if (modesFor(current, modeA, modeB) && checkForValidMode(current) == 0) {
      rc = a->performInitialSetup(modeA);
      rc = b->performInitialSetup(modeB);
    }
    for (const KavPtr<OscCardSet>& set : {a, b}) {
      ExecList<ClockDomain> domains;
      // Each set's available domains are collected into its own list for its controller's
      // spreading.
      rc = set->addAvailableClockDomainToExecList(domains);
      KavPtr<ClockDomainRedundancyController> controller = set->getClockDomainRedundancyController();
      if (controller != nullptr) rc = controller->startSpreading(domains);
    }
  } else {
    // The current byte carries kInProgress: the selection is redone as not preferred. The check
    // skips the transition table for this byte, and the unmarked target never equals it, so the
    // modes are written again.
    rc = selectOscillatorLocked(static_cast<kavosc::OscCardSet_t>(current & 0x30),
                                static_cast<kavosc::OscSelectionMode_t>(current & 0x0F), false);
  }
  return rc;
}

ErrorData DynamicOscillatorHandler::handleStartup() {
  std::lock_guard<std::recursive_timed_mutex> selection(m_selectionLock);
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Set before any selection, so checkReady does not refuse the start-up's own selection as
    // scheduled-but-not-running.
    m_startupRunning = true;
  }
  ErrorData rc = handleDebugModeState();
  rc = handleUncompletedModeChanges();
  // Both controllers are initialised after the mode changes; a missing set or controller gives
  // kMissing.
  for (kavosc::OscCardSet_t which : {kavosc::OSC_CARD_SET_A, kavosc::OSC_CARD_SET_B}) {
    KavPtr<OscCardSet> set = getOscCardSet(which);
    KavPtr<ClockDomainRedundancyController> controller =
        set == nullptr ? KavPtr<ClockDomainRedundancyController>() : set->getClockDomainRedundancyController();
    if (controller == nullptr)
      rc = kMissing;
    else
      rc = controller->initializeClockDomainRedundancyController();
  }
  IFOSGuard<const QueryBase> guard(*this);
  // Done only on success. The scheduled and running flags are cleared in every case, so
  // startupIfReady can schedule again.
  if (rc == 0) m_startupDone = true;
  m_startupScheduled = false;
  m_startupRunning = false;
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::handleStartup rc=0x%08X", rc.getRc());
  return rc;
}

void DynamicOscillatorHandler::runStartup() {
  ErrorData rc = handleStartup();
  // The job entry point; a failed start-up is logged, not retried here.
  if (rc != 0) rc.microcodeLog("kav/DynamicOscillatorHandler", __LINE__, "Error in DynamicOscillatorHandler::handleStartup()", 2, false);
}

void DynamicOscillatorHandler::startupIfReady() {
  IFOSGuard<const QueryBase> guard(*this);
  // Needs both events and no job already queued or running.
  if (!m_componentReady || !m_configComplete || m_startupScheduled) return;
  // The start-up may complete a selection with its waits: it runs on the
  // job thread, not in the event callback.
  m_startupScheduled = true;
  // The guard is held while the job is inserted, so two events cannot both schedule.
  const unsigned int id = TimedExecutor::getInstance()->insertJob(
      new DynamicOscillatorStartupJob(KavPtr<DynamicOscillatorHandler>(this)), 0, 0, kStartupAbendMs);
  // Refused (the services are going down): a later event schedules it.
  if (id == 0) m_startupScheduled = false;
}

// Runs under a SoftDogInt of kHandlerLimitMs. Whichever of the two events arrives second schedules
// the start-up; a repeat finds it scheduled.
void DynamicOscillatorHandler::handleComponentReadyEvent(const ComponentReadyEvent&) {
  SoftDogInt dog(kHandlerLimitMs, "handleComponentReadyEvent");
  {
    IFOSGuard<const QueryBase> guard(*this);
    m_componentReady = true;
  }
  startupIfReady();
}

void DynamicOscillatorHandler::handleConfigCompleteEvent(const ConfigCompleteEvent&) {
  SoftDogInt dog(kHandlerLimitMs, "handleConfigCompleteEvent");
  {
    IFOSGuard<const QueryBase> guard(*this);
    m_configComplete = true;
  }
  startupIfReady();
}

// Read under the guard; true only after a start-up with a zero result.
bool DynamicOscillatorHandler::isStartupDone() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_startupDone;
}

unsigned int DynamicOscillatorHandler::getPreviousOscCardSet() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_previousOscCardSet;
}

// --- power control -----------------------------------------------------------

ErrorData DynamicOscillatorHandler::checkPrecondition(unsigned int sequenceId, SequenceType_t type) {
  // Only a clock power-on needs a recorded selection; every other sequence and type passes.
  // Example: current byte 0 gives kNoSelection.
  if (sequenceId != kav::sid::CLOCK_POWER_SEQUENCE || type != POWER_ON) return ErrorData();
  unsigned char current = 0;
  ErrorData rc = readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, current);
  if (rc != 0) return rc;
  return current == 0 ? failure(kNoSelection) : ErrorData();
}

ErrorData DynamicOscillatorHandler::switchForPwrCtrl(unsigned int sequence, unsigned int step) {
  // Any other sequence, and below any other step, gives kNotLinked.
  if (sequence != kav::sid::CLOCK_MODE_SEQUENCE) return failure(kNotLinked);
  // A selection under way finishes first: its last write of the current
  // byte would otherwise cover the power-down's mark.
  std::lock_guard<std::recursive_timed_mutex> selection(m_selectionLock);
  ErrorData written;
  if (step == kPowerDownStart) {
    // Preferred is marked first: a restart between the two writes still finds preferred equal to
    // kInProgress and completes the power-down.
    written = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, kInProgress);
    written = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, kInProgress);
    IFOSGuard<const QueryBase> guard(*this);
    m_powerTransition = true;
  } else if (step == kPowerDownDone) {
    // Current is cleared first, preferred last. A restart in between still finds the mark, and
    // completePowerDown writes the same zeros again.
    written = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, 0);
    written = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, 0);
    IFOSGuard<const QueryBase> guard(*this);
    m_powerTransition = false;
  } else if (step == kav::sid::STATE_ON) {
    IFOSGuard<const QueryBase> guard(*this);
    m_powerTransition = false;
  } else {
    return failure(kNotLinked);
  }
  // A failed write is only traced.
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::switchForPwrCtrl step=%u rc=0x%08X", step, written.getRc());
  // Once the step is recognised the result is success; write failures appear only in the trace.
  return ErrorData();
}

ErrorData DynamicOscillatorHandler::switchBothSetsOff() {
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  if (a == nullptr || b == nullptr) return failure(kMissing);
  ErrorData rc;
  rc = a->writeMode(kavosc::OSC_SET_MODE_NONE);
  rc = b->writeMode(kavosc::OSC_SET_MODE_NONE);
  return rc;
}

// Both sets are switched off, then the fields are zeroed in the same order as the done step.
ErrorData DynamicOscillatorHandler::completePowerDown() {
  ErrorData rc = switchBothSetsOff();
  rc = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, 0);
  rc = writeOscSelectionByteToRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, 0);
  return rc;
}

ErrorData DynamicOscillatorHandler::deselectAll(ExecList<PowerControl>& cards) {
  std::lock_guard<std::recursive_timed_mutex> selection(m_selectionLock);
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::deselectAll cards=%u", cards.elementCount());
  // Marked first: a power-down cut short is completed at the next start.
  switchForPwrCtrl(kav::sid::CLOCK_MODE_SEQUENCE, kPowerDownStart);
  ErrorData rc = PowerSequenceUtil::executePowerSequence(cards, kav::sid::CLOCK_POWER_SEQUENCE, POWER_OFF);
  // The clocks are off (or going off after a failed step): no set runs a
  // mode any more, whatever the sequence returned.
  rc = switchBothSetsOff();
  // The mark stays while the sequence failed.
  if (rc == 0) switchForPwrCtrl(kav::sid::CLOCK_MODE_SEQUENCE, kPowerDownDone);
  KAV_TRACE(KAVT, "DynamicOscillatorHandler::deselectAll rc=0x%08X", rc.getRc());
  return rc;
}

BaseErrorData DynamicOscillatorHandler::requestAccess(int timeout) const {
  // 0 and -1 block until the lock is free. Other values wait that many milliseconds; a negative
  // one only tries once. A timeout returns IFOS_RC_MUTEX_TIMEOUT.
  if (timeout == 0 || timeout == -1) {
    m_selectionLock.lock();
    return BaseErrorData();
  }
  if (m_selectionLock.try_lock_for(std::chrono::milliseconds(timeout))) return BaseErrorData();
  KAV_TRACE(KAVE, "DynamicOscillatorHandler::requestAccess timed out after %d ms", timeout);
  return BaseErrorData(BaseErrorData::NO_OVERWRITE, static_cast<unsigned int>(IFOS_RC_MUTEX_TIMEOUT));
}

BaseErrorData DynamicOscillatorHandler::releaseAccess() const {
  // Undoes one successful requestAccess; it must be called on the same thread that took the lock,
  // once for each success.
  m_selectionLock.unlock();
  return BaseErrorData();
}

// --- pass-through ------------------------------------------------------------

ErrorData DynamicOscillatorHandler::readRedundantOscStatus(kavosc::RedundantOscillatorStatus_t& status) {
  const ErrorData ready = checkReady();
  if (ready != 0) return ready;
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  // A missing set gives kNotReady.
  if (a == nullptr || b == nullptr) return failure(kNotReady);
  unsigned char current = 0, preferred = 0;
  const ErrorData readCurrent =
      readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_CURRENT_SELECTION_FIELD, current);
  const ErrorData readPreferred =
      readOscSelectionByteFromRedundantStateTable(kav::sid::OSC_PREFERRED_SELECTION_FIELD, preferred);
  // An unreadable field is reported as 0. The status is still filled in, and kImpossibleState is
  // returned before any card is read.
  if (readCurrent != 0) current = 0;
  if (readPreferred != 0) preferred = 0;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // Example: current 0x21 gives set 0x20 and mode 1.
    status.currentOscCardSet = current & 0x30;
    status.currentSelectionMode = current & 0x0F;
    status.preferredOscCardSet = preferred & 0x30;
    status.preferredSelectionMode = preferred & 0x0F;
    status.previousOscCardSet = m_previousOscCardSet;
    status.lastSelectionSeconds = m_lastSelectionSeconds;
    status.lastSelectionMicroseconds = m_lastSelectionMicroseconds;
    status.debugMode = m_debugMode;
  }
  if (readCurrent != 0 || readPreferred != 0) return failure(kImpossibleState);
  ErrorData rc;
  // Emptied first; set A's cards are appended, then set B's.
  status.cards.clear();
  rc = a->readOscCardStates(status.cards);
  rc = b->readOscCardStates(status.cards);
  rc = a->readOscControlStatus(status.controlA);
  rc = b->readOscControlStatus(status.controlB);
  return rc;
}

ErrorData DynamicOscillatorHandler::readSynchLostCounts(kavosc::OscCardSet_t set, unsigned int group,
                                                        kavstl::vector<unsigned int>& counts) {
  // An unknown set gives kUnknownSet.
  KavPtr<OscCardSet> target = getOscCardSet(set);
  if (target == nullptr) return failure(kUnknownSet);
  return target->readSynchLostCounts(group, counts);
}

ErrorData DynamicOscillatorHandler::setPropagationMode(kavosc::OscCardSet_t set, unsigned int group,
                                                       const kavstl::vector<kavosc::SwitchoverPropagationMode_t>& modes) {
  KavPtr<OscCardSet> target = getOscCardSet(set);
  if (target == nullptr) return failure(kUnknownSet);
  return target->setPropagationMode(group, modes);
}

ErrorData DynamicOscillatorHandler::disableAllPropagation() {
  ErrorData rc;
  for (kavosc::OscCardSet_t which : {kavosc::OSC_CARD_SET_A, kavosc::OSC_CARD_SET_B}) {
    KavPtr<OscCardSet> set = getOscCardSet(which);
    rc = set == nullptr ? failure(kMissing) : set->disableAllPropagation();
  }
  return rc;
}

ErrorData DynamicOscillatorHandler::getReadyRedundantPrimary(KavPtr<OscCardSet>& set) const {
  const ErrorData rc = checkReady();
  // The set is null when not ready, or when no set reads as REDUNDANT_PRIMARY. The callers then
  // return this code, which in the second case is checkReady's success.
  set = rc == 0 ? getOscCardSetWithMode(kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY) : KavPtr<OscCardSet>();
  return rc;
}

ErrorData DynamicOscillatorHandler::readSynchLostCounts(unsigned int group, kavstl::vector<unsigned int>& counts) {
  KavPtr<OscCardSet> target;
  const ErrorData rc = getReadyRedundantPrimary(target);
  return target == nullptr ? rc : target->readSynchLostCounts(group, counts);
}

ErrorData DynamicOscillatorHandler::setPropagationMode(
    unsigned int group, const kavstl::vector<kavosc::SwitchoverPropagationMode_t>& modes) {
  KavPtr<OscCardSet> target;
  const ErrorData rc = getReadyRedundantPrimary(target);
  return target == nullptr ? rc : target->setPropagationMode(group, modes);
}

ErrorData DynamicOscillatorHandler::disablePropagationOfSelectedSet() {
  KavPtr<OscCardSet> target;
  const ErrorData rc = getReadyRedundantPrimary(target);
  return target == nullptr ? rc : target->disableAllPropagation();
}

// --- speed and spreading ---------------------------------------------------------

ErrorData DynamicOscillatorHandler::getReadyControllers(KavPtr<ClockDomainRedundancyController>& selected,
                                                     KavPtr<ClockDomainRedundancyController>& other) const {
  const ErrorData ready = checkReady();
  if (ready != 0) return ready;
  KavPtr<OscCardSet> a = getOscCardSet(kavosc::OSC_CARD_SET_A);
  KavPtr<OscCardSet> b = getOscCardSet(kavosc::OSC_CARD_SET_B);
  kavosc::OscSetMode_t modeB = kavosc::OSC_SET_MODE_NONE;
  // B counts as selected when its mode reads REDUNDANT_PRIMARY or SINGLE. Otherwise A is taken,
  // including when B is missing or its read fails.
  if (b != nullptr) b->readMode(modeB);
  const bool bSelected =
      modeB == kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY || modeB == kavosc::OSC_SET_MODE_SINGLE;
  KavPtr<OscCardSet> first = bSelected ? b : a;
  KavPtr<OscCardSet> second = bSelected ? a : b;
  selected = first == nullptr ? KavPtr<ClockDomainRedundancyController>() : first->getClockDomainRedundancyController();
  other = second == nullptr ? KavPtr<ClockDomainRedundancyController>() : second->getClockDomainRedundancyController();
  // Only a missing selected controller fails; the other one may be null.
  return selected == nullptr ? failure(kMissing) : ErrorData();
}

ErrorData DynamicOscillatorHandler::changeBothControllers(const char* operation, kavosc::ClockDomain_t type,
                                                          unsigned int& actual, const ControllerChange_t& change) {
  KavPtr<ClockDomainRedundancyController> selected, other;
  ErrorData rc = getReadyControllers(selected, other);
  if (rc != 0) return rc;
  rc = change(*selected, actual);
  KAV_TRACE_STR(KAVT, "DynamicOscillatorHandler::%s rc=0x%08X", operation, rc.getRc());
  // The other set follows once the selected one took the change; a set
  // without a card (no domain of the type) has nothing to follow with.
  if (rc != 0 || other == nullptr || other->getClockDomainCount(type) == 0) return rc;
  // The other set's actual value is discarded; the caller's actual comes from the selected set.
  unsigned int otherActual = 0xFFFFFFFFu;
  ErrorData followed = change(*other, otherActual);
  if (followed != 0) {
    KAV_TRACE_STR(KAVE, "DynamicOscillatorHandler::%s on the other set rc=0x%08X", operation, followed.getRc());
    followed.microcodeLog("kav/DynamicOscillatorHandler", __LINE__,
                          "The other oscillator card set did not follow the change", 2, false);
  }
  // The other set's failure is logged only; the selected set's code is returned.
  return rc;
}

ErrorData DynamicOscillatorHandler::readCycleTime(kavosc::ClockDomain_t type, unsigned int& cycleTime) {
  KavPtr<ClockDomainRedundancyController> selected, other;
  const ErrorData rc = getReadyControllers(selected, other);
  // Reads only the selected set's controller.
  return rc != 0 ? rc : selected->readCycleTime(type, cycleTime);
}

ErrorData DynamicOscillatorHandler::readSpreadingValues(kavosc::ClockDomain_t type,
                                                        kavosc::SpreadingDirection_t& direction, unsigned int& value) {
  KavPtr<ClockDomainRedundancyController> selected, other;
  const ErrorData rc = getReadyControllers(selected, other);
  return rc != 0 ? rc : selected->readSpreadingValues(type, direction, value);
}

ErrorData DynamicOscillatorHandler::steerCycleTime(kavosc::ClockDomain_t type, unsigned int cycleTime,
                                                   unsigned int& actual) {
  return changeBothControllers("steerCycleTime", type, actual,
                               [&](ClockDomainRedundancyController& c, unsigned int& out) {
                                 return c.steerCycleTime(type, cycleTime, out);
                               });
}

ErrorData DynamicOscillatorHandler::forceNominalCycleTime(kavosc::ClockDomain_t type, unsigned int minimum,
                                                          unsigned int nominal, unsigned int maximum,
                                                          unsigned int& actual) {
  return changeBothControllers("forceNominalCycleTime", type, actual,
                               [&](ClockDomainRedundancyController& c, unsigned int& out) {
                                 return c.forceNominalCycleTime(type, minimum, nominal, maximum, out);
                               });
}

ErrorData DynamicOscillatorHandler::forceCycleTimeToSlowestRange(kavosc::ClockDomain_t type, unsigned int cycleTime,
                                                                 unsigned int& actual) {
  return changeBothControllers("forceCycleTimeToSlowestRange", type, actual,
                               [&](ClockDomainRedundancyController& c, unsigned int& out) {
                                 return c.forceCycleTimeToSlowestRange(type, cycleTime, out);
                               });
}

ErrorData DynamicOscillatorHandler::forceCycleTimeToFastestRange(kavosc::ClockDomain_t type, unsigned int cycleTime,
                                                                 unsigned int& actual) {
  return changeBothControllers("forceCycleTimeToFastestRange", type, actual,
                               [&](ClockDomainRedundancyController& c, unsigned int& out) {
                                 return c.forceCycleTimeToFastestRange(type, cycleTime, out);
                               });
}

ErrorData DynamicOscillatorHandler::writeSpreadingValues(kavosc::ClockDomain_t type,
                                                         kavosc::SpreadingDirection_t direction, unsigned int value) {
  // Spreading yields no actual value, so a local absorbs it.
  unsigned int unused = 0;
  return changeBothControllers("writeSpreadingValues", type, unused,
                               [&](ClockDomainRedundancyController& c, unsigned int&) {
                                 return c.writeSpreadingValues(type, direction, value);
                               });
}

// Factory entry point: a new handler, handed out through its build interface.
BuildBase* createDynamicOscillatorHandler(void*, BaseErrorData&) {
  return (new DynamicOscillatorHandler())->getBuildInterface();
}
