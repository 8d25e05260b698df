// SPDX-License-Identifier: BSD-3-Clause
// set-network-password, led and rename: the everyday changes of the vendors'
// utilities, without knowing parameter layouts (netview/actions.h).
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "net_core.h"
#include "station_text.h"
#include "targets.h"

namespace ravctl {
namespace {

// "ok" or "failed", the result field of each write in the JSON output.
const char* Result(const netview::ActionResult& r) { return r.ok() ? "ok" : "failed"; }

// The action on the station STATION names; kOk, or the exit status after the
// reason.
template <typename Action>
int OnStation(const Options& o, Action&& action, netview::Mac* mac) {
  netview::Adapter adapter;
  // ResolveStation fills mac before the action runs, so the caller can print it afterwards; on
  // failure NoSuchStationOr chooses the exit status from the adapter, the MAC and the failure
  // kind.
  if (const int rc = ResolveStation(o, o.args[0], &adapter, mac)) return rc;
  const netview::ActionResult r = action(adapter.index, *mac);
  if (r.ok()) return kOk;
  Err("%s", r.error.c_str());
  return NoSuchStationOr(adapter, *mac, FailureExit(r.failure));
}

int CmdSetNetworkPassword(const Options& o) {
  // The key is derived before any station is resolved, so a password it refuses is a usage error
  // and nothing is sent.
  const std::string& password = o.args[0];
  netview::NetworkKey key;
  std::string why;
  if (!netview::DeriveNetworkKey(password, &key, &why)) return Usage(o, "%s", why.c_str());
  const std::vector<std::string> words(o.args.begin() + 1, o.args.end());
  // Exactly one of station arguments or --all is required.
  if (words.empty() && !o.all) return Usage(o, "name the stations, or give --all for every station that answers");
  if (!words.empty() && o.all) return Usage(o, "give either stations or --all");
  std::vector<Target> targets;
  if (o.dry_run) {
    if (const int rc = DryRunTargets(o, words, &targets)) return rc;
    const std::string what = "NMK " + Hex(key.nmk.data(), key.nmk.size()) + ", NID " + Hex(key.nid.data(), key.nid.size()) +
                             ", each read back";
    std::vector<DryRequest> plan;
    // With --all, one plan entry with an empty station stands for every station and notes the
    // order of the writes.
    if (o.all) plan.push_back({"", "write NMK and NID", what + "; the station attached to the PC last"});
    for (const Target& t : targets) plan.push_back({t.mac, "write NMK and NID", what});
    return PrintDryRun(o, plan);
  }
  if (!words.empty())
    if (const int rc = ResolveTargets(o, words, true, &targets)) return rc;
  // Station words are resolved and parsed to MACs up front, so a bad argument fails before any
  // discovery.
  std::vector<netview::Mac> named;
  for (const Target& t : targets) {
    netview::Mac m{};
    if (const int rc = ParseMacArg(o, t.mac, "STATION", &m)) return rc;
    named.push_back(m);
  }
  uint32_t ms = 0;
  if (const int rc = DiscoveryTime(o, &ms)) return rc;
  std::vector<netview::Adapter> adapters;
  if (const int rc = NetAdapters(o, &adapters)) return rc;

  // Every named station must be there before anything is written: a key
  // written to some stations only splits the network.
  std::vector<std::pair<netview::Network, std::vector<netview::Mac>>> plan;
  // missing starts as the named MACs and loses each one a discovery finds; with --all it is empty
  // and every discovered station becomes a target.
  std::vector<netview::Mac> missing = named;
  for (const netview::Adapter& a : adapters) {
    netview::Network net = netview::Gather(a.index, ViewOptions(o));
    std::vector<netview::Mac> targets;
    for (const netview::Station& st : net.stations) {
      const auto it = std::find(missing.begin(), missing.end(), st.mac);
      if (o.all || it != missing.end()) targets.push_back(st.mac);
      if (it != missing.end()) missing.erase(it);
    }
    // Adapters with no target are left out; the gathered Network is moved into the plan and reused
    // for the writes.
    if (!targets.empty()) plan.emplace_back(std::move(net), targets);
  }
  if (!missing.empty()) {
    std::string list;
    for (const netview::Mac& m : missing) list += (list.empty() ? "" : ", ") + netview::MacText(m);
    Err("%s; no key was written", client::noSuchStation(list).c_str());
    return kNoAnswer;
  }
  // Reached with --all when no adapter found any station.
  if (plan.empty()) {
    Err("no station answered a discovery; no key was written");
    return kNoAnswer;
  }

  int rc = kOk;
  std::string with_key, without_key;  // for the summary of a partial change
  // writes collects one object per write and after one per check made after the change; both
  // appear only in the success object.
  Json writes = Json::array(), after = Json::array();
  for (const auto& p : plan) {
    const netview::PasswordReport report = netview::SetNetworkPassword(p.first, p.second, key, ViewOptions(o));
    for (const netview::KeyWrite& w : report.writes) {
      // The attached CCo is labelled "CCo, local"; every other station shows its role name.
      const std::string role = w.attached && w.role == netview::Station::Role::Cco ? "CCo, local" : netview::RoleName(w.role);
      std::string& list = w.result.ok() ? with_key : without_key;
      list += (list.empty() ? "" : ", ") + netview::MacText(w.mac);
      if (!w.result.ok()) {
        Err("%s", w.result.error.c_str());
        // rc keeps the exit status of the first failed write; later failures are still printed and
        // listed.
        if (rc == kOk) rc = FailureExit(w.result.failure);
      }
      if (o.json) {
        Json j = Json::object();
        j["station"] = netview::MacText(w.mac);
        j["role"] = RoleKey(w.role);
        j["attached"] = w.attached;
        j["result"] = Result(w.result);
        j["error"] = w.result.ok() ? Json(nullptr) : Json(Text(w.result.error));
        writes.push_back(j);
      } else {
        std::printf("%s  %-10s  %s\n", netview::MacText(w.mac).c_str(), role.c_str(),
                    w.result.ok() ? "new key written" : ("not written: " + w.result.error).c_str());
      }
    }
    // After an adapter's writes, the results of the check after the change follow for that
    // adapter.
    if (!o.json) std::printf("\nAfter the change, on %s:\n", p.first.adapter.c_str());
    for (const netview::KeyCheck& c : report.after) {
      if (o.json) {
        Json j = Json::object();
        j["station"] = netview::MacText(c.mac);
        j["answering"] = c.answering;
        j["new_key"] = c.new_key;
        after.push_back(j);
      } else {
        std::printf("%s  %s\n", netview::MacText(c.mac).c_str(),
                    !c.answering ? "answers discovery only" : c.new_key ? "answers with the new key" : "answers with another key");
      }
    }
  }
  // The last failure text is the one --json reports: it says where the
  // network now stands.
  if (rc != kOk)
    Err("the new key is on %s; not on %s", with_key.empty() ? "no station" : with_key.c_str(), without_key.c_str());
  // The success object is printed only when every write succeeded; otherwise nothing is printed
  // here, and Main's error object reports the failure.
  if (o.json && rc == kOk) {
    Json j = Json::object();
    j["result"] = "ok";
    j["nmk"] = Hex(key.nmk.data(), key.nmk.size());
    j["nid"] = Hex(key.nid.data(), key.nid.size());
    j["written"] = writes;
    j["after"] = after;
    PrintJson(j);
  }
  return rc;
}

int CmdLed(const Options& o) {
  // The state is the last argument, and every argument before it names a station; min_args of 2
  // guarantees at least one of each.
  const std::string& state = o.args.back();
  if (state != "on" && state != "off") return Usage(o, "the LED state is on or off, not '%s'", state.c_str());
  std::vector<Target> targets;
  if (const int rc = ResolveTargets(o, {o.args.begin(), o.args.end() - 1}, true, &targets)) return rc;
  // Each target is handled on its own; on failure the lambda returns that target's exit status.
  return ForEachTarget(o, targets, [&](const Target& t) {
    netview::Adapter adapter;
    netview::Mac mac{};
    if (const int rc = ResolveStationTarget(o, t, &adapter, &mac)) return rc;
    const netview::ActionResult r = netview::SetLed(adapter.index, mac, state == "on", ViewOptions(o));
    if (!r.ok()) {
      Err("%s", r.error.c_str());
      return NoSuchStationOr(adapter, mac, FailureExit(r.failure));
    }
    if (o.json) {
      Json j = Json::object();
      j["station"] = netview::MacText(mac);
      j["led"] = state == "on";
      j["result"] = "ok";
      PrintJson(j);
    } else {
      std::printf("%s: LED %s\n", netview::MacText(mac).c_str(), state.c_str());
    }
    return kOk;
  });
}

int CmdRename(const Options& o) {
  // The name is checked before any station is contacted, so a name CheckDeviceName refuses is a
  // usage error.
  const std::string& name = o.args[1];
  std::string why;
  if (!netview::CheckDeviceName(name, &why)) return Usage(o, "%s", why.c_str());
  netview::Mac mac{};
  // Adapts Rename to the (adapter index, MAC) call that OnStation makes, capturing the name and
  // the options.
  const auto rename = [&](int adapter, const netview::Mac& m) {
    return netview::Rename(adapter, m, name, ViewOptions(o));
  };
  if (const int rc = OnStation(o, rename, &mac)) return rc;
  if (o.json) {
    Json j = Json::object();
    j["station"] = netview::MacText(mac);
    j["name"] = Text(name);
    j["result"] = "ok";
    PrintJson(j);
  } else {
    std::printf("%s: renamed to '%s'\n", netview::MacText(mac).c_str(), name.c_str());
  }
  return kOk;
}

}  // namespace

// Between 1 and 1000 arguments: the password, then the stations; with --all, the password alone.
const Command kSetNetworkPasswordCommand = {
    "set-network-password", "Gives stations a new network password (NMK and NID).",
    "set-network-password PASSWORD STATION... | --all [--dry-run] [--json]",
    "Writes the NMK and NID of the network password PASSWORD (as 'ravctl keys nmk'\n"
    "and 'ravctl keys nid' derive them) to the named stations, or with --all to\n"
    "every station that answers a discovery: the remote stations first, then the\n"
    "CCo, the station attached to the PC last, so that the PC reaches the others\n"
    "until they have the key. Each key is read back. Then a discovery shows which\n"
    "stations answer, and with which key. Nothing is written unless every named\n"
    "station answers the first discovery.",
    "  --all       every station behind the adapter(s)\n"
    "  --time MS   how long to listen for discovery answers (default 1000)\n"
    "  --dry-run   say what would be sent and send nothing\n",
    {"all", "time", "dry-run"}, 1, 1000, CmdSetNetworkPassword};

// Two or more arguments: at least one station, followed by on or off.
const Command kLedCommand = {
    "led", "Switches stations' LEDs on or off.", "led STATION... on|off [--json]",
    "Switches the station's LED on or off: only the LED bits of the option word\n"
    "(parameter 122) change; the word is read back.",
    "", {}, 2, 1000, CmdLed};

// Exactly two arguments, STATION and NAME, so a NAME with spaces must reach ravctl as a single
// word.
const Command kRenameCommand = {
    "rename", "Gives a station a new device name.", "rename STATION NAME [--json]",
    "Writes NAME as the station's device name: the identity block (parameter 75)\n"
    "is read, only its name field replaced and written back, then read back.\n"
    "A name has at most 24 characters (bytes); spaces inside it are kept, and it\n"
    "cannot end with a space.",
    "", {}, 2, 2, CmdRename};

}  // namespace ravctl
