// The clock status as the firmware sees it, printed as tables: the
// selection, each oscillator card with its card set and the set's mode and
// oscillator inputs, each clock domain with its cycle time, the frequency
// its simulated PLL runs and the spreading, and the most recent entries of
// the firmware's error log. Read through the oscillator interface
// (kavosc::oscillator_read_status), the simulator's control interface and
// the firmware services' error log only.
#ifndef QUIB_TOOLS_QUIBSIM_CLOCKSTATUSTABLE_H
#define QUIB_TOOLS_QUIBSIM_CLOCKSTATUSTABLE_H

#include <cstddef>
#include <string>

class ClockStatusTable {
 public:
  // Prints it; `recentEntries` entries of the error log at most, newest
  // last.
  static void print(size_t recentEntries = 5);
  // A card set (0x10, 0x20, 0x30) and a set mode (0..4) as words.
  static std::string setName(unsigned int set);
  static const char* setModeName(unsigned int mode);
};

#endif
