// SPDX-License-Identifier: BSD-3-Clause
// Station texts and option bits as the wizard reads and writes them: Qt
// forms of the station library's knowledge (station/), no library calls.
#pragma once

#include <QString>
#include <cstdint>

#include "station/identity.h"
#include "station/params.h"

namespace devtext {

constexpr int kIdentitySize = static_cast<int>(station::kIdentitySize);
constexpr int kVersionEnd = static_cast<int>(station::kVersionEnd);
constexpr int kNameSize = static_cast<int>(station::kNameSize);
using station::kParamIdentity;
using station::kParamNid;
using station::kParamNmk;
using station::kParamOptions;

// "%02X:%02X:%02X:%02X:%02X:%02X"
QString macText(const unsigned char* mac);

// selector false: the version in bytes 0-39; true: the name in bytes 40-63
// of the 64-byte block.
QString parseDeviceInfo(bool selector, const unsigned char* identity);

QString modelName(const QString& version);
QString region(const QString& version);

inline int ledStateFromWord(uint32_t word) { return station::ledStateFromWord(word); }
inline uint32_t ledWordWithState(uint32_t word, int state) { return station::ledWordWithState(word, state); }

// The text's Latin-1 bytes into 24 positions, zeros behind its end.
void stringToChar(const QString& text, unsigned char* out24);

// Stores at most size values as bytes; a value 0 becomes a space only in the
// identity block, where it is padding. Returns how many were stored.
int storeParamValues(uint16_t paramId, const uint32_t* values, int count, unsigned char* buffer,
                     int size);

}  // namespace devtext
