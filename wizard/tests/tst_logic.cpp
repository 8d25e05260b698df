// SPDX-License-Identifier: BSD-3-Clause
// Texts, bit rules and package paths of the wizard, without widgets.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "capture_check.h"
#include "fake_ravlink.h"
#include "device_text.h"
#include "packages.h"
#include "preflight.h"
#include "outcome.h"
#include "report.h"
#include "run_plan.h"
#include "station_fixture.h"
#include "summarydlg.h"

namespace {
// Identity block: text at offset, the rest as given filler.
QByteArray identity(const QByteArray& version, const QByteArray& name, char fill = 0) {
  // Builds a 64-byte identity block filled with the given filler. The version goes at offset 0 and
  // the name at offset 40, so the parser cases see a 40-byte version field and a 24-byte name
  // field.
  QByteArray block(64, fill);
  block.replace(0, version.size(), version);
  block.replace(40, name.size(), name);
  return block;
}
// Gives the unsigned view the devtext parsers take; the pointer is only valid while the QByteArray
// it came from is alive and unchanged.
const unsigned char* bytes(const QByteArray& b) {
  return reinterpret_cast<const unsigned char*>(b.constData());
}
}  // namespace

// Checks the wizard's pure logic slot by slot. Each slot ending in _data fills a row table, and
// QtTest runs the slot of the same name without the suffix once per row.
class LogicTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest runs this once before any other slot, so every later call that goes through the ravlink
  // API reaches the fake rather than real hardware.
  void initTestCase() { setRavlinkApi(fakeRavlinkApi()); }
  void parseVersion_data();
  void parseVersion();
  void parseName_data();
  void parseName();
  void modelAndRegion_data();
  void modelAndRegion();
  void ledBits_data();
  void ledBits();
  void stringToChar();
  void storeParamValues();
  void transferFiles_data();
  void transferFiles();
  void packagePaths();
  void upgradeLine_data();
  void upgradeLine();
  void removeDirectoryTreeKeepsLinkTargets();
  void summaryRowsKeepFirstAndSayNo();
  void summaryTable();
  void outcomeTexts_data();
  void outcomeTexts();
  void statusTexts();
  void runOrder_data();
  void runOrder();
  void scheduleAndBar();
  void preflightPlan_data();
  void preflightUpToDate();
  void preflightPlan();
  void preflightMissingFolder();
  void captureStatus_data();
  void captureStatus();
};

// Version rules: the text stops at a zero byte or at a run of two spaces, and one inner space is
// kept. With 39 x's and a space at index 39, the space is dropped. All 40 bytes can be text
// without the name at 40 leaking in.
void LogicTest::parseVersion_data() {
  QTest::addColumn<QByteArray>("block");
  QTest::addColumn<QString>("version");
  QTest::newRow("zero padded") << identity("12345678RD200v2-2.3.1-NA", "") << "12345678RD200v2-2.3.1-NA";
  QTest::newRow("single inner space kept") << identity("V 1.2", "") << "V 1.2";
  QTest::newRow("pair of spaces ends") << identity("V 1.2  tail", "") << "V 1.2";
  QTest::newRow("space padded") << identity("ABC", "", ' ') << "ABC";
  QTest::newRow("space at 39 skipped")
      << identity(QByteArray(39, 'x') + ' ', "") << QString(39, QLatin1Char('x'));
  QTest::newRow("full 40 characters")
      << identity(QByteArray(40, 'y'), "name") << QString(40, QLatin1Char('y'));
  QTest::newRow("empty") << identity("", "Box") << "";
}

void LogicTest::parseVersion() {
  QFETCH(QByteArray, block);
  QFETCH(QString, version);
  // Passing false selects the version field at offset 0.
  QCOMPARE(devtext::parseDeviceInfo(false, bytes(block)), version);
}

// Name rules: the 24 bytes from offset 40 are read, trailing space padding is dropped, and a zero
// byte ends the name, so "Desk\0junk" gives "Desk". A name that is all spaces gives an empty
// string.
void LogicTest::parseName_data() {
  QTest::addColumn<QByteArray>("block");
  QTest::addColumn<QString>("name");
  QTest::newRow("inner space kept") << identity("v", "Living room") << "Living room";
  QTest::newRow("space padding dropped") << identity("v", "Living room", ' ') << "Living room";
  QTest::newRow("zero ends") << identity("v", QByteArray("Desk\0junk", 9)) << "Desk";
  QTest::newRow("24 characters") << identity("v", QByteArray(24, 'n')) << QString(24, QLatin1Char('n'));
  QTest::newRow("only spaces") << identity("v", "", ' ') << "";
}

