// ravosim: the monitor of the simulated machine inside a running quibsim.
//   ravosim [--socket PATH] [--timeout MS] [--json] VERB ...
// See "ravosim --help" and README.md for the verbs and the exit codes.
#include <iostream>

#include "tools/ravosim/CommandLine.h"
#include "tools/ravosim/MonitorClient.h"
#include "tools/ravosim/VerbRunner.h"

int main(int argc, char** argv) {
  ravosim_cli::Invocation invocation;
  int exitCode = 0;
  if (!ravosim_cli::CommandLine::parse(argc, argv, invocation, exitCode, std::cout, std::cerr)) return exitCode;
  ravosim_cli::MonitorClient client(invocation.socket, invocation.timeoutMs);
  ravosim_cli::VerbRunner runner(client, std::cout, std::cerr);
  return runner.run(invocation);
}
