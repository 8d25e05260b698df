// SPDX-License-Identifier: BSD-3-Clause
// The live chart of the rates over time and the tone-map chart of one
// station, both drawn from the model.
#pragma once

#include <QChartView>

#include "netmodel.h"

class QChart;
class QValueAxis;

namespace netwin {

class RateChart : public QChartView {
  Q_OBJECT
 public:
  // Seconds shown at once.
  static constexpr double kSpanSeconds = 300;

  explicit RateChart(NetModel* model, QWidget* parent = nullptr);
  // Direction keys of the series drawn, with their names (tests).
  QStringList seriesNames() const;

 private:
  void refresh();

  NetModel* model_;
  QStringList pairs_;  // pair keys in the order their colours were given
  QValueAxis* time_;
  QValueAxis* rate_;
};

class ToneChart : public QChartView {
  Q_OBJECT
 public:
  explicit ToneChart(NetModel* model, QWidget* parent = nullptr);
  // Draws the tone map of mac, or says it is not read yet.
  void showStation(const QString& mac);
  const QString& station() const { return mac_; }
  int pointCount() const;

 private:
  void refresh();
  void replaceChart(QChart* c);

  NetModel* model_;
  QString mac_;
};

}  // namespace netwin