void LogicTest::parseName() {
  QFETCH(QByteArray, block);
  QFETCH(QString, name);
  // Passing true selects the name field at offset 40.
  QCOMPARE(devtext::parseDeviceInfo(true, bytes(block)), name);
}

// The model is taken after the first 8 characters, up to a hyphen. With "ABCDEFGHRD200v2-2.3.1EU"
// that is "RD200v2", while a hyphen at 7 or 8, or none at all, gives an empty model. The region is
// NA if an upper-case "NA" appears anywhere, otherwise CE, and an empty version gives an empty
// region.
void LogicTest::modelAndRegion_data() {
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("model");
  QTest::addColumn<QString>("region");
  QTest::newRow("RD200v2 NA") << "ABCDEFGHRD200v2-2.3.1NA" << "RD200v2" << "NA";
  QTest::newRow("RD200v2 CE") << "ABCDEFGHRD200v2-2.3.1EU" << "RD200v2" << "CE";
  QTest::newRow("NA anywhere") << "NAxxxxxxRD400v2-x" << "RD400v2" << "NA";
  QTest::newRow("lower-case na is CE") << "naxxxxxxRD400v2-x" << "RD400v2" << "CE";
  QTest::newRow("hyphen at 7") << "ABCDEFG-RD200v2" << "" << "CE";
  QTest::newRow("hyphen at 8") << "ABCDEFGH-x" << "" << "CE";
  QTest::newRow("no hyphen") << "ABCDEFGHRD200v2" << "" << "CE";
  QTest::newRow("empty") << "" << "" << "";
}

void LogicTest::modelAndRegion() {
  QFETCH(QString, version);
  QFETCH(QString, model);
  QFETCH(QString, region);
  QCOMPARE(devtext::modelName(version), model);
  QCOMPARE(devtext::region(version), region);
}

// State 1 clears bits 21 and 22 (mask 0x600000); state 0 clears bit 21 and sets bit 22. Every
// other bit is kept, so 0x00200001 with state 0 becomes 0x00400001.
void LogicTest::ledBits_data() {
  QTest::addColumn<uint>("word");
  QTest::addColumn<int>("state");
  QTest::addColumn<uint>("written");
  QTest::newRow("on clears both, keeps others") << 0xFFFFFFFFu << 1 << 0xFF9FFFFFu;
  QTest::newRow("off from bit 21") << 0x00200001u << 0 << 0x00400001u;
  QTest::newRow("off keeps others") << 0x12345678u << 0 << ((0x12345678u & ~0x200000u) | 0x400000u);
  QTest::newRow("on from zero") << 0u << 1 << 0u;
}

void LogicTest::ledBits() {
  QFETCH(uint, word);
  QFETCH(int, state);
  QFETCH(uint, written);
  // The second check proves round-tripping: ledStateFromWord on the written word returns the state
  // that was written.
  QCOMPARE(uint(devtext::ledWordWithState(word, state)), written);
  // What was written reads back as the state that was written.
  QCOMPARE(devtext::ledStateFromWord(written), state);
}

void LogicTest::stringToChar() {
  // The 0xEE sentinel makes any byte the call fails to write, or fails to zero, show up in the
  // comparisons.
  unsigned char out[24];
  std::memset(out, 0xEE, sizeof out);
  devtext::stringToChar(QStringLiteral("Living room"), out);
  // "Living room" is 11 bytes, so the remaining 13 of the 24 bytes must be zeros.
  QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 24), QByteArray("Living room") + QByteArray(13, '\0'));
  devtext::stringToChar(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), out);
  // 26 letters are cut to exactly 24 bytes, with no room left for a terminating zero.
  QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 24), QByteArray("abcdefghijklmnopqrstuvwx"));
  // Written as UTF-8, as rename writes names; read back, it is the same text.
  devtext::stringToChar(QString::fromLatin1("K\xfc" "che"), out);
  // U+00FC encodes as the two bytes C3 BC, so "Küche" takes 6 bytes followed by a zero.
  QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 7), QByteArray("K\xc3\xbc" "che\0", 7));
  // Puts the 24 written bytes at offset 40 of a space-filled block and parses them back as a name.
  // The block is static so the pointer the lambda returns stays valid.
  QCOMPARE(devtext::parseDeviceInfo(true, [&] {
             static unsigned char block[64];
             std::memset(block, ' ', sizeof block);
             std::memcpy(block + 40, out, 24);
             return block;
           }()),
           QString::fromLatin1("K\xfc" "che"));
  // Cut before a character that would not fit whole: 11 x and two of 2 bytes.
  devtext::stringToChar(QString(11, QLatin1Char('x')) + QString(2, QChar(0xFC)) + QStringLiteral("yy"), out);
  // 11 + 2×2 + 2 = 17 bytes fit whole, leaving 7 zero bytes.
  QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 24),
           QByteArray(11, 'x') + QByteArray("\xc3\xbc\xc3\xbc") + QByteArray("yy") + QByteArray(7, '\0'));
  // 23 x's plus the 2-byte ü would need 25 bytes, so the ü is dropped whole and byte 24 is zero
  // rather than half a character.
  devtext::stringToChar(QString(23, QLatin1Char('x')) + QString(1, QChar(0xFC)), out);
  QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 24), QByteArray(23, 'x') + QByteArray(1, '\0'));
}

