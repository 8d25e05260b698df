// SPDX-License-Identifier: BSD-3-Clause
#include "upgradethread.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <cstring>

#include "client/clock.h"
#include "device_text.h"
#include "packages.h"
#include "ravlink_api.h"
#include "station/archive.h"
#include "station/settings.h"
#include "wizard_state.h"

namespace {

// Per-role log messages and waits for handleStation. A null message makes fail log nothing, which
// is how the remote role skips most of them. All three waits reach pause or pauseSaying, so each
// is in milliseconds.
struct KindTexts {
  const char* adapterMissing;
  const char* openFailed;
  const char* getNmk;
  const char* getNid;
  const char* getLed;
  const char* transfer;
  const char* setNmkNid;
  const char* setLed;
  const char* setName;
  const char* getIdentity;
  int waitAfterFailure;  // ms
  int waitAfterRestart;
  int waitAfterName;
};

// Remote: only the transfer and name failures log a message. It waits 1 s after a failure, 3 s for
// the restart and 1 s after the name step.
const KindTexts kRemote = {nullptr, nullptr, nullptr, nullptr, nullptr, "Upgrade Device Failure.",
                           nullptr, nullptr, "Set Device Name fail", nullptr, 1000, 3000, 1000};
const KindTexts kCCo = {"PC Mac is NULL.",           "Set L2 Endpoint fail",
                        "Get CCO NMK error",         "Get CCO NID error",
                        "Get CCO LED status error",  "Upgrade CCO fail.",
                        "Set CCO NMK and NID error", "Set CCO LED Status error",
                        "Set CCO Device Name fail",  "Get CCO Hfid error", 1000,
                        3000,                        1000};
// Local: no wait after a failure, since pause ignores 0. It waits 4 s for the restart and 3 s
// after the name step.
const KindTexts kLocal = {"PC MAC is NULL",
                          "Set L2 Endpoint error",
                          "Get Locak NMK error",
                          "Get Local NID error",
                          "Get Local LED status error",
                          "Upgrade Local Device error",
                          "Set Locak NMK and NID error",
                          "Set Local LED error",
                          "Set Local Device Name fail.",
                          "Get Local Hfid error",
                          0,
                          4000,
                          3000};

// Kind::Local, and any value the switch does not list, falls through to kLocal.
const KindTexts& textsOf(upgradeThread::Kind kind) {
  switch (kind) {
    case upgradeThread::Kind::Remote: return kRemote;
    case upgradeThread::Kind::CCo: return kCCo;
    case upgradeThread::Kind::Local: break;
  }
  return kLocal;
}

// With number 2, total 3 and name "Office", this gives "Station 2 of 3: Office (<mac>)". With no
// name it is just "Station 2 of 3: <mac>".
QString stationLine(int number, int total, const Devices& d) {
  const QString head = QStringLiteral("Station %1 of %2: ").arg(number).arg(total);
  if (d.deviceName.isEmpty()) return head + d.macAddress;
  return head + d.deviceName + QStringLiteral(" (") + d.macAddress + QLatin1Char(')');
}

}  // namespace

// Zero or negative waits return at once, so Local's zero waitAfterFailure costs nothing.
void upgradeThread::pause(int ms) {
  if (ms > 0) client::clock().sleepMs(ms);
}

// The total is rounded up to whole seconds, and each step sleeps at most one second. For ms = 2500
// it shows "0 s of 3", sleeps 1000, shows "1 s of 3", sleeps 1000, shows "2 s of 3", sleeps 500,
// then sends the empty text. For ms <= 0 only the empty text is sent.
void upgradeThread::pauseSaying(int ms, const QString& what) {
  const int total = (ms + 999) / 1000;
  for (int waited = 0; ms > 0; ++waited) {
    emit showWaiting(QStringLiteral("%1: %2 s of %3").arg(what).arg(waited).arg(total));
    const int step = qMin(ms, 1000);
    pause(step);
    ms -= step;
  }
  emit showWaiting(QString());
}

