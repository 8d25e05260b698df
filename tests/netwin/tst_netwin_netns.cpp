// SPDX-License-Identifier: BSD-3-Clause
// ravlink-network's window against three simulated stations, inside the
// namespace harness only: the map, the live chart and a tone map are saved
// as PNG files (RAVLINK_ARTEFACTS); the window's model must show every
// station and both rates of every pair, a rate step, a rename, and a station
// that stops answering (RAVLINK_SIM_CONTROL, the simulator's command FIFO)
// must be marked while the window keeps refreshing.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <memory>

#include "capture_check.h"
#include "client/api.h"
#include "mainwindow.h"
#include "netview_source.h"
#include "ravlink.h"
#include "station/params.h"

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
const Pair kRates[] = {
    {kLocal, kCco, 310, 290}, {kLocal, kRemote, 180, 150}, {kCco, kRemote, 95, 120}};

bool simCommand(const QByteArray& line) {
  const QByteArray path = qgetenv("RAVLINK_SIM_CONTROL");
  const int fd = open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const QByteArray text = line + '\n';
  const bool ok = write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
  close(fd);
  return ok;
}

// The simulator's state of one station (its "state PATH" command), or an
// empty object.
QJsonObject simStation(const QString& mac) {
  static int n = 0;
  const QString path = QFileInfo(qEnvironmentVariable("RAVLINK_SIM_CONTROL")).absolutePath() +
                       QStringLiteral("/state-%1.json").arg(++n);
  QFile::remove(path);
  if (!simCommand("state " + path.toLatin1())) return {};
  for (int i = 0; i < 200 && !QFile::exists(path); ++i) QTest::qWait(25);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonArray stations =
      QJsonDocument::fromJson(f.readAll()).object().value("stations").toArray();
  f.close();
  f.remove();
  for (const QJsonValue& v : stations)
    if (v.toObject().value("mac").toString().compare(mac, Qt::CaseInsensitive) == 0)
      return v.toObject();
  return {};
}

QString param(const QJsonObject& station, const char* id, const char* field) {
  const QJsonValue v = station.value("params")
                           .toObject()
                           .value(QLatin1String(id))
                           .toObject()
                           .value(QLatin1String(field));
  return v.isDouble() ? QString::number(static_cast<qint64>(v.toDouble())) : v.toString();
}

}  // namespace

class NetwinNetnsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void mapRatesToneMapsAndAQuietStation();
  void pollingWhileAnotherProgramSetsTheNetworkPassword();
  void realSizes();
  void stationTasks();

 private:
  QString artefact(const QString& name) const { return dir_ + QLatin1Char('/') + name; }
  QString dir_;
};

