// SPDX-License-Identifier: BSD-3-Clause
#include "mapview.h"

#include <QTimer>
#include <climits>

#include "maplayout.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLinearGradient>
#include <QPainter>
#include <QTextDocument>
#include <QtMath>
#include <algorithm>

namespace netwin {

namespace {

// Item data key under which each station box keeps its MAC; selectedStation and stationAt tell a
// station box from every other item (labels, lines, the PC box, the badge) by finding a non-empty
// string here.
constexpr int kMacRole = 0;  // item data: the station's address

// The legend's HTML in rebuild spells these colours out again as literals, so a change here needs
// the matching change there.
const QColor kCcoBorder(0xC8, 0x90, 0x00);
const QColor kLocalBorder(0x1F, 0x5F, 0xBF);
const QColor kRemoteBorder(0x55, 0x55, 0x55);
const QColor kQuietBorder(0xC0, 0x20, 0x20);
const QColor kPartialBorder(0xD0, 0x80, 0x00);

// Escaped for the boxes' HTML, spaces kept as they are (names may hold
// several in a row).
QString escaped(const QString& text) {
  // The order matters: replacing spaces first would let the escaping turn the '&' of each &nbsp;
  // into &amp;.
  return text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

// A text item in a box, centred on pos.
QGraphicsTextItem* addBoxedText(QGraphicsScene* scene, const QString& html, const QPointF& pos,
                                const QPen& border, const QBrush& fill, qreal z,
                                QGraphicsRectItem** box = nullptr) {
  // The text item is never added to the scene directly; it enters it by being parented to the
  // rectangle that addRect has already put there.
  auto* text = new QGraphicsTextItem;
  text->setHtml(html);
  // A fixed width lets centred lines centre.
  text->setTextWidth(text->document()->idealWidth());
  // Measured after the width is fixed. The rectangle is built around its own origin with 6 of
  // padding left and right and 4 top and bottom, so setPos(pos) centres the box on pos.
  const QRectF r = text->boundingRect();
  auto* rect = scene->addRect(
      QRectF(-r.width() / 2 - 6, -r.height() / 2 - 4, r.width() + 12, r.height() + 8), border,
      fill);
  rect->setPos(pos);
  rect->setZValue(z);
  text->setParentItem(rect);
  text->setPos(-r.width() / 2, -r.height() / 2);
  // Callers that pass no box can still reach it as the text's parentItem, as the CCo badge does.
  if (box != nullptr) *box = rect;
  return text;
}

// A link's label: its two rates, each with an arrow the way it goes along
// the line (from -> to runs along direction).
QString labelHtml(const LinkInfo& l, bool stale, const QPointF& direction) {
  // The larger component of the direction picks horizontal or vertical arrows. Example: direction
  // (3, -5) has |dy| > |dx| and dy < 0, so the tx rate gets ↑ and the rx rate ↓.
  const double dx = direction.x(), dy = direction.y();
  QString there, back;
  if (std::abs(dx) >= std::abs(dy)) {
    there = dx > 0 ? QStringLiteral("→") : QStringLiteral("←");
    back = dx > 0 ? QStringLiteral("←") : QStringLiteral("→");
  } else {
    there = dy > 0 ? QStringLiteral("↓") : QStringLiteral("↑");
    back = dy > 0 ? QStringLiteral("↑") : QStringLiteral("↓");
  }
  const QString line1 = there + QLatin1Char(' ') + MapView::rateText(l.txMbps);
  const QString line2 = back + QLatin1Char(' ') + MapView::rateText(l.rxMbps);
  // Both rate lines are escaped; a stale link gets a third, italic line.
  return QStringLiteral("<div style='font-size:11pt'><b>%1</b><br><b>%2</b>%3</div>")
      .arg(escaped(line1), escaped(line2),
           stale ? QStringLiteral("<br><i>not confirmed</i>") : QString());
}

}  // namespace

// The map is redrawn from scratch on every network or rate change; the first rebuild draws the
// empty state before any data arrives.
MapView::MapView(NetModel* model, QWidget* parent) : QGraphicsView(parent), model_(model) {
  setScene(new QGraphicsScene(this));
  setRenderHint(QPainter::Antialiasing);
  setRenderHint(QPainter::TextAntialiasing);
  setBackgroundBrush(Qt::white);
  setDragMode(QGraphicsView::ScrollHandDrag);
  connect(model_, &NetModel::networkChanged, this, &MapView::rebuild);
  connect(model_, &NetModel::ratesChanged, this, &MapView::rebuild);
  connect(scene(), &QGraphicsScene::selectionChanged, this, &MapView::onSelectionChanged);
  rebuild();
}

// Cuts the scene's selectionChanged connection so that the scene, deleted later with the view's
// children, cannot call onSelectionChanged on members already gone.
MapView::~MapView() {
  // The scene goes with the view's children, after these members: its last
  // selection change must not reach them.
  disconnect(scene(), nullptr, this, nullptr);
}

// A negative rate means none is known and gets grey. f is capped at 1, so every rate at or above
// kTopRateMbps gets the same green. Example: half of kTopRateMbps gives f = 0.5, hue 1/6 (yellow)
// and value 0.80; f = 0 or 1 gives value 0.85.
QColor MapView::rateColour(int mbps) {
  if (mbps < 0) return QColor(0x99, 0x99, 0x99);
  const double f = std::min(1.0, static_cast<double>(mbps) / kTopRateMbps);
  // Hue 0 (red) to 120 (green), a little darker in the middle so that
  // yellow stays readable on white.
  return QColor::fromHsvF(static_cast<float>(f / 3.0), 0.85f,
                          static_cast<float>(0.80 + 0.1 * std::abs(f - 0.5)));
}

QString MapView::rateText(int mbps) {
  return mbps < 0 ? QStringLiteral("no rate") : QStringLiteral("%1 Mbit/s").arg(mbps);
}

// These lookups only know what the last rebuild drew; an undrawn station or pair gives an empty
// string, or an invalid QColor for linkColour.
QString MapView::stationText(const QString& mac) const { return stationTexts_.value(mac); }

QString MapView::linkText(const QString& a, const QString& b) const {
  return linkTexts_.value(pairKey(a, b));
}

QColor MapView::linkColour(const QString& a, const QString& b) const {
  return linkColours_.value(pairKey(a, b));
}

// Only station boxes are made selectable, so the first selected item with an address is the
// selected station.
QString MapView::selectedStation() const {
  for (QGraphicsItem* item : scene()->selectedItems()) {
    const QString mac = item->data(kMacRole).toString();
    if (!mac.isEmpty()) return mac;
  }
  return QString();
}

// rebuilding_ keeps the hand-made selection from reaching onSelectionChanged. When the station is
// already the highlight and no pair is lit, nothing is redrawn and no signal is emitted again.
void MapView::selectStation(const QString& mac) {
  rebuilding_ = true;
  scene()->clearSelection();
  for (QGraphicsItem* item : scene()->items())
    if (item->data(kMacRole).toString() == mac) item->setSelected(true);
  rebuilding_ = false;
  if (mac == highlightStation_ && highlightPair_.isEmpty()) return;
  highlightStation_ = mac;
  highlightPair_.clear();
  // The rebuild reads the selection just set and selects the box again after clearing the scene.
  rebuild();
  emit stationSelected(mac);
}

void MapView::rebuild() {
  rebuilding_ = true;
  // Read before clear(), which deletes the selected box; the box with this address is selected
  // again as it is rebuilt.
  const QString selected = selectedStation();
  QGraphicsScene* s = scene();
  // rebuilding_ is set first so the selection change caused by clearing the scene is ignored.
  s->clear();
  stationTexts_.clear();
  linkTexts_.clear();
  linkColours_.clear();
  stationRects_.clear();
  labelRects_.clear();
  highlighted_.clear();

  // A station's position in this list is also its box index for layOutMap, so stations[0] and
  // stations[1] are the only candidates for hubs.
  const QVector<StationInfo> stations = model_->stationsInMapOrder();
  const int n = static_cast<int>(stations.size());
  QHash<QString, int> index;
  for (int i = 0; i < n; ++i) index.insert(stations[i].mac, i);
  QFont bold = font();
  bold.setBold(true);

  // Station boxes, placed once the layout is known.
  QVector<QGraphicsRectItem*> boxes;
  // The extent includes the CCo badge sticking out past the box's top right, so the layout keeps
  // room for it.
  QVector<QRectF> boxExtents;  // box and badge, in the box's coordinates
  QVector<QSizeF> boxSizes;
  for (const StationInfo& st : stations) {
    const QString partial = model_->partialReason(st.mac);
    QString html =
        QStringLiteral("<div align='center'><span style='font-size:12pt'><b>%1</b></span>")
            .arg(escaped(st.name.trimmed().isEmpty() ? QStringLiteral("(no name)") : st.name));
    // TEI 0 is no station's: the station did not say.
    html += QStringLiteral("<br>%1 · TEI %2")
                .arg(roleText(st.role), st.tei > 0 ? QString::number(st.tei) : QStringLiteral("-"));
    html += QStringLiteral("<br><tt>%1</tt>").arg(escaped(st.mac));
    if (!st.model.isEmpty() || !st.firmware.isEmpty())
      html += QStringLiteral("<br><span style='color:#555'>%1 · %2</span>")
                  .arg(escaped(st.model.isEmpty() ? QStringLiteral("model ?") : st.model),
                       escaped(st.firmware));
    if (!st.answering)
      html += QStringLiteral("<br><span style='color:#C02020'><b>not answering</b>%1</span>")
                  .arg(st.error.isEmpty() ? QString() : QStringLiteral(": ") + escaped(st.error));
    else if (!partial.isEmpty())
      html += QStringLiteral("<br><span style='color:#9A5200'><b>⚠ answers in part</b>: %1</span>")
                  .arg(escaped(partial));
    html += QStringLiteral("</div>");

    // The role picks the colour, and remote stations get a thinner border (2 against 4). Not
    // answering overrides the role's look, and takes precedence over answering in part.
    QPen border(st.role == Role::Cco     ? kCcoBorder
                : st.role == Role::Local ? kLocalBorder
                                         : kRemoteBorder,
                st.role == Role::Remote ? 2 : 4);
    QBrush fill(st.role == Role::Cco ? QColor(0xFF, 0xF6, 0xDC) : QColor(0xF4, 0xF8, 0xFF));
    if (!st.answering) {
      border = QPen(kQuietBorder, 3, Qt::DashLine);
      fill = QBrush(QColor(0xEE, 0xEE, 0xEE));
    } else if (!partial.isEmpty()) {
      border = QPen(kPartialBorder, 3, Qt::DashDotLine);
      fill = QBrush(QColor(0xFC, 0xE4, 0xD4));
    }
    QGraphicsRectItem* box = nullptr;
    // Built at the origin; the real position is set once the layout is known.
    QGraphicsTextItem* text = addBoxedText(s, html, QPointF(0, 0), border, fill, 2, &box);
    box->setData(kMacRole, st.mac);
    box->setFlag(QGraphicsItem::ItemIsSelectable);
    box->setToolTip(QStringLiteral("Right click for the station's actions"));
    stationTexts_.insert(st.mac, text->toPlainText());
    if (st.role == Role::Cco) {
      auto* badge = addBoxedText(s, QStringLiteral("<b style='color:white'>CCo</b>"), QPointF(0, 0),
                                 QPen(kCcoBorder), QBrush(kCcoBorder), 3);
      QGraphicsItem* badgeBox = badge->parentItem();
      badgeBox->setParentItem(box);
      // The badge is centred on the box's top right corner, so part of it lies outside the box.
      badgeBox->setPos(box->rect().right() - 10, box->rect().top() - 4);
    }
    // Restores the selection read before the clear; rebuilding_ keeps this from emitting
    // stationSelected.
    if (st.mac == selected) box->setSelected(true);
    const QRectF extent = box->rect().united(box->childrenBoundingRect());
    boxes.append(box);
    boxExtents.append(extent);
    boxSizes.append(extent.size());
  }

  // The links drawn: those of the PC's station and of the CCo, and those
  // highlighted; every other pair is in the rate matrix.
  struct Drawn {
    LinkInfo link;
    QColor colour;
    bool stale, lit;
    QGraphicsRectItem* label;
    QGraphicsTextItem* text;
    QRectF extent;
  };
  QVector<Drawn> drawn;
  // A link is skipped when either end is not a shown station; otherwise it is drawn when lit or
  // when either end is a hub.
  for (const LinkInfo& l : model_->links()) {
    if (!index.contains(l.from) || !index.contains(l.to)) continue;
    const QString key = pairKey(l.from, l.to);
    const bool lit = key == highlightPair_ ||
                     (!highlightStation_.isEmpty() &&
                      (l.from == highlightStation_ || l.to == highlightStation_));
    if (!lit && !NetModel::isHub(stations[index.value(l.from)]) &&
        !NetModel::isHub(stations[index.value(l.to)]))
      continue;
    const bool stale = model_->isStale(l);
    // The slower of the known directions; an unknown direction counts as INT_MAX. Example: tx 300,
    // rx -1 gives 300; both -1 give INT_MAX, hence -1 and grey. A stale link is grey whatever its
    // rates.
    const int known =
        std::min(l.txMbps < 0 ? INT_MAX : l.txMbps, l.rxMbps < 0 ? INT_MAX : l.rxMbps);
    const QColor colour =
        stale ? QColor(0xAA, 0xAA, 0xAA) : rateColour(known == INT_MAX ? -1 : known);

    // Measured with arrows of one width; they are turned the way the line
    // lies once the layout is known.
    const QString html = labelHtml(l, stale, QPointF(1, 0));
    QGraphicsRectItem* label = nullptr;
    // A lit link's label gets a border twice as thick.
    QGraphicsTextItem* text = addBoxedText(s, html, QPointF(0, 0), QPen(colour, lit ? 4 : 2),
                                           QBrush(QColor(255, 255, 255, 235)), 1, &label);
    linkColours_.insert(key, colour);
    if (lit) highlighted_.append(key);
    drawn.append({l, colour, stale, lit, label, text,
                  label->rect().united(label->childrenBoundingRect())});
  }
  // Labels of the highlighted links are placed first, where they fit best.
  std::stable_partition(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.lit; });

