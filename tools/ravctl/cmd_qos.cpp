// SPDX-License-Identifier: BSD-3-Clause
// qos: the station's stored QoS rule table (parameter 70).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "qos_text.h"
#include "station_text.h"

namespace ravctl {
namespace {

constexpr uint16_t kParamQosTable = 70;
constexpr uint16_t kParamQosLimit0 = 96;  // 96-100: criteria allowed per level 0-4
// 1 << 20 bytes is 1048576, the largest rule file read.
constexpr size_t kMaxRuleFile = 1 << 20;

QosRule FromStored(const st_QoSRuleNoDiag& s) {
  // Criteria the library cannot split the values at keep this type.
  constexpr unsigned kNotReached = 0xFFFFFFFFu;
  // Every slot starts zeroed with the sentinel type, so a slot the library leaves untouched is
  // still recognisable after the call.
  st_ClassifierRuleValue out[kQosMaxCriteria];
  for (st_ClassifierRuleValue& v : out) {
    std::memset(&v, 0, sizeof v);
    v.Type = kNotReached;
  }
  // The classifier count is clamped to kQosMaxCriteria, so neither out nor s.Types is indexed past
  // its size even if the stored count is larger.
  const unsigned n = std::min<unsigned>(s.NumClassifiers, kQosMaxCriteria);
  ravlink_ExtractClassifRule(static_cast<unsigned char>(n), s.Types, s.NumValues, s.Values, out);
  QosRule r;
  r.priority = s.Priority;
  for (unsigned i = 0; i < n; ++i) {
    // Slots of type 255 are dropped, so a rule can end up with fewer criteria than NumClassifiers
    // says.
    if (s.Types[i] == 255) continue;  // an unused slot
    QosCriterion c;
    c.type = s.Types[i];
    // A criterion whose value was not split out, or whose size exceeds the value buffer, keeps its
    // type with decoded false and no value bytes.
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
  // Slots beyond the rule's criteria get type 255, the same marker FromStored skips when reading
  // back.
  for (size_t i = 0; i < kQosMaxCriteria; ++i) s.Types[i] = i < r.criteria.size() ? r.criteria[i].type : 255u;
  // Padding with 0xFF before the copy means the unused tail of Values is 0xFF, not zero.
  std::memset(s.Values, 0xFF, sizeof s.Values);
  const std::vector<uint8_t> packed = PackQosValues(r);
  std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), sizeof s.Values)),
            s.Values);
  // NumValues records the packed length, which is what delimits the rule's bytes from the 0xFF
  // padding.
  s.NumValues = static_cast<unsigned char>(packed.size());
  return s;
}

// After a write the station did not confirm: a read tells a silent station
// (exit status 3) from one that answered otherwise.
int QosNotConfirmed(const Station& st, const std::string& what, const std::string& text) {
  // Only a status of RAVLINK_STATUS_NO_CNF on parameter 70 counts as no answer. Any other status
  // is reported with the caller's text as a station error.
  if (client::Station(st).readStatus(kParamQosTable) == RAVLINK_STATUS_NO_CNF) {
    Err("%s: no answer from %s (status 0)", what.c_str(), st.mac.c_str());
    return kNoAnswer;
  }
  Err("%s: %s", what.c_str(), text.c_str());
  return kStationError;
}

std::string LevelTypes(unsigned level) {
  // The names of all types at one limit level, separated by spaces and in type-number order. They
  // are used to say which criteria count against a level's limit.
  std::string s;
  for (unsigned t = 0; t < kQosTypes; ++t)
    if (QosTypeLevel(t) == level) s += std::string(s.empty() ? "" : " ") + QosTypeName(t);
  return s;
}

