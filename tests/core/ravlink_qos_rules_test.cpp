// SPDX-License-Identifier: BSD-3-Clause
// The stored QoS rule table against a station that keeps its parameters:
// the table's bytes, the limits, the result codes, reading back, clearing,
// and splitting a rule's values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "core/n3/n3.h"
#include "ravlink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A get is confirmed with type 0xA05D and a set with 0xA059; any other request type goes
// unanswered.
constexpr uint16_t kGetReq = 0xA05C;
constexpr uint16_t kSetReq = 0xA058;

// Answers APFW_GET_PARAM and APFW_SET_PARAM from a parameter store of
// one-byte values.
struct ParamStation {
  // Parameter id to value bytes; operator[] in the hook creates an empty value for an id never
  // set, which is answered as a zero-length value.
  std::map<uint16_t, Bytes> params;
  std::map<uint16_t, bool> silent;     // no answer for this parameter
  std::map<uint16_t, bool> error_cnf;  // error confirmation for this parameter
  // Status byte put in every set confirmation; only 0 makes the hook store the value, so a nonzero
  // code leaves the parameter unchanged.
  uint8_t set_code = 0;
  bool set_silent = false;
  // Ids of every get and set in arrival order, so tests can check which parameters were read and
  // that nothing was written.
  std::vector<uint16_t> gets;
  std::vector<uint16_t> sets;

  // The hook is a plain function, so it reaches the station through this static pointer, set in
  // SetUp and cleared in TearDown.
  static ParamStation*& Current() {
    static ParamStation* s = nullptr;
    return s;
  }

  static bool Hook(TTxPacket& req, TRxPacket& cnf) {
    ParamStation& s = *Current();
    const Bytes& b = req.bytes();
    // The parameter id is the first two request bytes, low byte first; at() throws on a request
    // shorter than two bytes.
    const uint16_t id = static_cast<uint16_t>(b.at(0) | b.at(1) << 8);
    if (req.MMTYPE() == kGetReq) {
      s.gets.push_back(id);
      if (s.silent[id]) return false;
      if (s.error_cnf[id]) {
        cnf.MMTYPE(n3::kMmtypeErrorCnf);
        for (uint8_t x : {1, 2, 3, 4}) cnf.push_back(static_cast<unsigned char>(x));
        return true;
      }
      const Bytes& v = s.params[id];
      cnf.MMTYPE(0xA05D);
      // A get confirmation is a byte 1, the value length pushed as an unsigned short, then the
      // value bytes.
      cnf.push_back(static_cast<unsigned char>(1));
      cnf.push_back(static_cast<unsigned short>(v.size()));
      for (uint8_t x : v) cnf.push_back(static_cast<unsigned char>(x));
      return true;
    }
    if (req.MMTYPE() == kSetReq) {
      s.sets.push_back(id);
      if (s.set_silent) return false;
      // The written value starts at request byte 5, after the two-byte id and three further header
      // bytes.
      if (s.set_code == 0) s.params[id] = Bytes(b.begin() + 5, b.end());
      cnf.MMTYPE(0xA059);
      cnf.push_back(static_cast<unsigned char>(s.set_code));
      return true;
    }
    return false;
  }
};

class QosRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous hook is kept so TearDown can put it back; MMV 1 is set before any exchange.
    ParamStation::Current() = &st_;
    previous_ = n3_set_transaction_hook(&ParamStation::Hook);
    ravlink_set_mmv(1);
    Reset();
  }
  // A station with limits of 10 and an empty table.
  void Reset() {
    st_ = ParamStation{};
    for (uint16_t p = 96; p <= 100; ++p) st_.params[p] = {10};
    st_.params[70] = Bytes(1300, 0xFF);
  }
  void TearDown() override {
    n3_set_transaction_hook(previous_);
    ParamStation::Current() = nullptr;
  }
  Bytes Entry(unsigned i) const {
    const Bytes& t = st_.params.at(70);
    return Bytes(t.begin() + 25 * i, t.begin() + 25 * (i + 1));
  }

  ParamStation st_;
  n3_transaction_fn previous_ = nullptr;
};

