// SPDX-License-Identifier: BSD-3-Clause
// The stations a command line names: MAC addresses, device names, "local"
// (the stations attached to the PC's adapters) and "all"; and the cache of
// the last discovery that shell completion reads.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace ravctl {

// Whether word names stations without being a MAC address.
bool IsStationWord(const std::string& word);

// The stations words name, each once, in the order named. A MAC address is
// taken as it is; a device name must match exactly one station that
// answers (else kUsage listing the candidates); "local" and "all" stand for
// the stations a discovery finds. many false: exactly one station.
int ResolveTargets(const Options& o, const std::vector<std::string>& words, bool many, std::vector<Target>* out);

// The one station text names; kOk or an exit status after a message.
int ResolveTarget(const Options& o, const std::string& text, Target* out);

// Runs body on each target in turn, as WithStation does for one. With
// --json, one target prints its document as it is; several print
// {"stations": [...]}, a failed one as {"station", "result": "error",
// "error", "exit"}. The first failure's exit status is returned.
int ForEachTarget(const Options& o, const std::vector<Target>& targets,
                  const std::function<int(const Target&)>& body);

// --dry-run sends nothing, not even what finds a station by its name: the
// stations words name, by MAC address only (else kUsage).
int DryRunTargets(const Options& o, const std::vector<std::string>& words, std::vector<Target>* out);

// One request a dry run would have sent.
struct DryRequest {
  std::string station;  // MAC text; empty for "every station that answers"
  std::string request;  // "factory reset", "write NMK and NID", ...
  std::string detail;
};
// "nothing sent" and the plan; with --json {"dry_run": true, "requests"}.
int PrintDryRun(const Options& o, const std::vector<DryRequest>& plan);

// Where the last discovery's stations are kept for completion: one line
// "MAC NAME" each in $XDG_RUNTIME_DIR/ravctl/stations; empty when the user
// has no runtime folder.
std::string StationCachePath();
// Merges stations into the cache (a known name is kept when no new one was
// read); failures are ignored, the cache is only a convenience.
void CacheStations(const std::vector<Target>& found);

}  // namespace ravctl
