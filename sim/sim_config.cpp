// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/wire/ravlink_crypt.h"

namespace sim {

// Help text for the station file format. The keys it lists are the ones ParseConfig and
// SetStationKey accept, so the three should be kept in step.
const char kHelpConfig[] =
    "Station file: 'key = value' lines, '#' comments, one [station] section per station.\n"
    "Global keys: seed, restart_silence_ms, fault (repeatable, same syntax as --fault),\n"
    "  rate_drift = PERCENT PERIOD_MS (every PHY rate swings sinusoidally by +-PERCENT).\n"
    "Station keys: mac (required), kind, text, mmv, firmware, upgraded_firmware, name,\n"
    "  nmk (16 hex bytes), nid (7 hex bytes), led (32-bit word), cco (MAC), password,\n"
    "  tei, snid, restart_silence_ms, refuse_set (param ids), refuse_code,\n"
    "  factory_nmk, factory_nid, factory_led, factory_name,\n"
    "  param.ID = WIDTH:HEX (extra parameter), answer.0xMMTYPE = error|ignore|HEX,\n"
    "  short_param.ID = N (GET of that parameter answered with its first N values only).\n"
    "Network data (station keys):\n"
    "  rate.MAC = TX RX          PHY rates in Mbit/s this station reports towards MAC\n"
    "                            (TX: to MAC, RX: from MAC); MAC mirrors them unless it\n"
    "                            has its own; default TX 100+TEI, RX 90+TEI of MAC\n"
    "  rate_step.MAC = MS TX RX  the pair's rates become TX RX MS after the start\n"
    "  tones = V*N ...           tone map, 1155 values 0..10 (runs V*N or single V)\n"
    "  tones.MAC = V*N ...       tone map towards MAC\n"
    "  tone_max, tone_rolloff    shaped map: capacity in bits at 1.8 MHz (default 11.5;\n"
    "                            values stop at 10), bits lost up to 30 MHz (default 4);\n"
    "                            towards a station fitted to the pair's TX rate\n"
    "  tone_notches = F1-F2 ...  notched bands in MHz (default: amateur bands; none)\n"
    "  tone_fades = C:W:D ...    fades: centre and width in MHz, depth in bits\n"
    "  tone_ripple = 0|1         small random ripple (default 1)\n"
    "  heard = NID SNID          a further network the station hears (repeatable)\n";

namespace {

// Strips spaces, tabs, CR and LF at both ends; a string of only whitespace becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Signs are rejected up front because strtoull would otherwise accept a leading minus and wrap it.
// Base 0 accepts decimal, 0x hex and leading-0 octal, so "010" reads as 8. Overflow sets errno,
// trailing characters leave end short of the NUL, and any value above max fails. out is written
// only on success.
bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

// The bound is the largest value of T, such as 255 for uint8_t, so "0x1FF" fails for a byte field
// instead of being truncated.
template <typename T>
bool ParseUint(const std::string& s, T& out) {
  uint64_t v = 0;
  if (!ParseUnsigned(s, static_cast<T>(~T{0}), v)) return false;
  out = static_cast<T>(v);
  return true;
}

// Succeeds only for exactly n bytes, for example 16 for an NMK or 7 for an NID.
bool ParseKey(const std::string& s, size_t n, Bytes& out) { return ParseHex(s, out) && out.size() == n; }

// Defaults that a station gets back from a parameter-file upgrade.
void FactoryDefaults(StationConfig& st) {
  // The NMK comes from a fixed pass phrase and the NID from that NMK, and both also become the
  // current values. This runs as soon as [station] is read, so later nmk or nid lines replace only
  // the current pair, not the factory copies.
  uint8_t nmk[16], nid[7];
  ravlink_crypt::GenerateNMK("HomePlugAV", nmk);
  ravlink_crypt::GenerateNID(nmk, 0, nid);
  st.factory_nmk.assign(nmk, nmk + 16);
  st.factory_nid.assign(nid, nid + 7);
  st.nmk = st.factory_nmk;
  st.nid = st.factory_nid;
}

// Applies one key of a station section. Each branch returns at once; the form (err = ..., false)
// sets the message and yields false through the comma operator. Exact names are tried first, then
// the prefix families keyed by ID, MMTYPE or MAC. Anything left over is reported as an unknown
// key.
bool SetStationKey(StationConfig& st, const std::string& key, const std::string& v, std::string& err) {
  uint64_t n = 0;
  if (key == "mac") return ParseMac(v, st.mac) || (err = "bad MAC", false);
  if (key == "kind") return ParseUint(v, st.kind) || (err = "bad kind", false);
  if (key == "text") {
    // Length limits apply to the value after ParseConfig has trimmed it.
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
  // Both names share the 24-byte limit; the key decides which field is written.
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
  // cco_set records whether a valid CCO was given; ParseConfig later points stations without one
  // at their own MAC.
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
  // Ids accumulate across repeated refuse_set lines instead of replacing earlier ones; an empty
  // value adds nothing and succeeds.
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
  // WIDTH is the byte size of each value, 1..4, and the hex must hold whole values. For example,
  // param.0x10 = 2:00 01 00 02 gives two 2-byte values, while 2:00 01 00 fails. A repeated ID
  // replaces the earlier entry.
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
  // The value counts values, not bytes; ParseUint bounds it only by the range of size_t.
  if (key.compare(0, 12, "short_param.") == 0) {
    uint16_t id = 0;
    size_t values = 0;
    if (!ParseUint(key.substr(12), id) || !ParseUint(v, values))
      return err = "short_param.ID needs a number of values", false;
    st.short_params[id] = values;
    return true;
  }
  // The MMTYPE is parsed with base 0, so hex types need the 0x prefix, as in answer.0xA012. The
  // words error and ignore are tested before any attempt to read hex.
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
  // Exactly two numbers are required, and a third token fails through the extra read. A later line
  // for the same peer replaces the earlier pair. Whether the peer exists is checked only after the
  // whole file is read.
  if (key.compare(0, 5, "rate.") == 0) {
    Mac peer{};
    std::istringstream in(v);
    uint64_t tx = 0, rx = 0;
    std::string a, b, extra;
    if (!ParseMac(key.substr(5), peer) || !(in >> a >> b) || (in >> extra) || !ParseUnsigned(a, 65535, tx) ||
        !ParseUnsigned(b, 65535, rx))
      return err = "rate.MAC needs TX RX in Mbit/s (0..65535)", false;
    st.rates[peer] = {static_cast<uint16_t>(tx), static_cast<uint16_t>(rx)};
    return true;
  }
  // Unlike rate, steps are appended, so one peer can have several. The delay is capped at 86400000
  // ms, which is one day.
  if (key.compare(0, 10, "rate_step.") == 0) {
    StationConfig::RateStep step;
    std::istringstream in(v);
    uint64_t tx = 0, rx = 0;
    std::string ms, a, b, extra;
    if (!ParseMac(key.substr(10), step.peer) || !(in >> ms >> a >> b) || (in >> extra) ||
        !ParseUnsigned(ms, 86400000, step.after_ms) || !ParseUnsigned(a, 65535, tx) || !ParseUnsigned(b, 65535, rx))
      return err = "rate_step.MAC needs MS TX RX", false;
    step.tx = static_cast<uint16_t>(tx);
    step.rx = static_cast<uint16_t>(rx);
    st.rate_steps.push_back(step);
    return true;
  }
  // tones fills the station's own map, and tones.MAC fills the map towards that peer, which
  // operator[] creates on first use.
  if (key == "tones") return ParseTones(v, st.tones, err);
  if (key.compare(0, 6, "tones.") == 0) {
    Mac peer{};
    if (!ParseMac(key.substr(6), peer)) return err = "tones.MAC needs a MAC", false;
    return ParseTones(v, st.peer_tones[peer], err);
  }
  // strtod must consume the whole value, and the negated range test also rejects NaN. The key name
  // decides whether max_bits or rolloff_bits is set.
  if (key == "tone_max" || key == "tone_rolloff") {
    char* end = nullptr;
    const double d = strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || !(d >= 0 && d <= 12)) return err = key + " must be 0..12 bits", false;
    (key == "tone_max" ? st.tone_shape.max_bits : st.tone_shape.rolloff_bits) = d;
    return true;
  }
  if (key == "tone_notches") return ParseNotches(v, st.tone_shape.notches, err);
  if (key == "tone_fades") return ParseFades(v, st.tone_shape.fades, err);
  // Only the exact strings 0 and 1 are accepted.
  if (key == "tone_ripple") {
    if (v != "0" && v != "1") return err = "tone_ripple is 0 or 1", false;
    st.tone_shape.ripple = v == "1";
    return true;
  }
  // Each line adds one network. The SNID is parsed into its field's range first and then held to
  // 0..15.
  if (key == "heard") {
    StationConfig::HeardNetwork h;
    std::istringstream in(v);
    std::string nid, snid, extra;
    if (!(in >> nid >> snid) || (in >> extra) || !ParseKey(nid, 7, h.nid) || !ParseUint(snid, h.snid) || h.snid > 15)
      return err = "heard needs NID (7 hex bytes) and SNID (0..15)", false;
    st.heard.push_back(h);
    return true;
  }
  err = "unknown station key '" + key + "'";
  return false;
}

}  // namespace

// Gives the name used in fault specs. The fallback covers a value outside the listed enumerators.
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

// Parses KIND followed by option=value words. f is reset first and count starts at 1, so a bare
// kind fires once. count and rate both set by_rate, and the later of the two wins. text takes the
// rest of the line, spaces included, and ends option parsing: in "error text=no such thing
// mmtype=0xA058" the message is everything after text=.
bool ParseFault(const std::string& spec, FaultSpec& f, std::string& err) {
  // A kind missing from this list cannot be named in a spec, even if FaultName has a name for it.
  static const FaultKind kAll[] = {FaultKind::kDrop,   FaultKind::kIgnore,  FaultKind::kDelay,
                                   FaultKind::kDuplicate, FaultKind::kLate, FaultKind::kWrongId,
                                   FaultKind::kBadCrc, FaultKind::kError,   FaultKind::kRefuseUpgrade,
                                   FaultKind::kClear,  FaultKind::kHpav,    FaultKind::kWidth0,
                                   FaultKind::kWrongBlock, FaultKind::kLateDuplicate};
  f = FaultSpec();
  f.count = 1;
  std::istringstream in(spec);
  std::string word;
  // An empty or all-whitespace spec names no kind.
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

// Parses the whole station file into out, which is reset first. Lines before the first [station]
// hold global keys; after it, every line goes to the newest station, so global keys cannot follow
// a station section. Each error carries its 1-based line number. After the loop the stations are
// checked as a set.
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
    // A # anywhere starts a comment, so no value can contain #.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    if (line == "[station]") {
      // emplace_back may move earlier stations, but st is re-pointed at the new back element at
      // once and no older pointer is kept.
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
        // ~0ull lets the seed use the full 64-bit range.
        if (!ParseUnsigned(value, ~0ull, n)) return fail("bad seed");
        out.seed = n;
      } else if (key == "restart_silence_ms") {
        if (!ParseUnsigned(value, 3600000, n)) return fail("bad restart_silence_ms");
        out.restart_silence_ms = static_cast<uint32_t>(n);
      } else if (key == "rate_drift") {
        std::istringstream rd(value);
        std::string pct, period, extra;
        char* end = nullptr;
        // Needs exactly two tokens. The percent may be fractional, and the period must be
        // 1..86400000 ms.
        if (!(rd >> pct >> period) || (rd >> extra)) return fail("rate_drift needs PERCENT PERIOD_MS");
        const double d = strtod(pct.c_str(), &end);
        if (*end != '\0' || !(d >= 0 && d <= 100) || !ParseUnsigned(period, 86400000, n) || n == 0)
          return fail("rate_drift needs PERCENT (0..100) and PERIOD_MS (above 0)");
        out.drift_percent = d;
        out.drift_period_ms = static_cast<uint32_t>(n);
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
    // A MAC still equal to Mac{} means no mac key was given.
    if (s.mac == Mac{}) return err = "a station has no mac", false;
    // seen also serves as the set of known station MACs for the rate checks below.
    if (!seen.insert(s.mac).second) return err = "duplicate station MAC " + MacText(s.mac), false;
    // Stations without a cco key name themselves as CCO.
    if (!s.cco_set) s.cco = s.mac;
  }
  // A rate towards an address no station has is a typing error.
  for (const StationConfig& s : out.stations) {
    // This check runs only after every station has been read, so a rate may name a station defined
    // later in the file.
    for (const auto& r : s.rates)
      if (!seen.count(r.first)) return err = "rate." + MacText(r.first) + " names no station", false;
    for (const auto& r : s.rate_steps)
      if (!seen.count(r.peer)) return err = "rate_step." + MacText(r.peer) + " names no station", false;
  }
  return true;
}

// Reads the whole file into memory and parses it as text, so the line numbers in errors match the
// file.
bool LoadConfig(const std::string& path, SimConfig& out, std::string& err) {
  std::ifstream f(path);
  if (!f) return err = "cannot read " + path, false;
  std::stringstream ss;
  ss << f.rdbuf();
  return ParseConfig(ss.str(), out, err);
}

}  // namespace sim
