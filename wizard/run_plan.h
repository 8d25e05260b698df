// SPDX-License-Identifier: BSD-3-Clause
// The order the upgrade run takes, the role each station plays in it, the
// time it is expected to take, and how one station's steps share the
// progress bar. The list page shows what the run will then do: both ask
// the same functions.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>

#include "devices.h"

namespace runplan {

enum class Role { Remote, CCo, Local };

struct Step {
  int index = 0;  // into the list given to order()
  Role role = Role::Remote;
  bool unsupported = false;  // model unknown to the scan (" "): counted, never contacted
};

// Remote stations first, in scan order (an unsupported model keeps its
// place among them), then the CCo unless it is also the local station, then
// the local station, whose restart cuts the path to all the others. A
// station seen twice (two adapters) is handled once; of two local or two
// CCo stations the later one is kept.
QList<Step> order(const QList<Devices>& stations);

// "local", "CCo", "remote"; a local CCo is "local, CCo".
QString roleText(const Devices& d);

// Waits of the run, in milliseconds, by role.
int restartWaitMs(Role role);
int nameWaitMs(Role role);
int failureWaitMs(Role role);
// How long a restarted station is given to answer again.
constexpr int kComeBackLimitS = 60;

// Transfer speed assumed before one was measured: a little under what a
// HomePlug AV station accepts while it writes its flash.
constexpr double kAssumedBytesPerSecond = 16000.0;

// Seconds one station is expected to take: bytes to send, then the
// settings, the restart and the name.
int expectedSeconds(qint64 bytes, Role role, double bytesPerSecond);

// The list page's line: "3 stations will be upgraded in this order, about
// N minutes. Keep them plugged in."
QString scheduleLine(int stations, int seconds);

// One station's bar: each step takes its share by its expected time, so
// the bar moves at an even pace and never goes back.
class StationProgress {
 public:
  enum Phase { Firmware, Bin, Parameter, Settings, Restart, ComeBack, Name, Done };
  StationProgress(const std::array<qint64, 3>& fileBytes, Role role, double bytesPerSecond);
  // fraction of the phase done, 0..1; 0-100
  int percent(Phase phase, double fraction = 0.0) const;

 private:
  std::array<double, Done> m_weight{};
  double m_total = 0;
};

}  // namespace runplan
