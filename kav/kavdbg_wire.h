// The wire protocol of the library's TCP debug server (port 25387), shared
// by the server and by any client (tools/kavdbg). It depends on the standard
// library only, so a client needs nothing else of the library.
//
// One request per connection, all integers big-endian (network byte order):
//   request: length L (4 bytes, at most 2048), then L bytes; the first word
//            of the body is the command code
//   reply:   length R (4 bytes), then R bytes when R is not 0
// The server closes the connection after the reply. A request longer than
// 2048 bytes is dropped without a reply; a request whose length is not the
// command's gets the command's reply length with 0xFFFFFFFF in its first
// word (commands 5 and 8: and 0 in the second). Codes 1 and 20 and up get an
// empty reply. Reply fields a command does not set hold the request's bytes
// at that position (the reply is built in the request's buffer).
//
//  code  command                     request                            reply
//   0    no operation                any                                0
//   2    get cycle time              16: code, 3 words unused           16: result, cycle time (ps), 8 bytes
//   3    set cycle time              16: code, cycle time, force flag   4: result
//                                        (low byte), range
//   4    select oscillator           12: code, card set, mode           4: result
//   5    I2C read                    32: code, slot, hwa, port,         12 on failure: result, 0, 4 bytes
//                                        address, offset, count n,      n+11 on success: 0, n, data, 3 bytes
//                                        1 word unused
//   6    I2C write                   32+n: code, slot, hwa, port,       4: result
//                                        address, offset, n, n data
//   7    I2C reset interrupt         as 6                               4: result
//   8    DIO read                    16: code, slot, hwa, engine        8: result, level
//   9    DIO write                   24: code, slot, hwa, engine,       4: result
//                                        mask, level
//  10    logic set configuration     24: code, 5 parameters             4: result
//  11    logic get configuration     20: code, 4 parameters             8: result, value
//  12    write XML dump              4: code                            4: 0
//  13    read card states            4: code                            316: result, status (below)
//  14    read clock registers        4: code                            444: result, registers (below)
//  15    logic get table control     20: code, 4 parameters             8: result, value
//  16    logic set table control     24: code, 5 parameters             4: result
//  17    set debug mode              8: code, flag byte at offset 4     4: result
//  18    set propagation mode        24: code, oscillator, 4 modes      4: result
//  19    disable all propagation     4: code                            4: result
//
// Command 13's status (reply body offsets; u8/u16/u32 big-endian):
//     0 u32 result          4 u32 current card set      8 u32 current mode
//    12 u32 preferred set  16 u32 preferred mode       20 u32 previous set
//    24 u32 last selection seconds                     28 u32 microseconds
//    32 u8 debug mode      33 u8 cards that follow (at most 4)
//    34 u8 cards in the status (may be more)           35 u8 flags: bit 0 a
//       list did not fit and was cut
//    36 control A (52 bytes), 88 control B (52 bytes), 140 four cards of 44
//   control: u32 slot id, u32 set mode, u8 oscillator 0 status on, u8
//            oscillator 1 status on, u8 groups that follow (at most 2), u8
//            groups in the status; two groups of 20 bytes: u8 power good,
//            u8 outputs enabled, u8 units that follow (at most 4), u8 units
//            in the status, four units of 4 bytes: u8 input 0 on, u8 input 1
//            on, u8 propagation fence enabled, u8 0
//   card:    u32 slot id, u8 card set, u8 card state, u8 clock domain
//            defective, u8 domains that follow (at most 3); three domains of
//            12 bytes: u32 cycle time (ps), u8 domain type (low byte), u8
//            flags (DomainFlag below), u8 spreading direction, u8 spreading
//            value (tenths of a percent, at most 255), u16 inputs of the
//            redundancy chip (input i in bits 4i..4i+3: first error, second
//            error, disabled, selected), u16 0
// Entries that do not follow are zero.
//
// Command 14's registers (reply body offsets):
//     0 u32 result, 4 u32 entries that follow (at most 18), 8 u32 0, then
//    18 entries of 24 bytes, one per clock domain of the status' cards in
//    order: u32 slot id, u8 domain type (low byte), u8 flags (bit 0 the PLL
//    registers were read: cycle time readable), u16 0, the PLL's registers
//    1..4, the redundancy chip's registers 1..12 (as read with the status).
#ifndef KAV_KAVDBG_WIRE_H
#define KAV_KAVDBG_WIRE_H

