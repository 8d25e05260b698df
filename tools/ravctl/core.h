// What every ravctl command stands on: the options of the command line,
// exit statuses, failure texts, the library session, station selection and
// parameter reads and writes through the exported functions.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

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

constexpr uint32_t kDefaultDiscoveryMs = 1000;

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

void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A remark that is not the reason of a failure.
void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A usage error: the text, a hint at --help, and kUsage.
int Usage(const Options& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void PrintJson(const Json& j);

// The stack from ravlink_ini to ravlink_close.
class Session {
 public:
  Session() { ravlink_ini(); }
  ~Session() { ravlink_close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// A list handed out by the library, released by the library's function.
template <class T, auto Release>
class LibraryList {
 public:
  explicit LibraryList(T* head) : head_(head) {}
  ~LibraryList() { Release(head_); }
  LibraryList(const LibraryList&) = delete;
  LibraryList& operator=(const LibraryList&) = delete;
  const T* head() const { return head_; }

 private:
  T* head_;
};
using NodeList = LibraryList<ts_kivra_node, ravlink_freediscoveryinfo>;

struct AdapterList : LibraryList<tS_ravlink_if, ravlink_freealldevs> {
  AdapterList() : LibraryList(ravlink_findalldevs()) {}
};

struct AdapterInfo {
  std::string mac, name;
};

std::string Upper(std::string s);

// Raw frames need CAP_NET_RAW; without it every capture stays silent and a
// station would look absent.
bool CanCapture();
std::string NoRightsText();

// The adapters --adapter selects (all of them without it); kOk or an exit
// status after a message.
int SelectAdapters(const Options& o, std::vector<AdapterInfo>* out);

struct Station {
  std::string mac;         // "XX:XX:XX:XX:XX:XX"
  std::string adapter;     // MAC text of the PC adapter
  bool encrypted = false;  // MMV 1: vendor requests are encrypted with the device password
};

// An encrypted request without an answer from a station that answers
// discovery: most likely the device password does not match.
std::string PasswordHint(const Station& st);

// Resolves the adapter, brings the stack up, opens the station and runs body.
int WithStation(const Options& o, const std::string& station_text, const std::function<int(const Station&)>& body);

// The exit status of an executor's failed status, after saying why.
int StatusExit(const Station& st, const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e);

struct Param {
  unsigned size = 0;
  std::vector<uint32_t> values;
};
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
