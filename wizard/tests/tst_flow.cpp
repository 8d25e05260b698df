// SPDX-License-Identifier: BSD-3-Clause
// Scan and upgrade run against stand-in stations.
#include <QSignalSpy>
#include <QtTest>
#include <cstring>

#include "device_text.h"
#include "devices.h"
#include "scanthread.h"
#include "summarydlg.h"
#include "station_fixture.h"
#include "upgradethread.h"
#include "support/fake_client_clock.h"
#include "wizard_state.h"

namespace {

// Lifts run() to public so each test calls the thread body directly on the test thread, without
// start(), and every signal it emits reaches the spies and lambdas before run() returns.
struct RunnableUpgrade : upgradeThread {
  using upgradeThread::run;
};
struct RunnableScan : scanThread {
  using scanThread::run;
};

// Each call builds a fresh Devices and runs one full discovery through the fake library, so the
// FakeNetwork counters (ini, close, discovery, open calls) grow by one scan's worth per call until
// the next fixture::threeStations() resets them.
QList<Devices> scan() {
  Devices d;
  return d.getAllDevices();
}

}  // namespace

// Each test starts from the three stations of fixture::threeStations(), scans them through the
// fake library and then drives scanThread or upgradeThread synchronously, checking both what the
// fake stations observed and what the wizard state recorded.
class FlowTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once for the whole class: the fake function table and the fake clock must be installed
  // before any scan or run, and the package archives are written once into root.
  void initTestCase();
  // Runs before every test, so each test sees fresh wizard state, a fresh network and an empty
  // list of waits.
  void init();

  void scanBuildsOneRecordPerStation();
  void scanListsStationOfTwoAdaptersTwice();
  void scanWithoutAdapterWarnsAndCloses();
  void scanRetriesDiscoveryFourTimes();
  void scanThreadSignalsInOrder();
  void getParameterNeverOverflowsBuffer();
  void scanSuggestsTheTransferSpeed();

  void upgradeOrderAndSettingsKept();
  void modelOfOneSpaceIsReportedWithoutTraffic();
  void stationBothLocalAndCcoHandledOnce();
  void remoteWithoutAdapterStillCompletes();
  void longNameIsCutTo24();
  void missingPackageFailsOnlyItsStations();
  void refusedTransferGivesNo();
  void failedRestartIsReportedOnly();
  void incompleteBackupSendsNothing_data();
  void incompleteBackupSendsNothing();
  void transferFailureSaysWhereAndWhy_data();
  void transferFailureSaysWhereAndWhy();
  void stationWithoutPackageIsNotContacted();
  void upToDateStationIsLeftAloneUnlessForced();
  void hostilePackageIsRefusedBeforeTheStationIsContacted();
  void silentAfterRestartIsAFailure();
  void progressNamesTheStationAndCountsBlocks();
  void selectionIsHonoured();
  void eachOutcomeFromItsCase_data();
  void eachOutcomeFromItsCase();
  void waitsSayWhatAndHowLong();

 private:
  // The upgrade run's pauses, taken on this clock without waiting.
  fake::ClientClock clock;
  // Narrows the clock's 64-bit pauses to int so they compare directly against integer list
  // literals.
  QList<int> waits() {
    QList<int> out;
    for (const int64_t ms : clock.waits()) out.append(static_cast<int>(ms));
    return out;
  }
  // Holds every package archive for the whole class; tests that point the wizard at another folder
  // point it back here afterwards.
  QTemporaryDir root;
};

void FlowTest::initTestCase() {
  setRavlinkApi(fakeRavlinkApi());
  // Pauses taken during a run are recorded on this clock instead of slept, so waits() reports them
  // and the tests take no real time.
  client::setClock(&clock);
  QVERIFY(fixture::packageArchives(root.path()));
  setPackageRoot(root.path());
}

void FlowTest::init() {
  resetWizardState();
  fixture::threeStations();
  clock.clearWaits();
}

// The remote, CCo and local stations come back in the fake's own order, 01, 02, 03; mmv is
// expected to read 2 after the scan although the field starts at 1.
void FlowTest::scanBuildsOneRecordPerStation() {
  const QList<Devices> list = scan();
  FakeNetwork& net = FakeNetwork::get();
  QCOMPARE(net.mmv, 2);
  QCOMPARE(net.iniCalls, 1);
  QCOMPARE(net.closeCalls, 1);
  QCOMPARE(list.size(), 3);
  const Devices& remote = list[0];
  QCOMPARE(remote.macAddress, QStringLiteral("00:1F:84:00:00:01"));
  QCOMPARE(remote.modelName, QStringLiteral("RD400v2"));
  QCOMPARE(remote.region, QStringLiteral("CE"));
  QCOMPARE(remote.deviceName, QStringLiteral("Living room"));
  QCOMPARE(remote.firmwareVersion, QStringLiteral("A1B2C3D4RD400v2-2.3.0-EU"));
  QVERIFY(!remote.isLocal);
  QVERIFY(!remote.isCCo);
  QVERIFY(list[1].isCCo);
  QVERIFY(list[2].isLocal);
  QCOMPARE(list[2].modelName, QStringLiteral("RD100"));
  QCOMPARE(list[2].region, QStringLiteral("NA"));
  // The local station has an empty name in the fixture and must come back as a null QString, not
  // as some placeholder text.
  QCOMPARE(list[2].deviceName, QString());
  bool found = false;
  // The scan must remember which adapter each station answered on, so a later run can open it
  // there.
  QCOMPARE(adapterMacByDeviceValue(remote.macAddress, &found), QLatin1String(fixture::kAdapter));
  QVERIFY(found);
}

