// SPDX-License-Identifier: BSD-3-Clause
#include "devices.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <cstdint>
#include <cstring>

#include "client/clock.h"
#include "client/session.h"
#include "client/station.h"
#include "device_text.h"
#include "packages.h"
#include "ravlink_api.h"
#include "station/settings.h"
#include "wizard_state.h"

// Every default-constructed Devices makes this library call before any other operation.
Devices::Devices() { ravlinkApi().set_mmv(2); }

// Builds one record per node each adapter discovers. A station reached through two adapters is
// returned twice, and callers drop the duplicates. With no adapter, the no-interface hook runs (if
// set) and the list is empty.
QList<Devices> Devices::getAllDevices() {
  qDebug() << "Get All QVX Devices";
  QList<Devices> list;
  // Kept alive until the function returns, so the whole scan runs within it.
  const client::Session session;
  const std::vector<client::Adapter> adapters = client::listAdapters();
  if (adapters.empty()) {
    if (wizardHooks().noInterfaceWarning) wizardHooks().noInterfaceWarning();
    return list;
  }
  // Starts at INT64_MAX so that only a real answer lowers it. For example, a fastest answer of 40
  // ms gives 512*1000/(2*40) = 6400 bytes per second. No estimate is set when no read succeeded or
  // the fastest read took 0 ms.
  int64_t fastestAnswerMs = INT64_MAX;
  for (const client::Adapter& adapter : adapters) {
    qDebug() << "Adapter" << QString::fromStdString(adapter.name);
    const QString adapterMac = QString::fromStdString(adapter.mac);
    qDebug() << "Get Devices by Interfaces";
    for (const client::Discovered& node : client::discoverNodes(adapter.mac, 500, 4)) {
      Devices record;
      record.macAddress = QString::fromStdString(node.mac.text());
      // Remembers which adapter reached this station so that later opens of it can go through the
      // same adapter.
      setAdapterMacByDevice(record.macAddress, adapterMac);
      qDebug() << "MAC Address:" << record.macAddress;
      record.isLocal = node.local;
      // A failed open is only logged; the station is still read and listed with whatever the reads
      // produce.
      if (!openDevice(adapterMac, record.macAddress)) qDebug() << "open device fail";
      // The record is marked as CCo when its MAC equals the CCo MAC from its first network. An
      // empty result marks no station.
      record.isCCo = record.macAddress == getCCoMac();
      unsigned char identity[devtext::kIdentitySize];
      // Zeroed so that a failed identity read parses an all-zero block rather than uninitialized
      // bytes.
      std::memset(identity, 0, sizeof identity);
      // Only successful identity reads are timed; the fastest one becomes the basis of the speed
      // estimate.
      const int64_t asked = client::clock().nowMs();
      if (getParameter(devtext::kParamIdentity, identity, sizeof identity))
        fastestAnswerMs = qMin(fastestAnswerMs, client::clock().nowMs() - asked);
      record.firmwareVersion = parseDeviceInfo(false, identity);
      qDebug() << "Firmware version:" << record.firmwareVersion;
      record.deviceName = parseDeviceInfo(true, identity);
      qDebug() << "Device Name:" << record.deviceName;
      record.modelName = getModelName(record.firmwareVersion);
      record.region = getRegion(record.firmwareVersion);
      list.append(record);
    }
  }
  // A firmware block is one exchange of about half a kilobyte, and the
  // station writes it to flash before it answers: about twice the time of
  // the fastest parameter read.
  if (fastestAnswerMs > 0 && fastestAnswerMs != INT64_MAX)
    setScanBytesPerSecond(512.0 * 1000.0 / double(2 * fastestAnswerMs));
  return list;
}

// Asks for discovery up to four times and stops at the first non-null list. A null interface
// returns null without asking.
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

// Opens the station through the given adapter with the wizard's password. The result says only
// whether that open succeeded.
bool Devices::openDevice(const QString& adapterMac, const QString& stationMac) {
  return client::Station({stationMac.toStdString(), adapterMac.toStdString(), false})
      .open(kWizardDevicePassword)
      .ok();
}

// Returns the CCo of the first network the station reports. The result is an empty string when the
// read fails or no network is listed.
QString Devices::getCCoMac() {
  qDebug() << "Start to get CCO Mac";
  std::vector<client::Network> networks;
  QString cco;
  if (openedStation(macAddress).readNetworks(&networks).ok() && !networks.empty()) {
    cco = QString::fromStdString(networks.front().cco.text());
    qDebug() << "Devices:CCO Mac is " << cco;
  }
  return cco;
}

