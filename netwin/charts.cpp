// SPDX-License-Identifier: BSD-3-Clause
#include "charts.h"

#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "mapview.h"

namespace netwin {

namespace {

// Title font shared by both charts: 12 point, bold.
QFont titleFont() {
  QFont f;
  f.setPointSize(12);
  f.setBold(true);
  return f;
}

// A top for the rate axis: a round number above the largest rate.
double rateStep(double max) { return max > 400 ? 100 : 50; }
// Example: a top rate of 350 uses step 50, so 350 × 1.1 = 385, 385 / 50 = 7.7 rounds up to 8,
// giving 400. A top of 500 uses step 100, so 550 / 100 = 5.5 rounds up to 6, giving 600. With no
// samples (max 0) the axis still reaches 100, and refresh ticks it every 50.
double niceTop(double max) {
  if (max <= 0) return 100;
  return std::ceil(max * 1.1 / rateStep(max)) * rateStep(max);
}

// Seconds between two labels of the time axis, so that there are 5 to 12.
double timeStep(double span) {
  // Picks the first step that gives at most 12 labels. The narrowest window refresh makes is 10 s,
  // which gets step 1 (10 labels). A 100 s window passes over 1, 2 and 5 and stops at 10. Windows
  // wider than 720 s fall through to 120.
  for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0})
    if (span / step <= 12) return step;
  return 120;
}

// A swatch of the legend: the line's colour in the style it is drawn with
// (both styles when the pair's two directions are drawn).
QIcon swatch(const QColor& colour, bool drawn, bool both) {
  // The 36×14 pixmap matches the legend's icon size. An undrawn pair gets a grey dotted line. A
  // pair drawn in both directions gets a solid line above a dashed one, the same pens refresh
  // gives the two series.
  QPixmap pm(36, 14);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (!drawn) {
    p.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 1, Qt::DotLine));
    p.drawLine(2, 7, 34, 7);
    return QIcon(pm);
  }
  p.setPen(QPen(colour, 3));
  if (both) {
    p.drawLine(2, 4, 34, 4);
    QPen dashed(colour, 3, Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(2, 11, 34, 11);
  } else {
    p.drawLine(2, 7, 34, 7);
  }
  return QIcon(pm);
}

}  // namespace

// Returns exactly n colours, all with different RGB values. The first ten come from the palette.
// From i = 10 on, k = i − 10 steps the hue by the golden ratio, starting at 0.07, while the
// lightness cycles through three levels. For example, i = 10 gives hue 0.07 at value 0.55, and i =
// 11 gives hue 0.688 at value 0.75.
QVector<QColor> RateChart::distinctColours(int n) {
  // A qualitative palette (well apart even for most colour-blind readers)
  // first; beyond it, hues spread by the golden angle at three lightnesses.
  static const QColor palette[] = {{0x1F, 0x77, 0xB4}, {0xD6, 0x27, 0x28}, {0x2C, 0xA0, 0x2C},
                                   {0x94, 0x67, 0xBD}, {0xFF, 0x7F, 0x0E}, {0x8C, 0x56, 0x4B},
                                   {0xE3, 0x77, 0xC2}, {0x17, 0xBE, 0xCF}, {0x7F, 0x7F, 0x7F},
                                   {0xBC, 0xBD, 0x22}};
  constexpr int kPalette = sizeof palette / sizeof palette[0];
  QVector<QColor> out;
  QSet<QRgb> used;
  for (int i = 0; i < n; ++i) {
    QColor c;
    if (i < kPalette) {
      c = palette[i];
    } else {
      const int k = i - kPalette;
      const double hue = std::fmod(0.07 + k * 0.618033988749895, 1.0);
      const double value[] = {0.55, 0.75, 0.95};
      c = QColor::fromHsvF(static_cast<float>(hue), 0.85f, static_cast<float>(value[k % 3]));
    }
    // Two hues can round to one colour: move on until it is new.
    for (int nudge = 1; used.contains(c.rgb()); ++nudge)
      c = QColor::fromHsv((c.hsvHue() + nudge) % 360, c.hsvSaturation(), c.value());
    used.insert(c.rgb());
    out.append(c);
  }
  return out;
}