// The same station behind a second adapter must appear as its own record, and the adapter lookup
// by station MAC then gives the later adapter, BB.
void FlowTest::scanListsStationOfTwoAdaptersTwice() {
  FakeNetwork& net = FakeNetwork::get();
  net.adapters = {fixture::kAdapter, "02:00:00:00:00:BB"};
  FakeStation twin = net.stations[0];
  twin.adapterMac = "02:00:00:00:00:BB";
  // With ccoMac empty the fake's NW_INFO fails, and the twin record must still be built, just
  // without the CCo flag.
  twin.ccoMac.clear();  // NW_INFO fails there
  net.stations.push_back(twin);
  const QList<Devices> list = scan();
  QCOMPARE(list.size(), 4);
  QCOMPARE(list[3].macAddress, list[0].macAddress);
  QVERIFY(!list[3].isCCo);
  bool found = false;
  QCOMPARE(adapterMacByDeviceValue(list[0].macAddress, &found), QStringLiteral("02:00:00:00:00:BB"));
}

// The warning hook is swapped for a counter and put back afterwards, so the count shows exactly
// one warning and later tests keep the normal hook.
void FlowTest::scanWithoutAdapterWarnsAndCloses() {
  FakeNetwork& net = FakeNetwork::get();
  net.adapters.clear();
  int warnings = 0;
  const auto saved = wizardHooks().noInterfaceWarning;
  wizardHooks().noInterfaceWarning = [&] { ++warnings; };
  const QList<Devices> list = scan();
  wizardHooks().noInterfaceWarning = saved;
  QVERIFY(list.isEmpty());
  QCOMPARE(warnings, 1);
  // Even with no adapter to scan, the library is closed once.
  QCOMPARE(net.closeCalls, 1);
}

// Three empty answers then a full one gives 3 stations after 4 calls; four empty answers gives an
// empty list, also after 4 calls, so discovery is tried at most four times.
void FlowTest::scanRetriesDiscoveryFourTimes() {
  FakeNetwork& net = FakeNetwork::get();
  net.emptyDiscoveries = 3;
  QCOMPARE(scan().size(), 3);
  QCOMPARE(net.discoveryCalls, 4);

  net.emptyDiscoveries = 4;
  // The counter is zeroed by hand because init() does not run between the two halves of this test.
  net.discoveryCalls = 0;
  QVERIFY(scan().isEmpty());
  QCOMPARE(net.discoveryCalls, 4);
}

// The progress signal must come before the finish signal, and finishScan must carry all 3 records.
void FlowTest::scanThreadSignalsInOrder() {
  RunnableScan thread;
  QList<QString> order;
  connect(&thread, &scanThread::showProm, this, [&] { order << "showProm"; });
  connect(&thread, &scanThread::finishScan, this, [&](QList<Devices> l) {
    order << QStringLiteral("finishScan %1").arg(l.size());
  });
  thread.run();
  QCOMPARE(order, (QList<QString>{"showProm", "finishScan 3"}));
}

// The fake appends 20 extra values to every confirmation; getParameter is given 16 bytes of a
// 24-byte buffer filled with 0xEE, so any byte past 16 that changes shows an overrun.
void FlowTest::getParameterNeverOverflowsBuffer() {
  FakeNetwork& net = FakeNetwork::get();
  net.stations[0].extraValues = 20;
  Devices d;
  QVERIFY(d.openDevice(fixture::kAdapter, "00:1F:84:00:00:01"));
  unsigned char buf[24];
  std::memset(buf, 0xEE, sizeof buf);
  QVERIFY(d.getParameter(74, buf, 16));
  for (int i = 16; i < 24; ++i) QCOMPARE(buf[i], static_cast<unsigned char>(0xEE));
  // The remote's first key byte was set to 0 by the fixture, so it must arrive as 0 and not be
  // filled with anything else.
  QCOMPARE(buf[0], static_cast<unsigned char>(0));  // a key's zero byte stays zero
}

// With reads of 20 ms, a 512-byte block is taken to cost twice that, 40 ms, giving 512 * 1000 / 40
// = 12800 bytes per second.
void FlowTest::scanSuggestsTheTransferSpeed() {
  // The fastest answer counts: 20 ms, a block of 512 bytes in twice that.
  FakeNetwork::get().answerMs = 20;
  scan();
  QCOMPARE(scanBytesPerSecond(), 512.0 * 1000.0 / 40.0);
  // Answers that take no time tell nothing: the estimate is left alone.
  setScanBytesPerSecond(0);
  FakeNetwork::get().answerMs = 0;
  scan();
  QCOMPARE(scanBytesPerSecond(), 0.0);
}