  // The PC and its adapter, wired to the stations attached to it.
  bool anyLocal = false;
  for (const StationInfo& st : stations) anyLocal = anyLocal || st.role == Role::Local;
  QGraphicsRectItem* pc = nullptr;
  QRectF pcExtent;
  // The PC box is drawn when any station is attached to it or the adapter has a name.
  if (anyLocal || !model_->adapter().isEmpty()) {
    const QString html =
        QStringLiteral(
            "<div align='center'><span style='font-size:12pt'><b>This PC</b></span>"
            "<br>adapter %1<br><tt>%2</tt></div>")
            .arg(escaped(model_->adapter().isEmpty() ? QStringLiteral("?") : model_->adapter()),
                 escaped(model_->adapterMac()));
    addBoxedText(s, html, QPointF(0, 0), QPen(kLocalBorder, 3), QBrush(QColor(0xE4, 0xEE, 0xFF)),
                 2, &pc);
    pcExtent = pc->rect().united(pc->childrenBoundingRect());
  }

  // Built after the partition, so request k, layout.labels[k] and drawn[k] describe the same link,
  // and layOutMap places the lit labels first.
  QVector<MapLabelRequest> requests;
  for (const Drawn& d : drawn)
    requests.append({index.value(d.link.from), index.value(d.link.to), d.extent.size()});
  int hubs = 0;
  // Only leading hubs count: one or two. layOutMap drops hubs again when fewer than three boxes
  // would be left on the circle.
  if (n > 0 && NetModel::isHub(stations[0])) hubs = n > 1 && NetModel::isHub(stations[1]) ? 2 : 1;
  const MapLayout layout =
      layOutMap(boxSizes, requests, pc != nullptr ? pcExtent.size() : QSizeF(), hubs);