// Builds a zeroed rule with type slots past types.size() set to 255; at most 16 value bytes are
// copied, but NumValues holds values.size() even when it is larger.
st_QoSRuleNoDiag Rule(unsigned prio, std::vector<unsigned> types, Bytes values) {
  st_QoSRuleNoDiag r;
  std::memset(&r, 0, sizeof r);
  r.Priority = prio;
  r.NumClassifiers = static_cast<unsigned char>(types.size());
  for (unsigned i = 0; i < 4; ++i) r.Types[i] = i < types.size() ? types[i] : 255;
  r.NumValues = static_cast<unsigned char>(values.size());
  if (!values.empty()) std::memcpy(r.Values, values.data(), values.size() < 16 ? values.size() : 16);
  return r;
}

TEST_F(QosRulesTest, EntryBytesOfOneRule) {
  const st_QoSRuleNoDiag r = Rule(5, {6, 12}, {192, 168, 1, 20, 0x00, 0x50});
  // 13 is the success code; the limits 96 to 100 are all read before the single write of 70.
  ASSERT_EQ(ravlink_SetQoSRules(1, &r), 13);
  EXPECT_EQ(st_.gets, (std::vector<uint16_t>{96, 97, 98, 99, 100}));
  EXPECT_EQ(st_.sets, (std::vector<uint16_t>{70}));
  ASSERT_EQ(st_.params[70].size(), 1300u);
  // Entry layout: bytes 0-1 are 00 34, byte 2 is the priority shifted left by 5 with 0x18 set (5
  // gives 0xA0 | 0x18 = 0xB8), byte 4 the criteria count, bytes 5-8 the types and bytes 9-24 the
  // values, both padded with 0xFF.
  Bytes expect = {0x00, 0x34, 0xB8, 0x00, 0x02, 0x06, 0x0C, 0xFF, 0xFF, 192, 168, 1, 20, 0x00, 0x50};
  expect.resize(25, 0xFF);
  EXPECT_EQ(Entry(0), expect);
  for (unsigned i = 1; i < 52; ++i) EXPECT_EQ(Entry(i), Bytes(25, 0xFF)) << i;
}

// Only the low three bits of the priority are stored.
TEST_F(QosRulesTest, PriorityKeepsThreeBits) {
  const st_QoSRuleNoDiag r[2] = {Rule(7, {}, {}), Rule(9, {}, {})};
  ASSERT_EQ(ravlink_SetQoSRules(2, r), 13);
  // 7 gives 0xE0 | 0x18 = 0xF8; 9 keeps 9 & 7 = 1, giving 0x20 | 0x18 = 0x38.
  EXPECT_EQ(Entry(0)[2], 0xF8);
  EXPECT_EQ(Entry(1)[2], 0x38);
}

// More than 4 criteria or 16 value bytes are taken as 4 and 16: the entry
// never spills into the next one.
TEST_F(QosRulesTest, CriteriaAndValueCountsAreClamped) {
  st_QoSRuleNoDiag r[2] = {Rule(1, {2, 3, 4, 5}, Bytes(16, 0x11)), Rule(2, {2}, {0x22})};
  r[0].NumClassifiers = 9;
  r[0].NumValues = 200;
  ASSERT_EQ(ravlink_SetQoSRules(2, r), 13);
  // The count byte reads 4 and all 16 value bytes are 0x11; the second entry keeps its own count 1
  // and its value at byte 9.
  Bytes expect = {0x00, 0x34, 0x38, 0x00, 0x04, 2, 3, 4, 5};
  expect.resize(25, 0x11);
  EXPECT_EQ(Entry(0), expect);
  EXPECT_EQ(Entry(1)[4], 1);
  EXPECT_EQ(Entry(1)[9], 0x22);
}

TEST_F(QosRulesTest, ResultCodes) {
  const st_QoSRuleNoDiag one = Rule(0, {0}, Bytes(6, 1));
  // Code 0 for no rules, 1 for a null array, 2 for more than the 52 entries the table holds.
  EXPECT_EQ(ravlink_SetQoSRules(0, &one), 0);
  EXPECT_EQ(ravlink_SetQoSRules(1, nullptr), 1);
  std::vector<st_QoSRuleNoDiag> many(53, one);
  EXPECT_EQ(ravlink_SetQoSRules(53, many.data()), 2);
  EXPECT_TRUE(st_.gets.empty());  // nothing asked before these
  EXPECT_TRUE(st_.sets.empty());
}

