/*
 * Converts between PLL bit patterns and output cycle times for a PLL described by configuration:
 * input and VCO windows, a reference divider and multiplier, and masks selecting the
 * output-divider and feedback bits. At the link-tree step the FrequencyRange children are gathered
 * into a list keyed by each range's value. A pattern's output-divider bits pick one range, while a
 * cycle time is matched against every range whose output and VCO windows admit it. Each result is
 * a PllSpeedPattern filled with the reference frequency, VCO window, masks, counter and range. The
 * range list is guarded by this object's lock, swapped in whole and cleared at unlink.
 */
#include "kav/clock/speed/SpeedPatternConverter.h"

#include <cstdio>

#include "kav/diag/dump_xml_tags.h"
#include "kav/runtime/IFOSGuard.h"
#include "kav/runtime/KavTrace.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/AttributeReader.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"

KAV_TREE_CLASS_IMPL(SpeedPatternConverter, QueryBase)

namespace {

const unsigned int kMissingAttribute = 0x7145;
const unsigned int kInputOutOfRange = 0x7241;
const unsigned int kVcoOutOfRange = 0x7242;
const unsigned int kNoRangeForCycleTime = 0x7244;
const unsigned int kNoRangeForBits = 0x7245;

// Builds an error with the given code, flagged NO_OVERWRITE, and appends the text; every caller
// here passes one.
ErrorData failure(unsigned int code, const char* text) {
  ErrorData rc(ErrorData::NO_OVERWRITE, code);
  rc << text;
  return rc;
}

}  // namespace

// Divider and multiplier start at 1, so an unconfigured converter divides by 1 in
// getReferenceValue.
SpeedPatternConverter::SpeedPatternConverter()
    : m_typeId(0),
      m_inputFreqKhzMin(0),
      m_inputFreqKhzMax(0),
      m_vcoFreqKhzMin(0),
      m_vcoFreqKhzMax(0),
      m_divider(1),
      m_multiplier(1),
      m_outputDividerMask(0),
      m_feedbackDividerMask(0) {}

SpeedPatternConverter::~SpeedPatternConverter() {}

BaseErrorData SpeedPatternConverter::setAttributes(const AttributeInfo& info) {
  BaseErrorData rc = QueryBase::setAttributes(info);
  const BinaryReaderNode* node = info.getLocalAttributes();
  if (node == nullptr) return rc;
  unsigned int type = 0;
  // A failed type read leaves m_typeId unchanged and is not merged into rc.
  const BaseErrorData typeRc = getAttributeStringId(&type, kav::sid::SPEED_CONVERTER_TYPE, *node, true);
  if (typeRc == 0) m_typeId = type;
  const struct {
    unsigned int* member;
    unsigned int id;
  } values[] = {{&m_inputFreqKhzMin, kav::sid::SPEED_INPUT_FREQUENCY_MIN},
                {&m_inputFreqKhzMax, kav::sid::SPEED_INPUT_FREQUENCY_MAX},
                {&m_vcoFreqKhzMin, kav::sid::SPEED_VCO_FREQUENCY_MIN},
                {&m_vcoFreqKhzMax, kav::sid::SPEED_VCO_FREQUENCY_MAX},
                {&m_divider, kav::sid::SPEED_DIVIDER},
                {&m_multiplier, kav::sid::SPEED_MULTIPLIER},
                {&m_outputDividerMask, kav::sid::SPEED_OUTPUT_DIVIDER_MASK},
                {&m_feedbackDividerMask, kav::sid::SPEED_FEEDBACK_DIVIDER_MASK}};
  // Each value is optional: a missing one keeps its constructor default (divider and multiplier 1,
  // the rest 0). Any other error replaces rc, so the last such error is the one returned.
  for (const auto& v : values) {
    unsigned int value = *v.member;
    const BaseErrorData r = getAttributeUint32(&value, v.id, *node, true);
    if (r == 0)
      *v.member = value;
    else if (r != kMissingAttribute)
      rc = r;
  }
  // The divider is the denominator in getReferenceValue, so 0 is corrected to 1 before any
  // conversion runs.
  if (m_divider == 0) {
    KAV_TRACE(KAVE, "SpeedPatternConverter: divider 0 taken as 1 slot=0x%08X", getSlotId());
    m_divider = 1;
  }
  return rc;
}

BaseErrorData SpeedPatternConverter::init(initSequence::Id_t step) {
  BaseErrorData rc = QueryBase::init(step);
  // The range list is rebuilt only at the link-tree step.
  if (step == initSequence::INIT_LINK_TREE_ELEMENTS) fillRangeMap();
  return rc;
}

BaseErrorData SpeedPatternConverter::terminate(terminateSequence::Id_t step) {
  if (step == terminateSequence::TERM_UNLINK_TREE_ELEMENTS) {
    IFOSGuard<const QueryBase> guard(*this);
    m_rangeMap.clear();
  }
  return QueryBase::terminate(step);
}

