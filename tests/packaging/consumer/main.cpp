// Starts the library on the simulated machine through its public interface,
// announces both oscillator cards, ends the initial configuration, reads the
// oscillator status and stops again, printing each result. Exit status 0
// when every call succeeded.
//
// Runs with FACADEXMLPATH / FACADEFILELIST naming the installed configuration
// and RAVO_SIM_MACHINE the installed machine description.
#include <cstdio>
#include <cstdlib>

#include "kav/kav.h"
#include "kav/kavosc.h"
#include "ravo_sim_control.h"

namespace {

bool report(const char* what, unsigned int rc) {
  std::printf("%s: 0x%X\n", what, rc);
  return rc == 0;
}

}  // namespace

int main() {
  for (const char* name : {"FACADEXMLPATH", "FACADEFILELIST", "RAVO_SIM_MACHINE"}) {
    if (std::getenv(name) == nullptr) {
      std::fprintf(stderr, "quib_consumer: %s is not set\n", name);
      return 2;
    }
  }
  std::printf("machine: %s\n", ravosim::machinePath().c_str());

  bool ok = report("start", kav::start(kav::PHE_Domain, true));
  ok = report("plug 0x10", kav::send_card_plug(0x10, kav::e_Plugged_Functional)) && ok;
  ok = report("plug 0x11", kav::send_card_plug(0x11, kav::e_Plugged_Functional)) && ok;
  ok = report("finish", kav::finish_initial_config()) && ok;
  std::printf("config complete: %s\n", is_config_complete() ? "yes" : "no");

  kavosc::RedundantOscillatorStatus_t status{};
  ok = report("status", kavosc::oscillator_read_status(status)) && ok;
  std::printf("cards: %zu\n", status.cards.size());
  for (const kavosc::OscCardStatus_t& card : status.cards)
    std::printf("card 0x%X: set 0x%X, state %u, %zu clock domains\n", card.slotId, card.oscCardSet, card.cardState,
                card.clockDomains.size());
  // What the simulated machine saw of the first card (its CFAM L01C0):
  // the library reached its engines.
  std::printf("card 0x10 accessed: %s\n", ravosim::readTransactionLog("/dev/*/L01C0*").empty() ? "no" : "yes");

  ok = report("stop", kav::stop()) && ok;
  std::printf("config complete after stop: %s\n", is_config_complete() ? "yes" : "no");
  return ok ? 0 : 1;
}