// Full run over all three stations: the run reorders them to remote, CCo, local whatever the
// selection order, keeps each station's key, identifier, LED state and name, and sends three files
// per station.
void FlowTest::upgradeOrderAndSettingsKept() {
  FakeNetwork& net = FakeNetwork::get();
  const QList<Devices> scanned = scan();
  // Local first in the selection: the order of the run must not depend on it.
  setSelectedDevices({scanned[2], scanned[1], scanned[0]});
  // A copy of the stations before the run, to compare the settings they must keep.
  const std::vector<FakeStation> old = net.stations;

  RunnableUpgrade run;
  QSignalSpy num(&run, &upgradeThread::showNumLabel);
  QSignalSpy transferred(&run, &upgradeThread::showUpgradeFalseLabel);
  QSignalSpy complete(&run, &upgradeThread::upgradeComplete);
  run.run();

  QCOMPARE(num.size(), 3);
  for (int i = 0; i < 3; ++i) QCOMPARE(num[i][0].toInt(), i + 1);
  QCOMPARE(complete.size(), 1);
  // One close from the scan and one from the run.
  QCOMPARE(net.closeCalls, 2);
  const QList<Devices> done = summaryDevicesCopy();
  QCOMPARE(done.size(), 3);
  QCOMPARE(done[0].macAddress, QStringLiteral("00:1F:84:00:00:01"));
  QCOMPARE(done[1].macAddress, QStringLiteral("00:1F:84:00:00:02"));
  QCOMPARE(done[2].macAddress, QStringLiteral("00:1F:84:00:00:03"));
  QCOMPARE(done[0].firmwareVersion, QStringLiteral("A1B2C3D4RD400v2-2.3.1-EU"));

  // Per station, in run order: the folder the package unpacks into, the parameter file it must
  // send (RD100 NA uses the RD200v2 US one) and the model and region of its package.
  const char* folders[] = {"/upgrade/RD400v2/CE/", "/upgrade/RD200v2/NA/", "/upgrade/RD100/NA/"};
  const char* params[] = {"paramconfig.2_3_1.RD400v2_EU.bin", "paramconfig.2_3_1.RD200v2_US.bin",
                          "paramconfig.2_3_1.RD200v2_US.bin"};
  const char* packageOf[][2] = {{"RD400v2", "CE"}, {"RD200v2", "NA"}, {"RD100", "NA"}};
  for (int i = 0; i < 3; ++i) {
    const FakeStation& s = net.stations[i];
    QCOMPARE(upgradeResultOf(s.macText()), 2);
    QCOMPARE(s.nmk, old[i].nmk);
    QCOMPARE(s.nid, old[i].nid);
    QCOMPARE(devtext::ledStateFromWord(s.options), devtext::ledStateFromWord(old[i].options));
    QCOMPARE(s.name(), old[i].name());
    QCOMPARE(s.received.size(), size_t(3));
    // Sent from a private folder of the run, never from the package folder.
    const QString sentFrom = QString::fromStdString(s.received[0].first);
    QVERIFY2(!sentFrom.startsWith(root.path()), qPrintable(sentFrom));
    // The unpack folder is found as everything before "/upgrade/" in the sent path plus the
    // station's model and region folder; it must sit under an upgrade_utility- folder and be gone
    // after the run.
    const QString folder = sentFrom.left(sentFrom.indexOf(QLatin1String("/upgrade/"))) + QLatin1String(folders[i]);
    QVERIFY2(folder.contains("/upgrade_utility-"), qPrintable(folder));
    QVERIFY2(!QFileInfo::exists(folder), "the unpack folder is removed after the transfer");
    QCOMPARE(QString::fromStdString(s.received[0].first),
             folder + "fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin");
    // Each station gets the firmware image as type 0, the bin file as type 3 and the parameter
    // file as type 1, in that order.
    QCOMPARE(s.received[0].second, 0u);
    QCOMPARE(QString::fromStdString(s.received[1].first), folder + "bin_upgrade.2_3_1.MERID.bin");
    QCOMPARE(s.received[1].second, 3u);
    QCOMPARE(QString::fromStdString(s.received[2].first), folder + QLatin1String(params[i]));
    QCOMPARE(s.received[2].second, 1u);
    // The station got the package's own bytes.
    const char* const* p = packageOf[i];
    QVERIFY(s.receivedBytes[0] == fixture::packageFile(p[0], p[1], station::kFirmwareFile));
    QVERIFY(s.receivedBytes[1] == fixture::packageFile(p[0], p[1], station::kBinFile));
    QVERIFY(s.receivedBytes[2] == fixture::packageFile(p[0], p[1], params[i]));
  }
  // The version block stays as the new firmware wrote it.
  QCOMPARE(net.stations[0].identity[15], uint32_t('-'));
  // No name: one restart only.
  QCOMPARE(net.stations[2].restarts, 1);
  // The named remote is restarted twice, the unnamed local once.
  QCOMPARE(net.stations[0].restarts, 2);
  // Waits: remote 3 s + 1 s, CCo 3 s + 1 s, local 4 s + 3 s; the restart
  // waits in steps of a second, each step said on the page.
  QCOMPARE(waits(), (QList<int>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                1000, 3000}));
  QCOMPARE(transferred.size(), 3);
  for (const QList<QVariant>& args : transferred) QVERIFY(args[0].toBool());
}

