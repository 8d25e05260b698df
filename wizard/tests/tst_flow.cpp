// Scan and upgrade run against stand-in stations.
#include <QSignalSpy>
#include <QtTest>
#include <cstring>

#include "device_text.h"
#include "devices.h"
#include "scanthread.h"
#include "station_fixture.h"
#include "upgradethread.h"
#include "wizard_state.h"

namespace {

struct RunnableUpgrade : upgradeThread {
  using upgradeThread::run;
};
struct RunnableScan : scanThread {
  using scanThread::run;
};

QList<Devices> scan() {
  Devices d;
  return d.getAllDevices();
}

}  // namespace

class FlowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();

  void scanBuildsOneRecordPerStation();
  void scanListsStationOfTwoAdaptersTwice();
  void scanWithoutAdapterWarnsAndCloses();
  void scanRetriesDiscoveryFourTimes();
  void scanThreadSignalsInOrder();
  void getParameterNeverOverflowsBuffer();

  void upgradeOrderAndSettingsKept();
  void modelOfOneSpaceIsReportedWithoutTraffic();
  void stationBothLocalAndCcoHandledOnce();
  void remoteWithoutAdapterStillCompletes();
  void longNameIsCutTo24();
  void missingPackageFailsOnlyItsStations();
  void refusedTransferGivesNo();
  void failedRestartIsReportedOnly();

 private:
  QList<int> waits;
  QTemporaryDir root;
};

void FlowTest::initTestCase() {
  setRavlinkApi(fakeRavlinkApi());
  wizardHooks().sleepMs = [this](int ms) { waits.append(ms); };
  fixture::unpackedPackages(root.path());
  setPackageRoot(root.path());
}

void FlowTest::init() {
  resetWizardState();
  fixture::threeStations();
  waits.clear();
}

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
  QCOMPARE(list[2].deviceName, QString());
  bool found = false;
  QCOMPARE(adapterMacByDeviceValue(remote.macAddress, &found), QLatin1String(fixture::kAdapter));
  QVERIFY(found);
}

void FlowTest::scanListsStationOfTwoAdaptersTwice() {
  FakeNetwork& net = FakeNetwork::get();
  net.adapters = {fixture::kAdapter, "02:00:00:00:00:BB"};
  FakeStation twin = net.stations[0];
  twin.adapterMac = "02:00:00:00:00:BB";
  twin.ccoMac.clear();  // NW_INFO fails there
  net.stations.push_back(twin);
  const QList<Devices> list = scan();
  QCOMPARE(list.size(), 4);
  QCOMPARE(list[3].macAddress, list[0].macAddress);
  QVERIFY(!list[3].isCCo);
  bool found = false;
  QCOMPARE(adapterMacByDeviceValue(list[0].macAddress, &found), QStringLiteral("02:00:00:00:00:BB"));
}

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
  QCOMPARE(net.closeCalls, 1);
}

void FlowTest::scanRetriesDiscoveryFourTimes() {
  FakeNetwork& net = FakeNetwork::get();
  net.emptyDiscoveries = 3;
  QCOMPARE(scan().size(), 3);
  QCOMPARE(net.discoveryCalls, 4);

  net.emptyDiscoveries = 4;
  net.discoveryCalls = 0;
  QVERIFY(scan().isEmpty());
  QCOMPARE(net.discoveryCalls, 4);
}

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

void FlowTest::getParameterNeverOverflowsBuffer() {
  FakeNetwork& net = FakeNetwork::get();
  net.stations[0].extraValues = 20;
  Devices d;
  QVERIFY(d.openDevice(fixture::kAdapter, "00:1F:84:00:00:01"));
  unsigned char buf[24];
  std::memset(buf, 0xEE, sizeof buf);
  QVERIFY(d.getParameter(74, buf, 16));
  for (int i = 16; i < 24; ++i) QCOMPARE(buf[i], static_cast<unsigned char>(0xEE));
  QCOMPARE(buf[0], static_cast<unsigned char>(0));  // a key's zero byte stays zero
}

