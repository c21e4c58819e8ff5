// Runs one ravosim verb: sends its request to the monitor and prints the
// reply as text or, with --json, as the reply object (log --follow: one
// entry object per line). Returns the exit code (ExitCode.h).
#ifndef TOOLS_RAVOSIM_VERBRUNNER_H
#define TOOLS_RAVOSIM_VERBRUNNER_H

#include <iosfwd>

#include <nlohmann/json.hpp>

#include "tools/ravosim/Invocation.h"
#include "tools/ravosim/MonitorClient.h"

namespace ravosim_cli {

class VerbRunner {
 public:
  VerbRunner(const MonitorClient& client, std::ostream& out, std::ostream& err);

  int run(const Invocation& invocation);

 private:
  using Json = nlohmann::ordered_json;

  // The exchange with the exit code of its outcome; 0 with `reply` ok.
  int ask(const Invocation& invocation, const Json& request, Json& reply);
  int log(const Invocation& invocation);
  void printText(const Invocation& invocation, const Json& reply);

  const MonitorClient& m_client;
  std::ostream& m_out;
  std::ostream& m_err;
};

}  // namespace ravosim_cli

#endif