// A model of one space is reported on the label as RD200v2 with the record's region, counted as a
// station, marked failed (1) without opening anything, and followed by a single 2000 ms pause.
void FlowTest::modelOfOneSpaceIsReportedWithoutTraffic() {
  Devices odd;
  odd.macAddress = "00:1F:84:00:00:09";
  odd.modelName = " ";
  odd.region = "CE";
  setSelectedDevices({odd});
  RunnableUpgrade run;
  QSignalSpy label(&run, &upgradeThread::showUpgradeLabel);
  QSignalSpy num(&run, &upgradeThread::showNumLabel);
  QSignalSpy complete(&run, &upgradeThread::upgradeComplete);
  run.run();
  QCOMPARE(label.size(), 1);
  QCOMPARE(label[0][0].toString(), QStringLiteral("RD200v2"));
  QCOMPARE(label[0][1].toString(), QStringLiteral("CE"));
  QCOMPARE(num.size(), 1);
  QCOMPARE(upgradeResultOf(odd.macAddress), 1);
  QCOMPARE(FakeNetwork::get().openCalls, 0);
  QCOMPARE(complete.size(), 1);
  QCOMPARE(waits(), QList<int>{2000});
}

// Only the local station is left and it names itself as CCo, so its record carries both flags; the
// run must number it, list it and send to it just once.
void FlowTest::stationBothLocalAndCcoHandledOnce() {
  FakeNetwork& net = FakeNetwork::get();
  net.stations[2].ccoMac = net.stations[2].macText().toStdString();
  net.stations.erase(net.stations.begin(), net.stations.begin() + 2);
  const QList<Devices> scanned = scan();
  QVERIFY(scanned[0].isLocal && scanned[0].isCCo);
  setSelectedDevices(scanned);
  RunnableUpgrade run;
  QSignalSpy num(&run, &upgradeThread::showNumLabel);
  run.run();
  QCOMPARE(num.size(), 1);
  QCOMPARE(summaryDevicesCopy().size(), 1);
  QCOMPARE(net.stations[0].received.size(), size_t(3));
}

// A MAC that was never scanned has no adapter: the run reports that station's transfer as false,
// marks it failed, still completes and closes once, and leaves the stations after it untouched and
// listed as skipped.
void FlowTest::remoteWithoutAdapterStillCompletes() {
  const QList<Devices> scanned = scan();
  Devices stranger = scanned[0];
  stranger.macAddress = "00:1F:84:00:00:77";  // never scanned
  setSelectedDevices({stranger, scanned[1], scanned[2]});
  RunnableUpgrade run;
  QSignalSpy transferred(&run, &upgradeThread::showUpgradeFalseLabel);
  QSignalSpy complete(&run, &upgradeThread::upgradeComplete);
  const int closes = FakeNetwork::get().closeCalls;
  run.run();
  QCOMPARE(complete.size(), 1);
  QCOMPARE(FakeNetwork::get().closeCalls, closes + 1);
  QCOMPARE(transferred.size(), 1);
  QVERIFY(!transferred[0][0].toBool());
  QCOMPARE(upgradeResultOf(stranger.macAddress), 1);
  // The stations after it were not reached: listed as skipped, untouched.
  QCOMPARE(summaryDevicesCopy().size(), 3);
  const QMap<QString, outcome::Station> outcomes = upgradeOutcomesCopy();
  for (int i : {1, 2}) {
    QCOMPARE(outcomes.value(scanned[i].macAddress).kind, outcome::Kind::Skipped);
    QCOMPARE(outcomes.value(scanned[i].macAddress).reason,
             QStringLiteral("not reached: the run ended at an earlier station"));
  }
  QVERIFY(FakeNetwork::get().stations[1].received.empty());
  QVERIFY(FakeNetwork::get().stations[2].received.empty());
}

// The name written back is cut to its first 24 characters; "A name much longer than " is exactly
// 24 including the trailing space, and the cut still counts as upgraded.
void FlowTest::longNameIsCutTo24() {
  FakeNetwork& net = FakeNetwork::get();
  QList<Devices> scanned = scan();
  scanned[0].deviceName = QStringLiteral("A name much longer than twenty-four");
  setSelectedDevices({scanned[0]});
  RunnableUpgrade run;
  run.run();
  QCOMPARE(net.stations[0].name(), std::string("A name much longer than "));
  QCOMPARE(upgradeResultOf(scanned[0].macAddress), 2);
}

