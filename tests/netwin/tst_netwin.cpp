// SPDX-License-Identifier: BSD-3-Clause
// The network window against a stand-in network (no adapter): what the map
// and the charts show, a station that goes quiet, the station actions and
// their confirmations, and that no network call runs on the GUI thread.
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "fake_source.h"
#include "mainwindow.h"
#include "stationactions.h"

using netwin::LinkInfo;
using netwin::MainWindow;
using netwin::Role;
using netwin::StationInfo;

namespace {

// Addresses of the three stations: threeStations gives each a role, threeLinks joins them, and the
// tests look stations up and build expected calls and texts from these constants.
const QString kCco = QStringLiteral("02:52:56:00:00:02");
const QString kLocal = QStringLiteral("02:52:56:00:00:03");
const QString kRemote = QStringLiteral("02:52:56:00:00:01");

// Sets only the fields the tests read back. Model and firmware are the same for every station, and
// fields not set here, such as attached and error, keep their defaults unless a caller changes
// them.
StationInfo makeStation(const QString& mac, const QString& name, Role role, int tei) {
  StationInfo s;
  s.mac = mac;
  s.name = name;
  s.model = QStringLiteral("RD200v2");
  s.firmware = QStringLiteral("V0.2.0.5RD200v2-EU-2_0_5");
  s.role = role;
  s.tei = tei;
  return s;
}

// The order matters: passwordOrderAndConfirmation changes attachedCco[0] as the CCo and
// attachedCco[1] as the local station. The TEIs run 1 to 3 in this order.
QVector<StationInfo> threeStations() {
  return {makeStation(kCco, QStringLiteral("Office"), Role::Cco, 1),
          makeStation(kLocal, QStringLiteral("Desk by the door"), Role::Local, 2),
          makeStation(kRemote, QStringLiteral("Living room"), Role::Remote, 3)};
}

// Each entry is from, to, txMbps, rxMbps. The model must report rate(from, to) as tx and rate(to,
// from) as rx; for example, local to CCo reads 310 and back 290. The slower of each pair (290,
// 150, 95) is what chartDrawsTheSlowerDirectionOrBoth expects.
QVector<LinkInfo> threeLinks() {
  return {{kLocal, kCco, 310, 290}, {kLocal, kRemote, 180, 150}, {kCco, kRemote, 95, 120}};
}

// A home of n stations as a new user's: the PC's station, the CCo and
// remotes, rates from 12 to 610 Mbit/s, one station without a name and,
// from seven stations on, one that answers discovery but not the request
// for its network information (its TEI unknown).
struct Home {
  // Index 0 is the PC's station and index 1 the CCo; the links cover every pair i < j in that
  // order.
  QVector<StationInfo> stations;
  QVector<LinkInfo> links;
  // Addresses of the station with an empty name and of the one with TEI 0. Each stays empty when
  // makeHome makes no such station: unnamed below four stations, partial below seven.
  QString unnamed, partial;
};

// Builds n stations and n(n-1)/2 links, for example 16 stations and 120 links, the largest home
// realSizes uses.
Home makeHome(int n) {
  // The empty name at index 3 gives the unnamed station; i % 16 reuses names when n exceeds 16.
  static const char* const names[] = {
      "Desk by the door", "Office",  "Living room", "",         "Kitchen",  "Attic",
      "Garage",           "Bedroom upstairs", "Cellar", "Hall", "Study",    "Nursery",
      "Workshop",         "Laundry", "Porch",       "Loft"};
  Home home;
  for (int i = 0; i < n; ++i) {
    // The last byte is i + 1 in two hex digits, so i = 9 gives 0A and i = 15 gives 10.
    const QString mac = QStringLiteral("02:52:56:00:01:%1").arg(i + 1, 2, 16, QLatin1Char('0')).toUpper();
    // Index 0 is local, index 1 the CCo and the rest remote. TEIs are i + 1, so no station starts
    // at TEI 0 until the partial one below.
    StationInfo s = makeStation(mac, QLatin1String(names[i % 16]),
                                i == 0 ? Role::Local : i == 1 ? Role::Cco : Role::Remote, i + 1);
    // Only the first station is the PC's own, which is what the map and password order treat as
    // attached.
    s.attached = i == 0;
    if (s.name.isEmpty()) home.unnamed = mac;
    // The second to last station is the partial one: index 5 ("Attic") for n = 7 and index 14
    // ("Porch") for n = 16. Its TEI 0 makes the map show "TEI -".
    if (n >= 7 && i == n - 2) {
      s.tei = 0;
      s.error = QStringLiteral("network information: no answer");
      home.partial = mac;
    }
    home.stations.append(s);
  }
  // One link per unordered pair, always from the lower index to the higher; links[0] is therefore
  // the pair (0, 1).
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // The modulo keeps tx in 12..610. For example, i = 0 and j = 2 gives (26 * 37) % 599 = 363,
      // so tx = 375 and rx = max(12, 375 - 20 * 2) = 335.
      const int tx = 12 + ((i * 7 + j * 13) * 37) % 599;
      home.links.append({home.stations[i].mac, home.stations[j].mac, tx, std::max(12, tx - 20 * (j % 4))});
    }
  // Overrides the formula so that the hub link is the fastest, at 610 and 590.
  home.links[0].txMbps = 610;  // the PC's station to the CCo
  home.links[0].rxMbps = 590;
  return home;
}

// These are the pairs that touch station 0 or 1: n - 1 with station 0, plus n - 2 with station 1,
// without counting (0, 1) twice. So 7 stations give 6 + 5 = 11 and 16 give 29; fewer than two give
// none.
int hubPairs(int n) { return n < 2 ? 0 : (n - 1) + (n - 2); }

