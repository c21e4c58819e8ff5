/*
 * Drives one clock domain of a card: a PLL and a Crc child that follows it, with the PLL's speed
 * pattern, its spreading and a steering flag kept in a FruStateTable, and clock-enable controls
 * and inputs for both taken from children at the link step. The recorded mode (m_oscSetMode)
 * decides what the power-control steps switch. Hardware is written mostly only when the table
 * reports the card activated; otherwise only the record changes and a later step applies it. Most
 * public methods take the object's lock and call the others under it. Multi-step operations go on
 * past a failed step and return the last step's result. Steering keeps the PLL's enable forced and
 * interrupts off until the flag is cleared, and a flag still set at restart is cleared at the
 * activated-hardware init step.
 */
#include "kav/clock/domain/ClockDomain.h"

#include <cstdio>

#include "kav/diag/dump_xml_tags.h"
#include "kav/cards/IdProvider.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/KavWait.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(ClockDomain, PowerControllable)

namespace {

// These codes are returned as results: kMissing for an absent link, child or table, and kNotLinked
// for a link step that did not find exactly one child and for an unknown power step.
const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
const unsigned int kInvalidValue = 0x7013;
const unsigned int kNoPatternInRange = 0x7244;
const unsigned int kBadMode = 0x7254;
const unsigned int kOutsideCrcRange = 0x733C;
// The cycle time readStatus reports when the PLL speed can not be read.
const unsigned int kUnreadableCycleTime = 0xFFFFFFFFu;

ErrorData failure(unsigned int rc) { return ErrorData(ErrorData::NO_OVERWRITE, rc); }

// Modes with value 0 to 4 pass; a cast value of 5 is refused with kBadMode by the callers.
bool validMode(kavosc::OscSetMode_t mode) { return static_cast<unsigned int>(mode) <= 4; }

// The PLL's spreading is written only in the modes that drive the clocks
// from this card's oscillator.
bool writesPllSpreading(kavosc::OscSetMode_t mode) {
  return mode == kavosc::OSC_SET_MODE_REDUNDANT_PRIMARY || mode == kavosc::OSC_SET_MODE_SINGLE;
}

// The single visible child of class T, or null.
template <class T>
KavPtr<T> singleChild(const QueryBase& owner, unsigned int& count) {
  KavPtr<T> found;
  count = 0;
  for (const KavPtr<QueryBase>& child : owner.getChildren()) {
    if (!child->isInstanceOf(T::staticGetClassId())) continue;
    found = KavPtr<T>(child);
    ++count;
  }
  return count == 1 ? found : KavPtr<T>();
}

// The IdProvider of that instance name nearest to `from`: the node itself,
// an ancestor, or a child of either.
KavPtr<const IdProvider> findNamedProvider(const QueryBase* from, unsigned int name) {
  const unsigned int providerClass = IdProvider::staticGetClassId();
  auto matches = [&](const QueryBase* node) {
    return node != nullptr && node->isInstanceOf(providerClass) && node->getInstanceId() == name;
  };
  for (KavPtr<const QueryBase> level(from); level != nullptr; level = level->getParent()) {
    if (matches(level.getRawPointer()))
      return KavPtr<const IdProvider>(static_cast<const IdProvider*>(level.getRawPointer()));
    QueryBase::ChildList_t children = level->getChildren();
    QueryBase::ChildList_t hidden = level->getHiddenChildren();
    children.insert(children.end(), hidden.begin(), hidden.end());
    for (const KavPtr<QueryBase>& child : children)
      if (matches(child.getRawPointer()))
        return KavPtr<const IdProvider>(static_cast<const IdProvider*>(child.getRawPointer()));
  }
  return KavPtr<const IdProvider>();
}

// The most significant byte is stored first: 0x0000012C gives the bytes 00 00 01 2C.
void putBigEndian(unsigned int value, unsigned char* bytes) {
  for (int i = 3; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

// This reverses putBigEndian: the bytes 00 00 01 2C read back as 0x12C, that is 300.
unsigned int getBigEndian(const unsigned char* bytes) {
  unsigned int value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// The domain starts with type 0, spreading field ids 0, mode NONE, and not defective.
ClockDomain::ClockDomain()
    : m_clockDomainType(static_cast<kavosc::ClockDomain_t>(0)),
      m_spreadingInfo{0, 0},
      m_oscSetMode(kavosc::OSC_SET_MODE_NONE),
      m_defective(false) {}

ClockDomain::~ClockDomain() {}

// The base class reads its attributes first; without a local attribute node its result stands. The
// type comes in three hops: a provider name attribute, the IdProvider of that name nearest the
// parent, and that provider's text for this domain's instance id, which must convert to a non-zero
// number.
BaseErrorData ClockDomain::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = PowerControllable::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  // The two spreading field ids are read in turn, each replacing rc. Only a failed provider name
  // read ends the method early.
  rc = getAttributeStringId(&m_spreadingInfo.directionTabFieldId, kav::sid::SPREADING_DIRECTION_FIELD, *node, false);
  rc = getAttributeStringId(&m_spreadingInfo.valueTabFieldId, kav::sid::SPREADING_VALUE_FIELD, *node, false);
  unsigned int providerName = 0;
  BaseErrorData read = getAttributeStringId(&providerName, kav::sid::CLOCK_DOMAIN_TYPE_PROVIDER, *node, false);
  if (read != 0) {
    rc = read;
    return rc;
  }
  // The domain is not in the tree yet: its provider is found from its parent.
  KavPtr<const IdProvider> provider = findNamedProvider(info.getParent(), providerName);
  if (provider == nullptr) {
    KAV_TRACE_STR(KAVE, "ClockDomain::setAttributes no id provider %s", get_string_by_id(providerName));
    rc = kMissing;
    return rc;
  }
  unsigned int textId = 0;
  // The provider maps this domain's instance id to the id of a text; a domain it does not know
  // ends here with the provider's error.
  BaseErrorData found = provider->getId(getInstanceId(), textId);
  if (found != 0) {
    KAV_TRACE_STR(KAVE, "ClockDomain::setAttributes no type for %s", get_string_by_id(getInstanceId()));
    rc = found;
    return rc;
  }
  unsigned int type = 0;
  unsigned int attribute = kav::sid::CLOCK_DOMAIN_TYPE_PROVIDER;
  // A text that does not convert and one that converts to 0 are both refused with kInvalidValue. A
  // text "2", for example, sets type 2.
  if (getVal(get_string_by_id(textId), type, attribute) != 0 || type == 0) {
    KAV_TRACE_STR(KAVE, "ClockDomain::setAttributes type %s is no number", get_string_by_id(textId));
    rc = kInvalidValue;
    return rc;
  }
  m_clockDomainType = static_cast<kavosc::ClockDomain_t>(type);
  return rc;
}

BaseErrorData ClockDomain::init(initSequence::Id_t step) {
  BaseErrorData rc = PowerControllable::init(step);
  // Children are linked at the link step and a left-over steering flag is ended at the
  // activated-hardware step; in those steps that result replaces the base's.
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) rc = linkChildren();
  if (step == initSequence::INIT_ACTIVATED_HW) rc = endSteeringAfterRestart();
  return rc;
}

BaseErrorData ClockDomain::terminate(terminateSequence::Id_t step) {
  // The links are dropped before the base class terminates the step.
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) releaseChildren();
  return PowerControllable::terminate(step);
}

// Every member is looked up even after one is missing, so one call traces every absent link and
// still links the rest; rc is kNotLinked if any lookup failed. The lambda reads count by
// reference, so it shows the count of the lookup just done.
ErrorData ClockDomain::linkChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  unsigned int count = 0;
  auto missing = [&](const char* what) {
    KAV_TRACE_STR(KAVE, "ClockDomain::linkChildren no single %s slot=0x%08X count=%u", what, getSlotId(), count);
    rc = kNotLinked;
  };
  m_pFruStateTableLink = singleHiddenChild<FruStateTableLink>(*this, count);
  if (m_pFruStateTableLink == nullptr) missing("FruStateTableLink");
  m_pPllHwdInterfaceLink = singleHiddenChild<PllHwdInterfaceLink>(*this, count);
  if (m_pPllHwdInterfaceLink == nullptr) missing("PllHwdInterfaceLink");
  m_pPllSpeedAccess = singleChild<PllSpeedAccessPatternBased>(*this, count);
  if (m_pPllSpeedAccess == nullptr) missing("PllSpeedAccessPatternBased");
  m_pPllErrorMonitor = singleChild<PllErrorMonitor>(*this, count);
  if (m_pPllErrorMonitor == nullptr) missing("PllErrorMonitor");
  m_pCrc = singleChild<Crc>(*this, count);
  if (m_pCrc == nullptr) missing("Crc");
  // The clock-enable controls and inputs are hidden children of two classes, each picked by an
  // extra string id argument: PLL_CLK_ENABLE for the PLL pair and CRC_CLK_ENABLE for the Crc pair.
  m_pPllClkEnableControl = singleHiddenChild<PldHwrInterface>(*this, count, kav::sid::PLL_CLK_ENABLE);
  if (m_pPllClkEnableControl == nullptr) missing("PllClkEnable control");
  m_pPllClkEnableInput = singleHiddenChild<DioHwrInterface>(*this, count, kav::sid::PLL_CLK_ENABLE);
  if (m_pPllClkEnableInput == nullptr) missing("PllClkEnable input");
  m_pCrcClkEnableControl = singleHiddenChild<PldHwrInterface>(*this, count, kav::sid::CRC_CLK_ENABLE);
  if (m_pCrcClkEnableControl == nullptr) missing("CrcClkEnable control");
  m_pCrcClkEnableInput = singleHiddenChild<DioHwrInterface>(*this, count, kav::sid::CRC_CLK_ENABLE);
  if (m_pCrcClkEnableInput == nullptr) missing("CrcClkEnable input");
  return rc;
}

