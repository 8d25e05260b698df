// SPDX-License-Identifier: BSD-3-Clause
#include "charts.h"

#include <QAreaSeries>
#include <QChart>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "mapview.h"

namespace netwin {

namespace {

QFont titleFont() {
  QFont f;
  f.setPointSize(12);
  f.setBold(true);
  return f;
}

// A top for the rate axis: a round number above the largest rate.
double rateStep(double max) { return max > 400 ? 100 : 50; }
double niceTop(double max) {
  if (max <= 0) return 100;
  return std::ceil(max * 1.1 / rateStep(max)) * rateStep(max);
}

// Seconds between two labels of the time axis, so that there are 5 to 12.
double timeStep(double span) {
  for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0})
    if (span / step <= 12) return step;
  return 120;
}

// Distinct colours for the station pairs; both directions of a pair share
// one, the way back drawn dashed.
QColor pairColour(int i) {
  static const QColor colours[] = {{0x1F, 0x77, 0xB4}, {0xD6, 0x27, 0x28}, {0x2C, 0xA0, 0x2C},
                                   {0x94, 0x67, 0xBD}, {0xFF, 0x7F, 0x0E}, {0x8C, 0x56, 0x4B},
                                   {0xE3, 0x77, 0xC2}, {0x17, 0xBE, 0xCF}, {0x7F, 0x7F, 0x7F},
                                   {0xBC, 0xBD, 0x22}};
  return colours[i % (sizeof colours / sizeof colours[0])];
}

}  // namespace

RateChart::RateChart(NetModel* model, QWidget* parent)
    : QChartView(parent), model_(model), time_(new QValueAxis), rate_(new QValueAxis) {
  auto* c = new QChart;
  c->setTitle(QStringLiteral("PHY rates over time"));
  c->setTitleFont(titleFont());
  time_->setTitleText(QStringLiteral("time since start (s)"));
  time_->setLabelFormat(QStringLiteral("%d"));
  time_->setTickType(QValueAxis::TicksDynamic);
  time_->setTickAnchor(0);
  rate_->setTitleText(QStringLiteral("rate (Mbit/s)"));
  rate_->setLabelFormat(QStringLiteral("%d"));
  rate_->setTickType(QValueAxis::TicksDynamic);
  rate_->setTickAnchor(0);
  c->addAxis(time_, Qt::AlignBottom);
  c->addAxis(rate_, Qt::AlignLeft);
  c->legend()->setAlignment(Qt::AlignRight);
  setChart(c);
  setRenderHint(QPainter::Antialiasing);
  connect(model_, &NetModel::ratesChanged, this, &RateChart::refresh);
  connect(model_, &NetModel::networkChanged, this, &RateChart::refresh);
  refresh();
}

QStringList RateChart::seriesNames() const {
  QStringList names;
  for (QAbstractSeries* s : chart()->series()) names << s->name();
  return names;
}

void RateChart::refresh() {
  QChart* c = chart();
  const QStringList keys = model_->seriesKeys();
  // Series are kept across updates (their colours stay), added when new.
  QHash<QString, QLineSeries*> byKey;
  for (QAbstractSeries* s : c->series())
    byKey.insert(s->property("direction").toString(), static_cast<QLineSeries*>(s));
  double last = 0, top = 0;
  for (const QString& key : keys) {
    const QString from = key.section(QLatin1Char('>'), 0, 0), to = key.section(QLatin1Char('>'), 1);
    const QVector<QPointF> points = model_->history(from, to);
    QLineSeries* series = byKey.value(key);
    if (series == nullptr) {
      series = new QLineSeries;
      series->setProperty("direction", key);
      c->addSeries(series);
      series->attachAxis(time_);
      series->attachAxis(rate_);
      // The pair's colour; the direction from the later address dashed.
      const QString pair = pairKey(from, to);
      if (!pairs_.contains(pair)) pairs_.append(pair);
      QPen pen(pairColour(static_cast<int>(pairs_.indexOf(pair))), 2);
      if (from > to) pen.setStyle(Qt::DashLine);
      series->setPen(pen);
    }
    // Dots while there are few samples; a plain line once they crowd.
    series->setPointsVisible(points.size() < 30);
    series->setName(model_->label(from) + QStringLiteral(" → ") + model_->label(to));
    series->replace(QList<QPointF>(points.begin(), points.end()));
    for (const QPointF& p : points) {
      last = std::max(last, p.x());
      top = std::max(top, p.y());
    }
  }
  const double start = std::max(0.0, last - kSpanSeconds);
  const double end = std::max(start + 10, last + 1);
  time_->setRange(start, end);
  time_->setTickInterval(timeStep(end - start));
  rate_->setRange(0, niceTop(top));
  rate_->setTickInterval(rateStep(top));
}

