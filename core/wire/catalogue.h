// SPDX-License-Identifier: BSD-3-Clause
// Every message the library sends or takes: its MMTYPEs, Ethernet type,
// time-out, number of transmissions and how the layers treat it. The only
// place an MMTYPE is written down; layers and executors ask it by name or by
// number. The Wireshark dissector's table is generated from the rows below
// (tools/wireshark/gen_mmtypes.py reads RAVLINK_WIRE_MESSAGE lines).
//
// A new primitive: one row here, one executor file under core/n3/, one case
// in its test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wire {

// Ethernet types of the management messages.
enum : uint16_t {
  kEthHpav = 0x88E1,    // HomePlug AV standard management messages
  kEthVendor = 0x8912,  // vendor management messages
};

// What the layers do differently for a message.
enum Flag : uint8_t {
  kNoFlag = 0,
  // Sent by a station on its own, acknowledged and handed to subscribers.
  kIndication = 1 << 0,
  // Travels in clear even at MMV 1.
  kClearAtMmv1 = 1 << 1,
  // Never fed into the stack from its capture (the discovery reply, which
  // discovery reads on a capture of its own; discovery is broadcast outside
  // the transaction layer, so its request and reply are one-way rows).
  kIgnoredOnCapture = 1 << 2,
  // Answers any request in place of its own confirmation.
  kErrorConfirmation = 1 << 3,
  // Arrives in fragments that are reassembled, then rebuilt from its cells.
  kReassembled = 1 << 4,
  // Sent by the library to acknowledge an indication.
  kAcknowledgement = 1 << 5,
};

// Time-out and transmissions of a request without its own values.
constexpr uint16_t kDefaultTimeoutMs = 200;
constexpr uint16_t kDefaultAttempts = 5;

struct Message {
  const char* name;
  uint16_t req;         // request MMTYPE, or the MMTYPE of a one-way message
  uint16_t cnf;         // its confirmation MMTYPE; 0 for a one-way message
  uint16_t mtype;       // Ethernet type
  uint16_t timeout_ms;  // wait for the confirmation, per transmission
  uint16_t attempts;    // transmissions before giving up
  uint8_t flags;
};

