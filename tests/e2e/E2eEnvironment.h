// The environment of an end-to-end test program: the built configuration
// and the default simulated machine with a persistent state of the
// program's own. Only the standard library: the black-box tests, which see
// nothing of the library but its public headers, use it too.
#ifndef TESTS_E2E_E2EENVIRONMENT_H
#define TESTS_E2E_E2EENVIRONMENT_H

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace e2e {

inline std::string configDir() {
  const char* build = std::getenv("QUIB_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/config";
}

// Points the library at the built configuration unless the environment
// names one; the library reads its string-id table at the first lookup
// after the variables are set.
inline bool ensureConfigEnvironment() {
  if (std::getenv("FACADEXMLPATH") == nullptr) setenv("FACADEXMLPATH", configDir().c_str(), 1);
  if (std::getenv("FACADEFILELIST") == nullptr) setenv("FACADEFILELIST", "FileList.bin", 1);
  return true;
}

inline const bool kConfigEnvironment = ensureConfigEnvironment();

// The configuration expects the engines of the default simulated machine
// (loaded on the first ravo call); its persistent state stays per process.
inline bool useDefaultMachine() {
  const char* source = std::getenv("QUIB_SOURCE_DIR");
  const std::string machine = std::string(source != nullptr ? source : "..") + "/config/machine/default.xml";
  setenv("RAVO_SIM_MACHINE", machine.c_str(), 0);
  // A state folder of this process's own is removed when the process ends.
  struct StateDir {
    std::string path;
    ~StateDir() {
      if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    }
  };
  static StateDir own;
  if (std::getenv("RAVO_SIM_STATE_DIR") == nullptr) {
    own.path = "/tmp/quib-test-state-" + std::to_string(getpid());
    setenv("RAVO_SIM_STATE_DIR", own.path.c_str(), 1);
  }
  return true;
}

inline const bool kDefaultMachine = useDefaultMachine();

// Polls the condition until it holds or the limit passes.
template <class F>
bool waitFor(F condition, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace e2e

#endif
