// SPDX-License-Identifier: BSD-3-Clause
#include "net_core.h"

#include <algorithm>
#include <cstdio>

#include "client/mac.h"
#include "station_text.h"
#include "targets.h"

namespace ravctl {

int NetAdapters(const Options& o, std::vector<netview::Adapter>* out) {
  // --adapter is matched as for every other command.
  std::vector<AdapterInfo> chosen;
  if (const int rc = SelectAdapters(o, &chosen)) return rc;
  // Each chosen adapter is copied into the network model's form, with its index as an int; an
  // empty selection ends in kNoAnswer instead of kOk.
  for (const AdapterInfo& c : chosen) out->push_back({static_cast<int>(c.index), c.name, c.description, c.mac});
  if (out->empty()) {
    Err("no Ethernet adapter found");
    return kNoAnswer;
  }
  return kOk;
}

int GatherAll(const Options& o, std::vector<netview::Network>* nets) {
  std::vector<netview::Adapter> adapters;
  if (const int rc = NetAdapters(o, &adapters)) return rc;
  for (const netview::Adapter& a : adapters) {
    netview::Network net = netview::Gather(a.index, ViewOptions(o));
    // Adapters behind which no station answered are dropped, so the command fails only when every
    // selected adapter came back empty.
    if (!net.stations.empty()) nets->push_back(std::move(net));
  }
  if (nets->empty()) {
    Err("no station answered a discovery");
    return kNoAnswer;
  }
  return kOk;
}

int ParseMacArg(const Options& o, const std::string& text, const char* what, netview::Mac* out) {
  if (!ParseStationMac(text, out->data()))
    return Usage(o, "%s '%s' is not a MAC address (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff)", what,
                 text.c_str());
  return kOk;
}

int ResolveStation(const Options& o, const std::string& text, netview::Adapter* adapter, netview::Mac* mac) {
  Target target;
  if (const int rc = ResolveTarget(o, text, &target)) return rc;
  return ResolveStationTarget(o, target, adapter, mac);
}

int ResolveStationTarget(const Options& o, const Target& target, netview::Adapter* adapter, netview::Mac* mac) {
  if (const int rc = ParseMacArg(o, target.mac, "STATION", mac)) return rc;
  std::vector<netview::Adapter> adapters;
  if (const int rc = NetAdapters(o, &adapters)) return rc;
  // A target whose adapter is already known skips discovery when that adapter is among the
  // selected ones; an empty adapter text never matches.
  for (const netview::Adapter& a : adapters)
    if (!target.adapter.empty() && a.mac == target.adapter) {
      *adapter = a;
      return kOk;
    }
  // The same search as for every other command: the one adapter, or the
  // one on which the station answers.
  std::vector<client::Adapter> candidates;
  for (const netview::Adapter& a : adapters)
    candidates.push_back({static_cast<unsigned>(a.index), a.name, a.description, a.mac});
  std::string adapter_mac;
  // Exit says the failure's text and turns it into an exit status; on success, adapter_mac holds
  // the MAC of the adapter the station answered on.
  if (const int rc = Exit(client::adapterOfStation(candidates, client::MacAddress(mac->data()), kDefaultDiscoveryMs,
                                                   &adapter_mac)))
    return rc;
  for (const netview::Adapter& a : adapters)
    if (a.mac == adapter_mac) *adapter = a;
  return kOk;
}

int GatherWith(const Options& o, const netview::Adapter& adapter, const netview::Mac& mac, netview::Network* net) {
  *net = netview::Gather(adapter.index, ViewOptions(o));
  const netview::Station* st = FindIn(*net, mac);
  if (st == nullptr) {
    Err("%s", client::noSuchStation(netview::MacText(mac)).c_str());
    return kNoAnswer;
  }
  if (!st->answering) {
    Err("%s answers discovery but not its requests (%s)%s", netview::MacText(mac).c_str(), st->error.c_str(),
        o.mmv == "1" ? "; the device password is probably wrong (--password)" : "");
    return kNoAnswer;
  }
  return kOk;
}

netview::Options ViewOptions(const Options& o) {
  netview::Options v;
  v.password = o.password;
  // Any --mmv other than "1" selects 2.
  v.mmv = o.mmv == "1" ? 1 : 2;
  uint64_t ms = 0;
  // An unreadable, zero or over-600000 --time keeps the model's own discovery time here;
  // DiscoveryTime is where such a value is reported as a usage error.
  if (!o.time.empty() && ParseUnsigned(o.time, 600000, &ms) && ms > 0) v.discovery_ms = static_cast<uint32_t>(ms);
  return v;
}

int FailureExit(netview::Failure f) { return f == netview::Failure::NoAnswer ? kNoAnswer : kStationError; }

int NoSuchStationOr(const netview::Adapter& adapter, const netview::Mac& mac, int rc) {
  // Only kNoAnswer leads to a new discovery; when the station turns up in it, rc is returned with
  // nothing more said.
  if (rc != kNoAnswer) return rc;
  const client::MacAddress wanted(mac.data());
  for (const client::MacAddress& m : client::discoverStations(adapter.mac, kDefaultDiscoveryMs))
    if (m == wanted) return rc;
  Err("%s", client::noSuchStation(wanted.text()).c_str());
  return rc;
}

int DiscoveryTime(const Options& o, uint32_t* ms) {
  uint64_t v = kDefaultDiscoveryMs;
  // With no --time the default stands; "0", "abc" or "600001" give kUsage.
  if (!o.time.empty() && (!ParseUnsigned(o.time, 600000, &v) || v == 0))
    return Usage(o, "--time takes milliseconds, 1 to 600000");
  *ms = static_cast<uint32_t>(v);
  return kOk;
}

const char* RoleKey(netview::Station::Role role) {
  switch (role) {
    case netview::Station::Role::Cco: return "cco";
    case netview::Station::Role::Local: return "local";
    case netview::Station::Role::Remote: return "remote";
  }
  // Reached only for a value outside the three named roles.
  return "remote";
}

std::string StationStatus(const netview::Station& st) {
  // Not answering takes precedence over any error text; otherwise an empty error means ok.
  if (!st.answering) return "not_answering";
  return st.error.empty() ? "ok" : "partial";
}

Json StationJson(const netview::Station& st) {
  Json j = Json::object();
  j["station"] = netview::MacText(st.mac);
  j["name"] = Text(st.name);
  j["model"] = Text(st.model);
  j["firmware"] = Text(st.firmware);
  j["role"] = RoleKey(st.role);
  j["attached"] = st.attached;
  // What network information said; null for what it did not (TEI 0 is no
  // TEI, SNID -1 no answer).
  j["cco"] = st.cco_mac == netview::Mac{} ? Json(nullptr) : Json(netview::MacText(st.cco_mac));
  j["tei"] = st.tei > 0 ? Json(st.tei) : Json(nullptr);
  // Both nid and snid depend on snid, so a NID is shown only when an SNID came back.
  j["nid"] = st.snid >= 0 ? Json(Hex(st.nid.data(), st.nid.size())) : Json(nullptr);
  j["snid"] = st.snid >= 0 ? Json(st.snid) : Json(nullptr);
  // A station that answered only part of what was asked is no healthy one:
  // the status says so and the error says what is missing.
  j["status"] = StationStatus(st);
  j["answering"] = st.answering;
  // A fully answering station has a null error; one that did not answer and left no text gets "no
  // answer", so its error is never null.
  j["error"] = st.error.empty() ? (st.answering ? Json(nullptr) : Json("no answer")) : Json(Text(st.error));
  return j;
}

Json LinkJson(const netview::Link& l) {
  Json j = Json::object();
  j["from"] = netview::MacText(l.from);
  j["to"] = netview::MacText(l.to);
  j["rates"] = RatesJson(l.tx_mbps, l.rx_mbps);
  return j;
}

Json NetworkJson(const netview::Network& net) {
  Json j = Json::object();
  unsigned index = 0;
  // The adapter's index is found by matching names among the listed adapters; it stays 0 when none
  // matches.
  for (const client::Adapter& a : client::listAdapters())
    if (a.name == net.adapter) index = a.index;
  j["adapter"] = AdapterJson(net.adapter, net.adapter_mac, index);
  Json stations = Json::array(), links = Json::array(), heard = Json::array();
  for (const netview::Station& st : net.stations) stations.push_back(StationJson(st));
  for (const netview::Link& l : net.links) links.push_back(LinkJson(l));
  for (const netview::HeardNetwork& h : net.heard) {
    Json w = Json::object();
    w["heard_by"] = netview::MacText(h.heard_by);
    w["nid"] = Hex(h.nid.data(), h.nid.size());
    // Unlike a station's snid, a heard network's snid is written as whatever number it holds.
    w["snid"] = h.snid;
    heard.push_back(w);
  }
  j["stations"] = stations;
  j["links"] = links;
  j["heard"] = heard;
  j["error"] = net.error.empty() ? Json(nullptr) : Json(Text(net.error));
  return j;
}

const netview::Station* FindIn(const netview::Network& net, const netview::Mac& mac) {
  for (const netview::Station& st : net.stations)
    if (st.mac == mac) return &st;
  return nullptr;
}

}  // namespace ravctl