void SpeedPatternConverter::fillRangeMap() {
  RangeMap_t map;
  for (const KavPtr<QueryBase>& child : getChildren()) {
    if (child == nullptr || !child->isInstanceOf(FrequencyRange::staticGetClassId())) continue;
    KavPtr<FrequencyRange> range(child);
    // For ranges with equal values, the later child replaces the earlier one's object but keeps
    // its position. Values 2, 4, 2 thus give the list [2 (third child), 4], in order of first
    // appearance.
    bool replaced = false;
    for (auto& entry : map)
      if (entry.first == range->getValue()) {
        entry.second = range;
        replaced = true;
      }
    if (!replaced) map.push_back(std::make_pair(range->getValue(), range));
  }
  // The list is built without the lock and swapped in under it, so readers see either the old list
  // or the complete new one.
  IFOSGuard<const QueryBase> guard(*this);
  m_rangeMap.swap(map);
  KAV_TRACE(KAVT, "SpeedPatternConverter: %u ranges slot=0x%08X", static_cast<unsigned int>(m_rangeMap.size()),
            getSlotId());
}

void SpeedPatternConverter::dumpXml(std::ostream& os) const {
  if (!os) return;
  // The copy is taken under the lock, so the lock is not held while the dump is written.
  RangeMap_t map = getRangeMap();
  classStartTag(os, staticGetClassId());
  parameterTagStringId(os, "m_typeId", m_typeId);
  parameterTagDec(os, "m_inputFreqKhzMin", m_inputFreqKhzMin);
  parameterTagDec(os, "m_inputFreqKhzMax", m_inputFreqKhzMax);
  parameterTagDec(os, "m_vcoFreqKhzMin", m_vcoFreqKhzMin);
  parameterTagDec(os, "m_vcoFreqKhzMax", m_vcoFreqKhzMax);
  parameterTagDec(os, "m_divider", m_divider);
  parameterTagDec(os, "m_multiplier", m_multiplier);
  parameterTagHex(os, "m_outputDividerMask", m_outputDividerMask);
  parameterTagHex(os, "m_feedbackDividerMask", m_feedbackDividerMask);
  // The ranges by their pattern bits, each naming its range object.
  char name[48];
  for (const auto& entry : map) {
    std::snprintf(name, sizeof name, "m_rangeMap[0x%08X]", entry.first);
    parameterTagStringId(os, name, entry.second->getInstanceId());
  }
  classEndTag(os);
  QueryBase::dumpXml(os);
}

unsigned int SpeedPatternConverter::getReferenceValue(unsigned int inputKhz) const {
  // In 64 bits: multiplier x input passes 2^32 for a multiplier above 171
  // at 25 MHz.
  const uint64_t reference = (static_cast<uint64_t>(m_multiplier) * inputKhz + m_divider / 2) / m_divider;
  return reference > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(reference);
}

bool SpeedPatternConverter::vcoInRange64(uint64_t vcoKhz) const {
  // Both window bounds are inclusive; the 64-bit argument lets callers check VCO values beyond 32
  // bits without truncating them.
  return m_vcoFreqKhzMin <= vcoKhz && vcoKhz <= m_vcoFreqKhzMax;
}

bool SpeedPatternConverter::isVcoFrequencyInRange(unsigned int vcoKhz) const { return vcoInRange64(vcoKhz); }

ErrorData SpeedPatternConverter::checkVcoFrequency(unsigned int vcoKhz) const {
  if (isVcoFrequencyInRange(vcoKhz)) return ErrorData();
  char text[96];
  std::snprintf(text, sizeof text, "VCO %u kHz outside %u..%u kHz", vcoKhz, m_vcoFreqKhzMin, m_vcoFreqKhzMax);
  return failure(kVcoOutOfRange, text);
}

ErrorData SpeedPatternConverter::checkInputFrequency(unsigned int inputKhz) const {
  if (m_inputFreqKhzMin <= inputKhz && inputKhz <= m_inputFreqKhzMax) return ErrorData();
  char text[96];
  std::snprintf(text, sizeof text, "input %u kHz outside %u..%u kHz", inputKhz, m_inputFreqKhzMin, m_inputFreqKhzMax);
  KAV_TRACE(KAVE, "SpeedPatternConverter: input %u kHz outside the window slot=0x%08X", inputKhz, getSlotId());
  return failure(kInputOutOfRange, text);
}

unsigned int SpeedPatternConverter::frequencyOfCycleTime(unsigned int cycleTimePs) {
  // Callers use the result as the target frequency, which their traces print in kHz.
  return PllSpeedPattern::calculateOutputCyletimeInPicoSeconds(cycleTimePs);
}

KavPtr<FrequencyRange> SpeedPatternConverter::getFrequencyRange(unsigned int value) const {
  IFOSGuard<const QueryBase> guard(*this);
  // A linear search over the list that returns the first range with that value, or null.
  for (const auto& entry : m_rangeMap)
    if (entry.first == value) return entry.second;
  return KavPtr<FrequencyRange>();
}

SpeedPatternConverter::RangeMap_t SpeedPatternConverter::getRangeMap() const {
  IFOSGuard<const QueryBase> guard(*this);
  return m_rangeMap;
}