// Every link is set to null under the lock. The getters then return null, and operations that need
// a link return kMissing.
void ClockDomain::releaseChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  m_pFruStateTableLink = KavPtr<FruStateTableLink>();
  m_pPllHwdInterfaceLink = KavPtr<PllHwdInterfaceLink>();
  m_pPllSpeedAccess = KavPtr<PllSpeedAccessPatternBased>();
  m_pPllErrorMonitor = KavPtr<PllErrorMonitor>();
  m_pCrc = KavPtr<Crc>();
  m_pPllClkEnableControl = KavPtr<PldHwrInterface>();
  m_pPllClkEnableInput = KavPtr<DioHwrInterface>();
  m_pCrcClkEnableControl = KavPtr<PldHwrInterface>();
  m_pCrcClkEnableInput = KavPtr<DioHwrInterface>();
}

// Links are shown only as "linked" or "null". The base dump follows once the guard's scope has
// closed.
void ClockDomain::dumpXml(std::ostream& os) const {
  if (!os) return;
  {
    IFOSGuard<const QueryBase> guard(*this);
    auto linked = [](bool present) { return present ? "linked" : "null"; };
    classStartTag(os, staticGetClassId());
    parameterTagDec(os, "m_clockDomainType", static_cast<unsigned int>(m_clockDomainType));
    parameterTagStringId(os, "m_spreadingInfo.directionTabFieldId", m_spreadingInfo.directionTabFieldId);
    parameterTagStringId(os, "m_spreadingInfo.valueTabFieldId", m_spreadingInfo.valueTabFieldId);
    parameterTagHex(os, "m_oscSetMode", static_cast<unsigned int>(m_oscSetMode));
    parameterTagBool(os, "m_defective", m_defective);
    parameterTagCString(os, "m_pFruStateTableLink", linked(m_pFruStateTableLink != nullptr));
    parameterTagCString(os, "m_pPllHwdInterfaceLink", linked(m_pPllHwdInterfaceLink != nullptr));
    parameterTagCString(os, "m_pPllSpeedAccess", linked(m_pPllSpeedAccess != nullptr));
    parameterTagCString(os, "m_pPllErrorMonitor", linked(m_pPllErrorMonitor != nullptr));
    parameterTagCString(os, "m_pCrc", linked(m_pCrc != nullptr));
    parameterTagCString(os, "m_pPllClkEnableControl", linked(m_pPllClkEnableControl != nullptr));
    parameterTagCString(os, "m_pPllClkEnableInput", linked(m_pPllClkEnableInput != nullptr));
    parameterTagCString(os, "m_pCrcClkEnableControl", linked(m_pCrcClkEnableControl != nullptr));
    parameterTagCString(os, "m_pCrcClkEnableInput", linked(m_pCrcClkEnableInput != nullptr));
    classEndTag(os);
  }
  PowerControllable::dumpXml(os);
}

