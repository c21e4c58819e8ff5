// quibsim --scenario FILE: a scenario read from an XML file (README.md,
// "Scenarios") and run on the simulated machine. The file is read and
// checked whole first (load): a syntax error, an unknown element or
// attribute, a missing attribute or a bad value is refused naming the file
// and line, before anything runs. The run resets the machine to how it
// left the factory, then goes through the timeline in order: machine
// events through the simulator's control interface, firmware actions
// through the firmware adapter (QUIB::) and the oscillator interface
// (kavosc::), and expectations checked on the oscillator status, the
// firmware's error log and the machine.
#ifndef QUIB_TOOLS_QUIBSIM_SCENARIORUNNER_H
#define QUIB_TOOLS_QUIBSIM_SCENARIORUNNER_H

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

class QuibSim;

class ScenarioRunner {
 public:
  explicit ScenarioRunner(QuibSim& sim);

  // Reads and checks the file; false with `error` ("<file>:<line>: <what>").
  bool load(const std::string& path, std::string& error);
  // Runs the timeline: 0 when every expectation was met, 1 when one failed
  // (each is printed with what was expected and what was found) or a stop
  // was requested before the end.
  int run();
  // The summary line, after everything else.
  void printOutcome() const;

 private:
  struct Step {
    std::string kind;
    unsigned int line = 0;
    bool hasAt = false;
    unsigned int atMs = 0;  // design milliseconds after the start
    std::map<std::string, std::string> attributes;
    std::string get(const std::string& name, const std::string& otherwise = std::string()) const {
      auto it = attributes.find(name);
      return it == attributes.end() ? otherwise : it->second;
    }
    bool has(const std::string& name) const { return attributes.count(name) != 0; }
  };

  bool check(const Step& step, std::string& error) const;
  void runStep(const Step& step);
  // Expectations: true when met; `expected` and `actual` say what was
  // wanted and found.
  bool expectStatus(const Step& step, std::string& expected, std::string& actual) const;
  bool expectErrorLog(const Step& step, std::string& expected, std::string& actual) const;
  bool expectMachine(const Step& step, std::string& expected, std::string& actual) const;
  void expect(const Step& step);
  void failed(const Step& step, const std::string& what, const std::string& expected, const std::string& actual);
  unsigned int kavosc(const Step& step);

  QuibSim& m_sim;
  std::string m_path;
  std::string m_name;
  std::vector<Step> m_steps;
  std::chrono::steady_clock::time_point m_start;
  size_t m_errorLogBaseline = 0;
  unsigned int m_expectations = 0;
  unsigned int m_failures = 0;
  bool m_interrupted = false;
};

#endif
