// The simulated service processor's run, as the firmware does it with the
// library at power-on, with the options of the command line (quibsim.cpp).
#ifndef QUIB_TOOLS_QUIBSIM_QUIBSIM_H
#define QUIB_TOOLS_QUIBSIM_QUIBSIM_H

#include <string>

#include "kav/kav.h"

class QuibSim {
 public:
  struct Options {
    kav::SlotStatus_t cards[2] = {kav::e_Plugged_Functional, kav::e_Plugged_Functional};
    unsigned int domain = 0;
    std::string configDir;
    bool progress = true;
    bool activate = false;
    bool failover = false;
    bool clocks = false;
    bool serve = false;
  };

  explicit QuibSim(const Options& options);
  // Runs it all; the process's exit status.
  int run();

 private:
  Options m_options;
};

#endif
