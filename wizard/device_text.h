// Station texts and option bits as the wizard reads and writes them; no
// library calls here.
#pragma once

#include <QString>
#include <cstdint>

namespace devtext {

constexpr int kIdentitySize = 64;    // parameter 75: version 0-39, name 40-63
constexpr int kVersionEnd = 40;
constexpr int kNameSize = 24;
constexpr uint16_t kParamNid = 73;
constexpr uint16_t kParamNmk = 74;
constexpr uint16_t kParamIdentity = 75;
constexpr uint16_t kParamOptions = 122;
constexpr uint32_t kLedBit21 = 0x200000;
constexpr uint32_t kLedBit22 = 0x400000;

// "%02X:%02X:%02X:%02X:%02X:%02X"
QString macText(const unsigned char* mac);

// selector false: the version in bytes 0-39; true: the name in bytes 40-63.
QString parseDeviceInfo(bool selector, const unsigned char* identity);

QString modelName(const QString& version);
QString region(const QString& version);

// 1 when bit 21 is set or bit 22 is clear.
int ledStateFromWord(uint32_t word);
// State 1 clears bits 21 and 22; state 0 clears bit 21 and sets bit 22.
uint32_t ledWordWithState(uint32_t word, int state);

// The text's Latin-1 bytes into 24 positions, zeros behind its end.
void stringToChar(const QString& text, unsigned char* out24);

// Stores at most size values as bytes; a value 0 becomes a space only in the
// identity block, where it is padding. Returns how many were stored.
int storeParamValues(uint16_t paramId, const uint32_t* values, int count, unsigned char* buffer,
                     int size);

}  // namespace devtext