void NetwinNetnsTest::initTestCase() {
  if (qgetenv("RAVLINK_IN_NETNS") != "1")
    QFAIL("runs only inside scripts/netns-run.sh (it opens adapters)");
  client::setApi(client::realApi());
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

  // The configured step of the PC's station towards the CCo: 310/290 (above
  // what one byte of CM_NW_STATS holds), then
  // 140/120 from 9 s after the simulator's start.
  QTRY_COMPARE_WITH_TIMEOUT(model->rate(kLocal, kCco), 140, 30000);
  QCOMPARE(model->rate(kCco, kLocal), 120);
  const QVector<QPointF> there = model->history(kLocal, kCco);
  QVERIFY2(there.size() >= 3, "too few samples");
  QCOMPARE(there.first().y(), 310.0);
  QCOMPARE(there.last().y(), 140.0);
  // Discoveries and polls read the same rates: nothing in between, such as
  // the 255 of a poll that cannot see above one byte.
  for (const QPointF& p : there)
    QVERIFY2(p.y() == 310.0 || p.y() == 140.0, qPrintable(QString::number(p.y())));
  for (const QPointF& p : model->history(kCco, kLocal))
    QVERIFY2(p.y() == 290.0 || p.y() == 120.0, qPrintable(QString::number(p.y())));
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
  QVERIFY(window.exportPng(MainWindow::View::Matrix, artefact(QStringLiteral("network-matrix.png"))));
  QVERIFY(window.exportPng(MainWindow::View::Rates, artefact(QStringLiteral("network-rates.png"))));
  QVERIFY(
      window.exportPng(MainWindow::View::ToneMap, artefact(QStringLiteral("tonemap-office.png"))));
  for (const char* f :
       {"network-map.png", "network-matrix.png", "network-rates.png", "tonemap-office.png"})
    QVERIFY2(!QImage(artefact(QLatin1String(f))).isNull(), f);

  // A rename through the window reaches the station and changes only the
  // name; the next discovery reads it back.
  const QJsonObject before = simStation(kRemote);
  QVERIFY(!before.isEmpty());
  QVERIFY(window.renameStation(kRemote, QStringLiteral("Den  upstairs")));
  QTRY_COMPARE_WITH_TIMEOUT(model->station(kRemote)->name, QStringLiteral("Den  upstairs"), 30000);
  QVERIFY2(!model->statusIsFailure(), qPrintable(model->statusText()));
  const QJsonObject renamed = simStation(kRemote);
  QCOMPARE(renamed.value("device_name").toString(), QStringLiteral("Den  upstairs"));
  QCOMPARE(renamed.value("firmware").toString(), before.value("firmware").toString());
  QCOMPARE(param(renamed, "74", "hex"), param(before, "74", "hex"));
  QCOMPARE(param(renamed, "122", "value"), param(before, "122", "value"));

  // The LED: bits 21 and 22 of the option word, the other bits kept.
  const qint64 word = param(simStation(kCco), "122", "value").toLongLong();
  QVERIFY(window.setStationLed(kCco, false));
  const qint64 off = (word & ~0x600000LL) | 0x400000LL;
  QTRY_COMPARE_WITH_TIMEOUT(param(simStation(kCco), "122", "value").toLongLong(), off, 20000);
  QVERIFY(window.setStationLed(kCco, true));
  QTRY_COMPARE_WITH_TIMEOUT(param(simStation(kCco), "122", "value").toLongLong(),
                            word & ~0x600000LL, 20000);
  QCOMPARE(simStation(kCco).value("device_name").toString(), QStringLiteral("Office"));

  // A network password on every station: the key and identifier the
  // library derives from it, on all three; the names stay.
  unsigned char nmk[16], nid[7];
  QVERIFY(ravlink_GenerateNMK("window test password", nmk));
  ravlink_GenerateNID(nmk, 0, nid);
  const QString nmkHex = QByteArray(reinterpret_cast<char*>(nmk), 16).toHex().toUpper();
  const QString nidHex = QByteArray(reinterpret_cast<char*>(nid), 7).toHex().toUpper();
  QVERIFY(
      window.setNetworkPassword({kLocal, kCco, kRemote}, QStringLiteral("window test password")));
  for (const QString& mac : {kRemote, kCco, kLocal}) {
    QTRY_COMPARE_WITH_TIMEOUT(param(simStation(mac), "74", "hex").toUpper(), nmkHex, 20000);
    QCOMPARE(param(simStation(mac), "73", "hex").toUpper(), nidHex);
  }
  QCOMPARE(simStation(kRemote).value("device_name").toString(), QStringLiteral("Den  upstairs"));
  QTRY_VERIFY_WITH_TIMEOUT(model->statusText().contains(QStringLiteral("written to")), 20000);
  QVERIFY2(!model->statusIsFailure(), qPrintable(model->statusText()));

  // The remote station loses every request (discovery aside): the CCo and
  // the PC's station still get the next key, and the status line says where the
  // key is and where not.
  QVERIFY(ravlink_GenerateNMK("second password", nmk));
  const QString secondHex = QByteArray(reinterpret_cast<char*>(nmk), 16).toHex().toUpper();
  QVERIFY(simCommand("fault ignore count=100000 station=" + kRemote.toLatin1()));
  QVERIFY(window.setNetworkPassword({kLocal, kCco, kRemote}, QStringLiteral("second password")));
  QTRY_VERIFY_WITH_TIMEOUT(model->statusText().contains(QStringLiteral("The new key is on")),
                           30000);
  QVERIFY(model->statusIsFailure());
  QVERIFY2(model->statusText().contains(
               QStringLiteral("The new key is on %1, %2; not on %3").arg(kCco, kLocal, kRemote)),
           qPrintable(model->statusText()));
  QVERIFY(simCommand("clear_faults"));
  QCOMPARE(param(simStation(kCco), "74", "hex").toUpper(), secondHex);
  QCOMPARE(param(simStation(kLocal), "74", "hex").toUpper(), secondHex);
  QCOMPARE(param(simStation(kRemote), "74", "hex").toUpper(), nmkHex);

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
  QVERIFY(
      window.exportPng(MainWindow::View::Map, artefact(QStringLiteral("network-map-quiet.png"))));
}

