// SPDX-License-Identifier: BSD-3-Clause
// Which captured frames the stack takes.
#pragma once

#include <cstdint>

// Whether a captured frame is one the selected station sent to the selected
// adapter: 17 to 1518 bytes (shorter frames cannot hold the management
// header), not a message ignored on capture (the discovery reply, taken by
// discovery itself), source = station, destination = adapter.
bool raw_frame_accepted(const uint8_t* data, uint32_t caplen, const uint8_t host_mac[6],
                        const uint8_t station_mac[6]);

// Whether an accepted frame can mean anything to the layers above while the
// request waits for cnf_mmtype (0: no request waits): indications always,
// error confirmations and the awaited confirmation (any of its fragments,
// any message id: the id is judged above). Frames too short for the MMTYPE
// are not wanted.
bool raw_frame_wanted(const uint8_t* data, uint32_t caplen, uint16_t cnf_mmtype);
