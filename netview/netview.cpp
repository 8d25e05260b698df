// SPDX-License-Identifier: BSD-3-Clause
#include "netview/netview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "client/api.h"
#include "client/mac.h"
#include "client/session.h"
#include "client/station.h"
#include "ravlink.h"
#include "station/params.h"
#include "station/role.h"
#include "station/text.h"
#include "station/identity.h"
#include "station/packages.h"

namespace netview {

namespace {

// Parameter number that Gather reads the identity block from.
constexpr unsigned short kParamIdentity = 75;

// An empty password option falls back to station::kDevicePassword.
std::string Password(const Options& o) { return o.password.empty() ? station::kDevicePassword : o.password; }

// Why a request gave nothing, in the person's words.
std::string Reason(unsigned status, const tS_APL2C_ERROR_CNF& e) {
  // Only the three failure statuses have a text; any other status, decoded included, gives an
  // empty string. Example: ERROR_CNF with Octet0 3 reads "error confirmation (reason 3)".
  switch (status) {
    case RAVLINK_STATUS_NO_CNF: return "no answer";
    case RAVLINK_STATUS_ERROR_CNF: {
      char buf[64];
      snprintf(buf, sizeof buf, "error confirmation (reason %u)", static_cast<unsigned>(e.Octet0));
      return buf;
    }
    case RAVLINK_STATUS_REJECTED: return "unexpected or malformed confirmation";
    default: return "";
  }
}

// Fresh adapter listing on each call; the first adapter with that index is returned.
std::optional<Adapter> AdapterAt(int index) {
  for (const Adapter& a : ListAdapters())
    if (a.index == index) return a;
  return std::nullopt;
}

// Only the success of the open is kept; the requests that follow go through client::api() without
// naming a station, so they rely on this open.
bool Open(const Adapter& a, const Mac& station, const Options& o) {
  return client::Station({MacText(station), a.mac, o.mmv == 1}).open(Password(o)).ok();
}

// Firmware text, name and model out of the identity block (a short answer is
// padded with zeros).
void ParseIdentity(const std::vector<uint8_t>& id, Station& st) {
  // The block starts zeroed and copy_n copies at most its size, so a longer answer is cut and a
  // shorter one leaves zeros at the end.
  station::Identity block{};
  std::copy_n(id.begin(), std::min(id.size(), block.size()), block.begin());
  // Decoded once here, as every front end decodes station texts.
  st.firmware = station::decodeStationText(station::versionOf(block));
  st.name = station::decodeStationText(station::nameOf(block));
  // The model comes from the decoded firmware text alone.
  st.model = station::modelFromVersion(st.firmware);
}

// Errors pile up as "what: why" joined by "; ", e.g. "identity: no answer; rates: no answer".
void AddError(Station& st, const std::string& what, const std::string& why) {
  if (!st.error.empty()) st.error += "; ";
  st.error += what + ": " + why;
}

using client::MmvScope;

// The stack up, the caller's message version in force and one station opened
// on the adapter, for the length of one reading; reason() says why not.
class StationScope {
 public:
  // Members are built in declaration order, session_ then mmv_, before this body opens the
  // station; on destruction the version scope ends before the session does.
  StationScope(int adapter_index, const Mac& station, const Options& o) : mmv_(o.mmv) {
    const std::optional<Adapter> adapter = AdapterAt(adapter_index);
    if (!adapter)
      reason_ = "no adapter with index " + std::to_string(adapter_index);
    else if (!Open(*adapter, station, o))
      reason_ = "the library cannot open the station";
  }
  // An empty reason means ok; both failure paths set a non-empty text.
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  Session session_;
  MmvScope mmv_;
  std::string reason_;
};

// Rates the station reports to every other station of its network. The
// standard message has one byte per rate; when one reads 255 (the link may be
// faster), the vendor form with 16-bit rates is asked as well, given the NID.
bool ReadRates(const Mac& reporter, const std::array<uint8_t, 7>* nid, std::vector<RateReport>& out,
               std::string& why) {
  tS_CM_NW_STATS_Result r;
  memset(&r, 0, sizeof r);
  client::api().cm_nw_stats(&r);
  // On failure only why is set; out is left unchanged.
  if (r.status != RAVLINK_STATUS_DECODED) {
    why = Reason(r.status, r.error_cnf);
    client::api().free_cm_nw_stats(&r.cnf);
    return false;
  }
  std::vector<RateReport> got;
  bool saturated = false;
  // Each listed peer becomes one report from reporter to that peer; the null check stops the loop
  // when the reply carries no array.
  for (unsigned i = 0; i < r.cnf.NumSTAs && r.cnf.STAs != nullptr; ++i) {
    RateReport rep;
    rep.reporter = reporter;
    memcpy(rep.peer.data(), r.cnf.STAs[i].DA, 6);
    rep.tx_mbps = r.cnf.STAs[i].AvgPHYDR_TX;
    rep.rx_mbps = r.cnf.STAs[i].AvgPHYDR_RX;
    saturated = saturated || rep.tx_mbps == 255 || rep.rx_mbps == 255;
    got.push_back(rep);
  }
  client::api().free_cm_nw_stats(&r.cnf);
  // Without a NID the vendor form is not asked, so any 255 stays as read.
  if (saturated && nid != nullptr) {
    tS_NID n;
    memcpy(n.NID, nid->data(), 7);
    tS_APCM_NW_STATS_Result v;
    memset(&v, 0, sizeof v);
    client::api().nw_stats(0, n, &v);
    if (v.status == RAVLINK_STATUS_DECODED) {
      // The vendor answer is a linked list; each entry overwrites the rates of the matching peer,
      // and peers it does not list keep their one-byte values.
      for (const ts_NWStats* e = v.cnf.STAs; e != nullptr; e = e->next) {
        for (RateReport& rep : got) {
          if (memcmp(rep.peer.data(), e->MACAddr, 6) != 0) continue;
          rep.tx_mbps = e->AvgPHYDR_TX;
          rep.rx_mbps = e->AvgPHYDR_RX;
        }
      }
      client::api().free_nw_stats(&v.cnf);
    }
  }
  // got is built locally and appended only on success, after the vendor pass, so out never holds a
  // partial answer.
  out.insert(out.end(), got.begin(), got.end());
  return true;
}

// Escapes a text for a double-quoted DOT string.
std::string DotText(const std::string& s) {
  // Quote and backslash get a backslash, a newline becomes the two characters \n that DOT shows as
  // a line break, other control bytes and DEL become a space; bytes from 0x80 pass through, so
  // UTF-8 names survive.
  std::string o;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o.push_back('\\');
      o.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      o += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      o.push_back(' ');
    } else {
      o.push_back(static_cast<char>(c));
    }
  }
  return o;
}

