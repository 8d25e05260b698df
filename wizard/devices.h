// SPDX-License-Identifier: BSD-3-Clause
// One powerline station as the wizard shows and upgrades it, and the
// operations that read and write a station's settings through the library.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "ravlink.h"
#include "station/params.h"

class Devices {
 public:
  Devices();

  QString getMacAddress() const { return macAddress; }
  QString getModelName() const { return modelName; }
  QString getFirmwareVersion() const { return firmwareVersion; }
  QString getDeviceName() const { return deviceName; }
  QString getRegionText() const { return region; }
  void setFirmwareVersion(const QString& version) { firmwareVersion = version; }

  QList<Devices> getAllDevices();
  ts_kivra_node* getDevicesByInterface(const tS_ravlink_if* pInterface);
  bool openDevice(const QString& adapterMac, const QString& stationMac);
  QString getCCoMac();
  // Stores at most size values; the buffers of the wizard are 7, 16 and 64 bytes.
  bool getParameter(uint16_t paramId, unsigned char* buffer, int size);
  QString parseDeviceInfo(bool selector, const unsigned char* identity);
  QString getModelName(const QString& version);
  QString getRegion(const QString& version);
  bool getLedStatus(int* state);
  bool setLedStatus(const int* state);
  bool setNmkAndNid(const unsigned char* nmk, const unsigned char* nid);
  bool setDeviceName(const unsigned char* identity);
  bool restartDevice();
  void StringToChar(const QString& text, unsigned char* out24);
  int upgradeFirmware(const QString& root, const QString& model, const QString& regionText);

  // Reads a parameter that must come back whole: status 1, values of width
  // bytes, exactly count of them (count <= 64). false with why in words
  // otherwise; values untouched then.
  bool readParameterExactly(uint16_t paramId, unsigned width, int count, uint32_t* values,
                            QString* why);
  // The same for one of the station's known parameters, in its own shape.
  bool readParameterExactly(const station::ParamShape& shape, std::vector<uint32_t>* values,
                            QString* why);

  // file: 0 firmware image, 1 bin file, 2 parameter file; blocks confirmed
  // and blocks in all of that file.
  using TransferProgress = std::function<void(int file, unsigned sent, unsigned total)>;
  // upgradeFirmware that says why it failed ("no answer at block 62 of 121
  // of the firmware image", the station's refusal text, ...) and reports
  // progress.
  int upgradeFirmware(const QString& root, const QString& model, const QString& regionText,
                      QString* why, const TransferProgress& progress);

  QString macAddress;
  QString modelName;
  QString firmwareVersion;
  QString deviceName;
  QString region;
  bool isLocal = false;
  bool isCCo = false;

 private:
  bool readOptionWord(uint32_t* word);
};

Q_DECLARE_METATYPE(Devices)
Q_DECLARE_METATYPE(QList<Devices>)

// Every open passes this device password.
inline const char* const kWizardDevicePassword = station::kDevicePassword;
