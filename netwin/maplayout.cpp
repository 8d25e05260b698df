// SPDX-License-Identifier: BSD-3-Clause
#include "maplayout.h"

#include <QLineF>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace netwin {

namespace {

QRectF centredAt(const QPointF& c, const QSizeF& size) {
  return QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
}

// Where the labels try to sit, as fractions of their line from box a to box
// b: the middle first, then outwards, staying clear of the boxes' ends.
const double kAlong[] = {0.5, 0.42, 0.58, 0.34, 0.66, 0.27, 0.73, 0.38, 0.62, 0.46, 0.54, 0.22, 0.78};

struct Placer {
  QVector<QRectF> taken;

  bool free(const QRectF& r) const {
    for (const QRectF& t : taken)
      if (tooClose(r, t)) return false;
    return true;
  }
};

// Box centres on a circle of the given radius, boxes[0] on the left; the
// first hubs boxes inside it, hubSpan apart, when they are asked for.
QVector<QRectF> circle(const QVector<QSizeF>& boxes, double radius, int hubs, double hubSpan) {
  QVector<QRectF> out;
  const int n = static_cast<int>(boxes.size());
  if (hubs == 1) out.append(centredAt(QPointF(0, 0), boxes[0]));
  if (hubs == 2) {
    out.append(centredAt(QPointF(-hubSpan / 2, 0), boxes[0]));
    out.append(centredAt(QPointF(hubSpan / 2, 0), boxes[1]));
  }
  const int m = n - hubs;
  for (int k = 0; k < m; ++k) {
    double angle = M_PI + 2 * M_PI * k / std::max(1, m);
    // Round the hubs: half a step off the axis they sit on (and the PC's
    // wire), so that no box lines up with both of them.
    if (hubs > 0) angle += M_PI / m * (m % 2 == 1 ? 1.5 : 1.0);
    const QPointF c = n == 1 ? QPointF(0, 0)
                             : QPointF(radius * std::cos(angle), radius * std::sin(angle));
    out.append(centredAt(c, boxes[hubs + k]));
  }
  return out;
}

double widestOf(const QVector<QSizeF>& boxes) {
  double widest = 0;
  for (const QSizeF& s : boxes) widest = std::max(widest, std::hypot(s.width(), s.height()));
  return widest;
}

// The smallest radius at which neighbouring boxes on the circle keep apart.
double minimumRadius(const QVector<QSizeF>& boxes, int m) {
  if (m < 2) return 0;
  return (widestOf(boxes) + 2 * kMapGap) / (2 * std::sin(M_PI / m));
}

// Whether the line runs through the rectangle.
bool crosses(const QRectF& r, const QLineF& line) {
  if (r.contains(line.p1()) || r.contains(line.p2())) return true;
  const QLineF edges[] = {{r.topLeft(), r.topRight()},
                          {r.topRight(), r.bottomRight()},
                          {r.bottomRight(), r.bottomLeft()},
                          {r.bottomLeft(), r.topLeft()}};
  for (const QLineF& e : edges)
    if (line.intersects(e, nullptr) == QLineF::BoundedIntersection) return true;
  return false;
}

// A label on its line, or beside it; false when every place is taken. A
// place that no other line runs through is preferred, so that a label does
// not sit on a crossing where it could be read as another line's.
bool placeOnLine(const Placer& placer, const QVector<QLineF>& others, const QLineF& line,
                 const QSizeF& size, bool beside, QRectF* out, QPointF* anchor, bool* onLine) {
  const QPointF dir = line.length() > 0 ? (line.p2() - line.p1()) / line.length() : QPointF(1, 0);
  const QPointF normal(-dir.y(), dir.x());
  // How far the label's centre must move along the normal to clear the line.
  const double clear =
      (std::abs(normal.x()) * size.width() + std::abs(normal.y()) * size.height()) / 2 + 4;
  auto clearOfOthers = [&](const QRectF& r) {
    for (const QLineF& o : others)
      if (crosses(r, o)) return false;
    return true;
  };
  for (double side : {0.0, 1.0, -1.0}) {
    if (side != 0.0 && !beside) break;
    for (bool strict : {true, false}) {
      for (double t : kAlong) {
        const QPointF on = line.pointAt(t);
        const QRectF r = centredAt(on + normal * (side * clear), size);
        if (!placer.free(r) || (strict && !clearOfOthers(r))) continue;
        *out = r;
        *anchor = on;
        *onLine = side == 0.0;
        return true;
      }
    }
  }
  return false;
}

// The nearest free place around the line's middle, rings growing outwards.
QRectF placeNear(const Placer& placer, const QPointF& centre, const QSizeF& size) {
  const double step = std::max(12.0, std::min(size.width(), size.height()) / 2);
  for (int ring = 1; ring < 400; ++ring) {
    const int points = 12 + 4 * ring;
    for (int k = 0; k < points; ++k) {
      const double angle = 2 * M_PI * k / points;
      const QRectF r =
          centredAt(centre + QPointF(std::cos(angle), std::sin(angle)) * (ring * step), size);
      if (placer.free(r)) return r;
    }
  }
  // Beyond everything placed: free by construction.
  QRectF all;
  for (const QRectF& t : placer.taken) all = all.united(t);
  return centredAt(QPointF(all.center().x(), all.bottom() + size.height() + 2 * kMapGap), size);
}

}  // namespace