void LogicTest::storeParamValues() {
  // 0x142 shows that only the low byte of each value is stored: it lands as 0x42.
  const uint32_t values[] = {0x41, 0, 0x142, 0, 7};
  unsigned char buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  // Keys keep their zero bytes.
  QCOMPARE(devtext::storeParamValues(74, values, 5, buf, 8), 5);
  // The sixth byte still holds 0xEE, so exactly 5 bytes were written and the return value counts
  // them.
  QCOMPARE(QByteArray(reinterpret_cast<char*>(buf), 6), QByteArray("\x41\x00\x42\x00\x07\xEE", 6));
  // The identity block pads with spaces.
  QCOMPARE(devtext::storeParamValues(75, values, 5, buf, 8), 5);
  QCOMPARE(QByteArray(reinterpret_cast<char*>(buf), 5), QByteArray("\x41 \x42 \x07", 5));
  // Never more than the buffer holds.
  std::memset(buf, 0xEE, sizeof buf);
  // With a capacity of 3 the call returns 3 and leaves buf[3] at its sentinel.
  QCOMPARE(devtext::storeParamValues(73, values, 5, buf, 3), 3);
  QCOMPARE(buf[3], static_cast<unsigned char>(0xEE));
}

// The parameter file depends on both model and region. RD100 uses the RD200v2_US file even in CE.
// RD400v2 gives US only for NA, and RD300v2 NA still gets the RD400v2_EU file. An unknown model
// yields no files.
void LogicTest::transferFiles_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<QString>("region");
  QTest::addColumn<QString>("parameter");
  QTest::newRow("RD200v2 NA") << "RD200v2" << "NA" << "paramconfig.2_3_1.RD200v2_US.bin";
  QTest::newRow("RD200v2 CE") << "RD200v2" << "CE" << "paramconfig.2_3_1.RD200v2_EU.bin";
  QTest::newRow("RD100 CE") << "RD100" << "CE" << "paramconfig.2_3_1.RD200v2_US.bin";
  QTest::newRow("RD400v2 NA") << "RD400v2" << "NA" << "paramconfig.2_3_1.RD400v2_US.bin";
  QTest::newRow("RD400v2 other") << "RD400v2" << "" << "paramconfig.2_3_1.RD400v2_EU.bin";
  QTest::newRow("RD300v2 NA") << "RD300v2" << "NA" << "paramconfig.2_3_1.RD400v2_EU.bin";
  QTest::newRow("unknown") << "RD999" << "NA" << "";
}

void LogicTest::transferFiles() {
  QFETCH(QString, model);
  QFETCH(QString, region);
  QFETCH(QString, parameter);
  // All known rows share the folder root/upgrade/model/region/ and the same firmware and bin
  // names; only the parameter file differs.
  const packages::TransferFiles f = packages::transferFiles(QStringLiteral("/p"), model, region);
  QCOMPARE(f.known, !parameter.isEmpty());
  // For an unknown model only known == false is checked; the path fields are not compared.
  if (!f.known) return;
  const QString folder = QStringLiteral("/p/upgrade/") + model + QLatin1Char('/') + region + QLatin1Char('/');
  QCOMPARE(f.parameter, folder + parameter);
  QCOMPARE(f.firmware, folder + QStringLiteral("fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin"));
  QCOMPARE(f.bin, folder + QStringLiteral("bin_upgrade.2_3_1.MERID.bin"));
}

