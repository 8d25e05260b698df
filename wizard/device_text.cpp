// SPDX-License-Identifier: BSD-3-Clause
#include "device_text.h"

#include <QByteArray>
#include <algorithm>

#include "client/mac.h"
#include "station/packages.h"
#include "station/text.h"

namespace devtext {

namespace {
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
// Station bytes as every front end reads them: UTF-8 when valid, else Latin-1.
QString stationText(const std::string& s) { return QString::fromStdString(station::decodeStationText(s)); }
}  // namespace

QString macText(const unsigned char* mac) { return latin1(client::macText(mac)); }

QString parseDeviceInfo(bool selector, const unsigned char* identity) {
  station::Identity block;
  std::copy(identity, identity + station::kIdentitySize, block.begin());
  return stationText(selector ? station::nameOf(block) : station::versionOf(block));
}

QString modelName(const QString& version) {
  return stationText(station::modelFromVersion(version.toUtf8().toStdString()));
}

QString region(const QString& version) {
  return latin1(station::regionFromVersion(version.toUtf8().toStdString()));
}

void stringToChar(const QString& text, unsigned char* out24) {
  // Written as UTF-8, as rename writes it, cut before a character that
  // would not fit whole: half a character would read back as other text.
  QString fitting = text;
  while (fitting.toUtf8().size() > qsizetype(station::kNameSize)) fitting.chop(1);
  if (!fitting.isEmpty() && fitting.back().isHighSurrogate()) fitting.chop(1);
  const std::array<uint8_t, station::kNameSize> field = station::nameField(fitting.toUtf8().toStdString());
  std::copy(field.begin(), field.end(), out24);
}

int storeParamValues(uint16_t paramId, const uint32_t* values, int count, unsigned char* buffer,
                     int size) {
  const int n = std::max(0, std::min(count, size));
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(values[i] & 0xFF);
  if (paramId == kParamIdentity) {
    const station::Identity shown = station::identityForDisplay(buffer, static_cast<size_t>(n));
    std::copy(shown.begin(), shown.begin() + std::min(n, kIdentitySize), buffer);
  }
  return n;
}

}  // namespace devtext
