// SPDX-License-Identifier: BSD-3-Clause
// The station's stored QoS rule table (parameter 70) and the per-level
// limits it is checked against (parameters 96-100).
//
// Table entry, 25 bytes, 52 entries back to back:
//   0 in use (0x00) / empty (0xFF) / 0x01 table unreadable | 1 0x34
//   | 2 priority<<5 | 0x18 | 3 0x00 | 4 number of criteria
//   | 5-8 types (unused 0xFF) | 9-24 values (unused 0xFF)
#define RVL_MODULE "core/ravlink_qos_rules"
#include <cstring>

#include "core/platform/platform_log.h"
#include "ravlink.h"

namespace {

constexpr unsigned short kParamTable = 70;
constexpr unsigned short kParamLimit0 = 96;  // 96-100: limits of levels 0-4
constexpr unsigned kLevels = 5;
constexpr unsigned kEntry = 25;
constexpr unsigned kTable = RAVLINK_QOS_MAX_RULES * kEntry;  // 1300
constexpr unsigned kMaxCriteria = 4;
constexpr unsigned kValueBytes = 16;
constexpr uint8_t kUnused = 0xFF;
constexpr uint8_t kPriorityMarks = 0x18;  // bits 4-3 of byte 2

enum : unsigned char {
  kNoRules = 0,
  kNullRules = 1,
  kTooManyRules = 2,
  kLimitUnreadable = 3,  // + level
  kOverLimit = 8,        // + level
  kWritten = 13,
  kNotConfirmed = 14,
};

// Level of a classifier rule type for the limits; -1 for a type outside the
// table, which no limit counts.
int rule_priority_level(unsigned type) {
  static const signed char kLevel[] = {0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3, 4, 4, 4, 4, 0, 0, 2};
  return type < sizeof kLevel ? kLevel[type] : -1;
}

unsigned Clamp(unsigned v, unsigned max) { return v > max ? max : v; }

// One value of a parameter; false unless exactly one arrived.
bool ReadLimit(unsigned short param, uint8_t* limit) {
  tS_APFW_GET_PARAM_Result r{};
  Exec_APFW_GET_PARAM(param, &r);
  const bool ok = r.status == RAVLINK_STATUS_DECODED && r.cnf.NumValues == 1 && r.cnf.Values != nullptr;
  if (ok) *limit = static_cast<uint8_t>(r.cnf.Values[0]);
  if (r.status == RAVLINK_STATUS_DECODED) Free_APFW_GET_PARAM_CNF(&r.cnf);
  return ok;
}

bool WriteTable(const uint8_t* table) {
  const tS_APFW_SET_COMMON_PARAM_REQ req{kParamTable, 1, static_cast<unsigned short>(kTable)};
  tS_APFW_SET_PARAM_Result r{};
  Exec_APFW_SET_U8_PARAM(req, table, &r);
  return r.status == RAVLINK_STATUS_DECODED && r.ResultCode == 0;
}

void PutEntry(uint8_t* e, const st_QoSRuleNoDiag& rule) {
  const unsigned n = Clamp(rule.NumClassifiers, kMaxCriteria);
  e[0] = 0x00;
  e[1] = 0x34;
  e[2] = static_cast<uint8_t>((rule.Priority & 7u) << 5 | kPriorityMarks);
  e[3] = 0x00;
  e[4] = static_cast<uint8_t>(n);
  std::memset(e + 5, kUnused, kMaxCriteria + kValueBytes);
  for (unsigned i = 0; i < n; ++i) e[5 + i] = static_cast<uint8_t>(rule.Types[i]);
  std::memcpy(e + 9, rule.Values, Clamp(rule.NumValues, kValueBytes));
}

}  // namespace