// Package row 3 (RD400v2 CE) is removed from a second folder, so only the remote lacks a package;
// it fails (1) without being restarted or sent anything while the other two upgrade (2).
void FlowTest::missingPackageFailsOnlyItsStations() {
  QTemporaryDir partial;
  QVERIFY(fixture::packageArchives(partial.path()));
  QVERIFY(QFile::remove(packages::kvrPath(partial.path(), packages::table().at(3))));  // RD400v2 CE
  setPackageRoot(partial.path());
  setSelectedDevices(scan());
  RunnableUpgrade run;
  run.run();
  // The root is restored before the checks, because a failing QCOMPARE returns at once and would
  // otherwise leave later tests on the temporary folder.
  setPackageRoot(root.path());
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 1);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 2);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 2);
  // Nothing was read or written: the station was not contacted.
  QCOMPARE(FakeNetwork::get().stations[0].restarts, 0);
  QVERIFY(FakeNetwork::get().stations[0].received.empty());
}

// The CCo refuses the upgrade: it alone fails, the run goes on, and the second of the three
// transfer signals is false.
void FlowTest::refusedTransferGivesNo() {
  FakeNetwork::get().stations[1].acceptUpgrade = false;
  setSelectedDevices(scan());
  RunnableUpgrade run;
  QSignalSpy transferred(&run, &upgradeThread::showUpgradeFalseLabel);
  run.run();
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 1);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 2);
  QCOMPARE(transferred.size(), 3);
  QVERIFY(!transferred[1][0].toBool());
}

// A restart that fails is shown on the reboot label as false, but the station still counts as
// upgraded.
void FlowTest::failedRestartIsReportedOnly() {
  FakeNetwork::get().stations[0].restartOk = false;
  setSelectedDevices({scan()[0]});
  RunnableUpgrade run;
  QSignalSpy reboot(&run, &upgradeThread::showRebootLabel);
  run.run();
  QCOMPARE(reboot.size(), 1);
  QVERIFY(!reboot[0][0].toBool());
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
}

// Each row breaks one parameter the run reads before sending: a key of 16 bytes (74), an
// identifier of 7 (73), one 4-byte option word (122) or a 64-byte version and name block (75);
// values of -1 keeps the count and gives 1-byte values instead.
void FlowTest::incompleteBackupSendsNothing_data() {
  QTest::addColumn<int>("param");
  QTest::addColumn<int>("values");  // how many come back; -1: right count, wrong width
  QTest::addColumn<QString>("reason");
  QTest::newRow("half a key") << 74 << 8
      << "settings not saved, nothing sent: network key (parameter 74) came back with 8 of 16 bytes";
  QTest::newRow("key too long") << 74 << 17
      << "settings not saved, nothing sent: network key (parameter 74) came back with 17 of 16 bytes";
  QTest::newRow("short identifier") << 73 << 6
      << "settings not saved, nothing sent: network identifier (parameter 73) came back with 6 of 7 bytes";
  QTest::newRow("no option word") << 122 << 0
      << "settings not saved, nothing sent: option word (parameter 122) came back with 0 of 1 values";
  QTest::newRow("option word in bytes") << 122 << -1
      << "settings not saved, nothing sent: option word (parameter 122) came back with 1-byte values "
         "instead of 4-byte";
  QTest::newRow("short identity") << 75 << 40
      << "settings not saved, nothing sent: version and name (parameter 75) came back with 40 of 64 bytes";
}

void FlowTest::incompleteBackupSendsNothing() {
  QFETCH(int, param);
  QFETCH(int, values);
  QFETCH(QString, reason);
  FakeNetwork& net = FakeNetwork::get();
  // The fault is set after the scan, so the scan reads the parameters whole and only the run's
  // backup sees the short or wrong-width answer.
  const QList<Devices> scanned = scan();  // the scan reads 75 whole
  FakeStation& cco = net.stations[1];
  const uint16_t id = static_cast<uint16_t>(param);
  // A negative count selects the width fault through paramWidth; otherwise shortParams limits the
  // answer to that many values.
  if (values < 0)
    cco.paramWidth[id] = 1;
  else
    cco.shortParams[id] = values;
  // A full copy of the CCo before the run, to show that nothing on it was written.
  const FakeStation before = cco;
  setSelectedDevices(scanned);
  RunnableUpgrade run;
  QSignalSpy reasons(&run, &upgradeThread::showFailureReason);
  run.run();
  // Nothing sent, nothing written: the station keeps its key and firmware.
  QVERIFY(cco.received.empty());
  QCOMPARE(cco.nmk, before.nmk);
  QCOMPARE(cco.nid, before.nid);
  QCOMPARE(cco.identity, before.identity);
  QCOMPARE(cco.restarts, 0);
  QCOMPARE(upgradeResultOf(cco.macText()), 1);
  QCOMPARE(upgradeDetailsCopy().value(cco.macText()), reason);
  QCOMPARE(reasons.size(), 1);
  QCOMPARE(reasons[0][0].toString(), reason);
  // The run went on with the others.
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 2);
  QCOMPARE(summaryDevicesCopy().size(), 3);
}

