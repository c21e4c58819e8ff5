/*
 * Drives a clock-redundancy chip object in the configuration tree. The init steps link its chip
 * link, three DIO signal children, one SpeedPatternConverter child and the output-control hidden
 * children, then register for the error and interrupt alarm lines and arm them. Linking must come
 * before registration, because registration reads m_pCrcErr and m_pCrcIrq, and deregistration
 * comes before release. Each operation fetches the chip through getCrcHwd or a guarded copy, then
 * calls the hardware without holding the object guard. An alarm event is reported with the chip's
 * error flags and handed to m_rearm, which either arms the line again or holds it and schedules
 * runRearm as a job that resets the flags and retries.
 */
#include "kav/clockchips/Crc.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "kav/clockchips/HwEventReport.h"
#include "kav/clock/osc/OscillatorStatusHandler.h"
#include "kav/diag/dump_xml_tags.h"
#include "kav/events/DioEventSender.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/runtime/SoftDogInt.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/objects/HiddenChild.h"

KAV_TREE_CLASS_IMPL(Crc, QueryBase)

void Crc::dumpXml(std::ostream& os) const {
  // A stream that has already failed gets nothing written.
  if (!os) return;
  {
    // The guard covers only this class's fields. It is released before the base class writes its
    // own part.
    IFOSGuard<const QueryBase> guard(*this);
    classStartTag(os, staticGetClassId());
    parameterTagObjectReference(os, "m_pCrcHwdLink", m_pCrcHwdLink.asString());
    parameterTagObjectReference(os, "m_pMasterReset", m_pMasterReset.asString());
    parameterTagObjectReference(os, "m_pCrcErr", m_pCrcErr.asString());
    parameterTagObjectReference(os, "m_pCrcIrq", m_pCrcIrq.asString());
    parameterTagObjectReference(os, "m_pSpeedPatternConverter", m_pSpeedPatternConverter.asString());
    for (const auto& e : m_elementMap)
      parameterTagObjectReference(os, "m_elementMap[" + std::to_string(e.first) + "]", e.second.asString());
    // Copies the four bandwidth entries into a vector so they are dumped as one decimal list.
    parameterTagDecVector32(os, "m_bandwidth", kavstl::vector<unsigned int>(m_bandwidth, m_bandwidth + 4));
    // An unregistered id is -1, which the cast to unsigned shows as 0xFFFFFFFF.
    parameterTagHex(os, "m_regIdCrcErr", static_cast<unsigned int>(m_regIdCrcErr));
    parameterTagHex(os, "m_regIdCrcIrq", static_cast<unsigned int>(m_regIdCrcIrq));
    classEndTag(os);
  }
  QueryBase::dumpXml(os);
}

namespace {

// Result codes of this file. kMissing is used for an absent chip, converter or signal, and
// kNotLinked for a failed child link.
const unsigned int kMissing = 0x7000;
const unsigned int kNotLinked = 0x7002;
const unsigned int kEngineDeleted = 0x7017;
const unsigned int kEngineNotOpen = 0x7019;
const unsigned int kBadMode = 0x7254;
const unsigned int kNoMatchingRange = 0x7244;
// Time limit given to the software watchdog around each alarm handler.
const unsigned int kHandlerLimitMs = 1000;

// The set-up of each oscillator mode: the inputs enabled (bits 0..2 for
// inputs 1..3) and the input selected; modes 1..3 reset the error flags.
struct ModeSetup {
  unsigned int inputs;
  CrcHwdInterface::inputSelect_t input;
  bool resetErrors;
};
// Indexed by the oscillator mode. writeMode rejects 5 and above before indexing. For example, mode
// 2 has inputs 5 (bits 0 and 2), so inputs 1 and 3 are enabled, input 3 is selected and the error
// flags are reset.
const ModeSetup kModes[5] = {
    {1, CrcHwdInterface::INPUT_1, false},  // 0: input 1
    {3, CrcHwdInterface::INPUT_1, true},   // 1: inputs 1 and 2
    {5, CrcHwdInterface::INPUT_3, true},   // 2: inputs 1 and 3
    {1, CrcHwdInterface::INPUT_1, true},   // 3: input 1
    {1, CrcHwdInterface::INPUT_1, false},  // 4: input 1
};

// Builds an error result with the NO_OVERWRITE flag, used by the early returns.
ErrorData failure(unsigned int rc) { return ErrorData(ErrorData::NO_OVERWRITE, rc); }

}  // namespace

