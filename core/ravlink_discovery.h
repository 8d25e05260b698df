// SPDX-License-Identifier: BSD-3-Clause
// Discovery internals shared with tests.
#pragma once

#include <cstdint>
#include <map>

#include "ravlink.h"

// Stations already seen in the running discovery, by Pack_MacAdd key; the
// nodes belong to the result list, not to the map.
extern std::map<uint64_t, ts_kivra_node*> DiscoveredNodes;

// Byte 0 in bits 7-0, byte 1 in bits 15-8, ... byte 5 in bits 47-40.
uint64_t Pack_MacAdd(const unsigned char mac[6]);
