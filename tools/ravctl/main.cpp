// ravctl: scripting and servicing of powerline stations from the command
// line. Built only on the exported functions of libravlink.so.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "qos_text.h"
#include "ravlink.h"
#include "station/packages.h"
#include "station_text.h"

extern char** environ;

namespace ravctl {
namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kStationError = 1;
constexpr int kUsage = 2;
constexpr int kNoAnswer = 3;
constexpr int kNoRights = 4;

// The device password the upgrade wizard opens every station with.
const char kWizardPassword[] = "Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node";

constexpr uint16_t kParamNid = 73;
constexpr uint16_t kParamNmk = 74;
constexpr uint16_t kParamIdentity = 75;
constexpr uint16_t kParamOptions = 122;
constexpr size_t kNidSize = 7;
constexpr size_t kNmkSize = 16;

constexpr uint32_t kDefaultDiscoveryMs = 1000;
constexpr uint32_t kDefaultUpgradeWaitMs = 60000;

// The last failure said on standard error; with --json it also becomes the
// error object on standard output.
std::string g_error;

void Say(bool failure, const char* fmt, va_list ap) {
  char text[2048];
  std::vsnprintf(text, sizeof text, fmt, ap);
  std::fprintf(stderr, "ravctl: %s\n", text);
  if (failure) g_error = text;
}

void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Say(true, fmt, ap);
  va_end(ap);
}

// A remark that is not the reason of a failure.
void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Say(false, fmt, ap);
  va_end(ap);
}

void TraceToStderr(const char* line) { std::fprintf(stderr, "%s\n", line); }

// ---- Command line ----------------------------------------------------------

struct Options {
  std::string command;
  std::vector<std::string> args;
  std::set<std::string> given;  // long names of the options on the line
  std::string adapter;
  std::string mmv = "2";
  std::string password = kWizardPassword;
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

struct OptionSpec {
  const char* name;
  bool takes_value;
  std::string Options::*value;
  bool Options::*flag;
  std::vector<std::string> Options::*list;  // repeatable: each value appended
};

const OptionSpec kOptionSpecs[] = {
    {"adapter", true, &Options::adapter, nullptr, nullptr},
    {"mmv", true, &Options::mmv, nullptr, nullptr},
    {"password", true, &Options::password, nullptr, nullptr},
    {"verbose", false, nullptr, &Options::verbose, nullptr},
    {"json", false, nullptr, &Options::json, nullptr},
    {"help", false, nullptr, &Options::help, nullptr},
    {"pcap", true, &Options::pcap, nullptr, nullptr},
    {"time", true, &Options::time, nullptr, nullptr},
    {"size", true, &Options::size, nullptr, nullptr},
    {"hex", true, &Options::hex, nullptr, nullptr},
    {"firmware", true, &Options::firmware, nullptr, nullptr},
    {"bin", true, &Options::bin, nullptr, nullptr},
    {"param", true, &Options::param, nullptr, nullptr},
    {"package", true, &Options::package, nullptr, nullptr},
    {"force", false, nullptr, &Options::force, nullptr},
    {"version", false, nullptr, &Options::version, nullptr},
    {"expect-version", true, &Options::expect_version, nullptr, nullptr},
    {"wait", true, &Options::wait, nullptr, nullptr},
    {"level", true, &Options::level, nullptr, nullptr},
    {"nmk", false, nullptr, &Options::nmk, nullptr},
    {"rule", true, nullptr, nullptr, &Options::rules},
};

const std::set<std::string> kCommonOptions = {"adapter", "mmv", "password", "verbose", "json", "help", "pcap"};

struct CommandSpec {
  const char* name;
  const char* line;  // one whole sentence for the command list
  const char* synopsis;
  const char* summary;
  const char* details;
  std::set<std::string> extra_options;
  size_t min_args, max_args;
  int (*run)(const Options&);
};

const char kCommonHelp[] =
    "Common options:\n"
    "  --adapter MAC|NAME  the PC adapter behind which the station is (default: the\n"
    "                      only adapter, or the one on which the station answers a\n"
    "                      discovery)\n"
    "  --mmv 1|2           management-message version (default 2; 1 encrypts vendor\n"
    "                      messages with the device password)\n"
    "  --password DPW      the station's device password (default: the upgrade\n"
    "                      wizard's)\n"
    "  --verbose           the library's trace lines on standard error\n"
    "  --json              machine-readable output on standard output\n"
    "  --pcap FILE         record every frame sent and received into FILE (pcap)\n"
    "  --help              this help\n"
    "Exit status: 0 success, 1 the station refused or failed, or the upgrade was\n"
    "refused before anything was sent, 2 usage error (nothing was sent), 3 no\n"
    "station answered, 4 no right to capture packets (run as root or setcap).\n"
    "With --json a failure is {\"result\": \"error\", \"error\": TEXT, \"exit\": N}\n"
    "on standard output as well as the text on standard error.\n";

const CommandSpec* FindCommand(const std::string& name);
void PrintCommandHelp(const CommandSpec& c, FILE* out) {
  std::fprintf(out, "usage: ravctl %s\n\n%s\n%s\n%s", c.synopsis, c.summary, c.details, kCommonHelp);
}

int Usage(const Options& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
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

// Splits argv into the command, its arguments and the options, which may
// stand anywhere ("--" ends them). Returns kOk or kUsage.
int ParseCommandLine(int argc, char** argv, Options* o) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (options_done || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
      if (o->command.empty())
        o->command = a;
      else
        o->args.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "-h") a = "--help";
    std::string name = a.substr(2), value;
    bool has_value = false;
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : kOptionSpecs)
      if (name == s.name) spec = &s;
    if (spec == nullptr) return Usage(*o, "unknown option --%s", name.c_str());
    if (spec->takes_value) {
      if (!has_value) {
        if (i + 1 >= argc) return Usage(*o, "--%s needs a value", name.c_str());
        value = argv[++i];
      }
      if (spec->list != nullptr)
        (o->*(spec->list)).push_back(value);
      else
        o->*(spec->value) = value;
    } else {
      if (has_value) return Usage(*o, "--%s takes no value", name.c_str());
      o->*(spec->flag) = true;
    }
    o->given.insert(name);
  }
  return kOk;
}

bool ParseNumberOption(const std::string& text, uint64_t max, uint64_t* out) {
  return ParseUnsigned(text, max, out);
}

// ---- Library session and station selection ---------------------------------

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

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

struct AdapterInfo {
  std::string mac, name;
};

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("ravctl");
}

// Raw frames need CAP_NET_RAW; without it every capture stays silent and a
// station would look absent.
bool CanCapture() {
  std::ifstream in("/proc/self/status");
  std::ostringstream text;
  text << in.rdbuf();
  return StatusAllowsCapture(text.str());
}

std::string NoRightsText() {
  return "no right to capture packets, so no station can be reached: run ravctl as root, or give it the "
         "capabilities once with: sudo setcap cap_net_raw,cap_net_admin+ep " +
         SelfPath();
}

// The adapters --adapter selects (all of them without it); kOk or an exit
// status after a message.
int SelectAdapters(const Options& o, std::vector<AdapterInfo>* out) {
  if (!CanCapture()) {
    Err("%s", NoRightsText().c_str());
    return kNoRights;
  }
  AdapterList list;
  std::string known;
  for (const tS_ravlink_if* a = list.head(); a != nullptr; a = a->next) {
    const std::string mac = a->mac != nullptr ? a->mac : "";
    const std::string name = a->name != nullptr ? a->name : "";
    known += (known.empty() ? "" : ", ") + name + " (" + mac + ")";
    if (o.adapter.empty() || Upper(o.adapter) == mac || o.adapter == name) out->push_back({mac, name});
  }
  if (!o.adapter.empty() && out->empty())
    return Usage(o, "no adapter %s; the adapters are: %s", o.adapter.c_str(), known.empty() ? "none" : known.c_str());
  if (out->empty()) {
    Err("no Ethernet adapter found");
    return kNoAnswer;
  }
  return kOk;
}

struct Station {
  std::string mac;      // "XX:XX:XX:XX:XX:XX"
  std::string adapter;  // MAC text of the PC adapter
  bool encrypted = false;  // MMV 1: vendor requests are encrypted with the device password
};

bool NormaliseMac(const std::string& text, std::string* out) {
  uint8_t mac[6];
  if (!ParseStationMac(text, mac)) return false;
  *out = MacText(mac);
  return true;
}

// Whether the station answers a discovery (which needs no password).
bool SeenByDiscovery(const Station& st) {
  NodeList nodes(ravlink_discovery(st.adapter.c_str(), kDefaultDiscoveryMs));
  for (const ts_kivra_node* n = nodes.head(); n != nullptr; n = n->next)
    if (MacText(n->mac) == st.mac) return true;
  return false;
}

