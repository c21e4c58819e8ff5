// What the simulated machine is made of, as its description file says
// (ravosim::machinePath()): the I2C devices, GPIO engines, oscillators,
// supplies and the places of cards (CFAMs). The monitor lists it and
// resolves the names a user types:
//   devices  "/dev/iic/L01C0E05P00:0xB0", "L01C0E05P00:0xB0" or the
//            device's name in the description;
//   pins     "/dev/gpio/L01C0E08:24" or "L01C0E08:24";
//   cards    "L01C0", the slot id ("0x10") or the CFAM's name ("osc0").
// States (present, levels, ...) are not kept here: they come from the
// simulator's control interface at each request.
#ifndef TOOLS_QUIBSIM_MACHINEINVENTORY_H
#define TOOLS_QUIBSIM_MACHINEINVENTORY_H

#include <cstdint>
#include <string>
#include <vector>

namespace quibsim {

class MachineInventory {
 public:
  struct Device {
    std::string port;   // "/dev/iic/L01C0E05P00"
    unsigned address = 0;
    std::string id;     // "/dev/iic/L01C0E05P00:0xB0"
    std::string name;   // the description's name attribute, may be empty
    std::string model;  // "registers", "ics872sxx", ...
  };
  struct Card {
    unsigned link = 0;
    unsigned cascade = 0;
    std::string place;  // "L01C0"
    bool hasSlot = false;
    uint32_t slot = 0;
    std::string name;
  };

  // Reads the description file. False with file and reason in `error`
  // (the inventory is then empty).
  bool load(const std::string& path, std::string& error);

  const std::vector<Device>& devices() const { return m_devices; }
  const std::vector<std::string>& gpioEngines() const { return m_gpioEngines; }
  const std::vector<std::string>& oscillators() const { return m_oscillators; }
  const std::vector<std::string>& supplies() const { return m_supplies; }
  const std::vector<Card>& cards() const { return m_cards; }

  // A device by any of its names. A well-formed port path and address
  // that the description does not list resolve too (the simulator may
  // know them from a description loaded as text); the caller asks the
  // simulator whether it exists.
  bool findDevice(const std::string& text, Device& device) const;
  // A pin: the GPIO engine's path and the pin number (0..31).
  static bool parsePin(const std::string& text, std::string& engine, unsigned& pin);
  // A card place by any of its names.
  bool findCard(const std::string& text, Card& card) const;

  // "/dev/iic/L%02uC%uE%02uP%02u" and "L%02uC%u".
  static std::string portPath(unsigned link, unsigned cascade, unsigned engine, unsigned port);
  static std::string placeName(unsigned link, unsigned cascade);
  static std::string deviceId(const std::string& port, unsigned address);

 private:
  std::vector<Device> m_devices;
  std::vector<std::string> m_gpioEngines;
  std::vector<std::string> m_oscillators;
  std::vector<std::string> m_supplies;
  std::vector<Card> m_cards;
};

}  // namespace quibsim

#endif