// Any negative rate is shown as "?".
std::string RateText(int mbps) { return mbps < 0 ? "?" : std::to_string(mbps); }

// Points into net.stations, so it is valid only while net is unchanged; nullptr when no station
// has that MAC.
const Station* FindStation(const Network& net, const Mac& mac) {
  for (const Station& s : net.stations)
    if (s.mac == mac) return &s;
  return nullptr;
}

}  // namespace

std::string MacText(const Mac& m) { return client::macText(m.data()); }

// Colons only: the window and the DOT names use this one form.
bool ParseMac(const std::string& text, Mac& out) {
  client::MacAddress mac;
  // Exactly 17 characters with a colon after the first two, so "00:11:22:33:44:55" passes but the
  // same address with dashes is refused even if MacAddress::parse would take it.
  if (text.size() != 17 || text[2] != ':' || !client::MacAddress::parse(text, &mac)) return false;
  out = mac.bytes();
  return true;
}

const char* RoleName(Station::Role role) {
  switch (role) {
    case Station::Role::Cco: return "CCo";
    case Station::Role::Local: return "local";
    case Station::Role::Remote: return "remote";
  }
  // Reached only for a value outside the three roles.
  return "?";
}

// The index is narrowed to int; the adapter MAC stays in the client library's text form.
std::vector<Adapter> ListAdapters() {
  std::vector<Adapter> out;
  for (const client::Adapter& a : client::listAdapters())
    out.push_back({static_cast<int>(a.index), a.name, a.description, a.mac});
  return out;
}