// An encrypted request without an answer from a station that answers
// discovery: most likely the device password does not match.
std::string PasswordHint(const Station& st) {
  if (!st.encrypted || !SeenByDiscovery(st)) return "";
  return "; " + st.mac + " answers discovery, so the device password is probably wrong (--password)";
}

// Resolves the adapter, brings the stack up, opens the station and runs body.
int WithStation(const Options& o, const std::string& station_text, const std::function<int(const Station&)>& body) {
  Station st;
  st.encrypted = o.mmv == "1";
  if (!NormaliseMac(station_text, &st.mac))
    return Usage(o, "'%s' is not a MAC address (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff)",
                 station_text.c_str());
  std::vector<AdapterInfo> adapters;
  if (const int rc = SelectAdapters(o, &adapters)) return rc;
  if (adapters.size() == 1) {
    st.adapter = adapters[0].mac;
  } else {
    // As the wizard does: the adapter on which the station answers.
    for (const AdapterInfo& a : adapters) {
      NodeList nodes(ravlink_discovery(a.mac.c_str(), kDefaultDiscoveryMs));
      for (const ts_kivra_node* n = nodes.head(); n != nullptr && st.adapter.empty(); n = n->next)
        if (MacText(n->mac) == st.mac) st.adapter = a.mac;
      if (!st.adapter.empty()) break;
    }
    if (st.adapter.empty()) {
      Err("%s did not answer a discovery on any adapter", st.mac.c_str());
      return kNoAnswer;
    }
  }
  if (o.verbose) Note("%s through adapter %s", st.mac.c_str(), st.adapter.c_str());
  Session session;
  if (!ravlink_open_by_MAC(st.adapter.c_str(), st.mac.c_str(), o.password.c_str())) {
    Err("cannot open adapter %s", st.adapter.c_str());
    return kStationError;
  }
  return body(st);
}

// ---- Executor results --------------------------------------------------------

int StatusExit(const Station& st, const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e) {
  switch (status) {
    case RAVLINK_STATUS_NO_CNF:
      Err("%s: no answer from %s (status 0)%s", what.c_str(), st.mac.c_str(), PasswordHint(st).c_str());
      return kNoAnswer;
    case RAVLINK_STATUS_ERROR_CNF:
      Err("%s: status 2, error confirmation from %s: code %u, %u, word 0x%04X", what.c_str(), st.mac.c_str(),
          e.Octet0, e.Octet1, e.Word2);
      return kStationError;
    case RAVLINK_STATUS_REJECTED:
      Err("%s: status 3, unexpected confirmation from %s (wrong type, length or value)", what.c_str(),
          st.mac.c_str());
      return kStationError;
    default: Err("%s: status %u", what.c_str(), status); return kStationError;
  }
}

struct Param {
  unsigned size = 0;
  std::vector<uint32_t> values;
};

int ReadParam(const Station& st, uint16_t id, Param* out) {
  tS_APFW_GET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APFW_GET_PARAM(id, &r);
  if (r.status != RAVLINK_STATUS_DECODED) return StatusExit(st, "reading parameter " + std::to_string(id), r.status, r.error_cnf);
  out->size = r.cnf.ValueSize;
  out->values.clear();
  if (r.cnf.Values != nullptr) out->values.assign(r.cnf.Values, r.cnf.Values + r.cnf.NumValues);
  Free_APFW_GET_PARAM_CNF(&r.cnf);
  return kOk;
}

std::string ParamText(uint16_t id) {
  const char* what = id == kParamNid        ? " (NID)"
                     : id == kParamNmk      ? " (NMK)"
                     : id == kParamIdentity ? " (version and device name)"
                     : id == kParamOptions  ? " (option word)"
                                            : "";
  return "parameter " + std::to_string(id) + what;
}

// A parameter of exactly count values of 1 byte: a short or wider answer
// would be saved and written back as something else.
int ReadBytes(const Station& st, uint16_t id, size_t count, std::vector<uint8_t>* out) {
  Param p;
  if (const int rc = ReadParam(st, id, &p)) return rc;
  if (p.size != 1 || p.values.size() != count) {
    Err("%s: %zu value(s) of %u byte(s) from %s, expected %zu of 1 byte", ParamText(id).c_str(), p.values.size(),
        p.size, st.mac.c_str(), count);
    return kStationError;
  }
  out->clear();
  for (uint32_t v : p.values) out->push_back(static_cast<uint8_t>(v & 0xFF));
  return kOk;
}

// A parameter of one value; of width bytes unless width is 0.
int ReadWord(const Station& st, uint16_t id, uint32_t* out, unsigned width = 0) {
  Param p;
  if (const int rc = ReadParam(st, id, &p)) return rc;
  if (p.values.size() != 1 || (width != 0 && p.size != width)) {
    Err("%s: %zu value(s) of %u byte(s) from %s, expected one%s", ParamText(id).c_str(), p.values.size(), p.size,
        st.mac.c_str(), width == 4 ? " of 4 bytes" : "");
    return kStationError;
  }
  *out = p.values[0];
  return kOk;
}

int SetResult(const Station& st, uint16_t id, const tS_APFW_SET_PARAM_Result& r) {
  const std::string what = "writing parameter " + std::to_string(id);
  if (r.status != RAVLINK_STATUS_DECODED) return StatusExit(st, what, r.status, r.error_cnf);
  if (r.ResultCode != 0) {
    Err("%s: %s refused it (result code %u)", what.c_str(), st.mac.c_str(), r.ResultCode);
    return kStationError;
  }
  return kOk;
}

// Values of size 1, 2 or 4 bytes; at least one.
int WriteParam(const Station& st, uint16_t id, unsigned size, const std::vector<uint32_t>& values) {
  tS_APFW_SET_COMMON_PARAM_REQ req;
  req.ParamId = id;
  req.ValueSize = static_cast<unsigned char>(size);
  req.NumValues = static_cast<unsigned short>(values.size());
  tS_APFW_SET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  if (size == 1) {
    std::vector<unsigned char> v(values.begin(), values.end());
    Exec_APFW_SET_U8_PARAM(req, v.data(), &r);
  } else if (size == 2) {
    std::vector<unsigned short> v(values.begin(), values.end());
    Exec_APFW_SET_U16_PARAM(req, v.data(), &r);
  } else {
    std::vector<unsigned int> v(values.begin(), values.end());
    Exec_APFW_SET_U32_PARAM(req, v.data(), &r);
  }
  return SetResult(st, id, r);
}

int WriteBytes(const Station& st, uint16_t id, const std::vector<uint8_t>& bytes) {
  return WriteParam(st, id, 1, std::vector<uint32_t>(bytes.begin(), bytes.end()));
}

void PrintJson(const Json& j) { std::fputs(j.Dump().c_str(), stdout); }

// Waits until the station answers a read of parameter 75 again; its version
// in *version.
int WaitForStation(const Station& st, uint32_t wait_ms, std::string* version) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    tS_APFW_GET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_GET_PARAM(kParamIdentity, &r);
    if (r.status == RAVLINK_STATUS_DECODED) {
      std::vector<uint8_t> raw;
      for (unsigned i = 0; r.cnf.Values != nullptr && i < r.cnf.NumValues; ++i)
        raw.push_back(static_cast<uint8_t>(r.cnf.Values[i] & 0xFF));
      Free_APFW_GET_PARAM_CNF(&r.cnf);
      *version = ParseVersion(IdentityForDisplay(raw).data());
      return kOk;
    }
    if (r.status != RAVLINK_STATUS_NO_CNF) return StatusExit(st, "reading the version after the restart", r.status, r.error_cnf);
    if (std::chrono::steady_clock::now() >= deadline) {
      Err("%s did not come back after restart (no answer within %u ms)", st.mac.c_str(), wait_ms);
      return kNoAnswer;
    }
  }
}

int Restart(const Station& st) {
  tS_APCM_STA_RESTART_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APCM_STA_RESTART(&r);
  if (r.status != RAVLINK_STATUS_DECODED) return StatusExit(st, "restart", r.status, r.error_cnf);
  if (r.ResultCode != 0) {
    Err("restart: %s refused it (result code %u)", st.mac.c_str(), r.ResultCode);
    return kStationError;
  }
  return kOk;
}

// ---- adapters ----------------------------------------------------------------