// X(ID, name, request, confirmation, Ethernet type, time-out ms, attempts, flags)
// One row a line: the dissector generator reads them.
// clang-format off
#define RAVLINK_WIRE_MESSAGES(X) \
  X(CC_DISCOVER_LIST,         "CC_DISCOVER_LIST",         0x0014, 0x0015, kEthHpav,   kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(CM_NW_STATS,              "CM_NW_STATS",              0x6048, 0x6049, kEthHpav,   kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APL2C_AUTH,               "APL2C_AUTH",               0xA000, 0xA001, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_CONN_ADD,            "APCM_CONN_ADD",            0xA004, 0xA005, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_CONN_REL,            "APCM_CONN_REL",            0xA008, 0xA009, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_CONN_INFO,           "APCM_CONN_INFO",           0xA00C, 0xA00D, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_AUTHORIZE,           "APCM_AUTHORIZE",           0xA010, 0xA011, kEthVendor, 8000,              2,                kNoFlag) \
  X(APCM_AUTHORIZE_IND,       "APCM_AUTHORIZE.IND",       0xA012, 0,      kEthVendor, 0,                 0,                kIndication) \
  X(APCM_GET_NEWSTA,          "APCM_GET_NEWSTA",          0xA014, 0xA015, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_SET_KEY,             "APCM_SET_KEY",             0xA018, 0xA019, kEthVendor, 8000,              2,                kNoFlag) \
  X(APCM_STA_RESTART,         "APCM_STA_RESTART",         0xA020, 0xA021, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_STA_CAP,             "APCM_STA_CAP",             0xA024, 0xA025, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_NW_INFO,             "APCM_NW_INFO",             0xA028, 0xA029, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_NW_STATS,            "APCM_NW_STATS",            0xA02C, 0xA02D, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_LINK_STATS,          "APCM_LINK_STATS",          0xA030, 0xA031, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_GET_BEACON,          "APCM_GET_BEACON",          0xA038, 0xA039, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCM_BRG_INFO,            "APCM_BRG_INFO",            0xA03C, 0xA03D, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCHANNEL_MONITOR,        "APCHANNEL_MONITOR",        0xA040, 0xA041, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APCHANNEL_MONITOR_IND,    "APCHANNEL_MONITOR.IND",    0xA042, 0,      kEthVendor, 0,                 0,                kIndication | kClearAtMmv1 | kReassembled) \
  X(APCC_LINK_INFO,           "APCC_LINK_INFO",           0xA044, 0xA045, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_STA_GET_STATUS,      "APFW_STA_GET_STATUS",      0xA048, 0xA049, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APSTA_INFO,               "APSTA_INFO",               0xA04C, 0xA04D, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_UPGRADE,             "APFW_UPGRADE",             0xA050, 0xA051, kEthVendor, 300,               100,              kNoFlag) \
  X(APFW_FACTORY_RESET,       "APFW_FACTORY_RESET",       0xA054, 0xA055, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_SET_PARAM,           "APFW_SET_PARAM",           0xA058, 0xA059, kEthVendor, 10000,             2,                kNoFlag) \
  X(APFW_GET_PARAM,           "APFW_GET_PARAM",           0xA05C, 0xA05D, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_GET_DEBUG,           "APFW_GET_DEBUG",           0xA060, 0xA061, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_SNIFFER_START,       "APFW_SNIFFER_START",       0xA065, 0xA066, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APL2C_ERROR_CNF,          "APL2C_ERROR.CNF",          0xA069, 0,      kEthVendor, 0,                 0,                kErrorConfirmation) \
  X(IND_ACK,                  "IND_ACK",                  0xA06F, 0,      kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kAcknowledgement) \
  X(DISCOVERY_REQ,            "DISCOVERY.REQ",            0xA070, 0,      kEthVendor, 0,                 0,                kNoFlag) \
  X(DISCOVERY_CNF,            "DISCOVERY.CNF",            0xA071, 0,      kEthVendor, 0,                 0,                kIgnoredOnCapture) \
  X(APCC_MH_CONNECTION_INFO,  "APCC_MH_CONNECTION_INFO",  0xA074, 0xA075, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_HDR_CFG_PARAM_GET,   "APFW_HDR_CFG_PARAM_GET",   0xA078, 0xA079, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_HDR_CFG_PARAM_SET,   "APFW_HDR_CFG_PARAM_SET",   0xA07C, 0xA07D, kEthVendor, 10000,             2,                kNoFlag) \
  X(APFW_BAND_RESTART,        "APFW_BAND_RESTART",        0xA080, 0xA081, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_TEI_RESTART,         "APFW_TEI_RESTART",         0xA084, 0xA085, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_WIFI_CMD,            "APFW_WIFI_CMD",            0xA088, 0xA089, kEthVendor, 100,               2,                kNoFlag) \
  X(APCM_UKE_CMD,             "APCM_UKE_CMD",             0xA08C, 0xA08D, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_TR069_GET_TONE_INFO, "APFW_TR069_GET_TONE_INFO", 0xA090, 0xA091, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_TR069_GET_STATS,     "APFW_TR069_GET_STATS",     0xA094, 0xA095, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag) \
  X(APFW_TR069_ENABLE_PLC,    "APFW_TR069_ENABLE_PLC",    0xA098, 0xA099, kEthVendor, kDefaultTimeoutMs, kDefaultAttempts, kNoFlag)
// clang-format on

// Row numbers, in table order.
enum Id : uint16_t {
#define RAVLINK_WIRE_ID(id, name, req, cnf, mtype, timeout, attempts, flags) id,
  RAVLINK_WIRE_MESSAGES(RAVLINK_WIRE_ID)
#undef RAVLINK_WIRE_ID
  kMessageCount
};

inline constexpr Message kCatalogue[kMessageCount] = {
#define RAVLINK_WIRE_ROW(id, name, req, cnf, mtype, timeout, attempts, flags) \
  {name, req, cnf, mtype, timeout, attempts, static_cast<uint8_t>(flags)},
    RAVLINK_WIRE_MESSAGES(RAVLINK_WIRE_ROW)
#undef RAVLINK_WIRE_ROW
};

// Each row by name: wire::msg::APCM_NW_INFO.req and so on.
namespace msg {
#define RAVLINK_WIRE_REF(id, name, req, cnf, mtype, timeout, attempts, flags) \
  inline constexpr const Message& id = kCatalogue[::wire::id];
RAVLINK_WIRE_MESSAGES(RAVLINK_WIRE_REF)
#undef RAVLINK_WIRE_REF
}  // namespace msg

// ------------------------------------------------------------------ queries

namespace detail {
// Open-addressing index of every MMTYPE to its row, built at compile time:
// the layers ask for every received frame.
constexpr size_t kIndexSize = 256;
struct Slot {
  uint16_t mmtype;
  uint8_t row;  // row + 1; 0 = empty
};
struct Index {
  Slot slot[kIndexSize];
};
constexpr size_t Hash(uint16_t mmtype) { return (mmtype ^ (mmtype >> 8) * 31u) % kIndexSize; }
constexpr void Put(Index& ix, uint16_t mmtype, size_t row) {
  size_t h = Hash(mmtype);
  while (ix.slot[h].row != 0) h = (h + 1) % kIndexSize;
  ix.slot[h] = Slot{mmtype, static_cast<uint8_t>(row + 1)};
}
constexpr Index MakeIndex() {
  Index ix{};
  for (size_t i = 0; i < kMessageCount; ++i) {
    Put(ix, kCatalogue[i].req, i);
    if (kCatalogue[i].cnf != 0) Put(ix, kCatalogue[i].cnf, i);
  }
  return ix;
}
inline constexpr Index kIndex = MakeIndex();
static_assert(2 * kMessageCount < kIndexSize, "the MMTYPE index needs more slots");
}  // namespace detail

// The row that sends or answers with mmtype, or null.
constexpr const Message* Find(uint16_t mmtype) {
  for (size_t h = detail::Hash(mmtype); detail::kIndex.slot[h].row != 0; h = (h + 1) % detail::kIndexSize)
    if (detail::kIndex.slot[h].mmtype == mmtype) return &kCatalogue[detail::kIndex.slot[h].row - 1];
  return nullptr;
}

// The row whose request or one-way MMTYPE is mmtype, or null.
constexpr const Message* FindRequest(uint16_t mmtype) {
  const Message* m = Find(mmtype);
  return m != nullptr && m->req == mmtype ? m : nullptr;
}

constexpr bool Has(uint16_t mmtype, uint8_t flag) {
  const Message* m = Find(mmtype);
  return m != nullptr && (m->flags & flag) != 0;
}

// Indications: acknowledged and handed to the subscribers.
constexpr bool IsIndication(uint16_t mmtype) { return Has(mmtype, kIndication); }
// Received in clear at MMV 1.
constexpr bool IsClearAtMmv1(uint16_t mmtype) { return Has(mmtype, kClearAtMmv1); }
// Never taken from the stack's capture.
constexpr bool IsIgnoredOnCapture(uint16_t mmtype) { return Has(mmtype, kIgnoredOnCapture); }
// Answers any request.
constexpr bool IsErrorConfirmation(uint16_t mmtype) { return Has(mmtype, kErrorConfirmation); }
// Fragments of it are reassembled (those of other messages are dropped).
constexpr bool IsReassembled(uint16_t mmtype) { return Has(mmtype, kReassembled); }

struct TimeoutAttempts {
  uint16_t timeout_ms;
  uint16_t attempts;
};

// Time-out and transmissions of a request; the defaults for an MMTYPE the
// catalogue does not hold.
constexpr TimeoutAttempts TimeoutFor(uint16_t req_mmtype) {
  const Message* m = FindRequest(req_mmtype);
  if (m == nullptr || m->attempts == 0) return {kDefaultTimeoutMs, kDefaultAttempts};
  return {m->timeout_ms, m->attempts};
}

// Lowest and highest MMTYPE of the catalogue: received messages outside
// them are dropped at once.
constexpr uint16_t LowestMmtype() {
  uint16_t lo = 0xFFFF;
  for (const Message& m : kCatalogue) {
    if (m.req < lo) lo = m.req;
    if (m.cnf != 0 && m.cnf < lo) lo = m.cnf;
  }
  return lo;
}
constexpr uint16_t HighestMmtype() {
  uint16_t hi = 0;
  for (const Message& m : kCatalogue) {
    if (m.req > hi) hi = m.req;
    if (m.cnf > hi) hi = m.cnf;
  }
  return hi;
}

inline constexpr uint16_t kLowestMmtype = LowestMmtype();
inline constexpr uint16_t kHighestMmtype = HighestMmtype();

namespace detail {
constexpr bool Unique() {
  for (size_t i = 0; i < kMessageCount; ++i)
    for (size_t j = 0; j < kMessageCount; ++j) {
      if (i == j) continue;
      const Message& a = kCatalogue[i];
      const Message& b = kCatalogue[j];
      if (a.req == b.req || (a.cnf != 0 && (a.cnf == b.req || a.cnf == b.cnf))) return false;
    }
  return true;
}
}  // namespace detail
static_assert(detail::Unique(), "an MMTYPE appears in two catalogue rows");

}  // namespace wire