// key is tried as a name, as a colon MAC compared after reformatting through MacText, and as a
// decimal index; the first adapter in listing order that matches any of them wins.
std::optional<Adapter> FindAdapter(const std::string& key) {
  Mac m{};
  const bool is_mac = ParseMac(key, m);
  for (const Adapter& a : ListAdapters()) {
    if (a.name == key || (is_mac && a.mac == MacText(m)) || std::to_string(a.index) == key) return a;
  }
  return std::nullopt;
}

// cco is checked first, so a CCo attached to the PC is reported as Cco, not Local.
Station::Role RoleOf(const Station& st) {
  if (st.cco) return Station::Role::Cco;
  return st.attached ? Station::Role::Local : Station::Role::Remote;
}

std::vector<Link> MergeRates(const std::vector<Station>& stations, const std::vector<RateReport>& reports) {
  std::map<Mac, size_t> index;
  // emplace keeps the first position for a MAC listed twice.
  for (size_t i = 0; i < stations.size(); ++i) index.emplace(stations[i].mac, i);
  // Pair (lower index, higher index) -> the report used for it.
  std::map<std::pair<size_t, size_t>, Link> pairs;
  for (const RateReport& r : reports) {
    auto a = index.find(r.reporter), b = index.find(r.peer);
    // Reports that name an unknown station, or a station and itself, are dropped.
    if (a == index.end() || b == index.end() || a->second == b->second) continue;
    const auto key = std::make_pair(std::min(a->second, b->second), std::max(a->second, b->second));
    auto it = pairs.find(key);
    // The lower station's own report wins over its peer's; the first one of
    // each kind counts.
    const bool from_lower = a->second < b->second;
    // A stored pair stays when it already comes from the lower station or when this report comes
    // from the higher one. With A at 0 and B at 1: B->A is stored first, A->B then replaces it,
    // and a second A->B is skipped.
    if (it != pairs.end() && (it->second.from == stations[key.first].mac || !from_lower)) continue;
    Link l;
    l.from = r.reporter;
    l.to = r.peer;
    l.tx_mbps = r.tx_mbps;
    l.rx_mbps = r.rx_mbps;
    pairs[key] = l;
  }
  std::vector<Link> out;
  // Output follows the pair keys: by the lower station's position, then the higher's, one link per
  // pair.
  for (const auto& kv : pairs) out.push_back(kv.second);
  return out;
}

void ApplyPoll(Network& net, const std::vector<Link>& links, const std::vector<Mac>& not_answering) {
  // Every station's error is overwritten: answering ones get an empty error, which clears partial
  // failures from Gather, and silent ones get "no answer".
  for (Station& st : net.stations) {
    const bool silent = std::find(not_answering.begin(), not_answering.end(), st.mac) != not_answering.end();
    st.answering = !silent;
    st.error = silent ? "no answer" : "";
  }
  net.links = links;
}