  QVector<QPointF> centre(n);
  for (int i = 0; i < n; ++i) {
    // The layout gives the extent's place in the scene; subtracting the extent's own top left
    // turns that into the item position. Example: extent top left (-60, -34) and layout top left
    // (100, 50) give pos (160, 84).
    boxes[i]->setPos(layout.boxes[i].topLeft() - boxExtents[i].topLeft());
    // Lines meet the box's own centre, not the extent's, which the badge widens.
    centre[i] = boxes[i]->mapToScene(boxes[i]->rect().center());
    stationRects_.append(boxes[i]->mapRectToScene(boxExtents[i]));
  }
  if (pc != nullptr) {
    // Without stations the PC box is centred at the origin and has no wires.
    if (n == 0) {
      pc->setPos(-pcExtent.center());
    } else {
      pc->setPos(layout.pc.topLeft() - pcExtent.topLeft());
      const QPointF pcCentre = pc->mapToScene(pc->rect().center());
      for (int i = 0; i < n; ++i) {
        if (stations[i].role != Role::Local) continue;
        // Dotted wires at z -1 run under the link lines and boxes.
        s->addLine(QLineF(pcCentre, centre[i]), QPen(kLocalBorder, 3, Qt::DotLine))->setZValue(-1);
      }
    }
  }
  for (int k = 0; k < drawn.size(); ++k) {
    const Drawn& d = drawn[k];
    // The line runs from -> to, and its direction turns the label's arrows below.
    const QLineF line(centre[index.value(d.link.from)], centre[index.value(d.link.to)]);
    if (d.lit) {
      QPen halo(QColor(0x30, 0x90, 0xFF, 120), 16);
      halo.setCapStyle(Qt::RoundCap);
      // The halo at z -0.5 lies between the wires and the link lines.
      s->addLine(line, halo)->setZValue(-0.5);
    }
    QPen pen(d.colour, 6);
    pen.setCapStyle(Qt::RoundCap);
    if (d.stale) pen.setStyle(Qt::DashLine);
    s->addLine(line, pen)->setZValue(0);
    // The label's HTML is replaced here with arrows following the line.
    d.text->setHtml(labelHtml(d.link, d.stale, line.p2() - line.p1()));
    linkTexts_.insert(pairKey(d.link.from, d.link.to), d.text->toPlainText());
    d.label->setPos(layout.labels[k].topLeft() - d.extent.topLeft());
    labelRects_.append(d.label->mapRectToScene(d.extent));
    if (!layout.onLine[k]) {
      // Moved off its line: a leader says which line it belongs to.
      const QRectF r = labelRects_.last();
      // Clamping the anchor into the label's rectangle gives the rectangle's point nearest the
      // anchor, so the leader starts on the label's edge. Example: rectangle x 10..50, y 0..20 and
      // anchor (70, 5) give a start at (50, 5).
      const QPointF from(std::clamp(layout.anchors[k].x(), r.left(), r.right()),
                         std::clamp(layout.anchors[k].y(), r.top(), r.bottom()));
      s->addLine(QLineF(from, layout.anchors[k]), QPen(d.colour.darker(130), 2, Qt::DotLine))
          ->setZValue(0.5);
    }
  }