extern "C" {

unsigned char ravlink_SetQoSRules(unsigned char count, const st_QoSRuleNoDiag* rules) {
  if (count == 0) return kNoRules;
  if (rules == nullptr) return kNullRules;
  if (count > RAVLINK_QOS_MAX_RULES) return kTooManyRules;

  uint8_t limits[kLevels];
  for (unsigned level = 0; level < kLevels; ++level) {
    if (!ReadLimit(static_cast<unsigned short>(kParamLimit0 + level), &limits[level]))
      return static_cast<unsigned char>(kLimitUnreadable + level);
  }

  uint8_t table[kTable];
  std::memset(table, kUnused, sizeof table);
  unsigned tally[kLevels] = {};
  for (unsigned i = 0; i < count; ++i) {
    const st_QoSRuleNoDiag& rule = rules[i];
    const unsigned n = Clamp(rule.NumClassifiers, kMaxCriteria);
    for (unsigned k = 0; k < n; ++k) {
      const int level = rule_priority_level(rule.Types[k]);
      if (level >= 0) ++tally[level];
    }
    PutEntry(table + i * kEntry, rule);
  }
  for (unsigned level = 0; level < kLevels; ++level) {
    if (tally[level] > limits[level]) {
      dbg("level %u: %u criteria, limit %u", level, tally[level], limits[level]);
      return static_cast<unsigned char>(kOverLimit + level);
    }
  }
  return WriteTable(table) ? kWritten : kNotConfirmed;
}

unsigned char ravlink_GetQoSRules(unsigned char* count, st_QoSRuleNoDiag* rules) {
  if (rules == nullptr) return 0;
  RVL_ASSERT(count != nullptr);

  tS_APFW_GET_PARAM_Result r{};
  Exec_APFW_GET_PARAM(kParamTable, &r);
  if (r.status != RAVLINK_STATUS_DECODED) return 0;
  uint8_t table[kTable];
  const bool whole = r.cnf.NumValues == kTable && r.cnf.Values != nullptr;
  if (whole)
    for (unsigned i = 0; i < kTable; ++i) table[i] = static_cast<uint8_t>(r.cnf.Values[i]);
  Free_APFW_GET_PARAM_CNF(&r.cnf);
  if (!whole) return 0;

  // Decoded aside, so an unreadable table leaves the caller's records as
  // they were.
  st_QoSRuleNoDiag found[RAVLINK_QOS_MAX_RULES];
  unsigned n = 0;
  for (unsigned i = 0; i < RAVLINK_QOS_MAX_RULES; ++i) {
    const uint8_t* e = table + i * kEntry;
    if (e[0] == kUnused) continue;
    if (e[0] == 0x01 || (e[2] & kPriorityMarks) != kPriorityMarks) return 0;
    // More criteria than a rule holds: the station's table is not ours.
    if (e[4] > kMaxCriteria) return 0;
    st_QoSRuleNoDiag& rule = found[n++];
    rule.Priority = e[2] >> 5;
    rule.NumClassifiers = e[4];
    for (unsigned k = 0; k < kMaxCriteria; ++k) rule.Types[k] = k < e[4] ? e[5 + k] : 255u;
    std::memcpy(rule.Values, e + 9, kValueBytes);
    rule.NumValues = 0;
    for (unsigned k = 0; k < kValueBytes; ++k)
      if (rule.Values[k] != kUnused) ++rule.NumValues;
  }
  if (n != 0) std::memcpy(rules, found, n * sizeof found[0]);
  *count = static_cast<unsigned char>(n);
  return 1;
}

unsigned char ravlink_ClearQoSRules(void) {
  uint8_t table[kTable];
  std::memset(table, kUnused, sizeof table);
  return WriteTable(table) ? 1 : 0;
}

void ravlink_ExtractClassifRule(unsigned char num, const unsigned int types[4], unsigned char numValues,
                                const unsigned char values[16], st_ClassifierRuleValue out[4]) {
  RVL_ASSERT(types != nullptr && values != nullptr && out != nullptr);
  (void)numValues;  // the sizes of the types say where each value ends
  const unsigned n = Clamp(num, kMaxCriteria);
  unsigned pos = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (types[i] == 255) continue;
    // A type without a known size cannot be stepped over.
    if (types[i] > CR_STATION_18) return;
    const unsigned size = ravlink_classifier_size(static_cast<tE_ClassifierRule>(types[i]));
    if (pos + size > kValueBytes) return;
    out[i].Type = types[i];
    out[i].Size = static_cast<unsigned char>(size);
    std::memset(out[i].Value, 0, sizeof out[i].Value);
    std::memcpy(out[i].Value, values + pos, size);
    pos += size;
  }
}

}  // extern "C"