int CmdAdapters(const Options& o) {
  AdapterList list;
  Json arr = Json::Array();
  for (const tS_ravlink_if* a = list.head(); a != nullptr; a = a->next) {
    Json ips = Json::Array();
    std::string ip_text;
    for (const tS_ravlink_ipaddr* ip = a->ips; ip != nullptr; ip = ip->next) {
      if (ip->addr == nullptr) continue;
      ips.Push(J(ip->addr));
      ip_text += (ip_text.empty() ? "" : ",") + std::string(ip->addr);
    }
    const char* name = a->name != nullptr ? a->name : "";
    const char* desc = a->description != nullptr ? a->description : "";
    const char* mac = a->mac != nullptr ? a->mac : "";
    if (o.json) {
      Json j = Json::Object();
      j.Set("index", J(static_cast<unsigned>(a->index)))
          .Set("name", J(name))
          .Set("description", J(desc))
          .Set("mac", J(mac))
          .Set("ipv4", ips);
      arr.Push(j);
    } else {
      std::printf("%u  %-16s %s  %-15s %s\n", a->index, name, mac, ip_text.empty() ? "-" : ip_text.c_str(), desc);
    }
  }
  if (o.json) PrintJson(Json::Object().Set("adapters", arr));
  // Listing needs no capture; every other command would stop here.
  if (!CanCapture()) Note("note: %s", NoRightsText().c_str());
  return kOk;
}

// ---- discover ----------------------------------------------------------------

int CmdDiscover(const Options& o) {
  uint64_t time_ms = kDefaultDiscoveryMs;
  if (!o.time.empty() && (!ParseNumberOption(o.time, 600000, &time_ms) || time_ms == 0))
    return Usage(o, "--time takes milliseconds, 1 to 600000");
  std::vector<AdapterInfo> adapters;
  if (const int rc = SelectAdapters(o, &adapters)) return rc;
  Json arr = Json::Array();
  size_t found = 0;
  for (const AdapterInfo& a : adapters) {
    NodeList nodes(ravlink_discovery(a.mac.c_str(), static_cast<uint32_t>(time_ms)));
    for (const ts_kivra_node* n = nodes.head(); n != nullptr; n = n->next) {
      ++found;
      const std::string text = n->text != nullptr ? n->text : "";
      const bool local = n->kind == 0 || n->kind == 1;
      if (o.json) {
        Json j = Json::Object();
        j.Set("adapter", J(a.mac))
            .Set("mac", J(MacText(n->mac)))
            .Set("kind", J(static_cast<unsigned>(n->kind)))
            .Set("local", J(local))
            .Set("mmv", J(static_cast<unsigned>(n->mmv)))
            .Set("text", J(text));
        arr.Push(j);
      } else {
        std::printf("%s  %s  kind %u%s  mmv %u  %s\n", a.mac.c_str(), MacText(n->mac).c_str(), n->kind,
                    local ? " (local)" : "", n->mmv, text.c_str());
      }
    }
  }
  // No station is a failure: with --json the error object stands alone.
  if (o.json && found > 0) PrintJson(Json::Object().Set("stations", arr));
  if (found == 0) {
    Err("no station answered");
    return kNoAnswer;
  }
  return kOk;
}

// ---- info --------------------------------------------------------------------

int CmdInfo(const Options& o) {
  return WithStation(o, o.args[0], [&](const Station& st) {
    std::vector<uint8_t> identity;
    if (const int rc = ReadBytes(st, kParamIdentity, kIdentitySize, &identity)) return rc;
    const std::vector<uint8_t> shown = IdentityForDisplay(identity);
    const std::string version = ParseVersion(shown.data());
    const std::string name = ParseName(shown.data());
    uint32_t options = 0;
    if (const int rc = ReadWord(st, kParamOptions, &options, 4)) return rc;

    tS_APCM_NW_INFO_Result nw;
    std::memset(&nw, 0, sizeof nw);
    Exec_APCM_NW_INFO(0, 1, &nw);
    if (nw.status != RAVLINK_STATUS_DECODED) return StatusExit(st, "network information", nw.status, nw.error_cnf);
    Json networks = Json::Array();
    std::string nw_text;
    for (const ts_NWInfo* n = nw.cnf.NWInfo; n != nullptr; n = n->next) {
      Json j = Json::Object();
      j.Set("nid", J(Hex(n->NID, sizeof n->NID)))
          .Set("snid", J(static_cast<unsigned>(n->SNID)))
          .Set("tei", J(static_cast<unsigned>(n->TEI)))
          .Set("role", J(RoleText(n->StationRole)))
          .Set("cco", J(MacText(n->CCoMACAddr)));
      networks.Push(j);
      char line[160];
      std::snprintf(line, sizeof line, "network   NID %s  SNID %u  TEI %u  role %s  CCo %s\n",
                    Hex(n->NID, sizeof n->NID).c_str(), n->SNID, n->TEI, RoleText(n->StationRole).c_str(),
                    MacText(n->CCoMACAddr).c_str());
      nw_text += line;
    }
    Free_APCM_NW_INFO_CNF(&nw.cnf);

    tS_APCM_BRG_INFO_Result br;
    std::memset(&br, 0, sizeof br);
    Exec_APCM_BRG_INFO(&br);
    // Stations without bridge information refuse the request; the rest of
    // the report stands.
    const bool bridge_known = br.status == RAVLINK_STATUS_DECODED;
    if (!bridge_known && br.status != RAVLINK_STATUS_ERROR_CNF)
      return StatusExit(st, "bridge information", br.status, br.error_cnf);
    Json bridged = Json::Array();
    std::string bridged_text;
    for (const ts_BDA* b = br.cnf.BDA; b != nullptr; b = b->next) {
      bridged.Push(J(MacText(b->MACAddr)));
      bridged_text += " " + MacText(b->MACAddr);
    }
    const bool bridging = br.cnf.BSF == 1;
    const unsigned btei = br.cnf.BTEI;
    Free_APCM_BRG_INFO_CNF(&br.cnf);

    if (o.json) {
      Json j = Json::Object();
      j.Set("station", J(st.mac))
          .Set("adapter", J(st.adapter))
          .Set("firmware", J(version))
          .Set("name", J(name))
          .Set("model", J(ModelName(version)))
          .Set("region", J(Region(version)))
          .Set("led", J(LedStateFromWord(options) == 1))
          .Set("options", J(static_cast<double>(options)))
          .Set("networks", networks)
          .Set("bridging", bridge_known ? J(bridging) : Json());
      if (bridging) j.Set("btei", J(btei));
      j.Set("bridged", bridged);
      PrintJson(j);
    } else {
      std::printf("station   %s\nadapter   %s\nfirmware  %s\nname      %s\nmodel     %s\nregion    %s\n"
                  "led       %s\noptions   0x%08X\n%s",
                  st.mac.c_str(), st.adapter.c_str(), version.c_str(), name.c_str(), ModelName(version).c_str(),
                  Region(version).c_str(), LedStateFromWord(options) == 1 ? "on" : "off", options,
                  nw_text.c_str());
      if (!bridge_known)
        std::printf("bridging  unknown (the station refused the request)\n");
      else if (bridging)
        std::printf("bridging  yes, BTEI %u, addresses:%s\n", btei, bridged_text.empty() ? " none" : bridged_text.c_str());
      else
        std::printf("bridging  no\n");
    }
    return kOk;
  });
}

// ---- get-param / set-param -------------------------------------------------------

int ParseParamId(const Options& o, const std::string& text, uint16_t* id) {
  uint64_t v = 0;
  if (!ParseUnsigned(text, 0xFFFF, &v)) return Usage(o, "parameter id '%s' is not a number from 0 to 65535", text.c_str());
  *id = static_cast<uint16_t>(v);
  return kOk;
}

int CmdGetParam(const Options& o) {
  uint16_t id = 0;
  if (const int rc = ParseParamId(o, o.args[1], &id)) return rc;
  return WithStation(o, o.args[0], [&](const Station& st) {
    Param p;
    if (const int rc = ReadParam(st, id, &p)) return rc;
    if (o.json) {
      Json values = Json::Array();
      for (uint32_t v : p.values) values.Push(J(static_cast<double>(v)));
      Json j = Json::Object();
      j.Set("station", J(st.mac)).Set("id", J(static_cast<unsigned>(id))).Set("size", J(p.size));
      j.Set("count", J(static_cast<unsigned>(p.values.size()))).Set("values", values);
      PrintJson(j);
      return kOk;
    }
    // Hex of the value's width, 16 values a line.
    const int digits = static_cast<int>(p.size == 0 || p.size > 4 ? 8 : p.size * 2);
    for (size_t i = 0; i < p.values.size(); ++i)
      std::printf("%0*X%s", digits, p.values[i], (i + 1) % 16 == 0 || i + 1 == p.values.size() ? "\n" : " ");
    return kOk;
  });
}

