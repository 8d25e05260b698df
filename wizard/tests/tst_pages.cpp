// SPDX-License-Identifier: BSD-3-Clause
// The pages and the unattended mode, on the offscreen platform with
// stand-in stations.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "autopilot.h"
#include "outcome.h"
#include "page_flags.h"
#include "report.h"
#include "listinfordlg.h"
#include "processdlg.h"
#include "station_fixture.h"
#include "summarydlg.h"
#include "upgradetool.h"
#include "support/fake_client_clock.h"
#include "wizard_state.h"

namespace {

// Reads every column of top-level row i, in column order, so a whole row can be compared in one
// QCOMPARE and a mismatch prints all its cells at once; i must be below topLevelItemCount().
QStringList treeRow(QTreeWidget* tree, int i) {
  QStringList row;
  for (int c = 0; c < tree->columnCount(); ++c) row << tree->topLevelItem(i)->text(c);
  return row;
}

// Looks a descendant up by object name and stops the whole test binary with qFatal when none
// matches, so a renamed widget shows up as a named message instead of a null pointer being used
// further down.
template <typename T>
T* child(QWidget* page, const char* name) {
  T* w = page->findChild<T*>(QLatin1String(name));
  if (w == nullptr) qFatal("no widget %s", name);
  return w;
}

// Collects what was written to a tmpfile: the flush pushes out stdio's buffered output, and the
// rewind moves back from the write position at the end; reading then goes in 256-byte chunks until
// fread returns 0.
QString readAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  QByteArray text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, static_cast<qsizetype>(n));
  return QString::fromLocal8Bit(text);
}

}  // namespace

// QtTest runs each private slot as one case, calls initTestCase once before all of them and init
// before every case.
class PagesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();

  void welcomePageTexts();
  void listShowsOneRowPerStationButKeepsAll();
  void listSaysWhatEachStationGets();
  void emptyScanLeavesNextDisabled();
  void refreshDisablesAndRescansAfterOneSecond();
  void noAdapterWarningShownByGuiThread();
  void listPageWaitsForRunningScanBeforeClosing();
  void progressLabelsAndBar();
  void progressPageLeavesThePackageFolderAlone();
  void summaryRowsAndNo();
  void autoRunAllUpgraded();
  void autoRunWithFailure();
  void autoRunWithoutStation();
  void autoCheckStopsAtTheList();
  void listOrderIsTheRunsOrderAndSelectionIsHonoured();
  void nextDisabledWithTheReason();
  void progressBarNeverGoesBackAndTurnsRed();
  void pagesShareOneSizeThatFits();
  void silentTransferIsSaidWhileWaiting();
  void welcomeSaysWhatThePackageFolderHolds();

 private:
  // Holds the package archives and, unless a folder is named in the environment, the screenshots;
  // it is removed with the test object.
  QTemporaryDir root;
  // Folder the pages save their PNG files to; autoRunAllUpgraded checks that one file per page
  // appears here.
  QString shots;
  // Drives a whole unattended run from the welcome page and detaches the pilot again afterwards.
  void runAuto(AutoPilot& pilot);
};

namespace {
// The upgrade run's pauses pass at once.
fake::ClientClock pauses;
}  // namespace

void PagesTest::initTestCase() {
  // Installed once, before any page is built, so every case talks to the network through the same
  // API.
  setRavlinkApi(fakeRavlinkApi());
  // Lets QList<Devices> travel through queued signal connections, which need the type registered
  // by name.
  qRegisterMetaType<QList<Devices>>("QList<Devices>");
  client::setClock(&pauses);
  // Without this, closing or destroying the last visible page would quit the application, and
  // later cases wait on that same event loop.
  qApp->setQuitOnLastWindowClosed(false);
  // Pages are saved as PNG files when this is set; keep them if asked to.
  shots = qEnvironmentVariable("WIZARD_TEST_SCREENSHOTS");
  // With no folder given, the shots go under root and vanish with it.
  if (shots.isEmpty()) shots = root.path() + "/shots";
  // The pages read this variable, so it is set here, before the first page exists.
  qputenv("RAVLINK_SCREENSHOT_DIR", shots.toLocal8Bit());
}

void PagesTest::init() {
  // Each case starts from cleared wizard state, the three stations of the fixture and a package
  // folder holding every archive, so cases cannot leak into each other.
  resetWizardState();
  fixture::threeStations();
  setPackageRoot(root.path());
  QVERIFY(fixture::packageArchives(root.path()));
}

