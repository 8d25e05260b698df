#include "sim/sim_config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/ravlink_crypt.h"

namespace sim {

const char kHelpConfig[] =
    "Station file: 'key = value' lines, '#' comments, one [station] section per station.\n"
    "Global keys: seed, restart_silence_ms, fault (repeatable, same syntax as --fault).\n"
    "Station keys: mac (required), kind, text, mmv, firmware, upgraded_firmware, name,\n"
    "  nmk (16 hex bytes), nid (7 hex bytes), led (32-bit word), cco (MAC), password,\n"
    "  tei, snid, restart_silence_ms, refuse_set (param ids), refuse_code,\n"
    "  factory_nmk, factory_nid, factory_led, factory_name,\n"
    "  param.ID = WIDTH:HEX (extra parameter), answer.0xMMTYPE = error|ignore|HEX,\n"
    "  short_param.ID = N (GET of that parameter answered with its first N values only).\n";

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

template <typename T>
bool ParseUint(const std::string& s, T& out) {
  uint64_t v = 0;
  if (!ParseUnsigned(s, static_cast<T>(~T{0}), v)) return false;
  out = static_cast<T>(v);
  return true;
}

bool ParseKey(const std::string& s, size_t n, Bytes& out) { return ParseHex(s, out) && out.size() == n; }

// Defaults that a station gets back from a parameter-file upgrade.
void FactoryDefaults(StationConfig& st) {
  uint8_t nmk[16], nid[7];
  ravlink_crypt::GenerateNMK("HomePlugAV", nmk);
  ravlink_crypt::GenerateNID(nmk, 0, nid);
  st.factory_nmk.assign(nmk, nmk + 16);
  st.factory_nid.assign(nid, nid + 7);
  st.nmk = st.factory_nmk;
  st.nid = st.factory_nid;
}

bool SetStationKey(StationConfig& st, const std::string& key, const std::string& v, std::string& err) {
  uint64_t n = 0;
  if (key == "mac") return ParseMac(v, st.mac) || (err = "bad MAC", false);
  if (key == "kind") return ParseUint(v, st.kind) || (err = "bad kind", false);
  if (key == "text") {
    if (v.size() > 255) return err = "text longer than 255", false;
    st.text = v;
    return true;
  }
  if (key == "mmv") return ParseUint(v, st.mmv) || (err = "bad mmv", false);
  if (key == "firmware") {
    if (v.size() > 40) return err = "firmware text longer than 40", false;
    st.firmware = v;
    return true;
  }
  if (key == "upgraded_firmware") {
    if (v.size() > 40) return err = "firmware text longer than 40", false;
    st.upgraded_firmware = v;
    return true;
  }
  if (key == "name" || key == "factory_name") {
    if (v.size() > 24) return err = "device name longer than 24", false;
    (key == "name" ? st.name : st.factory_name) = v;
    return true;
  }
  if (key == "nmk") return ParseKey(v, 16, st.nmk) || (err = "nmk needs 16 hex bytes", false);
  if (key == "nid") return ParseKey(v, 7, st.nid) || (err = "nid needs 7 hex bytes", false);
  if (key == "factory_nmk") return ParseKey(v, 16, st.factory_nmk) || (err = "factory_nmk needs 16 hex bytes", false);
  if (key == "factory_nid") return ParseKey(v, 7, st.factory_nid) || (err = "factory_nid needs 7 hex bytes", false);
  if (key == "led") return ParseUint(v, st.led) || (err = "bad led word", false);
  if (key == "factory_led") return ParseUint(v, st.factory_led) || (err = "bad factory_led word", false);
  if (key == "cco") {
    st.cco_set = ParseMac(v, st.cco);
    return st.cco_set || (err = "bad cco MAC", false);
  }
  if (key == "password") {
    if (v.size() > ravlink_crypt::kMaxPasswordLength) return err = "password too long", false;
    st.password = v;
    return true;
  }
  if (key == "tei") return ParseUint(v, st.tei) || (err = "bad tei", false);
  if (key == "snid") return ParseUint(v, st.snid) || (err = "bad snid", false);
  if (key == "restart_silence_ms") {
    if (!ParseUnsigned(v, 3600000, n)) return err = "bad restart_silence_ms", false;
    st.restart_silence_ms = static_cast<int>(n);
    return true;
  }
  if (key == "refuse_set") {
    std::istringstream in(v);
    std::string id;
    while (in >> id) {
      uint16_t p = 0;
      if (!ParseUint(id, p)) return err = "bad parameter id in refuse_set", false;
      st.refuse_set.insert(p);
    }
    return true;
  }
  if (key == "refuse_code") return ParseUint(v, st.refuse_code) || (err = "bad refuse_code", false);
  if (key.compare(0, 6, "param.") == 0) {
    uint16_t id = 0;
    size_t colon = v.find(':');
    Param p;
    if (!ParseUint(key.substr(6), id) || colon == std::string::npos || !ParseUint(v.substr(0, colon), p.width) ||
        p.width < 1 || p.width > 4 || !ParseHex(v.substr(colon + 1), p.data) || p.data.size() % p.width != 0)
      return err = "param.ID needs WIDTH:HEX with whole values", false;
    st.extra_params[id] = p;
    return true;
  }
  if (key.compare(0, 12, "short_param.") == 0) {
    uint16_t id = 0;
    size_t values = 0;
    if (!ParseUint(key.substr(12), id) || !ParseUint(v, values))
      return err = "short_param.ID needs a number of values", false;
    st.short_params[id] = values;
    return true;
  }
  if (key.compare(0, 7, "answer.") == 0) {
    uint16_t mt = 0;
    if (!ParseUint(key.substr(7), mt)) return err = "bad MMTYPE in answer key", false;
    CannedAnswer a;
    if (v == "error") {
      a.mode = AnswerMode::kError;
    } else if (v == "ignore") {
      a.mode = AnswerMode::kIgnore;
    } else if (ParseHex(v, a.payload)) {
      a.mode = AnswerMode::kPayload;
    } else {
      return err = "answer needs error, ignore or hex bytes", false;
    }
    st.answers[mt] = a;
    return true;
  }
  err = "unknown station key '" + key + "'";
  return false;
}

}  // namespace

