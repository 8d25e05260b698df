// SPDX-License-Identifier: BSD-3-Clause
// Optional pcap record of every frame the library sends and receives, for a
// user to attach the exchange of a failed run to a report. Process-wide: the
// file outlives ravlink_close, so that a program running several sessions
// (the wizard's scan, then its upgrade) gets one file with all of them.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts recording into path (truncated), ending any earlier recording; null
// ends recording. False, with no recording, when the file cannot be written.
bool capture_file_open(const char* path);
// Appends one complete Ethernet frame (without FCS) when recording; flushed at
// once, so the file is useful even if the program is killed.
void capture_file_record(const uint8_t* frame, size_t len);
