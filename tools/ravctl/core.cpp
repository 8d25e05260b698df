// SPDX-License-Identifier: BSD-3-Clause
#include "core.h"

#include "station/text.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "client/capture.h"
#include "client/mac.h"
#include "station_text.h"
#include "targets.h"

namespace ravctl {

// Decoded text of the last failure message printed through Say; Note never changes it.
std::string g_error;

namespace {
// The kind of the last failure Exit said, and whether anything the station
// was asked through Exit was answered: only a station that was silent from
// the start may be no station at all.
client::Failure g_last_failure = client::Failure::kNone;
// Set by every successful Exit, and cleared by WithTarget just before the body runs, so it only
// reflects answers to the body's own requests.
bool g_answered = false;
// Points at the target only while WithTarget runs its body, and is null at all other times.
const Target* g_target = nullptr;
}  // namespace

const Target* CurrentTarget() { return g_target; }
std::string g_command;
// Set only when PrintJson actually writes a document, not when CollectJson takes it.
bool g_json_printed = false;
bool g_quiet = false;

namespace {
// Text longer than the 2048-byte buffer is cut off by vsnprintf. The loop runs while start <=
// size, so the piece after the last newline is kept: "x\n" becomes "x", then "\n", then an empty
// piece.
void Say(bool failure, const char* fmt, va_list ap) {
  char text[2048];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // Messages carry station texts (names, refusal texts): decoded, and on the
  // terminal with their control characters escaped; only our own line
  // breaks stay.
  const std::string decoded = station::decodeStationText(text);
  std::string shown;
  for (size_t start = 0; start <= decoded.size();) {
    size_t end = decoded.find('\n', start);
    if (end == std::string::npos) end = decoded.size();
    shown += station::escapeControls(decoded.substr(start, end - start));
    if (end < decoded.size()) shown += '\n';
    start = end + 1;
  }
  std::fprintf(stderr, "ravctl: %s\n", shown.c_str());
  if (failure) g_error = decoded;
}
}  // namespace

void Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Say(true, fmt, ap);
  va_end(ap);
}

void Note(const char* fmt, ...) {
  if (g_quiet) return;
  va_list ap;
  va_start(ap, fmt);
  Say(false, fmt, ap);
  va_end(ap);
}

// Prints the message, then points to the command's own help when a command is known, or to the
// general help otherwise.
int Usage(const Options& o, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Say(true, fmt, ap);
  va_end(ap);
  if (o.command.empty())
    std::fputs("Try 'ravctl --help'.\n", stderr);
  else
    std::fprintf(stderr, "Try 'ravctl %s --help'.\n", o.command.c_str());
  return kUsage;
}

// The body's keys are copied after the two standard ones, so a body key named "command" or
// "schema_version" replaces them. The command is null when no command is set.
Json Document(const Json& body) {
  Json j = Json::object();
  j["schema_version"] = kSchemaVersion;
  j["command"] = g_command.empty() ? Json(nullptr) : Json(g_command);
  if (body.is_object())
    for (auto it = body.begin(); it != body.end(); ++it) j[it.key()] = it.value();
  return j;
}

void PrintJson(const Json& j) {
  if (CollectJson(j)) return;
  std::fputs(Dump(Document(j)).c_str(), stdout);
  g_json_printed = true;
}

Json AdapterJson(const std::string& name, const std::string& mac, unsigned index) {
  Json j = Json::object();
  j["name"] = Text(name);
  j["mac"] = mac.empty() ? Json(nullptr) : Json(Text(mac));
  j["index"] = index;
  return j;
}

// A MAC that matches no listed adapter keeps its mac, with name and index set to null.
Json AdapterJsonOf(const std::string& mac) {
  for (const client::Adapter& a : client::listAdapters())
    if (a.mac == mac) return AdapterJson(a.name, a.mac, a.index);
  Json j = AdapterJson("", mac, 0);
  j["name"] = nullptr;
  j["index"] = nullptr;
  return j;
}