ErrorData SpeedPatternConverter::initializePllSpeedPatternForPattern(unsigned int inputKhz, unsigned int bits,
                                                                     PllSpeedPattern& pattern) const {
  ErrorData rc = checkInputFrequency(inputKhz);
  if (rc != 0) return rc;
  // Only the output-divider bits select the range: mask 0xF000 and bits 0x3020 give 0x3000, and a
  // range with that value must exist or 0x7245 is returned.
  const unsigned int key = m_outputDividerMask & bits;
  KavPtr<FrequencyRange> range = getFrequencyRange(key);
  if (range == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "pattern 0x%X: output divider bits 0x%X select no range", bits, key);
    KAV_TRACE(KAVE, "SpeedPatternConverter: bits 0x%X select no range slot=0x%08X", bits, getSlotId());
    return failure(kNoRangeForBits, text);
  }
  // With a feedback mask, the counter is the masked bits without shifting (mask 0x0FFF and bits
  // 0x3020 give 0x020); with mask 0, the range's divider stands in.
  const unsigned int counter = m_feedbackDividerMask != 0 ? (m_feedbackDividerMask & bits) : range->getDivider();
  return pattern.initializeValues(getReferenceValue(inputKhz), m_vcoFreqKhzMin, m_vcoFreqKhzMax,
                                  m_feedbackDividerMask, counter, m_outputDividerMask, range);
}

ErrorData SpeedPatternConverter::initializePllSpeedPatternForFrequencyRange(unsigned int inputKhz,
                                                                            KavPtr<FrequencyRange> range,
                                                                            unsigned int cycleTimePs,
                                                                            PllSpeedPattern& pattern) const {
  ErrorData rc = checkInputFrequency(inputKhz);
  if (rc != 0) return rc;
  const unsigned int reference = getReferenceValue(inputKhz);
  const uint64_t target = frequencyOfCycleTime(cycleTimePs);
  // N = (divider x f + X / 2) / X with X = reference x multiplier, in 64
  // bits (divider x f passes 2^32 at divider 128 and 33.6 GHz, X at a
  // reference of 4.29 GHz / multiplier).
  uint64_t counter = 0;
  // Example: reference 25000, range multiplier 1, range divider 4 and target 200000 give X = 25000
  // and (800000 + 12500) / 25000 = 32. A null range or X = 0 leaves the counter at 0.
  if (range != nullptr) {
    const uint64_t x = static_cast<uint64_t>(reference) * range->getMultiplier();
    if (x != 0) counter = (static_cast<uint64_t>(range->getDivider()) * target + x / 2) / x;
  }
  // The counter is clamped to 32 bits before it is passed on.
  if (counter > 0xFFFFFFFFu) counter = 0xFFFFFFFFu;
  return pattern.initializeValues(reference, m_vcoFreqKhzMin, m_vcoFreqKhzMax, m_feedbackDividerMask,
                                  static_cast<unsigned int>(counter), m_outputDividerMask, range);
}

ErrorData SpeedPatternConverter::getPossibleRangesForCycleTime(unsigned int inputKhz, unsigned int cycleTimePs,
                                                               PllSpeedPatternList& list) const {
  // The input window is checked first; an input outside it gives 0x7241 and adds no candidates.
  ErrorData rc = checkInputFrequency(inputKhz);
  if (rc != 0) return rc;
  const unsigned int target = frequencyOfCycleTime(cycleTimePs);
  // The whole walk under the lock: the map is not copied.
  IFOSGuard<const QueryBase> guard(*this);
  for (const auto& entry : m_rangeMap) {
    const KavPtr<FrequencyRange>& range = entry.second;
    // A range multiplier of 0 is treated as 1 to avoid dividing by zero.
    const unsigned int multiplier = range->getMultiplier() == 0 ? 1 : range->getMultiplier();
    // VCO = divider x target / multiplier, rounded: divider 4, target 200000 and multiplier 1 give
    // 800000, which must lie inside the inclusive VCO window.
    const uint64_t vco = (static_cast<uint64_t>(range->getDivider()) * target + multiplier / 2) / multiplier;
    if (!range->isOutputFrequencyInRange(target) || !vcoInRange64(vco)) continue;
    PllSpeedPattern pattern;
    // Every admitted range adds its pattern whatever its result, and rc keeps the result of the
    // last candidate.
    rc = initializePllSpeedPatternForFrequencyRange(inputKhz, range, cycleTimePs, pattern);
    list.addPllSpeedPattern(pattern);
  }
  // With no candidates in the list, 0x7244 replaces rc.
  if (list.elementCount() == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "no range gives the cycle time %u ps (%u kHz)", cycleTimePs, target);
    KAV_TRACE(KAVE, "SpeedPatternConverter: no range for %u ps slot=0x%08X", cycleTimePs, getSlotId());
    rc = failure(kNoRangeForCycleTime, text);
  }
  return rc;
}

// Allocates a new object and returns its build interface.
BuildBase* createSpeedPatternConverter(void*, BaseErrorData&) {
  return (new SpeedPatternConverter())->getBuildInterface();
}
