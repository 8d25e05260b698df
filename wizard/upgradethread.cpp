// SPDX-License-Identifier: BSD-3-Clause
#include "upgradethread.h"

#include <QDebug>
#include <cstring>

#include "client/clock.h"
#include "device_text.h"
#include "packages.h"
#include "ravlink_api.h"
#include "station/archive.h"
#include "station/settings.h"
#include "wizard_state.h"

namespace {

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

const KindTexts kRemote = {nullptr, nullptr, nullptr, nullptr, nullptr, "Upgrade Device Failure.",
                           nullptr, nullptr, "Set Device Name fail", nullptr, 1000, 3000, 1000};
const KindTexts kCCo = {"PC Mac is NULL.",           "Set L2 Endpoint fail",
                        "Get CCO NMK error",         "Get CCO NID error",
                        "Get CCO LED status error",  "Upgrade CCO fail.",
                        "Set CCO NMK and NID error", "Set CCO LED Status error",
                        "Set CCO Device Name fail",  "Get CCO Hfid error", 1000,
                        3000,                        1000};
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

const KindTexts& textsOf(upgradeThread::Kind kind) {
  switch (kind) {
    case upgradeThread::Kind::Remote: return kRemote;
    case upgradeThread::Kind::CCo: return kCCo;
    case upgradeThread::Kind::Local: break;
  }
  return kLocal;
}

QString stationLine(int number, int total, const Devices& d) {
  const QString head = QStringLiteral("Station %1 of %2: ").arg(number).arg(total);
  if (d.deviceName.isEmpty()) return head + d.macAddress;
  return head + d.deviceName + QStringLiteral(" (") + d.macAddress + QLatin1Char(')');
}

}  // namespace

void upgradeThread::pause(int ms) {
  if (ms > 0) client::clock().sleepMs(ms);
}

void upgradeThread::run() {
  const RavlinkApi& api = ravlinkApi();
  api.ini();
  const QList<Devices> stations = selectedDevicesCopy();
  const int total = static_cast<int>(stations.size());
  m_total = total;
  m_counter = 0;
  Devices cco;
  Devices local;
  bool ccoSeen = false;
  bool localSeen = false;
  bool endRun = false;

  for (const Devices& station : stations) {
    emit showClearLabel();
    qDebug() << "Upgrade Device " << station.macAddress;
    if (station.modelName == QLatin1String(" ")) {
      ++m_counter;
      emit showNumLabel(m_counter);
      emit showStationLabel(stationLine(m_counter, total, station));
      setUpgradeResult(station.macAddress, false);
      setUpgradeDetail(station.macAddress, QStringLiteral("model not supported"));
      emit showUpgradeLabel(QStringLiteral("RD200v2"), station.region);
      emit showUpgradeFalseLabel(false);
      emit showFailureReason(QStringLiteral("model not supported"));
      appendSummaryDevice(station);
      pause(2000);
      if (m_counter == total) {
        endRun = true;
        break;
      }
    } else if (station.isLocal) {
      local = station;
      localSeen = true;
    } else if (station.isCCo) {
      cco = station;
      ccoSeen = true;
    } else if (!handleStation(station, Kind::Remote)) {
      endRun = true;
      break;
    }
  }

  if (!endRun) {
    if (ccoSeen && cco.macAddress != local.macAddress) {
      qDebug() << "Upgrade Device CCO " << cco.macAddress;
      handleStation(cco, Kind::CCo);
    }
    if (localSeen) handleStation(local, Kind::Local);
  }

  emit upgradeComplete();
  api.close();
}

