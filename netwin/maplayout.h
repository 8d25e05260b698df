// SPDX-License-Identifier: BSD-3-Clause
// Where the network map puts its station boxes and its link labels: boxes on
// a circle, each label on its own line (slid along it, or pushed to one
// side) so that no label covers a box or another label. Plain geometry, no
// scene, so that it is tested on its own.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

namespace netwin {

struct MapLabelRequest {
  int a = 0, b = 0;  // the boxes the label's line joins
  QSizeF size;
};

struct MapLayout {
  QVector<QRectF> boxes;   // in the order of the sizes given
  QVector<QRectF> labels;  // in the order of the requests
  // Where each label's line is nearest to the label: a label that had to be
  // moved off its line is drawn with a leader to this point.
  QVector<QPointF> anchors;
  QVector<bool> onLine;  // the label sits on its line
  QRectF pc;             // the PC's box, when asked for
  double radius = 0;     // of the circle of box centres
};

// Space kept free between any two rectangles of the layout.
constexpr double kMapGap = 6;

// Without hubs, boxes[0] (the station attached to the PC) goes on the left
// of the circle and the others follow round it. The first hubs boxes (0 to
// 2: the PC's station and the CCo, the ends of most lines) go inside the
// circle instead, side by side, when at least three boxes are left for the
// circle. A non-empty pc box goes left of everything.
MapLayout layOutMap(const QVector<QSizeF>& boxes, const QVector<MapLabelRequest>& labels,
                    const QSizeF& pc = QSizeF(), int hubs = 0);

// Whether two rectangles come closer than the gap (touching counts).
bool tooClose(const QRectF& a, const QRectF& b, double gap = kMapGap);

}  // namespace netwin