void LogicTest::packagePaths() {
  // Row 1 of the table is RD200v2 CE: its archive stem says RD200v2_EU, followed by "(RD200v2
  // CE)", and the kvr and rar paths differ only in extension.
  const packages::Row& ce = packages::table().at(1);
  QCOMPARE(packages::kvrPath(QStringLiteral("/p"), ce),
           QStringLiteral("/p/upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).kvr"));
  QCOMPARE(packages::rarPath(QStringLiteral("/p"), ce),
           QStringLiteral("/p/upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).rar"));
  // The file looked for after unpacking differs from the one sent.
  QCOMPARE(packages::checkedFiles(QStringLiteral("/p"), ce).last(),
           QStringLiteral("/p/upgrade/RD200v2/CE/paramconfig.2_3_1.RD200v2_CE.bin"));
}

void LogicTest::upgradeLine_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<QString>("region");
  QTest::addColumn<QString>("line");
  QTest::newRow("RD200v2") << "RD200v2" << "NA" << "Upgrade RD200v2 Firmware to V0.2.0.9NA";
  QTest::newRow("RD100") << "RD100" << "NA" << "Upgrade RD100 Firmware to V0.2.0.9NA";
  QTest::newRow("RD400v2") << "RD400v2" << "CE" << "Upgrade RD400v2 Firmware to V0.2.0.8CE";
  QTest::newRow("RD300v2") << "RD300v2" << "CE" << "Upgrade RD300v2 Firmware to V0.2.0.8CE";
  QTest::newRow("unknown model") << "RD999" << "CE" << "Upgrade RD999CE";
}

void LogicTest::upgradeLine() {
  QFETCH(QString, model);
  QFETCH(QString, region);
  QFETCH(QString, line);
  QCOMPARE(packages::upgradeLine(model, region), line);
}

// Builds an upgrade tree with a hidden subfolder, a link to a folder outside it, a link to a file
// outside it and a dangling link. QFile::link makes symbolic links here.
void LogicTest::removeDirectoryTreeKeepsLinkTargets() {
  QTemporaryDir dir;
  const QString root = dir.path();
  QVERIFY(QDir().mkpath(root + "/keep"));
  QFile keep(root + "/keep/precious.txt");
  QVERIFY(keep.open(QIODevice::WriteOnly));
  keep.write("x");
  keep.close();
  QVERIFY(QDir().mkpath(root + "/upgrade/RD200v2/NA/.hidden"));
  QFile f(root + "/upgrade/RD200v2/NA/.hidden/file.bin");
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.close();
  QVERIFY(QFile::link(root + "/keep", root + "/upgrade/RD200v2/dirlink"));
  QVERIFY(QFile::link(root + "/keep/precious.txt", root + "/upgrade/filelink"));
  QVERIFY(QFile::link(root + "/nowhere", root + "/upgrade/broken"));

  // Removal must report success and delete the whole tree, yet keep/precious.txt survives: the
  // links are removed without their targets being followed.
  QVERIFY(packages::removeDirectoryTree(root + "/upgrade"));
  QVERIFY(!QFileInfo::exists(root + "/upgrade"));
  QVERIFY(QFile::exists(root + "/keep/precious.txt"));
}