// Returns true as soon as the identity parameter reads back exactly. Returns false once the
// elapsed whole seconds reach runplan::kComeBackLimitS. The waiting text is cleared on both exits.
bool upgradeThread::cameBack(const QString& who) {
  // A restarting station is silent for a while; it is asked again each
  // second until the limit, so a slow one is not taken for a lost one.
  const int64_t start = client::clock().nowMs();
  for (;;) {
    std::vector<uint32_t> again;
    QString why;
    if (m_devices.readParameterExactly(*station::shapeOf(station::kParamIdentity), &again, &why)) {
      emit showWaiting(QString());
      return true;
    }
    // Integer division, so 1999 ms counts as 1 s. The limit is checked only after a failed read,
    // so at least one read is always tried.
    const int64_t waited = (client::clock().nowMs() - start) / 1000;
    if (waited >= runplan::kComeBackLimitS) break;
    emit showWaiting(QStringLiteral("waiting for %1 to come back: %2 s of %3")
                         .arg(who)
                         .arg(waited)
                         .arg(runplan::kComeBackLimitS));
    pause(1000);
  }
  emit showWaiting(QString());
  return false;
}

// Uses the plan the scan stored for this MAC if there is one, else one built from the package
// folder. A forced station's current version is kept out of that plan.
void upgradeThread::leaveAlone(const Devices& record, const QString& notReached) {
  preflight::Plan plan;
  if (!scanPlanOf(record.macAddress, &plan))
    plan = preflight::planFor(packageRoot(), record.modelName, record.region,
                              isForced(record.macAddress) ? QString() : record.firmwareVersion);
  // An empty notReached means the station was simply not chosen, so its result comes from its
  // plan. Otherwise it is Skipped, with notReached as the reason.
  const outcome::Station result =
      notReached.isEmpty() ? outcome::untouched(plan.upToDate, plan.ok ? QString() : plan.reason)
                           : outcome::Station{outcome::Kind::Skipped, notReached, QString()};
  if (result.kind == outcome::Kind::UpToDate)
    setUpgradeNote(record.macAddress, QStringLiteral("up to date"));
  // The pass/fail flag follows outcome::isSuccess, and a detail is stored only for a failure.
  const bool fine = outcome::isSuccess(result.kind);
  setUpgradeResult(record.macAddress, fine);
  if (!fine) setUpgradeDetail(record.macAddress, result.reason);
  setUpgradeOutcome(record.macAddress, result);
  qDebug().noquote() << record.macAddress << "left alone:" << outcome::statusText(result);
  appendSummaryDevice(record);
}

