// ravosim's command line: the global options and one verb, parsed with
// CLI11 into an Invocation whose request is ready to send.
#ifndef TOOLS_RAVOSIM_COMMANDLINE_H
#define TOOLS_RAVOSIM_COMMANDLINE_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "tools/ravosim/Invocation.h"

namespace ravosim_cli {

class CommandLine {
 public:
  // True with the invocation to run. False when there is nothing to run:
  // exitCode 0 after the help was written to out, 2 after a usage error
  // was written to err.
  static bool parse(int argc, const char* const* argv, Invocation& invocation, int& exitCode, std::ostream& out,
                    std::ostream& err);

  // A number in decimal or with 0x in hexadecimal, at most max. False with
  // the reason otherwise.
  static bool parseNumber(const std::string& text, std::uint64_t max, std::uint32_t& value, std::string& error);

  // The text of "ravosim --help" after the options: verbs, names, exit codes.
  static const char* footer();
};

}  // namespace ravosim_cli

#endif
