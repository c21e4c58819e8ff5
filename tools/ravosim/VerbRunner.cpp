/*
 * Runs one parsed Invocation against the monitor and prints the outcome. ask sends a request
 * through MonitorClient and maps its outcome, or a reply whose ok is false, to ravosim's exit
 * codes. run does that once, then prints the reply raw with --json or as text through printText.
 * The log verb instead pages through the transaction log with repeated requests, and with --follow
 * it keeps polling. The helpers read reply fields leniently, returning an empty string, 0 or false
 * for a missing or differently typed key.
 */
#include "tools/ravosim/VerbRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

#include "tools/ravosim/ExitCode.h"
#include "tools/ravosim/RegisterGrid.h"

namespace ravosim_cli {

namespace {

using Json = nlohmann::ordered_json;

// digits is the minimum width, and hex letters are uppercase: hex(0xB0, 2) gives "0xB0", and
// hex(5, 8) gives "0x00000005".
std::string hex(std::uint64_t value, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

std::string text(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only unsigned JSON numbers count; a negative or fractional value reads as 0, like a missing one.
std::uint64_t number(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

bool flag(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Example: place "L01C0", slot "0x10", name "osc0", no type and present false print "L01C0 slot
// 0x10 osc0: absent". The serial appears only inside the type's parentheses.
std::string cardLine(const Json& card) {
  std::string s = text(card, "place");
  const auto slot = card.find("slot");
  if (slot != card.end() && slot->is_string()) s += " slot " + slot->get<std::string>();
  if (!text(card, "name").empty()) s += " " + text(card, "name");
  if (card.contains("type") && !text(card, "type").empty())
    s += " (" + text(card, "type") + (text(card, "serial").empty() ? "" : " " + text(card, "serial")) + ")";
  s += flag(card, "present") ? ": present" : ": absent";
  return s;
}

}  // namespace

VerbRunner::VerbRunner(const MonitorClient& client, std::ostream& out, std::ostream& err)
    : m_client(client), m_out(out), m_err(err) {}

int VerbRunner::ask(const Invocation& inv, const Json& request, Json& reply) {
  std::string error;
  switch (m_client.exchange(request, reply, error)) {
    case MonitorClient::Outcome::NOT_RUNNING:
      m_err << "ravosim: " << error << "\n";
      return EXIT_NOT_RUNNING;
    case MonitorClient::Outcome::NO_REPLY:
      m_err << "ravosim: " << error << "\n";
      return EXIT_NO_REPLY;
    case MonitorClient::Outcome::REPLIED:
      break;
  }
  // A refused request is still echoed to out with --json, so the monitor's reply stays on out
  // while the reason goes to err.
  if (!flag(reply, "ok")) {
    if (inv.json) m_out << reply.dump() << "\n";
    m_err << "ravosim: " << inv.name << ": " << text(reply, "error") << "\n";
    return EXIT_REFUSED;
  }
  return EXIT_DONE;
}

int VerbRunner::run(const Invocation& inv) {
  // log may need several requests, so it bypasses the single exchange below.
  if (inv.verb == Verb::LOG) return log(inv);
  Json reply;
  const int rc = ask(inv, inv.request, reply);
  if (rc != EXIT_DONE) return rc;
  if (inv.json)
    m_out << reply.dump() << "\n";
  else
    printText(inv, reply);
  m_out.flush();
  return EXIT_DONE;
}

int VerbRunner::log(const Invocation& inv) {
  Json request = inv.request;
  // last is the highest sequence number seen and is sent as after, so each request asks only for
  // newer entries.
  std::uint64_t last = 0;
  bool first = true;
  Json all = Json::array();
  Json reply;
  for (;;) {
    request["after"] = last;
    const int rc = ask(inv, request, reply);
    if (rc != EXIT_DONE) {
      // The machine went away while following: the end of the log.
      if (rc == EXIT_NOT_RUNNING && !first) m_err << "ravosim: log: the machine has stopped\n";
      return rc;
    }
    first = false;
    for (const Json& entry : reply["entries"]) {
      const std::uint64_t seq = number(entry, "seq");
      // In text mode a gap in sequence numbers is reported: after seq 5, an entry with seq 9
      // prints "... 3 entries dropped from the log". The check last != 0 keeps the first batch
      // from reporting a gap.
      if (last != 0 && seq > last + 1 && !inv.json)
        m_out << "... " << (seq - last - 1) << " entries dropped from the log\n";
      last = seq;
      // Without --follow, JSON entries are gathered into one array that is printed after the loop;
      // with --follow, each entry is printed as its own line.
      if (!inv.follow && inv.json)
        all.push_back(entry);
      else if (inv.json)
        m_out << entry.dump() << "\n";
      else
        m_out << text(entry, "text") << "\n";
    }
    // Taking the reply's last as well moves the cursor forward even when a page carried no
    // entries.
    last = std::max(last, number(reply, "last"));
    m_out.flush();
    if (!m_out) return EXIT_DONE;  // nobody reads any more
    // more asks for the next page at once, without sleeping.
    if (flag(reply, "more")) continue;
    if (!inv.follow) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(inv.intervalMs));
  }
  // Reached only without --follow, since a following loop ends only through a return. The final
  // reply becomes the envelope for all the gathered entries.
  if (inv.json) {
    reply["entries"] = std::move(all);
    reply["more"] = false;
    m_out << reply.dump() << "\n";
  } else if (!flag(reply, "logging")) {
    m_out << "(the transaction log is off)\n";
  }
  m_out.flush();
  return EXIT_DONE;
}

void VerbRunner::printText(const Invocation& inv, const Json& reply) {
  switch (inv.verb) {
    case Verb::DEVICES: {
      m_out << "machine: " << (text(reply, "machine").empty() ? "(not from a file)" : text(reply, "machine")) << "\n";
      m_out << "I2C devices:\n";
      for (const Json& d : reply["devices"]) {
        m_out << "  " << text(d, "device") << "  " << text(d, "model");
        if (!text(d, "name").empty()) m_out << " \"" << text(d, "name") << "\"";
        m_out << (flag(d, "powered") ? "  powered" : "  unpowered") << "\n";
      }
      m_out << "GPIO engines (levels, pin 0 = bit 31):\n";
      for (const Json& g : reply["gpio"])
        m_out << "  " << text(g, "engine") << "  " << (text(g, "levels").empty() ? "absent" : text(g, "levels"))
              << "\n";
      m_out << "oscillators:\n";
      for (const Json& o : reply["oscillators"]) {
        m_out << "  " << text(o, "oscillator") << "  " << text(o, "state");
        if (text(o, "state") == "drifting") m_out << " " << o.value("driftPpm", 0) << " ppm";
        m_out << "\n";
      }
      m_out << "cards:\n";
      for (const Json& c : reply["cards"]) m_out << "  " << cardLine(c) << "\n";
      m_out << "supplies:\n";
      for (const Json& s : reply["supplies"])
        m_out << "  " << text(s, "supply") << "  " << (flag(s, "on") ? "on" : "off") << "\n";
      break;
    }
    case Verb::PEEK:
    case Verb::POKE:
      m_out << text(reply, "device") << " reg " << hex(number(reply, "reg"), 2) << ": "
            << hex(number(reply, "value"), 2) << "\n";
      break;
    case Verb::DUMP: {
      std::vector<std::uint8_t> bytes;
      for (const Json& b : reply["bytes"]) bytes.push_back(b.get<std::uint8_t>());
      m_out << text(reply, "device") << " (" << bytes.size() << " registers)\n" << RegisterGrid(bytes).text();
      break;
    }
    case Verb::PIN_GET:
    case Verb::PIN_SET:
    case Verb::PIN_RELEASE:
      m_out << text(reply, "pin") << ": " << number(reply, "level") << "\n";
      break;
    case Verb::CARD_PULL:
    case Verb::CARD_INSERT:
      m_out << cardLine(reply["card"]) << "\n";
      break;
    case Verb::OSC_GET:
    case Verb::OSC_FAIL:
    case Verb::OSC_RESTORE:
      m_out << text(reply, "oscillator") << ": " << text(reply, "state");
      if (text(reply, "state") == "drifting") m_out << " " << reply.value("driftPpm", 0) << " ppm";
      m_out << "\n";
      break;
    case Verb::SCRATCHPAD_CUT: {
      // The armed count is read back from the request that was sent. The case then falls through
      // to print the reply's status line, as scratchpad status does.
      const std::uint64_t writes = number(inv.request, "writes");
      if (writes == 0)
        m_out << "no power cut pending\n";
      else
        m_out << "power cut armed: after scratchpad write " << writes << " from now\n";
    }
      // fall through
    case Verb::SCRATCHPAD_STATUS:
      m_out << "power cut: " << (flag(reply, "powerCut") ? "yes" : "no")
            << ", scratchpad writes so far: " << number(reply, "scratchpadWrites") << "\n";
      break;
    case Verb::ERRORS: {
      const Json& entries = reply["entries"];
      m_out << "firmware error log (" << entries.size() << " committed entries) in " << text(reply, "path") << ":\n";
      for (const Json& e : entries) {
        m_out << "  id " << hex(number(e, "id"), 8) << ": " << text(e, "kind") << ", component "
              << hex(number(e, "component"), 4) << " reason " << hex(number(e, "reason"), 4) << " module "
              << hex(number(e, "module"), 2) << " severity " << hex(number(e, "severity"), 2) << ", "
              << e["hardwareCallouts"].size() << " hardware and " << e["procedureCallouts"].size()
              << " procedure callouts, " << e["softwareErrors"].size() << " software errors\n";
      }
      for (const Json& p : reply["problems"])
        m_out << "  line " << number(p, "line") << " skipped: " << text(p, "message") << "\n";
      break;
    }
    case Verb::LOG:
    case Verb::NONE:
      break;
  }
}

}  // namespace ravosim_cli