// Opens the API, then splits the deduplicated selection into chosen and not chosen. It handles the
// chosen stations in runplan order until handleStation returns false. Then it records the rest,
// signals completion and closes the API.
void upgradeThread::run() {
  const RavlinkApi& api = ravlinkApi();
  api.ini();
  // Only the stations chosen on the list page are touched; each once, even
  // when two adapters saw it.
  QList<Devices> chosen;
  QList<Devices> notChosen;
  QSet<QString> seen;
  for (const Devices& d : selectedDevicesCopy()) {
    // The first record for a MAC wins, and later ones are dropped.
    if (seen.contains(d.macAddress)) continue;
    seen.insert(d.macAddress);
    (isChosen(d.macAddress) ? chosen : notChosen).append(d);
  }
  const QList<runplan::Step> steps = runplan::order(chosen);
  // m_total counts unsupported steps too, so they share the "of N" numbering.
  m_total = int(steps.size());
  m_counter = 0;
  // done counts steps begun, including the one that ended the run. With 4 steps and a stop at the
  // second, done is 2 and steps 3 and 4 are recorded as not reached.
  int done = 0;
  for (const runplan::Step& step : steps) {
    const Devices& station = chosen[step.index];
    emit showClearLabel();
    qDebug() << "Upgrade Device " << station.macAddress;
    ++done;
    // An unsupported model is counted and shown like any other station, recorded as Skipped
    // without contact, and followed by a 2 s pause.
    if (step.unsupported) {
      ++m_counter;
      emit showNumLabel(m_counter);
      emit showStationLabel(stationLine(m_counter, m_total, station));
      setUpgradeResult(station.macAddress, false);
      setUpgradeDetail(station.macAddress, QStringLiteral("model not supported"));
      setUpgradeOutcome(station.macAddress,
                        {outcome::Kind::Skipped, QStringLiteral("model not supported"), QString()});
      emit showUpgradeLabel(QStringLiteral("RD200v2"), station.region);
      emit showUpgradeFalseLabel(false);
      emit showFailureReason(QStringLiteral("model not supported"));
      appendSummaryDevice(station);
      pause(2000);
      continue;
    }
    if (step.role == Kind::CCo) qDebug() << "Upgrade Device CCO " << station.macAddress;
    // handleStation returns false only when a remote station's adapter is missing.
    if (!handleStation(station, step.role)) break;
  }
  // The run ended early: the stations after it were not reached.
  for (int i = done; i < steps.size(); ++i)
    leaveAlone(chosen[steps[i].index],
               QStringLiteral("not reached: the run ended at an earlier station"));
  // The empty reason makes leaveAlone judge these stations by their plan.
  for (const Devices& d : notChosen) leaveAlone(d, QString());

  emit upgradeComplete();
  api.close();
}

// The outcome keeps the record's current firmware version. The false label and the pass/fail flag
// are set only when signal is true. The detail, the failure reason and the summary entry are
// always written.
void upgradeThread::fail(Devices& record, const char* message, bool signal,
                         const QString& reason, outcome::Kind kind) {
  if (message != nullptr) qDebug() << message;
  qInfo().noquote() << record.macAddress << "failed:" << reason;
  setUpgradeOutcome(record.macAddress, {kind, reason, record.firmwareVersion});
  if (signal) {
    emit showUpgradeFalseLabel(false);
    setUpgradeResult(record.macAddress, false);
  }
  setUpgradeDetail(record.macAddress, reason);
  emit showFailureReason(reason);
  appendSummaryDevice(record);
}