#include <cstddef>
#include <cstdint>

namespace kavdbg_wire {

constexpr unsigned short kDefaultPort = 25387;
constexpr std::uint32_t kMaxLength = 2048;
constexpr std::uint32_t kRefused = 0xFFFFFFFFu;

enum Command : std::uint32_t {
  CMD_NOP = 0,
  CMD_GET_CYCLE = 2,
  CMD_SET_CYCLE = 3,
  CMD_SELECT = 4,
  CMD_I2C_READ = 5,
  CMD_I2C_WRITE = 6,
  CMD_I2C_RESET_IRQ = 7,
  CMD_DIO_READ = 8,
  CMD_DIO_WRITE = 9,
  CMD_PLD_SET_CONFIG = 10,
  CMD_PLD_GET_CONFIG = 11,
  CMD_WRITE_XML_DUMP = 12,
  CMD_READ_CARD_STATES = 13,
  CMD_READ_CLOCK_REGISTERS = 14,
  CMD_PLD_GET_TABLE_CONTROL = 15,
  CMD_PLD_SET_TABLE_CONTROL = 16,
  CMD_SET_DEBUG_MODE = 17,
  CMD_SET_PROPAGATION_MODE = 18,
  CMD_DISABLE_ALL_PROPAGATION = 19
};

// Request lengths (6 and 7: the least) and reply lengths (5: on failure).
constexpr std::uint32_t kI2cHeaderLength = 28;  // data of 6 and 7 from here
constexpr std::uint32_t kI2cReadOverhead = 11;  // reply n + 11 of command 5
constexpr std::uint32_t kCardStatesReplyLength = 316;
constexpr std::uint32_t kClockRegistersReplyLength = 444;

// Flags of a clock domain in command 13's reply.
enum DomainFlag : std::uint8_t {
  DOMAIN_STEERING_MODE = 0x01,
  DOMAIN_PLL_CLK_ENABLE = 0x02,
  DOMAIN_PLL_ERROR1 = 0x04,
  DOMAIN_PLL_ERROR0 = 0x08,
  DOMAIN_CRC_ERROR0 = 0x10,
  DOMAIN_CRC_ERROR4 = 0x20,
  DOMAIN_CRC_FLAG = 0x40
};

// Bits of one redundancy-chip input, shifted by 4 * input.
enum CrcInputBit : std::uint16_t {
  CRC_INPUT_FIRST_ERROR = 0x1,
  CRC_INPUT_SECOND_ERROR = 0x2,
  CRC_INPUT_DISABLED = 0x4,
  CRC_INPUT_SELECTED = 0x8
};

// Command 13's status as plain fixed-size data.
struct WireUnit {
  std::uint8_t input0On = 0, input1On = 0, propagationFenceEnabled = 0;
};
struct WireGroup {
  std::uint8_t powerGood = 0, outputsEnabled = 0, unitCount = 0, unitsInStatus = 0;
  WireUnit units[4];
};
struct WireControl {
  std::uint32_t slotId = 0, setMode = 0;
  std::uint8_t osc0StatusOn = 0, osc1StatusOn = 0, groupCount = 0, groupsInStatus = 0;
  WireGroup groups[2];
};
struct WireDomain {
  std::uint32_t cycleTime = 0;
  std::uint8_t type = 0, flags = 0, spreadingDirection = 0, spreadingValue = 0;
  std::uint16_t crcInputs = 0;
};
struct WireCard {
  std::uint32_t slotId = 0;
  std::uint8_t cardSet = 0, cardState = 0, clockDomainDefective = 0, domainCount = 0;
  WireDomain domains[3];
};
struct WireCardStates {
  std::uint32_t result = 0;
  std::uint32_t currentSet = 0, currentMode = 0, preferredSet = 0, preferredMode = 0, previousSet = 0;
  std::uint32_t lastSelectionSeconds = 0, lastSelectionMicroseconds = 0;
  std::uint8_t debugMode = 0, cardCount = 0, cardsInStatus = 0, flags = 0;
  WireControl controls[2];  // A, B
  WireCard cards[4];
};
constexpr std::uint8_t kCardStatesCut = 0x01;  // WireCardStates::flags

// Command 14's registers.
struct WireRegisterEntry {
  std::uint32_t slotId = 0;
  std::uint8_t type = 0, flags = 0;
  std::uint8_t pll[4] = {};
  std::uint8_t crc[12] = {};
};
struct WireClockRegisters {
  std::uint32_t result = 0, entryCount = 0;
  WireRegisterEntry entries[18];
};
constexpr std::uint8_t kRegistersPllRead = 0x01;  // WireRegisterEntry::flags

// ---- big-endian fields ------------------------------------------------------

inline void put32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline std::uint32_t get32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// ---- command 13 ---------------------------------------------------------------

constexpr std::size_t kControlOffset = 36, kControlSize = 52, kGroupSize = 20;
constexpr std::size_t kCardOffset = 140, kCardSize = 44, kDomainSize = 12;

// Writes the whole 316-byte reply body, entries that do not follow as zero.
inline void encodeCardStates(const WireCardStates& s, unsigned char* body) {
  for (std::size_t i = 0; i < kCardStatesReplyLength; ++i) body[i] = 0;
  put32(body + 0, s.result);
  put32(body + 4, s.currentSet);
  put32(body + 8, s.currentMode);
  put32(body + 12, s.preferredSet);
  put32(body + 16, s.preferredMode);
  put32(body + 20, s.previousSet);
  put32(body + 24, s.lastSelectionSeconds);
  put32(body + 28, s.lastSelectionMicroseconds);
  body[32] = s.debugMode;
  body[33] = s.cardCount > 4 ? 4 : s.cardCount;
  body[34] = s.cardsInStatus;
  body[35] = s.flags;
  for (int c = 0; c < 2; ++c) {
    const WireControl& ctl = s.controls[c];
    unsigned char* p = body + kControlOffset + c * kControlSize;
    put32(p, ctl.slotId);
    put32(p + 4, ctl.setMode);
    p[8] = ctl.osc0StatusOn;
    p[9] = ctl.osc1StatusOn;
    p[10] = ctl.groupCount > 2 ? 2 : ctl.groupCount;
    p[11] = ctl.groupsInStatus;
    for (int g = 0; g < p[10]; ++g) {
      const WireGroup& grp = ctl.groups[g];
      unsigned char* q = p + 12 + g * kGroupSize;
      q[0] = grp.powerGood;
      q[1] = grp.outputsEnabled;
      q[2] = grp.unitCount > 4 ? 4 : grp.unitCount;
      q[3] = grp.unitsInStatus;
      for (int u = 0; u < q[2]; ++u) {
        q[4 + 4 * u] = grp.units[u].input0On;
        q[5 + 4 * u] = grp.units[u].input1On;
        q[6 + 4 * u] = grp.units[u].propagationFenceEnabled;
      }
    }
  }
  for (int c = 0; c < body[33]; ++c) {
    const WireCard& card = s.cards[c];
    unsigned char* p = body + kCardOffset + c * kCardSize;
    put32(p, card.slotId);
    p[4] = card.cardSet;
    p[5] = card.cardState;
    p[6] = card.clockDomainDefective;
    p[7] = card.domainCount > 3 ? 3 : card.domainCount;
    for (int d = 0; d < p[7]; ++d) {
      const WireDomain& dom = card.domains[d];
      unsigned char* q = p + 8 + d * kDomainSize;
      put32(q, dom.cycleTime);
      q[4] = dom.type;
      q[5] = dom.flags;
      q[6] = dom.spreadingDirection;
      q[7] = dom.spreadingValue;
      put16(q + 8, dom.crcInputs);
    }
  }
}

// Reads a 316-byte reply body; counts above the layout's room are cut.
inline WireCardStates decodeCardStates(const unsigned char* body) {
  WireCardStates s;
  s.result = get32(body);
  s.currentSet = get32(body + 4);
  s.currentMode = get32(body + 8);
  s.preferredSet = get32(body + 12);
  s.preferredMode = get32(body + 16);
  s.previousSet = get32(body + 20);
  s.lastSelectionSeconds = get32(body + 24);
  s.lastSelectionMicroseconds = get32(body + 28);
  s.debugMode = body[32];
  s.cardCount = body[33] > 4 ? 4 : body[33];
  s.cardsInStatus = body[34];
  s.flags = body[35];
  for (int c = 0; c < 2; ++c) {
    WireControl& ctl = s.controls[c];
    const unsigned char* p = body + kControlOffset + c * kControlSize;
    ctl.slotId = get32(p);
    ctl.setMode = get32(p + 4);
    ctl.osc0StatusOn = p[8];
    ctl.osc1StatusOn = p[9];
    ctl.groupCount = p[10] > 2 ? 2 : p[10];
    ctl.groupsInStatus = p[11];
    for (int g = 0; g < ctl.groupCount; ++g) {
      WireGroup& grp = ctl.groups[g];
      const unsigned char* q = p + 12 + g * kGroupSize;
      grp.powerGood = q[0];
      grp.outputsEnabled = q[1];
      grp.unitCount = q[2] > 4 ? 4 : q[2];
      grp.unitsInStatus = q[3];
      for (int u = 0; u < grp.unitCount; ++u) {
        grp.units[u].input0On = q[4 + 4 * u];
        grp.units[u].input1On = q[5 + 4 * u];
        grp.units[u].propagationFenceEnabled = q[6 + 4 * u];
      }
    }
  }
  for (int c = 0; c < s.cardCount; ++c) {
    WireCard& card = s.cards[c];
    const unsigned char* p = body + kCardOffset + c * kCardSize;
    card.slotId = get32(p);
    card.cardSet = p[4];
    card.cardState = p[5];
    card.clockDomainDefective = p[6];
    card.domainCount = p[7] > 3 ? 3 : p[7];
    for (int d = 0; d < card.domainCount; ++d) {
      WireDomain& dom = card.domains[d];
      const unsigned char* q = p + 8 + d * kDomainSize;
      dom.cycleTime = get32(q);
      dom.type = q[4];
      dom.flags = q[5];
      dom.spreadingDirection = q[6];
      dom.spreadingValue = q[7];
      dom.crcInputs = get16(q + 8);
    }
  }
  return s;
}

// ---- command 14 ---------------------------------------------------------------

constexpr std::size_t kRegisterEntryOffset = 12, kRegisterEntrySize = 24;

inline void encodeClockRegisters(const WireClockRegisters& r, unsigned char* body) {
  for (std::size_t i = 0; i < kClockRegistersReplyLength; ++i) body[i] = 0;
  put32(body, r.result);
  const std::uint32_t n = r.entryCount > 18 ? 18 : r.entryCount;
  put32(body + 4, n);
  for (std::uint32_t e = 0; e < n; ++e) {
    const WireRegisterEntry& entry = r.entries[e];
    unsigned char* p = body + kRegisterEntryOffset + e * kRegisterEntrySize;
    put32(p, entry.slotId);
    p[4] = entry.type;
    p[5] = entry.flags;
    for (int i = 0; i < 4; ++i) p[8 + i] = entry.pll[i];
    for (int i = 0; i < 12; ++i) p[12 + i] = entry.crc[i];
  }
}

inline WireClockRegisters decodeClockRegisters(const unsigned char* body) {
  WireClockRegisters r;
  r.result = get32(body);
  const std::uint32_t n = get32(body + 4);
  r.entryCount = n > 18 ? 18 : n;
  for (std::uint32_t e = 0; e < r.entryCount; ++e) {
    WireRegisterEntry& entry = r.entries[e];
    const unsigned char* p = body + kRegisterEntryOffset + e * kRegisterEntrySize;
    entry.slotId = get32(p);
    entry.type = p[4];
    entry.flags = p[5];
    for (int i = 0; i < 4; ++i) entry.pll[i] = p[8 + i];
    for (int i = 0; i < 12; ++i) entry.crc[i] = p[12 + i];
  }
  return r;
}

}  // namespace kavdbg_wire

#endif
