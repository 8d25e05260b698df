// SPDX-License-Identifier: BSD-3-Clause
#include "devices.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <cstring>

#include "client/station.h"
#include "device_text.h"
#include "packages.h"
#include "ravlink_api.h"
#include "station/settings.h"
#include "wizard_state.h"

Devices::Devices() { ravlinkApi().set_mmv(2); }

QList<Devices> Devices::getAllDevices() {
  const RavlinkApi& api = ravlinkApi();
  qDebug() << "Get All QVX Devices";
  QList<Devices> list;
  api.ini();
  tS_ravlink_if* interfaces = api.findalldevs();
  if (interfaces == nullptr) {
    if (wizardHooks().noInterfaceWarning) wizardHooks().noInterfaceWarning();
    api.close();
    return list;
  }
  for (tS_ravlink_if* pInterfaces = interfaces; pInterfaces != nullptr;
       pInterfaces = pInterfaces->next) {
    qDebug() << "pInterfaces = " << static_cast<void*>(pInterfaces) << pInterfaces->name;
    const QString adapterMac = QString::fromLatin1(pInterfaces->mac);
    ts_kivra_node* nodes = getDevicesByInterface(pInterfaces);
    for (ts_kivra_node* node = nodes; node != nullptr; node = node->next) {
      Devices record;
      record.macAddress = devtext::macText(node->mac);
      setAdapterMacByDevice(record.macAddress, adapterMac);
      qDebug() << "MAC Address:" << record.macAddress;
      record.isLocal = node->kind == 0 || node->kind == 1;
      if (!openDevice(adapterMac, record.macAddress)) qDebug() << "open device fail";
      record.isCCo = record.macAddress == getCCoMac();
      unsigned char identity[devtext::kIdentitySize];
      std::memset(identity, 0, sizeof identity);
      getParameter(devtext::kParamIdentity, identity, sizeof identity);
      record.firmwareVersion = parseDeviceInfo(false, identity);
      qDebug() << "Firmware version:" << record.firmwareVersion;
      record.deviceName = parseDeviceInfo(true, identity);
      qDebug() << "Device Name:" << record.deviceName;
      record.modelName = getModelName(record.firmwareVersion);
      record.region = getRegion(record.firmwareVersion);
      list.append(record);
    }
    api.freediscoveryinfo(nodes);
  }
  api.freealldevs(interfaces);
  api.close();
  return list;
}

ts_kivra_node* Devices::getDevicesByInterface(const tS_ravlink_if* pInterface) {
  qDebug() << "Get Devices by Interfaces";
  qDebug() << ".........................";
  if (pInterface == nullptr) return nullptr;
  ts_kivra_node* nodes = nullptr;
  for (int call = 0; call < 4 && nodes == nullptr; ++call)
    nodes = ravlinkApi().discovery(pInterface->mac, 500);
  return nodes;
}

namespace {
// The station the library has open; its address only names it in texts.
client::Station openedStation(const QString& mac) { return client::Station({mac.toStdString(), "", false}); }
}  // namespace

bool Devices::openDevice(const QString& adapterMac, const QString& stationMac) {
  return client::Station({stationMac.toStdString(), adapterMac.toStdString(), false})
      .open(kWizardDevicePassword)
      .ok();
}

QString Devices::getCCoMac() {
  qDebug() << "Start to get CCO Mac";
  tS_APCM_NW_INFO_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().nw_info(0, 1, &result);
  QString cco;
  if (result.status == 1 && result.cnf.NumNWs > 0 && result.cnf.NWInfo != nullptr) {
    cco = devtext::macText(result.cnf.NWInfo->CCoMACAddr);
    qDebug() << "Devices:CCO Mac is " << cco;
  }
  // The node list belongs to the library; hand it back.
  if (result.status == 1) ravlinkApi().free_nw_info(&result.cnf);
  return cco;
}