const char* FaultName(FaultKind k) {
  switch (k) {
    case FaultKind::kDrop: return "drop";
    case FaultKind::kIgnore: return "ignore";
    case FaultKind::kDelay: return "delay";
    case FaultKind::kDuplicate: return "duplicate";
    case FaultKind::kLate: return "late";
    case FaultKind::kWrongId: return "wrong_id";
    case FaultKind::kBadCrc: return "bad_crc";
    case FaultKind::kError: return "error";
    case FaultKind::kRefuseUpgrade: return "refuse_upgrade";
    case FaultKind::kClear: return "clear";
    case FaultKind::kHpav: return "hpav";
    case FaultKind::kWidth0: return "width0";
    case FaultKind::kWrongBlock: return "wrong_block";
    case FaultKind::kLateDuplicate: return "late_duplicate";
  }
  return "?";
}

bool ParseFault(const std::string& spec, FaultSpec& f, std::string& err) {
  static const FaultKind kAll[] = {FaultKind::kDrop,   FaultKind::kIgnore,  FaultKind::kDelay,
                                   FaultKind::kDuplicate, FaultKind::kLate, FaultKind::kWrongId,
                                   FaultKind::kBadCrc, FaultKind::kError,   FaultKind::kRefuseUpgrade,
                                   FaultKind::kClear,  FaultKind::kHpav,    FaultKind::kWidth0,
                                   FaultKind::kWrongBlock, FaultKind::kLateDuplicate};
  f = FaultSpec();
  f.count = 1;
  std::istringstream in(spec);
  std::string word;
  if (!(in >> word)) return err = "empty fault", false;
  bool known = false;
  for (FaultKind k : kAll)
    if (word == FaultName(k)) f.kind = k, known = true;
  if (!known) return err = "unknown fault '" + word + "'", false;
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) return err = "fault option without '=': " + word, false;
    std::string k = word.substr(0, eq), v = word.substr(eq + 1);
    uint64_t n = 0;
    if (k == "count") {
      if (!ParseUnsigned(v, 0xFFFFFFFFu, n)) return err = "bad count", false;
      f.by_rate = false;
      f.count = static_cast<uint32_t>(n);
    } else if (k == "rate") {
      char* end = nullptr;
      double r = strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(r >= 0 && r <= 1)) return err = "rate must be 0..1", false;
      f.by_rate = true;
      f.rate = r;
    } else if (k == "mmtype") {
      if (!ParseUnsigned(v, 0xFFFF, n)) return err = "bad mmtype", false;
      f.mmtype = static_cast<int>(n);
    } else if (k == "station") {
      if (!ParseMac(v, f.station)) return err = "bad station MAC", false;
      f.any_station = false;
    } else if (k == "delay") {
      if (!ParseUnsigned(v, 600000, n)) return err = "bad delay", false;
      f.delay_ms = static_cast<uint32_t>(n);
    } else if (k == "block") {
      if (!ParseUnsigned(v, 0xFFFF, n)) return err = "bad block", false;
      f.block = static_cast<int>(n);
    } else if (k == "text") {
      std::string rest;
      std::getline(in, rest);
      f.text = v + rest;
      break;
    } else {
      return err = "unknown fault option '" + k + "'", false;
    }
  }
  return true;
}

bool ParseConfig(const std::string& text, SimConfig& out, std::string& err) {
  out = SimConfig();
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  StationConfig* st = nullptr;
  auto fail = [&](const std::string& why) {
    err = "line " + std::to_string(lineno) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineno;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    if (line == "[station]") {
      out.stations.emplace_back();
      st = &out.stations.back();
      FactoryDefaults(*st);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (st == nullptr) {
      uint64_t n = 0;
      if (key == "seed") {
        if (!ParseUnsigned(value, ~0ull, n)) return fail("bad seed");
        out.seed = n;
      } else if (key == "restart_silence_ms") {
        if (!ParseUnsigned(value, 3600000, n)) return fail("bad restart_silence_ms");
        out.restart_silence_ms = static_cast<uint32_t>(n);
      } else if (key == "fault") {
        FaultSpec f;
        std::string why;
        if (!ParseFault(value, f, why)) return fail(why);
        out.faults.push_back(f);
      } else {
        return fail("unknown global key '" + key + "'");
      }
      continue;
    }
    std::string why;
    if (!SetStationKey(*st, key, value, why)) return fail(why);
  }
  if (out.stations.empty()) return err = "no [station] section", false;
  std::set<Mac> seen;
  for (StationConfig& s : out.stations) {
    if (s.mac == Mac{}) return err = "a station has no mac", false;
    if (!seen.insert(s.mac).second) return err = "duplicate station MAC " + MacText(s.mac), false;
    if (!s.cco_set) s.cco = s.mac;
  }
  return true;
}

bool LoadConfig(const std::string& path, SimConfig& out, std::string& err) {
  std::ifstream f(path);
  if (!f) return err = "cannot read " + path, false;
  std::stringstream ss;
  ss << f.rdbuf();
  return ParseConfig(ss.str(), out, err);
}

}  // namespace sim