kavosc::ClockDomain_t ClockDomain::getClockDomainType() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_clockDomainType;
}

kavosc::OscSetMode_t ClockDomain::getMode() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_oscSetMode;
}

bool ClockDomain::isDefective() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_defective;
}

void ClockDomain::setDefective() {
  IFOSGuard<const QueryBase> guard(*this);
  // A domain in SINGLE mode is never marked defective, and only the first marking is traced.
  if (m_defective || m_oscSetMode == kavosc::OSC_SET_MODE_SINGLE) return;
  m_defective = true;
  KAV_TRACE_STR(KAVE, "SlotId=0x%.8x - ClockDomain '%s' has been set as defective !\n",
                get_string_by_id(getInstanceId()), getSlotId());
}

KavPtr<FruStateTable> ClockDomain::getFruStateTable() const {
  IFOSGuard<const QueryBase> guard(*this);
  // Without the link the table is null, which the readers and writers turn into kMissing.
  return m_pFruStateTableLink == nullptr ? KavPtr<FruStateTable>() : m_pFruStateTableLink->getLinkTarget();
}

KavPtr<PllHwdInterface> ClockDomain::getPllDevice() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pPllHwdInterfaceLink == nullptr ? KavPtr<PllHwdInterface>() : m_pPllHwdInterfaceLink->getLinkTarget();
}

KavPtr<PllSpeedAccessPatternBased> ClockDomain::getPllSpeedAccess() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pPllSpeedAccess;
}

ErrorData ClockDomain::readActivationState(kav::FruActivationState_t& state) const {
  // Because the state starts as not activated, a domain without a table reads as not activated
  // alongside kMissing.
  state = kav::FRU_NOT_ACTIVATED;
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return failure(kMissing);
  return table->getActivationState(&state);
}

ErrorData ClockDomain::readSteeringFlag(bool& active) const {
  active = false;
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return failure(kMissing);
  unsigned char flag = 0;
  ErrorData rc = table->readField(kav::sid::STEERING_MODE_FIELD, &flag, 1, 0);
  // Only a successful read of the value 1 means steering; 0, 2 or a failed read all give false.
  active = rc == 0 && flag == 1;
  return rc;
}

ErrorData ClockDomain::writeSteeringFlag(bool active) {
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return failure(kMissing);
  unsigned char flag = active ? 1 : 0;
  // The flag is written as 1 or 0, the values readSteeringFlag tells apart.
  return table->writeField(kav::sid::STEERING_MODE_FIELD, &flag, 1, 0);
}

// If the flag is set, the PLL errors are reset, the PLL clock enable is written to its enabled
// setting again, and the flag is cleared. Each step runs even if the one before failed, and only
// the flag write's result is returned.
ErrorData ClockDomain::endSteeringAfterRestart() {
  IFOSGuard<const QueryBase> guard(*this);
  bool steering = false;
  ErrorData rc = readSteeringFlag(steering);
  if (rc == 0 && steering) {
    rc = resetPllDeviceErrors();
    rc = enableGlobalClkEnableOfPll();
    rc = writeSteeringFlag(false);
  }
  KAV_TRACE(KAVT, "ClockDomain::endSteeringAfterRestart slot=0x%08X steering=%u rc=0x%08X", getSlotId(),
            steering ? 1u : 0u, rc.getRc());
  return rc;
}

// Only the mode is recorded; no device is written, so a later power-control step or writeMode
// applies it.
ErrorData ClockDomain::performInitialModeSetup(kavosc::OscSetMode_t mode) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (!validMode(mode))
    rc = kBadMode;
  else
    m_oscSetMode = mode;
  KAV_TRACE(KAVT, "ClockDomain::performInitialModeSetup slot=0x%08X mode=%u rc=0x%08X", getSlotId(),
            static_cast<unsigned int>(mode), rc.getRc());
  return rc;
}

