// SPDX-License-Identifier: BSD-3-Clause
// The window's state: stations, links, the rates over time and the tone
// maps read so far. Lives on the GUI thread; the views draw from it and the
// tests read it.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QStringList>

#include "netdata.h"

namespace netwin {

class NetModel : public QObject {
  Q_OBJECT
 public:
  // Samples kept per direction: at the shortest interval, several minutes.
  static constexpr int kHistoryLimit = 600;

  using QObject::QObject;

  // A station heard before but missing now stays, marked as not answering,
  // so that a station that goes quiet is shown as such instead of vanishing.
  void setNetwork(const NetworkInfo& network, double seconds);
  // Rates of a poll; links absent from it keep their last rates, marked
  // stale. The stations of notAnswering are marked, the others answer.
  void setRates(const QVector<LinkInfo>& links, const QStringList& notAnswering, double seconds);
  void setToneMap(const ToneMapInfo& map);
  void setStatus(const QString& text, bool failure = false);
  // Forgets the network (another adapter was chosen); the status stays.
  void clear();

  const QString& adapter() const { return adapter_; }
  const QString& adapterMac() const { return adapterMac_; }
  const QVector<StationInfo>& stations() const { return stations_; }
  const StationInfo* station(const QString& mac) const;
  // Name, or the address when the station has none.
  QString label(const QString& mac) const;
  // The order of the map and the rate matrix: the PC's own station, the
  // CCo, then the others by name.
  QVector<StationInfo> stationsInMapOrder() const;
  // The stations every default view is drawn around: the one behind the
  // PC's adapter and the CCo.
  static bool isHub(const StationInfo& s) { return s.attached || s.role != Role::Remote; }
  // Why a station that answers is still shown with a warning: a request it
  // left unanswered, or no rate reported to or from it; empty when none.
  QString partialReason(const QString& mac) const;
  const QVector<LinkInfo>& links() const { return links_; }
  // The link of a pair, in either order; null when none.
  const LinkInfo* link(const QString& a, const QString& b) const;
  // Rates not confirmed by the latest poll or discovery.
  bool isStale(const LinkInfo& link) const;
  // Rate a -> b as last reported; negative when unknown.
  int rate(const QString& a, const QString& b) const;

  // Directions with samples, as "FROM>TO".
  QStringList seriesKeys() const;
  QVector<QPointF> history(const QString& from, const QString& to) const;
  // The slower of the pair's two directions at each reading (the one
  // direction where only one was reported).
  QVector<QPointF> slowerHistory(const QString& a, const QString& b) const;
  static QString directionKey(const QString& from, const QString& to);

  bool hasToneMap(const QString& mac) const { return toneMaps_.contains(mac); }
  ToneMapInfo toneMap(const QString& mac) const { return toneMaps_.value(mac); }

  const QString& statusText() const { return status_; }
  bool statusIsFailure() const { return statusFailure_; }

 signals:
  void networkChanged();
  void ratesChanged();
  void toneMapChanged(const QString& mac);
  void statusChanged();

 private:
  void record(const LinkInfo& link, double seconds);

  QString adapter_, adapterMac_;
  QVector<StationInfo> stations_;
  QVector<LinkInfo> links_;
  QSet<QString> stale_;  // pair keys
  QHash<QString, QVector<QPointF>> history_;
  QHash<QString, ToneMapInfo> toneMaps_;
  QString status_;
  bool statusFailure_ = false;
};

}  // namespace netwin