Network Gather(int adapter_index, const Options& o) {
  Network net;
  const std::optional<Adapter> adapter = AdapterAt(adapter_index);
  if (!adapter) {
    net.error = "no adapter with index " + std::to_string(adapter_index);
    return net;
  }
  net.adapter = adapter->name;
  net.adapter_mac = adapter->mac;
  // Discovery gives the stations and which one is attached; everything else comes from the
  // requests below.
  for (const client::Discovered& n : client::discoverNodes(adapter->mac, o.discovery_ms)) {
    Station st;
    st.mac = n.mac.bytes();
    st.attached = n.local;
    net.stations.push_back(st);
  }
  if (net.stations.empty()) {
    net.error = "no station answered the discovery on " + adapter->name;
    return net;
  }

  // The session and the message version scope are held for the whole loop, and each station is
  // opened in turn within them.
  Session session;
  MmvScope mmv(o.mmv);
  std::vector<RateReport> reports;
  for (Station& st : net.stations) {
    if (!Open(*adapter, st.mac, o)) {
      AddError(st, "open", "the library cannot open the station");
      continue;
    }
    // any records whether at least one request decoded and becomes answering at the end.
    bool any = false;
    tS_APFW_GET_PARAM_Result id;
    memset(&id, 0, sizeof id);
    client::api().get_param(kParamIdentity, &id);
    if (id.status == RAVLINK_STATUS_DECODED) {
      any = true;
      std::vector<uint8_t> bytes;
      for (unsigned i = 0; i < id.cnf.NumValues && id.cnf.Values != nullptr; ++i)
        bytes.push_back(static_cast<uint8_t>(id.cnf.Values[i]));
      ParseIdentity(bytes, st);
      client::api().free_get_param(&id.cnf);
    } else {
      AddError(st, "identity", Reason(id.status, id.error_cnf));
    }
    // A station that said nothing to the first request is not asked more.
    if (id.status == RAVLINK_STATUS_NO_CNF) {
      // Only NO_CNF ends the station here; an error confirmation or a malformed answer still lets
      // the other requests run.
      st.answering = false;
      continue;
    }

    tS_APCM_NW_INFO_Result nw;
    memset(&nw, 0, sizeof nw);
    client::api().nw_info(0, 1, &nw);
    if (nw.status == RAVLINK_STATUS_DECODED) {
      any = true;
      if (nw.cnf.NWInfo != nullptr) {
        const ts_NWInfo* n = nw.cnf.NWInfo;
        st.tei = n->TEI;
        memcpy(st.cco_mac.data(), n->CCoMACAddr, 6);
        memcpy(st.nid.data(), n->NID, 7);
        st.snid = n->SNID;
        // The station counts as CCo when it says so or when it names itself as the CCo.
        st.cco = n->StationRole == station::kRoleCco || st.cco_mac == st.mac;
      }
      client::api().free_nw_info(&nw.cnf);
    } else {
      AddError(st, "network information", Reason(nw.status, nw.error_cnf));
    }

    tS_CC_DISCOVER_LIST_Result dl;
    memset(&dl, 0, sizeof dl);
    client::api().cc_discover_list(&dl);
    if (dl.status == RAVLINK_STATUS_DECODED) {
      any = true;
      for (unsigned i = 0; i < dl.cnf.NumNetworks && dl.cnf.Networks != nullptr; ++i) {
        const ts_CC_NW_INFO& w = dl.cnf.Networks[i];
        HeardNetwork h;
        h.heard_by = st.mac;
        memcpy(h.nid.data(), w.NID, 7);
        h.snid = w.SNID;
        h.hybrid_mode = w.HybridMode;
        h.beacon_slots = w.NumBcnSlots;
        h.coordinating_status = w.CoordinatingStatus;
        h.beacon_offset = w.Offset;
        net.heard.push_back(h);
      }
    } else {
      AddError(st, "networks heard", Reason(dl.status, dl.error_cnf));
    }
    // The discover list is freed after both outcomes.
    client::api().free_cc_discover_list(&dl.cnf);

    std::string why;
    // The NID is passed only when snid is non-negative; within this loop snid is set only from a
    // decoded network answer that carried data.
    if (ReadRates(st.mac, st.snid >= 0 ? &st.nid : nullptr, reports, why))
      any = true;
    else
      AddError(st, "rates", why);
    // A station whose identity request failed for some reason other than silence, and that decoded
    // nothing else, ends up not answering.
    st.answering = any;
  }
  // A CCo named by another station is the CCo even when it did not say so itself.
  for (const Station& st : net.stations) {
    // This runs after every station was asked, so a CCo later in the list is marked too; a station
    // whose CCo address is still the value-initialised Mac names nobody.
    if (st.cco_mac == Mac{}) continue;
    for (Station& other : net.stations)
      if (other.mac == st.cco_mac) other.cco = true;
  }
  // Roles come last, once cco is final for every station.
  for (Station& st : net.stations) st.role = RoleOf(st);
  net.links = MergeRates(net.stations, reports);
  return net;
}

std::vector<Network> GatherAll(const Options& o) {
  std::vector<Network> out;
  for (const Adapter& a : ListAdapters()) {
    Network n = Gather(a.index, o);
    // Adapters without stations are left out, and their error text with them.
    if (!n.stations.empty()) out.push_back(std::move(n));
  }
  return out;
}