// -1 marks an event id as not registered, which registerEvents checks before registering. m_rearm
// is bound to this object and to runRearm as its job.
Crc::Crc() : m_bandwidth{0, 0, 0, 0}, m_regIdCrcErr(-1), m_regIdCrcIrq(-1), m_rearm(*this, &Crc::runRearm) {}

Crc::~Crc() {}

// The base class's attributes are set first. Without local attributes all four bandwidths stay 0.
// The result of each bandwidth read is ignored, so the base class's result is returned.
BaseErrorData Crc::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  // The order matches m_bandwidth: indices 0..2 hold modes 1..3 and index 3 holds every other
  // mode.
  const unsigned int ids[4] = {kav::sid::CRC_BANDWIDTH_MODE_1, kav::sid::CRC_BANDWIDTH_MODE_2,
                               kav::sid::CRC_BANDWIDTH_MODE_3, kav::sid::CRC_BANDWIDTH_OTHER};
  for (int i = 0; i < 4; ++i) getAttributeUint32(&m_bandwidth[i], ids[i], *node, true);
  return rc;
}

// The base class's init runs on every step. On the four steps handled here, its result is replaced
// by this class's result.
BaseErrorData Crc::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  switch (step) {
    case initSequence::INIT_LINK_TREE_ELEMENTS:
      rc = linkChildren();
      break;
    case initSequence::INIT_REGISTER_EVENTS:
      rc = registerEvents();
      break;
    case initSequence::INIT_ENABLE_INTERRUPTS:
      rc = enableInterrupt();
      break;
    case initSequence::INIT_DISABLE_INTERRUPTS:
      rc = disableInterrupt();
      break;
    default:
      break;
  }
  return rc;
}

BaseErrorData Crc::terminate(terminateSequence::Id_t step) {
  // Deregistration waits for a running handler, so once it returns no handler is left to schedule
  // another re-arm job. The pending one can then be cancelled for good.
  if (step == terminateSequence::TERM_DEREGISTER_EVENTS) {
    deregisterEvents();
    m_rearm.cancelRearm();
  }
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) releaseChildren();
  return QueryBase::terminate(step);
}