bool Devices::getParameter(uint16_t paramId, unsigned char* buffer, int size) {
  qDebug() << "Get Parameters";
  tS_APFW_GET_PARAM_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().get_param(paramId, &result);
  qDebug() << "Start to get the parameter";
  qDebug() << "Result = " << result.status;
  if (result.status != 1) {
    // A rejected value width leaves an array behind; the zeroed record makes
    // the release a no-op otherwise.
    ravlinkApi().free_get_param(&result.cnf);
    return false;
  }
  qDebug() << "Get the parameter successfully" << result.cnf.NumValues;
  if (result.cnf.NumValues > 0 && result.cnf.Values == nullptr) return false;
  const int stored = devtext::storeParamValues(paramId, result.cnf.Values, result.cnf.NumValues,
                                               buffer, size);
  for (int i = 0; i < stored; ++i) qDebug() << "value=" << buffer[i];
  ravlinkApi().free_get_param(&result.cnf);
  return true;
}

QString Devices::parseDeviceInfo(bool selector, const unsigned char* identity) {
  return devtext::parseDeviceInfo(selector, identity);
}

QString Devices::getModelName(const QString& version) { return devtext::modelName(version); }

QString Devices::getRegion(const QString& version) { return devtext::region(version); }

bool Devices::readOptionWord(uint32_t* word) {
  // One 32-bit value, as the backup reads it: the first of some other
  // answer would put foreign bits into the word written back.
  client::Param p;
  if (!openedStation(macAddress).readWhole(*station::shapeOf(station::kParamOptions), &p).ok()) return false;
  *word = p.values[0];
  return true;
}

bool Devices::getLedStatus(int* state) {
  uint32_t word = 0;
  if (!readOptionWord(&word)) return false;
  *state = devtext::ledStateFromWord(word);
  return true;
}

bool Devices::setLedStatus(const int* state) {
  uint32_t word = 0;
  if (!readOptionWord(&word)) return false;
  const uint32_t value = devtext::ledWordWithState(word, *state);
  return openedStation(macAddress).write(station::kParamOptions, 4, {value}).ok();
}

bool Devices::setNmkAndNid(const unsigned char* nmk, const unsigned char* nid) {
  if (nmk == nullptr || nid == nullptr) return false;
  // A refusal (result code other than 0) fails as silence does.
  const client::Station st = openedStation(macAddress);
  return st.write(station::kParamNmk, 1, std::vector<uint32_t>(nmk, nmk + station::kNmkSize)).ok() &&
         st.write(station::kParamNid, 1, std::vector<uint32_t>(nid, nid + station::kNidSize)).ok();
}

bool Devices::setDeviceName(const unsigned char* identity) {
  if (identity == nullptr) return false;
  return openedStation(macAddress)
      .write(station::kParamIdentity, 1, std::vector<uint32_t>(identity, identity + station::kIdentitySize))
      .ok();
}

bool Devices::restartDevice() { return openedStation(macAddress).restart().ok(); }

void Devices::StringToChar(const QString& text, unsigned char* out24) {
  devtext::stringToChar(text, out24);
  for (int i = 0; i < devtext::kNameSize; ++i) qDebug() << "Devices::StringToChar:" << out24[i];
}

int Devices::upgradeFirmware(const QString& root, const QString& model,
                             const QString& regionText) {
  return upgradeFirmware(root, model, regionText, nullptr, TransferProgress());
}

namespace {

const char* paramLabel(uint16_t id) {
  const station::ParamShape* shape = station::shapeOf(id);
  return shape != nullptr ? shape->longName : "parameter";
}

QString statusText(unsigned status) {
  switch (status) {
    case RAVLINK_STATUS_NO_CNF: return QStringLiteral("no answer");
    case RAVLINK_STATUS_ERROR_CNF: return QStringLiteral("refused with an error confirmation");
    default: return QStringLiteral("malformed answer (status %1)").arg(status);
  }
}

struct TransferWatch {
  const Devices::TransferProgress* progress;
  int file;
  bool started = false;
  unsigned sent = 0;
  unsigned total = 0;
};

void onTransferProgress(unsigned sent, unsigned total, void* user) {
  auto* watch = static_cast<TransferWatch*>(user);
  watch->started = true;
  watch->sent = sent;
  watch->total = total;
  if (*watch->progress) (*watch->progress)(watch->file, sent, total);
}

// Where a transfer stood when it failed: "block 62 of 121" or "the start".
QString failedAt(const TransferWatch& watch) {
  if (!watch.started) return QStringLiteral("the start");
  return QStringLiteral("block %1 of %2").arg(qMin(watch.sent + 1, watch.total)).arg(watch.total);
}

QString transferFailure(const tS_UpgradeErrorInfo& info, const TransferWatch& watch,
                        const QString& what, const QString& path) {
  const QString text = QString::fromLatin1(
      info.ErrorText, int(qstrnlen(info.ErrorText, sizeof info.ErrorText)));
  switch (info.ErrorCode) {
    case 1:
      return QStringLiteral("%1 %2: %3").arg(what, QFileInfo(path).fileName(),
                                             text.isEmpty() ? QStringLiteral("cannot be read") : text);
    case -1: return QStringLiteral("no answer at %1 of the %2").arg(failedAt(watch), what);
    case -2:
      return QStringLiteral("error confirmation at %1 of the %2").arg(failedAt(watch), what);
    case -3:
      return QStringLiteral("unexpected answer at %1 of the %2").arg(failedAt(watch), what);
    default: break;
  }
  const QString where = QStringLiteral("the station refused the %1 at %2").arg(what, failedAt(watch));
  if (text.isEmpty()) return where + QStringLiteral(" (code %1)").arg(info.ErrorCode);
  return where + QStringLiteral(": ") + text;
}

}  // namespace

