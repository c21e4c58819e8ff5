// The exit codes of ravosim, as its help and the README list them.
#ifndef TOOLS_RAVOSIM_EXITCODE_H
#define TOOLS_RAVOSIM_EXITCODE_H

namespace ravosim_cli {

enum ExitCode : int {
  EXIT_DONE = 0,         // the machine did what was asked
  EXIT_REFUSED = 1,      // no such device, pin, card or oscillator, or the machine refused the request
  EXIT_USAGE = 2,        // bad arguments
  EXIT_NOT_RUNNING = 3,  // no machine running: no monitor socket, or nothing listening on it
  EXIT_NO_REPLY = 4      // the monitor gave no valid reply within the time-out
};

}  // namespace ravosim_cli

#endif