int CmdSetParam(const Options& o) {
  uint16_t id = 0;
  if (const int rc = ParseParamId(o, o.args[1], &id)) return rc;
  std::vector<uint32_t> values;
  uint64_t size = 0;
  if (!o.hex.empty()) {
    if (o.args.size() > 2) return Usage(o, "give the values either with --hex or as arguments");
    if (!o.size.empty() && o.size != "1") return Usage(o, "--hex gives byte values (--size 1)");
    std::vector<uint8_t> bytes;
    if (!ParseHex(o.hex, &bytes) || bytes.empty()) return Usage(o, "--hex needs pairs of hex digits");
    values.assign(bytes.begin(), bytes.end());
    size = 1;
  } else {
    if (o.size.empty()) return Usage(o, "--size 1|2|4 is required");
    if (!ParseUnsigned(o.size, 4, &size) || (size != 1 && size != 2 && size != 4))
      return Usage(o, "--size takes 1, 2 or 4");
    if (o.args.size() < 3) return Usage(o, "no values given");
    const uint64_t max = size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1;
    for (size_t i = 2; i < o.args.size(); ++i) {
      uint64_t v = 0;
      if (!ParseUnsigned(o.args[i], max, &v))
        return Usage(o, "value '%s' does not fit %u byte(s)", o.args[i].c_str(), static_cast<unsigned>(size));
      values.push_back(static_cast<uint32_t>(v));
    }
  }
  if (values.size() > 0xFFFF) return Usage(o, "at most 65535 values");
  return WithStation(o, o.args[0], [&](const Station& st) {
    if (const int rc = WriteParam(st, id, static_cast<unsigned>(size), values)) return rc;
    if (o.json)
      PrintJson(Json::Object()
                    .Set("station", J(st.mac))
                    .Set("id", J(static_cast<unsigned>(id)))
                    .Set("size", J(static_cast<unsigned>(size)))
                    .Set("count", J(static_cast<unsigned>(values.size())))
                    .Set("result", J("ok")));
    return kOk;
  });
}

// ---- backup / restore ------------------------------------------------------------

const char kBackupFormat[] = "ravctl-backup";

struct Settings {
  std::vector<uint8_t> nid, nmk, identity;
  uint32_t options = 0;
};

int ReadSettings(const Station& st, Settings* s) {
  if (const int rc = ReadBytes(st, kParamNid, kNidSize, &s->nid)) return rc;
  if (const int rc = ReadBytes(st, kParamNmk, kNmkSize, &s->nmk)) return rc;
  if (const int rc = ReadBytes(st, kParamIdentity, kIdentitySize, &s->identity)) return rc;
  return ReadWord(st, kParamOptions, &s->options, 4);
}

// The file appears whole or not at all: a temporary file beside it (mode
// 0600, it holds the network key) is renamed over it once written.
bool WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == text.size() && fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int why = written ? errno : saved;
    unlink(tmp.c_str());
    errno = why;
    return false;
  }
  return true;
}

int CmdBackup(const Options& o) {
  const std::string file = o.args[1];
  return WithStation(o, o.args[0], [&](const Station& st) {
    Settings s;
    if (const int rc = ReadSettings(st, &s)) return rc;
    const std::vector<uint8_t> shown = IdentityForDisplay(s.identity);
    Json j = Json::Object();
    j.Set("format", J(kBackupFormat))
        .Set("version", J(1))
        .Set("station", J(st.mac))
        .Set("firmware", J(ParseVersion(shown.data())))
        .Set("name", J(ParseName(shown.data())))
        .Set("nid", J(Hex(s.nid)))
        .Set("nmk", J(Hex(s.nmk)))
        .Set("identity", J(Hex(s.identity)))
        .Set("options", J(static_cast<double>(s.options)));
    if (!WriteFile(file, j.Dump())) {
      Err("cannot write %s: %s", file.c_str(), std::strerror(errno));
      return kStationError;
    }
    if (o.json)
      PrintJson(Json::Object().Set("station", J(st.mac)).Set("file", J(file)).Set("result", J("ok")));
    else
      std::printf("%s: settings saved to %s\n", st.mac.c_str(), file.c_str());
    return kOk;
  });
}

// Parses a backup file; false with a reason.
bool LoadBackup(const std::string& path, Settings* s, std::string* station, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return *why = "cannot read it", false;
  std::ostringstream text;
  text << in.rdbuf();
  Json j;
  if (!Json::Parse(text.str(), &j, why)) return false;
  std::string format;
  uint64_t version = 0, options = 0;
  if (!j.is(Json::Type::Object) || !j.GetString("format", &format) || format != kBackupFormat)
    return *why = "not a ravctl backup", false;
  if (!j.GetUnsigned("version", 1, &version) || version != 1) return *why = "unknown backup version", false;
  const struct {
    const char* key;
    size_t size;
    std::vector<uint8_t>* out;
  } fields[] = {{"nid", kNidSize, &s->nid}, {"nmk", kNmkSize, &s->nmk}, {"identity", kIdentitySize, &s->identity}};
  for (const auto& f : fields) {
    std::string hex;
    if (!j.GetString(f.key, &hex) || !ParseHex(hex, f.out) || f.out->size() != f.size)
      return *why = std::string("\"") + f.key + "\" must be " + std::to_string(f.size) + " bytes in hex", false;
  }
  if (!j.GetUnsigned("options", 0xFFFFFFFFull, &options)) return *why = "\"options\" must be a 32-bit number", false;
  s->options = static_cast<uint32_t>(options);
  j.GetString("station", station);
  return true;
}

int CmdRestore(const Options& o) {
  const std::string file = o.args[1];
  Settings s;
  std::string from, why;
  if (!LoadBackup(file, &s, &from, &why)) return Usage(o, "%s: %s", file.c_str(), why.c_str());
  return WithStation(o, o.args[0], [&](const Station& st) {
    if (!from.empty() && Upper(from) != st.mac && o.verbose)
      Note("note: %s holds the settings of %s", file.c_str(), from.c_str());
    // The version text belongs to the firmware the station runs now: only
    // the name part of the identity block comes from the backup.
    std::vector<uint8_t> identity;
    if (const int rc = ReadBytes(st, kParamIdentity, kIdentitySize, &identity)) return rc;
    std::copy(s.identity.begin() + kVersionEnd, s.identity.end(), identity.begin() + kVersionEnd);
    if (const int rc = WriteBytes(st, kParamNmk, s.nmk)) return rc;
    if (const int rc = WriteBytes(st, kParamNid, s.nid)) return rc;
    if (const int rc = WriteBytes(st, kParamIdentity, identity)) return rc;
    if (const int rc = WriteParam(st, kParamOptions, 4, {s.options})) return rc;
    if (o.json)
      PrintJson(Json::Object().Set("station", J(st.mac)).Set("file", J(file)).Set("result", J("ok")));
    else
      std::printf("%s: settings restored from %s\n", st.mac.c_str(), file.c_str());
    return kOk;
  });
}

// ---- upgrade -------------------------------------------------------------------------

// Progress of one transfer: a bar on a terminal, otherwise a line at every
// tenth of the way.
struct ProgressView {
  std::string label;
  bool tty = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int last_tenth = -1;
  // The last report: the station accepted the start and sent blocks of total.
  bool started = false;
  unsigned sent = 0, total = 0;

  static void Callback(unsigned int sent, unsigned int total, void* user) {
    ProgressView* view = static_cast<ProgressView*>(user);
    view->started = true;
    view->sent = sent;
    view->total = total;
    view->Show(sent, total);
  }

  void Show(unsigned sent, unsigned total) {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double kib_s = secs > 0 ? sent * 512.0 / 1024.0 / secs : 0;
    const unsigned pct = total == 0 ? 100 : static_cast<unsigned>(100ull * sent / total);
    if (tty) {
      const unsigned width = 30, filled = width * pct / 100;
      std::fprintf(stderr, "\r%-8s [%s%s] %u/%u blocks %7.1f KiB/s", label.c_str(), std::string(filled, '#').c_str(),
                   std::string(width - filled, '.').c_str(), sent, total, kib_s);
      if (sent == total) std::fputc('\n', stderr);
      std::fflush(stderr);
      return;
    }
    const int tenth = static_cast<int>(pct / 10);
    if (tenth == last_tenth && sent != total) return;
    last_tenth = tenth;
    std::fprintf(stderr, "%s: %u/%u blocks (%u%%), %.1f KiB/s\n", label.c_str(), sent, total, pct, kib_s);
  }
};