// The firmware image has 121 blocks, so a silence from block 62 names block 62 of 121, a silence
// from 0 is told as the start, and a refusal at block 3 carries the station's text.
void FlowTest::transferFailureSaysWhereAndWhy_data() {
  QTest::addColumn<int>("silentFrom");
  QTest::addColumn<int>("refuseAt");
  QTest::addColumn<QString>("reason");
  QTest::newRow("silent mid-transfer") << 62 << -1
                                       << "no answer at block 62 of 121 of the firmware image";
  QTest::newRow("silent at the start") << 0 << -1 << "no answer at the start of the firmware image";
  QTest::newRow("refusal text") << -1 << 3
      << "the station refused the firmware image at block 3 of 121: Flash write error";
}

void FlowTest::transferFailureSaysWhereAndWhy() {
  QFETCH(int, silentFrom);
  QFETCH(int, refuseAt);
  QFETCH(QString, reason);
  // The packages' firmware image has 120 full blocks and a short one.
  QCOMPARE(fixture::packageFile("RD200v2", "NA", station::kFirmwareFile).size(), size_t(120 * 512 + 77));
  FakeStation& cco = FakeNetwork::get().stations[1];
  cco.silentFromBlock = silentFrom;
  cco.refuseAtBlock = refuseAt;
  cco.refusalText = "Flash write error";
  setSelectedDevices(scan());
  RunnableUpgrade run;
  QSignalSpy percent(&run, &upgradeThread::showTransferProgress);
  QSignalSpy reasons(&run, &upgradeThread::showFailureReason);
  run.run();
  QCOMPARE(upgradeResultOf(cco.macText()), 1);
  QCOMPARE(upgradeDetailsCopy().value(cco.macText()), reason);
  QCOMPARE(reasons.size(), 1);
  QCOMPARE(reasons[0][0].toString(), reason);
  QVERIFY(cco.received.empty());
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 2);
  // The local station, which had no fault, must have no detail text at all.
  QVERIFY(upgradeDetailsCopy().value("00:1F:84:00:00:03").isEmpty());
}

// The RD200v2 NA archive is removed and the RD100 NA archive replaced by plain text, so the CCo
// and the local station fail on their packages before they are opened, and only the remote is
// opened.
void FlowTest::stationWithoutPackageIsNotContacted() {
  QTemporaryDir partial;
  QVERIFY(fixture::packageArchives(partial.path()));
  QVERIFY(QFile::remove(packages::kvrPath(partial.path(), packages::table().at(0))));  // RD200v2 NA
  // RD100 NA: a file under the archive's name that is no archive.
  QFile broken(packages::kvrPath(partial.path(), packages::table().at(2)));
  QVERIFY(broken.open(QIODevice::WriteOnly));
  broken.write("this is no archive");
  broken.close();
  setPackageRoot(partial.path());
  FakeNetwork& net = FakeNetwork::get();
  const QList<Devices> scanned = scan();
  setSelectedDevices(scanned);
  const int opens = net.openCalls;
  RunnableUpgrade run;
  run.run();
  setPackageRoot(root.path());
  const QMap<QString, QString> details = upgradeDetailsCopy();
  QCOMPARE(details.value("00:1F:84:00:00:02"),
           QStringLiteral("no package: upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US("
                          "RD200v2 NA).kvr missing"));
  QCOMPARE(details.value("00:1F:84:00:00:03"),
           QStringLiteral("package refused: not an archive that can be read: Unrecognized archive format"));
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 1);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 1);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
  // Only the remote station was opened.
  QCOMPARE(net.openCalls, opens + 1);
  QCOMPARE(summaryDevicesCopy().size(), 3);
}

// The CCo already runs 2.3.1: without force it is left alone, noted as up to date, and still
// counts as a success (2); with force for all it is sent its three files.
void FlowTest::upToDateStationIsLeftAloneUnlessForced() {
  FakeNetwork& net = FakeNetwork::get();
  net.stations[1].setVersion("V0.2.0.9RD200v2-2.3.1-NA");  // the CCo already runs the package's version
  for (const bool force : {false, true}) {
    // Each pass clears the wizard state and the CCo's received list by hand, since init() runs
    // once per test, not per pass.
    resetWizardState();
    net.stations[1].received.clear();
    setForceAll(force);
    setSelectedDevices(scan());
    RunnableUpgrade run;
    QSignalSpy upToDate(&run, &upgradeThread::showUpToDate);
    run.run();
    // Force is switched off right after the run, before the checks, so a failing check cannot
    // leave it on.
    setForceAll(false);
    QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 2);
    QCOMPARE(net.stations[1].received.size(), force ? size_t(3) : size_t(0));
    QCOMPARE(upgradeNotesCopy().value("00:1F:84:00:00:02"), force ? QString() : QStringLiteral("up to date"));
    QCOMPARE(upToDate.size(), force ? 0 : 1);
    QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
    QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 2);
  }
  // Ticked on the list page: that station only.
  resetWizardState();
  net.stations[1].received.clear();
  setForcedStations({"00:1F:84:00:00:02"});
  setSelectedDevices(scan());
  RunnableUpgrade run;
  run.run();
  QCOMPARE(net.stations[1].received.size(), size_t(3));
}