// The chart takes ownership of both axes through addAxis. The initial refresh draws the hub pairs
// already known to the model.
RateChart::RateChart(NetModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      view_(new QChartView),
      legend_(new QListWidget),
      both_(new QCheckBox(QStringLiteral("Both directions"))),
      styles_(new QLabel),
      count_(new QLabel),
      time_(new QValueAxis),
      rate_(new QValueAxis) {
  auto* c = new QChart;
  c->setTitle(QStringLiteral("PHY rates over time"));
  c->setTitleFont(titleFont());
  time_->setTitleText(QStringLiteral("time since start (s)"));
  time_->setLabelFormat(QStringLiteral("%d"));
  // With dynamic ticks anchored at 0, labels fall on multiples of the interval that refresh sets
  // each time.
  time_->setTickType(QValueAxis::TicksDynamic);
  time_->setTickAnchor(0);
  rate_->setTitleText(QStringLiteral("rate (Mbit/s)"));
  rate_->setLabelFormat(QStringLiteral("%d"));
  rate_->setTickType(QValueAxis::TicksDynamic);
  rate_->setTickAnchor(0);
  c->addAxis(time_, Qt::AlignBottom);
  c->addAxis(rate_, Qt::AlignLeft);
  // The list beside the chart is the legend: it scrolls instead of
  // cutting entries off.
  c->legend()->hide();
  view_->setChart(c);
  view_->setRenderHint(QPainter::Antialiasing);

  auto* side = new QWidget;
  side->setFixedWidth(310);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(both_);
  styles_->setWordWrap(true);
  styles_->setTextFormat(Qt::RichText);
  column->addWidget(styles_);
  count_->setWordWrap(true);
  column->addWidget(count_);
  // Same size as the swatch pixmap, so icons are not scaled.
  legend_->setIconSize(QSize(36, 14));
  column->addWidget(legend_, 1);
  auto* row = new QHBoxLayout(this);
  row->addWidget(view_, 1);
  row->addWidget(side);

  connect(both_, &QCheckBox::toggled, this, &RateChart::refresh);
  connect(legend_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // fillLegend's setCheckState fires this signal for every item it adds. Without the guard,
    // rebuilding the list would rewrite chosen_ from itself.
    if (filling_) return;
    const QString key = item->data(Qt::UserRole).toString();
    if (item->checkState() == Qt::Checked)
      chosen_.insert(key);
    else
      chosen_.remove(key);
    // The refresh refills the list: not from within the item's own signal.
    QTimer::singleShot(0, this, &RateChart::refresh);
  });
  // Both new samples and a changed station set rebuild series and legend.
  connect(model_, &NetModel::ratesChanged, this, &RateChart::refresh);
  connect(model_, &NetModel::networkChanged, this, &RateChart::refresh);
  refresh();
}

QStringList RateChart::seriesNames() const {
  QStringList names;
  for (QAbstractSeries* s : view_->chart()->series()) names << s->name();
  return names;
}

// The cast holds because refresh only ever adds QLineSeries. The order is the chart's series
// order: kept series stay in place, and new ones are appended.
QVector<QColor> RateChart::seriesColours() const {
  QVector<QColor> out;
  for (QAbstractSeries* s : view_->chart()->series())
    out << static_cast<QLineSeries*>(s)->pen().color();
  return out;
}

QVector<Qt::PenStyle> RateChart::seriesStyles() const {
  QVector<Qt::PenStyle> out;
  for (QAbstractSeries* s : view_->chart()->series())
    out << static_cast<QLineSeries*>(s)->pen().style();
  return out;
}