  // Legend: the rate colours and the box borders.
  const QRectF used = s->itemsBoundingRect();
  // The legend sits 30 below everything drawn so far, on its left edge.
  const QPointF legendAt(used.left(), used.bottom() + 30);
  QLinearGradient gradient(legendAt, legendAt + QPointF(300, 0));
  // Eleven stops sampled from rateColour, so the bar shows exactly the colours the lines use.
  for (int i = 0; i <= 10; ++i) gradient.setColorAt(i / 10.0, rateColour(kTopRateMbps * i / 10));
  s->addRect(QRectF(legendAt, QSizeF(300, 14)), Qt::NoPen, QBrush(gradient));
  // Ticks every 100 Mbit/s; a tick that reaches kTopRateMbps itself reads '+ Mbit/s', since faster
  // rates share its colour.
  for (int mbps = 0; mbps <= kTopRateMbps; mbps += 100) {
    auto* tick = s->addText(mbps < kTopRateMbps ? QString::number(mbps)
                                                : QStringLiteral("%1+ Mbit/s").arg(mbps));
    tick->setPos(legendAt + QPointF(300.0 * mbps / kTopRateMbps - 8, 14));
  }
  auto* caption = s->addText(QStringLiteral("link colour: the slower of its two directions"));
  caption->setPos(legendAt + QPointF(-4, 34));
  auto* key = new QGraphicsTextItem;
  key->setHtml(
      QStringLiteral("<span style='color:#C89000'><b>■</b></span> CCo &nbsp; "
                     "<span style='color:#1F5FBF'><b>■</b></span> attached to this PC &nbsp; "
                     "<span style='color:#C02020'><b>- -</b></span> not answering &nbsp; "
                     "<span style='color:#D08000'><b>-·-</b></span> answers in part &nbsp; "
                     "<span style='color:#999'><b>- -</b></span> rate not confirmed"
                     "<br>Lines: each station's rates to and from the PC's station and the CCo; "
                     "the other pairs are in the rate matrix."));
  key->setPos(legendAt + QPointF(-4, 56));
  s->addItem(key);

