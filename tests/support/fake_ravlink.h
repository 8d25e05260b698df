// SPDX-License-Identifier: BSD-3-Clause
// Adapters and stations that exist only in memory, behind the client
// layer's function table: every front end's tests install this one fake
// instead of libravlink.so, so they open no adapter and need no root.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/mac.h"

namespace fake {

// `values` holds every value widened to 32 bits, while `size` keeps the width the station reports
// back.
struct Value {
  unsigned size = 1;  // bytes per value
  std::vector<uint32_t> values;
};

// One entry of a station's network list.
struct NetworkEntry {
  // A default entry carries a NID of seven zero bytes, and nwInfo copies at most as many bytes as
  // the record's NID field holds.
  std::vector<uint8_t> nid = std::vector<uint8_t>(7, 0);
  unsigned snid = 0, tei = 0, role = 0;
  std::string cco;  // MAC text
};

// This is one simulated station, found through openByMac by an exact match on `mac`. Its fields
// are read by the executors below to decide each answer, and `writes` and `restarts` record what
// the client did.
struct Station {
  std::string adapter;  // MAC text of the adapter it answers on
  std::string mac;      // "XX:XX:XX:XX:XX:XX"
  unsigned char kind = 2;
  unsigned char discoveryMmv = 1;
  // When this is left empty, discovery leaves the node's text pointer null.
  std::string discoveryText;  // empty: the reply carries none
  std::map<uint16_t, Value> params;
  // Statuses of the next reads, first first; decoded once they run out.
  std::deque<unsigned> readStatuses;
  // This status, together with `writeResultCode`, is returned for every write.
  unsigned writeStatus = RAVLINK_STATUS_DECODED;
  unsigned writeResultCode = 0;
  // A write is stored into `params` only when this is true, the status is decoded and the result
  // code is 0.
  bool keepsWrites = true;  // false: accepts a write and forgets it
  unsigned restartStatus = RAVLINK_STATUS_DECODED;
  unsigned restartResultCode = 0;
  // Once at least one restart has succeeded, each read uses up one of these and gets
  // RAVLINK_STATUS_NO_CNF. These silent reads take priority over `readStatuses`.
  unsigned silentReadsAfterRestart = 0;
  // This record is copied into every answered result, failed ones included.
  tS_APL2C_ERROR_CNF errorCnf{};
  // Encrypted requests (MMV 1) opened with another password go unanswered;
  // empty: any password.
  std::string devicePassword;
  // A factory reset's status, and the parameters it brings back.
  unsigned factoryResetStatus = RAVLINK_STATUS_DECODED;
  // A successful factory reset overwrites only these ids in `params`, and other parameters keep
  // their values.
  std::map<uint16_t, Value> factoryParams;
  int factoryResets = 0;
  // Network and bridge information; silent unless a test says otherwise.
  unsigned nwInfoStatus = RAVLINK_STATUS_NO_CNF;
  std::vector<NetworkEntry> networks;
  unsigned bridgeStatus = RAVLINK_STATUS_NO_CNF;
  bool bridging = false;
  unsigned btei = 0;
  std::vector<std::string> bridged;  // MAC texts
  // Observed.
  std::vector<std::pair<uint16_t, Value>> writes;
  int restarts = 0;
};

// `name` is what findalldevs lists, and `mac` is the text it reports with it.
struct Adapter {
  std::string name, mac;
};

// This is the whole fake world, one per process and reached through get(). Each test must call
// reset() before use so that earlier state does not carry over.
struct Network {
  std::vector<Adapter> adapters;
  std::vector<Station> stations;
  // This is the current MMV, set by the client through the table. wrongPassword checks this value
  // at the time of each request.
  unsigned mmv = 1;
  // This records the MMV in force at the last openByMac, for tests to inspect.
  unsigned mmvAtOpen = 0;
  bool openFails = false;
  bool canCapture = true;
  // This is the index into `stations` of the open station, and -1 means none is open. Every
  // executor then answers with a zeroed result.
  int opened = -1;
  int iniCalls = 0, closeCalls = 0, discoveries = 0;
  std::vector<std::string> openedWith;  // "adapter station password"
  std::string openedPassword;

