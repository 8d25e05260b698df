// SPDX-License-Identifier: BSD-3-Clause
#include "net_core.h"

#include <algorithm>
#include <cstdio>

#include "client/mac.h"
#include "station_text.h"

namespace ravctl {

int NetAdapters(const Options& o, std::vector<netview::Adapter>* out) {
  // --adapter is matched as for every other command.
  std::vector<AdapterInfo> chosen;
  if (const int rc = SelectAdapters(o, &chosen)) return rc;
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
  if (const int rc = ParseMacArg(o, text, "STATION", mac)) return rc;
  std::vector<netview::Adapter> adapters;
  if (const int rc = NetAdapters(o, &adapters)) return rc;
  // The same search as for every other command: the one adapter, or the
  // one on which the station answers.
  std::vector<client::Adapter> candidates;
  for (const netview::Adapter& a : adapters)
    candidates.push_back({static_cast<unsigned>(a.index), a.name, a.description, a.mac});
  std::string adapter_mac;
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
    Err("%s did not answer a discovery on %s", netview::MacText(mac).c_str(), adapter.name.c_str());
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
  v.mmv = o.mmv == "1" ? 1 : 2;
  uint64_t ms = 0;
  if (!o.time.empty() && ParseUnsigned(o.time, 600000, &ms) && ms > 0) v.discovery_ms = static_cast<uint32_t>(ms);
  return v;
}

int FailureExit(netview::Failure f) { return f == netview::Failure::NoAnswer ? kNoAnswer : kStationError; }

int DiscoveryTime(const Options& o, uint32_t* ms) {
  uint64_t v = kDefaultDiscoveryMs;
  if (!o.time.empty() && (!ParseUnsigned(o.time, 600000, &v) || v == 0))
    return Usage(o, "--time takes milliseconds, 1 to 600000");
  *ms = static_cast<uint32_t>(v);
  return kOk;
}

Json StationJson(const netview::Station& st) {
  Json j = Json::object();
  j["mac"] = netview::MacText(st.mac);
  j["name"] = Text(st.name);
  j["model"] = Text(st.model);
  j["firmware"] = Text(st.firmware);
  j["role"] = netview::RoleName(st.role);
  j["attached"] = st.attached;
  j["cco"] = st.cco;
  j["tei"] = st.tei;
  j["nid"] = Hex(st.nid.data(), st.nid.size());
  j["snid"] = st.snid;
  j["answering"] = st.answering;
  if (!st.error.empty()) j["error"] = Text(st.error);
  return j;
}

Json LinkJson(const netview::Link& l) {
  Json j = Json::object();
  j["from"] = netview::MacText(l.from);
  j["to"] = netview::MacText(l.to);
  // Not reported: null rather than a number a script could add up.
  j["tx_mbps"] = l.tx_mbps >= 0 ? Json(l.tx_mbps) : Json(nullptr);
  j["rx_mbps"] = l.rx_mbps >= 0 ? Json(l.rx_mbps) : Json(nullptr);
  return j;
}

Json NetworkJson(const netview::Network& net) {
  Json j = Json::object();
  j["adapter"] = Text(net.adapter);
  j["adapter_mac"] = Text(net.adapter_mac);
  Json stations = Json::array(), links = Json::array(), heard = Json::array();
  for (const netview::Station& st : net.stations) stations.push_back(StationJson(st));
  for (const netview::Link& l : net.links) links.push_back(LinkJson(l));
  for (const netview::HeardNetwork& h : net.heard) {
    Json w = Json::object();
    w["heard_by"] = netview::MacText(h.heard_by);
    w["nid"] = Hex(h.nid.data(), h.nid.size());
    w["snid"] = h.snid;
    heard.push_back(w);
  }
  j["stations"] = stations;
  j["links"] = links;
  j["heard"] = heard;
  if (!net.error.empty()) j["error"] = Text(net.error);
  return j;
}

const netview::Station* FindIn(const netview::Network& net, const netview::Mac& mac) {
  for (const netview::Station& st : net.stations)
    if (st.mac == mac) return &st;
  return nullptr;
}

}  // namespace ravctl
