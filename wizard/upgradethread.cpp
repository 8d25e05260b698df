#include "upgradethread.h"

#include <QDebug>
#include <cstring>

#include "device_text.h"
#include "ravlink_api.h"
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
  int waitAfterFailure;  // ms
  int waitAfterRestart;
  int waitAfterName;
};

const KindTexts kRemote = {nullptr, nullptr, nullptr, nullptr, nullptr, "Upgrade Device Failure.",
                           nullptr, nullptr, "Set Device Name fail", 1000, 3000, 1000};
const KindTexts kCCo = {"PC Mac is NULL.",           "Set L2 Endpoint fail",
                        "Get CCO NMK error",         "Get CCO NID error",
                        "Get CCO LED status error",  "Upgrade CCO fail.",
                        "Set CCO NMK and NID error", "Set CCO LED Status error",
                        "Set CCO Device Name fail",  1000,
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

}  // namespace

void upgradeThread::pause(int ms) {
  if (ms > 0 && wizardHooks().sleepMs) wizardHooks().sleepMs(ms);
}

void upgradeThread::run() {
  const RavlinkApi& api = ravlinkApi();
  api.ini();
  const QList<Devices> stations = selectedDevicesCopy();
  const int total = static_cast<int>(stations.size());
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
      setUpgradeResult(station.macAddress, false);
      emit showUpgradeLabel(QStringLiteral("RD200v2"), station.region);
      emit showUpgradeFalseLabel(false);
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

void upgradeThread::fail(Devices& record, const char* message, bool signal) {
  if (message != nullptr) qDebug() << message;
  if (signal) {
    emit showUpgradeFalseLabel(false);
    setUpgradeResult(record.macAddress, false);
  }
  appendSummaryDevice(record);
}

bool upgradeThread::handleStation(Devices record, Kind kind) {
  const KindTexts& texts = textsOf(kind);
  if (kind != Kind::Remote) emit showClearLabel();
  ++m_counter;
  emit showNumLabel(m_counter);
  emit showUpgradeLabel(record.modelName, record.region);

  // Adapter lookup.
  bool found = false;
  QString adapterMac;
  const bool mapEmpty = adapterMacByDeviceIsEmpty();
  if (!mapEmpty) {
    adapterMac = adapterMacByDeviceValue(record.macAddress, &found);
    if (kind == Kind::Remote) qDebug() << "PC MAC Address is " << adapterMac;
  }
  if (mapEmpty || !found) {
    fail(record, texts.adapterMissing, true);
    if (kind == Kind::CCo) pause(texts.waitAfterFailure);
    // Without the adapter of a remote station nothing else can be reached.
    return kind != Kind::Remote;
  }

  const bool opened = m_devices.openDevice(adapterMac, record.macAddress);
  if (kind == Kind::Remote) qDebug() << "Set L2 Endpoit " << (opened ? 1 : 0);
  if (!opened) {
    fail(record, texts.openFailed, kind != Kind::Remote);
    if (kind == Kind::CCo) pause(texts.waitAfterFailure);
    return true;
  }

  auto failC = [&](const char* message) {
    fail(record, message, true);
    pause(texts.waitAfterFailure);
    return true;
  };

  unsigned char nmk[16];
  unsigned char nid[7];
  std::memset(nmk, 0, sizeof nmk);
  std::memset(nid, 0, sizeof nid);
  if (!m_devices.getParameter(devtext::kParamNmk, nmk, sizeof nmk)) return failC(texts.getNmk);
  if (!m_devices.getParameter(devtext::kParamNid, nid, sizeof nid)) return failC(texts.getNid);
  int led = 0;
  if (!m_devices.getLedStatus(&led)) return failC(texts.getLed);
  if (m_devices.upgradeFirmware(packageRoot(), record.modelName, record.region) != 1)
    return failC(texts.transfer);
  if (!m_devices.setNmkAndNid(nmk, nid)) return failC(texts.setNmkNid);
  if (!m_devices.setLedStatus(&led)) return failC(texts.setLed);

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
  if (record.deviceName.isEmpty()) {
    setUpgradeResult(record.macAddress, true);
    emit showSetDeviceNameLabel(true);
  } else if (!identityRead) {
    if (kind == Kind::CCo) qDebug() << "Get Hfid error";
    setUpgradeResult(record.macAddress, false);
    emit showSetDeviceNameLabel(false);
    waitAfterName = kind != Kind::Local;
  } else {
    unsigned char name[devtext::kNameSize];
    m_devices.StringToChar(record.deviceName, name);
    if (kind == Kind::CCo)
      for (unsigned char b : name) qDebug() << b;
    std::memcpy(identity + devtext::kVersionEnd, name, sizeof name);
    const bool set = m_devices.setDeviceName(identity);
    m_devices.restartDevice();
    setUpgradeResult(record.macAddress, set);
    if (!set) qDebug() << texts.setName;
    emit showSetDeviceNameLabel(set);
  }
  if (waitAfterName) pause(texts.waitAfterName);
  appendSummaryDevice(record);
  return true;
}
