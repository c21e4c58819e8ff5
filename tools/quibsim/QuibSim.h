// The simulated service processor's run, as the firmware does it with the
// library at power-on, with the options of the command line (quibsim.cpp).
//
// Boot: the firmware adapter's QUIB::quib_Init(0) (the library started for
// the base domain, both oscillator cards announced as the firmware's
// targeting sees them, a missing card logged with its callout, the initial
// configuration finished), then the clock-card configuration steps in the
// order of a firmware boot (kBootSteps). Then the listing of the machine
// and the clock status table; then serving (the library and its debug
// server up) until SIGINT or SIGTERM, or with `once` at once the stop:
// cards activated meanwhile are deactivated, QUIB::quib_Stop.
#ifndef QUIB_TOOLS_QUIBSIM_QUIBSIM_H
#define QUIB_TOOLS_QUIBSIM_QUIBSIM_H

#include <string>
#include <vector>

#include "kav/kav.h"

class StopSignals;

class QuibSim {
 public:
  struct Options {
    // The cards as the firmware's targeting sees them at the boot.
    kav::SlotStatus_t cards[2] = {kav::e_Plugged_Functional, kav::e_Plugged_Functional};
    std::string configDir;
    std::string machineFile;  // RAVO_SIM_MACHINE unless the environment names one
    std::string dumpDir;      // the ring of tree dumps unless the environment names one; "" none
    bool progress = true;
    bool activate = false;
    bool failover = false;  // the built-in scenarios
    bool clocks = false;
    bool once = false;  // boot, print, stop: no serving
    bool stepsGiven = false;
    std::vector<unsigned int> steps;  // with stepsGiven: the steps after quib_Init
    std::string scenarioFile;         // a scenario to run instead of serving
  };

  // The configuration steps of a firmware boot after quib_Init(0) (which
  // finishes the initial configuration, step 1): select the oscillators
  // (0), set the propagation of the switch-over (7), the configuration is
  // complete (2).
  static const std::vector<unsigned int> kBootSteps;

  explicit QuibSim(const Options& options);
  ~QuibSim();
  QuibSim(const QuibSim&) = delete;
  QuibSim& operator=(const QuibSim&) = delete;

  // Runs it all; the process's exit status.
  int run();

  // For a scenario. quib_Init(0), then `steps` in order; false when a stop
  // was requested meanwhile (the steps after it are left out).
  bool boot(const std::vector<unsigned int>& steps);
  // One configuration step, printed; its code.
  unsigned int runStep(unsigned int step);
  // QUIB::quib_Stop, printed.
  void stopLibrary();
  // Whether SIGINT or SIGTERM asked to stop; `sleep` waits unless one does.
  StopSignals& signals() { return *m_signals; }
  const Options& options() const { return m_options; }

 private:
  void setUpEnvironment();
  void applyCardStates();
  int deactivateCards();
  void printDetails();
  void printHardware();
  void printConnect();

  Options m_options;
  StopSignals* m_signals = nullptr;
};

#endif
