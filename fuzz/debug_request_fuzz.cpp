// libFuzzer target for the debug server's request handling: any byte string
// is taken as what a client sent over one connection (length word, body,
// anything after). The library is not started, so the commands' calls
// answer with their not-ready errors; what is fuzzed is the framing, the
// length checks of every command and the building of the reply in the
// request buffer.
#include <cstddef>
#include <cstdint>

#include "kav/diag/QbinDebugServer.h"
#include "kav/kavdbg_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavstl::vector<unsigned char> reply;
  const bool answered = QbinDebugServer::getInstance()->processRequest(data, size, reply);
  if (!answered) {
    if (!reply.empty()) __builtin_trap();
    return 0;
  }
  // A reply is framed: its length word, then exactly that many bytes, never
  // more than the buffer holds.
  if (reply.size() < 4) __builtin_trap();
  const uint32_t length = kavdbg_wire::get32(reply.data());
  if (length != reply.size() - 4 || length > kavdbg_wire::kMaxLength) __builtin_trap();
  // Nothing but a length within the limit is answered.
  if (size < 4 || kavdbg_wire::get32(data) > kavdbg_wire::kMaxLength) __builtin_trap();
  return 0;
}
