/*
 * Reads the simulated machine's description XML into lists of I2C devices, GPIO engine paths,
 * oscillator and supply names and card places, and resolves the names a user types against those
 * lists. load clears the object and then walks each cfam element. It builds every name in the
 * zero-padded spelling of placeName, portPath and deviceId, so later lookups are plain string
 * comparisons. findDevice and findCard also accept well-formed text that the description does not
 * list and build an entry from it; parsePin checks only the syntax.
 */
#include "tools/quibsim/MachineInventory.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>

namespace quibsim {

namespace {

// A decimal or 0x number of the whole text, at most max.
bool parseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  // strtoul would skip a leading blank and accept a sign, turning "-1" into a huge value, so these
  // are refused before it runs.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  // Base 0 reads "0x10" as hex and "16" as decimal; a leading zero means octal, so "010" gives 8.
  value = std::strtoul(text.c_str(), &end, 0);
  // The whole text must be consumed: "0x10z" stops at 'z' and fails.
  return end != nullptr && *end == '\0' && value <= max;
}

// "/dev/<family>/L..C.E.." (and "P.." for I2C) in the simulator's own
// spelling; the short form without "/dev/<family>/" too.
bool parseEngine(const std::string& text, const char* family, bool withPort, std::string& path) {
  const std::string prefix = std::string("/dev/") + family + "/";
  // A short form gets the prefix, so "L01C0E05P00" and "/dev/iic/L01C0E05P00" parse the same way.
  const std::string full = text.compare(0, prefix.size(), prefix) == 0 ? text : prefix + text;
  unsigned link = 0, cascade = 0, engine = 0, port = 0;
  int used = 0;
  const char* rest = full.c_str() + prefix.size();
  if (withPort) {
    // The widths cap link, engine and port at two digits and cascade at one; %n stores how many
    // characters were read and does not count toward sscanf's result.
    if (std::sscanf(rest, "L%2uC%1uE%2uP%2u%n", &link, &cascade, &engine, &port, &used) != 4) return false;
  } else if (std::sscanf(rest, "L%2uC%1uE%2u%n", &link, &cascade, &engine, &used) != 3) {
    return false;
  }
  // Anything after the last field is refused, e.g. "L01C0E05P00x".
  if (rest[used] != '\0') return false;
  char buf[64];
  // Printing again with zero padding gives one spelling, so "L1C0E5P0" becomes
  // "/dev/iic/L01C0E05P00", the same string portPath builds for listed devices.
  if (withPort)
    std::snprintf(buf, sizeof buf, "/dev/%s/L%02uC%uE%02uP%02u", family, link, cascade, engine, port);
  else
    std::snprintf(buf, sizeof buf, "/dev/%s/L%02uC%uE%02u", family, link, cascade, engine);
  path = buf;
  return true;
}

}  // namespace

std::string MachineInventory::portPath(unsigned link, unsigned cascade, unsigned engine, unsigned port) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/dev/iic/L%02uC%uE%02uP%02u", link, cascade, engine, port);
  return buf;
}

std::string MachineInventory::placeName(unsigned link, unsigned cascade) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "L%02uC%u", link, cascade);
  return buf;
}

std::string MachineInventory::deviceId(const std::string& port, unsigned address) {
  char buf[16];
  // The address is uppercase hex of at least two digits: 0xb0 gives ":0xB0" and 0x3FF gives
  // ":0x3FF".
  std::snprintf(buf, sizeof buf, ":0x%02X", address);
  return port + buf;
}