bool ReadableFile(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 7-Zip while it unpacks: a signal ends it first, or it would write on into
// the folder being removed.
volatile sig_atomic_t g_unpack_child = 0;

// The private folder a package is unpacked into. It is removed when the
// object goes, and by SIGINT/SIGTERM/SIGHUP as well: the handler can only
// unlink names it knows beforehand, so it gets every name a package holds.
class UnpackFolder {
 public:
  UnpackFolder() = default;
  UnpackFolder(const UnpackFolder&) = delete;
  UnpackFolder& operator=(const UnpackFolder&) = delete;
  ~UnpackFolder() { Remove(); }

  bool Create(std::string* why) {
    const char* tmpdir = getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/ravctl-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) return *why = "cannot make a temporary folder: " + std::string(std::strerror(errno)), false;
    path_ = tmpl;
    std::set<std::string> names = {station::kFirmwareFile, station::kBinFile, station::kHwVersionFile};
    for (const station::Package& p : station::packageTable()) {
      names.insert(p.checkedParam);
      names.insert(p.sentParam);
    }
    size_t k = 0;
    for (const std::string& n : names) {
      const std::string full = path_ + "/" + n;
      if (k < kMaxNames && full.size() < sizeof g_names[0]) std::memcpy(g_names[k++], full.c_str(), full.size() + 1);
    }
    g_name_count = k;
    std::memcpy(g_dir, path_.c_str(), std::min(path_.size() + 1, sizeof g_dir));
    g_dir[sizeof g_dir - 1] = '\0';
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    return true;
  }

  const std::string& path() const { return path_; }

 private:
  static constexpr size_t kMaxNames = 16;
  static char g_dir[PATH_MAX];
  static char g_names[kMaxNames][PATH_MAX];
  static volatile sig_atomic_t g_name_count;

  static void OnSignal(int sig) {
    const pid_t child = static_cast<pid_t>(g_unpack_child);
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    for (sig_atomic_t i = 0; i < g_name_count; ++i) unlink(g_names[i]);
    rmdir(g_dir);
    signal(sig, SIG_DFL);
    raise(sig);
  }

  void Remove() {
    if (path_.empty()) return;
    if (DIR* d = opendir(path_.c_str())) {
      // "7z e" unpacks without folders: plain files only.
      while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(path_.c_str());
    g_name_count = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    path_.clear();
  }

  std::string path_;
};
char UnpackFolder::g_dir[PATH_MAX];
char UnpackFolder::g_names[UnpackFolder::kMaxNames][PATH_MAX];
volatile sig_atomic_t UnpackFolder::g_name_count = 0;

// "7z e ARCHIVE -oDIR -y" with 7z from the PATH, as the wizard unpacks;
// kOk or kStationError after saying why.
int Unpack(const Options& o, const std::string& archive, const std::string& dir) {
  std::vector<std::string> args = {"7z", "e", archive, "-o" + dir, "-y"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // 7-Zip's listing only with --verbose, and never on standard output.
  if (o.verbose)
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
  else
    for (int fd : {1, 2}) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "7z", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    Err("7-Zip (7z) could not be started: %s; install p7zip-full", std::strerror(rc));
    return kStationError;
  }
  g_unpack_child = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_unpack_child = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kOk;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    Err("7-Zip (7z) is not on the PATH; install p7zip-full");
    return kStationError;
  }
  if (WIFEXITED(status))
    Err("7-Zip failed (exit %d) on %s", WEXITSTATUS(status), BaseName(archive).c_str());
  else
    Err("7-Zip failed (signal %d) on %s", WTERMSIG(status), BaseName(archive).c_str());
  return kStationError;
}

struct UpgradeFile {
  const char* label;  // progress label
  const char* what;   // in failure texts
  std::string path;
  unsigned type;  // flash section
};

int TransferExit(const Station& st, const UpgradeFile& f, const ProgressView& view, const tS_UpgradeErrorInfo& info) {
  const std::string text(info.ErrorText, strnlen(info.ErrorText, sizeof info.ErrorText));
  if (view.tty && view.started && view.sent != view.total) std::fputc('\n', stderr);  // end the bar's line
  const std::string why =
      TransferFailureText(st.mac, f.what, f.path, view.started, view.sent, view.total, info.ErrorCode, text);
  if (info.ErrorCode == -1) {
    Err("%s%s", why.c_str(), PasswordHint(st).c_str());
    return kNoAnswer;
  }
  Err("%s", why.c_str());
  return kStationError;
}

int CmdUpgrade(const Options& o) {
  const bool raw = !o.firmware.empty() || !o.bin.empty() || !o.param.empty();
  if (raw && !o.package.empty()) return Usage(o, "give either --package or --firmware, --bin and --param");
  if (!raw && o.package.empty())
    return Usage(o, "--package FILE.kvr is required (or --firmware, --bin and --param with --force)");
  if (!raw && o.force) return Usage(o, "--force applies to --firmware, --bin and --param only");
  // Before any unpacking: without capture rights nothing can follow.
  if (!CanCapture()) {
    Err("%s", NoRightsText().c_str());
    return kNoRights;
  }
  std::vector<UpgradeFile> files;
  UnpackFolder unpacked;
  const station::Package* package = nullptr;
  if (raw) {
    files = {{"firmware", "firmware image", o.firmware, 0},
             {"bin", "bin image", o.bin, 3},
             {"param", "parameter file", o.param, 1}};
    for (const UpgradeFile& f : files) {
      if (f.path.empty()) return Usage(o, "--firmware, --bin and --param are required");
      if (!ReadableFile(f.path)) return Usage(o, "cannot read %s", f.path.c_str());
    }
    if (!o.force)
      return Usage(o, "raw files cannot be matched to the station's model and region: use --package, or add --force");
  }
  uint64_t wait_ms = kDefaultUpgradeWaitMs;
  if (!o.wait.empty() && !ParseUnsigned(o.wait, 3600000, &wait_ms)) return Usage(o, "--wait takes milliseconds");
  if (!o.package.empty()) {
    const std::string name = BaseName(o.package);
    if (!ReadableFile(o.package)) return Usage(o, "archive %s missing", o.package.c_str());
    package = station::packageForArchive(name);
    if (package == nullptr)
      return Usage(o, "%s is not an archive of the package table, so its model and region are unknown",
                   name.c_str());
    std::string why;
    if (!unpacked.Create(&why)) {
      Err("%s", why.c_str());
      return kStationError;
    }
    if (const int rc = Unpack(o, o.package, unpacked.path())) return rc;
    const std::string dir = unpacked.path() + "/";
    files = {{"firmware", "firmware image", dir + station::kFirmwareFile, 0},
             {"bin", "bin image", dir + station::kBinFile, 3},
             {"param", "parameter file", dir + package->sentParam, 1}};
    for (const UpgradeFile& f : files) {
      if (!ReadableFile(f.path)) {
        Err("archive %s: %s missing", name.c_str(), BaseName(f.path).c_str());
        return kStationError;
      }
    }
  }
  const bool tty = isatty(STDERR_FILENO) == 1;
  return WithStation(o, o.args[0], [&](const Station& st) {
    // What a parameter-file transfer resets, saved first, completely: a
    // short answer would be written back as a damaged key.
    std::vector<uint8_t> nmk, nid, identity;
    uint32_t options = 0;
    const bool saved = ReadBytes(st, kParamNmk, kNmkSize, &nmk) == kOk &&
                       ReadBytes(st, kParamNid, kNidSize, &nid) == kOk &&
                       ReadWord(st, kParamOptions, &options, 4) == kOk &&
                       ReadBytes(st, kParamIdentity, kIdentitySize, &identity) == kOk;
    if (!saved) {
      const std::string why = g_error;
      Err("%s: nothing sent: its settings could not be saved completely (%s)", st.mac.c_str(), why.c_str());
      return why.find("(status 0)") != std::string::npos ? kNoAnswer : kStationError;
    }
    const int led = LedStateFromWord(options);
    const std::string before = ParseVersion(IdentityForDisplay(identity).data());
    const std::string model = ModelName(before), region = Region(before);
    if (package != nullptr && (package->model != model || package->region != region)) {
      Err("%s: nothing sent: %s is a package for %s %s, the station is %s %s (%s)", st.mac.c_str(),
          BaseName(o.package).c_str(), package->model.c_str(), package->region.c_str(),
          model.empty() ? "of unknown model" : model.c_str(), region.c_str(), before.c_str());
      return kStationError;
    }
    if (!o.json)
      std::printf("%s: %s (model %s, region %s)\n", st.mac.c_str(), before.c_str(), model.c_str(), region.c_str());
    std::fflush(stdout);  // before the progress on standard error

    for (const UpgradeFile& f : files) {
      ProgressView view;
      view.label = f.label;
      view.tty = tty;
      tS_UpgradeErrorInfo info;
      std::memset(&info, 0, sizeof info);
      if (!ravlink_upgrade_ex(f.path.c_str(), f.type, &info, &ProgressView::Callback, &view))
        return TransferExit(st, f, view, info);
    }

    // The saved settings back over the parameter file's factory ones.
    uint32_t now = 0;
    std::vector<uint8_t> after;
    const bool written = WriteBytes(st, kParamNmk, nmk) == kOk && WriteBytes(st, kParamNid, nid) == kOk &&
                         ReadWord(st, kParamOptions, &now, 4) == kOk &&
                         WriteParam(st, kParamOptions, 4, {LedWordWithState(now, led)}) == kOk &&
                         ReadBytes(st, kParamIdentity, kIdentitySize, &after) == kOk;
    if (!written) {
      Err("%s: settings could not be written back (%s)", st.mac.c_str(), g_error.c_str());
      return kStationError;
    }
    // The new version text with the old name.
    if (!std::equal(after.begin() + kVersionEnd, after.end(), identity.begin() + kVersionEnd)) {
      std::copy(identity.begin() + kVersionEnd, identity.end(), after.begin() + kVersionEnd);
      if (WriteBytes(st, kParamIdentity, after) != kOk) {
        Err("%s: settings could not be written back (%s)", st.mac.c_str(), g_error.c_str());
        return kStationError;
      }
    }
    // Checked before the restart, while the saved values are still at hand.
    std::vector<uint8_t> nmk_now, nid_now, identity_now;
    uint32_t options_now = 0;
    std::string differs;
    if (ReadBytes(st, kParamNmk, kNmkSize, &nmk_now) != kOk || ReadBytes(st, kParamNid, kNidSize, &nid_now) != kOk ||
        ReadWord(st, kParamOptions, &options_now, 4) != kOk ||
        ReadBytes(st, kParamIdentity, kIdentitySize, &identity_now) != kOk)
      differs = g_error;
    else if (nmk_now != nmk)
      differs = "the NMK differs";
    else if (nid_now != nid)
      differs = "the NID differs";
    else if (LedStateFromWord(options_now) != led)
      differs = "the LED state differs";
    else if (!std::equal(identity.begin() + kVersionEnd, identity.end(), identity_now.begin() + kVersionEnd))
      differs = "the device name differs";
    if (!differs.empty()) {
      Err("%s: settings could not be read back (%s)", st.mac.c_str(), differs.c_str());
      return kStationError;
    }
    if (const int rc = Restart(st)) return rc;
    if (!o.json) {
      std::printf("%s: restarted, waiting for it to answer\n", st.mac.c_str());
      std::fflush(stdout);
    }

    std::string version;
    if (const int rc = WaitForStation(st, static_cast<uint32_t>(wait_ms), &version)) return rc;
    if (version.empty()) {
      Err("%s reports no firmware version after the upgrade", st.mac.c_str());
      return kStationError;
    }
    if (o.given.count("expect-version") != 0 && version != o.expect_version) {
      Err("%s reports version %s, expected %s", st.mac.c_str(), version.c_str(), o.expect_version.c_str());
      return kStationError;
    }
    if (o.json) {
      Json j = Json::Object();
      j.Set("station", J(st.mac))
          .Set("previous", J(before))
          .Set("firmware", J(version))
          .Set("model", J(ModelName(version)))
          .Set("region", J(Region(version)));
      if (package != nullptr) j.Set("package", J(BaseName(o.package)));
      j.Set("result", J("ok"));
      PrintJson(j);
    } else {
      std::printf("%s: upgraded to %s\n", st.mac.c_str(), version.c_str());
    }
    return kOk;
  });
}

