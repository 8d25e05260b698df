#include "netview_source.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "netview/netview.h"
#include "ravlink.h"
#include "station/identity.h"
#include "station/params.h"

namespace netwin {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QString macText(const netview::Mac& mac) { return text(netview::MacText(mac)); }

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

QString statusWords(unsigned status) {
  switch (status) {
    case RAVLINK_STATUS_NO_CNF:
      return QStringLiteral("no answer");
    case RAVLINK_STATUS_ERROR_CNF:
      return QStringLiteral("the station sent an error confirmation");
    case RAVLINK_STATUS_REJECTED:
      return QStringLiteral("unexpected or malformed confirmation");
    default:
      return QString();
  }
}

LinkInfo linkOf(const netview::Link& l) {
  LinkInfo out;
  out.from = macText(l.from);
  out.to = macText(l.to);
  out.txMbps = l.tx_mbps;
  out.rxMbps = l.rx_mbps;
  return out;
}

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
    out.adapter = text(net.adapter);
    out.adapterMac = text(net.adapter_mac);
    out.error = text(net.error);
    for (const netview::Station& s : net.stations) {
      StationInfo st;
      st.mac = macText(s.mac);
      st.name = QString::fromLatin1(s.name.c_str());
      st.model = text(s.model);
      st.firmware = QString::fromLatin1(s.firmware.c_str());
      st.role = roleOf(s.role);
      st.tei = s.tei;
      st.answering = s.answering;
      st.error = text(s.error);
      out.stations.append(st);
    }
    for (const netview::Link& l : net.links) out.links.append(linkOf(l));
    return out;
  }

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
    for (const netview::Mac& m : quiet) notAnswering->append(macText(m));
    QVector<LinkInfo> out;
    for (const netview::Link& l : links) out.append(linkOf(l));
    return out;
  }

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
    for (uint8_t v : tm.values) out.values.append(v);
    out.startMhz = tm.start_mhz;
    out.spacingMhz = tm.spacing_mhz;
    return out;
  }

  ActionResult rename(int adapterIndex, const QString& mac, const QString& name) override {
    up();
    QString why;
    if (!open(adapterIndex, mac, &why)) return {false, why};
    std::vector<uint8_t> read75;
    if (!read(station::kParamIdentity, &read75, &why) || read75.size() < station::kIdentitySize)
      return {false, why.isEmpty() ? QStringLiteral("the identity block came back short") : why};
    // The version part stays as read; the name part is the new name, zeros
    // behind it.
    station::Identity block{};
    std::copy(read75.begin(), read75.begin() + station::kIdentitySize, block.begin());
    const station::Identity identity = station::withName(block, name.toLatin1().toStdString());
    tS_APFW_SET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_SET_U8_PARAM(
        {station::kParamIdentity, 1, static_cast<unsigned short>(station::kIdentitySize)},
        identity.data(), &r);
    if (!written(r, &why)) return {false, QStringLiteral("writing the name: ") + why};
    return {true, QStringLiteral("now named \"%1\".").arg(name)};
  }

  ActionResult setLed(int adapterIndex, const QString& mac, bool on) override {
    up();
    QString why;
    if (!open(adapterIndex, mac, &why)) return {false, why};
    std::vector<uint32_t> word;
    if (!read(station::kParamOptions, &word, &why) || word.empty())
      return {false, why.isEmpty() ? QStringLiteral("the option word came back empty") : why};
    uint32_t value = station::ledWordWithState(word[0], on ? 1 : 0);
    tS_APFW_SET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_SET_U32_PARAM({station::kParamOptions, 4, 1}, &value, &r);
    if (!written(r, &why)) return {false, QStringLiteral("writing the option word: ") + why};
    return {true, QString()};
  }

  ActionResult setNetworkPassword(int adapterIndex, const QStringList& macs,
                                  const QString& password) override {
    up();
    unsigned char nmk[station::kNmkSize], nid[station::kNidSize];
    if (!ravlink_GenerateNMK(password.toLatin1().constData(), nmk))
      return {false, QStringLiteral("the password cannot be turned into a network key")};
    ravlink_GenerateNID(nmk, 0, nid);
    QStringList done;
    for (const QString& mac : macs) {
      QString why;
      bool ok = open(adapterIndex, mac, &why);
      if (ok) {
        tS_APFW_SET_PARAM_Result r;
        std::memset(&r, 0, sizeof r);
        Exec_APFW_SET_U8_PARAM({station::kParamNmk, 1, station::kNmkSize}, nmk, &r);
        ok = written(r, &why);
        if (ok) {
          std::memset(&r, 0, sizeof r);
          Exec_APFW_SET_U8_PARAM({station::kParamNid, 1, station::kNidSize}, nid, &r);
          ok = written(r, &why);
        }
      }
      if (!ok) {
        // The rest keep the old password rather than split the network
        // further.
        return {false, QStringLiteral("%1: %2. Changed before it: %3; not changed: the rest.")
                           .arg(mac, why,
                                done.isEmpty() ? QStringLiteral("none")
                                               : done.join(QStringLiteral(", ")))};
      }
      done << mac;
    }
    return {true, QStringLiteral("written to %1.").arg(done.join(QStringLiteral(", ")))};
  }

 private:
  // The stack stays up while the window runs.
  void up() {
    if (!session_) session_ = std::make_unique<netview::Session>();
  }

  int resolve(int adapterIndex) {
    const std::vector<netview::Adapter> list = netview::ListAdapters();
    if (adapterIndex >= 0) return adapterIndex;
    return list.empty() ? -1 : list.front().index;
  }

  bool open(int adapterIndex, const QString& mac, QString* why) {
    const int index = resolve(adapterIndex);
    for (const netview::Adapter& a : netview::ListAdapters()) {
      if (a.index != index) continue;
      ravlink_set_mmv(2);
      if (ravlink_open_by_MAC(a.mac.c_str(), mac.toLatin1().constData(),
                              station::kDevicePassword) == 1)
        return true;
      *why = QStringLiteral("the library cannot open %1").arg(mac);
      return false;
    }
    *why = QStringLiteral("no adapter with index %1").arg(index);
    return false;
  }

  template <typename T>
  bool read(unsigned short id, std::vector<T>* out, QString* why) {
    tS_APFW_GET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_GET_PARAM(id, &r);
    const bool ok = r.status == RAVLINK_STATUS_DECODED;
    if (ok)
      for (unsigned i = 0; i < r.cnf.NumValues && r.cnf.Values != nullptr; ++i)
        out->push_back(static_cast<T>(r.cnf.Values[i]));
    else
      *why = QStringLiteral("reading parameter %1: %2").arg(id).arg(statusWords(r.status));
    Free_APFW_GET_PARAM_CNF(&r.cnf);
    return ok;
  }

  static bool written(const tS_APFW_SET_PARAM_Result& r, QString* why) {
    if (r.status != RAVLINK_STATUS_DECODED) {
      *why = statusWords(r.status);
      return false;
    }
    if (r.ResultCode != 0) {
      *why = QStringLiteral("the station refused it (code %1)").arg(r.ResultCode);
      return false;
    }
    return true;
  }

  std::unique_ptr<netview::Session> session_;
  std::map<netview::Mac, netview::Station> known_;
};

}  // namespace

std::unique_ptr<NetSource> makeNetviewSource() { return std::make_unique<NetviewSource>(); }

}  // namespace netwin
