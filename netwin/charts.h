// SPDX-License-Identifier: BSD-3-Clause
// The live chart of the rates over time and the tone-map chart of one
// station, both drawn from the model.
#pragma once

#include <QChartView>
#include <QSet>

#include "netmodel.h"

class QChart;
class QCheckBox;
class QLabel;
class QListWidget;
class QValueAxis;

namespace netwin {

// The rates over time: by default one line per station pair, the slower of
// its two directions, for the pairs of the PC's station and of the CCo;
// any pair can be added from the list beside the chart (or the rate
// matrix), and both directions shown instead, the way back dashed. The
// list is the legend: every line drawn has its entry there, scrolling when
// long.
class RateChart : public QWidget {
  Q_OBJECT
 public:
  // Seconds shown at once.
  static constexpr double kSpanSeconds = 300;

  explicit RateChart(NetModel* model, QWidget* parent = nullptr);
  // Names of the series drawn (tests).
  QStringList seriesNames() const;
  QVector<QColor> seriesColours() const;
  QVector<Qt::PenStyle> seriesStyles() const;
  // The legend: one entry per pair, drawn or not ("[x] " in front when
  // drawn), and what the line styles mean.
  QStringList legendEntries() const;
  QString styleText() const;

  // Both directions of each chosen pair instead of the slower one.
  void setBothDirections(bool on);
  bool bothDirections() const;
  // Adds the pair to the lines drawn (from the matrix).
  void showPair(const QString& a, const QString& b);
  // Pair keys drawn, in list order.
  QStringList chosenPairs() const;
  void setPairChosen(const QString& a, const QString& b, bool on);

  // n colours, no two alike: a qualitative palette, then spread hues.
  static QVector<QColor> distinctColours(int n);

 private:
  void refresh();
  void fillLegend(const QStringList& pairs, const QHash<QString, QColor>& colours);

  NetModel* model_;
  QChartView* view_;
  QListWidget* legend_;
  QCheckBox* both_;
  QLabel* styles_;
  QLabel* count_;
  QSet<QString> seen_;    // pairs offered so far
  QSet<QString> chosen_;  // pairs drawn
  bool filling_ = false;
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
