// SPDX-License-Identifier: BSD-3-Clause
// The cells of a reassembled channel-monitor indication:
//   first cell (490) | hdr 32 | content <=480 | hdr 13 | content <=480 | hdr 32 | ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

constexpr size_t kFirstCell = 490;

// The plain concatenation of the cells' contents; a truncated cell header
// ends it (the cells before it are kept). Indications shorter than the
// first cell are not cell-structured: false, out unchanged.
bool JoinCells(const uint8_t* p, size_t n, std::vector<uint8_t>* out);

}  // namespace wire
