#include "device_text.h"

#include <QByteArray>

#include "station/packages.h"

namespace devtext {

QString macText(const unsigned char* mac) {
  return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                           mac[4], mac[5]);
}

QString parseDeviceInfo(bool selector, const unsigned char* identity) {
  QByteArray text;
  if (!selector) {
    for (int i = 0; i < kVersionEnd; ++i) {
      const unsigned char c = identity[i];
      if (c == 0) break;
      if (c != ' ') {
        text.append(static_cast<char>(c));
      } else if (i == kVersionEnd - 1) {
        continue;
      } else if (identity[i + 1] == ' ') {
        break;  // a pair of spaces is the padding
      } else {
        text.append(' ');
      }
    }
  } else {
    for (int i = kVersionEnd; i < kIdentitySize; ++i) {
      if (identity[i] == 0) break;
      text.append(static_cast<char>(identity[i]));
    }
    // Only the padding goes: a name such as "Living room" keeps its space.
    while (!text.isEmpty() && text.back() == ' ') text.chop(1);
  }
  return QString::fromLatin1(text);
}

QString modelName(const QString& version) {
  return QString::fromLatin1(station::modelFromVersion(version.toLatin1().toStdString()).c_str());
}

QString region(const QString& version) {
  return QString::fromLatin1(station::regionFromVersion(version.toLatin1().toStdString()).c_str());
}

int ledStateFromWord(uint32_t word) {
  return ((word & kLedBit21) != 0 || (word & kLedBit22) == 0) ? 1 : 0;
}

uint32_t ledWordWithState(uint32_t word, int state) {
  if (state == 1) return word & 0xFF9FFFFFu;
  return (word & ~kLedBit21) | kLedBit22;
}

void stringToChar(const QString& text, unsigned char* out24) {
  const QByteArray bytes = text.toLatin1();
  for (int i = 0; i < kNameSize; ++i)
    out24[i] = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
}

int storeParamValues(uint16_t paramId, const uint32_t* values, int count, unsigned char* buffer,
                     int size) {
  const int n = count < size ? count : size;
  for (int i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(values[i] & 0xFF);
    buffer[i] = (values[i] == 0 && paramId == kParamIdentity) ? ' ' : b;
  }
  return n < 0 ? 0 : n;
}

}  // namespace devtext