// The record is a copy, so the version read back after the flash changes only this copy, which is
// the one added to the summary. Returning true moves the run on to the next station.
bool upgradeThread::handleStation(Devices record, Kind kind) {
  const KindTexts& texts = textsOf(kind);
  if (kind != Kind::Remote) emit showClearLabel();
  ++m_counter;
  emit showNumLabel(m_counter);
  emit showStationLabel(stationLine(m_counter, m_total, record));
  emit showUpgradeLabel(record.modelName, record.region);

  // A station without its package is not contacted at all, and one that
  // runs the package's version already is not flashed again unless asked:
  // every flash risks the station.
  const bool forced = isForced(record.macAddress);
  const preflight::Plan plan = preflight::planFor(packageRoot(), record.modelName, record.region,
                                                  forced ? QString() : record.firmwareVersion);
  if (plan.upToDate) {
    qDebug().noquote() << record.macAddress << "is up to date:" << record.firmwareVersion;
    setUpgradeResult(record.macAddress, true);
    setUpgradeNote(record.macAddress, QStringLiteral("up to date"));
    setUpgradeOutcome(record.macAddress, {outcome::Kind::UpToDate, QString(), QString()});
    emit showUpToDate(record.firmwareVersion);
    appendSummaryDevice(record);
    return true;
  }
  // A plan that is not ok is recorded as Skipped with the plan's reason, and the station is never
  // contacted.
  if (!plan.ok) {
    fail(record, texts.transfer, true, plan.reason, outcome::Kind::Skipped);
    pause(texts.waitAfterFailure);
    return true;
  }
  // Unpacked here, on the worker thread, into a folder of its own that goes
  // with this station (or with a signal).
  station::PrivateFolder unpacked;
  std::string folderWhy;
  // A folder that cannot be created counts as Failed, the default kind, unlike a refused package,
  // which is Skipped.
  if (!unpacked.create("upgrade_utility", &folderWhy)) {
    fail(record, texts.transfer, true, QString::fromStdString(folderWhy));
    pause(texts.waitAfterFailure);
    return true;
  }
  const QString unpackRoot = QString::fromStdString(unpacked.path());
  const packages::Row* row = nullptr;
  // The row must match both model and region; if several match, the last one wins.
  for (const packages::Row& r : packages::table())
    if (record.modelName == QLatin1String(r.model) && record.region == QLatin1String(r.region)) row = &r;
  qDebug() << "output path is " << packages::unpackFolder(unpackRoot, *row);
  // An empty string means the package was unpacked; anything else is the refusal reason.
  const QString refused = packages::unpackPackage(plan.archivePath, *row, &unpacked);
  if (!refused.isEmpty()) {
    fail(record, texts.transfer, true, QStringLiteral("package refused: ") + refused,
         outcome::Kind::Skipped);
    pause(texts.waitAfterFailure);
    return true;
  }

  // Adapter lookup.
  bool found = false;
  QString adapterMac;
  // An empty map and a MAC missing from it are handled the same way.
  const bool mapEmpty = adapterMacByDeviceIsEmpty();
  if (!mapEmpty) {
    adapterMac = adapterMacByDeviceValue(record.macAddress, &found);
    if (kind == Kind::Remote) qDebug() << "PC MAC Address is " << adapterMac;
  }
  if (mapEmpty || !found) {
    fail(record, texts.adapterMissing, true,
         QStringLiteral("not found by the scan on any adapter"));
    // Only CCo pauses here: Local's failure wait is zero, and Remote ends the run.
    if (kind == Kind::CCo) pause(texts.waitAfterFailure);
    // Without the adapter of a remote station nothing else can be reached.
    return kind != Kind::Remote;
  }

  const bool opened = m_devices.openDevice(adapterMac, record.macAddress);
  if (kind == Kind::Remote) qDebug() << "Set L2 Endpoit " << (opened ? 1 : 0);
  if (!opened) {
    // A remote station passes signal false, so its pass/fail flag and false label are left
    // untouched.
    fail(record, texts.openFailed, kind != Kind::Remote, QStringLiteral("could not be opened"));
    if (kind == Kind::CCo) pause(texts.waitAfterFailure);
    return true;
  }

  // Every failure after the station is open goes through here. It records Failed with signal set,
  // waits the role's failure time and returns true, so the run continues.
  auto failC = [&](const char* message, const QString& reason) {
    fail(record, message, true, reason);
    pause(texts.waitAfterFailure);
    return true;
  };

  // The backup: every setting the parameter file will reset must be read
  // whole before anything is sent, or the station keeps its firmware.
  station::Settings saved;
  QString why;
  const QString notSent = QStringLiteral("settings not saved, nothing sent: ");
  // The first read that fails ends the station before any transfer. NMK, NID and options each pick
  // their own message; any other id uses getIdentity.
  for (const uint16_t id : station::kSavedParams) {
    const station::ParamShape& shape = *station::shapeOf(id);
    std::vector<uint32_t> values;
    if (!m_devices.readParameterExactly(shape, &values, &why)) {
      const char* message = id == station::kParamNmk   ? texts.getNmk
                            : id == station::kParamNid ? texts.getNid
                            : id == station::kParamOptions ? texts.getLed
                                                           : texts.getIdentity;
      return failC(message, notSent + why);
    }
    station::storeParam(&saved, id, shape.width, values);
  }
  // The LED state comes from the saved options word and is written back after the transfer.
  int led = station::ledStateFromWord(saved.options);

  // The bar: the three files by their bytes, then the steps after them by
  // their expected time.
  const packages::TransferFiles files =
      packages::transferFiles(unpackRoot, record.modelName, record.region);
  // QFileInfo::size gives 0 for a missing file.
  const std::array<qint64, 3> bytes = {QFileInfo(files.firmware).size(),
                                       QFileInfo(files.bin).size(),
                                       QFileInfo(files.parameter).size()};
  // This is the rate measured on the last transfer, 0 before any; the bar uses it to estimate
  // times.
  const double measured = measuredBytesPerSecond();
  const runplan::StationProgress bar(bytes, kind, measured);
  int lastPercent = -1;
  // Keeps the bar from going backwards: after 40, a computed 38 is dropped.
  auto moveBar = [&](runplan::StationProgress::Phase phase, double fraction) {
    const int percent = bar.percent(phase, fraction);
    if (percent <= lastPercent) return;
    lastPercent = percent;
    emit showTransferProgress(percent);
  };
  static const char* const kFileNames[] = {"the firmware image", "the bin file", "the parameter file"};
  // File indexes 0–2 match both kFileNames and the first three phases. A total of 0 is ignored,
  // which avoids dividing by zero. The block shown is sent+1 capped at total: sent 120 of 121
  // shows "block 121 of 121".
  const Devices::TransferProgress progress = [&](int file, unsigned sent, unsigned total) {
    if (total == 0 || file < 0 || file > 2) return;
    moveBar(runplan::StationProgress::Phase(file), double(sent) / total);
    emit showTransferLine(QStringLiteral("sending %1: block %2 of %3")
                              .arg(QLatin1String(kFileNames[file]))
                              .arg(qMin(sent + 1, total))
                              .arg(total));
  };
  const QString who = record.deviceName.isEmpty() ? record.macAddress : record.deviceName;
  const int64_t transferStart = client::clock().nowMs();
  emit showTransferring(who, true);
  // Only a return of 1 counts as a successful transfer.
  const int sent = m_devices.upgradeFirmware(unpackRoot, record.modelName, record.region, &why, progress);
  emit showTransferring(who, false);
  // The unpacked files are removed right after the transfer, whether it succeeded or not.
  unpacked.remove();
  if (sent != 1) return failC(texts.transfer, why);
  // Total bytes × 1000 / ms: 3,000,000 bytes in 60,000 ms stores 50,000 B/s. It is stored only for
  // a successful transfer with a positive elapsed time.
  const int64_t transferMs = client::clock().nowMs() - transferStart;
  if (transferMs > 0)
    setMeasuredBytesPerSecond(double(bytes[0] + bytes[1] + bytes[2]) * 1000.0 / double(transferMs));
  moveBar(runplan::StationProgress::Settings, 0);
  // The network key and identifier are restored before the LED setting; either failure ends the
  // station.
  if (!m_devices.setNmkAndNid(saved.nmk.data(), saved.nid.data()))
    return failC(texts.setNmkNid,
                 QStringLiteral("settings could not be written back: network key and identifier"));
  if (!m_devices.setLedStatus(&led))
    return failC(texts.setLed, QStringLiteral("settings could not be written back: LED setting"));
  moveBar(runplan::StationProgress::Settings, 1);

  // The transfer is done; read back the identity block the new firmware has.
  unsigned char identity[devtext::kIdentitySize];
  // The buffer is zeroed so a failed read parses zeros. The version is updated from the parse
  // whether or not the read succeeded.
  std::memset(identity, 0, sizeof identity);
  bool identityRead = false;
  auto readIdentity = [&] {
    identityRead = m_devices.getParameter(devtext::kParamIdentity, identity, sizeof identity);
    record.setFirmwareVersion(m_devices.parseDeviceInfo(false, identity));
  };
  // The three roles differ only in the order of the label signal and the read, and in logging.
  if (kind == Kind::Remote) {
    qDebug() << "Upgrade Device Successfully, and then will restart the Device";
    emit showUpgradeFalseLabel(true);
    readIdentity();
  } else if (kind == Kind::CCo) {
    readIdentity();
    qDebug() << "CCo Firmware Version:" << record.firmwareVersion;
    emit showUpgradeFalseLabel(true);
  } else {
    emit showUpgradeFalseLabel(true);
    readIdentity();
    qDebug() << "local Firmware Version:" << record.firmwareVersion;
  }
  // The restart answer only drives showRebootLabel; success is judged later by cameBack.
  const bool restarted = m_devices.restartDevice();
  moveBar(runplan::StationProgress::Restart, 0);
  pauseSaying(texts.waitAfterRestart, QStringLiteral("waiting for %1 to restart").arg(who));
  moveBar(runplan::StationProgress::ComeBack, 0);
  emit showRebootLabel(restarted);

  // The parameter file reset the name; write the saved one back.
  if (kind == Kind::CCo) qDebug() << "CCO Device Name: " << record.deviceName;
  if (kind == Kind::Local) {
    qDebug() << "Local Device Name:" << record.deviceName;
    if (record.deviceName.isEmpty()) qDebug() << "ffffffffffffff";
  }
  bool waitAfterName = true;
  QString reason;
  // Checks run in order: identity unread means Failed; no answer after the restart means NotBack;
  // no saved name means success; otherwise the name is written.
  if (!identityRead) {
    // Without the new version block the result cannot be confirmed, name or not.
    if (kind == Kind::CCo) qDebug() << "Get Hfid error";
    reason = QStringLiteral("settings could not be read back");
    setUpgradeResult(record.macAddress, false);
    setUpgradeOutcome(record.macAddress, {outcome::Kind::Failed, reason, record.firmwareVersion});
    emit showSetDeviceNameLabel(false);
    // Local skips the name wait in this case.
    waitAfterName = kind != Kind::Local;
  } else if (!cameBack(who)) {
    // Whatever the restart request answered, the station must answer again.
    reason = QStringLiteral("did not come back after restart");
    setUpgradeResult(record.macAddress, false);
    setUpgradeOutcome(record.macAddress, {outcome::Kind::NotBack, reason, record.firmwareVersion});
    emit showSetDeviceNameLabel(false);
  } else if (record.deviceName.isEmpty()) {
    setUpgradeResult(record.macAddress, true);
    emit showSetDeviceNameLabel(true);
  } else {
    // The name is converted to fixed-size bytes and copied into the identity block after
    // kVersionEnd. The whole block is sent, then the station restarts again.
    unsigned char name[devtext::kNameSize];
    m_devices.StringToChar(record.deviceName, name);
    if (kind == Kind::CCo)
      for (unsigned char b : name) qDebug() << b;
    std::memcpy(identity + devtext::kVersionEnd, name, sizeof name);
    const bool set = m_devices.setDeviceName(identity);
    m_devices.restartDevice();
    setUpgradeResult(record.macAddress, set);
    if (!set) {
      qDebug() << texts.setName;
      reason = QStringLiteral("device name could not be written back");
      setUpgradeOutcome(record.macAddress, {outcome::Kind::Failed, reason, record.firmwareVersion});
    }
    emit showSetDeviceNameLabel(set);
  }
  // An empty reason means success, recorded as Upgraded with the version read back.
  if (!reason.isEmpty()) {
    setUpgradeDetail(record.macAddress, reason);
    emit showFailureReason(reason);
    qInfo().noquote() << record.macAddress << "failed:" << reason;
  } else {
    setUpgradeOutcome(record.macAddress, {outcome::Kind::Upgraded, QString(), record.firmwareVersion});
    qInfo().noquote() << record.macAddress << "upgraded to" << record.firmwareVersion;
  }
  moveBar(runplan::StationProgress::Name, 0);
  if (waitAfterName) pause(texts.waitAfterName);
  appendSummaryDevice(record);
  return true;
}
