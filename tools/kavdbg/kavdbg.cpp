// kavdbg: command-line client of the library's TCP debug server.
//   kavdbg [--host H] [--port P] [--timeout MS] [--json] VERB ...
// See "kavdbg --help" and README.md for the verbs and the exit codes.
#include <iostream>

#include "tools/kavdbg/CommandLine.h"
#include "tools/kavdbg/DebugClient.h"
#include "tools/kavdbg/VerbRunner.h"

int main(int argc, char** argv) {
  kavdbg::Invocation invocation;
  int exitCode = 0;
  if (!kavdbg::CommandLine::parse(argc, argv, invocation, exitCode, std::cout, std::cerr)) return exitCode;
  kavdbg::DebugClient client(invocation.host, invocation.port, invocation.timeoutMs);
  kavdbg::VerbRunner runner(client, std::cout, std::cerr);
  return runner.run(invocation);
}