bool Devices::readParameterExactly(uint16_t paramId, unsigned width, int count, uint32_t* values,
                                   QString* why) {
  const QString name = QStringLiteral("%1 (parameter %2)").arg(QLatin1String(paramLabel(paramId)))
                           .arg(paramId);
  tS_APFW_GET_PARAM_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().get_param(paramId, &result);
  QString problem;
  if (result.status != RAVLINK_STATUS_DECODED) {
    problem = QStringLiteral("%1 not read: %2").arg(name, statusText(result.status));
  } else if (result.cnf.ValueSize != width) {
    problem = QStringLiteral("%1 came back with %2-byte values instead of %3-byte")
                  .arg(name).arg(result.cnf.ValueSize).arg(width);
  } else if (result.cnf.NumValues != count || result.cnf.Values == nullptr) {
    problem = QStringLiteral("%1 came back with %2 of %3 %4")
                  .arg(name).arg(result.cnf.NumValues).arg(count)
                  .arg(width == 1 ? QStringLiteral("bytes") : QStringLiteral("values"));
  } else {
    for (int i = 0; i < count; ++i) values[i] = result.cnf.Values[i];
  }
  ravlinkApi().free_get_param(&result.cnf);
  if (!problem.isEmpty()) {
    qDebug().noquote() << problem;
    if (why != nullptr) *why = problem;
    return false;
  }
  return true;
}

bool Devices::readParameterExactly(const station::ParamShape& shape, std::vector<uint32_t>* values,
                                   QString* why) {
  std::vector<uint32_t> got(shape.count);
  if (!readParameterExactly(shape.id, shape.width, static_cast<int>(shape.count), got.data(), why))
    return false;
  *values = got;
  return true;
}

int Devices::upgradeFirmware(const QString& root, const QString& model, const QString& regionText,
                             QString* why, const TransferProgress& progress) {
  const packages::TransferFiles files = packages::transferFiles(root, model, regionText);
  if (!files.known) {
    if (why != nullptr) *why = QStringLiteral("model not supported");
    return 0;
  }
  qDebug() << files.parameter;
  qDebug() << "Firmware file is " << files.firmware;
  qDebug() << "Bin file is " << files.bin;
  qDebug() << "parameter file is " << files.parameter;
  struct Step {
    const QString* path;
    unsigned type;
    const char* what;
    const char* done;
  };
  const Step steps[] = {
      {&files.firmware, 0, "firmware image", "Upgrade Firmware file successfully"},
      {&files.bin, 3, "bin file", "Upgrade Bin file successfully"},
      {&files.parameter, 1, "parameter file", "Upgrade parameter file successfully"},
  };
  for (int i = 0; i < 3; ++i) {
    const Step& step = steps[i];
    tS_UpgradeErrorInfo info;
    std::memset(&info, 0, sizeof info);
    TransferWatch watch{&progress, i};
    const QByteArray path = step.path->toLatin1();
    if (ravlinkApi().upgrade_ex(path.constData(), step.type, &info, onTransferProgress, &watch) !=
        1) {
      const QString problem = transferFailure(info, watch, QLatin1String(step.what), *step.path);
      qDebug().noquote() << problem;
      if (why != nullptr) *why = problem;
      return 0;
    }
    qDebug() << step.done;
  }
  return 1;
}
