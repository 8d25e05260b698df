// SPDX-License-Identifier: BSD-3-Clause
#include "netmodel.h"

#include <QMap>
#include <algorithm>

namespace netwin {

QString roleText(Role role) {
  switch (role) {
    case Role::Cco:
      return QStringLiteral("CCo");
    case Role::Local:
      return QStringLiteral("local");
    case Role::Remote:
      return QStringLiteral("remote");
  }
  return QString();
}

// Orders the two addresses by QString comparison, so pairKey("B", "A") and pairKey("A", "B") both
// give "A-B". This is the key of stale_ and of the map's link tables.
QString pairKey(const QString& a, const QString& b) {
  return a < b ? a + QLatin1Char('-') + b : b + QLatin1Char('-') + a;
}

// Unlike pairKey this keeps the order, so "A>B" and "B>A" are separate history_ series, one per
// direction.
QString NetModel::directionKey(const QString& from, const QString& to) {
  return from + QLatin1Char('>') + to;
}

// Stations dropped from this discovery are appended after the ones heard, with answering false.
// The quiet set then holds them together with any station the discovery itself reports as not
// answering.
void NetModel::setNetwork(const NetworkInfo& network, double seconds) {
  QVector<StationInfo> stations = network.stations;
  QSet<QString> heard;
  for (const StationInfo& s : stations) heard.insert(s.mac);
  for (const StationInfo& old : stations_) {
    if (heard.contains(old.mac)) continue;
    StationInfo gone = old;
    gone.answering = false;
    gone.error = QStringLiteral("not heard in the last discovery");
    stations.append(gone);
  }
  QSet<QString> quiet;
  for (const StationInfo& s : stations)
    if (!s.answering) quiet.insert(s.mac);

  // Links to a quiet station keep their last rates, drawn as stale, so the
  // map still shows where the station was.
  QVector<LinkInfo> links = network.links;
  // Pairs found by this discovery; a previous link is carried over only when its pair is absent
  // here.
  QSet<QString> present;
  for (const LinkInfo& l : links) present.insert(pairKey(l.from, l.to));
  QSet<QString> stale;
  // An old link that vanished is kept only when one of its ends is quiet. A vanished link between
  // two answering stations is dropped.
  for (const LinkInfo& old : links_) {
    const QString key = pairKey(old.from, old.to);
    if (present.contains(key)) continue;
    if (quiet.contains(old.from) || quiet.contains(old.to)) {
      links.append(old);
      stale.insert(key);
    }
  }
  // Links the discovery did report are also stale when they touch a quiet station.
  for (const LinkInfo& l : links)
    if (quiet.contains(l.from) || quiet.contains(l.to)) stale.insert(pairKey(l.from, l.to));

  adapter_ = network.adapter;
  adapterMac_ = network.adapterMac;
  stations_ = stations;
  links_ = links;
  stale_ = stale;
  // Only links from this discovery that are not stale add history samples, so carried-over rates
  // are never recorded a second time.
  for (const LinkInfo& l : network.links)
    if (!stale_.contains(pairKey(l.from, l.to))) record(l, seconds);
  emit networkChanged();
  emit ratesChanged();
}

void NetModel::setRates(const QVector<LinkInfo>& links, const QStringList& notAnswering,
                        double seconds) {
  // Every known station's answering flag is reset from notAnswering, so a station absent from the
  // list answers again and its error is cleared.
  bool stationsChanged = false;
  for (StationInfo& s : stations_) {
    const bool answering = !notAnswering.contains(s.mac);
    if (answering == s.answering) continue;
    stationsChanged = true;
    s.answering = answering;
    s.error = answering ? QString() : QStringLiteral("no answer to the rate request");
  }
  QSet<QString> polled;
  // A fresh rate updates the stored link of the same pair, whichever way round it came. If stored
  // A->B is tx 300, rx 200 and the poll reports B->A with tx 250, rx 310, then stored tx becomes
  // 310 and rx becomes 250.
  for (const LinkInfo& fresh : links) {
    const QString key = pairKey(fresh.from, fresh.to);
    polled.insert(key);
    bool known = false;
    for (LinkInfo& l : links_) {
      if (pairKey(l.from, l.to) != key) continue;
      known = true;
      // Kept in the orientation the map already draws.
      if (l.from == fresh.from) {
        l.txMbps = fresh.txMbps;
        l.rxMbps = fresh.rxMbps;
      } else {
        l.txMbps = fresh.rxMbps;
        l.rxMbps = fresh.txMbps;
      }
    }
    // A pair not seen before is added in the poll's orientation.
    if (!known) links_.append(fresh);
    // Every polled link is recorded, including those with a non-answering end.
    record(fresh, seconds);
  }
  // A link to a station that does not answer is only the other end's word,
  // possibly old: drawn as not confirmed.
  stale_.clear();
  // stale_ is rebuilt from scratch: a link is stale if this poll skipped it or if either end did
  // not answer.
  for (const LinkInfo& l : links_) {
    const QString key = pairKey(l.from, l.to);
    if (!polled.contains(key) || notAnswering.contains(l.from) || notAnswering.contains(l.to))
      stale_.insert(key);
  }
  // Only a change in some station's answering flag counts as a network change; rates always
  // change.
  if (stationsChanged) emit networkChanged();
  emit ratesChanged();
}

// Negative (unreported) rates add no sample. Each direction's series drops its oldest samples past
// kHistoryLimit: at 601 samples, one is removed from the front.
void NetModel::record(const LinkInfo& link, double seconds) {
  auto add = [&](const QString& from, const QString& to, int mbps) {
    if (mbps < 0) return;
    QVector<QPointF>& series = history_[directionKey(from, to)];
    series.append(QPointF(seconds, mbps));
    if (series.size() > kHistoryLimit) series.remove(0, series.size() - kHistoryLimit);
  };
  add(link.from, link.to, link.txMbps);
  add(link.to, link.from, link.rxMbps);
}

// status_ and statusFailure_ are left as they are.
void NetModel::clear() {
  adapter_.clear();
  adapterMac_.clear();
  stations_.clear();
  links_.clear();
  stale_.clear();
  history_.clear();
  toneMaps_.clear();
  emit networkChanged();
  emit ratesChanged();
}

// Keyed by station address only, so a newer map replaces the older one whatever its peer.
void NetModel::setToneMap(const ToneMapInfo& map) {
  toneMaps_.insert(map.mac, map);
  emit toneMapChanged(map.mac);
}

void NetModel::setStatus(const QString& text, bool failure) {
  status_ = text;
  statusFailure_ = failure;
  emit statusChanged();
}

// Points into stations_, so it must not be held across setNetwork or clear.
const StationInfo* NetModel::station(const QString& mac) const {
  for (const StationInfo& s : stations_)
    if (s.mac == mac) return &s;
  return nullptr;
}

// A name of only whitespace counts as none; any other name is returned untrimmed.
QString NetModel::label(const QString& mac) const {
  const StationInfo* s = station(mac);
  return s != nullptr && !s->name.trimmed().isEmpty() ? s->name : mac;
}

// Local sorts first, then the CCo, then remote stations, each group by name. stable_sort keeps
// discovery order among equal names, such as several unnamed stations.
QVector<StationInfo> NetModel::stationsInMapOrder() const {
  auto order = [](const StationInfo& s) {
    return s.role == Role::Local ? 0 : s.role == Role::Cco ? 1 : 2;
  };
  QVector<StationInfo> out = stations_;
  std::stable_sort(out.begin(), out.end(), [&](const StationInfo& a, const StationInfo& b) {
    if (order(a) != order(b)) return order(a) < order(b);
    return a.name < b.name;
  });
  return out;
}

// Unknown or non-answering stations get no reason here. A station's own error comes first; with
// fewer than two stations no pair can exist. One link touching the station with either rate known
// clears the warning.
QString NetModel::partialReason(const QString& mac) const {
  const StationInfo* s = station(mac);
  if (s == nullptr || !s->answering) return QString();
  if (!s->error.isEmpty()) return s->error;
  if (stations_.size() < 2) return QString();
  for (const LinkInfo& l : links_)
    if ((l.from == mac || l.to == mac) && (l.txMbps >= 0 || l.rxMbps >= 0)) return QString();
  return QStringLiteral("no rates reported");
}

// The link is returned in its stored orientation, which may be b->a.
const LinkInfo* NetModel::link(const QString& a, const QString& b) const {
  const QString key = pairKey(a, b);
  for (const LinkInfo& l : links_)
    if (pairKey(l.from, l.to) == key) return &l;
  return nullptr;
}

bool NetModel::isStale(const LinkInfo& link) const {
  return stale_.contains(pairKey(link.from, link.to));
}

// tx is the rate from -> to and rx the reverse, so a link stored as B->A answers rate(A, B) with
// its rx.
int NetModel::rate(const QString& a, const QString& b) const {
  const LinkInfo* l = link(a, b);
  if (l == nullptr) return -1;
  return l->from == a ? l->txMbps : l->rxMbps;
}

QStringList NetModel::seriesKeys() const {
  QStringList keys = history_.keys();
  keys.sort();
  return keys;
}

QVector<QPointF> NetModel::history(const QString& from, const QString& to) const {
  return history_.value(directionKey(from, to));
}

// Points are matched on their exact time stamp, and QMap returns them in time order. A direction
// with no sample at a time leaves the other direction's value there alone.
QVector<QPointF> NetModel::slowerHistory(const QString& a, const QString& b) const {
  // Both directions of a reading share its time stamp.
  QMap<double, double> slower;
  for (const QString& key : {directionKey(a, b), directionKey(b, a)}) {
    for (const QPointF& p : history_.value(key)) {
      auto it = slower.find(p.x());
      if (it == slower.end())
        slower.insert(p.x(), p.y());
      else
        it.value() = std::min(it.value(), p.y());
    }
  }
  QVector<QPointF> out;
  for (auto it = slower.cbegin(); it != slower.cend(); ++it) out.append(QPointF(it.key(), it.value()));
  return out;
}

}  // namespace netwin
