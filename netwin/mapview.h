// SPDX-License-Identifier: BSD-3-Clause
// The network map: one box per station and, around the station behind the
// PC and the CCo, one line per pair with its rates in both directions,
// coloured by the slower of the two (the other pairs are in the rate
// matrix). A selected station or pair has its links drawn highlighted. The
// CCo and the PC's adapter are marked. Rebuilt from the model on every
// change.
#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QHash>
#include <QImage>

#include "netmodel.h"

namespace netwin {

class MapView : public QGraphicsView {
  Q_OBJECT
 public:
  // Rates at or above this are drawn in full green: the PHY rate of a good
  // HomePlug AV 500 link.
  static constexpr int kTopRateMbps = 500;

  explicit MapView(NetModel* model, QWidget* parent = nullptr);
  ~MapView() override;

  // Red (slow) through yellow to green (fast); grey for an unknown rate.
  static QColor rateColour(int mbps);
  // "310 Mbit/s" or "no rate".
  static QString rateText(int mbps);

  // What the map shows, read back from its items (the tests' view of it).
  QString stationText(const QString& mac) const;
  QString linkText(const QString& a, const QString& b) const;
  QColor linkColour(const QString& a, const QString& b) const;
  QString selectedStation() const;
  // Selects the station and highlights its links.
  void selectStation(const QString& mac);
  // Highlights the link of a pair (drawn even when the map leaves it out).
  void highlightPair(const QString& a, const QString& b);
  // Pair keys of the links drawn highlighted.
  QStringList highlightedLinks() const;
  // Pair keys of the links drawn.
  QStringList drawnLinks() const { return linkTexts_.keys(); }
  // Scene rectangles of the station boxes (with their badges) and of the
  // link labels, as drawn.
  const QVector<QRectF>& stationRects() const { return stationRects_; }
  const QVector<QRectF>& labelRects() const { return labelRects_; }

  // The whole map at its natural size, for Export PNG.
  QImage render() const;

 signals:
  // Right click on a station.
  void stationMenuRequested(const QString& mac, const QPoint& globalPos);
  // A station chosen on the map (empty: none).
  void stationSelected(const QString& mac);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void onSelectionChanged();
  QString stationAt(const QPoint& viewPos) const;

  NetModel* model_;
  QHash<QString, QString> stationTexts_;
  QHash<QString, QString> linkTexts_;   // by pair key
  QHash<QString, QColor> linkColours_;  // by pair key
  QVector<QRectF> stationRects_, labelRects_;
  QString highlightStation_;
  QString highlightPair_;  // pair key
  QStringList highlighted_;
  bool rebuilding_ = false;
};

}  // namespace netwin
