// SPDX-License-Identifier: BSD-3-Clause
// The network map: one box per station, one line per station pair with its
// rates in both directions, coloured by the slower of the two; the CCo and
// the PC's adapter are marked. Rebuilt from the model on every change.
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

  // Red (slow) through yellow to green (fast); grey for an unknown rate.
  static QColor rateColour(int mbps);
  // "310 Mbit/s" or "no rate".
  static QString rateText(int mbps);

  // What the map shows, read back from its items (the tests' view of it).
  QString stationText(const QString& mac) const;
  QString linkText(const QString& a, const QString& b) const;
  QColor linkColour(const QString& a, const QString& b) const;
  QString selectedStation() const;
  void selectStation(const QString& mac);

  // The whole map at its natural size, for Export PNG.
  QImage render() const;

 signals:
  // Right click on a station.
  void stationMenuRequested(const QString& mac, const QPoint& globalPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  QString stationAt(const QPoint& viewPos) const;

  NetModel* model_;
  QHash<QString, QString> stationTexts_;
  QHash<QString, QString> linkTexts_;   // by pair key
  QHash<QString, QColor> linkColours_;  // by pair key
};

}  // namespace netwin
