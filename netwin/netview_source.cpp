// SPDX-License-Identifier: BSD-3-Clause
#include "netview_source.h"

#include <algorithm>
#include <map>
#include <optional>

#include "client/station.h"
#include "netview/actions.h"
#include "netview/netview.h"
#include "station/params.h"

namespace netwin {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QString macText(const netview::Mac& mac) { return text(netview::MacText(mac)); }

// Falls back to Remote for a value outside the three cases.
Role roleOf(netview::Station::Role r) {
  switch (r) {
    case netview::Station::Role::Cco:
      return Role::Cco;
    case netview::Station::Role::Local:
      return Role::Local;
    case netview::Station::Role::Remote:
      return Role::Remote;
  }
  return Role::Remote;
}

// Rates are copied as they are, so negative "not reported" values stay negative.
LinkInfo linkOf(const netview::Link& l) {
  LinkInfo out;
  out.from = macText(l.from);
  out.to = macText(l.to);
  out.txMbps = l.tx_mbps;
  out.rxMbps = l.rx_mbps;
  return out;
}

// Every call first makes sure the netview session is up. known_ keeps each station discovered on
// any adapter, by address, for later polls. networks_ keeps the last discovery per adapter for
// password writes.
class NetviewSource : public NetSource {
 public:
  QVector<Adapter> adapters() override {
    up();
    QVector<Adapter> out;
    for (const netview::Adapter& a : netview::ListAdapters()) {
      Adapter ad;
      ad.index = a.index;
      ad.label = QStringLiteral("%1 (%2)").arg(text(a.name), text(a.mac));
      out.append(ad);
    }
    return out;
  }

  // adapterIndex -1 resolves to the first listed adapter. When none exists, the error is returned
  // and neither cache is touched.
  NetworkInfo gather(int adapterIndex) override {
    up();
    NetworkInfo out;
    const int index = resolve(adapterIndex);
    out.adapterIndex = index;
    if (index < 0) {
      out.error = QStringLiteral("No Ethernet adapter found.");
      return out;
    }
    const netview::Network net = netview::Gather(index);
    // What a poll needs beyond the address (the NID asks for rates above
    // one byte), kept from the discovery.
    for (const netview::Station& s : net.stations) known_[s.mac] = s;
    networks_[index] = net;
    out.adapter = text(net.adapter);
    out.adapterMac = text(net.adapter_mac);
    out.error = text(net.error);
    for (const netview::Station& s : net.stations) {
      StationInfo st;
      st.mac = macText(s.mac);
      st.name = QString::fromStdString(s.name);  // decoded by netview
      st.model = text(s.model);
      st.firmware = QString::fromStdString(s.firmware);
      st.role = roleOf(s.role);
      st.attached = s.attached;
      st.tei = s.tei;
      st.answering = s.answering;
      st.error = text(s.error);
      out.stations.append(st);
    }
    for (const netview::Link& l : net.links) out.links.append(linkOf(l));
    return out;
  }

  // The netview network is rebuilt from the model's stations. A station missing from known_ goes
  // out as a default Station holding only its address, and an address that does not parse is left
  // out of the poll.
  QVector<LinkInfo> pollRates(const NetworkInfo& network, QStringList* notAnswering) override {
    up();
    netview::Network net;
    net.adapter = network.adapter.toStdString();
    net.adapter_mac = network.adapterMac.toStdString();
    for (const StationInfo& s : network.stations) {
      netview::Mac mac{};
      if (!netview::ParseMac(s.mac.toStdString(), mac)) continue;
      auto it = known_.find(mac);
      netview::Station st = it != known_.end() ? it->second : netview::Station{};
      st.mac = mac;
      net.stations.push_back(st);
    }
    std::vector<netview::Mac> quiet;
    const std::vector<netview::Link> links = netview::PollRates(net, &quiet);
    // Appended to; entries already in the list are kept.
    for (const netview::Mac& m : quiet) notAnswering->append(macText(m));
    QVector<LinkInfo> out;
    for (const netview::Link& l : links) out.append(linkOf(l));
    return out;
  }