// Each missing piece is traced and sets kNotLinked, but linking goes on, so every piece that is
// found is still stored.
ErrorData Crc::linkChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  ErrorData rc;
  unsigned int count = 0;
  // count receives the number of matching hidden children for the trace. It is reused for each
  // signal below.
  m_pCrcHwdLink = singleHiddenChild<CrcHwdInterfaceLink>(*this, count);
  if (m_pCrcHwdLink == nullptr) {
    KAV_TRACE(KAVE, "Crc::linkChildren no single chip link slot=0x%08X count=%u", getSlotId(), count);
    rc = kNotLinked;
  }
  const struct {
    KavPtr<DioHwrInterface>* member;
    unsigned int name;
  } signals[] = {{&m_pMasterReset, kav::sid::CRC_MASTER_RESET},
                 {&m_pCrcErr, kav::sid::CRC_ERROR_SIGNAL},
                 {&m_pCrcIrq, kav::sid::CRC_IRQ_SIGNAL}};
  for (const auto& s : signals) {
    *s.member = singleHiddenChild<DioHwrInterface>(*this, count, s.name);
    if (*s.member == nullptr) {
      KAV_TRACE_STR(KAVE, "Crc::linkChildren no signal %s slot=0x%08X", get_string_by_id(s.name), getSlotId());
      rc = kNotLinked;
    }
  }
  unsigned int converters = 0;
  // Cleared first. With no converter it stays null; with several, the last one found is stored and
  // then cleared at the check below.
  m_pSpeedPatternConverter = KavPtr<SpeedPatternConverter>();
  for (const KavPtr<QueryBase>& child : getChildren())
    if (child != nullptr && child->isInstanceOf(SpeedPatternConverter::staticGetClassId())) {
      m_pSpeedPatternConverter = KavPtr<SpeedPatternConverter>(child);
      ++converters;
    }
  if (converters != 1) {
    KAV_TRACE(KAVE, "Crc::linkChildren no single converter slot=0x%08X count=%u", getSlotId(), converters);
    m_pSpeedPatternConverter = KavPtr<SpeedPatternConverter>();
    rc = kNotLinked;
  }
  // Rebuilt on each call. Keys run 0, 1, 2… in hidden-child order, and only non-null output
  // controls are stored.
  m_elementMap.clear();
  unsigned int key = 0;
  for (const KavPtr<QueryBase>& child : getHiddenChildren())
    if (child != nullptr && child->isInstanceOf(OutputControlHwrInterface::staticGetClassId()))
      m_elementMap[key++] = KavPtr<OutputControlHwrInterface>(child);
  return rc;
}

void Crc::releaseChildren() {
  IFOSGuard<const QueryBase> guard(*this);
  m_pCrcHwdLink = KavPtr<CrcHwdInterfaceLink>();
  m_pMasterReset = KavPtr<DioHwrInterface>();
  m_pCrcErr = KavPtr<DioHwrInterface>();
  m_pCrcIrq = KavPtr<DioHwrInterface>();
  m_pSpeedPatternConverter = KavPtr<SpeedPatternConverter>();
  m_elementMap.clear();
}

// Null when the link is missing. Otherwise it is whatever target the link holds.
KavPtr<CrcHwdInterface> Crc::getCrcHwd() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pCrcHwdLink == nullptr ? KavPtr<CrcHwdInterface>() : m_pCrcHwdLink->getLinkTarget();
}

KavPtr<SpeedPatternConverter> Crc::getSpeedPatternConverter() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_pSpeedPatternConverter;
}

// The converter maps the chip's divider for the given input frequency. It is called only when the
// divider read succeeded, and the call is traced either way.
ErrorData Crc::getCurrentFrequencyRange(unsigned int input, PllSpeedPattern& pattern) {
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  KavPtr<SpeedPatternConverter> converter = getSpeedPatternConverter();
  if (chip == nullptr || converter == nullptr) return failure(kMissing);
  unsigned int divider = 0;
  ErrorData rc = chip->readDividerPattern(divider);
  if (rc == 0) rc = converter->initializePllSpeedPatternForPattern(input, divider, pattern);
  KAV_TRACE(KAVT, "Crc::getCurrentFrequencyRange slot=0x%08X input=%u divider=%u rc=0x%08X", getSlotId(), input,
            divider, rc.getRc());
  return rc;
}

