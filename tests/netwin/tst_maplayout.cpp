// SPDX-License-Identifier: BSD-3-Clause
// The map's layout on its own: for the sizes of real homes, no label lies
// on a station box, the PC's box or another label, and every label is on
// its own line or tied to it by a leader from a point of that line.
#include <QLineF>
#include <QTest>

#include "maplayout.h"

using netwin::layOutMap;
using netwin::MapLabelRequest;
using netwin::MapLayout;

namespace {

// Box and label sizes as the map's texts measure on the offscreen
// platform; names vary in length, the CCo's box carries its badge.
QVector<QSizeF> boxSizes(int n) {
  QVector<QSizeF> out;
  for (int i = 0; i < n; ++i) out.append(QSizeF(150 + (i * 37) % 90, 96 + (i % 3) * 18));
  return out;
}

// The map's default: every pair with station 0 (the PC's) or 1 (the CCo).
QVector<MapLabelRequest> hubLabels(int n, const QSizeF& size) {
  QVector<MapLabelRequest> out;
  for (int i = 1; i < n; ++i) out.append({0, i, size});
  for (int i = 2; i < n; ++i) out.append({1, i, size});
  return out;
}

QVector<MapLabelRequest> everyPair(int n, const QSizeF& size) {
  QVector<MapLabelRequest> out;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) out.append({i, j, size});
  return out;
}

double distanceToSegment(const QPointF& p, const QLineF& line) {
  const QPointF d = line.p2() - line.p1();
  const double len2 = QPointF::dotProduct(d, d);
  const double t =
      len2 > 0 ? std::clamp(QPointF::dotProduct(p - line.p1(), d) / len2, 0.0, 1.0) : 0.0;
  return QLineF(p, line.p1() + d * t).length();
}

}  // namespace

class MapLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void nothingOverlaps_data();
  void nothingOverlaps();
  void gapCountsAsOverlap();
};

void MapLayoutTest::nothingOverlaps_data() {
  QTest::addColumn<int>("stations");
  QTest::addColumn<bool>("allPairs");
  QTest::addColumn<QSizeF>("label");
  QTest::addColumn<int>("hubs");
  const QSizeF twoLines(128, 52), threeLines(150, 74);
  for (int n : {1, 2, 3, 4, 5, 7, 16}) {
    for (int hubs : {0, 1, 2}) {
      QTest::addRow("%d stations, %d hubs, map's pairs", n, hubs) << n << false << twoLines << hubs;
      QTest::addRow("%d stations, %d hubs, map's pairs, stale labels", n, hubs)
          << n << false << threeLines << hubs;
    }
  }
  // Every pair drawn (a station's links highlighted add some): crowded,
  // so labels leave their lines and the leaders must tie them back.
  QTest::addRow("7 stations, every pair") << 7 << true << twoLines << 2;
  QTest::addRow("16 stations, every pair") << 16 << true << twoLines << 2;
  QTest::addRow("16 stations, every pair, no hubs") << 16 << true << twoLines << 0;
}

void MapLayoutTest::nothingOverlaps() {
  QFETCH(int, stations);
  QFETCH(bool, allPairs);
  QFETCH(QSizeF, label);
  QFETCH(int, hubs);
  const QVector<QSizeF> sizes = boxSizes(stations);
  const QVector<MapLabelRequest> labels =
      allPairs ? everyPair(stations, label) : hubLabels(stations, label);
  const MapLayout layout = layOutMap(sizes, labels, QSizeF(180, 80), hubs);

  QCOMPARE(layout.boxes.size(), sizes.size());
  QCOMPARE(layout.labels.size(), labels.size());
  QCOMPARE(layout.anchors.size(), labels.size());
  QVERIFY(!layout.pc.isEmpty());
  for (int i = 0; i < sizes.size(); ++i) QCOMPARE(layout.boxes[i].size(), sizes[i]);

  QVector<QRectF> solid = layout.boxes;
  solid.append(layout.pc);
  for (int i = 0; i < solid.size(); ++i)
    for (int j = i + 1; j < solid.size(); ++j)
      QVERIFY2(!solid[i].intersects(solid[j]), qPrintable(QStringLiteral("boxes %1 and %2").arg(i).arg(j)));
  for (int k = 0; k < labels.size(); ++k) {
    const QRectF& r = layout.labels[k];
    QCOMPARE(r.size(), labels[k].size);
    for (int i = 0; i < solid.size(); ++i)
      QVERIFY2(!r.intersects(solid[i]), qPrintable(QStringLiteral("label %1 on box %2").arg(k).arg(i)));
    for (int m = k + 1; m < labels.size(); ++m)
      QVERIFY2(!r.intersects(layout.labels[m]),
               qPrintable(QStringLiteral("labels %1 and %2").arg(k).arg(m)));
    // Its anchor is a point of its own line; a label on its line covers it.
    const QLineF line(layout.boxes[labels[k].a].center(), layout.boxes[labels[k].b].center());
    QVERIFY2(distanceToSegment(layout.anchors[k], line) < 0.5, qPrintable(QString::number(k)));
    if (layout.onLine[k]) QVERIFY(r.contains(layout.anchors[k]));
  }
  // Hubs go inside the circle once three boxes are left for it.
  if (hubs > 0 && stations - hubs >= 3)
    for (int i = 0; i < hubs; ++i)
      QVERIFY(QLineF(QPointF(0, 0), layout.boxes[i].center()).length() < layout.radius / 2);
  // The map's own pairs fit on their lines at these sizes.
  if (!allPairs)
    for (int k = 0; k < labels.size(); ++k) QVERIFY2(layout.onLine[k], qPrintable(QString::number(k)));
}

void MapLayoutTest::gapCountsAsOverlap() {
  const QRectF a(0, 0, 10, 10);
  QVERIFY(netwin::tooClose(a, QRectF(12, 0, 10, 10)));  // 2 apart, less than the gap
  QVERIFY(!netwin::tooClose(a, QRectF(10 + netwin::kMapGap + 1, 0, 10, 10)));
  QVERIFY(netwin::tooClose(a, QRectF(5, 5, 10, 10)));
}

QTEST_MAIN(MapLayoutTest)
#include "tst_maplayout.moc"
