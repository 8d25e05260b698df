// SPDX-License-Identifier: BSD-3-Clause
#include "settings.h"

#include <algorithm>

namespace station {

namespace {
template <size_t N>
void copyBytes(const std::vector<uint32_t>& values, std::array<uint8_t, N>* out) {
  // Keeps the low byte of each of the first N values. The caller must already know values holds N
  // entries, which storeParam checks through isWhole.
  for (size_t i = 0; i < N; ++i) (*out)[i] = static_cast<uint8_t>(values[i] & 0xFF);
}
}  // namespace

bool storeParam(Settings* s, uint16_t id, unsigned width, const std::vector<uint32_t>& values) {
  const ParamShape* shape = shapeOf(id);
  // The shape is checked before the switch, so a short or mis-width answer leaves s untouched and
  // no part of a key is kept.
  if (shape == nullptr || !isWhole(*shape, width, values.size())) return false;
  switch (id) {
    case kParamNid: copyBytes(values, &s->nid); break;
    case kParamNmk: copyBytes(values, &s->nmk); break;
    case kParamIdentity: copyBytes(values, &s->identity); break;
    // kShapes gives the option word a count of 1, so isWhole has already proven values[0] exists.
    case kParamOptions: s->options = values[0]; break;
    default: return false;
  }
  return true;
}

std::vector<uint32_t> paramValues(const Settings& s, uint16_t id) {
  switch (id) {
    // Each byte widens to one value, the same form storeParam accepts, so storing an answer and
    // reading it back here gives the same values.
    case kParamNid: return std::vector<uint32_t>(s.nid.begin(), s.nid.end());
    case kParamNmk: return std::vector<uint32_t>(s.nmk.begin(), s.nmk.end());
    case kParamIdentity: return std::vector<uint32_t>(s.identity.begin(), s.identity.end());
    case kParamOptions: return {s.options};
    default: return {};
  }
}

uint32_t restoredOptions(uint32_t now, const Settings& saved) {
  // Only bits 21 and 22 come from the saved word. Example: now 0x12345678 with a saved word
  // reading off becomes 0x12545678.
  return ledWordWithState(now, ledStateFromWord(saved.options));
}

Identity restoredIdentity(const Identity& now, const Settings& saved) { return withNameOf(now, saved.identity); }

std::string readBackDifference(const Settings& saved, const Settings& now) {
  // The checks run in this order, so when several settings differ, the NMK is the one reported.
  if (now.nmk != saved.nmk) return "the NMK differs";
  if (now.nid != saved.nid) return "the NID differs";
  // Only the LED state is compared, not the whole word, because restoredOptions keeps the
  // station's other bits of its current word.
  if (ledStateFromWord(now.options) != ledStateFromWord(saved.options)) return "the LED state differs";
  // Only the name is compared, because restoredIdentity carries the new version text, so the whole
  // block would differ after an upgrade.
  if (!sameName(now.identity, saved.identity)) return "the device name differs";
  return std::string();
}

}  // namespace station
