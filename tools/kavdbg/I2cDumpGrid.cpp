/*
 * Holds a device's 256 register bytes, with -1 marking each offset whose read did not arrive, and
 * renders them as an i2cdump-style grid or as a JSON array. Callers fill it through set, then read
 * text or json.
 */
#include "tools/kavdbg/I2cDumpGrid.h"

#include <cstdio>

namespace kavdbg {

// Start every offset at -1 so that bytes never set print as XX and become null in the JSON.
I2cDumpGrid::I2cDumpGrid() { m_bytes.fill(-1); }

void I2cDumpGrid::set(unsigned offset, unsigned char value) {
  // Offsets past 255 are silently dropped.
  if (offset < m_bytes.size()) m_bytes[offset] = value;
}

std::string I2cDumpGrid::text() const {
  std::string s = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  char cell[16];
  for (unsigned row = 0; row < 256; row += 16) {
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    s += cell;
    for (unsigned i = 0; i < 16; ++i) {
      const int b = m_bytes[row + i];
      if (b < 0) {
        s += "XX ";
      } else {
        std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned>(b));
        s += cell;
      }
    }
    s += "   ";
    for (unsigned i = 0; i < 16; ++i) {
      const int b = m_bytes[row + i];
      if (b < 0) s += 'X';
      else if (b == 0x00 || b == 0xff) s += '.';
      else if (b < 32 || b >= 127) s += '?';
      else s += static_cast<char>(b);
    }
    s += '\n';
  }
  return s;
}

nlohmann::ordered_json I2cDumpGrid::json() const {
  nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
  for (int b : m_bytes) {
    if (b < 0) bytes.push_back(nullptr);
    else bytes.push_back(b);
  }
  return bytes;
}

}  // namespace kavdbg