std::vector<Link> PollRates(const Network& net, std::vector<Mac>* not_answering, const Options& o) {
  std::vector<RateReport> reports;
  std::optional<Adapter> adapter;
  // The loop runs to the end without stopping, so when several adapters match, the last listed one
  // is used.
  for (const Adapter& a : ListAdapters())
    if (a.mac == net.adapter_mac || (net.adapter_mac.empty() && a.name == net.adapter)) adapter = a;
  if (!adapter) {
    // A missing adapter marks every station as not answering and gives no links.
    if (not_answering != nullptr)
      for (const Station& st : net.stations) not_answering->push_back(st.mac);
    return {};
  }
  Session session;
  MmvScope mmv(o.mmv);
  for (const Station& st : net.stations) {
    std::string why;
    // An open failure and a rate failure both count as not answering; the text in why is dropped.
    if (!Open(*adapter, st.mac, o) || !ReadRates(st.mac, st.snid >= 0 ? &st.nid : nullptr, reports, why)) {
      if (not_answering != nullptr) not_answering->push_back(st.mac);
    }
  }
  return MergeRates(net.stations, reports);
}

ToneMap ReadToneMap(int adapter_index, const Mac& station, const std::optional<Mac>& peer, const Options& o) {
  ToneMap tm;
  // Carrier start and spacing are filled in even when the read fails.
  tm.start_mhz = kFirstCarrierMhz;
  tm.spacing_mhz = kCarrierSpacingMhz;
  StationScope scope(adapter_index, station, o);
  if (!scope.ok()) {
    tm.reason = scope.reason();
    return tm;
  }
  // Without a peer the station is asked about its own address.
  const Mac asked = peer ? *peer : station;
  tS_APFW_TR069_GET_TONE_INFO_Result r;
  memset(&r, 0, sizeof r);
  client::api().tr069_get_tone_info(asked.data(), &r);
  if (r.status != RAVLINK_STATUS_DECODED) {
    tm.reason = Reason(r.status, r.error_cnf);
    return tm;
  }
  tm.value = r.Value;
  // Exactly RAVLINK_TONE_CARRIERS values are copied from the answer.
  tm.values.assign(r.Tones, r.Tones + RAVLINK_TONE_CARRIERS);
  tm.ok = true;
  return tm;
}

LinkStats ReadLinkStats(int adapter_index, const Mac& station, const Mac& peer, const Options& o) {
  LinkStats ls;
  StationScope scope(adapter_index, station, o);
  if (!scope.ok()) {
    ls.reason = scope.reason();
    return ls;
  }
  tS_APCM_LINK_STATS_REQ req;
  memset(&req, 0, sizeof req);
  // The link is named by the network's NID and the peer's address.
  std::vector<client::Network> networks;
  // If the networks cannot be read or the list is empty, the NID stays zero from the memset.
  if (client::Station({MacText(station), "", false}).readNetworks(&networks).ok() && !networks.empty())
    memcpy(req.NID, networks.front().nid.data(), 7);
  req.ReqType = 0;  // read, no reset
  req.ReqID = 1;
  memcpy(req.DASA, peer.data(), 6);

  tS_APCM_TRANSMIT_LINK_STATS_Result tx;
  memset(&tx, 0, sizeof tx);
  client::api().transmit_link_stats(req, &tx);
  std::string tx_why, rx_why;
  if (tx.status == RAVLINK_STATUS_DECODED) {
    ls.tx_ok = true;
    ls.beacon_periods_tx = tx.BeaconPeriodCnt;
    ls.tx_msdus = tx.Tx_NumMSDUs;
    ls.tx_octets = tx.Tx_Octets;
    ls.tx_segs = tx.Tx_NumSegs;
    ls.tx_seg_suc = tx.Tx_NumSegSuc;
    ls.tx_seg_dropped = tx.Tx_NumSegDropped;
    ls.tx_pbs = tx.Tx_NumPBs;
    ls.tx_mpdus = tx.Tx_NumMPDUs;
    ls.tx_bursts = tx.Tx_NumBursts;
    ls.tx_sacks = tx.Tx_NumSACKs;
  } else {
    tx_why = Reason(tx.status, tx.error_cnf);
  }
  // The same request with a new ReqID asks for the receive side; a transmit failure does not stop
  // it.
  req.ReqID = 2;
  tS_APCM_RECEIVE_LINK_STATS_Result rx;
  memset(&rx, 0, sizeof rx);
  client::api().receive_link_stats(req, &rx);
  if (rx.status == RAVLINK_STATUS_DECODED) {
    ls.rx_ok = true;
    ls.beacon_periods_rx = rx.BeaconPeriodCnt;
    ls.rx_msdus = rx.Rx_NumMSDUs;
    ls.rx_octets = rx.Rx_Octets;
    ls.rx_seg_suc = rx.Rx_NumSegSuc;
    ls.rx_seg_missed = rx.Rx_NumSegMissed;
    ls.rx_pbs = rx.Rx_NumPBs;
    ls.rx_bursts = rx.Rx_NumBursts;
    ls.rx_mpdus = rx.Rx_NumMPDUs;
    ls.rx_icv_fails = rx.Rx_NumICVFails;
  } else {
    rx_why = Reason(rx.status, rx.error_cnf);
  }
  // ok needs both directions, and reason joins both failures, e.g. "transmit statistics: no
  // answer; receive statistics: no answer".
  ls.ok = ls.tx_ok && ls.rx_ok;
  if (!ls.tx_ok) ls.reason = "transmit statistics: " + tx_why;
  if (!ls.rx_ok) ls.reason += std::string(ls.reason.empty() ? "" : "; ") + "receive statistics: " + rx_why;
  return ls;
}