// The two unnamed arguments are ignored.
ErrorData Crc::switchToBestMatchingRange(unsigned int, const PllSpeedPattern& pattern, unsigned int) {
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  KavPtr<SpeedPatternConverter> converter = getSpeedPatternConverter();
  if (chip == nullptr || converter == nullptr) return failure(kMissing);
  unsigned int frequency = 0;
  unsigned int cycleTime = 0;
  ErrorData rc = pattern.getOutputFrequencyInKhz(frequency);
  if (rc == 0) rc = pattern.getOutputCyletimeInPicoSeconds(cycleTime);
  if (rc != 0) return rc;
  PllSpeedPatternList candidates;
  // The converter's result is kept in rc. If it failed, nothing below is written.
  rc = converter->getPossibleRangesForCycleTime(frequency, cycleTime, candidates);
  const PllSpeedPattern best = candidates.getForBestMatchingRange(pattern);
  // Nothing qualifies: the error is returned and the chip keeps its
  // divider (no range is better than the one it has).
  if (!best.isInit() && rc == 0) rc = failure(kNoMatchingRange);
  // The divider is written only when the frequency, cycle time, candidate lookup and match all
  // succeeded.
  if (rc == 0) rc = chip->writeDividerPattern(best.getPllPattern());
  KAV_TRACE_STR(KAVT, "Crc::switchToBestMatchingRange %s slot=0x%08X rc=0x%08X", best.asString(), getSlotId(),
                rc.getRc());
  return rc;
}

// Only a line not yet registered (id < 0) with a linked signal is registered, so repeated calls
// never register twice.
BaseErrorData Crc::registerEvents() {
  IFOSGuard<const QueryBase> guard(*this);
  BaseErrorData rc;
  // Both lines' interrupts come from the DioEventSender singleton's source and are dispatched
  // through m_router.
  EventSource<DioEvent>* source = DioEventSender::getInstance()->getEventSource();
  if (m_regIdCrcErr < 0 && m_pCrcErr != nullptr)
    m_regIdCrcErr =
        registerForEvent<DioEvent, Crc>(source, &m_router, m_pCrcErr->getOnIrqId(), this, &Crc::handleCrcError, false);
  if (m_regIdCrcIrq < 0 && m_pCrcIrq != nullptr)
    m_regIdCrcIrq = registerForEvent<DioEvent, Crc>(source, &m_router, m_pCrcIrq->getOnIrqId(), this,
                                                    &Crc::handleCrcInterrupt, false);
  KAV_TRACE(KAVT, "Crc::registerEvents slot=0x%08X err=%d irq=%d", getSlotId(), static_cast<int>(m_regIdCrcErr),
            static_cast<int>(m_regIdCrcIrq));
  // Either line left unregistered, for example when m_pCrcIrq was not linked, gives kMissing.
  if (m_regIdCrcErr < 0 || m_regIdCrcIrq < 0) rc = kMissing;
  return rc;
}

void Crc::deregisterEvents() {
  long err;
  long irq;
  {
    IFOSGuard<const QueryBase> guard(*this);
    // The ids are taken and reset under the guard. eventsRegistered then reports false at once,
    // and registerEvents may register again.
    err = m_regIdCrcErr;
    irq = m_regIdCrcIrq;
    m_regIdCrcErr = -1;
    m_regIdCrcIrq = -1;
  }
  // Outside the guard: the router waits for a running handler, which takes it.
  if (err >= 0) m_router.deregisterFromEvent(err);
  if (irq >= 0) m_router.deregisterFromEvent(irq);
}

bool Crc::eventsRegistered() const {
  IFOSGuard<const QueryBase> guard(*this);
  // True only when both lines are registered.
  return m_regIdCrcErr >= 0 && m_regIdCrcIrq >= 0;
}

