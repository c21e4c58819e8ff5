/*
 * Formats a byte vector as an i2cdump-style grid: one line per 16 bytes, with the hex cells
 * followed by a character column.
 */
#include "tools/ravosim/RegisterGrid.h"

#include <cstdio>

namespace ravosim_cli {

RegisterGrid::RegisterGrid(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

std::string RegisterGrid::text() const {
  // Offsets above 0xff take four digits; the header moves with them.
  const bool wide = m_bytes.size() > 256;
  // Example: 300 bytes give rows 0000 to 0120, and the last row holds 12 bytes and 4 blank cells.
  std::string s = wide ? "  " : "";
  s += "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  char cell[16];
  for (std::size_t row = 0; row < m_bytes.size(); row += 16) {
    std::snprintf(cell, sizeof cell, wide ? "%04zx: " : "%02zx: ", row);
    s += cell;
    std::string chars;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i >= m_bytes.size()) {
        s += "   ";
        chars += ' ';
        continue;
      }
      const unsigned b = m_bytes[i];
      std::snprintf(cell, sizeof cell, "%02x ", b);
      s += cell;
      if (b == 0x00 || b == 0xff) chars += '.';
      else if (b < 32 || b >= 127) chars += '?';
      else chars += static_cast<char>(b);
    }
    while (!chars.empty() && chars.back() == ' ') chars.pop_back();
    // Blank cells padded the character column with spaces, which were trimmed above so a short row
    // has no trailing blanks.
    s += "   " + chars + "\n";
  }
  return s;
}

}  // namespace ravosim_cli
