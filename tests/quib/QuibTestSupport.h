// What the adapter's tests expect of its error-log entries: the cards'
// firmware ids, the trace buffers an entry carries in order, and the
// hardware callout of a card.
#ifndef TESTS_QUIB_QUIBTESTSUPPORT_H
#define TESTS_QUIB_QUIBTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fw/ErrorLog.h"

namespace quibtest {

constexpr uint32_t kCard0Id = 0x001A0000;
constexpr uint32_t kCard1Id = 0x001A0001;
const std::vector<std::string> kBuffers = {"QBER", "KAVE", "QBIN", "KAVD", "KAVT", "KAVI", "KAVL"};

inline std::vector<std::string> buffers(const fw::ErrorLog& e) {
  std::vector<std::string> out;
  for (const fw::TraceSection& t : e.traces()) out.push_back(t.buffer);
  return out;
}

// A card called out: priority 6, deconfigured, gard type 227.
inline fw::HardwareCallout callout(uint32_t id, uint32_t position, uint8_t severity) {
  fw::HardwareCallout c;
  c.targetId = id;
  c.targetClass = 3;
  c.targetType = 26;
  c.position = position;
  c.priority = 6;
  c.deconfigure = true;
  c.gardType = 227;
  c.severity = severity;
  return c;
}

}  // namespace quibtest

#endif