// ---- restart -------------------------------------------------------------------------

int CmdRestart(const Options& o) {
  uint64_t wait_ms = 0;
  if (!o.wait.empty() && !ParseUnsigned(o.wait, 3600000, &wait_ms)) return Usage(o, "--wait takes milliseconds");
  return WithStation(o, o.args[0], [&](const Station& st) {
    if (const int rc = Restart(st)) return rc;
    std::string version;
    if (!o.wait.empty())
      if (const int rc = WaitForStation(st, static_cast<uint32_t>(wait_ms), &version)) return rc;
    if (o.json) {
      Json j = Json::Object();
      j.Set("station", J(st.mac)).Set("result", J("ok"));
      if (!o.wait.empty()) j.Set("firmware", J(version));
      PrintJson(j);
    } else {
      std::printf("%s: restarted%s\n", st.mac.c_str(), o.wait.empty() ? "" : ", answering again");
    }
    return kOk;
  });
}

// ---- keys ----------------------------------------------------------------------------

int CmdKeys(const Options& o) {
  const std::string& kind = o.args[0];
  const std::string& text = o.args[1];
  constexpr size_t kMaxPassword = 64;
  std::string value;
  if (kind == "nmk" || kind == "dak") {
    if (kind == "nmk" && text.empty()) return Usage(o, "the network password must not be empty");
    if (text.size() > kMaxPassword) return Usage(o, "a password has at most 64 characters");
    unsigned char key[16];
    if (!(kind == "nmk" ? ravlink_GenerateNMK(text.c_str(), key) : ravlink_GenerateDAK(text.c_str(), key)))
      return Usage(o, "a password has at most 64 characters");
    value = Hex(key, sizeof key);
  } else if (kind == "nid") {
    uint64_t level = 0;
    if (!o.level.empty() && !ParseUnsigned(o.level, 3, &level)) return Usage(o, "--level takes 0 to 3");
    std::vector<uint8_t> nmk;
    if (o.nmk) {
      if (!ParseHex(text, &nmk) || nmk.size() != kNmkSize) return Usage(o, "--nmk: TEXT must be 16 bytes in hex");
    } else {
      if (text.empty() || text.size() > kMaxPassword) return Usage(o, "the network password has 1 to 64 characters");
      nmk.resize(kNmkSize);
      ravlink_GenerateNMK(text.c_str(), nmk.data());
    }
    unsigned char nid[kNidSize];
    ravlink_GenerateNID(nmk.data(), static_cast<unsigned char>(level), nid);
    value = Hex(nid, sizeof nid);
  } else if (kind == "dpw") {
    unsigned char out[65 + 8];
    std::memset(out, 0, sizeof out);
    // The derivation hashes at most 64 characters with its salt.
    std::string norm;
    for (char c : text)
      if (c != ':') norm += c;
    if (norm.size() > kMaxPassword) return Usage(o, "the text has at most 64 characters besides colons");
    ravlink_GenerateDPW(text.c_str(), out);
    value.assign(reinterpret_cast<const char*>(out + 1), strnlen(reinterpret_cast<const char*>(out + 1), 64));
  } else {
    return Usage(o, "unknown key '%s': nmk, dak, nid or dpw", kind.c_str());
  }
  if (o.json)
    PrintJson(Json::Object().Set("key", J(kind)).Set("input", J(text)).Set("value", J(value)));
  else
    std::printf("%s\n", value.c_str());
  return kOk;
}

// ---- qos -------------------------------------------------------------------------------

constexpr uint16_t kParamQosTable = 70;
constexpr uint16_t kParamQosLimit0 = 96;  // 96-100: criteria allowed per level 0-4
constexpr size_t kMaxRuleFile = 1 << 20;

QosRule FromStored(const st_QoSRuleNoDiag& s) {
  // Criteria the library cannot split the values at keep this type.
  constexpr unsigned kNotReached = 0xFFFFFFFFu;
  st_ClassifierRuleValue out[kQosMaxCriteria];
  for (st_ClassifierRuleValue& v : out) {
    std::memset(&v, 0, sizeof v);
    v.Type = kNotReached;
  }
  const unsigned n = std::min<unsigned>(s.NumClassifiers, kQosMaxCriteria);
  ravlink_ExtractClassifRule(static_cast<unsigned char>(n), s.Types, s.NumValues, s.Values, out);
  QosRule r;
  r.priority = s.Priority;
  for (unsigned i = 0; i < n; ++i) {
    if (s.Types[i] == 255) continue;  // an unused slot
    QosCriterion c;
    c.type = s.Types[i];
    if (out[i].Type == kNotReached || out[i].Size > sizeof out[i].Value)
      c.decoded = false;
    else
      c.value.assign(out[i].Value, out[i].Value + out[i].Size);
    r.criteria.push_back(c);
  }
  return r;
}

// Values may hold 0xFF bytes (port 65535, a broadcast address): the value
// count, not the 0xFF padding, says how many bytes are the rule's.
st_QoSRuleNoDiag ToStored(const QosRule& r) {
  st_QoSRuleNoDiag s;
  std::memset(&s, 0, sizeof s);
  s.Priority = r.priority;
  s.NumClassifiers = static_cast<unsigned char>(r.criteria.size());
  for (size_t i = 0; i < kQosMaxCriteria; ++i) s.Types[i] = i < r.criteria.size() ? r.criteria[i].type : 255u;
  std::memset(s.Values, 0xFF, sizeof s.Values);
  const std::vector<uint8_t> packed = PackQosValues(r);
  std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), sizeof s.Values)),
            s.Values);
  s.NumValues = static_cast<unsigned char>(packed.size());
  return s;
}