// Each limit parameter fails in each way in turn: the code names it, and
// nothing is written.
TEST_F(QosRulesTest, UnreadableLimit) {
  const st_QoSRuleNoDiag one = Rule(0, {0}, Bytes(6, 1));
  for (uint16_t p = 96; p <= 100; ++p) {
    for (int how = 0; how < 4; ++how) {
      Reset();
      // Four failures: no answer, an error confirmation, a two-byte value and an empty value; a
      // limit must be exactly one byte.
      switch (how) {
        case 0: st_.silent[p] = true; break;
        case 1: st_.error_cnf[p] = true; break;
        case 2: st_.params[p] = {10, 10}; break;
        default: st_.params[p] = {}; break;
      }
      // Codes run from 3 for parameter 96 to 7 for 100, so 98 failing gives 5; gets.back() shows
      // reading stops at the failed parameter.
      EXPECT_EQ(ravlink_SetQoSRules(1, &one), 3 + (p - 96)) << p << " " << how;
      EXPECT_EQ(st_.gets.back(), p);
      EXPECT_TRUE(st_.sets.empty());
    }
  }
}

TEST_F(QosRulesTest, LimitsPerLevel) {
  struct Case {
    std::vector<std::vector<unsigned>> rules;  // criteria types per rule
    Bytes limits;                              // levels 0-4
    unsigned code;
  };
  // Criteria are tallied per level over all rules; exceeding a level's limit gives 8 plus the
  // level. Here types 0, 16, 17 count at level 0, 2 and 3 at level 1, 4, 5, 8, 9, 18 at level 2,
  // 6, 7, 10, 11 at level 3 and 12 to 15 at level 4, so {4,5,8,9} plus {18} make 5 against a limit
  // of 4, giving 10.
  const Case cases[] = {
      {{{14}}, {10, 10, 10, 10, 0}, 12},
      {{{0}, {17}}, {1, 0, 0, 0, 0}, 8},  // tallied over all rules
      {{{0}, {16}}, {2, 0, 0, 0, 0}, 13},  // at the limit is allowed
      {{{2, 3}}, {9, 1, 9, 9, 9}, 9},
      {{{4, 5, 8, 9}, {18}}, {9, 9, 4, 9, 9}, 10},
      {{{6, 7, 10, 11}}, {9, 9, 9, 3, 9}, 11},
      {{{0}, {2}}, {0, 0, 0, 0, 0}, 8},  // the lowest level is reported first
      {{{12, 13, 14, 15}}, {0, 0, 0, 0, 4}, 13},
  };
  for (const Case& k : cases) {
    // Only the write log is reset; a table written by a passing case stays for the next.
    st_.sets.clear();
    for (unsigned l = 0; l < 5; ++l) st_.params[96 + l] = {k.limits[l]};
    std::vector<st_QoSRuleNoDiag> rules;
    for (const auto& types : k.rules) rules.push_back(Rule(0, types, {}));
    EXPECT_EQ(ravlink_SetQoSRules(static_cast<unsigned char>(rules.size()), rules.data()), k.code);
    EXPECT_EQ(st_.sets.size(), k.code == 13 ? 1u : 0u);
  }
}

TEST_F(QosRulesTest, UnconfirmedWriteIs14) {
  const st_QoSRuleNoDiag one = Rule(0, {2}, {1});
  // A nonzero status in the set confirmation and a missing confirmation both give 14, after the
  // limits have been read.
  st_.set_code = 1;
  EXPECT_EQ(ravlink_SetQoSRules(1, &one), 14);
  st_.set_code = 0;
  st_.set_silent = true;
  EXPECT_EQ(ravlink_SetQoSRules(1, &one), 14);
}

TEST_F(QosRulesTest, WrittenRulesReadBack) {
  std::vector<st_QoSRuleNoDiag> in = {
      Rule(5, {6, 12}, {192, 168, 1, 20, 0x00, 0x50}),
      Rule(0, {}, {}),
      Rule(7, {0, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
      Rule(3, {10}, Bytes(16, 0x20)),
  };
  ASSERT_EQ(ravlink_SetQoSRules(static_cast<unsigned char>(in.size()), in.data()), 13);
  st_QoSRuleNoDiag out[52];
  std::memset(out, 0, sizeof out);
  unsigned char count = 0;
  ASSERT_EQ(ravlink_GetQoSRules(&count, out), 1);
  ASSERT_EQ(count, in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].Priority, in[i].Priority) << i;
    EXPECT_EQ(out[i].NumClassifiers, in[i].NumClassifiers) << i;
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(out[i].Types[k], in[i].Types[k]) << i;
    EXPECT_EQ(out[i].NumValues, in[i].NumValues) << i;
    EXPECT_EQ(std::memcmp(out[i].Values, in[i].Values, in[i].NumValues), 0) << i;
    // Value bytes past NumValues come back as 0xFF, the table's filler, not as the zeros Rule
    // wrote.
    for (unsigned k = in[i].NumValues; k < 16; ++k) EXPECT_EQ(out[i].Values[k], 0xFF) << i;
  }
}

