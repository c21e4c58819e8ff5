// The exit codes of kavdbg, as its help and the README list them.
#ifndef TOOLS_KAVDBG_EXITCODE_H
#define TOOLS_KAVDBG_EXITCODE_H

namespace kavdbg {

enum ExitCode : int {
  EXIT_DONE = 0,       // the server ran the command and it succeeded
  EXIT_REFUSED = 1,    // the server refused the command or its result is not 0
  EXIT_USAGE = 2,      // bad arguments
  EXIT_CONNECT = 3,    // no connection to the server, or the request could not be sent
  EXIT_MALFORMED = 4   // no valid reply: wrong length, closed early or none within the time-out
};

}  // namespace kavdbg

#endif
