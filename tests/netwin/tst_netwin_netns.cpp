// ravlink-network's window against three simulated stations, inside the
// namespace harness only: the map, the live chart and a tone map are saved
// as PNG files (RAVLINK_ARTEFACTS); the window's model must show every
// station and both rates of every pair, a rate step, a rename, and a station
// that stops answering (RAVLINK_SIM_CONTROL, the simulator's command FIFO)
// must be marked while the window keeps refreshing.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <memory>

#include "capture_check.h"
#include "mainwindow.h"
#include "netview_source.h"

using netwin::MainWindow;

namespace {

const QString kCco = QStringLiteral("02:52:56:00:00:02");
const QString kLocal = QStringLiteral("02:52:56:00:00:03");
const QString kRemote = QStringLiteral("02:52:56:00:00:01");

struct Pair {
  QString from, to;
  int tx, rx;
};
// As configured in three_stations.cfg.
const Pair kRates[] = {{kLocal, kCco, 240, 220}, {kLocal, kRemote, 180, 150}, {kCco, kRemote, 95, 120}};

bool simCommand(const QByteArray& line) {
  const QByteArray path = qgetenv("RAVLINK_SIM_CONTROL");
  const int fd = open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const QByteArray text = line + '\n';
  const bool ok = write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
  close(fd);
  return ok;
}

}  // namespace

class NetwinNetnsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void mapRatesToneMapsAndAQuietStation();

 private:
  QString artefact(const QString& name) const { return dir_ + QLatin1Char('/') + name; }
  QString dir_;
};

void NetwinNetnsTest::initTestCase() {
  if (qgetenv("RAVLINK_IN_NETNS") != "1")
    QFAIL("runs only inside scripts/netns-run.sh (it opens adapters)");
  QVERIFY2(!qgetenv("RAVLINK_SIM_CONTROL").isEmpty(), "RAVLINK_SIM_CONTROL names no FIFO");
  QVERIFY(canCapturePackets());
  dir_ = qEnvironmentVariable("RAVLINK_ARTEFACTS", QDir::tempPath());
  QDir().mkpath(dir_);
}

void NetwinNetnsTest::mapRatesToneMapsAndAQuietStation() {
  MainWindow window(netwin::makeNetviewSource());
  window.resize(1200, 800);
  window.setIntervalSeconds(1);
  window.show();
  window.start();
  netwin::NetModel* model = window.model();

  // Every station with its role, both rates of every pair, on the model
  // and in the map's texts.
  QTRY_VERIFY_WITH_TIMEOUT(model->stations().size() == 3 && model->links().size() == 3, 30000);
  QCOMPARE(model->station(kCco)->role, netwin::Role::Cco);
  QCOMPARE(model->station(kLocal)->role, netwin::Role::Local);
  QCOMPARE(model->station(kRemote)->role, netwin::Role::Remote);
  QCOMPARE(model->station(kCco)->name, QStringLiteral("Office"));
  QCOMPARE(model->station(kLocal)->name, QStringLiteral("Desk by the door"));
  QCOMPARE(model->adapter(), QStringLiteral("rvh0"));
  for (const Pair& p : kRates) {
    if (p.from == kLocal && p.to == kCco) continue;  // steps later; checked below
    QCOMPARE(model->rate(p.from, p.to), p.tx);
    QCOMPARE(model->rate(p.to, p.from), p.rx);
    const QString text = window.mapView()->linkText(p.from, p.to);
    QVERIFY2(text.contains(QStringLiteral("%1 Mbit/s").arg(p.tx)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1 Mbit/s").arg(p.rx)), qPrintable(text));
  }
  for (const netwin::StationInfo& s : model->stations()) {
    QVERIFY2(s.answering, qPrintable(s.mac + QLatin1Char(' ') + s.error));
    QVERIFY(window.mapView()->stationText(s.mac).contains(s.name));
  }

  // The configured step of the PC's station towards the CCo: 240/220, then
  // 140/120 from 9 s after the simulator's start.
  QTRY_COMPARE_WITH_TIMEOUT(model->rate(kLocal, kCco), 140, 30000);
  QCOMPARE(model->rate(kCco, kLocal), 120);
  const QVector<QPointF> there = model->history(kLocal, kCco);
  QVERIFY2(there.size() >= 3, "too few samples");
  QCOMPARE(there.first().y(), 240.0);
  QCOMPARE(there.last().y(), 140.0);
  QVERIFY(window.mapView()->linkText(kLocal, kCco).contains(QStringLiteral("140 Mbit/s")));

  // A tone map per station, one value per carrier.
  for (const QString& mac : {kCco, kLocal, kRemote}) {
    window.requestToneMap(mac);
    QTRY_VERIFY_WITH_TIMEOUT(model->hasToneMap(mac), 20000);
    const netwin::ToneMapInfo tm = model->toneMap(mac);
    QCOMPARE(tm.values.size(), 1155);
    QVERIFY(tm.startMhz > 1.7 && tm.startMhz < 1.9);
  }
  window.toneChart()->showStation(kCco);
  QCOMPARE(window.toneChart()->pointCount(), 1155);

  QVERIFY(window.exportPng(MainWindow::View::Map, artefact(QStringLiteral("network-map.png"))));
  QVERIFY(window.exportPng(MainWindow::View::Rates, artefact(QStringLiteral("network-rates.png"))));
  QVERIFY(window.exportPng(MainWindow::View::ToneMap, artefact(QStringLiteral("tonemap-office.png"))));
  for (const char* f : {"network-map.png", "network-rates.png", "tonemap-office.png"})
    QVERIFY2(!QImage(artefact(QLatin1String(f))).isNull(), f);

  // A rename through the window reaches the station: the next discovery
  // reads the new name back.
  QVERIFY(window.renameStation(kRemote, QStringLiteral("Den  upstairs")));
  QTRY_COMPARE_WITH_TIMEOUT(model->station(kRemote)->name, QStringLiteral("Den  upstairs"), 30000);
  QVERIFY2(!model->statusIsFailure(), qPrintable(model->statusText()));

  // The remote station stops answering: marked, the window goes on.
  QVERIFY(simCommand("silence " + kRemote.toLatin1() + " 600000"));
  QTRY_VERIFY_WITH_TIMEOUT(!model->station(kRemote)->answering, 30000);
  QVERIFY(window.mapView()->stationText(kRemote).contains(QStringLiteral("not answering")));
  QVERIFY(model->statusIsFailure());
  // Its links are only the other ends' word now; the others stay confirmed.
  QVERIFY(model->isStale(*model->link(kCco, kRemote)));
  QVERIFY(model->isStale(*model->link(kLocal, kRemote)));
  QVERIFY(!model->isStale(*model->link(kLocal, kCco)));
  QVERIFY(window.mapView()->linkText(kCco, kRemote).contains(QStringLiteral("not confirmed")));
  const int refreshes = window.refreshCount();
  QTRY_VERIFY_WITH_TIMEOUT(window.refreshCount() >= refreshes + 3, 60000);
  QCOMPARE(model->stations().size(), 3);
  QVERIFY(!model->station(kRemote)->answering);
  QVERIFY(model->station(kCco)->answering);
  QVERIFY(model->station(kLocal)->answering);
  QCOMPARE(model->rate(kLocal, kCco), 140);
  QVERIFY(window.isVisible());
  QVERIFY(window.exportPng(MainWindow::View::Map, artefact(QStringLiteral("network-map-quiet.png"))));
}

QTEST_MAIN(NetwinNetnsTest)
#include "tst_netwin_netns.moc"
