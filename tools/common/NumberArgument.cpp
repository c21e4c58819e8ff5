/*
 * Parses a decimal or 0x/0X hexadecimal number digit by digit into a 32-bit value, failing with a
 * reason at the first character that is not a digit of the base, or as soon as the running value
 * passes the caller's maximum.
 */
#include "tools/common/NumberArgument.h"

namespace tools_common {

bool parseNumberArgument(const std::string& text, std::uint64_t max, std::uint32_t& value, std::string& error) {
  std::size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  // Empty text ends here. "0x" alone has size 2, so it stays decimal and fails on its 'x' in the
  // loop.
  if (i == text.size()) {
    error = "'" + text + "' is not a number (decimal or 0x hexadecimal)";
    return false;
  }
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) {
      error = "'" + text + "' is not a number (decimal or 0x hexadecimal)";
      return false;
    }
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after every digit, so "300" with max 255 fails on its last digit.
    if (v > max) {
      error = "'" + text + "' is above " + std::to_string(max);
      return false;
    }
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace tools_common