// For every hostile archive case, the CCo's package is replaced by that archive; the run must
// refuse it with the case's reason before opening the CCo, leave nothing in TMPDIR and leave the
// package folder exactly as listed before.
void FlowTest::hostilePackageIsRefusedBeforeTheStationIsContacted() {
  const packages::Row& rd200na = packages::table().at(0);  // the CCo's package
  const station::Package& p = *station::findPackage("RD200v2", "NA");
  for (const testpkg::HostileCase& c : testpkg::hostileCases()) {
    QTemporaryDir pkg, tmp;
    QVERIFY(fixture::packageArchives(pkg.path()));
    const QString archive = packages::kvrPath(pkg.path(), rd200na);
    QVERIFY(QFile::remove(archive));
    QVERIFY2(testpkg::makeHostile(c.name, p, QFile::encodeName(archive).toStdString()), c.name);
    const QStringList before = QDir(pkg.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    setPackageRoot(pkg.path());
    // TMPDIR points at an empty folder of this pass, so anything the unpacking leaves behind shows
    // in the check below.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    resetWizardState();
    // The network is rebuilt in each pass so that open calls and received lists start from this
    // pass.
    fixture::threeStations();
    FakeNetwork& net = FakeNetwork::get();
    setSelectedDevices(scan());
    const int opens = net.openCalls;
    RunnableUpgrade run;
    run.run();
    qunsetenv("TMPDIR");
    setPackageRoot(root.path());
    const QString detail = upgradeDetailsCopy().value("00:1F:84:00:00:02");
    QVERIFY2(detail.startsWith(QStringLiteral("package refused: ")) && detail.contains(QLatin1String(c.reason)),
             qPrintable(QLatin1String(c.name) + ": " + detail));
    QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 1);
    QVERIFY(net.stations[1].received.empty());
    QCOMPARE(net.openCalls, opens + 2);  // the other two only
    QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
    // Nothing left behind, the package folder as it was.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(pkg.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
  }
}

// The local station goes silent once restarted; it fails with its own detail while the CCo,
// handled before it, still counts as upgraded.
void FlowTest::silentAfterRestartIsAFailure() {
  FakeNetwork::get().stations[2].silentAfterRestart = true;  // local, no name
  setSelectedDevices(scan());
  RunnableUpgrade run;
  run.run();
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 1);
  QCOMPARE(upgradeDetailsCopy().value("00:1F:84:00:00:03"),
           QStringLiteral("did not come back after restart"));
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 2);
}

// Checks the text lines that name each station, the block lines of the firmware image, and that
// the bar only climbs within a station.
void FlowTest::progressNamesTheStationAndCountsBlocks() {
  setSelectedDevices(scan());
  RunnableUpgrade run;
  QSignalSpy lines(&run, &upgradeThread::showStationLabel);
  // One sequence of bar values with a -1 where a station starts; the run is
  // called on this thread, so the order of the signals is kept.
  QList<int> values;
  connect(&run, &upgradeThread::showClearLabel, this, [&] { values << -1; });
  connect(&run, &upgradeThread::showTransferProgress, this, [&](int v) { values << v; });
  QStringList transferLines;
  connect(&run, &upgradeThread::showTransferLine, this, [&](const QString& t) { transferLines << t; });
  run.run();
  QVERIFY(transferLines.contains(QStringLiteral("sending the firmware image: block 62 of 121")));
  QVERIFY(transferLines.contains(QStringLiteral("sending the firmware image: block 121 of 121")));
  QVERIFY(!transferLines.contains(QStringLiteral("sending the firmware image: block 122 of 121")));
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines[0][0].toString(), QStringLiteral("Station 1 of 3: Living room (00:1F:84:00:00:01)"));
  QCOMPARE(lines[1][0].toString(), QStringLiteral("Station 2 of 3: Office (00:1F:84:00:00:02)"));
  // A station without a name is shown by its MAC alone.
  QCOMPARE(lines[2][0].toString(), QStringLiteral("Station 3 of 3: 00:1F:84:00:00:03"));
  // Per station the bar climbs over the files and the steps after them,
  // never back, and stops short of 100 until the page says it is done.
  int last = -1;
  int climbs = 0;
  for (int v : values) {
    if (v == -1) {
      last = -1;
      continue;
    }
    QVERIFY2(v > last && v < 100, qPrintable(QString::number(v)));
    last = v;
    ++climbs;
  }
  // More than 30 steps over three stations, so the bar follows the blocks and steps rather than
  // jumping a few times.
  QVERIFY(climbs > 3 * 10);  // blocks of the files and the steps, not a few jumps
}