Bytes UsedEntry(uint8_t number) {
  // A used entry with priority 2 (0x58 is 2 << 5 | 0x18), the given count in byte 4, types 2, 3,
  // 12, 13 and values 01, FF, 02 followed by 0xFF.
  Bytes e = {0x00, 0x34, 0x58, 0x00, number, 0x02, 0x03, 0x0C, 0x0D, 0x01, 0xFF, 0x02};
  e.resize(25, 0xFF);
  return e;
}

TEST_F(QosRulesTest, OneUsedEntryAmongEmptyOnes) {
  Bytes t(1300, 0xFF);
  const Bytes e = UsedEntry(2);
  // The entry sits in slot 10, yet the rule comes out at out[0]: reading packs used entries to the
  // front.
  std::copy(e.begin(), e.end(), t.begin() + 25 * 10);
  st_.params[70] = t;
  st_QoSRuleNoDiag out[52];
  unsigned char count = 99;
  ASSERT_EQ(ravlink_GetQoSRules(&count, out), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].Priority, 2u);
  EXPECT_EQ(out[0].NumClassifiers, 2);
  EXPECT_EQ(out[0].Types[0], 2u);
  EXPECT_EQ(out[0].Types[1], 3u);
  EXPECT_EQ(out[0].Types[2], 255u);  // beyond the number, whatever the entry holds
  EXPECT_EQ(out[0].Types[3], 255u);
  EXPECT_EQ(out[0].NumValues, 2);  // the bytes that are not 0xFF
  EXPECT_EQ(out[0].Values[0], 0x01);
  // Values keeps positions: the 0xFF at index 1 is not squeezed out, so 0x02 stays at Values[2].
  EXPECT_EQ(out[0].Values[2], 0x02);
}

TEST_F(QosRulesTest, EmptyTableIsCount0) {
  st_QoSRuleNoDiag out[52];
  unsigned char count = 99;
  ASSERT_EQ(ravlink_GetQoSRules(&count, out), 1);
  EXPECT_EQ(count, 0);
}

// Unreadable tables return 0 and leave count and rules as they were.
TEST_F(QosRulesTest, UnreadableTables) {
  struct Case {
    const char* what;
    std::function<void(ParamStation&)> spoil;
  };
  const auto put = [](ParamStation& s, unsigned i, Bytes e) {
    std::copy(e.begin(), e.end(), s.params[70].begin() + 25 * i);
  };
  // A table of 1299 or 1301 bytes, an entry starting 0x01, a damaged priority byte or a count
  // above 4 each fails the whole read.
  const Case cases[] = {
      {"no answer", [](ParamStation& s) { s.silent[70] = true; }},
      {"error confirmation", [](ParamStation& s) { s.error_cnf[70] = true; }},
      {"1299 values", [](ParamStation& s) { s.params[70].resize(1299); }},
      {"1301 values", [](ParamStation& s) { s.params[70].resize(1301, 0xFF); }},
      {"entry marked 0x01", [&](ParamStation& s) { put(s, 51, {0x01}); }},
      {"priority marks missing",
       [&](ParamStation& s) {
         Bytes e = UsedEntry(1);
         // Clearing 0x08 from 0x58 keeps the priority but removes a bit every written entry has in
         // byte 2.
         e[2] = 0x50;
         put(s, 3, e);
       }},
      // A station's entry with more criteria than a rule holds.
      {"5 criteria", [&](ParamStation& s) { put(s, 0, UsedEntry(5)); }},
      {"255 criteria", [&](ParamStation& s) { put(s, 7, UsedEntry(255)); }},
  };
  for (const Case& k : cases) {
    Reset();
    k.spoil(st_);
    st_QoSRuleNoDiag out[52];
    // The 0xA5 fill and count 99 show that a failed read writes nothing back.
    std::memset(out, 0xA5, sizeof out);
    unsigned char count = 99;
    EXPECT_EQ(ravlink_GetQoSRules(&count, out), 0) << k.what;
    EXPECT_EQ(count, 99) << k.what;
    EXPECT_EQ(out[0].NumClassifiers, 0xA5) << k.what;
  }
  unsigned char count = 0;
  EXPECT_EQ(ravlink_GetQoSRules(&count, nullptr), 0);
}