void FlowTest::upgradeOrderAndSettingsKept() {
  FakeNetwork& net = FakeNetwork::get();
  const QList<Devices> scanned = scan();
  // Local first in the selection: the order of the run must not depend on it.
  setSelectedDevices({scanned[2], scanned[1], scanned[0]});
  const std::vector<FakeStation> old = net.stations;

  RunnableUpgrade run;
  QSignalSpy num(&run, &upgradeThread::showNumLabel);
  QSignalSpy transferred(&run, &upgradeThread::showUpgradeFalseLabel);
  QSignalSpy complete(&run, &upgradeThread::upgradeComplete);
  run.run();

  QCOMPARE(num.size(), 3);
  for (int i = 0; i < 3; ++i) QCOMPARE(num[i][0].toInt(), i + 1);
  QCOMPARE(complete.size(), 1);
  QCOMPARE(net.closeCalls, 2);
  const QList<Devices> done = summaryDevicesCopy();
  QCOMPARE(done.size(), 3);
  QCOMPARE(done[0].macAddress, QStringLiteral("00:1F:84:00:00:01"));
  QCOMPARE(done[1].macAddress, QStringLiteral("00:1F:84:00:00:02"));
  QCOMPARE(done[2].macAddress, QStringLiteral("00:1F:84:00:00:03"));
  QCOMPARE(done[0].firmwareVersion, QStringLiteral("A1B2C3D4RD400v2-2.3.1-EU"));

  const char* folders[] = {"/upgrade/RD400v2/CE/", "/upgrade/RD200v2/NA/", "/upgrade/RD100/NA/"};
  const char* params[] = {"paramconfig.2_3_1.RD400v2_EU.bin", "paramconfig.2_3_1.RD200v2_US.bin",
                          "paramconfig.2_3_1.RD200v2_US.bin"};
  for (int i = 0; i < 3; ++i) {
    const FakeStation& s = net.stations[i];
    QCOMPARE(upgradeResultOf(s.macText()), 2);
    QCOMPARE(s.nmk, old[i].nmk);
    QCOMPARE(s.nid, old[i].nid);
    QCOMPARE(devtext::ledStateFromWord(s.options), devtext::ledStateFromWord(old[i].options));
    QCOMPARE(s.name(), old[i].name());
    const QString folder = root.path() + QLatin1String(folders[i]);
    QCOMPARE(s.received.size(), size_t(3));
    QCOMPARE(QString::fromStdString(s.received[0].first),
             folder + "fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin");
    QCOMPARE(s.received[0].second, 0u);
    QCOMPARE(QString::fromStdString(s.received[1].first), folder + "bin_upgrade.2_3_1.MERID.bin");
    QCOMPARE(s.received[1].second, 3u);
    QCOMPARE(QString::fromStdString(s.received[2].first), folder + QLatin1String(params[i]));
    QCOMPARE(s.received[2].second, 1u);
  }
  // The version block stays as the new firmware wrote it.
  QCOMPARE(net.stations[0].identity[15], uint32_t('-'));
  // No name: one restart only.
  QCOMPARE(net.stations[2].restarts, 1);
  QCOMPARE(net.stations[0].restarts, 2);
  // Waits: remote 3 s + 1 s, CCo 3 s + 1 s, local 4 s + 3 s.
  QCOMPARE(waits, (QList<int>{3000, 1000, 3000, 1000, 4000, 3000}));
  QCOMPARE(transferred.size(), 3);
  for (const QList<QVariant>& args : transferred) QVERIFY(args[0].toBool());
}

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
  QCOMPARE(waits, QList<int>{2000});
}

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
  QCOMPARE(summaryDevicesCopy().size(), 1);
  QVERIFY(FakeNetwork::get().stations[1].received.empty());
}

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

void FlowTest::missingPackageFailsOnlyItsStations() {
  QTemporaryDir partial;
  fixture::unpackedPackages(partial.path());
  QVERIFY(QDir(partial.path() + "/upgrade/RD400v2/CE").removeRecursively());
  setPackageRoot(partial.path());
  setSelectedDevices(scan());
  RunnableUpgrade run;
  run.run();
  setPackageRoot(root.path());
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 1);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 2);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:03"), 2);
  // Its settings were read but nothing was written.
  QCOMPARE(FakeNetwork::get().stations[0].restarts, 0);
}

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

QTEST_GUILESS_MAIN(FlowTest)
#include "tst_flow.moc"