ErrorData ClockDomain::writeMode(kavosc::OscSetMode_t mode) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (!validMode(mode)) {
    // Not recorded: a later power step would apply it.
    rc = kBadMode;
    KAV_TRACE(KAVE, "ClockDomain::writeMode slot=0x%08X mode=%u rc=0x%08X", getSlotId(),
              static_cast<unsigned int>(mode), rc.getRc());
    return rc;
  }
  // An activated card gets the mode at once: the Crc first, then a wait of kModeSwitchWaitMs, then
  // the clock enables for the mode. Otherwise only the record changes, and the CLOCK_MODE_SEQUENCE
  // on step applies it later.
  m_oscSetMode = mode;
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  rc = readActivationState(state);
  if (rc == 0 && state == kav::FRU_ACTIVATED) {
    rc = writeModeToCrc(mode);
    KavWait(kModeSwitchWaitMs);
    rc = manageGlobalClkEnableOfPllAndCrc(mode);
  }
  KAV_TRACE(KAVT, "ClockDomain::writeMode slot=0x%08X mode=%u state=%u rc=0x%08X", getSlotId(),
            static_cast<unsigned int>(mode), static_cast<unsigned int>(state), rc.getRc());
  return rc;
}

ErrorData ClockDomain::writeModeToCrc(kavosc::OscSetMode_t mode) {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pCrc == nullptr) return failure(kMissing);
  return m_pCrc->writeMode(mode);
}

// This helper is shared by the six enable, disable and force methods: enable writes
// LOOKUP_CONTROL_1, disable LOOKUP_CONTROL_2 and force LOOKUP_CONTROL_3. A missing control gives
// kMissing and is traced like a write.
ErrorData ClockDomain::writeClkEnable(const KavPtr<PldHwrInterface>& control, kavPld::LookupControl_t value,
                                      const char* which) {
  ErrorData rc;
  if (control == nullptr)
    rc = kMissing;
  else
    rc = control->writeLookupTableControl(value);
  KAV_TRACE_STR(KAVT, "ClockDomain clock enable %s slot=0x%08X control=%u rc=0x%08X", which, getSlotId(),
                static_cast<unsigned int>(value), rc.getRc());
  return rc;
}

ErrorData ClockDomain::enableGlobalClkEnableOfPll() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeClkEnable(m_pPllClkEnableControl, kavPld::LOOKUP_CONTROL_1, "PLL");
}

ErrorData ClockDomain::disableGlobalClkEnableOfPll() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeClkEnable(m_pPllClkEnableControl, kavPld::LOOKUP_CONTROL_2, "PLL");
}

ErrorData ClockDomain::forceGlobalClkEnableOfPll() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeClkEnable(m_pPllClkEnableControl, kavPld::LOOKUP_CONTROL_3, "PLL");
}

ErrorData ClockDomain::enableGlobalClkEnableOfCrc() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeClkEnable(m_pCrcClkEnableControl, kavPld::LOOKUP_CONTROL_1, "CRC");
}

ErrorData ClockDomain::disableGlobalClkEnableOfCrc() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeClkEnable(m_pCrcClkEnableControl, kavPld::LOOKUP_CONTROL_2, "CRC");
}

ErrorData ClockDomain::forceGlobalClkEnableOfCrc() {
  IFOSGuard<const QueryBase> guard(*this);
  return writeClkEnable(m_pCrcClkEnableControl, kavPld::LOOKUP_CONTROL_3, "CRC");
}

// NONE switches both enables off, Crc before PLL. Any other valid mode switches them on, PLL
// before Crc. An invalid mode writes nothing, and only the second write's result is returned.
ErrorData ClockDomain::manageGlobalClkEnableOfPllAndCrc(kavosc::OscSetMode_t mode) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (!validMode(mode)) {
    rc = kBadMode;
  } else if (mode == kavosc::OSC_SET_MODE_NONE) {
    rc = disableGlobalClkEnableOfCrc();
    rc = disableGlobalClkEnableOfPll();
  } else {
    rc = enableGlobalClkEnableOfPll();
    rc = enableGlobalClkEnableOfCrc();
  }
  return rc;
}

// Every mode but NONE has its clocks on; this decides whether steering and spreading touch the
// enables.
bool ClockDomain::clocksOnInMode() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_oscSetMode != kavosc::OSC_SET_MODE_NONE;
}

ErrorData ClockDomain::resetPllDeviceErrors() {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pPllErrorMonitor == nullptr) return failure(kMissing);
  return m_pPllErrorMonitor->resetAllErrors();
}

ErrorData ClockDomain::resetCrcDeviceErrors() {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pCrc == nullptr) return failure(kMissing);
  return m_pCrc->resetAllErrors();
}

// The flag is written even when the card is not activated or its state could not be read. Hardware
// changes only on an activated card: the PLL enable is forced if the mode has clocks on, then
// interrupts are disabled.
ErrorData ClockDomain::startSteeringMode() {
  IFOSGuard<const QueryBase> guard(*this);
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  ErrorData rc = readActivationState(state);
  rc = writeSteeringFlag(true);
  if (rc == 0 && state == kav::FRU_ACTIVATED) {
    if (clocksOnInMode()) rc = forceGlobalClkEnableOfPll();
    rc = disableInterrupts();
  }
  KAV_TRACE(KAVT, "ClockDomain::startSteeringMode slot=0x%08X state=%u rc=0x%08X", getSlotId(),
            static_cast<unsigned int>(state), rc.getRc());
  return rc;
}

