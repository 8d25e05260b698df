// SPDX-License-Identifier: BSD-3-Clause
// The identity block, parameter 75: 64 bytes, the firmware version text in
// bytes 0-39 and the device name in bytes 40-63, each padded with spaces or
// zero bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "params.h"

namespace station {

constexpr size_t kVersionEnd = 40;
constexpr size_t kNameSize = 24;

using Identity = std::array<uint8_t, kIdentitySize>;

// The block as the wizard sees it: a zero byte reads as a space. A shorter
// input is padded with zeros first, a longer one cut.
Identity identityForDisplay(const uint8_t* raw, size_t size);

// Version out of bytes 0-39: a zero or the first pair of spaces ends it, a
// single space inside stays.
std::string versionOf(const Identity& block);
// Name out of bytes 40-63: up to a zero, without the trailing space padding.
std::string nameOf(const Identity& block);

// The name's bytes (Latin-1) into 24 positions, zeros behind its end; a
// longer name is cut.
std::array<uint8_t, kNameSize> nameField(const std::string& name);

// block with bytes 40-63 of nameSource: the version the firmware has now,
// the name of before.
Identity withNameOf(const Identity& block, const Identity& nameSource);
// block with the name written as nameField does.
Identity withName(const Identity& block, const std::string& name);
// Whether the two blocks hold the same bytes 40-63.
bool sameName(const Identity& a, const Identity& b);

}  // namespace station
