// SPDX-License-Identifier: BSD-3-Clause
// The settings a parameter-file transfer resets, as data: what is saved
// before an upgrade (all four parameters whole, or nothing is sent), what is
// written back after it, and the read-back that confirms it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "identity.h"
#include "params.h"

namespace station {

struct Settings {
  std::array<uint8_t, kNidSize> nid{};
  std::array<uint8_t, kNmkSize> nmk{};
  Identity identity{};  // as read: zero bytes stay zero
  uint32_t options = 0;
};

// The parameters saved, in the order they are read.
constexpr uint16_t kSavedParams[] = {kParamNmk, kParamNid, kParamOptions, kParamIdentity};

// Stores one parameter's answer (values of width bytes) into s. false, and s
// untouched, unless id is one of kSavedParams and the answer is whole.
bool storeParam(Settings* s, uint16_t id, unsigned width, const std::vector<uint32_t>& values);

// The values a parameter of s is written with (bytes as values of width 1,
// the option word as one value of width 4); empty for another id.
std::vector<uint32_t> paramValues(const Settings& s, uint16_t id);

// After the transfer: the option word to write over the one the station
// holds now (its own bits, the saved LED state), and the identity block
// (the new version text, the saved name).
uint32_t restoredOptions(uint32_t now, const Settings& saved);
Identity restoredIdentity(const Identity& now, const Settings& saved);

// What the read-back after writing them shows to differ, first difference
// only: "the NMK differs", "the NID differs", "the LED state differs", "the
// device name differs"; empty when the station holds the saved settings.
std::string readBackDifference(const Settings& saved, const Settings& now);

}  // namespace station