ErrorData ClockDomain::stopSteeringMode() {
  IFOSGuard<const QueryBase> guard(*this);
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  ErrorData rc = readActivationState(state);
  // On an activated card the PLL errors are reset, the PLL enable goes back to enabled, and
  // interrupts come on again. The flag is then cleared whenever a table exists, and its result
  // replaces theirs.
  if (rc == 0 && state == kav::FRU_ACTIVATED) {
    rc = resetPllDeviceErrors();
    if (clocksOnInMode()) rc = enableGlobalClkEnableOfPll();
    rc = enableInterrupts();
  }
  if (getFruStateTable() != nullptr) rc = writeSteeringFlag(false);
  KAV_TRACE(KAVT, "ClockDomain::stopSteeringMode slot=0x%08X state=%u rc=0x%08X", getSlotId(),
            static_cast<unsigned int>(state), rc.getRc());
  return rc;
}

ErrorData ClockDomain::isSteeringModeActive(bool& active) {
  IFOSGuard<const QueryBase> guard(*this);
  return readSteeringFlag(active);
}

ErrorData ClockDomain::getPossiblePllRangesForCycleTime(unsigned int cycleTime, PllSpeedPatternList& list) {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pPllSpeedAccess == nullptr) return failure(kMissing);
  return m_pPllSpeedAccess->getPossibleRangesForCycleTime(cycleTime, list);
}

// Picks, among the patterns that reach cycleTime, the one in the same range as `current`, so no
// range switch is needed. For example, with candidates in ranges A and B and `current` in B, B's
// pattern is taken. Its bits must then convert back to a pattern, and on an activated card
// cycleTime must lie within the Crc's range for the pattern's output frequency.
ErrorData ClockDomain::getPllSpeedPatternWithoutRangeChangeForCycleTime(const PllSpeedPattern& current,
                                                                       unsigned int cycleTime,
                                                                       PllSpeedPattern& result) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (m_pPllSpeedAccess == nullptr || m_pCrc == nullptr) {
    rc = kMissing;
  } else {
    PllSpeedPatternList candidates;
    const ErrorData search = m_pPllSpeedAccess->getPossibleRangesForCycleTime(cycleTime, candidates);
    PllSpeedPattern found = candidates.getForSameRange(current);
    if (!found.isInit()) {
      // With no candidates at all, the search's own error is passed on. Candidates only in other
      // ranges, or an empty search that succeeded, give kNoPatternInRange.
      rc = candidates.elementCount() == 0 && search != 0 ? search : failure(kNoPatternInRange);
    } else {
      // Only the candidate in the current range counts: a candidate of
      // another range failing its checks does not refuse this one, but this
      // one must pass its own (the pattern its bits give).
      PllSpeedPattern check;
      rc = m_pPllSpeedAccess->convertPllBitsToPllSpeedPattern(found.getPllPattern(), check);
    }
    // A card that is not activated skips the Crc check; a failed state read fails the call.
    kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
    if (rc == 0) rc = readActivationState(state);
    if (rc == 0 && state == kav::FRU_ACTIVATED) {
      unsigned int frequency = 0;
      rc = found.getOutputFrequencyInKhz(frequency);
      PllSpeedPattern crcRange;
      if (rc == 0) rc = m_pCrc->getCurrentFrequencyRange(frequency, crcRange);
      if (rc == 0 && (cycleTime < crcRange.getMinimalOutputCyletimeInPicoSeconds() ||
                      cycleTime > crcRange.getMaximalOutputCyletimeInPicoSeconds()))
        rc = kOutsideCrcRange;
    }
    // A pattern that may not be used is not handed out.
    result = rc == 0 ? found : PllSpeedPattern();
  }
  KAV_TRACE(KAVT, "ClockDomain::getPllSpeedPatternWithoutRangeChangeForCycleTime slot=0x%08X ct=%u rc=0x%08X",
            getSlotId(), cycleTime, rc.getRc());
  return rc;
}

ErrorData ClockDomain::readPllSpeedPattern(PllSpeedPattern& pattern) {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pPllSpeedAccess == nullptr) return failure(kMissing);
  PllSpeedPattern read;
  ErrorData rc = m_pPllSpeedAccess->readSpeed(read);
  // The pattern is assigned even when the read fails, so the caller gets whatever readSpeed left
  // in a default pattern.
  pattern = read;
  return rc;
}

ErrorData ClockDomain::writePllSpeedPattern(const PllSpeedPattern& pattern) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (m_pPllSpeedAccess == nullptr) {
    rc = kMissing;
  } else {
    rc = m_pPllSpeedAccess->writeSpeed(pattern);
    // After a failed write, the record is compared with what the device runs, so the table does
    // not keep a pattern the device never took.
    if (rc != 0) reconcilePatternRecord(pattern);
  }
  KAV_TRACE_STR(KAVT, "ClockDomain::writePllSpeedPattern %s slot=0x%08X rc=0x%08X", pattern.asString(), getSlotId(),
                rc.getRc());
  return rc;
}

