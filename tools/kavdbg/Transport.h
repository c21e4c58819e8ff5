// One request to the debug server and its reply. The verb handlers talk to
// the server through this interface only, so that they can be run against
// a recording stand-in.
#ifndef TOOLS_KAVDBG_TRANSPORT_H
#define TOOLS_KAVDBG_TRANSPORT_H

#include <string>
#include <vector>

namespace kavdbg {

using Bytes = std::vector<unsigned char>;

// The outcome of one exchange. With CONNECT_FAILED and BAD_REPLY the
// message says what went wrong (for a bad reply: what was expected and
// what came); with OK the body holds the reply body (without its length).
struct Exchange {
  enum Status { OK, CONNECT_FAILED, BAD_REPLY };
  Status status = OK;
  std::string message;
  Bytes body;
};

class Transport {
 public:
  virtual ~Transport();
  // Sends one request body (its length is put in front) and reads the reply.
  virtual Exchange exchange(const Bytes& request) = 0;
};

}  // namespace kavdbg

#endif
