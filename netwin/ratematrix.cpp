// SPDX-License-Identifier: BSD-3-Clause
#include "ratematrix.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "mapview.h"

namespace netwin {

namespace {

// Cell and band sizes in pixels. cellRect, rowAt, columnAt and sizeHint all derive their geometry
// from these, so they must change together.
constexpr int kCellW = 62, kCellH = 30;
constexpr int kMargin = 12;
constexpr int kTitleH = 44;    // two lines of explanation
constexpr int kHeaderH = 26;   // the column numbers
constexpr int kScaleH = 62;    // the colour scale under the cells
const QColor kHighlight(0x30, 0x90, 0xFF);

// i is zero-based. For example, i = 2 for a station with a blank name gives "3  <mac> (role
// text)".
QString rowName(int i, const StationInfo& s) {
  const QString name = s.name.trimmed().isEmpty() ? s.mac : s.name;
  return QStringLiteral("%1  %2 (%3)").arg(i + 1).arg(name, roleText(s.role));
}

}  // namespace

// The layout is recomputed whenever the network or its rates change, and once now so that the
// first paint already has order_ and nameWidth_.
RateMatrix::RateMatrix(NetModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  connect(model_, &NetModel::networkChanged, this, &RateMatrix::refresh);
  connect(model_, &NetModel::ratesChanged, this, &RateMatrix::refresh);
  refresh();
}

void RateMatrix::refresh() {
  // The name column is measured in bold because a chosen station's row name is drawn bold and must
  // still fit. It is the widest name plus 16 px of padding, but never less than 120 px.
  order_ = model_->stationsInMapOrder();
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  nameWidth_ = 120;
  for (int i = 0; i < order_.size(); ++i)
    nameWidth_ = std::max(nameWidth_, fm.horizontalAdvance(rowName(i, order_[i])) + 16);
  // resize and updateGeometry make the widget, and any layout holding it, take the new natural
  // size.
  resize(sizeHint());
  updateGeometry();
  update();
}

QSize RateMatrix::sizeHint() const {
  const int n = static_cast<int>(order_.size());
  // For example, with 3 stations the cells need 3 * 62 = 186, which is below 520, so the cell area
  // is 520 wide. The height is 24 + 44 + 26 + 3 * 30 + 62 = 246.
  const int w = 2 * kMargin + nameWidth_ + std::max(n * kCellW, 520);
  const int h = 2 * kMargin + kTitleH + kHeaderH + n * kCellH + kScaleH;
  return QSize(w, h);
}

QRect RateMatrix::cellRect(int row, int column) const {
  // For example, row 1, column 2 starts at x = 12 + nameWidth_ + 124 and y = 12 + 44 + 26 + 30 =
  // 112.
  return QRect(kMargin + nameWidth_ + column * kCellW, kMargin + kTitleH + kHeaderH + row * kCellH,
               kCellW, kCellH);
}

int RateMatrix::rowAt(int y) const {
  const int top = kMargin + kTitleH + kHeaderH;
  // Returns -1 above the header band or below the last row, and -2 inside the header band. For
  // example, y = 70 lies between 56 and 82, so it gives -2; y = 90 gives row (90 - 82) / 30 = 0.
  if (y < top) return y >= kMargin + kTitleH ? -2 : -1;  // -2: the header row
  const int r = (y - top) / kCellH;
  return r < order_.size() ? r : -1;
}

int RateMatrix::columnAt(int x) const {
  const int left = kMargin + nameWidth_;
  // The same scheme applies across: -1 in the left margin or past the last column, -2 in the name
  // column.
  if (x < left) return x >= kMargin ? -2 : -1;  // -2: the name column
  const int c = (x - left) / kCellW;
  return c < order_.size() ? c : -1;
}

QString RateMatrix::cellText(const QString& from, const QString& to) const {
  // The diagonal shows a dash, and a negative rate from the model shows "?".
  if (from == to) return QStringLiteral("—");
  const int rate = model_->rate(from, to);
  return rate < 0 ? QStringLiteral("?") : QString::number(rate);
}

QColor RateMatrix::cellColour(const QString& from, const QString& to) const {
  if (from == to) return QColor(0xE0, 0xE0, 0xE0);
  const LinkInfo* l = model_->link(from, to);
  // A link the model counts as stale is drawn grey whatever its rate. When there is no link, the
  // colour comes from the rate alone.
  if (l != nullptr && model_->isStale(*l)) return QColor(0xAA, 0xAA, 0xAA);
  return MapView::rateColour(model_->rate(from, to));
}

bool RateMatrix::lit(int row, int column) const {
  if (row == column) return false;
  const QString& from = order_[row].mac;
  const QString& to = order_[column].mac;
  // A chosen pair takes precedence: only cells whose two ends give the same pair key are lit.
  // Otherwise a chosen station lights its whole row and column. The diagonal is never lit.
  if (!litPair_.isEmpty()) return pairKey(from, to) == litPair_;
  return !litStation_.isEmpty() && (from == litStation_ || to == litStation_);
}

QStringList RateMatrix::highlightedCells() const {
  QStringList out;
  for (int r = 0; r < order_.size(); ++r)
    for (int c = 0; c < order_.size(); ++c)
      if (lit(r, c)) out << NetModel::directionKey(order_[r].mac, order_[c].mac);
  return out;
}

void RateMatrix::highlightStation(const QString& mac) {
  litStation_ = mac;
  // Station and pair highlights exclude each other, so setting one clears the other.
  litPair_.clear();
  update();
}

void RateMatrix::highlightPair(const QString& a, const QString& b) {
  // An empty address on either side clears the pair highlight.
  litPair_ = a.isEmpty() || b.isEmpty() ? QString() : pairKey(a, b);
  litStation_.clear();
  update();
}

void RateMatrix::chooseCell(const QString& from, const QString& to) {
  highlightPair(from, to);
  emit pairChosen(from, to);
}

void RateMatrix::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int r = rowAt(at.y()), c = columnAt(at.x());
  // An off-diagonal cell chooses a pair. A row name (c == -2) or a column number (r == -2) chooses
  // a station. Diagonal cells and the top-left corner do nothing.
  if (r >= 0 && c >= 0 && r != c) {
    chooseCell(order_[r].mac, order_[c].mac);
  } else if (r >= 0 && c == -2) {
    highlightStation(order_[r].mac);
    emit stationChosen(order_[r].mac);
  } else if (r == -2 && c >= 0) {
    highlightStation(order_[c].mac);
    emit stationChosen(order_[c].mac);
  }
}