int QosSetResult(const Station& st, unsigned code, const std::vector<QosRule>& rules) {
  const std::string what = "qos set";
  // Codes 3 to 7 map to limit parameters 96 to 100: code 3 to 96, code 7 to 100. If the reread
  // fails, its own code and message are returned instead.
  if (code >= 3 && code <= 7) {
    // A limit the library could not read: the read again names the cause.
    const uint16_t id = static_cast<uint16_t>(kParamQosLimit0 + code - 3);
    uint32_t limit = 0;
    if (const int rc = ReadWord(st, id, &limit)) return rc;
    Err("%s: result code %u: limit parameter %u could not be read", what.c_str(), code, id);
    return kStationError;
  }
  if (code >= 8 && code <= 12) {
    // Codes 8 to 12 are levels 0 to 4. Code 10 is level 2, checked against parameter 98. The
    // message shows only the limit's low byte, or "fewer" when the limit cannot be read.
    const unsigned level = code - 8;
    uint32_t limit = 0;
    const bool known = ReadWord(st, static_cast<uint16_t>(kParamQosLimit0 + level), &limit) == kOk;
    Err("%s: result code %u: the rules hold %u criteria of level %u (%s); %s allows %s", what.c_str(), code,
        QosLevelTally(rules, level), level, LevelTypes(level).c_str(), st.mac.c_str(),
        known ? std::to_string(limit & 0xFF).c_str() : "fewer");
    return kStationError;
  }
  // Code 14 leaves the table's state unknown, so QosNotConfirmed checks whether the station still
  // answers.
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
  // With "-" the unopened ifstream is never used; the rules come from standard input.
  std::istream& in = path == "-" ? std::cin : file;
  // Read at most one byte past the bound, so a huge input is not held.
  std::string text(kMaxRuleFile + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  // A short read sets eof and fail but not bad, so a small file gets past the bad() check. gcount
  // trims the buffer to what was actually read.
  text.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return Usage(o, "cannot read %s", path.c_str());
  // A file of exactly 1048576 bytes is accepted; one byte more fills the extra slot and is
  // refused.
  if (text.size() > kMaxRuleFile) return Usage(o, "%s: larger than a rule file can be", path.c_str());
  Json doc;
  std::string why;
  // why is filled by whichever step failed: JSON syntax, or the conversion to rules.
  if (!ParseJson(text, &doc, &why) || !QosRulesFromJson(doc, rules, &why))
    return Usage(o, "%s: %s", path.c_str(), why.c_str());
  return kOk;
}

int CmdQos(const Options& o) {
  // The action is checked before anything else, so an unknown action is reported even when STATION
  // is missing.
  const std::string& action = o.args[0];
  if (action != "get" && action != "set" && action != "clear")
    return Usage(o, "unknown qos action '%s': get, set or clear", action.c_str());
  if (o.args.size() < 2) return Usage(o, "qos %s needs a STATION", action.c_str());
  std::vector<QosRule> rules;
  if (action == "set") {
    // A FILE argument and --rule are mutually exclusive, and set needs one of them.
    if (o.args.size() == 3 && !o.rules.empty()) return Usage(o, "give the rules either in a FILE or with --rule");
    if (o.args.size() == 3) {
      if (const int rc = LoadQosRules(o, o.args[2], &rules)) return rc;
    } else if (o.rules.empty()) {
      return Usage(o, "qos set needs a rule FILE or --rule");
    }
    // This limit counts only --rule options. Each spec is parsed before any station is contacted,
    // so one bad --rule sends nothing.
    if (o.rules.size() > kQosMaxRules) return Usage(o, "%zu rules; a station holds at most 52", o.rules.size());
    for (size_t i = 0; i < o.rules.size(); ++i) {
      QosRule r;
      std::string why;
      if (!ParseQosRuleSpec(o.rules[i], &r, &why)) return Usage(o, "--rule '%s': %s", o.rules[i].c_str(), why.c_str());
      rules.push_back(r);
    }
  } else {
    // get and clear take only STATION and refuse --rule.
    if (o.args.size() > 2) return Usage(o, "qos %s takes only a STATION", action.c_str());
    if (!o.rules.empty()) return Usage(o, "--rule applies to qos set only");
  }

  return WithStation(o, o.args[1], [&](const Station& st) {
    if (action == "get") {
      unsigned char count = 0;
      st_QoSRuleNoDiag stored[RAVLINK_QOS_MAX_RULES];
      std::memset(stored, 0, sizeof stored);
      // If the table cannot be read as rules, parameter 70 is read raw to explain why. A failing
      // raw read returns its own code; otherwise the error gives the value count and the get-param
      // command that shows them.
      if (!client::api().get_qos_rules(&count, stored)) {
        Param p;  // the read again names the cause
        if (const int rc = ReadParam(st, kParamQosTable, &p)) return rc;
        Err("qos get: %s holds no readable rule table in parameter %u (%zu values; 'get-param %s %u' shows them)",
            st.mac.c_str(), kParamQosTable, p.values.size(), st.mac.c_str(), kParamQosTable);
        return kStationError;
      }
      // The count the library reports is clamped to the array it filled.
      for (unsigned i = 0; i < count && i < RAVLINK_QOS_MAX_RULES; ++i) rules.push_back(FromStored(stored[i]));
      if (o.json) {
        Json j = Json::object();
        j["station"] = st.mac;
        j["count"] = static_cast<unsigned>(rules.size());
        j["rules"] = QosRulesJson(rules);
        PrintJson(j);
      } else {
        std::printf("%s: %zu rule%s\n", st.mac.c_str(), rules.size(), rules.size() == 1 ? "" : "s");
        // Rules are numbered from 1 in a two-character column, in the order the table holds them.
        for (size_t i = 0; i < rules.size(); ++i) std::printf("%2zu  %s\n", i + 1, QosRuleText(rules[i]).c_str());
      }
      return kOk;
    }
    // The library writes no empty rule list: clearing is that.
    if (action == "clear" || rules.empty()) {
      if (!client::api().clear_qos_rules())
        return QosNotConfirmed(st, "qos " + action, st.mac + " did not confirm the emptied table");
    } else {
      std::vector<st_QoSRuleNoDiag> stored;
      for (const QosRule& r : rules) stored.push_back(ToStored(r));
      // The list has at most 52 entries when it comes from --rule, so the count fits the unsigned
      // char.
      const unsigned code = client::api().set_qos_rules(static_cast<unsigned char>(stored.size()), stored.data());
      // 13 is the only code treated as success; every other code goes to QosSetResult for its
      // message and exit status.
      if (code != 13) return QosSetResult(st, code, rules);
    }
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["count"] = static_cast<unsigned>(rules.size());
      j["result"] = "ok";
      PrintJson(j);
    } else if (action == "clear")
      std::printf("%s: rule table cleared\n", st.mac.c_str());
    else
      std::printf("%s: %zu rule%s stored\n", st.mac.c_str(), rules.size(), rules.size() == 1 ? "" : "s");
    return kOk;
  });
}

}  // namespace

const Command kQosCommand = {
    "qos", "Reads, replaces or clears a station's QoS rule table.", "qos get|set|clear STATION [FILE|-] [--rule SPEC]... [--json]",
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
    {"rule"}, 1, 3, CmdQos};

}  // namespace ravctl
