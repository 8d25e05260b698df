// SPDX-License-Identifier: BSD-3-Clause
// What the network commands share: the adapters as the network model numbers
// them, the station a command names, the model's options from the command
// line, and the JSON and text forms of stations and links.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "netview/actions.h"
#include "netview/netview.h"

namespace ravctl {

// The adapters --adapter selects (all without it), after the rights check;
// kOk or an exit status after a message.
int NetAdapters(const Options& o, std::vector<netview::Adapter>* out);

// The networks behind the adapters --adapter selects, those with stations;
// kNoAnswer after a message when no station answers on any.
int GatherAll(const Options& o, std::vector<netview::Network>* nets);

// A MAC in any of the station forms; a usage error names what (e.g. "--peer").
int ParseMacArg(const Options& o, const std::string& text, const char* what, netview::Mac* out);

// The station STATION names and the adapter it answers behind: the only
// selected adapter, or the one on which it answers a discovery.
int ResolveStation(const Options& o, const std::string& text, netview::Adapter* adapter, netview::Mac* mac);
int ResolveStationTarget(const Options& o, const Target& target, netview::Adapter* adapter, netview::Mac* mac);

// The network behind the adapter of a resolved station; kNoAnswer after a
// message when the station is not among its stations.
int GatherWith(const Options& o, const netview::Adapter& adapter, const netview::Mac& mac, netview::Network* net);

netview::Options ViewOptions(const Options& o);

// kNoAnswer or kStationError for a failed action.
int FailureExit(netview::Failure f);
// rc, after saying that there is no such station when rc is kNoAnswer and
// the station does not answer a discovery on the adapter either.
int NoSuchStationOr(const netview::Adapter& adapter, const netview::Mac& mac, int rc);

// "--time MS" for discovery, checked; kOk or kUsage.
int DiscoveryTime(const Options& o, uint32_t* ms);

// "cco", "local" or "remote": the same words in every document.
const char* RoleKey(netview::Station::Role role);
// "ok", "partial" (answered some requests, error says which not) or
// "not_answering".
std::string StationStatus(const netview::Station& st);
Json StationJson(const netview::Station& st);
Json LinkJson(const netview::Link& l);
Json NetworkJson(const netview::Network& net);

// The station of net with this MAC, or nullptr.
const netview::Station* FindIn(const netview::Network& net, const netview::Mac& mac);

}  // namespace ravctl