  // An empty peer, or one that does not parse, reads the station's default tone map.
  ToneMapInfo toneMap(int adapterIndex, const QString& mac, const QString& peer,
                      QString* error) override {
    up();
    ToneMapInfo out;
    netview::Mac station{}, other{};
    if (!netview::ParseMac(mac.toStdString(), station)) {
      *error = QStringLiteral("%1 is not a station address").arg(mac);
      return out;
    }
    std::optional<netview::Mac> towards;
    if (!peer.isEmpty() && netview::ParseMac(peer.toStdString(), other)) towards = other;
    const netview::ToneMap tm = netview::ReadToneMap(resolve(adapterIndex), station, towards);
    if (!tm.ok) {
      *error = text(tm.reason);
      return out;
    }
    // One carrier value per byte, widened to int.
    for (uint8_t v : tm.values) out.values.append(v);
    out.startMhz = tm.start_mhz;
    out.spacingMhz = tm.spacing_mhz;
    return out;
  }

  // The changes are netview's, as ravctl makes them; only the words for
  // the status line are the window's.
  ActionResult rename(int adapterIndex, const QString& mac, const QString& name) override {
    // The name is passed to netview as UTF-8.
    up();
    netview::Mac station{};
    if (!netview::ParseMac(mac.toStdString(), station))
      return {false, QStringLiteral("%1 is not a station address").arg(mac)};
    const netview::ActionResult r =
        netview::Rename(resolve(adapterIndex), station, name.toUtf8().toStdString());
    if (!r.ok()) return {false, text(r.error)};
    return {true, QStringLiteral("now named \"%1\".").arg(name)};
  }

  ActionResult setLed(int adapterIndex, const QString& mac, bool on) override {
    up();
    netview::Mac station{};
    if (!netview::ParseMac(mac.toStdString(), station))
      return {false, QStringLiteral("%1 is not a station address").arg(mac)};
    const netview::ActionResult r = netview::SetLed(resolve(adapterIndex), station, on);
    if (!r.ok()) return {false, text(r.error)};
    return {true, QString()};
  }

  ActionResult setNetworkPassword(int adapterIndex, const QStringList& macs,
                                  const QString& password) override {
    up();
    // The key is derived before anything goes on the network, so a rejected password writes
    // nothing.
    netview::NetworkKey key;
    std::string why;
    if (!netview::DeriveNetworkKey(password.toLatin1().toStdString(), &key, &why))
      return {false, text(why)};
    // The stations as the last discovery of this adapter found them: their
    // roles decide the order of the writes.
    const int index = resolve(adapterIndex);
    // For an adapter that was never gathered, every address counts as unknown and nothing is
    // written.
    auto net = networks_.find(index);
    std::vector<netview::Mac> targets;
    QStringList unknown;
    for (const QString& mac : macs) {
      netview::Mac m{};
      const bool known = net != networks_.end() && netview::ParseMac(mac.toStdString(), m) &&
                         std::any_of(net->second.stations.begin(), net->second.stations.end(),
                                     [&](const netview::Station& st) { return st.mac == m; });
      if (known)
        targets.push_back(m);
      else
        unknown << mac;
    }
    // A key written to some stations only splits the network.
    if (!unknown.isEmpty())
      return {false, QStringLiteral("%1 not found behind the adapter; no key was written")
                         .arg(unknown.join(QStringLiteral(", ")))};
    const netview::PasswordReport report = netview::SetNetworkPassword(net->second, targets, key);
    QStringList with, without, errors;
    // Each write is sorted into with or without, and each failure adds its error text.
    for (const netview::KeyWrite& w : report.writes) {
      (w.result.ok() ? with : without) << macText(w.mac);
      if (!w.result.ok()) errors << text(w.result.error);
      // Polls ask for the rates under the station's NID: the new one from now.
      if (w.result.ok()) {
        // Both caches get the new NID, so the next pollRates asks under it.
        known_[w.mac].nid = key.nid;
        for (netview::Station& st : net->second.stations)
          if (st.mac == w.mac) st.nid = key.nid;
      }
    }
    // Counts over the after-check. With three stations checked, two answering and both on the new
    // key, the text reads "2 of 2 station(s) answering now have the new key."
    int answering = 0, newKey = 0;
    for (const netview::KeyCheck& c : report.after) {
      answering += c.answering ? 1 : 0;
      newKey += c.new_key ? 1 : 0;
    }
    const QString after = QStringLiteral("%1 of %2 station(s) answering now have the new key.")
                              .arg(newKey)
                              .arg(answering);
    // On failure the message lists the errors, the stations that got the key, those that did not,
    // and the after-check.
    if (!report.ok())
      return {false, QStringLiteral("%1. The new key is on %2; not on %3. %4")
                         .arg(errors.join(QStringLiteral("; ")),
                              with.isEmpty() ? QStringLiteral("no station")
                                             : with.join(QStringLiteral(", ")),
                              without.join(QStringLiteral(", ")), after)};
    return {true, QStringLiteral("written to %1. %2").arg(with.join(QStringLiteral(", ")), after)};
  }

