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

#include "station_text.h"

namespace ravctl {

std::string g_error;

namespace {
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
  va_list ap;
  va_start(ap, fmt);
  Say(false, fmt, ap);
  va_end(ap);
}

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

void PrintJson(const Json& j) { std::fputs(Dump(j).c_str(), stdout); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

namespace {
std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("ravctl");
}
}  // namespace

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

namespace {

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

}  // namespace

std::string PasswordHint(const Station& st) {
  if (!st.encrypted || !SeenByDiscovery(st)) return "";
  return "; " + st.mac + " answers discovery, so the device password is probably wrong (--password)";
}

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

int ReadParam(const Station& st, uint16_t id, Param* out) {
  tS_APFW_GET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APFW_GET_PARAM(id, &r);
  if (r.status != RAVLINK_STATUS_DECODED)
    return StatusExit(st, "reading parameter " + std::to_string(id), r.status, r.error_cnf);
  out->size = r.cnf.ValueSize;
  out->values.clear();
  if (r.cnf.Values != nullptr) out->values.assign(r.cnf.Values, r.cnf.Values + r.cnf.NumValues);
  Free_APFW_GET_PARAM_CNF(&r.cnf);
  return kOk;
}

namespace {
std::string ParamText(uint16_t id) {
  const station::ParamShape* shape = station::shapeOf(id);
  return "parameter " + std::to_string(id) + (shape != nullptr ? std::string(" (") + shape->shortName + ")" : "");
}
}  // namespace

int ReadWhole(const Station& st, const station::ParamShape& shape, Param* out) {
  if (const int rc = ReadParam(st, shape.id, out)) return rc;
  if (station::isWhole(shape, out->size, out->values.size())) return kOk;
  const std::string expected = shape.count == 1 ? "one of " + std::to_string(shape.width) + " bytes"
                                                : std::to_string(shape.count) + " of " + std::to_string(shape.width) +
                                                      (shape.width == 1 ? " byte" : " bytes");
  Err("%s: %zu value(s) of %u byte(s) from %s, expected %s", ParamText(shape.id).c_str(), out->values.size(),
      out->size, st.mac.c_str(), expected.c_str());
  return kStationError;
}

int ReadWord(const Station& st, uint16_t id, uint32_t* out, unsigned width) {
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

namespace {
int SetResult(const Station& st, uint16_t id, const tS_APFW_SET_PARAM_Result& r) {
  const std::string what = "writing parameter " + std::to_string(id);
  if (r.status != RAVLINK_STATUS_DECODED) return StatusExit(st, what, r.status, r.error_cnf);
  if (r.ResultCode != 0) {
    Err("%s: %s refused it (result code %u)", what.c_str(), st.mac.c_str(), r.ResultCode);
    return kStationError;
  }
  return kOk;
}
}  // namespace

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

int ReadSettings(const Station& st, station::Settings* s) {
  for (const uint16_t id : station::kSavedParams) {
    const station::ParamShape& shape = *station::shapeOf(id);
    Param p;
    if (const int rc = ReadWhole(st, shape, &p)) return rc;
    station::storeParam(s, id, p.size, p.values);
  }
  return kOk;
}

int WriteSetting(const Station& st, uint16_t id, const station::Settings& s) {
  return WriteParam(st, id, station::shapeOf(id)->width, station::paramValues(s, id));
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

int WaitForStation(const Station& st, uint32_t wait_ms, std::string* version) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    tS_APFW_GET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_GET_PARAM(station::kParamIdentity, &r);
    if (r.status == RAVLINK_STATUS_DECODED) {
      std::vector<uint8_t> raw;
      for (unsigned i = 0; r.cnf.Values != nullptr && i < r.cnf.NumValues; ++i)
        raw.push_back(static_cast<uint8_t>(r.cnf.Values[i] & 0xFF));
      Free_APFW_GET_PARAM_CNF(&r.cnf);
      *version = station::versionOf(station::identityForDisplay(raw.data(), raw.size()));
      return kOk;
    }
    if (r.status != RAVLINK_STATUS_NO_CNF)
      return StatusExit(st, "reading the version after the restart", r.status, r.error_cnf);
    if (std::chrono::steady_clock::now() >= deadline) {
      Err("%s did not come back after restart (no answer within %u ms)", st.mac.c_str(), wait_ms);
      return kNoAnswer;
    }
  }
}

}  // namespace ravctl