// After a write the station did not confirm: a read tells a silent station
// (exit status 3) from one that answered otherwise.
int QosNotConfirmed(const Station& st, const std::string& what, const std::string& text) {
  tS_APFW_GET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APFW_GET_PARAM(kParamQosTable, &r);
  if (r.status == RAVLINK_STATUS_DECODED) Free_APFW_GET_PARAM_CNF(&r.cnf);
  if (r.status == RAVLINK_STATUS_NO_CNF) {
    Err("%s: no answer from %s (status 0)", what.c_str(), st.mac.c_str());
    return kNoAnswer;
  }
  Err("%s: %s", what.c_str(), text.c_str());
  return kStationError;
}

std::string LevelTypes(unsigned level) {
  std::string s;
  for (unsigned t = 0; t < kQosTypes; ++t)
    if (QosTypeLevel(t) == level) s += std::string(s.empty() ? "" : " ") + QosTypeName(t);
  return s;
}

int QosSetResult(const Station& st, unsigned code, const std::vector<QosRule>& rules) {
  const std::string what = "qos set";
  if (code >= 3 && code <= 7) {
    // A limit the library could not read: the read again names the cause.
    const uint16_t id = static_cast<uint16_t>(kParamQosLimit0 + code - 3);
    uint32_t limit = 0;
    if (const int rc = ReadWord(st, id, &limit)) return rc;
    Err("%s: result code %u: limit parameter %u could not be read", what.c_str(), code, id);
    return kStationError;
  }
  if (code >= 8 && code <= 12) {
    const unsigned level = code - 8;
    uint32_t limit = 0;
    const bool known = ReadWord(st, static_cast<uint16_t>(kParamQosLimit0 + level), &limit) == kOk;
    Err("%s: result code %u: the rules hold %u criteria of level %u (%s); %s allows %s", what.c_str(), code,
        QosLevelTally(rules, level), level, LevelTypes(level).c_str(), st.mac.c_str(),
        known ? std::to_string(limit & 0xFF).c_str() : "fewer");
    return kStationError;
  }
  if (code == 14)
    return QosNotConfirmed(st, what,
                           "result code 14: " + st.mac + " did not confirm the table; it may or may not hold the rules");
  Err("%s: result code %u", what.c_str(), code);
  return kStationError;
}

// Rules of a JSON file ("-": standard input); kOk or a usage error.
int LoadQosRules(const Options& o, const std::string& path, std::vector<QosRule>* rules) {
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return Usage(o, "cannot read %s", path.c_str());
  }
  std::istream& in = path == "-" ? std::cin : file;
  // Read at most one byte past the bound, so a huge input is not held.
  std::string text(kMaxRuleFile + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return Usage(o, "cannot read %s", path.c_str());
  if (text.size() > kMaxRuleFile) return Usage(o, "%s: larger than a rule file can be", path.c_str());
  Json doc;
  std::string why;
  if (!Json::Parse(text, &doc, &why) || !QosRulesFromJson(doc, rules, &why))
    return Usage(o, "%s: %s", path.c_str(), why.c_str());
  return kOk;
}

int CmdQos(const Options& o) {
  const std::string& action = o.args[0];
  if (action != "get" && action != "set" && action != "clear")
    return Usage(o, "unknown qos action '%s': get, set or clear", action.c_str());
  if (o.args.size() < 2) return Usage(o, "qos %s needs a STATION", action.c_str());
  std::vector<QosRule> rules;
  if (action == "set") {
    if (o.args.size() == 3 && !o.rules.empty()) return Usage(o, "give the rules either in a FILE or with --rule");
    if (o.args.size() == 3) {
      if (const int rc = LoadQosRules(o, o.args[2], &rules)) return rc;
    } else if (o.rules.empty()) {
      return Usage(o, "qos set needs a rule FILE or --rule");
    }
    if (o.rules.size() > kQosMaxRules) return Usage(o, "%zu rules; a station holds at most 52", o.rules.size());
    for (size_t i = 0; i < o.rules.size(); ++i) {
      QosRule r;
      std::string why;
      if (!ParseQosRuleSpec(o.rules[i], &r, &why)) return Usage(o, "--rule '%s': %s", o.rules[i].c_str(), why.c_str());
      rules.push_back(r);
    }
  } else {
    if (o.args.size() > 2) return Usage(o, "qos %s takes only a STATION", action.c_str());
    if (!o.rules.empty()) return Usage(o, "--rule applies to qos set only");
  }

  return WithStation(o, o.args[1], [&](const Station& st) {
    if (action == "get") {
      unsigned char count = 0;
      st_QoSRuleNoDiag stored[RAVLINK_QOS_MAX_RULES];
      std::memset(stored, 0, sizeof stored);
      if (!ravlink_GetQoSRules(&count, stored)) {
        Param p;  // the read again names the cause
        if (const int rc = ReadParam(st, kParamQosTable, &p)) return rc;
        Err("qos get: %s holds no readable rule table in parameter %u (%zu values; 'get-param %s %u' shows them)",
            st.mac.c_str(), kParamQosTable, p.values.size(), st.mac.c_str(), kParamQosTable);
        return kStationError;
      }
      for (unsigned i = 0; i < count && i < RAVLINK_QOS_MAX_RULES; ++i) rules.push_back(FromStored(stored[i]));
      if (o.json) {
        PrintJson(Json::Object()
                      .Set("station", J(st.mac))
                      .Set("count", J(static_cast<unsigned>(rules.size())))
                      .Set("rules", QosRulesJson(rules)));
      } else {
        std::printf("%s: %zu rule%s\n", st.mac.c_str(), rules.size(), rules.size() == 1 ? "" : "s");
        for (size_t i = 0; i < rules.size(); ++i) std::printf("%2zu  %s\n", i + 1, QosRuleText(rules[i]).c_str());
      }
      return kOk;
    }
    // The library writes no empty rule list: clearing is that.
    if (action == "clear" || rules.empty()) {
      if (!ravlink_ClearQoSRules())
        return QosNotConfirmed(st, "qos " + action, st.mac + " did not confirm the emptied table");
    } else {
      std::vector<st_QoSRuleNoDiag> stored;
      for (const QosRule& r : rules) stored.push_back(ToStored(r));
      const unsigned code = ravlink_SetQoSRules(static_cast<unsigned char>(stored.size()), stored.data());
      if (code != 13) return QosSetResult(st, code, rules);
    }
    if (o.json)
      PrintJson(Json::Object()
                    .Set("station", J(st.mac))
                    .Set("count", J(static_cast<unsigned>(rules.size())))
                    .Set("result", J("ok")));
    else if (action == "clear")
      std::printf("%s: rule table cleared\n", st.mac.c_str());
    else
      std::printf("%s: %zu rule%s stored\n", st.mac.c_str(), rules.size(), rules.size() == 1 ? "" : "s");
    return kOk;
  });
}

// ---- Command table -------------------------------------------------------------------