// One entry per legend row, in list order, each prefixed with its check state.
QStringList RateChart::legendEntries() const {
  QStringList out;
  for (int i = 0; i < legend_->count(); ++i) {
    const QListWidgetItem* item = legend_->item(i);
    out << (item->checkState() == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
               item->text();
  }
  return out;
}

// Strips the label's HTML so callers get the plain wording.
QString RateChart::styleText() const {
  QTextDocument doc;
  doc.setHtml(styles_->text());
  return doc.toPlainText();
}

void RateChart::setBothDirections(bool on) { both_->setChecked(on); }

bool RateChart::bothDirections() const { return both_->isChecked(); }

void RateChart::showPair(const QString& a, const QString& b) { setPairChosen(a, b, true); }

// Marking the pair seen stops refresh from applying the hub default over this choice. If the model
// has no link between a and b yet, no legend item matches, but the choice is kept for when one
// appears.
void RateChart::setPairChosen(const QString& a, const QString& b, bool on) {
  const QString key = pairKey(a, b);
  seen_.insert(key);
  if (on)
    chosen_.insert(key);
  else
    chosen_.remove(key);
  refresh();
  for (int i = 0; i < legend_->count(); ++i)
    if (legend_->item(i)->data(Qt::UserRole).toString() == key)
      legend_->scrollToItem(legend_->item(i));
}

// Read from the legend, so only pairs with a current link are returned, as pairKey strings.
QStringList RateChart::chosenPairs() const {
  QStringList out;
  for (int i = 0; i < legend_->count(); ++i)
    if (legend_->item(i)->checkState() == Qt::Checked)
      out << legend_->item(i)->data(Qt::UserRole).toString();
  return out;
}

// pairs hold "FIRST|SECOND" in map order, while colours is keyed by pairKey; a pair counts as
// drawn exactly when it has a colour. The scroll position is saved and restored because clear()
// resets it.
void RateChart::fillLegend(const QStringList& pairs, const QHash<QString, QColor>& colours) {
  filling_ = true;
  const int scroll = legend_->verticalScrollBar()->value();
  legend_->clear();
  for (const QString& key : pairs) {
    // section(…, 1) with no end takes everything after the first '|'.
    const QString a = key.section(QLatin1Char('|'), 0, 0), b = key.section(QLatin1Char('|'), 1);
    const bool drawn = colours.contains(pairKey(a, b));
    auto* item = new QListWidgetItem(
        swatch(colours.value(pairKey(a, b)), drawn, both_->isChecked()),
        model_->label(a) + QStringLiteral(" ↔ ") + model_->label(b));
    item->setData(Qt::UserRole, pairKey(a, b));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(drawn ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(QStringLiteral("%1 ↔ %2").arg(a, b));
    legend_->addItem(item);
  }
  legend_->verticalScrollBar()->setValue(scroll);
  filling_ = false;
}

// Rebuilds everything from the model: the pairs, the chosen subset, the colours, the series, both
// axis ranges, and the legend.
void RateChart::refresh() {
  QChart* c = view_->chart();
  const bool both = both_->isChecked();
  // Pairs in map order, each as "FIRST|SECOND" with the earlier station
  // first (its direction drawn solid).
  const QVector<StationInfo> order = model_->stationsInMapOrder();
  QHash<QString, int> index;
  for (int i = 0; i < order.size(); ++i) index.insert(order[i].mac, i);
  QVector<QPair<int, int>> seen;
  for (const LinkInfo& l : model_->links()) {
    // Links naming a station that is not in the map order are skipped. Taking the lower index
    // first makes a pair reported from both ends count once.
    if (!index.contains(l.from) || !index.contains(l.to)) continue;
    const int i = index.value(l.from), j = index.value(l.to);
    const QPair<int, int> p(std::min(i, j), std::max(i, j));
    if (!seen.contains(p)) seen.append(p);
  }
  // Sorting puts pairs in map order of the first station, then the second.
  std::sort(seen.begin(), seen.end());
  QStringList pairs, drawn;
  for (const auto& p : seen) {
    const StationInfo& a = order[p.first];
    const StationInfo& b = order[p.second];
    const QString key = pairKey(a.mac, b.mac);
    // A pair new to the chart is drawn when it is one the map draws.
    if (!seen_.contains(key)) {
      seen_.insert(key);
      if (NetModel::isHub(a) || NetModel::isHub(b)) chosen_.insert(key);
    }
    pairs << a.mac + QLatin1Char('|') + b.mac;
    if (chosen_.contains(key)) drawn << pairs.last();
  }
  // Colours go by position in the drawn list, so a pair's colour can change when a pair before it
  // is ticked or unticked.
  const QVector<QColor> colours = distinctColours(static_cast<int>(drawn.size()));
  QHash<QString, QColor> colourOf;
  for (int i = 0; i < drawn.size(); ++i) {
    const QString a = drawn[i].section(QLatin1Char('|'), 0, 0);
    const QString b = drawn[i].section(QLatin1Char('|'), 1);
    colourOf.insert(pairKey(a, b), colours[i]);
  }

  struct Wanted {
    QString key, name;
    QVector<QPointF> points;
    QPen pen;
  };
  QVector<Wanted> wanted;
  for (const QString& p : drawn) {
    const QString a = p.section(QLatin1Char('|'), 0, 0), b = p.section(QLatin1Char('|'), 1);
    const QColor colour = colourOf.value(pairKey(a, b));
    // Both directions give two series per pair, keyed by directionKey: solid from first to second,
    // dashed back. Otherwise there is one series per pair, keyed by pairKey, showing the slower
    // direction.
    if (both) {
      wanted.append({NetModel::directionKey(a, b), model_->label(a) + QStringLiteral(" → ") +
                                                       model_->label(b),
                     model_->history(a, b), QPen(colour, 2)});
      wanted.append({NetModel::directionKey(b, a), model_->label(b) + QStringLiteral(" → ") +
                                                       model_->label(a),
                     model_->history(b, a), QPen(colour, 2, Qt::DashLine)});
    } else {
      wanted.append({pairKey(a, b), model_->label(a) + QStringLiteral(" ↔ ") + model_->label(b),
                     model_->slowerHistory(a, b), QPen(colour, 2)});
    }
  }

  // Series are kept across updates while drawn, added when new, dropped
  // when no longer chosen.
  QHash<QString, QLineSeries*> byKey;
  // Each series carries its key in the "series" property, which is how it is found again on the
  // next refresh.
  for (QAbstractSeries* s : c->series()) byKey.insert(s->property("series").toString(), static_cast<QLineSeries*>(s));
  QSet<QString> keep;
  for (const Wanted& w : wanted) keep.insert(w.key);
  for (auto it = byKey.begin(); it != byKey.end(); ++it) {
    if (keep.contains(it.key())) continue;
    c->removeSeries(it.value());
    delete it.value();
  }
  double last = 0, top = 0;
  for (const Wanted& w : wanted) {
    // Every wanted key is in keep, so a missing series shows up as nullptr from byKey and is
    // created here.
    QLineSeries* series = keep.contains(w.key) ? byKey.value(w.key) : nullptr;
    if (series == nullptr) {
      series = new QLineSeries;
      series->setProperty("series", w.key);
      c->addSeries(series);
      series->attachAxis(time_);
      series->attachAxis(rate_);
    }
    series->setPen(w.pen);
    // Dots while there are few samples; a plain line once they crowd.
    series->setPointsVisible(w.points.size() < 30);
    series->setName(w.name);
    // The whole sample list is replaced on every refresh rather than appended to.
    series->replace(QList<QPointF>(w.points.begin(), w.points.end()));
    for (const QPointF& p : w.points) {
      last = std::max(last, p.x());
      top = std::max(top, p.y());
    }
  }
  // The window shows the last kSpanSeconds of samples and is at least 10 s wide. For example, a
  // last sample at 5 s gives a window of 0 to 10 s.
  const double start = std::max(0.0, last - kSpanSeconds);
  const double end = std::max(start + 10, last + 1);
  time_->setRange(start, end);
  time_->setTickInterval(timeStep(end - start));
  // The tick interval is taken from the unrounded top, the same step niceTop rounded to.
  rate_->setRange(0, niceTop(top));
  rate_->setTickInterval(rateStep(top));

  styles_->setText(
      both ? QStringLiteral("<b>━━</b> solid: from the pair's first station to its second<br>"
                            "<b>- - -</b> dashed: back, from the second to the first")
           : QStringLiteral("<b>━━</b> each line: the slower of the pair's two directions"));
  count_->setText(QStringLiteral("%1 of %2 pairs drawn; tick a pair (or click it in the rate "
                                 "matrix) to draw it.")
                      .arg(drawn.size())
                      .arg(pairs.size()));
  // Filled last, so each legend row's check and swatch match the series just drawn.
  fillLegend(pairs, colourOf);
}

// Tone-map updates for other stations are ignored; a network change refreshes regardless.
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

// Counts the points of the area series' upper lines, one per carrier value.
int ToneChart::pointCount() const {
  int n = 0;
  for (QAbstractSeries* s : chart()->series())
    if (auto* area = qobject_cast<QAreaSeries*>(s)) n += area->upperSeries()->count();
  return n;
}

// Builds a fresh chart each time instead of editing the current one; replaceChart swaps it in.
void ToneChart::refresh() {
  auto* c = new QChart;
  c->setTitleFont(titleFont());
  c->legend()->hide();
  const QString who =
      mac_.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(model_->label(mac_), mac_);
  // With no station chosen, or no map read for it, only a title is shown.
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
    // Carrier i sits at startMhz + i × spacingMhz. For example, with a start of 1.807 and a
    // spacing of 0.0244, carrier 1154 lands at about 29.98 MHz.
    points.append(QPointF(map.startMhz + i * map.spacingMhz, map.values[i]));
    top = std::max(top, map.values[i]);
  }
  upper->replace(points);
  auto* area = new QAreaSeries(upper);
  area->setColor(QColor(0x3A, 0x7B, 0xD5, 160));
  area->setBorderColor(QColor(0x1F, 0x4F, 0x9F));
  c->addSeries(area);
  // Frequency of the last carrier. The max keeps an empty map at startMhz instead of one spacing
  // below it.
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
  // Rounded up to an even MHz so the 2 MHz ticks end on a label: 29.98 becomes 30, and 31 becomes
  // 32.
  x->setRange(0, std::ceil(end / 2) * 2);
  x->setLabelFormat(QStringLiteral("%.0f"));
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0);
  x->setTickInterval(2);
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("value per carrier (bits)"));
  // One bit of headroom above the highest value, and never an empty range. Above 12 bits, every
  // other value is labelled.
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

// The old chart's series and axes go with it, since the chart owns them.
void ToneChart::replaceChart(QChart* c) {
  // The view gives up the old chart without deleting it.
  QChart* old = chart();
  setChart(c);
  delete old;
}

}  // namespace netwin
