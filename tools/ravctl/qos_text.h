// SPDX-License-Identifier: BSD-3-Clause
// The station's stored QoS rules as ravctl shows and reads them: classifier
// type names, value texts, command-line rule specs and the JSON form that
// `qos get --json` prints and `qos set` reads back. No library calls here;
// main.cpp packs these rules into the library's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json_text.h"

namespace ravctl {

constexpr size_t kQosMaxRules = 52;
constexpr size_t kQosMaxCriteria = 4;
constexpr size_t kQosValueBytes = 16;  // a rule's criteria share them
constexpr unsigned kQosTypes = 19;     // classifier types 0-18
constexpr unsigned kQosLevels = 5;     // limit levels 0-4

struct QosCriterion {
  unsigned type = 0;
  std::vector<uint8_t> value;  // the type's size in bytes, numbers big-endian
  bool decoded = true;         // false: a type or position the values cannot be split at
};

struct QosRule {
  unsigned priority = 0;  // 0-7
  std::vector<QosCriterion> criteria;
};

// "ipv4-sa" for 6; null for a type above 18.
const char* QosTypeName(unsigned type);
// A name (any case) or a number 0-18.
bool ParseQosType(const std::string& text, unsigned* type);
// Value bytes of a type 0-18.
unsigned QosTypeSize(unsigned type);
// The limit level (0-4) a criterion of that type counts against.
unsigned QosTypeLevel(unsigned type);

// The value as text: MAC, dotted IPv4, IPv6, hex for the station-defined
// 16 and 17, decimal for numbers.
std::string QosValueText(unsigned type, const std::vector<uint8_t>& value);
// The same, with numbers as JSON numbers.
Json QosValueJson(unsigned type, const std::vector<uint8_t>& value);
// Text in the form QosValueText prints (numbers also as 0x hex).
bool ParseQosValue(unsigned type, const std::string& text, std::vector<uint8_t>* out, std::string* why);

// "PRIORITY[,TYPE=VALUE...]", e.g. "5,ipv4-sa=192.168.1.10,tcp-dp=5004".
bool ParseQosRuleSpec(const std::string& spec, QosRule* out, std::string* why);
// Priority 0-7, at most 4 criteria, decoded, values within 16 bytes.
bool CheckQosRule(const QosRule& rule, std::string* why);
// The criteria's values back to back.
std::vector<uint8_t> PackQosValues(const QosRule& rule);
// Criteria of that level in all rules.
unsigned QosLevelTally(const std::vector<QosRule>& rules, unsigned level);

// One line per rule: "priority 5  ipv4-sa 192.168.1.10, tcp-dp 5004".
std::string QosRuleText(const QosRule& rule);
// [{"priority": 5, "criteria": [{"type": "ipv4-sa", "id": 6, "level": 3,
// "value": "192.168.1.10"}, ...]}, ...]; an undecoded criterion has type and
// value null.
Json QosRulesJson(const std::vector<QosRule>& rules);
// The "rules" array of a document such as `qos get --json` prints; "id" and
// "level" are informative and ignored, other unknown members refused.
bool QosRulesFromJson(const Json& doc, std::vector<QosRule>* out, std::string* why);

}  // namespace ravctl
