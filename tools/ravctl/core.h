// SPDX-License-Identifier: BSD-3-Clause
// What every ravctl command stands on: the options of the command line,
// exit statuses, failure texts, the library session, station selection and
// parameter reads and writes through the exported functions.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/result.h"
#include "client/session.h"
#include "client/station.h"
#include "json_text.h"
#include "ravlink.h"
#include "station/params.h"
#include "station/settings.h"

namespace ravctl {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kStationError = 1;
constexpr int kUsage = 2;
constexpr int kNoAnswer = 3;
constexpr int kNoRights = 4;

using client::kDefaultDiscoveryMs;

struct Options {
  std::string command;
  std::vector<std::string> args;
  std::set<std::string> given;  // long names of the options on the line
  std::string adapter;
  std::string mmv = "2";
  std::string password = station::kDevicePassword;
  bool verbose = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::string pcap;  // --pcap: record the frames into this file
  std::string time, size, hex, firmware, bin, param, package, expect_version, wait, level;
  bool nmk = false;
  bool force = false;
  std::vector<std::string> rules;  // --rule, repeatable
  // The network commands.
  std::string peer, interval, count;
  bool dot = false, csv = false, all = false;
  bool quiet = false;    // -q: only errors
  bool dry_run = false;  // --dry-run: say what would be sent, send nothing
  bool yes = false;      // --yes: no confirmation asked
  bool no_backup = false;
  std::string backup;              // factory-reset --backup FILE
  std::string device, network;     // check-password
  std::string seconds;             // identify
};

// One command: its help texts, the options it takes besides the common
// ones, how many arguments, and what it does.
struct Command {
  const char* name;
  const char* line;  // one whole sentence for the command list
  const char* synopsis;
  const char* summary;
  const char* details;
  std::set<std::string> extra_options;
  size_t min_args, max_args;
  int (*run)(const Options&);
};

// The last failure said on standard error; with --json it also becomes the
// error object on standard output.
extern std::string g_error;
// -q: notes and progress are not shown.
extern bool g_quiet;

void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A remark that is not the reason of a failure.
void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A usage error: the text, a hint at --help, and kUsage.
int Usage(const Options& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The version of the documents --json prints (docs/ravctl-output.schema.json);
// raised when a key changes meaning or goes away.
constexpr unsigned kSchemaVersion = 1;

// The command whose output is printed, for the documents' "command" key.
extern std::string g_command;
// Set once a command printed its document: a failure after it adds no
// error object.
extern bool g_json_printed;

// The document with "schema_version" and "command" first.
Json Document(const Json& body);
void PrintJson(const Json& j);

// The same things under the same keys in every command's document.
Json AdapterJson(const std::string& name, const std::string& mac, unsigned index);
// The adapter of that MAC as the capture library lists it.
Json AdapterJsonOf(const std::string& mac);
// A rate not reported is null, never a number a script could add up.
Json RatesJson(int tx_mbps, int rx_mbps);

// A list handed out by the library, released through the client table.
struct AdapterList : client::LibraryList<tS_ravlink_if, void (*)(tS_ravlink_if*)> {
  AdapterList() : LibraryList(client::api().findalldevs(), client::api().freealldevs) {}
};

// The exit status of a client operation's failure kind.
int ExitStatus(client::Failure failure);
// kOk, or the exit status of r after saying its text.
int Exit(const client::Result& r);
// The kind of a failure said without Exit (WithStation asks whether a
// silent station exists at all).
void NoteFailure(client::Failure failure);

using AdapterInfo = client::Adapter;

std::string Upper(std::string s);

// Raw frames need CAP_NET_RAW; without it every capture stays silent and a
// station would look absent.
bool CanCapture();
std::string NoRightsText();

// The adapters --adapter selects (all of them without it); kOk or an exit
// status after a message.
int SelectAdapters(const Options& o, std::vector<AdapterInfo>* out);

using Station = client::StationAddress;

// A station the command line names.
struct Target {
  std::string mac;      // "XX:XX:XX:XX:XX:XX"
  std::string adapter;  // MAC text of the adapter it answers on; empty until known
  std::string name;     // its device name, when read
  int attached = -1;    // 1 or 0 when a discovery said, -1 not known
};

// The target WithStation runs its body for; nullptr outside.
const Target* CurrentTarget();

// While ForEachTarget runs several targets with --json: takes the document
// instead of printing it (true).
bool CollectJson(const Json& j);

// An encrypted request without an answer from a station that answers
// discovery: most likely the device password does not match.
std::string PasswordHint(const Station& st);

// Resolves the station (a MAC address or a device name) and its adapter,
// brings the stack up, opens the station and runs body. A station that
// gives no answer and does not answer a discovery either is said to be no
// station.
int WithStation(const Options& o, const std::string& station_text, const std::function<int(const Station&)>& body);
int WithTarget(const Options& o, const Target& target, const std::function<int(const Station&)>& body);

// The exit status of an executor's failed status, after saying why.
int StatusExit(const Station& st, const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e);

using Param = client::Param;
int ReadParam(const Station& st, uint16_t id, Param* out);
// One of the station's known parameters, whole in its shape (a short or
// wider answer would be saved and written back as something else).
int ReadWhole(const Station& st, const station::ParamShape& shape, Param* out);
// A parameter of one value; of width bytes unless width is 0.
int ReadWord(const Station& st, uint16_t id, uint32_t* out, unsigned width = 0);
// Values of size 1, 2 or 4 bytes; at least one.
int WriteParam(const Station& st, uint16_t id, unsigned size, const std::vector<uint32_t>& values);

// Reads what an upgrade resets into s, every parameter whole; kOk or the
// exit status of the first that is not.
int ReadSettings(const Station& st, station::Settings* s);
// Writes one of the settings' parameters from s.
int WriteSetting(const Station& st, uint16_t id, const station::Settings& s);

int Restart(const Station& st);
// Waits until the station answers a read of parameter 75 again; its version
// in *version.
int WaitForStation(const Station& st, uint32_t wait_ms, std::string* version);

}  // namespace ravctl
