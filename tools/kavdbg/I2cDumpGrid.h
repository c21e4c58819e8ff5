// The 256 bytes of an I2C device as i2cdump prints them: a row of 16 per
// line with the offset, the bytes in hex ("XX" where the read failed) and
// their characters ('.' for 0x00 and 0xff, '?' for other unprintable ones,
// 'X' where the read failed).
#ifndef TOOLS_KAVDBG_I2CDUMPGRID_H
#define TOOLS_KAVDBG_I2CDUMPGRID_H

#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace kavdbg {

class I2cDumpGrid {
 public:
  I2cDumpGrid();

  void set(unsigned offset, unsigned char value);
  // The header and 16 rows, each line ending in a newline.
  std::string text() const;
  // The 256 bytes in offset order, null where the read failed.
  nlohmann::ordered_json json() const;

 private:
  std::array<int, 256> m_bytes;  // -1: not read
};

}  // namespace kavdbg

#endif
