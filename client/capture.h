// SPDX-License-Identifier: BSD-3-Clause
// Whether this process may capture and send raw frames. Without CAP_NET_RAW
// every capture stays silent and each station would look absent, so front
// ends say so before they look for stations.
#pragma once

#include <string>

namespace client {

// From the text of /proc/self/status: CAP_NET_RAW among the effective
// capabilities (root has it).
bool statusAllowsCapture(const std::string& procStatus);
// The same for this process, from its /proc/self/status.
bool processCanCapture();
// What front ends ask: processCanCapture, or a test's answer through the
// client table.
bool canCapture();

// Why a capture file (--pcap, RAVLINK_PCAP) was refused, from the errno the
// library left: it can hold network keys, so links and other people's files
// are never written.
std::string captureFileRefusal(int err);

}  // namespace client
