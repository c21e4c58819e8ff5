// A number on a tool's command line: decimal, or hexadecimal with 0x.
#ifndef TOOLS_COMMON_NUMBERARGUMENT_H
#define TOOLS_COMMON_NUMBERARGUMENT_H

#include <cstdint>
#include <string>

namespace tools_common {

// True with the value when `text` is a number of at most `max`; false with
// the reason otherwise.
bool parseNumberArgument(const std::string& text, std::uint64_t max, std::uint32_t& value, std::string& error);

}  // namespace tools_common

#endif