void upgradeThread::fail(Devices& record, const char* message, bool signal,
                         const QString& reason) {
  if (message != nullptr) qDebug() << message;
  qDebug().noquote() << record.macAddress << "failed:" << reason;
  if (signal) {
    emit showUpgradeFalseLabel(false);
    setUpgradeResult(record.macAddress, false);
  }
  setUpgradeDetail(record.macAddress, reason);
  emit showFailureReason(reason);
  appendSummaryDevice(record);
}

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
    emit showUpToDate(record.firmwareVersion);
    appendSummaryDevice(record);
    return true;
  }
  if (!plan.ok) {
    fail(record, texts.transfer, true, plan.reason);
    pause(texts.waitAfterFailure);
    return true;
  }
  // Unpacked here, on the worker thread, into a folder of its own that goes
  // with this station (or with a signal).
  station::PrivateFolder unpacked;
  std::string folderWhy;
  if (!unpacked.create("upgrade_utility", &folderWhy)) {
    fail(record, texts.transfer, true, QString::fromStdString(folderWhy));
    pause(texts.waitAfterFailure);
    return true;
  }
  const QString unpackRoot = QString::fromStdString(unpacked.path());
  const packages::Row* row = nullptr;
  for (const packages::Row& r : packages::table())
    if (record.modelName == QLatin1String(r.model) && record.region == QLatin1String(r.region)) row = &r;
  qDebug() << "output path is " << packages::unpackFolder(unpackRoot, *row);
  const QString refused = packages::unpackPackage(plan.archivePath, *row, &unpacked);
  if (!refused.isEmpty()) {
    fail(record, texts.transfer, true, QStringLiteral("package refused: ") + refused);
    pause(texts.waitAfterFailure);
    return true;
  }

  // Adapter lookup.
  bool found = false;
  QString adapterMac;
  const bool mapEmpty = adapterMacByDeviceIsEmpty();
  if (!mapEmpty) {
    adapterMac = adapterMacByDeviceValue(record.macAddress, &found);
    if (kind == Kind::Remote) qDebug() << "PC MAC Address is " << adapterMac;
  }
  if (mapEmpty || !found) {
    fail(record, texts.adapterMissing, true,
         QStringLiteral("not found by the scan on any adapter"));
    if (kind == Kind::CCo) pause(texts.waitAfterFailure);
    // Without the adapter of a remote station nothing else can be reached.
    return kind != Kind::Remote;
  }

  const bool opened = m_devices.openDevice(adapterMac, record.macAddress);
  if (kind == Kind::Remote) qDebug() << "Set L2 Endpoit " << (opened ? 1 : 0);
  if (!opened) {
    fail(record, texts.openFailed, kind != Kind::Remote, QStringLiteral("could not be opened"));
    if (kind == Kind::CCo) pause(texts.waitAfterFailure);
    return true;
  }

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
  int led = station::ledStateFromWord(saved.options);

  int lastPercent = -1;
  const Devices::TransferProgress progress = [&](int file, unsigned sent, unsigned total) {
    if (total == 0) return;
    const int percent = int((file * 50.0 + 50.0 * sent / total) / 3);
    if (percent == lastPercent) return;
    lastPercent = percent;
    emit showTransferProgress(percent);
  };
  const int sent = m_devices.upgradeFirmware(unpackRoot, record.modelName, record.region, &why, progress);
  unpacked.remove();
  if (sent != 1) return failC(texts.transfer, why);
  if (!m_devices.setNmkAndNid(saved.nmk.data(), saved.nid.data()))
    return failC(texts.setNmkNid,
                 QStringLiteral("settings could not be written back: network key and identifier"));
  if (!m_devices.setLedStatus(&led))
    return failC(texts.setLed, QStringLiteral("settings could not be written back: LED setting"));

  // The transfer is done; read back the identity block the new firmware has.
  unsigned char identity[devtext::kIdentitySize];
  std::memset(identity, 0, sizeof identity);
  bool identityRead = false;
  auto readIdentity = [&] {
    identityRead = m_devices.getParameter(devtext::kParamIdentity, identity, sizeof identity);
    record.setFirmwareVersion(m_devices.parseDeviceInfo(false, identity));
  };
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
  const bool restarted = m_devices.restartDevice();
  pause(texts.waitAfterRestart);
  emit showRebootLabel(restarted);

  // The parameter file reset the name; write the saved one back.
  if (kind == Kind::CCo) qDebug() << "CCO Device Name: " << record.deviceName;
  if (kind == Kind::Local) {
    qDebug() << "Local Device Name:" << record.deviceName;
    if (record.deviceName.isEmpty()) qDebug() << "ffffffffffffff";
  }
  bool waitAfterName = true;
  QString reason;
  if (!identityRead) {
    // Without the new version block the result cannot be confirmed, name or not.
    if (kind == Kind::CCo) qDebug() << "Get Hfid error";
    reason = QStringLiteral("settings could not be read back");
    setUpgradeResult(record.macAddress, false);
    emit showSetDeviceNameLabel(false);
    waitAfterName = kind != Kind::Local;
  } else if (std::vector<uint32_t> again;
             !m_devices.readParameterExactly(*station::shapeOf(station::kParamIdentity), &again, &why)) {
    // Whatever the restart request answered, the station must answer again.
    reason = QStringLiteral("did not come back after restart");
    setUpgradeResult(record.macAddress, false);
    emit showSetDeviceNameLabel(false);
  } else if (record.deviceName.isEmpty()) {
    setUpgradeResult(record.macAddress, true);
    emit showSetDeviceNameLabel(true);
  } else {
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
    }
    emit showSetDeviceNameLabel(set);
  }
  if (!reason.isEmpty()) {
    setUpgradeDetail(record.macAddress, reason);
    emit showFailureReason(reason);
  }
  if (waitAfterName) pause(texts.waitAfterName);
  appendSummaryDevice(record);
  return true;
}
