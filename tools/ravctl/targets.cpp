// SPDX-License-Identifier: BSD-3-Clause
#include "targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "client/mac.h"
#include "station/identity.h"
#include "station_text.h"
#include "station/text.h"

namespace ravctl {
namespace {

// What a person meant as a MAC address, right or mistyped: hex digits and
// separators only, with a separator or about as long as twelve digits. Such
// a word is never looked up as a name.
bool LooksLikeMac(const std::string& word) {
  // A real MAC never reaches this, because ResolveTargets tries MacAddress::parse first, so this
  // catches near misses. "aa:bb:cc" has separators and "aabbccddeef" has 11 digits, so both give
  // true and a usage error, while "cafe" is short and stays a name.
  bool separator = false;
  for (char c : word) {
    if (c == ':' || c == '-' || c == '.') {
      separator = true;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return separator || word.size() >= 10;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "MAC (name)" for lists of candidates.
std::string Listed(const Target& t) {
  return t.mac + (t.name.empty() ? std::string(" (no name)") : " (" + station::terminalText(t.name) + ")");
}

// The stations behind the selected adapters; with names, each one's device
// name read (a station that does not answer keeps none).
int Discover(const Options& o, bool names, std::vector<Target>* out) {
  std::vector<AdapterInfo> adapters;
  if (const int rc = SelectAdapters(o, &adapters)) return rc;
  uint32_t ms = kDefaultDiscoveryMs;
  uint64_t t = 0;
  // The discovery time is in milliseconds, 1 to 600000. Anything else, including 0 or unparsable
  // text, keeps kDefaultDiscoveryMs.
  if (!o.time.empty() && ParseUnsigned(o.time, 600000, &t) && t > 0) ms = static_cast<uint32_t>(t);
  for (const AdapterInfo& a : adapters)
    for (const client::Discovered& d : client::discoverNodes(a.mac, ms))
      out->push_back({d.mac.text(), a.mac, "", d.local ? 1 : 0});
  if (names && !out->empty()) {
    client::Session session;
    for (Target& t : *out) {
      const client::Station st({t.mac, t.adapter, o.mmv == "1"});
      client::Param p;
      // A station that cannot be opened, or whose identity parameter cannot be read, is skipped
      // and keeps an empty name.
      if (!st.open(o.password).ok() || !st.readWhole(*station::shapeOf(station::kParamIdentity), &p).ok()) continue;
      std::vector<uint8_t> raw(p.values.begin(), p.values.end());
      t.name = station::decodeStationText(station::nameOf(station::identityForDisplay(raw.data(), raw.size())));
    }
  }
  // Every discovery result updates the completion cache, with or without names.
  CacheStations(*out);
  return kOk;
}

}  // namespace

bool IsStationWord(const std::string& word) { return word == "local" || word == "all"; }

int ResolveTargets(const Options& o, const std::vector<std::string>& words, bool many, std::vector<Target>* out) {
  out->clear();
  // The first pass checks every word and decides whether discovery is needed. MAC addresses never
  // need it, "local" and "all" need it without names, and any other word needs names as well.
  bool need_discovery = false, need_names = false;
  for (const std::string& w : words) {
    client::MacAddress mac;
    if (client::MacAddress::parse(w, &mac)) continue;
    if (LooksLikeMac(w))
      return Usage(o, "'%s' is not a MAC address (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff)", w.c_str());
    if (IsStationWord(w)) {
      if (!many) return Usage(o, "%s takes one station, not '%s'", o.command.c_str(), w.c_str());
      need_discovery = true;
    } else {
      need_discovery = need_names = true;
    }
  }
  std::vector<Target> found;
  if (need_discovery)
    if (const int rc = Discover(o, need_names, &found)) return rc;
  // Only the first occurrence of each MAC is kept, so "all" after an explicit MAC does not list
  // that station twice, and the order follows the words.
  const auto add = [&](const Target& t) {
    for (const Target& have : *out)
      if (have.mac == t.mac) return;
    out->push_back(t);
  };
  for (const std::string& w : words) {
    client::MacAddress mac;
    if (client::MacAddress::parse(w, &mac)) {
      Target t;
      t.mac = mac.text();
      // A MAC that discovery also found takes the discovered record, with its adapter and name;
      // otherwise only the MAC is set.
      for (const Target& f : found)
        if (f.mac == t.mac) t = f;
      add(t);
      continue;
    }
    if (IsStationWord(w)) {
      size_t n = 0;
      for (const Target& f : found)
        if (w == "all" || f.attached == 1) {
          add(f);
          ++n;
        }
      if (n == 0) {
        Err(w == "all" ? "no station answered a discovery" : "no station attached to this PC answered a discovery");
        return kNoAnswer;
      }
      continue;
    }
    std::vector<const Target*> named;
    for (const Target& f : found)
      if (!f.name.empty() && Lower(f.name) == Lower(w)) named.push_back(&f);
    // An exact spelling wins over names that differ only in case.
    if (named.size() > 1) {
      std::vector<const Target*> exact;
      for (const Target* f : named)
        if (f->name == w) exact.push_back(f);
      if (exact.size() == 1) named = exact;
    }
    if (named.size() == 1) {
      add(*named[0]);
      continue;
    }
    std::string list;
    for (const Target* f : named) list += (list.empty() ? "" : ", ") + Listed(*f);
    if (named.size() > 1)
      return Usage(o, "'%s' names %zu stations: %s; give the MAC address", station::terminalText(w).c_str(),
                   named.size(), list.c_str());
    // When no name matches, the message lists every discovered station so the person can pick one.
    for (const Target& f : found) list += (list.empty() ? "" : ", ") + Listed(f);
    return Usage(o, "no station is named '%s'; %s", station::terminalText(w).c_str(),
                 found.empty() ? "no station answered a discovery" : ("the stations are: " + list).c_str());
  }
  // Duplicates have already collapsed here, so the same MAC named twice still counts as one
  // station.
  if (!many && out->size() != 1) return Usage(o, "%s takes one station", o.command.c_str());
  return kOk;
}

int ResolveTarget(const Options& o, const std::string& text, Target* out) {
  std::vector<Target> targets;
  // many is false, so exactly one target exists on kOk.
  if (const int rc = ResolveTargets(o, {text}, false, &targets)) return rc;
  *out = targets[0];
  return kOk;
}

namespace {
// Documents of the targets done so far while several are run.
Json* g_collected = nullptr;
}  // namespace

// Returns false outside a multi-target --json run, and the caller then prints its own document.
bool CollectJson(const Json& j) {
  if (g_collected == nullptr) return false;
  g_collected->push_back(j);
  return true;
}

int ForEachTarget(const Options& o, const std::vector<Target>& targets, const std::function<int(const Target&)>& body) {
  // A single target runs without collection, so its document prints as it would alone.
  if (targets.size() == 1) return body(targets[0]);
  Json collected = Json::array();
  int first = kOk;
  for (const Target& t : targets) {
    // The pointer is set only around each body call and cleared after it, so nothing outside the
    // loop appends to the local array.
    g_collected = o.json ? &collected : nullptr;
    const size_t before = collected.size();
    const int rc = body(t);
    g_collected = nullptr;
    if (rc != kOk) {
      if (first == kOk) first = rc;
      // A failed body that collected nothing gets an error entry built from g_error. If it did
      // collect a document, that document stays as is, and later targets still run.
      if (collected.size() == before) {
        Json e = Json::object();
        e["station"] = t.mac;
        e["result"] = "error";
        e["error"] = Text(g_error);
        e["exit"] = rc;
        collected.push_back(e);
      }
    }
  }
  if (o.json) PrintJson(Json{{"stations", collected}});
  return first;
}

int DryRunTargets(const Options& o, const std::vector<std::string>& words, std::vector<Target>* out) {
  out->clear();
  for (const std::string& w : words) {
    client::MacAddress mac;
    if (!client::MacAddress::parse(w, &mac))
      return Usage(o, "--dry-run takes stations by MAC address: finding '%s' would send requests",
                   station::terminalText(w).c_str());
    Target t;
    t.mac = mac.text();
    out->push_back(t);
  }
  return kOk;
}

int PrintDryRun(const Options& o, const std::vector<DryRequest>& plan) {
  if (o.json) {
    Json requests = Json::array();
    for (const DryRequest& r : plan) {
      Json j = Json::object();
      j["station"] = r.station.empty() ? Json(nullptr) : Json(r.station);
      j["request"] = r.request;
      j["detail"] = Text(r.detail);
      requests.push_back(j);
    }
    Json j = Json::object();
    j["dry_run"] = true;
    j["requests"] = requests;
    PrintJson(j);
    return kOk;
  }
  std::printf("Dry run, nothing sent. Would send:\n");
  for (const DryRequest& r : plan)
    std::printf("  %-17s  %s%s\n", r.station.empty() ? "every station" : r.station.c_str(), r.request.c_str(),
                r.detail.empty() ? "" : (": " + station::terminalText(r.detail)).c_str());
  return kOk;
}

std::string StationCachePath() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; if it is unset or relative, there is no cache.
  if (run == nullptr || *run != '/') return "";
  return std::string(run) + "/ravctl/stations";
}

void CacheStations(const std::vector<Target>& found) {
  const std::string path = StationCachePath();
  if (path.empty() || found.empty()) return;
  std::map<std::string, std::string> names;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    // Lines are kept only if their first space sits at index 17, just after a MAC text; other
    // lines are ignored.
    if (space == 17) names[line.substr(0, 17)] = line.substr(18);
  }
  std::map<std::string, std::string> now;
  for (const Target& t : found) {
    std::string name = station::escapeControls(t.name);
    // One line per station: names keep their spaces, never line breaks.
    std::replace(name.begin(), name.end(), '\n', ' ');
    // The written file holds only the stations in found. An earlier line contributes just the name
    // of a station found again without one, and the map writes the stations sorted by MAC.
    now[t.mac] = name.empty() ? names[t.mac] : name;
  }
  const std::string dir = path.substr(0, path.rfind('/'));
  mkdir(dir.c_str(), 0700);
  // The list is written beside the cache and renamed over it, so a reader sees the old or the new
  // list. A failed write returns before the rename.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& kv : now) out << kv.first << ' ' << kv.second << '\n';
    if (!out) return;
  }
  std::rename(tmp.c_str(), path.c_str());
}

}  // namespace ravctl