void RateMatrix::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p);
}

QImage RateMatrix::render() const {
  QImage image(sizeHint(), QImage::Format_ARGB32);
  // The image is filled white first because it does not get the widget's autofilled background.
  image.fill(Qt::white);
  QPainter p(&image);
  paint(p);
  return image;
}

void RateMatrix::paint(QPainter& p) const {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont normal = font();
  QFont bold = normal;
  bold.setBold(true);
  const int n = static_cast<int>(order_.size());
  p.setPen(Qt::black);
  p.setFont(normal);
  p.drawText(QRect(kMargin, kMargin, width() > 0 ? 4000 : 0, kTitleH), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("PHY rates in Mbit/s from the row's station to the column's.\n"
                            "Above the diagonal: from the station listed first; below: back."));
  // With no stations, nothing below the title is drawn. This also keeps cellRect(n - 1, 0) from
  // being asked for row -1 further down.
  if (n == 0) {
    p.drawText(QPoint(kMargin, kMargin + kTitleH + kHeaderH), QStringLiteral("No station found yet."));
    return;
  }
  // Headers: a station's row name and column number, banded when chosen.
  for (int i = 0; i < n; ++i) {
    const bool chosen = order_[i].mac == litStation_;
    const QRect rowHead(kMargin, cellRect(i, 0).top(), nameWidth_, kCellH);
    const QRect colHead(cellRect(0, i).left(), kMargin + kTitleH, kCellW, kHeaderH);
    if (chosen) {
      p.fillRect(rowHead, kHighlight.lighter(170));
      p.fillRect(colHead, kHighlight.lighter(170));
    }
    p.setFont(chosen ? bold : normal);
    p.setPen(Qt::black);
    p.drawText(rowHead.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, rowName(i, order_[i]));
    p.drawText(colHead, Qt::AlignCenter, QString::number(i + 1));
  }
  // Cells, then the highlight frames on top.
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const QRect cell = cellRect(r, c);
      const QColor fill = cellColour(order_[r].mac, order_[c].mac);
      p.fillRect(cell.adjusted(1, 1, -1, -1), fill);
      // Text is black on light fills and on the diagonal, and white on dark fills, so the number
      // stays readable.
      p.setPen(fill.lightness() > 150 || r == c ? Qt::black : Qt::white);
      p.setFont(bold);
      p.drawText(cell, Qt::AlignCenter, cellText(order_[r].mac, order_[c].mac));
    }
  }
  // The frames are drawn in a second pass so that fills of later cells cannot paint over them.
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (!lit(r, c)) continue;
      p.setPen(QPen(kHighlight, 3));
      p.setBrush(Qt::NoBrush);
      p.drawRect(cellRect(r, c).adjusted(2, 2, -2, -2));
    }
  }
  // The map's colour scale.
  const int top = cellRect(n - 1, 0).bottom() + 16;
  const QRect strip(kMargin + nameWidth_, top, 300, 14);
  QLinearGradient gradient(strip.topLeft(), strip.topRight());
  // Eleven stops, one at every tenth of kTopRateMbps, so the strip shows the same colours the map
  // uses.
  for (int i = 0; i <= 10; ++i)
    gradient.setColorAt(i / 10.0, MapView::rateColour(MapView::kTopRateMbps * i / 10));
  p.fillRect(strip, gradient);
  p.setFont(normal);
  p.setPen(Qt::black);
  for (int mbps = 0; mbps <= MapView::kTopRateMbps; mbps += 100) {
    // Labels go every 100 Mbit/s, placed proportionally along the 300 px strip. The label equal to
    // kTopRateMbps gets a plus sign.
    const int x = strip.left() + 300 * mbps / MapView::kTopRateMbps;
    p.drawText(QPoint(x - 6, strip.bottom() + 16),
               mbps < MapView::kTopRateMbps ? QString::number(mbps) : QStringLiteral("%1+").arg(mbps));
  }
  p.drawText(QPoint(kMargin, strip.bottom() + 36),
             QStringLiteral("grey: rate not confirmed by the last reading;  ?: not reported"));
}

}  // namespace netwin