// Twenty names, as many as the Stat0 to Stat19 values that ReadTr069Stats copies, in the same
// positions.
const char* const kTr069Names[20] = {
    "BytesSent",          "BytesReceived",          "PacketsSent",          "PacketsReceived",
    "ErrorsSent",         "ErrorsReceived",         "UnicastPacketsSent",   "UnicastPacketsReceived",
    "DiscardPacketsSent", "DiscardPacketsReceived", "MulticastPacketsSent", "MulticastPacketsReceived",
    "BroadcastPacketsSent", "BroadcastPacketsReceived", "UnknownProtoPacketsReceived", "MPDUTxAck",
    "MPDUTxCol",          "MPDUTxFailed",           "MPDURxAck",            "MPDURxFailed"};

Tr069Stats ReadTr069Stats(int adapter_index, const Mac& station, const Options& o) {
  Tr069Stats s;
  StationScope scope(adapter_index, station, o);
  if (!scope.ok()) {
    s.reason = scope.reason();
    return s;
  }
  tS_APFW_TR069_GET_STATS_Result r;
  memset(&r, 0, sizeof r);
  client::api().tr069_get_stats(&r);
  if (r.status != RAVLINK_STATUS_DECODED) {
    s.reason = Reason(r.status, r.error_cnf);
    return s;
  }
  // Copied in field order, so values[i] holds Stat i.
  s.values = {r.Stat0,  r.Stat1,  r.Stat2,  r.Stat3,  r.Stat4,  r.Stat5,  r.Stat6,  r.Stat7,  r.Stat8,  r.Stat9,
              r.Stat10, r.Stat11, r.Stat12, r.Stat13, r.Stat14, r.Stat15, r.Stat16, r.Stat17, r.Stat18, r.Stat19};
  s.ok = true;
  return s;
}