bool tooClose(const QRectF& a, const QRectF& b, double gap) {
  return a.adjusted(-gap / 2, -gap / 2, gap / 2, gap / 2)
      .intersects(b.adjusted(-gap / 2, -gap / 2, gap / 2, gap / 2));
}

MapLayout layOutMap(const QVector<QSizeF>& boxes, const QVector<MapLabelRequest>& labels,
                    const QSizeF& pc, int hubs) {
  const int n = static_cast<int>(boxes.size());
  hubs = std::clamp(hubs, 0, 2);
  if (n - hubs < 3) hubs = 0;
  const double widest = widestOf(boxes);
  // The two hubs keep room for the label of their own link between them.
  double widestLabel = 0;
  for (const MapLabelRequest& req : labels) widestLabel = std::max(widestLabel, req.size.width());
  const double hubSpan =
      hubs == 2 ? (boxes[0].width() + boxes[1].width()) / 2 + widestLabel + 8 * kMapGap : 0;
  double radius = std::max({230.0, 75.0 * n, minimumRadius(boxes, n - hubs)});
  if (hubs > 0) radius = std::max(radius, hubSpan / 2 + widest + widestLabel + 4 * kMapGap);
  // Each round the circle grows. Labels sit on their lines; from the middle
  // round on they may sit beside them, and a label still without a place in
  // the last round goes to the nearest free spot, with a leader.
  constexpr int kRounds = 10;
  MapLayout best;
  for (int round = 0; round < kRounds; ++round, radius *= 1.15) {
    MapLayout layout;
    layout.radius = radius;
    layout.boxes = circle(boxes, radius, hubs, hubSpan);
    Placer placer;
    placer.taken = layout.boxes;
    if (!pc.isEmpty() && n > 0) {
      // Left of the leftmost box, level with the PC's station.
      double left = layout.boxes[0].left();
      for (const QRectF& b : layout.boxes) left = std::min(left, b.left());
      layout.pc = centredAt(QPointF(left - 120 - pc.width() / 2, layout.boxes[0].center().y()), pc);
      placer.taken.append(layout.pc);
    }
    QVector<QLineF> lines;
    for (const MapLabelRequest& req : labels)
      if (req.a >= 0 && req.a < n && req.b >= 0 && req.b < n)
        lines.append(QLineF(layout.boxes[req.a].center(), layout.boxes[req.b].center()));
    if (!layout.pc.isEmpty()) lines.append(QLineF(layout.pc.center(), layout.boxes[0].center()));
    bool all = true;
    for (const MapLabelRequest& req : labels) {
      QRectF r;
      QPointF anchor;
      bool onLine = false;
      const bool known = req.a >= 0 && req.a < n && req.b >= 0 && req.b < n;
      const QLineF line = known ? QLineF(layout.boxes[req.a].center(), layout.boxes[req.b].center())
                                : QLineF();
      QVector<QLineF> others;
      for (const QLineF& l : lines)
        if (l != line) others.append(l);
      if (!known || !placeOnLine(placer, others, line, req.size, round >= kRounds / 2, &r, &anchor,
                                 &onLine)) {
        all = false;
        if (round + 1 < kRounds) break;
        anchor = line.pointAt(0.5);
        r = placeNear(placer, anchor, req.size);
      }
      layout.labels.append(r);
      layout.anchors.append(anchor);
      layout.onLine.append(onLine);
      placer.taken.append(r);
    }
    best = layout;
    if (all) break;
  }
  return best;
}

}  // namespace netwin
