// Requests of the debug server's wire protocol built in tests: words and
// bytes appended in order, framed with the length in front.
#ifndef TESTS_DIAG_DEBUGREQUEST_H
#define TESTS_DIAG_DEBUGREQUEST_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kav/kavdbg_wire.h"

namespace debugreq {

using Bytes = std::vector<unsigned char>;

inline void addWord(Bytes& b, std::uint32_t v) {
  unsigned char w[4];
  kavdbg_wire::put32(w, v);
  b.insert(b.end(), w, w + 4);
}

// A body of the words.
inline Bytes body(std::initializer_list<std::uint32_t> words) {
  Bytes b;
  for (std::uint32_t w : words) addWord(b, w);
  return b;
}

// The body with its length in front.
inline Bytes frame(const Bytes& body) {
  Bytes b;
  addWord(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes frame(std::initializer_list<std::uint32_t> words) { return frame(body(words)); }

inline std::uint32_t wordAt(const Bytes& b, size_t offset) {
  return offset + 4 <= b.size() ? kavdbg_wire::get32(b.data() + offset) : 0xDEADBEEFu;
}

}  // namespace debugreq

#endif
