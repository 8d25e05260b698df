// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_config.h"

#include <gtest/gtest.h>

namespace {

// One text holds a global seed, a fault line and two station sections. The test checks that hex
// numbers, byte lists and keyed maps land in typed fields; seed 0x10 reads as 16. The second
// station gives only a MAC, so it shows the defaults.
TEST(SimConfig, StationKeysAndDefaults) {
  sim::SimConfig c;
  std::string err;
  ASSERT_TRUE(sim::ParseConfig(R"(
# two stations
seed = 0x10
fault = delay count=2 mmtype=0xA05C delay=50
[station]
mac = 02:00:00:00:00:01   # local
kind = 0
nmk = 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF
led = 0x00600000
refuse_set = 73 74
param.300 = 2:01000200
answer.0xA03C = error
[station]
mac = 02:00:00:00:00:02
)", c, err)) << err;
  EXPECT_EQ(c.seed, 16u);
  ASSERT_EQ(c.faults.size(), 1u);
  EXPECT_EQ(c.faults[0].count, 2u);
  EXPECT_EQ(c.faults[0].delay_ms, 50u);
  ASSERT_EQ(c.stations.size(), 2u);
  const sim::StationConfig& a = c.stations[0];
  EXPECT_EQ(a.kind, 0);
  EXPECT_EQ(a.nmk.size(), 16u);
  EXPECT_EQ(a.nmk[15], 0xFF);
  EXPECT_EQ(a.led, 0x00600000u);
  EXPECT_EQ(a.refuse_set, (std::set<uint16_t>{73, 74}));
  // WIDTH:HEX here is 2:01000200: four hex bytes at width 2 make two values, so count() is 2.
  EXPECT_EQ(a.extra_params.at(300).count(), 2u);
  EXPECT_EQ(a.answers.at(0xA03C).mode, sim::AnswerMode::kError);
  EXPECT_EQ(a.cco, a.mac);  // its own CCo unless told otherwise
  // Unset keys: the factory network of the default password, MMV 1.
  const sim::StationConfig& b = c.stations[1];
  EXPECT_EQ(b.mmv, 1);
  // A station with no nmk key takes its factory key, so the two compare equal.
  EXPECT_EQ(b.nmk, b.factory_nmk);
  EXPECT_EQ(b.nmk[0], 0x50);
  EXPECT_EQ(b.nid.size(), 7u);
}

// Each case gets a fresh config, so no earlier success carries over. The error text is compared
// exactly, so rewording a parser message breaks this test. Errors found only after the whole text
// is read (no section, no mac, duplicate MAC) carry no line number. In the param case, width 3
// cannot divide two hex bytes into whole values.
TEST(SimConfig, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[station]\nmac = 02:00:00:00:00\n", "line 2: bad MAC"},
      {"[station]\nmac = 02:00:00:00:00:01\nnmk = 0011\n", "line 3: nmk needs 16 hex bytes"},
      {"[station]\nmac = 02:00:00:00:00:01\ncolour = red\n", "line 3: unknown station key 'colour'"},
      {"[station]\nmac = 02:00:00:00:00:01\nkind = 300\n", "line 3: bad kind"},
      {"[station]\nmac = 02:00:00:00:00:01\nparam.5 = 3:0102\n", "line 3: param.ID needs WIDTH:HEX with whole values"},
      {"fault = explode\n", "line 1: unknown fault 'explode'"},
      {"just words\n", "line 1: expected key = value"},
      {"seed = 1\n", "no [station] section"},
      {"[station]\nkind = 1\n", "a station has no mac"},
      {"[station]\nmac = 02:00:00:00:00:01\n[station]\nmac = 02:00:00:00:00:01\n",
       "duplicate station MAC 02:00:00:00:00:01"},
  };
  for (const Case& c : cases) {
    sim::SimConfig cfg;
    std::string err;
    EXPECT_FALSE(sim::ParseConfig(c.text, cfg, err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
}

// A spec is a kind word followed by key=value options. The text option keeps its spaces.
TEST(SimConfig, FaultSpecs) {
  sim::FaultSpec f;
  std::string err;
  ASSERT_TRUE(sim::ParseFault("refuse_upgrade block=3 station=02:00:00:00:00:01 text=Flash is busy now", f, err));
  EXPECT_EQ(f.kind, sim::FaultKind::kRefuseUpgrade);
  EXPECT_EQ(f.block, 3);
  EXPECT_FALSE(f.any_station);
  EXPECT_EQ(f.text, "Flash is busy now");
  EXPECT_EQ(f.count, 1u);  // one injection unless told otherwise
  // f is reused, so this parse must set the rate fields itself, whatever the first spec left.
  ASSERT_TRUE(sim::ParseFault("bad_crc rate=0.25", f, err));
  EXPECT_TRUE(f.by_rate);
  EXPECT_DOUBLE_EQ(f.rate, 0.25);
  // These are rejected: a rate above 1, a negative count, an mmtype above 16 bits, an unknown key,
  // a bare word and an empty spec.
  for (const char* bad : {"drop rate=1.5", "drop count=-1", "drop mmtype=0x10000", "drop colour=red", "drop 3", ""})
    EXPECT_FALSE(sim::ParseFault(bad, f, err)) << bad;
}

}  // namespace