  if (n == 0) {
    auto* empty = s->addText(QStringLiteral("No station found yet."), bold);
    empty->setPos(0, -40);
  }
  // The scene rect is padded by 30 on every side. resizeEvent with null skips the base class and
  // only refits the view.
  s->setSceneRect(s->itemsBoundingRect().adjusted(-30, -30, 30, 30));
  resizeEvent(nullptr);
  rebuilding_ = false;
}

void MapView::onSelectionChanged() {
  // Selection changes caused by rebuild or by code that sets rebuilding_ are ignored, as is
  // reselecting the station already highlighted.
  if (rebuilding_) return;
  const QString mac = selectedStation();
  if (mac == highlightStation_) return;
  // Choosing a station drops any pair highlight; the rebuild that follows is deferred to the event
  // loop.
  highlightStation_ = mac;
  highlightPair_.clear();
  emit stationSelected(mac);
  // Not from within the scene's own signal: the rebuild clears the scene.
  QTimer::singleShot(0, this, &MapView::rebuild);
}

void MapView::highlightPair(const QString& a, const QString& b) {
  // An empty address on either side clears the pair highlight. The station highlight is always
  // cleared, and the selection is cleared under the guard so no stationSelected is emitted.
  highlightPair_ = a.isEmpty() || b.isEmpty() ? QString() : pairKey(a, b);
  highlightStation_.clear();
  rebuilding_ = true;
  scene()->clearSelection();
  rebuilding_ = false;
  rebuild();
}

QStringList MapView::highlightedLinks() const { return highlighted_; }

void MapView::resizeEvent(QResizeEvent* event) {
  if (event != nullptr) QGraphicsView::resizeEvent(event);
  const QRectF r = sceneRect();
  if (r.isEmpty() || viewport()->width() <= 0) return;
  // The scale is never above 1: the map shrinks to fit the viewport but is never enlarged. An
  // empty scene rect or zero-width viewport leaves the transform as it is.
  const double scale =
      std::min({1.0, viewport()->width() / r.width(), viewport()->height() / r.height()});
  setTransform(QTransform::fromScale(scale, scale));
  centerOn(r.center());
}

// Renders the whole scene rect at one scene unit per pixel, whatever the view's zoom, on white;
// the image size is the scene rect's size rounded to whole pixels.
QImage MapView::render() const {
  const QRectF r = scene()->sceneRect();
  QImage image(r.size().toSize(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  scene()->render(&painter, QRectF(QPointF(0, 0), r.size()), r);
  return image;
}

QString MapView::stationAt(const QPoint& viewPos) const {
  // Walks up the parents, so a click on a box's text or on the CCo badge still yields the box's
  // address.
  for (QGraphicsItem* item = itemAt(viewPos); item != nullptr; item = item->parentItem()) {
    const QString mac = item->data(kMacRole).toString();
    if (!mac.isEmpty()) return mac;
  }
  return QString();
}

void MapView::contextMenuEvent(QContextMenuEvent* event) {
  // Only station boxes open the menu. The station is selected first so the highlight matches the
  // menu's station.
  const QString mac = stationAt(event->pos());
  if (mac.isEmpty()) return;
  selectStation(mac);
  emit stationMenuRequested(mac, event->globalPos());
}

}  // namespace netwin