ErrorData Crc::performPowerOnSetup() {
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  ErrorData rc;
  KavPtr<DioHwrInterface> reset;
  kavstl::map<unsigned int, KavPtr<OutputControlHwrInterface> > outputs;
  {
    // The reset signal and the output map are copied under the guard, so the hardware calls below
    // run without it.
    IFOSGuard<const QueryBase> guard(*this);
    reset = m_pMasterReset;
    outputs = m_elementMap;
  }
  if (reset == nullptr) {
    rc = kMissing;
  } else {
    // The on/off pair gives the master reset pulse.
    rc = reset->on();
    rc = reset->off();
  }
  if (chip == nullptr) {
    rc = kMissing;
  } else {
    rc = chip->enableInterrupt();
    rc = chip->enableSpreadingSupport();
    rc = chip->disableFrequencyCheck();
    rc = chip->writeFrequencyCheckValues(0, 0);
    rc = chip->selectInputClock(CrcHwdInterface::MODE_1, CrcHwdInterface::INPUT_1);
  }
  for (const auto& entry : outputs) {
    const KavPtr<OutputControlHwrInterface>& output = entry.second;
    // The output's instance id chooses the action. Entries are never null, because linkChildren
    // stores only non-null children. Any other name gives kNotLinked.
    const unsigned int name = output->getInstanceId();
    if (name == kav::sid::OUTPUT_ON_AT_POWER_ON) {
      rc = output->enableOutput();
    } else if (name == kav::sid::OUTPUT_OFF_AT_POWER_ON) {
      rc = output->disableOutput();
    } else {
      KAV_TRACE_STR(KAVE, "Crc::performPowerOnSetup unknown output control %s", get_string_by_id(name));
      rc = kNotLinked;
    }
  }
  KAV_TRACE(KAVT, "Crc::performPowerOnSetup slot=0x%08X rc=0x%08X", getSlotId(), rc.getRc());
  return rc;
}

unsigned int Crc::bandwidthOf(kavosc::OscSetMode_t mode) const {
  IFOSGuard<const QueryBase> guard(*this);
  // Modes 1..3 use indices 0..2, and every other value uses index 3. For example, mode 2 uses
  // m_bandwidth[1], while mode 0 or 4 uses m_bandwidth[3].
  return mode >= 1 && mode <= 3 ? m_bandwidth[mode - 1] : m_bandwidth[3];
}

ErrorData Crc::writeMode(kavosc::OscSetMode_t mode) {
  // Checked before kModes is indexed.
  if (mode >= 5) return failure(kBadMode);
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  if (chip == nullptr) return failure(kMissing);
  const ModeSetup& setup = kModes[mode];
  ErrorData rc;
  // Mask 7 covers all three inputs, so every input not in setup.inputs is disabled. In mode 1
  // (inputs 3), inputs 1 and 2 are on and input 3 is off.
  rc = chip->writeInputEnable(setup.inputs, 7);
  // The attribute value is passed through unchecked; the chip validates it.
  rc = chip->writeBandWidth(static_cast<CrcHwdInterface::bandwidth_t>(bandwidthOf(mode)));
  rc = chip->selectInputClock(CrcHwdInterface::MODE_1, setup.input);
  if (setup.resetErrors) rc = resetAllErrors();
  KAV_TRACE(KAVT, "Crc::writeMode slot=0x%08X mode=%u rc=0x%08X", getSlotId(), static_cast<unsigned int>(mode),
            rc.getRc());
  return rc;
}