// Run on its own (by name, against a fresh simulator): the window polls rates
// while ravctl, another program on the same adapter, gives every station a
// new network password. Neither takes the other's answers for its own.
void NetwinNetnsTest::pollingWhileAnotherProgramSetsTheNetworkPassword() {
  const QString ravctl = qEnvironmentVariable("RAVCTL");
  if (ravctl.isEmpty()) QSKIP("RAVCTL names no ravctl program");
  MainWindow window(netwin::makeNetviewSource());
  window.setIntervalSeconds(1);
  window.show();
  window.start();
  netwin::NetModel* model = window.model();
  QTRY_VERIFY_WITH_TIMEOUT(model->stations().size() == 3 && model->links().size() == 3, 30000);
  const int before = window.refreshCount();

  unsigned char nmk[16];
  QVERIFY(ravlink_GenerateNMK("another program's password", nmk));
  const QString nmkHex = QByteArray(reinterpret_cast<char*>(nmk), 16).toHex().toUpper();
  QProcess other;
  other.start(ravctl, {QStringLiteral("set-network-password"), QStringLiteral("another program's password"),
                       QStringLiteral("--all"), QStringLiteral("--adapter"), QStringLiteral("rvh0")});
  QVERIFY(other.waitForStarted());
  // The window keeps polling while ravctl works; wait in its event loop.
  QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 60000);
  QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0,
           qPrintable(other.readAllStandardOutput() + other.readAllStandardError()));
  for (const QString& mac : {kRemote, kCco, kLocal})
    QCOMPARE(param(simStation(mac), "74", "hex").toUpper(), nmkHex);
  QTRY_VERIFY_WITH_TIMEOUT(window.refreshCount() >= before + 3, 60000);

  // Every sample the window took is one of the configured rates (the pair
  // towards the CCo steps once), and every station kept answering it.
  struct Allowed {
    QString from, to;
    QList<double> values;
  };
  const Allowed allowed[] = {{kLocal, kCco, {310, 140}}, {kCco, kLocal, {290, 120}},
                             {kLocal, kRemote, {180}},   {kRemote, kLocal, {150}},
                             {kCco, kRemote, {95}},      {kRemote, kCco, {120}}};
  for (const Allowed& a : allowed) {
    const QVector<QPointF> samples = model->history(a.from, a.to);
    QVERIFY(!samples.isEmpty());
    for (const QPointF& p : samples)
      QVERIFY2(a.values.contains(p.y()),
               qPrintable(a.from + QStringLiteral(" -> ") + a.to + QStringLiteral(": ") + QString::number(p.y())));
  }
  for (const netwin::StationInfo& st : model->stations())
    QVERIFY2(st.answering, qPrintable(st.mac + QLatin1Char(' ') + st.error));
}

// The window against RAVLINK_STATIONS simulated stations (their file in
// this folder): every station and every pair's rates both ways, the station
// named in RAVLINK_PARTIAL (if any) that ignores requests for its network
// information drawn with the reason and TEI "-", the map's labels clear of
// boxes and of each other, and the map, matrix and chart saved as
// sim-{map,matrix,rates}-N.png.
void NetwinNetnsTest::realSizes() {
  const int n = qEnvironmentVariableIntValue("RAVLINK_STATIONS");
  QVERIFY2(n >= 2, "RAVLINK_STATIONS names no station count");
  const QString partial = qEnvironmentVariable("RAVLINK_PARTIAL");
  MainWindow window(netwin::makeNetviewSource());
  window.resize(1400, 900);
  window.setIntervalSeconds(1);
  window.show();
  window.start();
  netwin::NetModel* model = window.model();
  QTRY_VERIFY_WITH_TIMEOUT(model->stations().size() == n && model->links().size() == n * (n - 1) / 2,
                           90000);
  const QVector<netwin::StationInfo> stations = model->stationsInMapOrder();
  netwin::RateMatrix* matrix = window.rateMatrix();
  for (const netwin::StationInfo& a : stations)
    for (const netwin::StationInfo& b : stations)
      if (a.mac != b.mac)
        QVERIFY2(matrix->cellText(a.mac, b.mac).toInt() > 0,
                 qPrintable(a.mac + QStringLiteral(" > ") + b.mac + QStringLiteral(": ") +
                            matrix->cellText(a.mac, b.mac)));
  for (const netwin::StationInfo& s : stations) {
    const QString text = window.mapView()->stationText(s.mac);
    if (s.mac.compare(partial, Qt::CaseInsensitive) == 0) {
      QVERIFY2(s.answering, qPrintable(s.error));
      QCOMPARE(s.tei, 0);
      QVERIFY2(text.contains(QStringLiteral("TEI -")), qPrintable(text));
      QVERIFY2(text.contains(QStringLiteral("answers in part: network information")), qPrintable(text));
    } else {
      QVERIFY2(s.answering && s.error.isEmpty(), qPrintable(s.mac + QLatin1Char(' ') + s.error));
      QVERIFY2(!text.contains(QStringLiteral("answers in part")), qPrintable(text));
      QVERIFY2(s.tei > 0, qPrintable(s.mac));
    }
  }
  // Labels clear of the boxes and of each other.
  const QVector<QRectF>& boxes = window.mapView()->stationRects();
  const QVector<QRectF>& labels = window.mapView()->labelRects();
  QCOMPARE(labels.size(), (n - 1) + (n - 2));
  for (int k = 0; k < labels.size(); ++k) {
    for (const QRectF& b : boxes) QVERIFY2(!labels[k].intersects(b), qPrintable(QString::number(k)));
    for (int m = k + 1; m < labels.size(); ++m) QVERIFY(!labels[k].intersects(labels[m]));
  }
  // A few readings for the chart, one line per pair the map draws.
  QTRY_VERIFY_WITH_TIMEOUT(
      model->history(stations[0].mac, stations[1].mac).size() >= 3, 60000);
  QCOMPARE(window.rateChart()->seriesNames().size(), labels.size());
  const struct {
    MainWindow::View view;
    const char* name;
  } views[] = {{MainWindow::View::Map, "map"},
               {MainWindow::View::Matrix, "matrix"},
               {MainWindow::View::Rates, "rates"}};
  for (const auto& v : views) {
    const QString path = artefact(QStringLiteral("sim-%1-%2.png").arg(QLatin1String(v.name)).arg(n));
    QVERIFY(window.exportPng(v.view, path));
    QVERIFY2(!QImage(path).isNull(), qPrintable(path));
  }
}

