// SPDX-License-Identifier: BSD-3-Clause
// Every station pair's rates as a stations x stations heat map: row station
// to column station, so that above the diagonal are the rates from the
// earlier station (in map order) and below them the rates back; coloured
// as the map's links. A click on a cell chooses that pair, on a station's
// number or name that station.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "netmodel.h"

namespace netwin {

class RateMatrix : public QWidget {
  Q_OBJECT
 public:
  explicit RateMatrix(NetModel* model, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // What the cell from -> to shows (the tests' view of it).
  QString cellText(const QString& from, const QString& to) const;
  QColor cellColour(const QString& from, const QString& to) const;
  // The cells drawn highlighted, as "FROM>TO".
  QStringList highlightedCells() const;

  // Highlights without telling anyone (the other views follow the same
  // choice).
  void highlightStation(const QString& mac);
  void highlightPair(const QString& a, const QString& b);
  // A cell chosen as a click would choose it.
  void chooseCell(const QString& from, const QString& to);

  // The whole matrix at its natural size.
  QImage render() const;

 signals:
  void pairChosen(const QString& from, const QString& to);
  void stationChosen(const QString& mac);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void refresh();
  void paint(QPainter& p) const;
  QRect cellRect(int row, int column) const;
  int rowAt(int y) const;
  int columnAt(int x) const;
  bool lit(int row, int column) const;

  NetModel* model_;
  QVector<StationInfo> order_;
  int nameWidth_ = 0;
  QString litStation_;
  QString litPair_;  // pair key
};

}  // namespace netwin
