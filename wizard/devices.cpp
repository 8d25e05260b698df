#include "devices.h"

#include <QByteArray>
#include <QDebug>
#include <cstring>

#include "device_text.h"
#include "packages.h"
#include "ravlink_api.h"
#include "wizard_state.h"

const char kWizardDevicePassword[] = "Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node";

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

bool Devices::openDevice(const QString& adapterMac, const QString& stationMac) {
  const QByteArray adapter = adapterMac.toLatin1();
  const QByteArray station = stationMac.toLatin1();
  return ravlinkApi().open_by_MAC(adapter.constData(), station.constData(),
                                  kWizardDevicePassword) == 1;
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
  tS_APFW_GET_PARAM_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().get_param(devtext::kParamOptions, &result);
  const bool ok = result.status == 1 && result.cnf.NumValues > 0 && result.cnf.Values != nullptr;
  if (ok) *word = result.cnf.Values[0];
  ravlinkApi().free_get_param(&result.cnf);
  return ok;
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
  tS_APFW_SET_COMMON_PARAM_REQ req{devtext::kParamOptions, 4, 1};
  tS_APFW_SET_PARAM_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().set_u32_param(req, &value, &result);
  return result.status == 1 && result.ResultCode == 0;
}

bool Devices::setNmkAndNid(const unsigned char* nmk, const unsigned char* nid) {
  if (nmk == nullptr || nid == nullptr) return false;
  tS_APFW_SET_PARAM_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().set_u8_param(tS_APFW_SET_COMMON_PARAM_REQ{devtext::kParamNmk, 1, 16}, nmk,
                            &result);
  if (result.status != 1) return false;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().set_u8_param(tS_APFW_SET_COMMON_PARAM_REQ{devtext::kParamNid, 1, 7}, nid, &result);
  return result.status == 1;
}

bool Devices::setDeviceName(const unsigned char* identity) {
  if (identity == nullptr) return false;
  tS_APFW_SET_PARAM_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().set_u8_param(
      tS_APFW_SET_COMMON_PARAM_REQ{devtext::kParamIdentity, 1, devtext::kIdentitySize}, identity,
      &result);
  return result.status == 1;
}

bool Devices::restartDevice() {
  tS_APCM_STA_RESTART_Result result;
  std::memset(&result, 0, sizeof result);
  ravlinkApi().sta_restart(&result);
  return result.status == 1 && result.ResultCode == 0;
}

void Devices::StringToChar(const QString& text, unsigned char* out24) {
  devtext::stringToChar(text, out24);
  for (int i = 0; i < devtext::kNameSize; ++i) qDebug() << "Devices::StringToChar:" << out24[i];
}

int Devices::upgradeFirmware(const QString& root, const QString& model,
                             const QString& regionText) {
  const packages::TransferFiles files = packages::transferFiles(root, model, regionText);
  if (!files.known) return 0;
  qDebug() << files.parameter;
  qDebug() << "Firmware file is " << files.firmware;
  qDebug() << "Bin file is " << files.bin;
  qDebug() << "parameter file is " << files.parameter;
  tS_UpgradeErrorInfo info;
  const QByteArray firmware = files.firmware.toLatin1();
  if (ravlinkApi().upgrade(firmware.constData(), 0, &info) != 1) return 0;
  qDebug() << "Upgrade Firmware file successfully";
  const QByteArray bin = files.bin.toLatin1();
  if (ravlinkApi().upgrade(bin.constData(), 3, &info) != 1) return 0;
  qDebug() << "Upgrade Bin file successfully";
  const QByteArray parameter = files.parameter.toLatin1();
  if (ravlinkApi().upgrade(parameter.constData(), 1, &info) != 1) return 0;
  qDebug() << "Upgrade parameter file successfully";
  return 1;
}