// Devices with the same MAC are summarised once and the first one wins, so "again" never replaces
// a's "v1". Each row holds model, MAC, firmware, status text and detail.
void LogicTest::summaryRowsKeepFirstAndSayNo() {
  Devices a, b, c, again;
  a.macAddress = "00:00:00:00:00:01"; a.modelName = "RD200v2"; a.firmwareVersion = "v1";
  b.macAddress = "00:00:00:00:00:02"; b.modelName = "RD400v2"; b.firmwareVersion = "v2";
  c.macAddress = "00:00:00:00:00:03"; c.modelName = "RD100";
  again = a;
  again.firmwareVersion = "later";
  const QMap<QString, bool> results{{a.macAddress, true}, {b.macAddress, false}};
  // A detail left over for a station that succeeded is not shown.
  const QMap<QString, QString> details{{a.macAddress, "stale"},
                                       {b.macAddress, "no answer at block 62 of 121 of the firmware image"}};
  // Four devices collapse to three rows because "again" repeats a's MAC.
  const QList<QStringList> rows = summaryRows({a, b, again, c}, results, details);
  QCOMPARE(rows.size(), 3);
  // The "stale" detail of a station that succeeded is dropped, leaving an empty detail column.
  QCOMPARE(rows[0], (QStringList{"RD200v2", a.macAddress, "v1", "Upgraded", ""}));
  // A note of a success is shown, one of a failure is not.
  const QMap<QString, QString> notes{{a.macAddress, "up to date"}, {b.macAddress, "up to date"}};
  // The optional notes map fills the detail column for successes only; b's note is ignored because
  // b failed, and its failure detail stays.
  const QList<QStringList> noted = summaryRows({a, b}, results, details, notes);
  QCOMPARE(noted[0].mid(3), (QStringList{"Up to date", "up to date"}));
  QCOMPARE(noted[1].mid(3), (QStringList{"Failed: still on v2, safe to retry",
                                         "no answer at block 62 of 121 of the firmware image"}));
  // The failure status quotes the firmware the station reported ("v2"), and the detail comes from
  // the details map.
  QCOMPARE(rows[1], (QStringList{"RD400v2", b.macAddress, "v2", "Failed: still on v2, safe to retry",
                                 "no answer at block 62 of 121 of the firmware image"}));
  // No result at all: still a failure, and never an empty reason.
  QCOMPARE(rows[2].mid(3), (QStringList{"Failed: still on its old firmware, safe to retry",
                                        "no result was recorded"}));
  // A recorded outcome is what the row says.
  const QMap<QString, outcome::Station> outcomes{
      {b.macAddress, {outcome::Kind::NotBack, "did not come back after restart", "v3"}}};
  // A recorded outcome overrides the boolean result: b is false in results but shows the NotBack
  // text.
  QCOMPARE(summaryRows({b}, results, details, {}, outcomes)[0][3],
           QStringLiteral("Not back after restart: power-cycle it, then run again"));
  // summaryKinds also keeps one entry per MAC and turns a missing result (c) into Failed.
  QCOMPARE(summaryKinds({a, b, again, c}, results, {}, outcomes),
           (QList<outcome::Kind>{outcome::Kind::Upgraded, outcome::Kind::NotBack, outcome::Kind::Failed}));
}

// The headline always starts with "X of N stations upgraded", with "station" when N is 1. It then
// lists only the non-zero counts in the order up to date, skipped, failed, not back. The next step
// follows the most urgent kind present: NotBack before Failed before Skipped. It is empty when
// every station is upgraded or up to date.
void LogicTest::outcomeTexts_data() {
  using K = outcome::Kind;
  QTest::addColumn<QList<outcome::Kind>>("kinds");
  QTest::addColumn<QString>("headline");
  QTest::addColumn<QString>("nextStepStart");
  QTest::newRow("all upgraded") << QList<K>{K::Upgraded, K::Upgraded}
                                << "2 of 2 stations upgraded" << "";
  QTest::newRow("one skipped") << QList<K>{K::Upgraded, K::Upgraded, K::Skipped}
                               << "2 of 3 stations upgraded, 1 skipped" << "Skipped stations";
  QTest::newRow("one station") << QList<K>{K::UpToDate} << "0 of 1 station upgraded, 1 up to date"
                               << "";
  QTest::newRow("every kind")
      << QList<K>{K::NotBack, K::Failed, K::Skipped, K::UpToDate, K::Upgraded}
      << "1 of 5 stations upgraded, 1 up to date, 1 skipped, 1 failed, 1 not back after restart"
      << "Power-cycle";
  QTest::newRow("failed first") << QList<K>{K::Failed, K::Skipped}
                                << "0 of 2 stations upgraded, 1 skipped, 1 failed"
                                << "The stations that failed still run their old firmware";
  // An empty list gives a fixed sentence instead of "0 of 0".
  QTest::newRow("nothing") << QList<K>{} << "No station was handled." << "";
}

void LogicTest::outcomeTexts() {
  QFETCH(QList<outcome::Kind>, kinds);
  QFETCH(QString, headline);
  QFETCH(QString, nextStepStart);
  QCOMPARE(outcome::headline(kinds), headline);
  const QString next = outcome::nextStep(kinds);
  // An empty expected start means nextStep must return empty text; otherwise only the opening
  // words are compared, so the rest of the advice can change freely.
  if (nextStepStart.isEmpty())
    QCOMPARE(next, QString());
  else
    QVERIFY2(next.startsWith(nextStepStart), qPrintable(next));
}