// For example, if the record already holds the new pattern while the device still runs the old
// one, the old pattern is written back to the table. The outcome is only traced;
// writePllSpeedPattern still returns the write's failure.
void ClockDomain::reconcilePatternRecord(const PllSpeedPattern& intended) {
  // Only an activated card's device is written; otherwise the record is
  // all there is.
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  if (readActivationState(state) != 0 || state != kav::FRU_ACTIVATED) return;
  KavPtr<PllHwdInterface> device = getPllDevice();
  if (device == nullptr) return;
  unsigned int running = 0;
  unsigned int recorded = 0;
  if (device->readPattern(running) != 0) {
    // The device can not tell what it runs (a card that went, a bus that
    // fails): the record keeps the pattern asked for, which the next
    // activation or restart writes to the device.
    KAV_TRACE(KAVE, "ClockDomain: pattern 0x%08X kept, device not readable slot=0x%08X", intended.getPllPattern(),
              getSlotId());
    return;
  }
  // A record that can not be read counts as differing and is rewritten.
  if (m_pPllSpeedAccess->readPattern(recorded) == 0 && recorded == running) return;
  // The device still runs its former pattern: so says the record again.
  KavPtr<PllPatternAccess> access = m_pPllSpeedAccess->getPatternAccess();
  const ErrorData back =
      access == nullptr ? ErrorData(ErrorData::NO_OVERWRITE, kMissing) : access->writePatternToFruStateTable(running);
  KAV_TRACE(KAVE, "ClockDomain: record back to running pattern 0x%08X (asked 0x%08X) slot=0x%08X rc=0x%08X", running,
            intended.getPllPattern(), getSlotId(), back.getRc());
}

// The Crc range is switched to fit the pattern only on an activated card; if the state read fails,
// the state stays not activated and only the write happens. The pattern is written in any case,
// and the write's result is returned.
ErrorData ClockDomain::forcePllSpeedPattern(unsigned int lower, const PllSpeedPattern& pattern, unsigned int upper) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (m_pPllSpeedAccess == nullptr || m_pCrc == nullptr) {
    rc = kMissing;
  } else {
    kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
    rc = readActivationState(state);
    if (state == kav::FRU_ACTIVATED) rc = m_pCrc->switchToBestMatchingRange(lower, pattern, upper);
    rc = writePllSpeedPattern(pattern);
  }
  KAV_TRACE(KAVT, "ClockDomain::forcePllSpeedPattern slot=0x%08X lower=%u upper=%u rc=0x%08X", getSlotId(), lower,
            upper, rc.getRc());
  return rc;
}

// The Crc gets its power-on setup and then the range matching the pattern the PLL reads now, with
// bounds 0 and 0. Each step runs regardless of the one before, and the range switch's result is
// returned.
ErrorData ClockDomain::performPowerOnSetupOnCrc() {
  IFOSGuard<const QueryBase> guard(*this);
  if (m_pCrc == nullptr || m_pPllSpeedAccess == nullptr) return failure(kMissing);
  ErrorData rc = m_pCrc->performPowerOnSetup();
  PllSpeedPattern current;
  rc = m_pPllSpeedAccess->readSpeed(current);
  rc = m_pCrc->switchToBestMatchingRange(0, current, 0);
  return rc;
}

// Both outputs start as OFF and 0. The direction is one byte and the value four bytes, most
// significant first. A failed direction read leaves OFF but is not returned: the value read's
// result is.
ErrorData ClockDomain::readSpreadingValues(kavosc::SpreadingDirection_t& direction, unsigned int& value) {
  IFOSGuard<const QueryBase> guard(*this);
  direction = kavosc::SPREADING_OFF;
  value = 0;
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) return failure(kMissing);
  unsigned char dir = 0;
  unsigned char amount[4] = {0, 0, 0, 0};
  ErrorData rc = table->readField(m_spreadingInfo.directionTabFieldId, &dir, 1, 0);
  if (rc == 0) direction = static_cast<kavosc::SpreadingDirection_t>(dir);
  ErrorData valueRc = table->readField(m_spreadingInfo.valueTabFieldId, amount, 4, 0);
  if (valueRc == 0) value = getBigEndian(amount);
  rc = valueRc;
  return rc;
}

ErrorData ClockDomain::writeSpreadingValues(kavosc::SpreadingDirection_t direction, unsigned int value) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  KavPtr<FruStateTable> table = getFruStateTable();
  if (table == nullptr) {
    rc = kMissing;
  } else {
    // Only the low four bits of the direction are stored, so 0x12 would be stored as 0x02. Both
    // fields are written, and the value write's result is returned.
    unsigned char dir = static_cast<unsigned char>(static_cast<unsigned int>(direction) & 0xF);
    unsigned char amount[4];
    putBigEndian(value, amount);
    rc = table->writeField(m_spreadingInfo.directionTabFieldId, &dir, 1, 0);
    rc = table->writeField(m_spreadingInfo.valueTabFieldId, amount, 4, 0);
  }
  KAV_TRACE(KAVT, "ClockDomain::writeSpreadingValues slot=0x%08X dir=%u value=%u rc=0x%08X", getSlotId(),
            static_cast<unsigned int>(direction), value, rc.getRc());
  return rc;
}

ErrorData ClockDomain::startSpreadingForGivenMode(kavosc::OscSetMode_t mode) { return switchSpreading(mode, true); }

ErrorData ClockDomain::stopSpreadingForGivenMode(kavosc::OscSetMode_t mode) { return switchSpreading(mode, false); }