// Rectangles that intersect, named for the failure message; empty: none.
QString overlaps(const QVector<QRectF>& boxes, const QVector<QRectF>& labels) {
  // Reports only the first clash: box against box first, then each label against the boxes and the
  // later labels. Indices are positions in the vectors passed in. QRectF::intersects needs an
  // overlap of non-zero area, so rectangles that only share an edge pass.
  for (int i = 0; i < boxes.size(); ++i)
    for (int j = i + 1; j < boxes.size(); ++j)
      if (boxes[i].intersects(boxes[j])) return QStringLiteral("boxes %1 and %2").arg(i).arg(j);
  for (int k = 0; k < labels.size(); ++k) {
    for (int i = 0; i < boxes.size(); ++i)
      if (labels[k].intersects(boxes[i])) return QStringLiteral("label %1 on box %2").arg(k).arg(i);
    for (int m = k + 1; m < labels.size(); ++m)
      if (labels[k].intersects(labels[m])) return QStringLiteral("labels %1 and %2").arg(k).arg(m);
  }
  // An empty result means nothing overlaps; callers check it with isEmpty and print it otherwise.
  return QString();
}

// When RAVLINK_ARTEFACTS is set, exported images go there and outlive the run. When it is unset or
// empty, the result is empty and callers write into a QTemporaryDir instead.
QString artefactDir() {
  const QString dir = qEnvironmentVariable("RAVLINK_ARTEFACTS");
  return dir.isEmpty() ? QString() : dir;
}

}  // namespace

// QTest calls init and cleanup around every test function and every data row, so each test starts
// from a fresh network and a fresh window with three stations.
class NetwinTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void mapShowsEveryStationAndRate();
  void rateColoursRunFromRedToGreen_data();
  void rateColoursRunFromRedToGreen();
  void liveChartFollowsARateStep();
  void quietStationIsMarkedAndRefreshesGoOn();
  void stationBackAnswersAgain();
  void toneMapChartAndExports();
  void pauseStopsTheReadings();
  void anotherAdapterShowsOnlyItsStations();
  void networkCallsRunOffTheGuiThread();

  void realSizes_data();
  void realSizes();
  void choosingAStationOrAPairHighlightsItsLinks();
  void chartDrawsTheSlowerDirectionOrBoth();
  void chartColoursNeverRepeat();

  void nameChecks_data();
  void nameChecks();
  void passwordOrderAndConfirmation();
  void actionsReachTheStationsAndFailuresShow();
  void resetCheckAndIdentifyReachTheStation();

 private:
  void startWindow();
  // Loads a Home into the network before the window starts, so the very first reading already sees
  // it.
  void startHome(const Home& home);

  // The network every source call answers from. Tests change it under net_->lock while the
  // window's readings may run on other threads.
  std::unique_ptr<FakeNet> net_;
  // Owns the FakeSource, which points at net_. That is why window_ is created after net_ and
  // destroyed before it.
  std::unique_ptr<MainWindow> window_;
};

void NetwinTest::init() {
  net_ = std::make_unique<FakeNet>();
  net_->network.adapter = QStringLiteral("rvh0");
  net_->network.adapterMac = QStringLiteral("02:00:00:00:00:AA");
  net_->network.stations = threeStations();
  net_->network.links = threeLinks();
  // The source gets the raw pointer net_.get() and does not own the network.
  window_ = std::make_unique<MainWindow>(std::make_unique<FakeSource>(net_.get()));
}

void NetwinTest::cleanup() {
  // The window goes first because its source still points into *net_. Resetting net_ first would
  // leave that pointer dangling while the window shuts down.
  window_.reset();
  net_.reset();
}

void NetwinTest::startWindow() {
  // With a 1 s interval, several readings fit inside the 5 s QTRY timeouts the tests use.
  window_->setIntervalSeconds(1);
  window_->show();
  window_->start();
  // The count 3 is threeStations().size(). Tests that load other stations into net_ before
  // starting must use startHome, which waits for their count.
  QTRY_COMPARE_WITH_TIMEOUT(window_->model()->stations().size(), 3, 5000);
}

void NetwinTest::startHome(const Home& home) {
  {
    // Taken because the source may already be reading the network from another thread.
    QMutexLocker l(&net_->lock);
    net_->network.stations = home.stations;
    net_->network.links = home.links;
  }
  // A large window gives the map room for 16 stations; realSizes checks the layout at this size.
  window_->resize(1400, 900);
  window_->setIntervalSeconds(1);
  window_->show();
  window_->start();
  QTRY_COMPARE_WITH_TIMEOUT(window_->model()->stations().size(), home.stations.size(), 5000);
  // Waiting for the links as well as the stations makes sure the first full reading is in before
  // the map and matrix are checked.
  QTRY_COMPARE_WITH_TIMEOUT(window_->model()->links().size(), home.links.size(), 5000);
}