// Each case is a Station of kind, reason and firmware. Skipped with an empty reason reads "not
// selected", Failed quotes the firmware it is still on, and NotBack ignores both its reason and
// firmware.
void LogicTest::statusTexts() {
  using K = outcome::Kind;
  const struct {
    outcome::Station s;
    const char* text;
  } cases[] = {
      {{K::Upgraded, "", "V2"}, "Upgraded"},
      {{K::UpToDate, "", ""}, "Up to date"},
      {{K::Skipped, "no package folder", ""}, "Skipped: no package folder"},
      {{K::Skipped, "", ""}, "Skipped: not selected"},
      {{K::Failed, "refused", "A1B2C3D4RD100-2.3.0-NA"},
       "Failed: still on A1B2C3D4RD100-2.3.0-NA, safe to retry"},
      {{K::NotBack, "did not come back after restart", "x"},
       "Not back after restart: power-cycle it, then run again"},
  };
  for (const auto& c : cases) QCOMPARE(outcome::statusText(c.s), QLatin1String(c.text));
  // untouched(true, …) yields UpToDate and ignores the reason; untouched(false, reason) yields
  // Skipped with that reason.
  QCOMPARE(outcome::untouched(true, "ignored").kind, K::UpToDate);
  QCOMPARE(outcome::statusText(outcome::untouched(false, "model not supported")),
           QStringLiteral("Skipped: model not supported"));
}

// Remotes run first in scan order, with unsupported ones keeping their place among them, then the
// CCo, then one local station last. "3l 5l 1r" gives "1 5": only the later local is run. A station
// that is both local and CCo runs once, at the end.
void LogicTest::runOrder_data() {
  // Each station: MAC's last digit, role letter (r remote, c CCo, l local,
  // b both, u unsupported remote); expected: the digits in run order.
  QTest::addColumn<QString>("stations");
  QTest::addColumn<QString>("expected");
  QTest::newRow("scan order CCo, local, remote") << "2c 3l 1r" << "1 2 3";
  QTest::newRow("remotes keep scan order") << "4r 2c 1r 3l" << "4 1 2 3";
  QTest::newRow("local CCo once, last") << "3b 1r" << "1 3";
  QTest::newRow("two locals: the later") << "3l 5l 1r" << "1 5";
  QTest::newRow("seen twice: once") << "1r 2c 1r" << "1 2";
  QTest::newRow("unsupported keeps its place") << "3l 9u 1r" << "9 1 3";
  QTest::newRow("no local") << "2c 1r" << "1 2";
  QTest::newRow("empty") << "" << "";
}

void LogicTest::runOrder() {
  QFETCH(QString, stations);
  QFETCH(QString, expected);
  QList<Devices> list;
  for (const QString& s : stations.split(' ', Qt::SkipEmptyParts)) {
    Devices d;
    // The role letter sets the flags; an unsupported station gets the blank model " ".
    d.macAddress = QStringLiteral("00:1F:84:00:00:0") + s[0];
    d.modelName = s[1] == 'u' ? QStringLiteral(" ") : QStringLiteral("RD200v2");
    d.isLocal = s[1] == 'l' || s[1] == 'b';
    d.isCCo = s[1] == 'c' || s[1] == 'b';
    list.append(d);
  }
  QStringList got;
  // step.index points back into the input list, so the MAC's last digit identifies each step.
  for (const runplan::Step& step : runplan::order(list)) got << list[step.index].macAddress.right(1);
  QCOMPARE(got.join(' '), expected);
}

void LogicTest::scheduleAndBar() {
  // 150 seconds reads as about 3 minutes and 10 seconds as about 1 minute, and the wording
  // switches to singular for one station.
  QCOMPARE(runplan::scheduleLine(3, 150),
           QStringLiteral("3 stations will be upgraded in this order, about 3 minutes. Keep them "
                          "plugged in."));
  QCOMPARE(runplan::scheduleLine(1, 10),
           QStringLiteral("1 station will be upgraded, about 1 minute. Keep it plugged in."));
  // A megabyte at the assumed speed takes a minute or so, plus the waits.
  const int s = runplan::expectedSeconds(1000000, runplan::Role::Local, 0);
  QVERIFY2(s > 60 && s < 90, qPrintable(QString::number(s)));
  QVERIFY(runplan::expectedSeconds(1000000, runplan::Role::Remote, 100000) < s);

  // 62 of 121 blocks of the firmware image is about half of its share, and
  // its share is the bytes' share of the expected time.
  const runplan::StationProgress bar({968000, 16000, 16000}, runplan::Role::Remote, 16000);
  using P = runplan::StationProgress;
  const double total = 60.5 + 1 + 1 + 1 + 3 + 2 + 2;
  QCOMPARE(bar.percent(P::Firmware, 62.0 / 121), int(62.0 / 121 * 60.5 * 100 / total));
  QVERIFY(bar.percent(P::Firmware, 62.0 / 121) > 40);
  // Every step's start lies past the one before; the end is 100.
  int last = -1;
  // Phases are walked as integers from Firmware to Done at fractions 0, 0.5 and 1. The percent
  // must never decrease, and Done at 1.0 must reach exactly 100.
  for (int p = P::Firmware; p <= P::Done; ++p)
    for (double f : {0.0, 0.5, 1.0}) {
      const int v = bar.percent(P::Phase(p), f);
      QVERIFY(v >= last);
      last = v;
    }
  QCOMPARE(last, 100);
}

