/*
 * Holds one multiplexer group entry and converts it to and from the 32-bit hardware entry word:
 * bit 31 enable, bits 30..28 level, 27..24 receiver control gates, 23..20 receive threshold. Group
 * id and selected engine are kept only in the object and never enter the word.
 */
#include "kav/hwaccess/pld/IoMuxInfo.h"

#include "kav/diag/dump_xml_tags.h"

// Group, level, gates and threshold start all-ones until attributes or an entry word set them.
IoMuxInfo::IoMuxInfo()
    : m_groupId(0xFFFFFFFFu),
      m_muxEnable(false),
      m_muxLevel(0xFFFFFFFFu),
      m_selectedEngine(0),
      m_enableReceiverControlGate(0xFFFFFFFFu),
      m_receiveThreshold(0xFFFFFFFFu) {}

BaseErrorData IoMuxInfo::setGroupId(unsigned int groupId) {
  m_groupId = groupId;
  return BaseErrorData();
}

BaseErrorData IoMuxInfo::enableMux() {
  m_muxEnable = true;
  return BaseErrorData();
}

// Disabling also resets the level to 0, so a disabled entry word carries a zero top nibble.
BaseErrorData IoMuxInfo::disableMux() {
  m_muxEnable = false;
  m_muxLevel = 0;
  return BaseErrorData();
}

BaseErrorData IoMuxInfo::setMuxLevel(unsigned int level) {
  m_muxLevel = level;
  return BaseErrorData();
}

BaseErrorData IoMuxInfo::setSelectedEngine(unsigned int engineNameId) {
  m_selectedEngine = engineNameId;
  return BaseErrorData();
}

BaseErrorData IoMuxInfo::setControlGates(unsigned int gates) {
  m_enableReceiverControlGate = gates;
  return BaseErrorData();
}

BaseErrorData IoMuxInfo::setReceiverThreshold(unsigned int threshold) {
  m_receiveThreshold = threshold;
  return BaseErrorData();
}

unsigned int IoMuxInfo::toEntryWord() const {
  // The level has three bits: a larger one must not set the enable bit.
  const unsigned int top = (m_muxEnable ? 8u : 0u) | (m_muxLevel & 7u);
  // Example: enabled at level 2 with gates 0xF and threshold 3 gives top 0xA and the word
  // 0xAF300000.
  return top << 28 | (m_enableReceiverControlGate & 0xFu) << 24 | (m_receiveThreshold & 0xFu) << 20;
}

void IoMuxInfo::setFromEntryWord(unsigned int word) {
  if ((word & 0x80000000u) != 0) {
    enableMux();
  } else {
    disableMux();
  }
  m_muxLevel = (word >> 28) & 0x7u;
  m_enableReceiverControlGate = (word >> 24) & 0xFu;
  m_receiveThreshold = (word >> 20) & 0xFu;
}

void IoMuxInfo::dumpXml(std::ostream& os) const {
  parameterTagDec(os, "m_groupId", m_groupId);
  parameterTagBool(os, "m_muxEnable", m_muxEnable);
  parameterTagDec(os, "m_muxLevel", m_muxLevel);
  parameterTagDec(os, "SelectedEngine", m_selectedEngine);
  parameterTagDec(os, "m_enableReceiverControlGate", m_enableReceiverControlGate);
  parameterTagDec(os, "m_receiveThreshold", m_receiveThreshold);
}