ErrorData Crc::readStatus(kavosc::CrcStatus_t& status, bool flag) {
  // The status starts zeroed. If the chip is missing, it returns with only flag set.
  status = kavosc::CrcStatus_t();
  status.flag = flag;
  status.reserved = 0;
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  if (chip == nullptr) return failure(kMissing);
  ErrorData rc;
  kavstl::set<CrcHwdInterface::CrcErrorType_t> flags;
  rc = chip->readErrorFlags(flags);
  status.error0Present = flags.count(CrcHwdInterface::CRC_ERROR_0) != 0;
  status.error4Present = flags.count(CrcHwdInterface::CRC_ERROR_4) != 0;
  unsigned int enabled = 0;
  rc = chip->readInputEnable(enabled);
  CrcHwdInterface::mode_t mode = CrcHwdInterface::MODE_1;
  CrcHwdInterface::inputSelect_t selected = CrcHwdInterface::INPUT_1;
  const ErrorData selectRc = chip->readSelectInputClock(mode, selected);
  rc = selectRc;
  for (unsigned int i = 0; i < 3; ++i) {
    kavosc::CrcInputStatus_t& input = status.inputs[i];
    // Error types 1..3 are the first errors of inputs 1..3, and types 5..7 the second errors.
    // Input 2 (i = 1), for example, looks up types 2 and 6.
    input.firstErrorPresent = flags.count(static_cast<CrcHwdInterface::CrcErrorType_t>(1 + i)) != 0;
    input.secondErrorPresent = flags.count(static_cast<CrcHwdInterface::CrcErrorType_t>(5 + i)) != 0;
    // Bit i of the enable mask is input i+1.
    input.disabled = (enabled & (1u << i)) == 0;
    // The selection counts only if it was read successfully. Its enum value is compared with the
    // input number i+1.
    input.selected = selectRc == 0 && static_cast<unsigned int>(selected) == i + 1;
  }
  // length goes in as the buffer size and comes back from the chip. The loop is bounded by both,
  // so a larger returned length cannot overrun.
  unsigned int length = sizeof status.registers;
  rc = chip->getRegister(status.registers, length);
  // Each byte takes three characters, "XX ", plus one terminating zero. Each snprintf of 4 writes
  // its NUL where the next entry starts.
  char hex[3 * sizeof status.registers + 1] = {0};
  for (unsigned int i = 0; i < length && i < sizeof status.registers; ++i)
    std::snprintf(hex + 3 * i, 4, "%.2X ", status.registers[i]);
  KAV_TRACE_STR(KAVT, "Crc::readStatus %s slot=0x%08X rc=0x%08X", kavstl::string(hex), getSlotId(), rc.getRc());
  return rc;
}

KavPtr<DioHwrInterface> Crc::line(Line_t which) const {
  IFOSGuard<const QueryBase> guard(*this);
  // Any value other than LINE_ERROR gives the interrupt line.
  return which == LINE_ERROR ? m_pCrcErr : m_pCrcIrq;
}

ErrorData Crc::enableInterrupt() { return switchInterrupts(true); }

ErrorData Crc::disableInterrupt() { return switchInterrupts(false); }

ErrorData Crc::switchInterrupts(bool enable) {
  // Cancelled first, so a pending re-arm job cannot arm a line again after this switch.
  m_rearm.cancelRearm();
  ErrorData rc;
  for (Line_t which : {LINE_ERROR, LINE_INTERRUPT}) {
    KavPtr<DioHwrInterface> alarm = line(which);
    if (alarm == nullptr) {
      // A missing line sets kMissing, but the other line is still switched.
      rc = kMissing;
      continue;
    }
    // A line's own failure is only traced.
    const ErrorData lineRc = enable ? AlarmLineRearm::arm(alarm) : alarm->disableIrq();
    if (lineRc != 0)
      KAV_TRACE(KAVE, "Crc::switchInterrupts enable=%u line=0x%08X rc=0x%08X", enable ? 1u : 0u,
                alarm->getInstanceId(), lineRc.getRc());
  }
  return rc;
}

ErrorData Crc::resetAllErrors() {
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  if (chip == nullptr) return failure(kMissing);
  return chip->resetAllErrorFlags();
}

ErrorData Crc::enableSpreadingMode() {
  if (getCrcHwd() == nullptr) return failure(kMissing);
  KAV_TRACE(KAVT, "Crc::enableSpreadingMode slot=0x%08X", getSlotId());
  return ErrorData();
}

ErrorData Crc::disableSpreadingMode() {
  if (getCrcHwd() == nullptr) return failure(kMissing);
  KAV_TRACE(KAVT, "Crc::disableSpreadingMode slot=0x%08X", getSlotId());
  return ErrorData();
}

void Crc::handleCrcError(const DioEvent&) {
  handleAlarm(LINE_ERROR, "CrcError", "handleCrcError", "Error in Crc::handleCrcError()");
}

void Crc::handleCrcInterrupt(const DioEvent&) {
  handleAlarm(LINE_INTERRUPT, "CrcInterrupt", "handleCrcInterrupt", "Error in Crc::handleCrcInterrupt()");
}