// Each column is padded to its widest cell or header plus two spaces, and the dash rule matches
// those widths. Status is 34 wide from the failure text, and Details is 71 from the long detail.
// The first row ends right after "Upgraded" because its detail is empty.
void LogicTest::summaryTable() {
  const QString table = report::formatSummary(
      {{"RD200v2", "00:1F:84:00:00:01", "V0.2.0.9", "Upgraded", ""},
       {"RD100", "00:1F:84:00:00:02", "", "Failed: still on V1, safe to retry",
        "station refused the firmware image at block 3 of 121: Flash write error"}});
  QCOMPARE(table,
           QStringLiteral(
               "Model    Mac Address        Firmware now  Status                              Details\n"
               "-------  -----------------  ------------  ----------------------------------  "
               "-----------------------------------------------------------------------\n"
               "RD200v2  00:1F:84:00:00:01  V0.2.0.9      Upgraded\n"
               "RD100    00:1F:84:00:00:02                Failed: still on V1, safe to retry  station refused the firmware "
               "image at block 3 of 121: Flash write error\n"));
}

void LogicTest::preflightUpToDate() {
  QTemporaryDir dir;  // no archive: a station that is up to date needs none
  const QString missing = QStringLiteral(
      "skipped: no package: upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 NA).kvr missing");
  const struct {
    const char* firmware;
    QString text;
  } cases[] = {
      {"V0.2.0.9RD200v2-2.3.1-NA", QStringLiteral("up to date")},
      {"V0.2.0.5RD200v2-2.3.0-NA", missing},
      {"V0.2.0.8RD200v2-2.3.1-NA", missing},  // the other models' version
      {"", missing},                          // forced: the version does not count
  };
  for (const auto& c : cases) {
    const preflight::Plan plan = preflight::planFor(dir.path(), "RD200v2", "NA", QLatin1String(c.firmware));
    QCOMPARE(preflight::planText(plan), c.text);
    // With no archive in the folder, a plan can only be ok when the station is up to date.
    QCOMPARE(plan.ok, plan.upToDate);
  }
}

// Each row names what is put into a fresh folder and the exact plan text expected. An unknown
// model, an empty model and a model without a package in that region are refused before the folder
// is looked at.
void LogicTest::preflightPlan_data() {
  // What lies in the package folder: archive (kvr or rar form), unpacked files, or nothing.
  QTest::addColumn<QString>("model");
  QTest::addColumn<QString>("region");
  QTest::addColumn<QString>("present");
  QTest::addColumn<QString>("text");
  const QString rd200na = "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 NA).kvr";
  const QString rd400ce = "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD400v2 CE).kvr";
  QTest::newRow("archive") << "RD200v2" << "NA" << "kvr" << "V0.2.0.9 from " + rd200na;
  QTest::newRow("rar left by a broken run") << "RD400v2" << "CE" << "rar" << "V0.2.0.8 from " + rd400ce;
  // Files unpacked into the package folder by an older run are not a package.
  QTest::newRow("only unpacked files") << "RD400v2" << "CE" << "unpacked"
                                       << "skipped: no package: " + rd400ce + " missing";
  QTest::newRow("archive that is none") << "RD200v2" << "NA" << "not-an-archive"
      << "skipped: package refused: not an archive that can be read: Unrecognized archive format";
  QTest::newRow("archive without its firmware image") << "RD200v2" << "NA" << "no-firmware"
      << "skipped: package refused: fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin missing";
  QTest::newRow("empty firmware image") << "RD200v2" << "NA" << "empty-firmware"
      << "skipped: package refused: firmware image is empty";
  QTest::newRow("archive missing") << "RD200v2" << "NA" << "none"
                                   << "skipped: no package: " + rd200na + " missing";
  QTest::newRow("other region's archive only") << "RD200v2" << "CE" << "kvr-of-NA"
      << "skipped: no package: upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).kvr missing";
  QTest::newRow("model unknown") << "RD999" << "NA" << "kvr" << "skipped: model not supported";
  QTest::newRow("no version read") << "" << "" << "kvr" << "skipped: model not supported";
  QTest::newRow("model without package in region") << "RD100" << "CE" << "kvr"
                                                   << "skipped: no package for RD100 CE";
}

