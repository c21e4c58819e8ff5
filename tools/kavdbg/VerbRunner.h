// Runs one verb: encodes its request(s), sends them through a transport,
// checks each reply's length and result and prints it (text or JSON).
// Messages go to err as "kavdbg: VERB: ..."; the return value is the exit
// code (ExitCode.h).
#ifndef TOOLS_KAVDBG_VERBRUNNER_H
#define TOOLS_KAVDBG_VERBRUNNER_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/kavdbg/Invocation.h"
#include "tools/kavdbg/Transport.h"

namespace kavdbg {

class VerbRunner {
 public:
  VerbRunner(Transport& transport, std::ostream& out, std::ostream& err);

  int run(const Invocation& invocation);

  // The request body of a command: its code, then the words; the bytes of
  // I2C writes after the header, the debug flag as the byte at offset 4.
  static Bytes request(Verb verb, const std::vector<std::uint32_t>& words, const std::vector<std::uint8_t>& data);
  static std::uint32_t commandCode(Verb verb);

 private:
  // Sends a request; on success the reply is in body and EXIT_DONE returned,
  // otherwise the failure is reported and its exit code returned.
  int call(const Bytes& request, Bytes& body);
  // Reports a reply of a length other than expected (exit code 4).
  int wrongLength(std::size_t expected, std::size_t got, const std::string& what = "");
  // Prints a result that is not 0 (and its JSON) and returns exit code 1.
  int refused(std::uint32_t result);
  // Checks a reply of a fixed length that starts with the result; true when
  // the result is 0. Otherwise code holds the exit code, reported.
  bool fixedReply(const Bytes& body, std::size_t length, int& code);
  void print(nlohmann::ordered_json j, const std::string& text);

  int runI2cGet();
  int runI2cDump();
  int runStatus();
  int runRegisters();

  Transport& m_transport;
  std::ostream& m_out;
  std::ostream& m_err;
  const Invocation* m_inv = nullptr;
  std::uint32_t m_result = 0;  // the result printed with the JSON
};

}  // namespace kavdbg

#endif