// Clearing writes 1300 bytes of 0xFF as parameter 70 and returns 1; a refused or unanswered write
// returns 0.
TEST_F(QosRulesTest, ClearWritesAnEmptyTable) {
  const st_QoSRuleNoDiag one = Rule(0, {2}, {1});
  ASSERT_EQ(ravlink_SetQoSRules(1, &one), 13);
  ASSERT_EQ(ravlink_ClearQoSRules(), 1);
  EXPECT_EQ(st_.params[70], Bytes(1300, 0xFF));
  unsigned char count = 9;
  st_QoSRuleNoDiag out[52];
  ASSERT_EQ(ravlink_GetQoSRules(&count, out), 1);
  EXPECT_EQ(count, 0);
  st_.set_code = 1;
  EXPECT_EQ(ravlink_ClearQoSRules(), 0);
  // set_silent is checked first in the hook, so this write goes unanswered although set_code is
  // still 1.
  st_.set_silent = true;
  EXPECT_EQ(ravlink_ClearQoSRules(), 0);
}

// One split: types[i] with sizes[i] bytes taken from offset from[i] of the values; -1 marks an out
// entry that must stay untouched.
struct ExtractCase {
  const char* what;
  unsigned char num;
  unsigned types[4];
  std::vector<int> sizes;  // per out entry: its size, or -1 untouched
  std::vector<int> from;   // per out entry: offset of its value in the values
};

TEST(ExtractClassifRuleTest, SplitsValuesBySizeOfType) {
  // In these cases type 0 takes 6 bytes, 2, 4 and 18 take 1, 3 and 12 take 2, 6 takes 4, 9 takes 3
  // and 11 takes 16. A 255 slot stays untouched and does not move the offset, so type 12 in the
  // first case reads from 4; type 10 after type 0 would pass byte 16, so splitting stops there.
  const ExtractCase cases[] = {
      {"skips 255", 3, {6, 255, 12, 255}, {4, -1, 2, -1}, {0, 0, 4, 0}},
      {"all four", 4, {2, 3, 4, 9}, {1, 2, 1, 3}, {0, 1, 3, 4}},
      {"only num criteria", 1, {0, 0, 0, 0}, {6, -1, -1, -1}, {0, 0, 0, 0}},
      {"num above 4 taken as 4", 200, {0, 6, 12, 18}, {6, 4, 2, 1}, {0, 6, 10, 12}},
      {"16 bytes fit", 2, {11, 2, 255, 255}, {16, -1, -1, -1}, {0, 0, 0, 0}},
      {"stops before running past 16", 3, {0, 10, 2, 255}, {6, -1, -1, -1}, {0, 0, 0, 0}},
      {"stops at an unknown type", 3, {2, 40, 2, 255}, {1, -1, -1, -1}, {0, 0, 0, 0}},
  };
  unsigned char values[16];
  // Distinct bytes 0x10 to 0x1F, so a wrong offset shows in the copied value.
  for (unsigned i = 0; i < 16; ++i) values[i] = static_cast<unsigned char>(0x10 + i);
  for (const ExtractCase& k : cases) {
    st_ClassifierRuleValue out[4];
    std::memset(out, 0xA5, sizeof out);
    ravlink_ExtractClassifRule(k.num, k.types, 16, values, out);
    for (unsigned i = 0; i < 4; ++i) {
      if (k.sizes[i] < 0) {
        EXPECT_EQ(out[i].Type, 0xA5A5A5A5u) << k.what << " " << i;
        EXPECT_EQ(out[i].Size, 0xA5) << k.what << " " << i;
        continue;
      }
      EXPECT_EQ(out[i].Type, k.types[i]) << k.what << " " << i;
      EXPECT_EQ(out[i].Size, k.sizes[i]) << k.what << " " << i;
      // Bytes past Size must be zero, so each value is compared over all 16 bytes.
      unsigned char expect[16] = {};
      std::memcpy(expect, values + k.from[i], static_cast<size_t>(k.sizes[i]));
      EXPECT_EQ(std::memcmp(out[i].Value, expect, 16), 0) << k.what << " " << i;
    }
  }
}

}  // namespace