// A negative rate means unknown and becomes null.
Json RatesJson(int tx_mbps, int rx_mbps) {
  Json j = Json::object();
  j["tx_mbps"] = tx_mbps >= 0 ? Json(tx_mbps) : Json(nullptr);
  j["rx_mbps"] = rx_mbps >= 0 ? Json(rx_mbps) : Json(nullptr);
  return j;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

bool CanCapture() { return client::canCapture(); }

std::string NoRightsText() {
  // The same words as the desktop programs: the group is the way for a
  // normal user, root the other.
  return "no right to capture packets, so no powerline station can be reached. Either join the "
         "ravlink group (sudo dpkg-reconfigure ravlink-tools and answer yes, then sudo adduser "
         "$USER ravlink and log in again) or run the program as root.";
}

// Maps each failure kind to one of four exit statuses. The trailing return covers values outside
// the listed enumerators.
int ExitStatus(client::Failure failure) {
  switch (failure) {
    case client::Failure::kNone: return kOk;
    case client::Failure::kUsage: return kUsage;
    case client::Failure::kNoRights: return kNoRights;
    case client::Failure::kNoAdapter:
    case client::Failure::kNoAnswer:
    case client::Failure::kNotBack: return kNoAnswer;
    case client::Failure::kErrorConfirmation:
    case client::Failure::kRejected:
    case client::Failure::kRefused:
    case client::Failure::kWrongShape:
    case client::Failure::kNotStored:
    case client::Failure::kOpenFailed: return kStationError;
  }
  return kStationError;
}

void NoteFailure(client::Failure failure) { g_last_failure = failure; }

// Success marks the station as having answered. A failure records its kind, prints its text and
// maps it to an exit status.
int Exit(const client::Result& r) {
  if (r.ok()) {
    g_answered = true;
    return kOk;
  }
  g_last_failure = r.failure;
  Err("%s", r.text.c_str());
  return ExitStatus(r.failure);
}

int SelectAdapters(const Options& o, std::vector<AdapterInfo>* out) {
  if (!CanCapture()) {
    Err("%s", NoRightsText().c_str());
    return kNoRights;
  }
  // By index as well: 'ravctl adapters' and the network window number them.
  const client::Result r = client::selectAdapters(o.adapter, out, true);
  // A usage-kind failure from adapter selection is reported as a usage error, with the help hint
  // added.
  if (r.failure == client::Failure::kUsage) return Usage(o, "%s", r.text.c_str());
  return Exit(r);
}

std::string PasswordHint(const Station& st) { return client::Station(st).passwordHint(); }

int WithStation(const Options& o, const std::string& station_text, const std::function<int(const Station&)>& body) {
  Target t;
  if (const int rc = ResolveTarget(o, station_text, &t)) return rc;
  return WithTarget(o, t, body);
}

// Runs in order: check the MAC, pick the adapter (found by asking the adapters when the target
// names none), open the session, reset the failure state, run the body, then check for a silent
// station.
int WithTarget(const Options& o, const Target& target, const std::function<int(const Station&)>& body) {
  Station st;
  st.encrypted = o.mmv == "1";
  st.mac = target.mac;
  client::MacAddress mac;
  if (!client::MacAddress::parse(st.mac, &mac)) return Usage(o, "'%s' is not a MAC address", st.mac.c_str());
  if (target.adapter.empty()) {
    std::vector<AdapterInfo> adapters;
    if (const int rc = SelectAdapters(o, &adapters)) return rc;
    // As the wizard does: the adapter on which the station answers.
    if (const int rc = Exit(client::adapterOfStation(adapters, mac, kDefaultDiscoveryMs, &st.adapter))) return rc;
  } else {
    st.adapter = target.adapter;
  }
  if (o.verbose) Note("%s through adapter %s", st.mac.c_str(), st.adapter.c_str());
  client::Session session;
  if (const int rc = Exit(client::Station(st).open(o.password))) return rc;
  // Reset after the open's own Exit has set g_answered, so only the body's requests count.
  g_last_failure = client::Failure::kNone;
  g_answered = false;
  g_target = &target;
  const int rc = body(st);
  g_target = nullptr;
  // (A station that fell silent later, or did not come back after a
  // restart, keeps the words that say where.)
  if (rc == kNoAnswer && g_last_failure == client::Failure::kNoAnswer && !g_answered) {
    bool seen = false;
    for (const client::MacAddress& m : client::discoverStations(st.adapter, kDefaultDiscoveryMs)) seen = seen || m == mac;
    if (!seen) Err("%s", client::noSuchStation(st.mac).c_str());
  }
  return rc;
}

int StatusExit(const Station& st, const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e) {
  return Exit(client::Station(st).statusFailure(what, status, e));
}

int ReadParam(const Station& st, uint16_t id, Param* out) { return Exit(client::Station(st).read(id, out)); }

int ReadWhole(const Station& st, const station::ParamShape& shape, Param* out) {
  return Exit(client::Station(st).readWhole(shape, out));
}

int ReadWord(const Station& st, uint16_t id, uint32_t* out, unsigned width) {
  return Exit(client::Station(st).readWord(id, out, width));
}

int WriteParam(const Station& st, uint16_t id, unsigned size, const std::vector<uint32_t>& values) {
  return Exit(client::Station(st).write(id, size, values));
}

int ReadSettings(const Station& st, station::Settings* s) { return Exit(client::Station(st).readSettings(s)); }

int WriteSetting(const Station& st, uint16_t id, const station::Settings& s) {
  return Exit(client::Station(st).writeSetting(id, s));
}

int Restart(const Station& st) { return Exit(client::Station(st).restart()); }

int WaitForStation(const Station& st, uint32_t wait_ms, std::string* version) {
  return Exit(client::Station(st).waitUntilBack(wait_ms, version));
}

}  // namespace ravctl