void NetwinTest::mapShowsEveryStationAndRate() {
  startWindow();
  const netwin::NetModel* model = window_->model();
  netwin::MapView* map = window_->mapView();
  for (const StationInfo& s : threeStations()) {
    const StationInfo* shown = model->station(s.mac);
    QVERIFY2(shown != nullptr, qPrintable(s.mac));
    QCOMPARE(shown->role, s.role);
    QVERIFY(shown->answering);
    const QString text = map->stationText(s.mac);
    QVERIFY2(text.contains(s.name), qPrintable(text));
    QVERIFY2(text.contains(s.mac), qPrintable(text));
    QVERIFY2(text.contains(netwin::roleText(s.role)), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("not answering")), qPrintable(text));
  }
  for (const LinkInfo& l : threeLinks()) {
    QCOMPARE(model->rate(l.from, l.to), l.txMbps);
    QCOMPARE(model->rate(l.to, l.from), l.rxMbps);
    const QString text = map->linkText(l.from, l.to);
    QVERIFY2(text.contains(QStringLiteral("%1 Mbit/s").arg(l.txMbps)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1 Mbit/s").arg(l.rxMbps)), qPrintable(text));
  }
  // The faster link is drawn greener than the slower one.
  QVERIFY(map->linkColour(kLocal, kCco).hueF() > map->linkColour(kCco, kRemote).hueF());
  // The PC's adapter is on the map.
  QVERIFY(model->adapter() == QStringLiteral("rvh0"));
}

void NetwinTest::rateColoursRunFromRedToGreen_data() {
  // Each row is a slower and a faster rate. The hue must rise strictly across each step of the
  // scale, including 0 against 50.
  QTest::addColumn<int>("slower");
  QTest::addColumn<int>("faster");
  QTest::newRow("0 < 50") << 0 << 50;
  QTest::newRow("50 < 200") << 50 << 200;
  QTest::newRow("200 < 400") << 200 << 400;
  QTest::newRow("400 < 500") << 400 << 500;
}

void NetwinTest::rateColoursRunFromRedToGreen() {
  QFETCH(int, slower);
  QFETCH(int, faster);
  QVERIFY(netwin::MapView::rateColour(slower).hueF() < netwin::MapView::rateColour(faster).hueF());
  // Above the top of the scale everything is the same green; unknown is grey.
  QCOMPARE(netwin::MapView::rateColour(2000),
           netwin::MapView::rateColour(netwin::MapView::kTopRateMbps));
  // A negative rate counts as unknown and must be grey, with zero saturation.
  QCOMPARE(netwin::MapView::rateColour(-1).saturation(), 0);
}

void NetwinTest::liveChartFollowsARateStep() {
  startWindow();
  netwin::NetModel* model = window_->model();
  // At least two readings at 310 before the step, so that history keeps the old value as its first
  // point.
  QTRY_VERIFY_WITH_TIMEOUT(model->history(kLocal, kCco).size() >= 2, 5000);
  // Changes both directions at once: 120 out and 90 back.
  net_->setRate(kLocal, kCco, 120, 90);
  QTRY_COMPARE_WITH_TIMEOUT(model->rate(kLocal, kCco), 120, 5000);
  QCOMPARE(model->rate(kCco, kLocal), 90);
  const QVector<QPointF> there = model->history(kLocal, kCco);
  // The history keeps points from before the step, so it runs from 310 to 120.
  QCOMPARE(there.first().y(), 310.0);
  QCOMPARE(there.last().y(), 120.0);
  // Time must never run backwards across the points.
  for (int i = 1; i < there.size(); ++i) QVERIFY(there[i].x() >= there[i - 1].x());
  QCOMPARE(model->history(kCco, kLocal).last().y(), 90.0);
  // With both directions drawn: one series per direction, named by the
  // stations.
  window_->rateChart()->setBothDirections(true);
  const QStringList names = window_->rateChart()->seriesNames();
  // Three pairs, each drawn both ways, make six series.
  QCOMPARE(names.size(), 6);
  QVERIFY2(names.contains(QStringLiteral("Desk by the door → Office")),
           qPrintable(names.join('|')));
  QVERIFY2(names.contains(QStringLiteral("Office → Desk by the door")),
           qPrintable(names.join('|')));
  QVERIFY(window_->mapView()->linkText(kLocal, kCco).contains(QStringLiteral("120 Mbit/s")));
}

void NetwinTest::quietStationIsMarkedAndRefreshesGoOn() {
  startWindow();
  netwin::NetModel* model = window_->model();
  // From now on the network does not answer for this station; the model must notice it within a
  // few 1 s readings.
  net_->silence(kRemote, true);
  QTRY_VERIFY_WITH_TIMEOUT(!model->station(kRemote)->answering, 6000);
  QVERIFY(window_->mapView()->stationText(kRemote).contains(QStringLiteral("not answering")));
  QVERIFY(model->statusIsFailure());
  QVERIFY2(model->statusText().contains(QStringLiteral("Living room")) ||
               model->statusText().contains(QStringLiteral("not answering")),
           qPrintable(model->statusText()));
  // Its links stay on the map, marked as not confirmed, the others not.
  const LinkInfo* gone = model->link(kCco, kRemote);
  QVERIFY(gone != nullptr);
  // The link to a silent station stays on the map and counts as stale; links between answering
  // stations must not.
  QVERIFY(model->isStale(*gone));
  QVERIFY(!model->isStale(*model->link(kLocal, kCco)));
  // Discoveries no longer hear it: it stays listed, still marked.
  const int before = window_->refreshCount();
  // Waits for more than a whole cycle of kGatherEvery refreshes, so at least one of the gathering
  // readings has run without hearing the station. The 15 s limit allows for that many 1 s
  // readings.
  QTRY_VERIFY_WITH_TIMEOUT(window_->refreshCount() >= before + netwin::MainWindow::kGatherEvery + 1,
                           15000);
  // The silent station is kept in the list, not dropped.
  QCOMPARE(model->stations().size(), 3);
  QVERIFY(!model->station(kRemote)->answering);
  QVERIFY(model->station(kCco)->answering);
  QVERIFY(window_->isVisible());
}

void NetwinTest::stationBackAnswersAgain() {
  startWindow();
  netwin::NetModel* model = window_->model();
  net_->silence(kRemote, true);
  QTRY_VERIFY_WITH_TIMEOUT(!model->station(kRemote)->answering, 6000);
  net_->silence(kRemote, false);
  // Answering comes back with the next reading that reaches it; the stale mark on its link must
  // clear too.
  QTRY_VERIFY_WITH_TIMEOUT(model->station(kRemote)->answering, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(!model->isStale(*model->link(kCco, kRemote)), 10000);
  QVERIFY(!window_->mapView()->stationText(kRemote).contains(QStringLiteral("not answering")));
}

void NetwinTest::toneMapChartAndExports() {
  netwin::ToneMapInfo tm;
  // The values form bands of 200 carriers: the first 20 of each band are 0 and the rest 9 - i /
  // 200. For example, i = 250 gives 8 and i = 1154 gives 4.
  for (int i = 0; i < 1155; ++i) tm.values.append(i % 200 < 20 ? 0 : 9 - i / 200);
  tm.startMhz = 1.8;
  tm.spacingMhz = 100.0 / 4096;
  net_->tones.insert(kCco, tm);
  startWindow();
  // The request runs asynchronously; the map arrives in the model later, so the test polls
  // hasToneMap.
  window_->requestToneMap(kCco);
  QTRY_VERIFY_WITH_TIMEOUT(window_->model()->hasToneMap(kCco), 5000);
  const netwin::ToneMapInfo shown = window_->model()->toneMap(kCco);
  QCOMPARE(shown.values, tm.values);
  QCOMPARE(shown.mac, kCco);
  window_->toneChart()->showStation(kCco);
  QCOMPARE(window_->toneChart()->pointCount(), 1155);

  // A station without one: said on the status line, nothing stored.
  window_->requestToneMap(kRemote);
  QTRY_VERIFY_WITH_TIMEOUT(window_->model()->statusIsFailure(), 5000);
  QVERIFY(window_->model()->statusText().contains(QStringLiteral("Living room")));
  QVERIFY(!window_->model()->hasToneMap(kRemote));

  QTemporaryDir tmp;
  // The temporary directory is deleted at the end of the test unless the export directory is set.
  const QString dir = artefactDir().isEmpty() ? tmp.path() : artefactDir();
  const struct {
    MainWindow::View view;
    const char* file;
  } views[] = {{MainWindow::View::Map, "fake-map.png"},
               {MainWindow::View::Rates, "fake-rates.png"},
               {MainWindow::View::ToneMap, "fake-tonemap.png"}};
  for (const auto& v : views) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(v.file);
    QVERIFY(window_->exportPng(v.view, path));
    QImage image(path);
    // The size checks make sure a real render was written, not an empty image.
    QVERIFY2(!image.isNull() && image.width() > 300 && image.height() > 200, v.file);
  }
  // A directory that does not exist must make exportPng return false and put a failure on the
  // status line.
  QVERIFY(!window_->exportPng(MainWindow::View::Map, QStringLiteral("/nonexistent/dir/map.png")));
  QVERIFY(window_->model()->statusIsFailure());
}

void NetwinTest::pauseStopsTheReadings() {
  startWindow();
  window_->setPaused(true);
  // A reading started before the pause may still arrive; only the count after this wait must stay
  // still.
  QTest::qWait(300);  // a reading already on its way arrives
  const int before = window_->refreshCount();
  // 2.5 s spans more than two 1 s intervals, which would each add a refresh if the pause were
  // ignored.
  QTest::qWait(2500);
  QCOMPARE(window_->refreshCount(), before);
  window_->setPaused(false);
  // Unpausing must resume the readings.
  QTRY_VERIFY_WITH_TIMEOUT(window_->refreshCount() > before, 5000);
}

void NetwinTest::anotherAdapterShowsOnlyItsStations() {
  netwin::NetworkInfo other;
  other.adapter = QStringLiteral("eth1");
  other.stations = {
      makeStation(QStringLiteral("02:00:00:00:00:77"), QStringLiteral("Garage"), Role::Local, 1)};
  {
    QMutexLocker l(&net_->lock);
    // The second adapter is reached by index 2, the same number chooseAdapter gets below. It is
    // inserted before the window starts.
    net_->others.insert(2, other);
  }
  // Starts on the first adapter; startWindow still waits for its three stations.
  startWindow();
  window_->chooseAdapter(2);
  QTRY_COMPARE_WITH_TIMEOUT(window_->model()->adapter(), QStringLiteral("eth1"), 5000);
  // The first adapter's stations are not kept as "not answering".
  QCOMPARE(window_->model()->stations().size(), 1);
  QCOMPARE(window_->model()->stations().first().name, QStringLiteral("Garage"));
  QVERIFY(window_->model()->links().isEmpty());
  QVERIFY(window_->model()->seriesKeys().isEmpty());
  const int before = window_->refreshCount();
  // Two more readings on the new adapter must not bring the old stations back.
  QTRY_VERIFY_WITH_TIMEOUT(window_->refreshCount() >= before + 2, 5000);
  QCOMPARE(window_->model()->stations().size(), 1);
}

void NetwinTest::networkCallsRunOffTheGuiThread() {
  startWindow();
  window_->requestToneMap(kCco);
  window_->renameStation(kCco, QStringLiteral("Attic"));
  // Once the rename is recorded, the network has been called from whichever threads the window
  // used.
  QTRY_VERIFY_WITH_TIMEOUT(net_->recorded().filter(QStringLiteral("rename")).size() == 1, 5000);
  // Held because worker threads add to net_->threads.
  QMutexLocker l(&net_->lock);
  QVERIFY(!net_->threads.isEmpty());
  // The test thread and the application's thread must both be absent from the threads that made
  // network calls.
  QVERIFY(!net_->threads.contains(QThread::currentThread()));
  QVERIFY(!net_->threads.contains(qApp->thread()));
}

void NetwinTest::nameChecks_data() {
  QTest::addColumn<QString>("name");
  // An empty problem means nameProblem must return an empty string; otherwise its message must
  // contain the text.
  QTest::addColumn<QString>("problem");  // part of the message; empty: accepted
  QTest::newRow("inner spaces") << QStringLiteral("Desk  by the door") << QString();
  QTest::newRow("24 characters") << QString(24, QLatin1Char('x')) << QString();
  QTest::newRow("25 characters") << QString(25, QLatin1Char('x'))
                                 << QStringLiteral("at most 24 characters");
  // As ravctl rename: an empty name clears it; a trailing space would read
  // back as padding; control characters are no name.
  QTest::newRow("empty") << QString() << QString();
  QTest::newRow("leading space") << QStringLiteral(" Attic") << QString();
  QTest::newRow("trailing space") << QStringLiteral("Attic ")
                                  << QStringLiteral("cannot end with a space");
  QTest::newRow("tab") << QStringLiteral("At\ttic") << QStringLiteral("no control characters");
  QTest::newRow("DEL") << QStringLiteral("Attic\x7f") << QStringLiteral("no control characters");
  QTest::newRow("Latin-1 accent") << QStringLiteral("Küche") << QString();
  // Stored as UTF-8: any character, 24 bytes at most.
  QTest::newRow("beyond Latin-1") << QStringLiteral("Office ✓") << QString();
  // U+00FC takes two bytes in UTF-8, so 12 characters make exactly 24 bytes and pass. 13
  // characters make 26 bytes and are refused, even though they are only 13 characters.
  QTest::newRow("24 bytes of UTF-8") << QString(12, QChar(0xFC)) << QString();
  QTest::newRow("26 bytes of UTF-8") << QString(13, QChar(0xFC)) << QStringLiteral("at most 24 characters");
  QTest::newRow("C1 control") << QStringLiteral("Attic") << QStringLiteral("no control characters");
}

void NetwinTest::nameChecks() {
  QFETCH(QString, name);
  QFETCH(QString, problem);
  const QString said = netwin::nameProblem(name);
  if (problem.isEmpty())
    QVERIFY2(said.isEmpty(), qPrintable(said));
  else
    QVERIFY2(said.contains(problem), qPrintable(said));
}

void NetwinTest::passwordOrderAndConfirmation() {
  const QVector<StationInfo> stations = threeStations();
  // Whatever order they are chosen in: remote, CCo, the PC's own last.
  const QStringList order = netwin::passwordWriteOrder(stations, {kLocal, kCco, kRemote, kCco});
  QCOMPARE(order, (QStringList{kRemote, kCco, kLocal}));
  const QString all = netwin::passwordConfirmText(stations, order);
  QVERIFY2(all.contains(QStringLiteral("1. Living room (%1, remote)").arg(kRemote)),
           qPrintable(all));
  QVERIFY2(all.contains(QStringLiteral("2. Office (%1, CCo)").arg(kCco)), qPrintable(all));
  QVERIFY2(all.contains(QStringLiteral("3. Desk by the door (%1, local)").arg(kLocal)),
           qPrintable(all));
  // With every station chosen, no station is warned about being left on the old password.
  QVERIFY(!all.contains(QStringLiteral("keep the old password")));
  // Only some: the others are named as the ones left behind.
  const QString one = netwin::passwordConfirmText(stations, {kRemote});
  // The count appears in the text even for a single station.
  QVERIFY2(one.contains(QStringLiteral("these 1 station")), qPrintable(one));
  QVERIFY2(one.contains(QStringLiteral("keep the old password")), qPrintable(one));
  QVERIFY2(one.contains(QStringLiteral("Office (%1, CCo)").arg(kCco)), qPrintable(one));

  // Passing false means off, which the text must say after the station's name.
  const QString led = netwin::ledConfirmText(stations, kCco, false);
  QVERIFY2(led.contains(QStringLiteral("Office (%1, CCo) off").arg(kCco)), qPrintable(led));
  QVERIFY(led.contains(QStringLiteral("Only this station")));
  const QString rename = netwin::renameConfirmText(stations, kRemote, QStringLiteral("Den"));
  QVERIFY2(rename.contains(QStringLiteral("Living room (%1, remote) to \"Den\"").arg(kRemote)),
           qPrintable(rename));

  QVERIFY(netwin::passwordProblem(QString()).contains(QStringLiteral("must not be empty")));
  // 64 characters are the most accepted; 65 are refused, and the message gives the length.
  QVERIFY(netwin::passwordProblem(QString(65, QLatin1Char('p')))
              .contains(QStringLiteral("at most 64 characters; this one has 65")));
  QVERIFY(netwin::passwordProblem(QString(64, QLatin1Char('p'))).isEmpty());
  QVERIFY(netwin::passwordProblem(QStringLiteral("HomePlugAV0123")).isEmpty());
  // A station both attached and CCo is written last, as the PC's own.
  QVector<StationInfo> attachedCco = stations;
  attachedCco[0].attached = true;  // Office, the CCo
  attachedCco[1].role = Role::Remote;
  QCOMPARE(netwin::passwordWriteOrder(attachedCco, {kCco, kLocal, kRemote}),
           (QStringList{kLocal, kRemote, kCco}));
  // An address that is not on the map is not written to.
  QCOMPARE(netwin::passwordWriteOrder(stations, {QStringLiteral("02:52:56:00:00:09"), kCco}),
           QStringList{kCco});
}

void NetwinTest::actionsReachTheStationsAndFailuresShow() {
  startWindow();
  netwin::NetModel* model = window_->model();
  // The double inner space must reach the station unchanged, as the recorded call below shows.
  QVERIFY(window_->renameStation(kRemote, QStringLiteral("Den  upstairs")));
  QVERIFY(window_->setStationLed(kCco, false));
  QVERIFY(window_->setNetworkPassword({kLocal, kCco, kRemote}, QStringLiteral("new secret")));
  // Refused before anything is sent.
  QVERIFY(!window_->renameStation(kRemote, QString(25, QLatin1Char('x'))));
  QVERIFY(model->statusIsFailure());
  QVERIFY(model->statusText().contains(QStringLiteral("at most 24")));
  // An empty password is refused in the same way.
  QVERIFY(!window_->setNetworkPassword({kCco}, QString()));
  QTRY_VERIFY_WITH_TIMEOUT(net_->recorded().filter(QStringLiteral("password")).size() == 1, 5000);
  const QStringList calls = net_->recorded();
  QVERIFY(calls.contains(QStringLiteral("rename %1 Den  upstairs").arg(kRemote)));
  QVERIFY(calls.contains(QStringLiteral("led %1 off").arg(kCco)));
  // The recorded password call lists the addresses in write order (remote, CCo, local), not in the
  // order chosen.
  QVERIFY(
      calls.contains(QStringLiteral("password %1,%2,%3 new secret").arg(kRemote, kCco, kLocal)));
  // Only the accepted rename reached the network; the refused one sent nothing.
  QCOMPARE(calls.filter(QStringLiteral("rename")).size(), 1);

  // A failed change is said as such, not as done.
  {
    QMutexLocker l(&net_->lock);
    // From now on every led call fails in the network, and the window must report it as failed.
    net_->failAction = QStringLiteral("led");
  }
  window_->setStationLed(kCco, true);
  QTRY_VERIFY_WITH_TIMEOUT(model->statusText().contains(QStringLiteral("failed")), 5000);
  QVERIFY(model->statusIsFailure());
  QVERIFY2(model->statusText().contains(QStringLiteral("no answer")),
           qPrintable(model->statusText()));
}

void NetwinTest::resetCheckAndIdentifyReachTheStation() {
  startWindow();
  netwin::NetModel* model = window_->model();
  // Every status line shown, with whether it was a failure: a refresh may
  // follow an outcome at once.
  QVector<QPair<QString, bool>> shown;
  // Records every status line as it appears. A reading may replace the status line right after an
  // outcome, so checking statusText alone could miss it.
  connect(model, &netwin::NetModel::statusChanged, this,
          [&] { shown.append({model->statusText(), model->statusIsFailure()}); });
  // Returns 1 if a recorded line containing the text was a failure, 0 if it was not, and -1 if no
  // such line was seen.
  auto said = [&](const QString& text) -> int {
    for (const auto& s : shown)
      if (s.first.contains(text)) return s.second ? 1 : 0;
    return -1;
  };
  // Each waits for the one before: the status line shows the last outcome.
  const struct {
    std::function<bool()> run;
    QString call, said;  // recorded by the station; on the status line
    bool failure;
  } cases[] = {
      {[&] { return window_->identifyStation(kCco, 3); }, QStringLiteral("identify %1 3").arg(kCco),
       QStringLiteral("blinked for 3 s"), false},
      {[&] { return window_->checkStationPassword(kRemote, false, QStringLiteral("HomePlugAV")); },
       QStringLiteral("check device %1 HomePlugAV").arg(kRemote),
       QStringLiteral("of %1: it uses this device password").arg(kRemote), false},
      {[&] { return window_->checkStationPassword(kRemote, false, QStringLiteral("wrong")); },
       QStringLiteral("check device %1 wrong").arg(kRemote),
       QStringLiteral("of %1: it does not use this device password").arg(kRemote), false},
      {[&] { return window_->checkStationPassword(kLocal, true, QStringLiteral("HomePlugAV0123")); },
       QStringLiteral("check network %1 HomePlugAV0123").arg(kLocal),
       QStringLiteral("of %1: it uses this network password").arg(kLocal), false},
      {[&] { return window_->checkStationPassword(kLocal, true, QStringLiteral("other one")); },
       QStringLiteral("check network %1 other one").arg(kLocal),
       QStringLiteral("of %1: it does not use this network password").arg(kLocal), false},
      {[&] { return window_->factoryResetStation(kRemote); },
       QStringLiteral("factory-reset %1").arg(kRemote),
       QStringLiteral("Factory reset of %1: its settings are the factory's again").arg(kRemote), false},
  };
  // Each run must be accepted at once. The test then waits for the recorded call and the status
  // line, checks the failure flag, and clears shown so that later lookups only see lines from the
  // next case.
  for (const auto& c : cases) {
    // A password that does not match is reported as an outcome with failure false; only a missing
    // answer counts as a failure.
    QVERIFY(c.run());
    QTRY_VERIFY2_WITH_TIMEOUT(net_->recorded().contains(c.call),
                              qPrintable(net_->recorded().join('|')), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(said(c.said) >= 0, qPrintable(c.said + QStringLiteral(" not in: ") + [&] { QStringList t; for (const auto& x : shown) t << x.first; return t.join(QStringLiteral(" // ")); }()), 5000);
    QCOMPARE(said(c.said), c.failure ? 1 : 0);
    shown.clear();
  }
  // Refused before anything is sent.
  QVERIFY(!window_->checkStationPassword(kCco, true, QString()));
  QVERIFY(!window_->checkStationPassword(kCco, false, QString()));
  QVERIFY(model->statusIsFailure());
  // Gives any call that was wrongly queued time to arrive before counting. Four is the number of
  // check cases above.
  QTest::qWait(200);
  QCOMPARE(net_->recorded().filter(QStringLiteral("check")).size(), 4);
  // A reset the station does not answer is said as failed.
  {
    QMutexLocker l(&net_->lock);
    // Makes the next factory reset fail, so it must be reported with failed set to 1.
    net_->failAction = QStringLiteral("factory-reset");
  }
  window_->factoryResetStation(kCco);
  QTRY_COMPARE_WITH_TIMEOUT(said(QStringLiteral("Factory reset of %1 failed: no answer").arg(kCco)), 1,
                            5000);
  // The lambda writes into shown, a local of this test, while the model lives on until cleanup.
  // Disconnecting stops later status changes from writing to that local after this test returns.
  disconnect(model, nullptr, this, nullptr);
  // The confirmation names the station and what it loses.
  const QString confirm = netwin::factoryResetConfirmText(threeStations(), kCco);
  QVERIFY2(confirm.contains(QStringLiteral("Office (%1, CCo)").arg(kCco)), qPrintable(confirm));
  QVERIFY2(confirm.contains(QStringLiteral("network password")), qPrintable(confirm));
}

void NetwinTest::realSizes_data() {
  // The row sizes cover no partial station (3) and one partial plus an unnamed station (7 and 16).
  QTest::addColumn<int>("stations");
  QTest::newRow("3 stations") << 3;
  QTest::newRow("7 stations") << 7;
  QTest::newRow("16 stations") << 16;
}

void NetwinTest::realSizes() {
  QFETCH(int, stations);
  const Home home = makeHome(stations);
  startHome(home);
  const netwin::NetModel* model = window_->model();
  // A few readings, so that the chart has lines.
  QTRY_VERIFY_WITH_TIMEOUT(model->history(home.links[0].from, home.links[0].to).size() >= 3, 8000);

  // The map: the links of the PC's station and of the CCo, nothing else,
  // and no label on a box or on another label.
  netwin::MapView* map = window_->mapView();
  // Collects pairs touching station 0 or 1 by pairKey, which the map's drawnLinks returns as well.
  QSet<QString> expected;
  for (const LinkInfo& l : home.links)
    if (l.from == home.stations[0].mac || l.to == home.stations[0].mac ||
        l.from == home.stations[1].mac || l.to == home.stations[1].mac)
      expected.insert(netwin::pairKey(l.from, l.to));
  // For example, 16 stations give 29 expected pairs, matching hubPairs.
  QCOMPARE(expected.size(), hubPairs(stations));
  const QStringList drawn = map->drawnLinks();
  QCOMPARE(QSet<QString>(drawn.begin(), drawn.end()), expected);
  QCOMPARE(map->labelRects().size(), expected.size());
  QCOMPARE(map->stationRects().size(), stations);
  const QString overlap = overlaps(map->stationRects(), map->labelRects());
  QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
  // Partial answers and unknown TEIs are said in words.
  for (const StationInfo& s : home.stations) {
    const QString text = map->stationText(s.mac);
    // The partial station has TEI 0 and an error. The map must show "TEI -" and quote the error
    // after "answers in part".
    if (s.mac == home.partial) {
      QVERIFY2(text.contains(QStringLiteral("TEI -")), qPrintable(text));
      QVERIFY2(text.contains(QStringLiteral("answers in part: network information: no answer")),
               qPrintable(text));
    } else {
      QVERIFY2(text.contains(QStringLiteral("TEI %1").arg(s.tei)), qPrintable(text));
      QVERIFY2(!text.contains(QStringLiteral("answers in part")), qPrintable(text));
    }
    // For 3 stations there is no unnamed station; unnamed stays empty, which matches no station's
    // address.
    if (s.mac == home.unnamed) QVERIFY2(text.contains(QStringLiteral("(no name)")), qPrintable(text));
  }

  // The matrix: every pair both ways, in the map's colours.
  netwin::RateMatrix* matrix = window_->rateMatrix();
  // The matrix shows every pair, including the ones the map does not draw, in both directions.
  for (const LinkInfo& l : home.links) {
    QCOMPARE(matrix->cellText(l.from, l.to), QString::number(l.txMbps));
    QCOMPARE(matrix->cellText(l.to, l.from), QString::number(l.rxMbps));
    QCOMPARE(matrix->cellColour(l.from, l.to), netwin::MapView::rateColour(l.txMbps));
    QCOMPARE(matrix->cellColour(l.to, l.from), netwin::MapView::rateColour(l.rxMbps));
  }

  // The chart: one line per pair the map draws, each in its own colour;
  // the legend lists every pair and says what a line is.
  netwin::RateChart* chart = window_->rateChart();
  const QStringList names = chart->seriesNames();
  QCOMPARE(names.size(), expected.size());
  // Series names and colours must each be distinct, one per drawn pair.
  QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
  QSet<QRgb> colours;
  for (const QColor& c : chart->seriesColours()) colours.insert(c.rgb());
  QCOMPARE(colours.size(), names.size());
  const QStringList legend = chart->legendEntries();
  // The legend lists every pair, ticked or not (for example 120 entries for 16 stations); the
  // ticked "[x] " entries are exactly the drawn pairs.
  QCOMPARE(legend.size(), stations * (stations - 1) / 2);
  QCOMPARE(legend.filter(QRegularExpression(QStringLiteral("^\\[x\\] "))).size(), expected.size());
  QVERIFY2(chart->styleText().contains(QStringLiteral("slower of the pair's two directions")),
           qPrintable(chart->styleText()));

  QTemporaryDir tmp;
  const QString dir = artefactDir().isEmpty() ? tmp.path() : artefactDir();
  const struct {
    MainWindow::View view;
    const char* name;
  } views[] = {{MainWindow::View::Map, "map"},
               {MainWindow::View::Matrix, "matrix"},
               {MainWindow::View::Rates, "rates"}};
  for (const auto& v : views) {
    // The station count is part of the file name, so the three data rows do not overwrite each
    // other's images.
    const QString path = QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(v.name)).arg(stations);
    QVERIFY(window_->exportPng(v.view, path));
    QVERIFY2(!QImage(path).isNull(), qPrintable(path));
  }
}

void NetwinTest::choosingAStationOrAPairHighlightsItsLinks() {
  const Home home = makeHome(7);
  startHome(home);
  netwin::MapView* map = window_->mapView();
  netwin::RateMatrix* matrix = window_->rateMatrix();
  // With 7 stations, index 5 is also home.partial and index 4 is a plain remote.
  const QString attic = home.stations[5].mac, kitchen = home.stations[4].mac;

  // A remote station: all its links drawn and highlighted, even those
  // between remotes, with its row and column in the matrix.
  map->selectStation(attic);
  QStringList lit = map->highlightedLinks();
  // Selecting one station out of seven highlights its six links.
  QCOMPARE(lit.size(), 6);
  for (const StationInfo& s : home.stations)
    if (s.mac != attic) QVERIFY2(lit.contains(netwin::pairKey(attic, s.mac)), qPrintable(s.mac));
  // Attic–Kitchen joins two remotes, which the map does not draw by default; selecting Attic adds
  // it.
  QVERIFY(map->drawnLinks().contains(netwin::pairKey(attic, kitchen)));
  // The station's row and column give six pairs times two directions, twelve cells.
  QCOMPARE(matrix->highlightedCells().size(), 12);
  QVERIFY(matrix->highlightedCells().contains(netwin::NetModel::directionKey(kitchen, attic)));
  QString overlap = overlaps(map->stationRects(), map->labelRects());
  QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
  // It stays chosen across a reading.
  const int before = window_->refreshCount();
  // One more reading must not clear the selection.
  QTRY_VERIFY_WITH_TIMEOUT(window_->refreshCount() > before, 5000);
  QCOMPARE(map->highlightedLinks().size(), 6);

  // A cell of two remotes: that link alone, drawn on the map and in the
  // chart.
  QVERIFY(!window_->rateChart()->chosenPairs().contains(netwin::pairKey(attic, kitchen)));
  matrix->chooseCell(kitchen, attic);
  // Choosing one matrix cell narrows the highlight to that pair alone, whichever way round the
  // cell reads.
  QCOMPARE(map->highlightedLinks(), QStringList{netwin::pairKey(attic, kitchen)});
  QCOMPARE(map->linkText(attic, kitchen).contains(
               QStringLiteral("%1 Mbit/s").arg(window_->model()->rate(kitchen, attic))),
           true);
  const QStringList cells = matrix->highlightedCells();
  QCOMPARE(QSet<QString>(cells.begin(), cells.end()),
           (QSet<QString>{netwin::NetModel::directionKey(kitchen, attic),
                          netwin::NetModel::directionKey(attic, kitchen)}));
  QVERIFY(window_->rateChart()->chosenPairs().contains(netwin::pairKey(attic, kitchen)));
  overlap = overlaps(map->stationRects(), map->labelRects());
  QVERIFY2(overlap.isEmpty(), qPrintable(overlap));

  // A station chosen in the matrix is selected on the map.
  emit matrix->stationChosen(kitchen);
  QCOMPARE(map->selectedStation(), kitchen);
  QCOMPARE(map->highlightedLinks().size(), 6);
}

void NetwinTest::chartDrawsTheSlowerDirectionOrBoth() {
  startWindow();
  netwin::NetModel* model = window_->model();
  QTRY_VERIFY_WITH_TIMEOUT(model->history(kLocal, kCco).size() >= 2, 5000);
  // Per reading the slower direction: 290 of 310/290, 120 of 95/120 ...
  QCOMPARE(model->slowerHistory(kLocal, kCco).last().y(), 290.0);
  QCOMPARE(model->slowerHistory(kCco, kRemote).last().y(), 95.0);
  // The slower history does not depend on the order of the pair and has one point per reading.
  QCOMPARE(model->slowerHistory(kCco, kLocal), model->slowerHistory(kLocal, kCco));
  QCOMPARE(model->slowerHistory(kCco, kLocal).size(), model->history(kLocal, kCco).size());
  netwin::RateChart* chart = window_->rateChart();
  QCOMPARE(chart->seriesNames().size(), 3);
  QVERIFY(chart->seriesNames().contains(QStringLiteral("Desk by the door ↔ Office")));
  for (Qt::PenStyle style : chart->seriesStyles()) QCOMPARE(style, Qt::SolidLine);

  // Both directions: the pair's colour twice, the way back dashed; the
  // legend says which style is which.
  chart->setBothDirections(true);
  QCOMPARE(chart->seriesNames().size(), 6);
  const QVector<QColor> colours = chart->seriesColours();
  const QVector<Qt::PenStyle> styles = chart->seriesStyles();
  QSet<QRgb> distinct;
  for (int i = 0; i < colours.size(); ++i) {
    distinct.insert(colours[i].rgb());
    QCOMPARE(styles[i], i % 2 == 0 ? Qt::SolidLine : Qt::DashLine);
    if (i % 2 == 1) QCOMPARE(colours[i], colours[i - 1]);
  }
  QCOMPARE(distinct.size(), 3);
  QVERIFY2(chart->styleText().contains(QStringLiteral("dashed: back")), qPrintable(chart->styleText()));

  // A pair taken off: its lines go, its legend entry stays, unticked.
  chart->setPairChosen(kRemote, kCco, false);
  QCOMPARE(chart->seriesNames().size(), 4);
  QCOMPARE(chart->legendEntries().size(), 3);
  QCOMPARE(chart->legendEntries().filter(QStringLiteral("[ ] Office ↔ Living room")).size(), 1);
}

void NetwinTest::chartColoursNeverRepeat() {
  // The counts reach 300 to check that colours stay distinct far beyond the 29 a 16-station map
  // draws.
  for (int n : {1, 10, 11, 29, 120, 300}) {
    const QVector<QColor> colours = netwin::RateChart::distinctColours(n);
    QCOMPARE(colours.size(), n);
    QSet<QRgb> seen;
    for (const QColor& c : colours) seen.insert(c.rgb());
    QVERIFY2(seen.size() == n, qPrintable(QString::number(n)));
  }
}

QTEST_MAIN(NetwinTest)
#include "tst_netwin.moc"