ErrorData ClockDomain::switchSpreading(kavosc::OscSetMode_t mode, bool start) {
  IFOSGuard<const QueryBase> guard(*this);
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  ErrorData rc = readActivationState(state);
  bool steering = false;
  // The result of the spreading read replaces that of the state read, so a failed state read alone
  // does not stop the change; the state stays not activated, which the condition below refuses.
  readSteeringFlag(steering);  // not readable: not steering
  kavosc::SpreadingDirection_t direction = kavosc::SPREADING_OFF;
  unsigned int value = 0;
  rc = readSpreadingValues(direction, value);
  // Spreading changes only if the values could be read, the card is not NOT_ACTIVATED, `mode` is
  // the recorded mode, something is configured (direction not OFF or value not 0), and it is not a
  // start during steering. A stop during steering still applies, so the CLOCK_MODE_SEQUENCE off
  // step can turn spreading off.
  const bool applies = rc == 0 && !(start && steering) && state != kav::FRU_NOT_ACTIVATED && m_oscSetMode == mode &&
                       (direction != kavosc::SPREADING_OFF || value != 0);
  if (applies) {
    // A deselected domain keeps its clocks disabled: they are neither
    // forced nor enabled for the change.
    const bool clocksOn = clocksOnInMode();
    if (clocksOn) {
      // The enables are forced for the change, and the PLL and Crc errors are reset before they
      // are enabled again.
      rc = forceGlobalClkEnableOfPll();
      rc = forceGlobalClkEnableOfCrc();
    }
    if (m_pPllSpeedAccess == nullptr || m_pCrc == nullptr) {
      rc = kMissing;
    } else if (start) {
      rc = m_pCrc->enableSpreadingMode();
      if (writesPllSpreading(m_oscSetMode)) rc = m_pPllSpeedAccess->writeSpreadingPercentage(direction, value);
    } else {
      if (writesPllSpreading(m_oscSetMode))
        rc = m_pPllSpeedAccess->writeSpreadingPercentage(kavosc::SPREADING_OFF, 0);
      rc = m_pCrc->disableSpreadingMode();
    }
    rc = resetPllDeviceErrors();
    rc = resetCrcDeviceErrors();
    if (clocksOn) {
      // While steering the PLL's enable stays forced (its lock may go).
      if (!steering) rc = enableGlobalClkEnableOfPll();
      rc = enableGlobalClkEnableOfCrc();
    }
  }
  KAV_TRACE(KAVT, "ClockDomain::switchSpreading slot=0x%08X start=%u mode=%u applied=%u rc=0x%08X", getSlotId(),
            start ? 1u : 0u, static_cast<unsigned int>(mode), applies ? 1u : 0u, rc.getRc());
  return rc;
}

// In NONE or OTHER_SINGLE mode nothing is enabled and success is returned. Otherwise, any
// activation state but NOT_ACTIVATED enables both the PLL monitor and the Crc, and the Crc's
// result is returned.
ErrorData ClockDomain::enableInterrupts() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (m_oscSetMode == kavosc::OSC_SET_MODE_NONE || m_oscSetMode == kavosc::OSC_SET_MODE_OTHER_SINGLE) return rc;
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  rc = readActivationState(state);
  if (rc == 0 && state != kav::FRU_NOT_ACTIVATED) {
    if (m_pPllErrorMonitor == nullptr)
      rc = kMissing;
    else
      rc = m_pPllErrorMonitor->enableErrorMonitoring();
    if (m_pCrc == nullptr)
      rc = kMissing;
    else
      rc = m_pCrc->enableInterrupt();
  }
  KAV_TRACE(KAVT, "ClockDomain::enableInterrupts slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
  return rc;
}

// Unlike enableInterrupts there is no mode check, so interrupts are disabled in every mode.
ErrorData ClockDomain::disableInterrupts() {
  IFOSGuard<const QueryBase> guard(*this);
  kav::FruActivationState_t state = kav::FRU_NOT_ACTIVATED;
  ErrorData rc = readActivationState(state);
  if (rc == 0 && state != kav::FRU_NOT_ACTIVATED) {
    if (m_pPllErrorMonitor == nullptr)
      rc = kMissing;
    else
      rc = m_pPllErrorMonitor->disableErrorMonitoring();
    if (m_pCrc == nullptr)
      rc = kMissing;
    else
      rc = m_pCrc->disableInterrupt();
  }
  KAV_TRACE(KAVT, "ClockDomain::disableInterrupts slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
  return rc;
}

// Fills a snapshot with the steering flag, the PLL pattern and the spreading values, which
// performPlugSetup takes back. Every read is tried, and the spreading read's result is returned.
ErrorData ClockDomain::initializeClockDomainInfo(ClockDomainInfo_t& info) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc = readSteeringFlag(info.steeringModeActive);
  rc = readPllSpeedPattern(info.pllSpeedPattern);
  rc = readSpreadingValues(info.spreading.direction, info.spreading.value);
  return rc;
}

// Steering is started if the snapshot had it on, but never stopped here. Spreading and pattern are
// written only when they differ from what is read now. A failed spreading read leaves OFF and 0,
// so a snapshot of OFF and 0 is not rewritten.
ErrorData ClockDomain::performPlugSetup(const ClockDomainInfo_t& info) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  if (info.steeringModeActive) rc = startSteeringMode();
  kavosc::SpreadingStatus_t stored{kavosc::SPREADING_OFF, 0};
  rc = readSpreadingValues(stored.direction, stored.value);
  if (stored != info.spreading) rc = writeSpreadingValues(info.spreading.direction, info.spreading.value);
  PllSpeedPattern current;
  rc = readPllSpeedPattern(current);
  if (current != info.pllSpeedPattern) rc = writePllSpeedPattern(info.pllSpeedPattern);
  KAV_TRACE(KAVT, "ClockDomain::performPlugSetup slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
  return rc;
}

