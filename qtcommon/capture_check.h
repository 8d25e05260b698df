// SPDX-License-Identifier: BSD-3-Clause
// Whether this process may capture packets: raw sockets need root or the
// CAP_NET_RAW capability.
#pragma once

#include <QString>

// The exit status when capture rights are missing, as in ravctl.
constexpr int kNoCaptureRightsStatus = 4;

// procStatus: the text of /proc/self/status.
bool statusAllowsCapture(const QString& procStatus);
bool canCapturePackets();
QString captureRefusedMessage();