ToneChart::ToneChart(NetModel* model, QWidget* parent) : QChartView(parent), model_(model) {
  setRenderHint(QPainter::Antialiasing);
  connect(model_, &NetModel::toneMapChanged, this, [this](const QString& mac) {
    if (mac == mac_) refresh();
  });
  connect(model_, &NetModel::networkChanged, this, &ToneChart::refresh);
  refresh();
}

void ToneChart::showStation(const QString& mac) {
  mac_ = mac;
  refresh();
}

int ToneChart::pointCount() const {
  int n = 0;
  for (QAbstractSeries* s : chart()->series())
    if (auto* area = qobject_cast<QAreaSeries*>(s)) n += area->upperSeries()->count();
  return n;
}

void ToneChart::refresh() {
  auto* c = new QChart;
  c->setTitleFont(titleFont());
  c->legend()->hide();
  const QString who =
      mac_.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(model_->label(mac_), mac_);
  if (mac_.isEmpty() || !model_->hasToneMap(mac_)) {
    c->setTitle(mac_.isEmpty() ? QStringLiteral("Tone map: choose a station")
                               : QStringLiteral("Tone map of %1: not read yet").arg(who));
    replaceChart(c);
    return;
  }
  const ToneMapInfo map = model_->toneMap(mac_);
  auto* upper = new QLineSeries;
  int top = 0;
  QList<QPointF> points;
  points.reserve(map.values.size());
  for (int i = 0; i < map.values.size(); ++i) {
    points.append(QPointF(map.startMhz + i * map.spacingMhz, map.values[i]));
    top = std::max(top, map.values[i]);
  }
  upper->replace(points);
  auto* area = new QAreaSeries(upper);
  area->setColor(QColor(0x3A, 0x7B, 0xD5, 160));
  area->setBorderColor(QColor(0x1F, 0x4F, 0x9F));
  c->addSeries(area);
  const double end =
      map.startMhz + std::max(0, static_cast<int>(map.values.size()) - 1) * map.spacingMhz;
  c->setTitle(QStringLiteral("Tone map of %1%2: %3 carriers, %4 to %5 MHz")
                  .arg(who, map.peer.isEmpty()
                                ? QString()
                                : QStringLiteral(" towards ") + model_->label(map.peer))
                  .arg(map.values.size())
                  .arg(map.startMhz, 0, 'f', 2)
                  .arg(end, 0, 'f', 2));
  auto* x = new QValueAxis;
  x->setTitleText(QStringLiteral("frequency (MHz)"));
  x->setRange(0, std::ceil(end / 2) * 2);
  x->setLabelFormat(QStringLiteral("%.0f"));
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0);
  x->setTickInterval(2);
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("value per carrier (bits)"));
  y->setRange(0, std::max(1, top + 1));
  y->setLabelFormat(QStringLiteral("%d"));
  y->setTickType(QValueAxis::TicksDynamic);
  y->setTickAnchor(0);
  y->setTickInterval(top > 12 ? 2 : 1);
  c->addAxis(x, Qt::AlignBottom);
  c->addAxis(y, Qt::AlignLeft);
  area->attachAxis(x);
  area->attachAxis(y);
  replaceChart(c);
}

void ToneChart::replaceChart(QChart* c) {
  // The view gives up the old chart without deleting it.
  QChart* old = chart();
  setChart(c);
  delete old;
}

}  // namespace netwin
