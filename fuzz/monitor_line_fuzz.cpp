// libFuzzer target for quibsim's monitor: any byte string is taken as what a
// client sent (the request line up to its line break, as the monitor socket
// reads it) and handed to the handler the socket uses, MonitorCommands,
// in process on the default simulated machine. The machine is reset after
// every request that changes it, so each request runs on the machine as
// after power-on and an input does the same every time. Every reply must be
// one JSON object on one line with its "ok", and a refusal its "error".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/MonitorLine.h"
#include "tools/quibsim/MonitorCommands.h"

namespace {

const quibsim::MonitorCommands* g_commands = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/monitor-line-fuzz-XXXXXX";
  std::string error;
  if (mkdtemp(dir) == nullptr || !monitorfuzz::loadMachine(QUIB_FUZZ_MACHINE, dir, error)) {
    std::fprintf(stderr, "monitor_line_fuzz: no machine: %s\n", error.c_str());
    std::abort();
  }
  g_commands = new quibsim::MonitorCommands;
  // libFuzzer ends the process with exit: the state folder goes with it.
  static const std::string folder = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = monitorfuzz::requestLine(data, size);
  const std::string reply = g_commands->handleLine(line);
  if (monitorfuzz::changesMachine(line)) monitorfuzz::resetMachine();
  if (monitorfuzz::replyFault(reply) != nullptr) __builtin_trap();
  return 0;
}