void Crc::handleAlarm(Line_t which, const char* kind, const char* watchdogName, const char* failureText) {
  // The watchdog object spans the whole handler, named after it and limited to kHandlerLimitMs.
  SoftDogInt dog(kHandlerLimitMs, watchdogName);
  ErrorData rc = reportEvent(kind);
  bool held = false;
  // The report's result is replaced by the re-arm result. A line still active comes back held and
  // gets a re-arm job.
  rc = m_rearm.rearmOrHold(which, line(which), held);
  if (held) m_rearm.scheduleRearm();
  // The log flag is stripped before comparing. Deleted-engine and not-open codes are not logged.
  const unsigned int code = rc.getRcWithoutLogFlag();
  if (code != 0 && code != kEngineDeleted && code != kEngineNotOpen)
    rc.microcodeLog("kav/Crc", __LINE__, failureText, 2, false);
}

unsigned int Crc::getHeldLines() const { return m_rearm.getHeldLines(); }

// Static entry point for the re-arm job. It turns the QueryBase reference back into this Crc.
void Crc::runRearm(QueryBase& self) { static_cast<Crc&>(self).rearmHeldLines(); }

void Crc::rearmHeldLines() {
  // Bit 0 is the error line and bit 1 the interrupt line. Zero means no line is held. For held =
  // 0x2, only the interrupt line is retried.
  const unsigned int held = m_rearm.startRearm();
  if (held == 0) return;
  // The flags were reported with the event: clear them, so that a condition
  // that has gone releases its line. One that still holds sets its flag
  // again at once.
  ErrorData rc = resetAllErrors();
  bool stillHeld = false;
  for (Line_t which : {LINE_ERROR, LINE_INTERRUPT}) {
    if ((held & (1u << which)) == 0) continue;
    bool lineHeld = false;
    // rc ends as the last retried line's result.
    rc = m_rearm.rearmOrHold(which, line(which), lineHeld);
    stillHeld = stillHeld || lineHeld;
  }
  KAV_TRACE(KAVT, "Crc::rearmHeldLines slot=0x%08X held=0x%X rc=0x%08X", getSlotId(), getHeldLines(), rc.getRc());
  if (stillHeld) m_rearm.scheduleRearm();
}

ErrorData Crc::reportEvent(const char* kind) {
  // The headline names the slot, the class and this object's instance name, followed by the event
  // kind.
  kavstl::string text = HwEventReport::headline(getSlotId(), "Crc", get_string_by_id(getInstanceId()), kind);
  // The chip's error flags at the time, as the record of what happened.
  KavPtr<CrcHwdInterface> chip = getCrcHwd();
  ErrorData rc;
  kavstl::vector<kavstl::string> names;
  if (chip == nullptr) {
    rc = kMissing;
  } else {
    kavstl::set<CrcHwdInterface::CrcErrorType_t> flags;
    rc = chip->readErrorFlags(flags);
    // Each flag is listed by its number; for example, flags {1, 5} give "1" and "5".
    for (CrcHwdInterface::CrcErrorType_t flag : flags) names.push_back(std::to_string(static_cast<unsigned int>(flag)));
  }
  text += HwEventReport::currentErrors(names);
  // The oscillator status handler collects the event with the others of its
  // round; without one it is logged here.
  KavPtr<OscillatorStatusHandler> handler = OscillatorStatusHandler::getInstance();
  if (handler != nullptr) {
    handler->collectDebugInfo();
    handler->notifyStatusChange({getSlotId(), text, OscillatorStatusHandler::WARNING});
  } else {
    HwEventReport::log(text, kind, KavPtr<const QueryBase>(this));
  }
  return rc;
}

// Factory entry. Both arguments are ignored.
BuildBase* createCrc(void*, BaseErrorData&) { return (new Crc())->getBuildInterface(); }
