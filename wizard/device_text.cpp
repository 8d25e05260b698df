// SPDX-License-Identifier: BSD-3-Clause
#include "device_text.h"

#include <QByteArray>
#include <algorithm>

#include "client/mac.h"
#include "station/packages.h"

namespace devtext {

namespace {
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

QString macText(const unsigned char* mac) { return latin1(client::macText(mac)); }

QString parseDeviceInfo(bool selector, const unsigned char* identity) {
  station::Identity block;
  std::copy(identity, identity + station::kIdentitySize, block.begin());
  return latin1(selector ? station::nameOf(block) : station::versionOf(block));
}

QString modelName(const QString& version) {
  return latin1(station::modelFromVersion(version.toLatin1().toStdString()));
}

QString region(const QString& version) {
  return latin1(station::regionFromVersion(version.toLatin1().toStdString()));
}

void stringToChar(const QString& text, unsigned char* out24) {
  const std::array<uint8_t, station::kNameSize> field = station::nameField(text.toLatin1().toStdString());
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
