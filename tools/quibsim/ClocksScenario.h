// quibsim --scenario clocks: the clocks driven as the firmware drives them,
// through the library's exported interface only (kav/kav.h, kav/kavosc.h);
// the simulator's control interface shows what the hardware did.
//
// On the started library, with the cards announced but not activated, it
// selects set A redundantly (the selection activates the functional cards
// through the clock power sequence), prints the redundant oscillator status,
// steers the cycle time from where it is to 995 ps and reads it back,
// sets up spreading down 0.5 % and reads it back, printing the simulated
// PLLs' output clocks after each change, and restores the cycle time it
// found and spreading off. The selection is left as it is. A selection left
// by an earlier run (the failover scenario's 0x22) is walked back to 0x11
// first by the transitions the selection allows (0x22 -> 0x21 -> 0x12 ->
// 0x11).
#ifndef QUIB_TOOLS_QUIBSIM_CLOCKSSCENARIO_H
#define QUIB_TOOLS_QUIBSIM_CLOCKSSCENARIO_H

class ClocksScenario {
 public:
  // Runs the scenario and prints it; returns the number of steps that went
  // wrong (0: every call succeeded and every read-back matched).
  int run();
};

#endif