const CommandSpec kCommands[] = {
    {"adapters", "Lists the PC's Ethernet adapters.", "adapters [--json]", "Lists the PC's Ethernet adapters: index, name, MAC, IPv4 addresses, description.", "",
     {}, 0, 0, CmdAdapters},
    {"discover", "Finds the stations behind one adapter or every adapter.", "discover [--adapter MAC|NAME] [--time MS] [--json]",
     "Finds the stations behind one adapter, or behind every adapter.",
     "  --time MS   how long to listen for answers on each adapter (default 1000)\n"
     "Prints adapter, station MAC, kind (0 and 1: attached to the adapter), the\n"
     "station's message version and its text. Exit status 3 when none answered.\n",
     {"time"}, 0, 0, CmdDiscover},
    {"info", "Shows a station's firmware, name, model, region, LED, networks and bridged MACs.", "info STATION [--json]",
     "Shows a station's firmware version, device name, model and region (derived\n"
     "from the version as the upgrade wizard does), LED state, networks (NID, SNID,\n"
     "TEI, role, CCo MAC) and bridged addresses.",
     "", {}, 1, 1, CmdInfo},
    {"get-param", "Reads one station parameter.", "get-param STATION ID [--json]",
     "Reads station parameter ID (decimal or 0x hex) and prints its values in hex,\n"
     "each as wide as the station sends it.",
     "", {}, 2, 2, CmdGetParam},
    {"set-param", "Writes one station parameter.", "set-param STATION ID --size 1|2|4 VALUE... | --hex HEX",
     "Writes station parameter ID: the values (decimal or 0x hex) as numbers of\n"
     "--size bytes, or --hex as a string of byte values.",
     "  --size N    bytes per value: 1, 2 or 4\n"
     "  --hex HEX   byte values, e.g. 0123456789ABCD (':' '-' and spaces ignored)\n"
     "Exit status 1 when the station refuses the value.\n",
     {"size", "hex"}, 2, 65537, CmdSetParam},
    {"backup", "Saves a station's NID, NMK, identity block and option word to a file.", "backup STATION FILE [--json]",
     "Saves the station's NID, NMK, identity block and option word (parameters 73,\n"
     "74, 75, 122) to FILE as JSON.",
     "", {}, 2, 2, CmdBackup},
    {"restore", "Writes the settings of a backup file to a station.", "restore STATION FILE [--json]",
     "Writes the NMK, NID, device name and option word of a backup FILE to the\n"
     "station. The firmware version text the station reports is kept.",
     "", {}, 2, 2, CmdRestore},
    {"upgrade", "Upgrades a station's firmware from a package, keeping its settings.",
     "upgrade STATION --package FILE.kvr | --firmware F --bin B --param P --force\n"
     "              [--expect-version TEXT] [--wait MS] [--json]",
     "Upgrades one station as the upgrade wizard does: saves its NMK, NID, LED state\n"
     "and device name (all four parameters completely, or nothing is sent), sends\n"
     "the three files, writes the settings back and checks them, restarts the\n"
     "station, waits until it answers and checks that it reports a version.",
     "  --package FILE.kvr     a firmware archive of the wizard's package set: it is\n"
     "                         unpacked with 7z (from the PATH) into a private\n"
     "                         temporary folder, and refused unless its model and\n"
     "                         region are the station's\n"
     "  --firmware F           firmware image (flash section binimage)\n"
     "  --bin B                bin image (section microcode)\n"
     "  --param P              parameter file (section paramconfig00)\n"
     "  --force                send raw files, which cannot be matched to a model\n"
     "  --expect-version TEXT  exit status 1 unless the station then reports TEXT\n"
     "  --wait MS              how long to wait for the restarted station (60000)\n"
     "Progress goes to standard error: a bar on a terminal, lines otherwise.\n",
     {"package", "force", "firmware", "bin", "param", "expect-version", "wait"}, 1, 1, CmdUpgrade},
    {"restart", "Restarts a station.", "restart STATION [--wait MS] [--json]", "Restarts a station.",
     "  --wait MS   then wait up to MS milliseconds until it answers again\n", {"wait"}, 1, 1, CmdRestart},
    {"keys", "Derives an NMK, DAK, NID or device password; needs no adapter.", "keys nmk|dak|nid|dpw TEXT [--level N] [--nmk] [--json]",
     "Derives a key in hex without any adapter: nmk (network membership key from a\n"
     "network password), dak (device access key from a device password), nid\n"
     "(network identifier from a network password), dpw (device password from a\n"
     "text such as a MAC address).",
     "  --level N   nid: security level 0-3 (default 0)\n"
     "  --nmk       nid: TEXT is the NMK in hex instead of a password\n",
     {"level", "nmk"}, 2, 2, CmdKeys},
    {"qos", "Reads, replaces or clears a station's QoS rule table.", "qos get|set|clear STATION [FILE|-] [--rule SPEC]... [--json]",
     "Reads, replaces or clears the station's stored QoS rule table (parameter 70).",
     "  get STATION          the stored rules: per rule its priority (0-7) and up to\n"
     "                       4 classifier criteria, each a type and a value\n"
     "  set STATION FILE|-   replaces the table with the rules of FILE (- for\n"
     "                       standard input), JSON as 'qos get --json' prints it\n"
     "  set STATION --rule SPEC [--rule SPEC]...\n"
     "                       replaces the table with one rule per --rule;\n"
     "                       SPEC is PRIORITY[,TYPE=VALUE]..., for example\n"
     "                       --rule 5,ipv4-da=192.168.1.20,udp-dp=5004\n"
     "  clear STATION        empties the table (as does set with no rules)\n"
     "Classifier types (name or number), their values and limit levels:\n"
     "  0 eth-da, 1 eth-sa                MAC address                      level 0\n"
     "  2 vlan-priority, 3 vlan-id        number of 1 / 2 bytes            level 1\n"
     "  4 ipv4-tos, 5 ipv4-protocol       number of 1 byte                 level 2\n"
     "  6 ipv4-sa, 7 ipv4-da              IPv4 address                     level 3\n"
     "  8 ipv6-traffic-class              number of 1 byte                 level 2\n"
     "  9 ipv6-flow-label                 number of 3 bytes                level 2\n"
     "  10 ipv6-sa, 11 ipv6-da            IPv6 address (all 16 bytes)      level 3\n"
     "  12 tcp-sp, 13 tcp-dp, 14 udp-sp, 15 udp-dp   port number           level 4\n"
     "  16 station-16, 17 station-17      3 / 2 bytes in hex               level 0\n"
     "  18 station-18                     number of 1 byte                 level 2\n"
     "Numbers are decimal or 0x hex. A station holds at most 52 rules; a rule's\n"
     "values take at most 16 bytes together. Invalid rules are a usage error and\n"
     "nothing is sent. Exit status 1 when the station refuses the rules, e.g.\n"
     "more criteria of a level than its limit (parameters 96-100) allows.\n",
     {"rule"}, 1, 3, CmdQos},
};

const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

void PrintMainHelp(FILE* out) {
  std::fputs("usage: ravctl COMMAND [ARGS] [OPTIONS]\n\nCommands:\n", out);
  for (const CommandSpec& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.line);
  std::fputs("\nSTATION is a MAC address: 00:1F:84:0A:BC:DE, 00-1f-84-0a-bc-de or 001f840abcde.\n"
             "'ravctl COMMAND --help' describes a command; 'ravctl --version' prints the versions.\n\n",
             out);
  std::fputs(kCommonHelp, out);
}

void PrintVersion() {
  tS_ravlink_version v;
  std::memset(&v, 0, sizeof v);
  ravlink_version(&v);
  const char* pcap = ravlink_pcap_version();
  std::printf("ravctl %s\nlibravlink %u.%u.%u\n%s\n", RAVCTL_VERSION, v.major, v.minor,
              static_cast<unsigned>(v.build), pcap != nullptr ? pcap : "libpcap (version unknown)");
}

int Run(int argc, char** argv, Options& o) {
  if (const int rc = ParseCommandLine(argc, argv, &o)) return rc;
  if (o.version && o.command.empty()) {
    PrintVersion();
    return kOk;
  }
  if (o.command == "help") {
    o.command = o.args.empty() ? "" : o.args[0];
    o.args.clear();
    o.help = true;
  }
  if (o.command.empty()) {
    if (o.help) {
      PrintMainHelp(stdout);
      return kOk;
    }
    PrintMainHelp(stderr);
    return kUsage;
  }
  const CommandSpec* c = FindCommand(o.command);
  if (c == nullptr) {
    const std::string name = o.command;
    o.command.clear();
    return Usage(o, "unknown command '%s'", name.c_str());
  }
  if (o.help) {
    PrintCommandHelp(*c, stdout);
    return kOk;
  }
  for (const std::string& g : o.given)
    if (kCommonOptions.count(g) == 0 && c->extra_options.count(g) == 0)
      return Usage(o, "--%s does not apply to %s", g.c_str(), c->name);
  if (o.args.size() < c->min_args) return Usage(o, "missing arguments: %s", c->synopsis);
  if (o.args.size() > c->max_args) return Usage(o, "too many arguments: %s", c->synopsis);
  if (o.mmv != "1" && o.mmv != "2") return Usage(o, "--mmv takes 1 or 2");
  // Longer passwords do not fit the key derivation's input.
  if (o.password.size() > 64) return Usage(o, "--password takes at most 64 characters");
  ravlink_set_mmv(o.mmv == "1" ? 1 : 2);
  if (o.verbose) ravlink_set_trace_sink(&TraceToStderr);
  if (!o.pcap.empty() && !ravlink_set_capture_file(o.pcap.c_str())) {
    Err("cannot write the capture file %s", o.pcap.c_str());
    return kUsage;
  }
  const int rc = c->run(o);
  std::fflush(stdout);
  ravlink_set_trace_sink(nullptr);
  return rc;
}

int Main(int argc, char** argv) {
  Options o;
  const int rc = Run(argc, argv, o);
  // --json may stand after the option that failed to parse.
  bool json = o.json;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) json = json || std::strcmp(argv[i], "--json") == 0;
  if (rc != kOk && json) {
    PrintJson(Json::Object()
                  .Set("result", J("error"))
                  .Set("error", J(g_error.empty() ? std::string("failed") : g_error))
                  .Set("exit", J(static_cast<unsigned>(rc))));
    std::fflush(stdout);
  }
  return rc;
}

}  // namespace
}  // namespace ravctl

int main(int argc, char** argv) { return ravctl::Main(argc, argv); }