  ActionResult factoryReset(int adapterIndex, const QString& mac) override {
    std::optional<client::Station> st;
    const ActionResult opened = open(adapterIndex, mac, &st);
    if (!opened.ok) return opened;
    // The station was opened by open() with the device password; a failure there is returned
    // unchanged.
    const client::Result r = st->factoryReset();
    if (!r.ok()) return {false, text(r.text)};
    return {true, QString()};
  }

  ActionResult checkPassword(int adapterIndex, const QString& mac, bool network,
                             const QString& password, bool* matches) override {
    std::optional<client::Station> st;
    const ActionResult opened = open(adapterIndex, mac, &st);
    if (!opened.ok) return opened;
    const std::string pw = password.toUtf8().toStdString();
    // network selects the network password check, otherwise the device password; the answer goes
    // to matches only through the client call.
    const client::Result r =
        network ? st->checkNetworkPassword(pw, matches) : st->checkDevicePassword(pw, matches);
    if (!r.ok()) return {false, text(r.text)};
    return {true, QString()};
  }

  ActionResult identify(int adapterIndex, const QString& mac, int seconds) override {
    std::optional<client::Station> st;
    const ActionResult opened = open(adapterIndex, mac, &st);
    if (!opened.ok) return opened;
    // A duration of zero or below is raised to one second.
    const client::Result r = st->identify(static_cast<unsigned>(std::max(1, seconds)));
    if (!r.ok()) return {false, text(r.text)};
    return {true, QString()};
  }

 private:
  // The station behind the adapter, opened with the upgrade wizard's device
  // password, as the other changes are made.
  ActionResult open(int adapterIndex, const QString& mac, std::optional<client::Station>* out) {
    // The adapter's own address is looked up by index, since the client station is addressed
    // through it.
    up();
    netview::Mac station{};
    if (!netview::ParseMac(mac.toStdString(), station))
      return {false, QStringLiteral("%1 is not a station address").arg(mac)};
    const int index = resolve(adapterIndex);
    std::string adapterMac;
    // Without a break, the last adapter with that index wins; none leaves adapterMac empty.
    for (const netview::Adapter& a : netview::ListAdapters())
      if (a.index == index) adapterMac = a.mac;
    if (adapterMac.empty()) return {false, QStringLiteral("no adapter with index %1").arg(index)};
    out->emplace(client::StationAddress{netview::MacText(station), adapterMac, false});
    // Opening can fail after the station was emplaced; out then still holds the unopened station.
    const client::Result r = (*out)->open(station::kDevicePassword);
    if (!r.ok()) return {false, text(r.text)};
    return {true, QString()};
  }

  // The stack stays up while the window runs.
  void up() {
    // Made on the first call and kept for the object's lifetime.
    if (!session_) session_ = std::make_unique<netview::Session>();
  }

  // A non-negative index is returned as given, without checking that it is in the list; -1 gives
  // the first listed adapter, or -1 when there is none.
  int resolve(int adapterIndex) {
    const std::vector<netview::Adapter> list = netview::ListAdapters();
    if (adapterIndex >= 0) return adapterIndex;
    return list.empty() ? -1 : list.front().index;
  }

  std::unique_ptr<netview::Session> session_;
  // Addresses map to stations as last discovered, with their NID updated by password writes.
  std::map<netview::Mac, netview::Station> known_;
  std::map<int, netview::Network> networks_;  // the last discovery per adapter
};

}  // namespace

// Each call makes a new source with its own caches and session.
std::unique_ptr<NetSource> makeNetviewSource() { return std::make_unique<NetviewSource>(); }

}  // namespace netwin