void LogicTest::preflightPlan() {
  QFETCH(QString, model);
  QFETCH(QString, region);
  QFETCH(QString, present);
  QFETCH(QString, text);
  QTemporaryDir dir;
  const QString root = dir.path();
  const packages::Row* row = nullptr;
  for (const packages::Row& r : packages::table())
    if (model == QLatin1String(r.model) && region == QLatin1String(r.region)) row = &r;
  // Row 0 is RD200v2 NA, the only archive present in the "kvr-of-NA" case.
  const packages::Row& na = packages::table().at(0);
  if (present == "kvr" && row != nullptr) QVERIFY(fixture::writePackage(root, *row));
  if (present == "rar") {
    QVERIFY(fixture::writePackage(root, *row));
    // Writing the kvr and renaming it gives the rar form, which must still be accepted.
    QVERIFY(QFile::rename(packages::kvrPath(root, *row), packages::rarPath(root, *row)));
  }
  if (present == "kvr-of-NA") QVERIFY(fixture::writePackage(root, na));
  if (present == "not-an-archive") fixture::touch(packages::kvrPath(root, *row));
  if (present == "no-firmware" || present == "empty-firmware") {
    // The first good entry is the firmware image: erasing it gives the "missing" refusal, and
    // clearing its data gives "firmware image is empty".
    std::vector<testpkg::Entry> entries = testpkg::goodEntries(*station::findPackage("RD200v2", "NA"));
    if (present == "no-firmware") entries.erase(entries.begin());
    else entries[0].data.clear();
    QVERIFY(testpkg::writeArchive(QFile::encodeName(packages::kvrPath(root, *row)).toStdString(),
                                  testpkg::Format::SevenZip, entries));
  }
  if (present == "unpacked") {
    // Touches every checked and transfer file without an archive; the plan must still report the
    // archive as missing.
    for (const QString& f : packages::checkedFiles(root, *row)) fixture::touch(f);
    const packages::TransferFiles t = packages::transferFiles(root, model, region);
    for (const QString& f : {t.firmware, t.bin, t.parameter}) fixture::touch(f);
  }
  const preflight::Plan plan = preflight::planFor(root, model, region);
  QCOMPARE(preflight::planText(plan), text);
  // ok must be false exactly when the text starts with "skipped".
  QCOMPARE(plan.ok, !text.startsWith("skipped"));
}

// A folder that does not exist gives the reason "no package folder". folderProblem names the
// missing path and returns empty text for an existing folder.
void LogicTest::preflightMissingFolder() {
  QTemporaryDir dir;
  const QString missing = dir.path() + "/Download";
  const preflight::Plan plan = preflight::planFor(missing, "RD200v2", "NA");
  QVERIFY(!plan.ok);
  QCOMPARE(plan.reason, QStringLiteral("no package folder"));
  QVERIFY(preflight::folderProblem(missing).contains(missing));
  QVERIFY(preflight::folderProblem(dir.path()).isEmpty());
}

// Input in the form of Linux /proc status text: capture is allowed when the effective mask
// (CapEff) has bit 13 set, with 0x2000 alone enough. Bit 12 alone is not, CapInh does not count,
// and a missing CapEff line means not allowed.
void LogicTest::captureStatus_data() {
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("allowed");
  QTest::newRow("root") << "Name:\tx\nCapEff:\t000001ffffffffff\n" << true;
  QTest::newRow("net_raw only") << "CapEff:\t0000000000002000\n" << true;
  QTest::newRow("net_admin only") << "CapEff:\t0000000000001000\n" << false;
  QTest::newRow("none") << "CapInh:\t0000000000002000\nCapEff:\t0000000000000000\n" << false;
  QTest::newRow("missing line") << "Name:\tx\n" << false;
}

void LogicTest::captureStatus() {
  QFETCH(QString, status);
  QFETCH(bool, allowed);
  QCOMPARE(statusAllowsCapture(status), allowed);
}

// Runs the tests with a console application and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(LogicTest)
#include "tst_logic.moc"