ErrorData ClockDomain::readStatus(kavosc::ClockDomainStatus_t& status) {
  IFOSGuard<const QueryBase> guard(*this);
  // The status starts from defaults, and the cycle time stays kUnreadableCycleTime unless
  // readSpeed succeeds.
  status = kavosc::ClockDomainStatus_t();
  status.clockDomainType = m_clockDomainType;
  ErrorData rc = readSteeringFlag(status.steeringModeActive);
  kavosc::PllStatus_t& pll = status.pllStatus;
  pll.cycleTime = kUnreadableCycleTime;
  dioState::DioState_t input = dioState::DIO_STATE_NONE;
  if (m_pPllClkEnableInput == nullptr) {
    rc = kMissing;
  } else {
    rc = m_pPllClkEnableInput->read(input);
    pll.clkEnableInputActive = input == dioState::DIO_STATE_ON;
  }
  KavPtr<PllHwdInterface> device = getPllDevice();
  // A missing piece sets kMissing, but the remaining reads still run, each replacing rc. The
  // result is the Crc status read's, or kMissing without a Crc.
  if (m_pPllSpeedAccess == nullptr || device == nullptr) rc = kMissing;
  if (m_pPllSpeedAccess != nullptr) {
    unsigned int cycleTime = kUnreadableCycleTime;
    const ErrorData speedRc = m_pPllSpeedAccess->readSpeed(cycleTime);
    if (speedRc == 0) pll.cycleTime = cycleTime;
    rc = speedRc;
  }
  if (device != nullptr) {
    unsigned int length = sizeof pll.registers;
    rc = device->getRegister(pll.registers, length);
  }
  if (m_pPllErrorMonitor == nullptr) {
    rc = kMissing;
  } else {
    kavstl::set<PllHwdInterface::PllErrorType_t> flags;
    rc = m_pPllErrorMonitor->readErrorFlags(flags);
    pll.error1Present = flags.count(PllHwdInterface::PLL_ERROR_1) != 0;
    pll.error0Present = flags.count(PllHwdInterface::PLL_ERROR_0) != 0;
  }
  rc = readSpreadingValues(pll.spreading.direction, pll.spreading.value);
  // crcEnabled stays false when the input is missing or does not read ON, and it goes to the Crc's
  // status read.
  bool crcEnabled = false;
  if (m_pCrcClkEnableInput == nullptr) {
    rc = kMissing;
  } else {
    input = dioState::DIO_STATE_NONE;
    rc = m_pCrcClkEnableInput->read(input);
    crcEnabled = input == dioState::DIO_STATE_ON;
  }
  if (m_pCrc == nullptr)
    rc = kMissing;
  else
    rc = m_pCrc->readStatus(status.crcStatus, crcEnabled);
  KAV_TRACE(KAVT, "ClockDomain::readStatus slot=0x%08X ct=%u rc=0x%08X", getSlotId(), pll.cycleTime, rc.getRc());
  return rc;
}

ErrorData ClockDomain::switchForPwrCtrl(unsigned int sequence, unsigned int step) {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  const bool off = step == kav::sid::STATE_OFF;
  const bool on = step == kav::sid::STATE_ON;
  // Only the on and off steps of INTERRUPT_CONTROL_SEQUENCE and CLOCK_MODE_SEQUENCE are handled;
  // anything else ends in the last branch.
  if (sequence == kav::sid::INTERRUPT_CONTROL_SEQUENCE && off) {
    rc = disableInterrupts();
  } else if (sequence == kav::sid::INTERRUPT_CONTROL_SEQUENCE && on) {
    rc = resetCrcDeviceErrors();
    rc = enableInterrupts();
    bool steering = false;
    readSteeringFlag(steering);
    // While steering, the interrupt-on step ends with interrupts off again and the PLL enable
    // forced, as startSteeringMode leaves them.
    if (steering) {
      if (clocksOnInMode()) rc = forceGlobalClkEnableOfPll();
      rc = disableInterrupts();
    }
  } else if (sequence == kav::sid::CLOCK_MODE_SEQUENCE && off) {
    // Spreading stops for the recorded mode, then the Crc is set to NONE and both enables go off.
    // m_oscSetMode is kept, so the on step brings back the same mode.
    rc = stopSpreadingForGivenMode(m_oscSetMode);
    rc = writeModeToCrc(kavosc::OSC_SET_MODE_NONE);
    rc = manageGlobalClkEnableOfPllAndCrc(kavosc::OSC_SET_MODE_NONE);
  } else if (sequence == kav::sid::CLOCK_MODE_SEQUENCE && on) {
    // This is the reverse order: the enables for the recorded mode, the Crc's power-on setup and
    // range, the Crc's mode, and last the spreading.
    rc = manageGlobalClkEnableOfPllAndCrc(m_oscSetMode);
    rc = performPowerOnSetupOnCrc();
    rc = writeModeToCrc(m_oscSetMode);
    rc = startSpreadingForGivenMode(m_oscSetMode);
  } else {
    // An unknown pair gives kNotLinked and an error trace, and is then traced again like every
    // call.
    rc = kNotLinked;
    const kavstl::string names = get_string_by_id(sequence) + "," + get_string_by_id(step);
    KAV_TRACE_STR(KAVE, "ClockDomain::switchForPwrCtrl unknown %s slot=0x%08X", names, getSlotId());
  }
  const kavstl::string names = get_string_by_id(sequence) + "," + get_string_by_id(step);
  KAV_TRACE_STR(KAVT, "ClockDomain::switchForPwrCtrl %s slot=0x%08X rc=0x%08X", names, getSlotId(), rc.getRc());
  return rc;
}

// The arguments are not used and the error is left untouched; a new ClockDomain is handed out as
// its build interface.
BuildBase* createClockDomain(void*, BaseErrorData&) { return (new ClockDomain())->getBuildInterface(); }
