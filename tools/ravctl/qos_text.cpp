// SPDX-License-Identifier: BSD-3-Clause
#include "qos_text.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "station_text.h"

namespace ravctl {
namespace {

// Kind decides how a value is printed and parsed: Number as a big-endian unsigned of the type's
// size, Mac and Hex as raw hex bytes, Ipv4 and Ipv6 through inet_ntop and inet_pton.
enum class Kind { Number, Mac, Ipv4, Ipv6, Hex };

// One row of kTypes: the name used in specs and JSON, the value's form, its byte count, and the
// limit level that QosLevelTally counts it against.
struct TypeInfo {
  const char* name;
  Kind kind;
  unsigned size;
  unsigned level;
};

// Indexed by classifier type (HomePlug AV numbering; 16-18 station-defined).
const TypeInfo kTypes[kQosTypes] = {
    {"eth-da", Kind::Mac, 6, 0},
    {"eth-sa", Kind::Mac, 6, 0},
    {"vlan-priority", Kind::Number, 1, 1},
    {"vlan-id", Kind::Number, 2, 1},
    {"ipv4-tos", Kind::Number, 1, 2},
    {"ipv4-protocol", Kind::Number, 1, 2},
    {"ipv4-sa", Kind::Ipv4, 4, 3},
    {"ipv4-da", Kind::Ipv4, 4, 3},
    {"ipv6-traffic-class", Kind::Number, 1, 2},
    {"ipv6-flow-label", Kind::Number, 3, 2},
    {"ipv6-sa", Kind::Ipv6, 16, 3},
    {"ipv6-da", Kind::Ipv6, 16, 3},
    {"tcp-sp", Kind::Number, 2, 4},
    {"tcp-dp", Kind::Number, 2, 4},
    {"udp-sp", Kind::Number, 2, 4},
    {"udp-dp", Kind::Number, 2, 4},
    {"station-16", Kind::Hex, 3, 0},
    {"station-17", Kind::Hex, 2, 0},
    {"station-18", Kind::Number, 1, 2},
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Folds bytes most significant first, so {0x13, 0x8C} gives 0x138C = 5004; each caller checks the
// size against a Number type first, so at most 3 bytes arrive.
uint64_t BigEndian(const std::vector<uint8_t>& v) {
  uint64_t n = 0;
  for (uint8_t b : v) n = n << 8 | b;
  return n;
}

// The reverse of BigEndian fills from the last byte backwards, so 5004 with size 2 gives {0x13,
// 0x8C}. Bits above size bytes are dropped, which is why callers bound n by MaxOf first.
std::vector<uint8_t> NumberBytes(uint64_t n, unsigned size) {
  std::vector<uint8_t> v(size);
  for (unsigned i = size; i-- > 0; n >>= 8) v[i] = static_cast<uint8_t>(n & 0xFF);
  return v;
}

// The largest number that fits in size bytes: 1 gives 255, 2 gives 65535 and 3 gives 16777215.
uint64_t MaxOf(unsigned size) { return (UINT64_C(1) << (8 * size)) - 1; }

// Criteria are counted from 1 in messages, so index 0 reads "criterion 1: ".
std::string Criterion(size_t i) { return "criterion " + std::to_string(i + 1) + ": "; }

bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// Only these members; false with the first stranger named.
bool OnlyMembers(const Json& j, std::initializer_list<const char*> known, const std::string& where, std::string* why) {
  // A member passes if its key equals any known name. The first key that matches none stops the
  // check and is named in why.
  for (const auto& m : j.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || m.key() == k;
    if (!ok) return Fail(why, where + "unknown member \"" + m.key() + "\"");
  }
  return true;
}

}  // namespace

const char* QosTypeName(unsigned type) { return type < kQosTypes ? kTypes[type].name : nullptr; }

// Names are compared in lower case, so "IPv4-SA" finds 6. A text that is no name is tried as a
// number 0-18 on the original text, so "6" and "0x6" also give 6.
bool ParseQosType(const std::string& text, unsigned* type) {
  const std::string name = Lower(text);
  for (unsigned t = 0; t < kQosTypes; ++t) {
    if (name == kTypes[t].name) {
      *type = t;
      return true;
    }
  }
  uint64_t n = 0;
  if (!ParseUnsigned(text, kQosTypes - 1, &n)) return false;
  *type = static_cast<unsigned>(n);
  return true;
}

unsigned QosTypeSize(unsigned type) { return type < kQosTypes ? kTypes[type].size : 0; }
unsigned QosTypeLevel(unsigned type) { return type < kQosTypes ? kTypes[type].level : 0; }

std::string QosValueText(unsigned type, const std::vector<uint8_t>& value) {
  // An unknown type, or a value whose length differs from its type's size, is shown as raw hex
  // rather than misread.
  if (type >= kQosTypes || value.size() != kTypes[type].size) return Hex(value);
  switch (kTypes[type].kind) {
    case Kind::Mac: return MacText(value.data());
    case Kind::Ipv4:
    case Kind::Ipv6: {
      // INET6_ADDRSTRLEN also fits dotted IPv4 text; should inet_ntop fail, the bytes go out as
      // hex instead.
      char buf[INET6_ADDRSTRLEN];
      const int af = kTypes[type].kind == Kind::Ipv4 ? AF_INET : AF_INET6;
      return inet_ntop(af, value.data(), buf, sizeof buf) != nullptr ? buf : Hex(value);
    }
    case Kind::Number: return std::to_string(BigEndian(value));
    // The station-defined 16 and 17 have no known form, so they fall through to hex after the
    // switch.
    case Kind::Hex: break;
  }
  return Hex(value);
}

Json QosValueJson(unsigned type, const std::vector<uint8_t>& value) {
  // Only a well-formed Number value becomes a JSON number. Everything else goes out as the text
  // QosValueText prints, which ParseQosValue can read back.
  if (type < kQosTypes && kTypes[type].kind == Kind::Number && value.size() == kTypes[type].size)
    return Json(BigEndian(value));
  return Text(QosValueText(type, value));
}

bool ParseQosValue(unsigned type, const std::string& text, std::vector<uint8_t>* out, std::string* why) {
  if (type >= kQosTypes) return Fail(why, "unknown classifier type " + std::to_string(type));
  const TypeInfo& t = kTypes[type];
  // This is the common prefix of every message below, naming the text and the type; callers add a
  // criterion position in front of it.
  const std::string bad = "'" + text + "' is not a value of " + t.name + ": ";
  switch (t.kind) {
    case Kind::Number: {
      uint64_t n = 0;
      // The bound comes from the type's size, so vlan-priority (1 byte) takes 0-255 and
      // ipv6-flow-label (3 bytes) takes 0-16777215. 0x hex is accepted as well as decimal.
      if (!ParseUnsigned(text, MaxOf(t.size), &n))
        return Fail(why, bad + "a number 0 to " + std::to_string(MaxOf(t.size)) + " is needed");
      *out = NumberBytes(n, t.size);
      return true;
    }
    case Kind::Mac:
    case Kind::Hex: {
      std::vector<uint8_t> v;
      // Any byte count other than the type's size is refused, such as a 5-byte MAC. ParseHex skips
      // ':', '-' and spaces, so aa:bb:cc:dd:ee:ff and aabbccddeeff both give six bytes.
      if (!ParseHex(text, &v) || v.size() != t.size)
        return Fail(why, bad + (t.kind == Kind::Mac ? "a MAC address is needed"
                                                    : std::to_string(t.size) + " bytes in hex are needed"));
      *out = v;
      return true;
    }
    case Kind::Ipv4:
    case Kind::Ipv6: {
      // The buffer is sized for IPv6. inet_pton fills only 4 bytes for IPv4, and assign copies
      // just t.size bytes.
      uint8_t buf[16];
      const bool v4 = t.kind == Kind::Ipv4;
      if (inet_pton(v4 ? AF_INET : AF_INET6, text.c_str(), buf) != 1)
        return Fail(why, bad + (v4 ? "an IPv4 address is needed" : "an IPv6 address is needed"));
      out->assign(buf, buf + t.size);
      return true;
    }
  }
  return false;
}

bool ParseQosRuleSpec(const std::string& spec, QosRule* out, std::string* why) {
  // The spec is split at every comma and empty pieces are kept, so "5," gives {"5", ""}, and the
  // empty piece later fails as not TYPE=VALUE. parts always holds at least one piece, so parts[0]
  // exists even for an empty spec.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = spec.find(',', start);
    parts.push_back(spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  QosRule rule;
  uint64_t priority = 0;
  if (!ParseUnsigned(parts[0], 7, &priority)) return Fail(why, "the priority '" + parts[0] + "' is not 0 to 7");
  rule.priority = static_cast<unsigned>(priority);
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // Only the first '=' splits the piece, so later '=' characters stay in the value text.
    const size_t eq = p.find('=');
    if (eq == std::string::npos) return Fail(why, Criterion(i - 1) + "'" + p + "' is not TYPE=VALUE");
    QosCriterion c;
    if (!ParseQosType(p.substr(0, eq), &c.type))
      return Fail(why, Criterion(i - 1) + "unknown classifier type '" + p.substr(0, eq) + "'");
    // ParseQosValue has already put its message in why. That message is read before why is
    // replaced, so the criterion prefix lands in front of it.
    if (!ParseQosValue(c.type, p.substr(eq + 1), &c.value, why)) return Fail(why, Criterion(i - 1) + *why);
    rule.criteria.push_back(c);
  }
  // The criteria count and byte total are checked only after all pieces parse. For example,
  // "5,ipv6-sa=::1,ipv6-da=::2" parses both addresses and then fails at 32 bytes. out is written
  // only on success.
  if (!CheckQosRule(rule, why)) return false;
  *out = rule;
  return true;
}

bool CheckQosRule(const QosRule& rule, std::string* why) {
  if (rule.priority > 7) return Fail(why, "the priority is 0 to 7");
  if (rule.criteria.size() > kQosMaxCriteria) return Fail(why, "a rule has at most 4 criteria");
  size_t bytes = 0;
  for (size_t i = 0; i < rule.criteria.size(); ++i) {
    const QosCriterion& c = rule.criteria[i];
    // This refuses undecoded criteria, unknown types, and values whose length differs from the
    // type's size.
    if (!c.decoded || c.type >= kQosTypes || c.value.size() != kTypes[c.type].size)
      return Fail(why, Criterion(i) + "no valid type and value");
    // Sizes add up across criteria: ipv4-sa (4) plus tcp-dp (2) makes 6. Four IPv4 addresses reach
    // exactly 16 and pass.
    bytes += c.value.size();
  }
  if (bytes > kQosValueBytes)
    return Fail(why, "the values take " + std::to_string(bytes) + " bytes; a rule holds 16");
  return true;
}

std::vector<uint8_t> PackQosValues(const QosRule& rule) {
  std::vector<uint8_t> v;
  // Values are joined in criterion order with no separators or type bytes, so the types' sizes are
  // needed to split the result again.
  for (const QosCriterion& c : rule.criteria) v.insert(v.end(), c.value.begin(), c.value.end());
  return v;
}

// Criteria of unknown type count at no level. For example, one rule with ipv4-sa and tcp-dp adds
// one to level 3 and one to level 4.
unsigned QosLevelTally(const std::vector<QosRule>& rules, unsigned level) {
  unsigned n = 0;
  for (const QosRule& r : rules)
    for (const QosCriterion& c : r.criteria)
      if (c.type < kQosTypes && kTypes[c.type].level == level) ++n;
  return n;
}

std::string QosRuleText(const QosRule& rule) {
  // The trailing space plus the space before the first criterion puts two spaces between the
  // priority and the criteria.
  std::string s = "priority " + std::to_string(rule.priority) + " ";
  if (rule.criteria.empty()) return s + " (no criteria)";
  for (size_t i = 0; i < rule.criteria.size(); ++i) {
    const QosCriterion& c = rule.criteria[i];
    s += i == 0 ? " " : ", ";
    if (c.type < kQosTypes)
      s += std::string(kTypes[c.type].name) + " " + (c.decoded ? QosValueText(c.type, c.value) : "?");
    else
      s += "type " + std::to_string(c.type) + " ?";
  }
  return s;
}

Json QosRulesJson(const std::vector<QosRule>& rules) {
  Json arr = Json::array();
  for (const QosRule& r : rules) {
    Json criteria = Json::array();
    for (const QosCriterion& c : r.criteria) {
      Json j = Json::object();
      // Unknown types get a null "type" and no "level". "id" always carries the number, so such a
      // criterion still shows what it was.
      j["type"] = c.type < kQosTypes ? Json(kTypes[c.type].name) : Json();
      j["id"] = c.type;
      if (c.type < kQosTypes) j["level"] = kTypes[c.type].level;
      // The decoded flag alone decides whether "value" is null.
      j["value"] = c.decoded ? QosValueJson(c.type, c.value) : Json();
      criteria.push_back(j);
    }
    Json rule = Json::object();
    rule["priority"] = r.priority;
    rule["criteria"] = criteria;
    arr.push_back(rule);
  }
  return arr;
}

bool QosRulesFromJson(const Json& doc, std::vector<QosRule>* out, std::string* why) {
  const Json* rules = Member(doc, "rules");
  if (rules == nullptr || !rules->is_array()) return Fail(why, "no \"rules\" array");
  if (rules->size() > kQosMaxRules)
    return Fail(why, std::to_string(rules->size()) + " rules; a station holds at most 52");
  // Rules collect here and reach out only after every one passes, so a failure leaves out
  // untouched.
  std::vector<QosRule> result;
  for (size_t i = 0; i < rules->size(); ++i) {
    const Json& r = (*rules)[i];
    const std::string where = "rule " + std::to_string(i + 1) + ": ";
    if (!r.is_object()) return Fail(why, where + "not an object");
    if (!OnlyMembers(r, {"priority", "criteria"}, where, why)) return false;
    QosRule rule;
    uint64_t priority = 0;
    if (!GetUnsigned(r, "priority", 7, &priority)) return Fail(why, where + "\"priority\" must be 0 to 7");
    rule.priority = static_cast<unsigned>(priority);
    // A missing "criteria" member is read as an empty array, so a rule with just a priority is
    // accepted without criteria.
    const Json* criteria = Member(r, "criteria");
    if (criteria != nullptr && !criteria->is_array())
      return Fail(why, where + "\"criteria\" must be an array");
    const Json none = Json::array();
    const Json& list = criteria != nullptr ? *criteria : none;
    if (list.size() > kQosMaxCriteria) return Fail(why, where + "a rule has at most 4 criteria");
    for (size_t k = 0; k < list.size(); ++k) {
      const Json& c = list[k];
      const std::string at = where + Criterion(k);
      if (!c.is_object()) return Fail(why, at + "not an object");
      // "id" and "level" are allowed but never read; the type comes from "type" alone.
      if (!OnlyMembers(c, {"type", "id", "level", "value"}, at, why)) return false;
      QosCriterion crit;
      std::string type_text;
      uint64_t type_number = 0;
      // "type" is tried first as a number 0-18, then as a string through ParseQosType. type_text
      // keeps a name for the messages below.
      if (GetUnsigned(c, "type", kQosTypes - 1, &type_number)) {
        crit.type = static_cast<unsigned>(type_number);
        type_text = kTypes[crit.type].name;
      } else if (!GetString(c, "type", &type_text) || !ParseQosType(type_text, &crit.type)) {
        return Fail(why, at + "\"type\" must name a classifier type or be 0 to 18");
      }
      const Json* value = Member(c, "value");
      uint64_t n = 0;
      std::string text;
      // A JSON number is allowed only for Number types and must fit the type's size, so 70000 for
      // tcp-dp (max 65535) is refused. Strings go through ParseQosValue for every kind.
      if (value != nullptr && value->is_number()) {
        if (kTypes[crit.type].kind != Kind::Number) return Fail(why, at + "the value of " + type_text + " is a string");
        if (!GetUnsigned(c, "value", MaxOf(kTypes[crit.type].size), &n))
          return Fail(why, at + "the value does not fit " + std::to_string(kTypes[crit.type].size) + " byte(s)");
        crit.value = NumberBytes(n, kTypes[crit.type].size);
      } else if (GetString(c, "value", &text)) {
        if (!ParseQosValue(crit.type, text, &crit.value, why)) return Fail(why, at + *why);
      } else {
        return Fail(why, at + "no \"value\"");
      }
      rule.criteria.push_back(crit);
    }
    // CheckQosRule adds the 16-byte total to the limits checked above.
    if (!CheckQosRule(rule, why)) return Fail(why, where + *why);
    result.push_back(rule);
  }
  *out = result;
  return true;
}

}  // namespace ravctl