  static Network& get() {
    static Network n;
    return n;
  }
  // Replaces every field with the defaults of a fresh Network, stations and counters included.
  void reset() { *this = Network(); }
  // Appends a station with the given adapter and MAC text and returns it for the test to configure
  // further.
  Station& add(const std::string& adapter, const std::string& mac) {
    stations.push_back(Station());
    stations.back().adapter = adapter;
    stations.back().mac = mac;
    return stations.back();
  }
  // Returns null while `opened` is -1, otherwise a pointer to that station.
  Station* openedStation() { return opened >= 0 ? &stations[static_cast<size_t>(opened)] : nullptr; }
};

namespace detail {

inline Network& net() { return Network::get(); }

// Allocates with new[] and copies the terminator too. The matching free functions release it with
// delete[].
inline char* copyText(const std::string& s) {
  char* out = new char[s.size() + 1];
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// Builds a singly linked list in the order of `adapters`, with indices from 1. It appends through
// a pointer to the last `next` field, so no second pass is needed.
inline tS_ravlink_if* findalldevs() {
  tS_ravlink_if* head = nullptr;
  tS_ravlink_if** tail = &head;
  unsigned char index = 1;
  for (const Adapter& a : net().adapters) {
    auto* i = new tS_ravlink_if();
    i->index = index++;
    i->name = copyText(a.name);
    i->description = copyText("");
    i->mac = copyText(a.mac);
    *tail = i;
    tail = &i->next;
  }
  return head;
}

// Frees exactly what findalldevs allocated, one node at a time.
inline void freealldevs(tS_ravlink_if* list) {
  while (list != nullptr) {
    tS_ravlink_if* next = list->next;
    delete[] list->name;
    delete[] list->description;
    delete[] list->mac;
    delete list;
    list = next;
  }
}

// Counts every call and ignores the timeout. A station is listed only when its `adapter` text
// equals the argument exactly and its MAC text parses, so a station with an unparsable MAC never
// appears.
inline ts_kivra_node* discovery(const char* adapter, uint32_t) {
  ++net().discoveries;
  ts_kivra_node* head = nullptr;
  ts_kivra_node** tail = &head;
  for (const Station& s : net().stations) {
    client::MacAddress mac;
    if (s.adapter != adapter || !client::MacAddress::parse(s.mac, &mac)) continue;
    auto* n = new ts_kivra_node();
    n->kind = s.kind;
    n->mmv = s.discoveryMmv;
    if (!s.discoveryText.empty()) n->text = copyText(s.discoveryText);
    std::memcpy(n->mac, mac.bytes().data(), 6);
    *tail = n;
    tail = &n->next;
  }
  return head;
}

// Returns null so that the caller can clear its own pointer in one assignment.
inline ts_kivra_node* freediscoveryinfo(ts_kivra_node* list) {
  while (list != nullptr) {
    ts_kivra_node* next = list->next;
    delete[] list->text;
    delete list;
    list = next;
  }
  return nullptr;
}

// The call, the MMV and the password are recorded before `openFails` is checked, so failed opens
// still appear in `openedWith`. An unknown MAC still returns 1 but leaves no station open. If MACs
// repeat, the last matching station wins.
inline unsigned char openByMac(const char* adapter, const char* station, const char* password) {
  net().openedWith.push_back(std::string(adapter) + " " + station + " " + password);
  net().mmvAtOpen = net().mmv;
  net().openedPassword = password;
  net().opened = -1;
  if (net().openFails) return 0;
  for (size_t i = 0; i < net().stations.size(); ++i)
    if (net().stations[i].mac == station) net().opened = static_cast<int>(i);
  return 1;
}

// An encrypted request the station cannot read: no answer.
inline bool wrongPassword(const Station& s) {
  // Only MMV 1 requests are dropped, and only when the station has a password that differs from
  // the one given at open.
  return net().mmv == 1 && !s.devicePassword.empty() && s.devicePassword != net().openedPassword;
}

// An unanswered read leaves the whole result zeroed, so its status is 0. A decoded status for a
// missing id becomes RAVLINK_STATUS_REJECTED. For example, a Value of size 2 holding {5, 6} yields
// ValueSize 2 and NumValues 2.
inline void getParam(unsigned short id, tS_APFW_GET_PARAM_Result* r) {
  std::memset(r, 0, sizeof *r);
  Station* s = net().openedStation();
  if (s == nullptr || wrongPassword(*s)) return;  // status 0
  unsigned status = RAVLINK_STATUS_DECODED;
  if (s->silentReadsAfterRestart > 0 && s->restarts > 0) {
    --s->silentReadsAfterRestart;
    status = RAVLINK_STATUS_NO_CNF;
  } else if (!s->readStatuses.empty()) {
    status = s->readStatuses.front();
    s->readStatuses.pop_front();
  }
  r->status = status;
  r->error_cnf = s->errorCnf;
  const auto it = s->params.find(id);
  if (status != RAVLINK_STATUS_DECODED) return;
  if (it == s->params.end()) {
    r->status = RAVLINK_STATUS_REJECTED;
    return;
  }
  r->cnf.ValueSize = it->second.size;
  r->cnf.NumValues = static_cast<unsigned short>(it->second.values.size());
  // One spare element is allocated so that a parameter with no values still gets an array for
  // freeGetParam to delete.
  r->cnf.Values = new unsigned int[it->second.values.size() + 1];
  for (size_t i = 0; i < it->second.values.size(); ++i) r->cnf.Values[i] = it->second.values[i];
}

// Clearing the pointer and the count makes a second call harmless, since delete[] of null does
// nothing.
inline void freeGetParam(tS_APFW_GET_PARAM_CNF* cnf) {
  delete[] cnf->Values;
  cnf->Values = nullptr;
  cnf->NumValues = 0;
}

// One body serves the three value widths in the table. Every attempt is added to `writes`, even a
// rejected one, so a test can tell attempted writes from kept ones by comparing with `params`.
template <class T>
void setParam(tS_APFW_SET_COMMON_PARAM_REQ req, const T* values, tS_APFW_SET_PARAM_Result* r) {
  std::memset(r, 0, sizeof *r);
  Station* s = net().openedStation();
  if (s == nullptr || wrongPassword(*s)) return;
  Value v;
  v.size = req.ValueSize;
  v.values.assign(values, values + req.NumValues);
  s->writes.emplace_back(req.ParamId, v);
  r->status = s->writeStatus;
  r->error_cnf = s->errorCnf;
  r->ResultCode = s->writeResultCode;
  if (r->status == RAVLINK_STATUS_DECODED && r->ResultCode == 0 && s->keepsWrites) s->params[req.ParamId] = v;
}

// Unlike reads and writes, a restart ignores the password. It counts only a decoded status with
// result code 0, and that count is what arms `silentReadsAfterRestart`.
inline void restart(tS_APCM_STA_RESTART_Result* r) {
  std::memset(r, 0, sizeof *r);
  Station* s = net().openedStation();
  if (s == nullptr) return;
  r->status = s->restartStatus;
  r->error_cnf = s->errorCnf;
  r->ResultCode = s->restartResultCode;
  if (r->status == RAVLINK_STATUS_DECODED && r->ResultCode == 0) ++s->restarts;
}

// Both request bytes are ignored. For each entry, SNID and TEI are cut to one byte, and a CCo MAC
// that does not parse stays all zero.
inline void nwInfo(unsigned char, unsigned char, tS_APCM_NW_INFO_Result* r) {
  std::memset(r, 0, sizeof *r);
  Station* s = net().openedStation();
  if (s == nullptr) return;
  r->status = s->nwInfoStatus;
  r->error_cnf = s->errorCnf;
  if (r->status != RAVLINK_STATUS_DECODED) return;
  ts_NWInfo** tail = &r->cnf.NWInfo;
  for (const NetworkEntry& e : s->networks) {
    auto* n = new ts_NWInfo();
    std::memcpy(n->NID, e.nid.data(), std::min<size_t>(e.nid.size(), sizeof n->NID));
    n->SNID = static_cast<unsigned char>(e.snid);
    n->TEI = static_cast<unsigned char>(e.tei);
    n->StationRole = e.role;
    client::MacAddress cco;
    if (client::MacAddress::parse(e.cco, &cco)) std::memcpy(n->CCoMACAddr, cco.bytes().data(), 6);
    *tail = n;
    tail = &n->next;
    ++r->cnf.NumNWs;
  }
}

inline void freeNwInfo(tS_APCM_NW_INFO_CNF* cnf) {
  while (cnf->NWInfo != nullptr) {
    ts_NWInfo* next = cnf->NWInfo->next;
    delete cnf->NWInfo;
    cnf->NWInfo = next;
  }
}

// Without a decoded status, the result stays zeroed apart from the status and the error record.
inline void brgInfo(tS_APCM_BRG_INFO_Result* r) {
  std::memset(r, 0, sizeof *r);
  Station* s = net().openedStation();
  if (s == nullptr) return;
  r->status = s->bridgeStatus;
  r->error_cnf = s->errorCnf;
  if (r->status != RAVLINK_STATUS_DECODED) return;
  r->cnf.BSF = s->bridging ? 1 : 0;
  // The library writes the field only for a bridging station.
  if (s->bridging) r->cnf.BTEI = static_cast<unsigned char>(s->btei);
  // Every bridged MAC text adds a node and counts in NBDA, and an unparsable one leaves that
  // node's address zero.
  ts_BDA** tail = &r->cnf.BDA;
  for (const std::string& text : s->bridged) {
    auto* b = new ts_BDA();
    client::MacAddress mac;
    if (client::MacAddress::parse(text, &mac)) std::memcpy(b->MACAddr, mac.bytes().data(), 6);
    *tail = b;
    tail = &b->next;
    ++r->cnf.NBDA;
  }
}

inline void freeBrgInfo(tS_APCM_BRG_INFO_CNF* cnf) {
  while (cnf->BDA != nullptr) {
    ts_BDA* next = cnf->BDA->next;
    delete cnf->BDA;
    cnf->BDA = next;
  }
}

// Applies the password rule like reads and writes. Only a decoded status counts the reset and
// restores `factoryParams`.
inline void factoryReset(unsigned char, tS_APFW_FACTORY_RESET_Result* r) {
  std::memset(r, 0, sizeof *r);
  Station* s = net().openedStation();
  if (s == nullptr || wrongPassword(*s)) return;
  r->status = s->factoryResetStatus;
  r->error_cnf = s->errorCnf;
  if (r->status != RAVLINK_STATUS_DECODED) return;
  ++s->factoryResets;
  for (const auto& p : s->factoryParams) s->params[p.first] = p.second;
}

// Not the real derivation, only as particular: each password its own key.
inline unsigned char generateNmk(const char* password, unsigned char* nmk) {
  // A password longer than 64 bytes fails with 0 and writes nothing.
  const size_t n = std::strlen(password);
  if (n > 64) return 0;
  uint32_t h = 2166136261u;
  // For each of the 16 key bytes, the whole password and then the byte's index are mixed into one
  // running 32-bit state, and the top byte is taken. Because the state carries on, each key byte
  // depends on all the earlier ones.
  for (int i = 0; i < 16; ++i) {
    for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<unsigned char>(password[k])) * 16777619u;
    h = (h ^ static_cast<uint32_t>(i)) * 16777619u;
    nmk[i] = static_cast<unsigned char>(h >> 24);
  }
  return 1;
}

// Executors the tests so far leave unanswered: status 0 from a zeroed record.
template <class R>
void silent(R* r) {
  std::memset(r, 0, sizeof *r);
}

}  // namespace detail

// Entries are matched to client::Api by position in aggregate initialization, so they must stay in
// its member order. The table is built once on first call.
inline const client::Api* api() {
  using namespace detail;
  static const client::Api table = {
      [] { ++net().iniCalls; },
      [] {
        ++net().closeCalls;
        // Closing forgets the open station, so calls made after close get zeroed answers.
        net().opened = -1;
      },
      [](unsigned int v) { net().mmv = v; },
      [] { return net().mmv; },
      findalldevs,
      freealldevs,
      discovery,
      freediscoveryinfo,
      openByMac,
      getParam,
      freeGetParam,
      setParam<unsigned char>,
      setParam<unsigned short>,
      setParam<unsigned int>,
      nwInfo,
      freeNwInfo,
      restart,
      [](const char*, unsigned int, tS_UpgradeErrorInfo* info, ravlink_upgrade_progress, void*) -> unsigned char {
        // The upgrade fails with 0 and leaves any error record zeroed.
        if (info != nullptr) std::memset(info, 0, sizeof *info);
        return 0;
      },
      brgInfo,
      freeBrgInfo,
      [](unsigned int, tS_NID, tS_APCM_NW_STATS_Result* r) { silent(r); },
      [](tS_APCM_NW_STATS_CNF*) {},
      [](tS_CM_NW_STATS_Result* r) { silent(r); },
      [](tS_CM_NW_STATS_CNF*) {},
      [](tS_CC_DISCOVER_LIST_Result* r) { silent(r); },
      [](tS_CC_DISCOVER_LIST_CNF*) {},
      [](tS_APCM_LINK_STATS_REQ, tS_APCM_RECEIVE_LINK_STATS_Result* r) { silent(r); },
      [](tS_APCM_LINK_STATS_REQ, tS_APCM_TRANSMIT_LINK_STATS_Result* r) { silent(r); },
      [](tS_APFW_TR069_GET_STATS_Result* r) { silent(r); },
      [](const unsigned char*, tS_APFW_TR069_GET_TONE_INFO_Result* r) { silent(r); },
      [](unsigned char, const st_QoSRuleNoDiag*) -> unsigned char { return 0; },
      [](unsigned char* count, st_QoSRuleNoDiag*) -> unsigned char {
        *count = 0;
        // Reports zero QoS rules and returns 0.
        return 0;
      },
      []() -> unsigned char { return 0; },
      [](ravlink_trace_sink) {},
      [](const char*) -> unsigned char { return 1; },
      [](tS_ravlink_version* v) { std::memset(v, 0, sizeof *v); },
      []() -> const char* { return "libpcap (fake)"; },
      [] { return net().canCapture; },
      factoryReset,
      generateNmk,
  };
  return &table;
}

}  // namespace fake