bool MachineInventory::load(const std::string& path, std::string& error) {
  *this = MachineInventory();
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  if (!parsed) {
    error = path + ": " + parsed.description();
    return false;
  }
  // Without a machine element, child() gives an empty node, no loop runs, and load still returns
  // true with nothing listed.
  const pugi::xml_node machine = doc.child("machine");
  for (const pugi::xml_node& supply : machine.children("supply"))
    m_supplies.push_back(supply.attribute("name").value());
  for (const pugi::xml_node& cfam : machine.children("cfam")) {
    Card card;
    // as_uint gives 0 for a missing attribute, so such a card sits at link 0.
    card.link = cfam.attribute("link").as_uint();
    card.cascade = cfam.attribute("cascade").as_uint();
    card.place = placeName(card.link, card.cascade);
    unsigned long slot = 0;
    // hasSlot is set only when the slot parses; without it, findCard never matches this card by
    // number.
    card.hasSlot = parseNumber(cfam.attribute("slot").value(), 0xFFFFFFFFul, slot);
    card.slot = static_cast<uint32_t>(slot);
    card.name = cfam.attribute("name").value();
    m_cards.push_back(card);
    for (const pugi::xml_node& osc : cfam.children("oscillator"))
      m_oscillators.push_back(osc.attribute("name").value());
    for (const pugi::xml_node& gpio : cfam.children("gpio")) {
      char buf[64];
      // For example place "L01C0" and number 8 give "/dev/gpio/L01C0E08".
      std::snprintf(buf, sizeof buf, "/dev/gpio/%sE%02u", card.place.c_str(), gpio.attribute("number").as_uint());
      m_gpioEngines.push_back(buf);
    }
    for (const pugi::xml_node& i2c : cfam.children("i2c")) {
      const unsigned engine = i2c.attribute("number").as_uint();
      for (const pugi::xml_node& d : i2c.children("device")) {
        Device device;
        unsigned long port = 0, address = 0;
        // The port must fit 0..0xFFFF and the address 0..0x3FF; a device that fails either check
        // is left out.
        if (!parseNumber(d.attribute("port").value(), 0xFFFF, port) ||
            !parseNumber(d.attribute("address").value(), 0x3FF, address))
          continue;  // the simulator refuses such a description anyway
        device.port = portPath(card.link, card.cascade, engine, static_cast<unsigned>(port));
        device.address = static_cast<unsigned>(address);
        device.id = deviceId(device.port, device.address);
        device.name = d.attribute("name").value();
        // A device with no model attribute gets "registers".
        device.model = d.attribute("model") ? d.attribute("model").value() : "registers";
        m_devices.push_back(device);
      }
    }
  }
  return true;
}

// Names are tried first, and an empty name never matches. After that, the text after the last
// colon is read as the address.
bool MachineInventory::findDevice(const std::string& text, Device& device) const {
  for (const Device& d : m_devices)
    if (!d.name.empty() && d.name == text) {
      device = d;
      return true;
    }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string port;
  unsigned long address = 0;
  if (!parseEngine(text.substr(0, colon), "iic", true, port) || !parseNumber(text.substr(colon + 1), 0x3FF, address))
    return false;
  const std::string id = deviceId(port, static_cast<unsigned>(address));
  for (const Device& d : m_devices)
    if (d.id == id) {
      device = d;
      return true;
    }
  // An address not in the description yields a device with an empty name and model; whether it
  // exists is left to the caller.
  device = Device();
  device.port = port;
  device.address = static_cast<unsigned>(address);
  device.id = id;
  return true;
}

bool MachineInventory::parsePin(const std::string& text, std::string& engine, unsigned& pin) {
  const std::size_t colon = text.rfind(':');
  unsigned long number = 0;
  if (colon == std::string::npos || !parseNumber(text.substr(colon + 1), 31, number)) return false;
  if (!parseEngine(text.substr(0, colon), "gpio", false, engine)) return false;
  pin = static_cast<unsigned>(number);
  return true;
}

bool MachineInventory::findCard(const std::string& text, Card& card) const {
  unsigned long slot = 0;
  // Numeric text is also compared with slots, so "16" and "0x10" both find slot 16. For each card,
  // its place, name and slot are tried in turn, and the first card that matches wins.
  const bool isNumber = parseNumber(text, 0xFFFFFFFFul, slot);
  for (const Card& c : m_cards)
    if (c.place == text || (!c.name.empty() && c.name == text) || (isNumber && c.hasSlot && c.slot == slot)) {
      card = c;
      return true;
    }
  unsigned link = 0, cascade = 0;
  int used = 0;
  // An unlisted place such as "L1C0" is still accepted and becomes "L01C0" through placeName.
  if (std::sscanf(text.c_str(), "L%2uC%1u%n", &link, &cascade, &used) != 2 || text.c_str()[used] != '\0') return false;
  card = Card();
  card.link = link;
  card.cascade = cascade;
  card.place = placeName(link, cascade);
  return true;
}

}  // namespace quibsim
