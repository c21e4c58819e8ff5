// A device's registers as i2cdump prints them: rows of 16 with the
// offset, the bytes in hex and their characters ('.' for 0x00 and 0xff,
// '?' for other unprintable ones). Only as many rows as the device has
// registers; offsets past its end in the last row stay blank.
#ifndef TOOLS_RAVOSIM_REGISTERGRID_H
#define TOOLS_RAVOSIM_REGISTERGRID_H

#include <cstdint>
#include <string>
#include <vector>

namespace ravosim_cli {

class RegisterGrid {
 public:
  explicit RegisterGrid(std::vector<std::uint8_t> bytes);

  // The header and one row per 16 registers, each line ending in a newline.
  std::string text() const;

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace ravosim_cli

#endif
