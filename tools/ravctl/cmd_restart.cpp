// SPDX-License-Identifier: BSD-3-Clause
// restart: a station restarted, and optionally waited for.
#include <cstdio>

#include "commands.h"
#include "station_text.h"
#include "targets.h"

namespace ravctl {
namespace {

int CmdRestart(const Options& o) {
  uint64_t wait_ms = 0;
  // Without --wait the command does not wait; with it, the value must be a number of milliseconds
  // up to 3600000, which is one hour.
  if (!o.wait.empty() && !ParseUnsigned(o.wait, 3600000, &wait_ms)) return Usage(o, "--wait takes milliseconds");
  std::vector<Target> targets;
  if (const int rc = ResolveTargets(o, o.args, true, &targets)) return rc;
  // Each target is restarted, and optionally waited for, on its own; the lambda's code is that
  // target's result.
  return ForEachTarget(o, targets, [&](const Target& t) { return WithTarget(o, t, [&](const Station& st) {
    if (const int rc = Restart(st)) return rc;
    std::string version;
    if (!o.wait.empty())
      if (const int rc = WaitForStation(st, static_cast<uint32_t>(wait_ms), &version)) return rc;
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["result"] = "ok";
      // "firmware" appears only with --wait: it is the version WaitForStation reported once the
      // station answered again.
      if (!o.wait.empty()) j["firmware"] = Text(version);
      PrintJson(j);
    } else {
      std::printf("%s: restarted%s\n", st.mac.c_str(), o.wait.empty() ? "" : ", answering again");
    }
    return kOk;
  }); });
}

}  // namespace

// Between 1 and 1000 STATION arguments are accepted.
const Command kRestartCommand = {
    "restart", "Restarts stations.", "restart STATION... [--wait MS] [--json]", "Restarts each station in turn.",
    "  --wait MS   then wait up to MS milliseconds until it answers again\n", {"wait"}, 1, 1000, CmdRestart};

}  // namespace ravctl