// Only the ticked stations are run and numbered, in run order (01 before 03) although ticked as
// 03, 01; the unticked CCo is not contacted, is skipped as not selected, counts as failed (1) and
// is listed last.
void FlowTest::selectionIsHonoured() {
  const QList<Devices> scanned = scan();
  setSelectedDevices(scanned);
  // The CCo unticked: the remote and the local station only.
  setChosenStations({"00:1F:84:00:00:03", "00:1F:84:00:00:01"});
  RunnableUpgrade run;
  QSignalSpy lines(&run, &upgradeThread::showStationLabel);
  run.run();
  FakeNetwork& net = FakeNetwork::get();
  QVERIFY(net.stations[1].received.empty());
  QCOMPARE(net.stations[1].restarts, 0);
  QCOMPARE(net.stations[0].received.size(), size_t(3));
  QCOMPARE(net.stations[2].received.size(), size_t(3));
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0][0].toString(), QStringLiteral("Station 1 of 2: Living room (00:1F:84:00:00:01)"));
  QCOMPARE(lines[1][0].toString(), QStringLiteral("Station 2 of 2: 00:1F:84:00:00:03"));
  const QMap<QString, outcome::Station> outcomes = upgradeOutcomesCopy();
  QCOMPARE(outcome::statusText(outcomes.value("00:1F:84:00:00:02")),
           QStringLiteral("Skipped: not selected"));
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 1);
  // Listed after the run's stations.
  QCOMPARE(summaryDevicesCopy().last().macAddress, QStringLiteral("00:1F:84:00:00:02"));
}

// An empty fault means the CCo is left as it is; each other fault string is read by the test below
// to set up one case.
void FlowTest::eachOutcomeFromItsCase_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("status");
  QTest::newRow("upgraded") << "" << "Upgraded";
  QTest::newRow("up to date") << "up to date" << "Up to date";
  QTest::newRow("skipped") << "no package"
      << "Skipped: no package: upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 "
         "NA).kvr missing";
  QTest::newRow("refused at block 3") << "refuse" << "Failed: still on A1B2C3D4RD200v2-2.3.0-NA, safe to retry";
  QTest::newRow("silent after restart") << "silent"
      << "Not back after restart: power-cycle it, then run again";
}

void FlowTest::eachOutcomeFromItsCase() {
  QFETCH(QString, fault);
  QFETCH(QString, status);
  FakeStation& cco = FakeNetwork::get().stations[1];
  // Declared outside the if, so the partial package folder still exists while the run reads it.
  QTemporaryDir partial;
  if (fault == "up to date") cco.setVersion("V0.2.0.9RD200v2-2.3.1-NA");
  if (fault == "refuse") {
    cco.refuseAtBlock = 3;
    cco.refusalText = "Flash write error";
  }
  if (fault == "silent") cco.silentAfterRestart = true;
  if (fault == "no package") {
    QVERIFY(fixture::packageArchives(partial.path()));
    QVERIFY(QFile::remove(packages::kvrPath(partial.path(), packages::table().at(0))));
    setPackageRoot(partial.path());
  }
  setSelectedDevices(scan());
  RunnableUpgrade run;
  run.run();
  setPackageRoot(root.path());
  const QList<Devices> done = summaryDevicesCopy();
  const QMap<QString, outcome::Station> outcomes = upgradeOutcomesCopy();
  QCOMPARE(outcome::statusText(outcomes.value(cco.macText())), status);
  // The rows follow the summary order, remote, CCo, local; column 1 holds the MAC and column 3 the
  // status text.
  const QList<QStringList> rows = summaryRows(done, upgradeResultsCopy(), upgradeDetailsCopy(),
                                              upgradeNotesCopy(), outcomes);
  QCOMPARE(rows.size(), 3);
  QCOMPARE(rows[1][1], cco.macText());
  QCOMPARE(rows[1][3], status);
  // The others upgraded whatever became of the CCo.
  QCOMPARE(rows[0][3], QStringLiteral("Upgraded"));
  QCOMPARE(rows[2][3], QStringLiteral("Upgraded"));
}

// The local station never comes back, so its wait after the restart counts 0 to 59 seconds of 60
// and ends without a 60 line; the CCo's restart counts up to 2 s of 3 and the local's up to 3 s of
// 4.
void FlowTest::waitsSayWhatAndHowLong() {
  FakeNetwork::get().stations[2].silentAfterRestart = true;  // local, no name
  setSelectedDevices(scan());
  RunnableUpgrade run;
  QStringList texts;
  connect(&run, &upgradeThread::showWaiting, this, [&](const QString& t) { texts << t; });
  run.run();
  QVERIFY(texts.contains(QStringLiteral("waiting for Office to restart: 2 s of 3")));
  QVERIFY(texts.contains(QStringLiteral("waiting for 00:1F:84:00:00:03 to restart: 3 s of 4")));
  QVERIFY(texts.contains(QStringLiteral("waiting for 00:1F:84:00:00:03 to come back: 0 s of 60")));
  QVERIFY(texts.contains(QStringLiteral("waiting for 00:1F:84:00:00:03 to come back: 59 s of 60")));
  QVERIFY(!texts.contains(QStringLiteral("waiting for 00:1F:84:00:00:03 to come back: 60 s of 60")));
  // The last text is empty, clearing the waiting line when the run ends.
  QCOMPARE(texts.last(), QString());  // nothing is waited for at the end
  QCOMPARE(upgradeOutcomesCopy().value("00:1F:84:00:00:03").kind, outcome::Kind::NotBack);
}

// Runs the tests without a GUI application; the moc include is needed because FlowTest is declared
// in this .cpp file with Q_OBJECT.
QTEST_GUILESS_MAIN(FlowTest)
#include "tst_flow.moc"