std::string RenderDot(const Network& net) {
  std::ostringstream o;
  o << "digraph powerline {\n";
  o << "  graph [label=\"" << DotText("Powerline network behind " + (net.adapter.empty() ? std::string("?") : net.adapter))
    << "\", labelloc=t, rankdir=LR];\n";
  o << "  node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"sans\"];\n";
  o << "  edge [dir=both, fontname=\"sans\"];\n";
  // The PC node and its Ethernet edges are drawn only when the network has an adapter name.
  const bool has_pc = !net.adapter.empty();
  if (has_pc)
    o << "  \"pc\" [label=\"" << DotText("PC\n" + net.adapter + (net.adapter_mac.empty() ? "" : "\n" + net.adapter_mac))
      << "\", shape=ellipse];\n";
  for (const Station& st : net.stations) {
    std::string label = st.name.empty() ? MacText(st.mac) : st.name + "\n" + MacText(st.mac);
    if (!st.model.empty()) label += "\n" + st.model;
    label += std::string("\n") + RoleName(st.role);
    // A TEI of 0 or less is shown as "-".
    label += ", TEI " + (st.tei > 0 ? std::to_string(st.tei) : std::string("-"));
    if (!st.answering) label += "\nnot answering";
    // Answered discovery, but not every request: said, not only drawn.
    const bool partial = st.answering && !st.error.empty();
    if (partial) label += "\nanswers in part: " + st.error;
    o << "  \"" << MacText(st.mac) << "\" [label=\"" << DotText(label) << "\"";
    // Within one attribute list a later style replaces an earlier one: not answering drops filled,
    // so no fill shows, while a partial station keeps its fill and gets a dashed orange border.
    // Partial needs answering, so the two never meet.
    if (st.role == Station::Role::Cco) o << ", penwidth=2, fillcolor=\"#fff3c4\"";
    if (st.attached) o << ", peripheries=2";
    if (!st.answering) o << ", style=\"rounded,dashed\", fontcolor=gray40, color=gray40";
    if (partial) o << ", style=\"rounded,dashed,filled\", color=darkorange";
    o << "];\n";
  }
  if (has_pc)
    for (const Station& st : net.stations)
      if (st.attached) o << "  \"pc\" -> \"" << MacText(st.mac) << "\" [label=\"Ethernet\", style=dashed];\n";
  for (const Link& l : net.links) {
    o << "  \"" << MacText(l.from) << "\" -> \"" << MacText(l.to) << "\" [label=\"TX " << RateText(l.tx_mbps)
      << " / RX " << RateText(l.rx_mbps) << " Mbit/s\"";
    const Station* a = FindStation(net, l.from);
    const Station* b = FindStation(net, l.to);
    // A link is greyed when either end is a known station that is not answering; ends missing from
    // net.stations do not grey it.
    if ((a != nullptr && !a->answering) || (b != nullptr && !b->answering)) o << ", style=dashed, color=gray40";
    o << "];\n";
  }
  o << "}\n";
  return o.str();
}

std::string RenderTable(const Network& net) {
  // render takes the first row as the header and its size as the column count.
  std::vector<std::vector<std::string>> rows = {{"MAC", "Role", "TEI", "Model", "Firmware", "Name", "Status"}};
  for (const Station& st : net.stations)
    // Station texts reach a terminal: control characters escaped.
    rows.push_back({MacText(st.mac), RoleName(st.role), st.tei > 0 ? std::to_string(st.tei) : "-",
                    st.model.empty() ? "-" : station::escapeControls(st.model),
                    st.firmware.empty() ? "-" : station::escapeControls(st.firmware),
                    st.name.empty() ? "-" : station::escapeControls(st.name),
                    station::terminalText(st.answering ? (st.error.empty() ? "ok" : st.error)
                                                       : (st.error.empty() ? "no answer" : st.error))});
  std::vector<std::vector<std::string>> links = {{"From", "To", "TX Mbit/s", "RX Mbit/s"}};
  for (const Link& l : net.links)
    links.push_back({MacText(l.from), MacText(l.to), RateText(l.tx_mbps), RateText(l.rx_mbps)});
  auto render = [](const std::vector<std::vector<std::string>>& t, std::ostringstream& o) {
    // Each column's width is its longest cell in bytes, header included.
    std::vector<size_t> w(t[0].size(), 0);
    for (const auto& r : t)
      for (size_t i = 0; i < r.size(); ++i) w[i] = std::max(w[i], r[i].size());
    for (size_t k = 0; k < t.size(); ++k) {
      std::string line;
      for (size_t i = 0; i < t[k].size(); ++i) {
        std::string cell = t[k][i];
        // Every cell but the last is padded to its width plus two spaces, so lines carry no
        // trailing spaces; a MAC column of width 17 takes 19.
        if (i + 1 < t[k].size()) cell.resize(w[i] + 2, ' ');
        line += cell;
      }
      o << line << "\n";
      // A rule of dashes follows the header, one run per column width, separated by two spaces.
      if (k == 0) {
        std::string rule;
        for (size_t i = 0; i < w.size(); ++i) rule += std::string(w[i], '-') + (i + 1 < w.size() ? "  " : "");
        o << rule << "\n";
      }
    }
  };
  std::ostringstream o;
  render(rows, o);
  // The link table, with a blank line before it, is printed only when there are links.
  if (net.links.size() > 0) {
    o << "\n";
    render(links, o);
  }
  return o.str();
}

}  // namespace netview