// On failure, buffer is left as it was. On success, fewer than size bytes may be filled; the
// stored count is only logged.
bool Devices::getParameter(uint16_t paramId, unsigned char* buffer, int size) {
  qDebug() << "Get Parameters";
  client::Param p;
  const client::Result r = openedStation(macAddress).read(paramId, &p);
  qDebug() << "Start to get the parameter";
  if (!r.ok()) {
    qDebug().noquote() << QString::fromStdString(r.text);
    return false;
  }
  qDebug() << "Get the parameter successfully" << p.values.size();
  // Each value is cut to its low byte, and for the identity block the bytes are then replaced by
  // their display form.
  const int stored = devtext::storeParamValues(paramId, p.values.data(), static_cast<int>(p.values.size()),
                                               buffer, size);
  for (int i = 0; i < stored; ++i) qDebug() << "value=" << buffer[i];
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

// On failure, *state is left unchanged.
bool Devices::getLedStatus(int* state) {
  uint32_t word = 0;
  if (!readOptionWord(&word)) return false;
  *state = devtext::ledStateFromWord(word);
  return true;
}

// This is a read-modify-write: the current option word is read first so that only the LED bits
// change. If that read fails, nothing is written.
bool Devices::setLedStatus(const int* state) {
  uint32_t word = 0;
  if (!readOptionWord(&word)) return false;
  const uint32_t value = devtext::ledWordWithState(word, *state);
  // Written back as a single value of width 4.
  return openedStation(macAddress).write(station::kParamOptions, 4, {value}).ok();
}

// The NMK is written first. If it fails, the NID is not attempted. If the NID fails after the NMK
// succeeded, the station keeps the new NMK.
bool Devices::setNmkAndNid(const unsigned char* nmk, const unsigned char* nid) {
  if (nmk == nullptr || nid == nullptr) return false;
  // A refusal (result code other than 0) fails as silence does.
  const client::Station st = openedStation(macAddress);
  // Each byte becomes one 1-byte value.
  return st.write(station::kParamNmk, 1, std::vector<uint32_t>(nmk, nmk + station::kNmkSize)).ok() &&
         st.write(station::kParamNid, 1, std::vector<uint32_t>(nid, nid + station::kNidSize)).ok();
}

// The whole identity block is written, so callers must pass the full block with the new name in
// place, not just the name.
bool Devices::setDeviceName(const unsigned char* identity) {
  if (identity == nullptr) return false;
  return openedStation(macAddress)
      .write(station::kParamIdentity, 1, std::vector<uint32_t>(identity, identity + station::kIdentitySize))
      .ok();
}

bool Devices::restartDevice() { return openedStation(macAddress).restart().ok(); }

// Same result as devtext::stringToChar; each of the name-field bytes is then logged.
void Devices::StringToChar(const QString& text, unsigned char* out24) {
  devtext::stringToChar(text, out24);
  for (int i = 0; i < devtext::kNameSize; ++i) qDebug() << "Devices::StringToChar:" << out24[i];
}

// An empty TransferProgress means no progress callback is made, and no reason is returned.
int Devices::upgradeFirmware(const QString& root, const QString& model,
                             const QString& regionText) {
  return upgradeFirmware(root, model, regionText, nullptr, TransferProgress());
}

namespace {

// Falls back to "parameter" for an id without a known shape.
const char* paramLabel(uint16_t id) {
  const station::ParamShape* shape = station::shapeOf(id);
  return shape != nullptr ? shape->longName : "parameter";
}

// Failures other than no answer and error confirmation are all described as malformed, quoting the
// library's rejected status constant.
QString failureText(const client::Result& r) {
  switch (r.failure) {
    case client::Failure::kNoAnswer: return QStringLiteral("no answer");
    case client::Failure::kErrorConfirmation: return QStringLiteral("refused with an error confirmation");
    default: return QStringLiteral("malformed answer (status %1)").arg(RAVLINK_STATUS_REJECTED);
  }
}

// Carries the caller's callback and file index through the library's void* user pointer, and keeps
// the last reported position so a failure can say where it stopped.
struct TransferWatch {
  const Devices::TransferProgress* progress;
  int file;
  bool started = false;
  unsigned sent = 0;
  unsigned total = 0;
};

// The library calls this for each progress report. It forwards to the callback only when the
// callback is non-empty.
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
  // sent+1 is the block that was in flight, capped at total. For example, 61 of 121 confirmed
  // gives "block 62 of 121", and 121 of 121 gives "block 121 of 121".
  return QStringLiteral("block %1 of %2").arg(qMin(watch.sent + 1, watch.total)).arg(watch.total);
}

QString transferFailure(const tS_UpgradeErrorInfo& info, const TransferWatch& watch,
                        const QString& what, const QString& path) {
  // The error text may lack a terminating zero, so its length is bounded by the size of the array.
  const QString text = QString::fromLatin1(
      info.ErrorText, int(qstrnlen(info.ErrorText, sizeof info.ErrorText)));
  // Code 1 is a problem with the file itself, named by its file name. Codes -1, -2 and -3 report
  // the exchange failure at the failing block. Any other code is treated as a refusal, followed by
  // the station's text or, when there is none, the code.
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

// Checks, in order, that the read succeeded, that the values are width bytes each, and that there
// are exactly count of them. Only then is anything copied, and why gets the first problem found.
// For example, asking for 16 one-byte values and getting 7 gives "... came back with 7 of 16
// bytes".
bool Devices::readParameterExactly(uint16_t paramId, unsigned width, int count, uint32_t* values,
                                   QString* why) {
  const QString name = QStringLiteral("%1 (parameter %2)").arg(QLatin1String(paramLabel(paramId)))
                           .arg(paramId);
  client::Param p;
  const client::Result r = openedStation(macAddress).read(paramId, &p);
  QString problem;
  if (!r.ok()) {
    problem = QStringLiteral("%1 not read: %2").arg(name, failureText(r));
  } else if (p.size != width) {
    problem = QStringLiteral("%1 came back with %2-byte values instead of %3-byte")
                  .arg(name).arg(p.size).arg(width);
  } else if (p.values.size() != static_cast<size_t>(count)) {
    problem = QStringLiteral("%1 came back with %2 of %3 %4")
                  .arg(name).arg(p.values.size()).arg(count)
                  .arg(width == 1 ? QStringLiteral("bytes") : QStringLiteral("values"));
  } else {
    for (int i = 0; i < count; ++i) values[i] = p.values[static_cast<size_t>(i)];
  }
  if (!problem.isEmpty()) {
    qDebug().noquote() << problem;
    if (why != nullptr) *why = problem;
    return false;
  }
  return true;
}

bool Devices::readParameterExactly(const station::ParamShape& shape, std::vector<uint32_t>* values,
                                   QString* why) {
  // Reads into a temporary sized to the shape's count, so *values is replaced only on success.
  std::vector<uint32_t> got(shape.count);
  if (!readParameterExactly(shape.id, shape.width, static_cast<int>(shape.count), got.data(), why))
    return false;
  *values = got;
  return true;
}

int Devices::upgradeFirmware(const QString& root, const QString& model, const QString& regionText,
                             QString* why, const TransferProgress& progress) {
  // The model and region choose the three files under root. An unknown model returns 0 before
  // anything is sent.
  const packages::TransferFiles files = packages::transferFiles(root, model, regionText);
  if (!files.known) {
    if (why != nullptr) *why = QStringLiteral("model not supported");
    return 0;
  }
  qDebug() << files.parameter;
  qDebug() << "Firmware file is " << files.firmware;
  qDebug() << "Bin file is " << files.bin;
  qDebug() << "parameter file is " << files.parameter;
  // The files are sent in a fixed order: firmware image, bin file, then parameter file. The first
  // failure stops the rest and returns 0.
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
    // The progress file number is the step index i (0, 1, 2), not the library type code given in
    // the step.
    TransferWatch watch{&progress, i};
    // The library receives the path as Latin-1 bytes.
    const QByteArray path = step.path->toLatin1();
    if (!openedStation(macAddress).transfer(path.toStdString(), step.type, &info, onTransferProgress, &watch)) {
      const QString problem = transferFailure(info, watch, QLatin1String(step.what), *step.path);
      qDebug().noquote() << problem;
      if (why != nullptr) *why = problem;
      return 0;
    }
    qDebug() << step.done;
  }
  // Returns 1 only after all three transfers have succeeded.
  return 1;
}