// Identify, the password checks and a factory reset from the window's
// station menu against the simulator (tasks_stations.cfg): what each leaves
// in the station is read from the simulator.
void NetwinNetnsTest::stationTasks() {
  MainWindow window(netwin::makeNetviewSource());
  window.setIntervalSeconds(5);
  window.show();
  window.start();
  netwin::NetModel* model = window.model();
  QTRY_VERIFY_WITH_TIMEOUT(model->stations().size() == 3, 30000);
  QVector<QPair<QString, bool>> shown;
  connect(model, &netwin::NetModel::statusChanged, this,
          [&] { shown.append({model->statusText(), model->statusIsFailure()}); });
  auto said = [&](const QString& text) -> int {
    for (const auto& s : shown)
      if (s.first.contains(text)) return s.second ? 1 : 0;
    return -1;
  };

  // Identify: the option word blinks and is the same afterwards.
  const QJsonObject before = simStation(kRemote);
  QVERIFY(window.identifyStation(kRemote, 2));
  QTRY_COMPARE_WITH_TIMEOUT(said(QStringLiteral("Identifying %1: its LED blinked").arg(kRemote)), 0,
                            30000);
  const QJsonObject after = simStation(kRemote);
  QCOMPARE(param(after, "122", "value"), param(before, "122", "value"));
  QVERIFY(after.value("counters").toObject().value("set_param").toInt() >= 2);

  // The checks change nothing and tell right from wrong, both kinds.
  QVERIFY(window.setNetworkPassword({kLocal, kCco, kRemote}, QStringLiteral("window tasks")));
  QTRY_VERIFY_WITH_TIMEOUT(said(QStringLiteral("written to")) == 0, 30000);
  const QJsonObject keyed = simStation(kRemote);
  const struct {
    bool network;
    QString password;
    QString answer;
  } checks[] = {
      {false, QString::fromLatin1(station::kDevicePassword), QStringLiteral("it uses this device password")},
      {false, QStringLiteral("not the device password"), QStringLiteral("it does not use this device password")},
      {true, QStringLiteral("window tasks"), QStringLiteral("it uses this network password")},
      {true, QStringLiteral("not the network password"), QStringLiteral("it does not use this network password")},
  };
  for (const auto& c : checks) {
    shown.clear();
    QVERIFY(window.checkStationPassword(kRemote, c.network, c.password));
    QTRY_VERIFY2_WITH_TIMEOUT(said(QStringLiteral("of %1: ").arg(kRemote) + c.answer) == 0,
                              qPrintable(model->statusText()), 30000);
  }
  const QJsonObject checked = simStation(kRemote);
  for (const char* id : {"73", "74", "122"}) QCOMPARE(param(checked, id, "hex"), param(keyed, id, "hex"));
  QCOMPARE(checked.value("device_name").toString(), keyed.value("device_name").toString());

  // Factory reset: the simulator's factory settings.
  shown.clear();
  QVERIFY(window.factoryResetStation(kRemote));
  QTRY_VERIFY2_WITH_TIMEOUT(
      said(QStringLiteral("Factory reset of %1: its settings are the factory's again").arg(kRemote)) == 0,
      qPrintable(model->statusText()), 30000);
  const QJsonObject reset = simStation(kRemote);
  QCOMPARE(reset.value("device_name").toString(), QStringLiteral("Powerline"));
  QCOMPARE(param(reset, "74", "hex").toLower(), QStringLiteral("0102030405060708090a0b0c0d0e0f10"));
  QCOMPARE(param(reset, "73", "hex").toLower(), QStringLiteral("a1a2a3a4a5a6a7"));
  QCOMPARE(param(reset, "122", "value"), QString::number(0x00400010));
  disconnect(model, nullptr, this, nullptr);
}

QTEST_MAIN(NetwinNetnsTest)
#include "tst_netwin_netns.moc"