void PagesTest::welcomePageTexts() {
  upgradeTool welcome;
  QCOMPARE(welcome.windowTitle(), QStringLiteral("Vantore"));
  QCOMPARE(child<QLabel>(&welcome, "m_label2")->text(),
           QStringLiteral("To prevent upgrade failure, do not unplug the Powerline units or the "
                          "Ethernet cable. "));
  QCOMPARE(child<QLabel>(&welcome, "m_label4_6")->text(), QStringLiteral("RD300v2 V0.2.0.8CE"));
  QCOMPARE(child<QPushButton>(&welcome, "m_upCloseBtn")->text(), QStringLiteral("Cancel"));
  // The welcome window offers close but no minimise.
  QVERIFY(!(welcome.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(welcome.windowFlags() & Qt::WindowCloseButtonHint);
}

void PagesTest::listShowsOneRowPerStationButKeepsAll() {
  FakeNetwork& net = FakeNetwork::get();
  // A second adapter sees a copy of station 0, so one station is found twice under different
  // adapter MACs.
  net.adapters.push_back("02:00:00:00:00:BB");
  FakeStation twin = net.stations[0];
  twin.adapterMac = "02:00:00:00:00:BB";
  net.stations.push_back(twin);

  listInforDlg page;
  auto* next = child<QPushButton>(&page, "m_listNextBtn");
  auto* refresh = child<QPushButton>(&page, "m_listRefreshBtn");
  // Both buttons stay off until the first scan has finished.
  QVERIFY(!next->isEnabled());
  QVERIFY(!refresh->isEnabled());
  page.show();
  QTRY_VERIFY(next->isEnabled());
  QVERIFY(refresh->isEnabled());
  auto* tree = child<QTreeWidget>(&page, "m_inforTree");
  // Three rows for four sightings: the list shows each station once.
  QCOMPARE(tree->topLevelItemCount(), 3);
  // Columns: model, name, region, MAC, firmware version, role, order and what the station will
  // get.
  QCOMPARE(treeRow(tree, 0),
           (QStringList{"RD400v2", "Living room", "CE", "00:1F:84:00:00:01",
                        "A1B2C3D4RD400v2-2.3.0-EU", "remote", "1",
                        "V0.2.0.8 from upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU("
                        "RD400v2 CE).kvr"}));
  // The selection still keeps every sighting, one entry per adapter.
  QCOMPARE(selectedDevicesCopy().size(), 4);
  QCOMPARE(tree->headerItem()->text(4), QStringLiteral("Firmware Version"));
}

void PagesTest::listSaysWhatEachStationGets() {
  // The CCo's package (RD200v2 NA) is missing.
  QVERIFY(QFile::remove(packages::kvrPath(root.path(), packages::table().at(0))));
  // An unknown model name makes station 2 unsupported.
  FakeNetwork::get().stations[2].setVersion("A1B2C3D4RD999-2.3.0-NA");
  {
    listInforDlg page;
    page.show();
    QTRY_VERIFY(child<QPushButton>(&page, "m_listNextBtn")->isEnabled());
    auto* tree = child<QTreeWidget>(&page, "m_inforTree");
    QCOMPARE(tree->headerItem()->text(report::kListUpgrade), QStringLiteral("Upgrade"));
    QVERIFY(treeRow(tree, 0).last().startsWith("V0.2.0.8 from "));
    QCOMPARE(treeRow(tree, 1).last(),
             QStringLiteral("skipped: no package: upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT."
                            "RD200v2_US(RD200v2 NA).kvr missing"));
    QCOMPARE(treeRow(tree, 2).last(), QStringLiteral("skipped: model not supported"));
    // While the folder exists, the folder label stays hidden.
    QVERIFY(child<QLabel>(&page, "m_packageLabel")->isHidden());
  }
  // No folder at all: said once above the buttons; Refresh stays usable.
  const QString missing = root.path() + "/no-such-folder";
  setPackageRoot(missing);
  listInforDlg page;
  page.show();
  QTRY_VERIFY(child<QPushButton>(&page, "m_listRefreshBtn")->isEnabled());
  auto* label = child<QLabel>(&page, "m_packageLabel");
  QVERIFY(label->isVisible());
  QVERIFY(label->text().contains(missing));
  auto* tree = child<QTreeWidget>(&page, "m_inforTree");
  // Every row then gives the same reason.
  QCOMPARE(treeRow(tree, 0).last(), QStringLiteral("skipped: no package folder"));
}

void PagesTest::emptyScanLeavesNextDisabled() {
  FakeNetwork::get().stations.clear();
  // The page is never shown here, yet the scan still ends, as the refresh button coming back on
  // proves.
  listInforDlg page;
  auto* refresh = child<QPushButton>(&page, "m_listRefreshBtn");
  QTRY_VERIFY(refresh->isEnabled());
  QVERIFY(!child<QPushButton>(&page, "m_listNextBtn")->isEnabled());
  QCOMPARE(child<QTreeWidget>(&page, "m_inforTree")->topLevelItemCount(), 0);
  // The empty table says what keeps stations from being found.
  QCOMPARE(child<QLabel>(&page, "m_planLabel")->text(), listInforDlg::noStationText());
  // QVERIFY2 gets the hint itself as its message, so a failure names the phrase that went missing.
  for (const char* hint : {"powered on", "Ethernet LED", "Ethernet adapter", "capture packets"})
    QVERIFY2(listInforDlg::noStationText().contains(QLatin1String(hint)), hint);
}

void PagesTest::refreshDisablesAndRescansAfterOneSecond() {
  FakeNetwork& net = FakeNetwork::get();
  listInforDlg page;
  auto* next = child<QPushButton>(&page, "m_listNextBtn");
  auto* refresh = child<QPushButton>(&page, "m_listRefreshBtn");
  QTRY_VERIFY(next->isEnabled());
  // iniCalls counts scans: one so far.
  QCOMPARE(net.iniCalls, 1);

  // Removing the last station lets the rescan be told apart from the first scan by its row count.
  net.stations.pop_back();
  refresh->click();
  // A click turns both buttons off at once and only arms the single-shot m_refreshTimer.
  QVERIFY(!refresh->isEnabled());
  QVERIFY(!next->isEnabled());
  auto* timer = page.findChild<QTimer*>(QStringLiteral("m_refreshTimer"));
  QVERIFY(timer != nullptr);
  QVERIFY(timer->isActive());
  QVERIFY(timer->isSingleShot());
  QCOMPARE(timer->interval(), 1000);
  QCOMPARE(net.iniCalls, 1);  // nothing before the second has passed

  // Restarting with interval 0 fires at the next event-loop pass, so the test does not sit through
  // the real second.
  timer->start(0);  // let the second pass now
  QTRY_VERIFY(refresh->isEnabled());
  QCOMPARE(net.iniCalls, 2);
  QVERIFY(next->isEnabled());
  QCOMPARE(child<QTreeWidget>(&page, "m_inforTree")->topLevelItemCount(), 2);
  // After the rescan the selection also shrinks to the two remaining stations.
  QCOMPARE(selectedDevicesCopy().size(), 2);
}

void PagesTest::noAdapterWarningShownByGuiThread() {
  FakeNetwork::get().adapters.clear();
  QString title, text;
  // Starts false, and hadDefault starts true, so both checks below fail if the box is never seen.
  bool inGuiThread = false;
  QMessageBox::StandardButtons buttons;
  bool hadDefault = true;
  QTimer poll;
  // The warning blocks in its own modal loop; this timer still fires inside that loop, reads the
  // box and presses Ok.
  connect(&poll, &QTimer::timeout, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    title = box->windowTitle();
    text = box->text();
    buttons = box->standardButtons();
    hadDefault = box->defaultButton() != nullptr;
    // The box must belong to the GUI thread, not to the thread that ran the scan.
    inGuiThread = box->thread() == qApp->thread();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start(10);
  listInforDlg page;
  auto* refresh = child<QPushButton>(&page, "m_listRefreshBtn");
  QTRY_VERIFY(refresh->isEnabled());
  QCOMPARE(title, QStringLiteral("Attention"));
  // Which of the two it is, in words: no adapter (here), or no capture rights.
  QCOMPARE(text, noInterfaceText());
  QVERIFY(text.contains(QStringLiteral("No usable Ethernet adapter")) ||
          text.contains(QStringLiteral("no right to capture packets")));
  QVERIFY(!text.contains(QStringLiteral("LibPcap")));
  // The box offers Ok and Cancel with no default button.
  QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
  QVERIFY(!hadDefault);
  QVERIFY(inGuiThread);
  // After the warning is dismissed there is still nothing to go on to.
  QVERIFY(!child<QPushButton>(&page, "m_listNextBtn")->isEnabled());
}

void PagesTest::listPageWaitsForRunningScanBeforeClosing() {
  FakeNetwork& net = FakeNetwork::get();
  // The scan cannot get past the stand-in network while the test holds its
  // lock, so it is certainly still running when the page is closed.
  std::unique_lock<std::recursive_mutex> scanHeld(net.lock);
  // Built on the heap so it can be deleted only once the scan has ended.
  auto* page = new listInforDlg;
  QSignalSpy done(page, &listInforDlg::closeDone);
  page->show();
  // A close while scanning is deferred: the page stays up and closeDone waits.
  page->reject();
  QVERIFY(page->isVisible());
  QCOMPARE(done.size(), 0);
  scanHeld.unlock();
  // Releasing the lock lets the scan finish; only then does the page emit closeDone, once, and
  // hide.
  QTRY_COMPARE(done.size(), 1);
  QVERIFY(!page->isVisible());
  {
    // Read under the lock, as the scan thread also writes closeCalls.
    std::lock_guard<std::recursive_mutex> hold(net.lock);
    QCOMPARE(net.closeCalls, 1);  // the scan ran to its end first
  }
  delete page;  // the scan has ended; nothing runs any more
}

void PagesTest::progressLabelsAndBar() {
  setSelectedDevices({});
  processDlg page;
  auto* bar = child<QProgressBar>(&page, "m_proBar");
  auto* next = child<QPushButton>(&page, "m_proNextBtn");
  // Value and text as the form sets them before any run.
  QCOMPARE(bar->value(), 24);
  QCOMPARE(child<QLabel>(&page, "m_proLabel3")->text(), QStringLiteral("TextLabel"));
  QTRY_VERIFY(next->isEnabled());  // an empty run completes at once

  // Calls a slot by name through the meta-object; invokeMethod returns false when no method
  // matches that name and those arguments.
  auto call = [&](const char* slot, auto... args) {
    QVERIFY(QMetaObject::invokeMethod(&page, slot, args...));
  };
  auto label = [&](const char* name) { return child<QLabel>(&page, name)->text(); };
  // Clearing blanks the labels and zeroes the bar.
  call("clearLabelValue");
  QCOMPARE(label("m_proLabel3"), QStringLiteral(" "));
  QCOMPARE(label("m_proLabel"), QStringLiteral(" "));
  QCOMPARE(bar->value(), 0);
  call("setLabel1Value", Q_ARG(int, 3));
  QCOMPARE(label("m_proLabel1"), QStringLiteral("Update device 3"));
  // For an unknown model the line is model and region run together; a known one adds its target
  // firmware.
  call("setLabel3Value", Q_ARG(QString, "RD999"), Q_ARG(QString, "NA"));
  QCOMPARE(label("m_proLabel3"), QStringLiteral("Upgrade RD999NA"));
  call("setLabel3Value", Q_ARG(QString, "RD400v2"), Q_ARG(QString, "CE"));
  QCOMPARE(label("m_proLabel3"), QStringLiteral("Upgrade RD400v2 Firmware to V0.2.0.8CE"));

  call("setStationLine", Q_ARG(QString, "Station 2 of 3: Office (02:1F:84:00:00:02)"));
  QCOMPARE(label("m_proLabel1"), QStringLiteral("Station 2 of 3: Office (02:1F:84:00:00:02)"));

  // Success moves the bar on; a failure leaves it where the run stopped.
  struct Step {
    const char* slot;
    bool ok;
    const char* label;
    const char* text;
    int bar;
  };
  const Step steps[] = {
      {"setLabel4Value", true, "m_proLabel4", "Reboot the device...", 50},
      {"setLabel5Value", true, "m_proLabel5", "Set Device Name", 70},
      {"setLabelValue", true, "m_proLabel", "Firmware upgraded successfully.", 100},
      {"setLabel4Value", false, "m_proLabel4", "Failed to update the firmware.", 21},
      {"setLabel5Value", false, "m_proLabel5", "Reboot the device fail", 21},
      {"setLabelValue", false, "m_proLabel", "Failed to update the firmware.", 21},
  };
  // Each step starts from a cleared page with the bar at 21, so a bar still at 21 shows a failure
  // left it alone, while successes set 50, 70 or 100.
  for (const Step& s : steps) {
    call("clearLabelValue");
    call("setTransferProgress", Q_ARG(int, 21));
    call(s.slot, Q_ARG(bool, s.ok));
    QCOMPARE(label(s.label), QLatin1String(s.text));
    QCOMPARE(bar->value(), s.bar);
  }
  // The reason gets a "Reason: " prefix and is blanked again by clearLabelValue.
  call("setReasonValue", Q_ARG(QString, "no answer at block 62 of 121 of the firmware image"));
  QCOMPARE(label("m_proReasonLabel"),
           QStringLiteral("Reason: no answer at block 62 of 121 of the firmware image"));
  call("clearLabelValue");
  QCOMPARE(label("m_proReasonLabel"), QStringLiteral(" "));
}

void PagesTest::progressPageLeavesThePackageFolderAlone() {
  QTemporaryDir pkg, tmp;
  setPackageRoot(pkg.path());
  const packages::Row& na = packages::table().at(0);  // RD200v2 NA (the CCo): kvr form
  const packages::Row& ce = packages::table().at(3);  // RD400v2 CE (remote): rar form
  QVERIFY(fixture::writePackage(pkg.path(), na));
  QVERIFY(fixture::writePackage(pkg.path(), ce));
  // Renaming gives the CE package the rar form, so both forms are read in one run.
  QVERIFY(QFile::rename(packages::kvrPath(pkg.path(), ce), packages::rarPath(pkg.path(), ce)));
  // A link where an older run kept its unpacked files: never followed.
  QTemporaryDir elsewhere;
  fixture::touch(elsewhere.path() + "/precious");
  QVERIFY(QFile::link(elsewhere.path(), pkg.path() + "/upgrade"));
  // Snapshot of every entry, hidden ones included, compared after the run.
  const QStringList before = QDir(pkg.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  // QTemporaryDir and QDir::tempPath read TMPDIR on Unix, so scratch files of the run land in tmp,
  // which must be empty afterwards.
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  Devices scanner;
  // Every scanned station is selected for the run.
  setSelectedDevices(scanner.getAllDevices());
  client::setClock(&pauses);
  {
    // The block destroys the page before TMPDIR is unset below.
    processDlg page;
    QTRY_VERIFY(child<QPushButton>(&page, "m_proNextBtn")->isEnabled());
  }
  qunsetenv("TMPDIR");
  // Both stations end with the same result value, 2.
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:01"), 2);
  QCOMPARE(upgradeResultOf("00:1F:84:00:00:02"), 2);
  QCOMPARE(QDir(pkg.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
  QVERIFY(QFile::exists(elsewhere.path() + "/precious"));
  // Nothing was left behind in the temporary folder either.
  QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void PagesTest::summaryRowsAndNo() {
  Devices a, b;
  a.macAddress = "00:1F:84:00:00:01";
  a.modelName = "RD200v2";
  a.firmwareVersion = "V2";
  b.macAddress = "00:1F:84:00:00:02";
  b.modelName = "RD100";
  appendSummaryDevice(a);
  appendSummaryDevice(b);
  // a is added twice; the table below still has two rows.
  appendSummaryDevice(a);
  setUpgradeResult(a.macAddress, true);
  setUpgradeResult(b.macAddress, false);
  setUpgradeDetail(b.macAddress, "station refused the firmware image at block 3 of 121: Flash write error");
  summaryDlg page;
  auto* tree = child<QTreeWidget>(&page, "m_staTreeWdt");
  QCOMPARE(tree->topLevelItemCount(), 2);
  QCOMPARE(tree->headerItem()->text(4), QStringLiteral("Details"));
  // A success has an empty Details cell.
  QCOMPARE(treeRow(tree, 0), (QStringList{"RD200v2", "00:1F:84:00:00:01", "V2", "Upgraded", ""}));
  QCOMPARE(treeRow(tree, 1).mid(3),
           (QStringList{"Failed: still on its old firmware, safe to retry",
                        "station refused the firmware image at block 3 of 121: Flash write error"}));
  QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Firmware now"));
  QCOMPARE(child<QLabel>(&page, "m_staHeadline")->text(),
           QStringLiteral("<b>1 of 2 stations upgraded, 1 failed</b>"));
  QVERIFY(child<QLabel>(&page, "m_staNextLabel")->text().startsWith("The stations that failed"));
  // Not by colour alone: each status has an icon too, and the two differ.
  QVERIFY(!tree->topLevelItem(0)->icon(3).isNull());
  QVERIFY(!tree->topLevelItem(1)->icon(3).isNull());
  // Distinct foreground colours on top of the icons.
  QVERIFY(tree->topLevelItem(0)->foreground(3) != tree->topLevelItem(1)->foreground(3));

  // "Save report..." writes the table the unattended mode prints.
  QCOMPARE(child<QPushButton>(&page, "m_staSaveBtn")->text(), QStringLiteral("Save report..."));
  const QString path = root.path() + "/report.txt";
  QString error;
  QVERIFY(page.saveReport(path, &error));
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(saved.readAll());
  QCOMPARE(text, page.reportText());
  // The saved report is a fixed-width table: "Status" is padded with 44 spaces before "Details".
  QCOMPARE(text.section('\n', 0, 0),
           QStringLiteral("Model    Mac Address        Firmware now  Status") + QString(44, ' ') +
               QStringLiteral("Details"));
  QVERIFY(text.contains(QStringLiteral("Failed: still on its old firmware, safe to retry  station "
                                       "refused the firmware image at block 3 of 121: Flash write error\n")));
  // The headline and the next step follow the table.
  QVERIFY(text.contains(QStringLiteral("\n\n1 of 2 stations upgraded, 1 failed\nThe stations that failed")));
  // A path in a missing folder makes saveReport return false and fill error.
  QVERIFY(!page.saveReport(root.path() + "/no-such-folder/report.txt", &error));
  QVERIFY(!error.isEmpty());

  QSignalSpy done(&page, &summaryDlg::closeDone);
  page.show();
  // closeDone is emitted before reject returns, so no wait is needed.
  page.reject();  // the window's close button
  QCOMPARE(done.size(), 1);
}

void PagesTest::runAuto(AutoPilot& pilot) {
  // As an application-wide event filter the pilot sees the events of every page the wizard opens,
  // not only the welcome page.
  qApp->installEventFilter(&pilot);
  {
    upgradeTool welcome;
    welcome.show();
    // Up to 20 s for the whole run, as it goes through real pages.
    QTRY_VERIFY_WITH_TIMEOUT(pilot.finished(), 20000);
    // When no station is found the welcome page may stay up; otherwise it must have been closed.
    QTRY_VERIFY(!welcome.isVisible() || pilot.exitStatus() == AutoPilot::NoStation);
  }
  // Removed after the welcome page is destroyed, so later cases are not driven by it.
  qApp->removeEventFilter(&pilot);
}

void PagesTest::autoRunAllUpgraded() {
  // The pilot prints its table here; readAll reads it back.
  std::FILE* out = std::tmpfile();
  AutoPilot pilot(out);
  runAuto(pilot);
  QCOMPARE(pilot.exitStatus(), 0);
  const QString table = readAll(out);
  std::fclose(out);
  QCOMPARE(table.count(QStringLiteral("Upgraded")), 3);
  QVERIFY(table.startsWith(QStringLiteral("Model")));
  // The firmware string is the one after the upgrade, and the station name stays as it was.
  QVERIFY(table.contains(QStringLiteral("A1B2C3D4RD400v2-2.3.1-EU")));
  QCOMPARE(FakeNetwork::get().stations[0].name(), std::string("Living room"));
  // One screenshot per page of the run, progress counted twice, during and after the transfer.
  for (const char* page : {"welcome", "list", "progress-transfer", "progress", "summary"})
    QVERIFY2(QFile::exists(shots + "/" + page + ".png"), page);
}

void PagesTest::autoRunWithFailure() {
  // Station 2 refuses its upgrade, so the run ends with exit status 1.
  FakeNetwork::get().stations[2].acceptUpgrade = false;
  std::FILE* out = std::tmpfile();
  AutoPilot pilot(out);
  runAuto(pilot);
  QCOMPARE(pilot.exitStatus(), 1);
  const QString table = readAll(out);
  std::fclose(out);
  QCOMPARE(table.count(QStringLiteral("Upgraded")), 2);
  QCOMPARE(table.count(QStringLiteral("Failed: ")), 1);
  // The failed line gives the firmware it is still on and why; on a mismatch the message is the
  // whole table.
  QVERIFY2(table.contains(QStringLiteral("Failed: still on A1B2C3D4RD100-2.3.0-NA, safe to retry  "
                                         "no answer at the start of the firmware image\n")),
           qPrintable(table));
}

void PagesTest::autoRunWithoutStation() {
  FakeNetwork::get().stations.clear();
  std::FILE* out = std::tmpfile();
  AutoPilot pilot(out);
  runAuto(pilot);
  // Exit status 2 and no table at all when nothing is found.
  QCOMPARE(pilot.exitStatus(), 2);
  QCOMPARE(readAll(out), QString());
  std::fclose(out);
}

void PagesTest::autoCheckStopsAtTheList() {
  // Removing one package makes the check report a skipped station.
  QVERIFY(QFile::remove(packages::kvrPath(root.path(), packages::table().at(0))));  // RD200v2 NA
  std::FILE* out = std::tmpfile();
  AutoPilot pilot(out);
  pilot.setCheckOnly(true);
  // Attached by hand instead of through runAuto, which also waits for the welcome page to be
  // hidden.
  qApp->installEventFilter(&pilot);
  {
    upgradeTool welcome;
    welcome.show();
    QTRY_VERIFY_WITH_TIMEOUT(pilot.finished(), 20000);
  }
  qApp->removeEventFilter(&pilot);
  QCOMPARE(pilot.exitStatus(), 1);
  const QString table = readAll(out);
  std::fclose(out);
  // The check prints the list's table, which has other column names than the summary's.
  QVERIFY(table.startsWith(QStringLiteral("Model Name  Device Name")));
  QVERIFY(table.contains(QStringLiteral("skipped: no package: ")));
  // Nothing was sent to any station.
  for (const FakeStation& s : FakeNetwork::get().stations) QVERIFY(s.received.empty());
}

void PagesTest::listOrderIsTheRunsOrderAndSelectionIsHonoured() {
  // Scanned as the network answers: CCo, local, remote.
  FakeNetwork& net = FakeNetwork::get();
  // Station 0 moves to the end, leaving the scan order CCo, local, remote.
  net.stations = {net.stations[1], net.stations[2], net.stations[0]};
  listInforDlg page;
  page.show();
  auto* next = child<QPushButton>(&page, "m_listNextBtn");
  QTRY_VERIFY(next->isEnabled());
  auto* tree = child<QTreeWidget>(&page, "m_inforTree");
  auto column = [&](int c) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(c);
    return out;
  };
  QCOMPARE(tree->headerItem()->text(report::kListRole), QStringLiteral("Role"));
  QCOMPARE(tree->headerItem()->text(report::kListOrder), QStringLiteral("Order"));
  QCOMPARE(column(report::kListRole), (QStringList{"CCo", "local", "remote"}));
  // The Order column puts the remote first, the CCo second and the local station last.
  QCOMPARE(column(report::kListOrder), (QStringList{"2", "3", "1"}));
  QVERIFY2(child<QLabel>(&page, "m_planLabel")->text().startsWith(
               "3 stations will be upgraded in this order, about "),
           qPrintable(child<QLabel>(&page, "m_planLabel")->text()));
  QVERIFY(child<QLabel>(&page, "m_planLabel")->text().endsWith(" minute. Keep them plugged in."));

  // Unticking the CCo takes it out of the order and out of the run.
  tree->topLevelItem(0)->setCheckState(report::kListModel, Qt::Unchecked);
  // The untucked CCo loses its number and local moves up from 3 to 2.
  QCOMPARE(column(report::kListOrder), (QStringList{"", "2", "1"}));
  QVERIFY(child<QLabel>(&page, "m_planLabel")->text().startsWith("2 stations will be upgraded"));
  QVERIFY(next->isEnabled());

  // The progress page runs modally: closed from here once its run is over.
  QTimer poll;
  // Closes the modal progress page only once its Next button is on, that is once the run has
  // ended.
  connect(&poll, &QTimer::timeout, this, [&poll] {
    auto* progress = qobject_cast<processDlg*>(QApplication::activeModalWidget());
    if (progress == nullptr || !progress->findChild<QPushButton*>("m_proNextBtn")->isEnabled()) return;
    poll.stop();
    progress->reject();
  });
  poll.start(10);
  // Opens the progress page for the ticked stations.
  next->click();
  // An earlier unattended case may have ended the application's loop, and
  // with it every modal loop after: wait for the run itself.
  auto* progress = page.findChild<processDlg*>();
  QVERIFY(progress != nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(progress->findChild<QPushButton*>("m_proNextBtn")->isEnabled(), 20000);
  // The stations finished in the order the column gave; the CCo untouched.
  QStringList finished;
  for (const Devices& d : summaryDevicesCopy()) finished << d.macAddress;
  // 01 is the remote and 03 the local station, in the column's order; 02, the CCo, comes last as
  // not selected.
  QCOMPARE(finished, (QStringList{"00:1F:84:00:00:01", "00:1F:84:00:00:03", "00:1F:84:00:00:02"}));
  const FakeStation* cco = net.station("00:1F:84:00:00:02");
  QVERIFY(cco->received.empty());
  QCOMPARE(cco->restarts, 0);
  // The remote station took three entries in received.
  QCOMPARE(net.station("00:1F:84:00:00:01")->received.size(), size_t(3));
  QCOMPARE(outcome::statusText(upgradeOutcomesCopy().value("00:1F:84:00:00:02")),
           QStringLiteral("Skipped: not selected"));
}

void PagesTest::nextDisabledWithTheReason() {
  // Nothing ticked: Next is off, and the line under the table says why.
  {
    listInforDlg page;
    page.show();
    auto* next = child<QPushButton>(&page, "m_listNextBtn");
    QTRY_VERIFY(next->isEnabled());
    auto* tree = child<QTreeWidget>(&page, "m_inforTree");
    // Unticks every row in the model column, where the checkboxes sit.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      tree->topLevelItem(i)->setCheckState(report::kListModel, Qt::Unchecked);
    QVERIFY(!next->isEnabled());
    const QString why = child<QLabel>(&page, "m_planLabel")->text();
    QCOMPARE(why, QStringLiteral("Next is disabled: no station is checked. Tick the stations to upgrade."));
    // The tooltip on Next repeats the reason word for word.
    QCOMPARE(next->toolTip(), why);
    tree->topLevelItem(2)->setCheckState(report::kListModel, Qt::Checked);
    QVERIFY(next->isEnabled());
    // Singular wording for one station.
    QCOMPARE(child<QLabel>(&page, "m_planLabel")->text(),
             QStringLiteral("1 station will be upgraded, about 1 minute. Keep it plugged in."));
  }
  // No package folder: no station can be ticked, Next is off.
  setPackageRoot(root.path() + "/no-such-folder");
  listInforDlg page;
  page.show();
  auto* refresh = child<QPushButton>(&page, "m_listRefreshBtn");
  QTRY_VERIFY(refresh->isEnabled());
  auto* next = child<QPushButton>(&page, "m_listNextBtn");
  QVERIFY(!next->isEnabled());
  QVERIFY(child<QLabel>(&page, "m_planLabel")->text().startsWith("Next is disabled: without the package folder"));
  auto* tree = child<QTreeWidget>(&page, "m_inforTree");
  // All three rows are still listed, just not checkable.
  QCOMPARE(tree->topLevelItemCount(), 3);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    QVERIFY(!(item->flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(item->checkState(report::kListModel), Qt::Unchecked);
    QCOMPARE(item->toolTip(report::kListModel), QStringLiteral("Cannot be upgraded: no package folder"));
  }
}

void PagesTest::progressBarNeverGoesBackAndTurnsRed() {
  // The local station, handled last, refuses its firmware image at block 3.
  FakeStation& local = FakeNetwork::get().stations[2];
  local.refuseAtBlock = 3;
  local.refusalText = "Flash write error";
  Devices scanner;
  setSelectedDevices(scanner.getAllDevices());
  processDlg page;
  auto* bar = child<QProgressBar>(&page, "m_proBar");
  QList<int> values;
  // Records every value the bar takes during the run.
  connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
  QStringList redAt;
  QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(&page, "m_proNextBtn")->isEnabled(), 20000);
  // Each station starts at 0; from there the bar only climbs.
  int last = 0;
  int starts = 0;
  int finishedAt100 = 0;
  // A 0 starts a new station and resets the floor; any other value must be at least the one before
  // it.
  for (int v : values) {
    if (v == 0) {
      ++starts;
      last = 0;
      continue;
    }
    QVERIFY2(v >= last, qPrintable(QStringLiteral("%1 after %2").arg(v).arg(last)));
    finishedAt100 += v == 100;
    last = v;
  }
  // At least one start per station for three stations.
  QVERIFY(starts >= 3);
  // Only the two good stations reach 100.
  QCOMPARE(finishedAt100, 2);
  // The failed station's bar is red, says so in words, and stays where it stopped.
  QVERIFY(bar->property("failed").toBool());
  QVERIFY(bar->styleSheet().contains("#c62828"));
  // %p is the percentage, so the text reads "Failed at" followed by where the bar stopped.
  QCOMPARE(bar->format(), QStringLiteral("Failed at %p%"));
  QVERIFY(bar->value() < 100);
  // The next station's start clears it.
  QVERIFY(QMetaObject::invokeMethod(&page, "clearLabelValue"));
  QVERIFY(!bar->property("failed").toBool());
  QCOMPARE(bar->styleSheet(), QString());
}

void PagesTest::silentTransferIsSaidWhileWaiting() {
  setSelectedDevices({});
  processDlg page;
  QTRY_VERIFY(child<QPushButton>(&page, "m_proNextBtn")->isEnabled());
  auto* wait = child<QLabel>(&page, "m_proWaitLabel");
  auto call = [&](const char* slot, auto... args) {
    QVERIFY(QMetaObject::invokeMethod(&page, slot, args...));
  };
  // Marks a transfer to "Office" as under way; silence is measured from here and from each
  // progress step.
  call("setTransferring", Q_ARG(QString, "Office"), Q_ARG(bool, true));
  call("setTransferProgress", Q_ARG(int, 8));
  call("setTransferLine", Q_ARG(QString, "sending the firmware image: block 62 of 121"));
  // The line gets its first letter capitalised.
  QCOMPARE(child<QLabel>(&page, "m_proLabel4")->text(),
           QStringLiteral("Sending the firmware image: block 62 of 121"));
  // A moment without an answer is no news; seconds of it are said.
  pauses.advance(2000);
  call("showSilence");
  QCOMPARE(wait->text(), QString());
  pauses.advance(10000);
  call("showSilence");
  // 2000 plus 10000 ms since the last block gives 12 s.
  QCOMPARE(wait->text(), QStringLiteral("waiting for Office to answer: 12 s without an answer"));
  // The next block clears it; the end of the transfer stops it.
  call("setTransferProgress", Q_ARG(int, 9));
  QCOMPARE(wait->text(), QString());
  call("setTransferring", Q_ARG(QString, "Office"), Q_ARG(bool, false));
  pauses.advance(10000);
  // Once the transfer has ended, silence is no longer reported.
  call("showSilence");
  QCOMPARE(wait->text(), QString());
  // A line arriving after the transfer ended is ignored; the label keeps the last one.
  call("setTransferLine", Q_ARG(QString, "sending the bin file: block 1 of 2"));
  QCOMPARE(child<QLabel>(&page, "m_proLabel4")->text(),
           QStringLiteral("Sending the firmware image: block 62 of 121"));
}

void PagesTest::pagesShareOneSizeThatFits() {
  // An empty selection lets the progress page finish at once.
  setSelectedDevices({});
  upgradeTool welcome;
  listInforDlg list;
  processDlg progress;
  summaryDlg summary;
  for (QWidget* page : std::initializer_list<QWidget*>{&welcome, &list, &progress, &summary}) {
    page->show();
    // Every page shows at the same fixed size, and its minimum size hint fits inside it.
    QCOMPARE(page->size(), QSize(kPageWidth, kPageHeight));
    QVERIFY(page->minimumSizeHint().width() <= kPageWidth);
    QVERIFY(page->minimumSizeHint().height() <= kPageHeight);
  }
  // With a frame and a panel it still fits a 1280 x 720 screen.
  QVERIFY(kPageWidth + 20 <= 1280 && kPageHeight + 80 <= 720);
  // Waits for the scan and the empty run to end before the pages are inspected and destroyed.
  QTRY_VERIFY(child<QPushButton>(&list, "m_listRefreshBtn")->isEnabled());
  QTRY_VERIFY(child<QPushButton>(&progress, "m_proNextBtn")->isEnabled());
  // A long archive name is elided in its column; the tooltip has it whole.
  auto* tree = child<QTreeWidget>(&list, "m_inforTree");
  // The column is kept narrower than 900 pixels.
  QVERIFY(tree->columnWidth(report::kListUpgrade) < 900);
  QCOMPARE(tree->topLevelItem(0)->toolTip(report::kListUpgrade),
           tree->topLevelItem(0)->text(report::kListUpgrade));
}

void PagesTest::welcomeSaysWhatThePackageFolderHolds() {
  {
    upgradeTool welcome;
    const QString text = child<QLabel>(&welcome, "m_packagesLabel")->text();
    QVERIFY2(text.startsWith("Packages found in " + QDir::toNativeSeparators(root.path()) + ":\n"),
             qPrintable(text));
    QVERIFY(text.contains("\nRD400v2 V0.2.0.8CE: upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD400v2 CE).kvr"));
    // One newline ends the header and one separates each further row, so with n rows there are n
    // newlines: 4 rows give 1 plus 3.
    QCOMPARE(text.count('\n'), packages::table().size());
    // The fixed list of targets stays beside it.
    QCOMPARE(child<QLabel>(&welcome, "m_label4")->text(), QStringLiteral("RD200v2 V0.2.0.9NA"));
  }
  QTemporaryDir empty;
  setPackageRoot(empty.path());
  upgradeTool welcome;
  // No header line and no rows when the folder holds no package.
  QCOMPARE(child<QLabel>(&welcome, "m_packagesLabel")->text(),
           "no packages found in " + QDir::toNativeSeparators(empty.path()));
}

// Creates the application object, runs every private slot and returns the number of failed cases.
QTEST_MAIN(PagesTest)
#include "tst_pages.moc"
