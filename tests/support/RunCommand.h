// A command of the tests run under sh to its end: what it printed and its
// exit status.
#ifndef QUIB_TESTS_SUPPORT_RUNCOMMAND_H
#define QUIB_TESTS_SUPPORT_RUNCOMMAND_H

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

struct CommandRun {
  int status = -1;  // the exit status; -1 when the command did not exit
  std::string out;
  std::string err;  // with an error file only
};

// Runs `command` under sh and reads its standard output to the end. With
// `errFile`, its standard error goes to that file (quoted with ' in the
// command) and is read into `err`; otherwise it goes where the command
// says.
inline CommandRun runCommand(const std::string& command, const std::string& errFile = "") {
  CommandRun r;
  FILE* p = popen((errFile.empty() ? command : command + " 2>'" + errFile + "'").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (!errFile.empty()) {
    std::ifstream err(errFile);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  }
  return r;
}

}  // namespace testsupport

#endif
