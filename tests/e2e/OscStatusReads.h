// Reads of the oscillator interface's status in the adapter's end-to-end
// tests: the whole status, the selection byte and a card's state.
#ifndef TESTS_E2E_OSCSTATUSREADS_H
#define TESTS_E2E_OSCSTATUSREADS_H

#include <gtest/gtest.h>

#include "kav/kavosc.h"
#include "tests/e2e/E2eEnvironment.h"

namespace e2e {

inline unsigned int readStatus(kavosc::RedundantOscillatorStatus_t& s) {
  s = kavosc::RedundantOscillatorStatus_t{};
  return kavosc::oscillator_read_status(s);
}

// The status, once it can be read: while a card set changes its cards the
// set reads as incomplete for a moment (0x7000 and the like).
inline kavosc::RedundantOscillatorStatus_t status() {
  kavosc::RedundantOscillatorStatus_t s{};
  unsigned int rc = 0;
  waitFor([&] { return (rc = readStatus(s)) == 0; }, 5000);
  EXPECT_EQ(0u, rc);
  return s;
}

// The selection byte: card set and selection mode.
inline unsigned int selection() {
  const kavosc::RedundantOscillatorStatus_t s = status();
  return s.currentOscCardSet | s.currentSelectionMode;
}

// The card's state as the oscillator interface reports it; 0xFF while the
// status cannot be read (a card set changing its cards).
inline unsigned int cardState(unsigned int slot) {
  kavosc::RedundantOscillatorStatus_t s{};
  if (readStatus(s) != 0) return 0xFF;
  for (const kavosc::OscCardStatus_t& c : s.cards)
    if (c.slotId == slot) return c.cardState;
  return 0xFF;
}

}  // namespace e2e

#endif
