// What one kavdbg command line asks for: where the server is, how to print,
// and the verb with its numbers in the order of the request's words.
#ifndef TOOLS_KAVDBG_INVOCATION_H
#define TOOLS_KAVDBG_INVOCATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "kav/kavdbg_wire.h"

namespace kavdbg {

enum class Verb {
  NONE,
  NOP,
  CYCLE_GET,
  CYCLE_STEER,
  CYCLE_FORCE,
  SELECT,
  I2C_GET,
  I2C_SET,
  I2C_DUMP,
  I2C_RESET_IRQ,
  DIO_GET,
  DIO_SET,
  PLD_GET_CONFIG,
  PLD_SET_CONFIG,
  PLD_GET_TABLE,
  PLD_SET_TABLE,
  STATUS,
  REGISTERS,
  DUMP,
  DEBUG,
  PROPAGATION,
  PROPAGATION_OFF
};

struct Invocation {
  std::string host = "127.0.0.1";
  unsigned short port = kavdbg_wire::kDefaultPort;
  int timeoutMs = 10000;
  bool json = false;

  Verb verb = Verb::NONE;
  std::string name;                  // as typed, e.g. "i2c get"
  std::vector<std::uint32_t> words;  // the request's words after the command code
  std::vector<std::uint8_t> data;    // the bytes of i2c set and i2c reset-irq
};

}  // namespace kavdbg

#endif
