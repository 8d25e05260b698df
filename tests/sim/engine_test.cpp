// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim/sim_test_util.h"

namespace {

using sim::Bytes;
using simtest::Mac6;

// Station 1 sets most keys and names station 3 as its CCo. Station 2 has its own password and
// canned answers for two MMTYPEs. Station 3 cuts parameter 74 to 8 values. The seed fixes the
// fault-rate draws. restart_silence_ms sets how long a restarted station stays quiet: a restart at
// 1000 ms stays silent through 2999 and answers again at 3000.
const char kStations[] = R"(
seed = 11
restart_silence_ms = 2000
[station]
mac = 02:00:00:00:00:01
kind = 1
text = LOCAL
mmv = 1
firmware = V0.2.0.5RD200v2-NA-SIM
name = Living room
nmk = 00112233445566778899AABBCCDDEEFF
nid = 01020304050607
led = 0x00400000
cco = 02:00:00:00:00:03
refuse_set = 99
refuse_code = 1
factory_name = PLC
[station]
mac = 02:00:00:00:00:02
kind = 2
text = REMOTE
mmv = 2
nid = 01020304050607
password = another password
answer.0xA024 = 0102
answer.0xA04C = ignore
[station]
mac = 02:00:00:00:00:03
kind = 2
mmv = 2
nmk = 00112233445566778899AABBCCDDEEFF
short_param.74 = 8
)";

// The host address. Every answer checked in these tests must be sent back to it.
const Mac6 kHost = {0x02, 0x99, 0, 0, 0, 0x10};
const Mac6 kSta1 = {0x02, 0, 0, 0, 0, 0x01};
const Mac6 kSta2 = {0x02, 0, 0, 0, 0, 0x02};
const Mac6 kSta3 = {0x02, 0, 0, 0, 0, 0x03};
// Ask derives its default key from this password. Stations 1 and 3 set no password and answer
// requests under this key.
const char kWizardPassword[] = "Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node";

// Writes 16 bits low byte first: Le16(74) gives {0x4A, 0x00}. Parameter IDs go this way in request
// bodies. UpgradeReq writes lengths and block numbers high byte first.
Bytes Le16(uint16_t v) { return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

class SimEngine : public ::testing::Test {
 public:
  // Each test starts from a freshly parsed config and a new simulator. The ASSERT stops the test
  // at once if kStations no longer parses.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(sim::ParseConfig(kStations, cfg, err)) << err;
    Reset();
  }
  // A new Simulator built from the same cfg starts station state, armed faults and the seeded
  // random draws over. The fault-rate test depends on that.
  void Reset() { simulator.reset(new sim::Simulator(cfg)); }

  // Hands one raw frame to the simulator at time now, in milliseconds, and returns every frame it
  // emits. An empty vector means the station stayed silent.
  std::vector<sim::OutFrame> Send(const Bytes& frame, uint64_t now = 1000) {
    std::vector<sim::OutFrame> out;
    simulator->OnFrame(frame.data(), frame.size(), now, out);
    return out;
  }
  // One request to a station; the answers decoded.
  std::vector<simtest::Decoded> Ask(const Mac6& sta, uint8_t mmv, uint16_t mmtype, uint8_t id, const Bytes& body,
                                    uint64_t now = 1000, const std::string& pw = kWizardPassword) {
    // Each emitted frame must go from the station to the host and be at least 60 bytes, the
    // Ethernet minimum without FCS. It is then decrypted and decoded with the same key that
    // encrypted the request.
    Bytes key = simtest::KeyFromPassword(pw);
    std::vector<simtest::Decoded> r;
    for (const sim::OutFrame& f : Send(simtest::VendorRequest(sta, kHost, mmv, mmtype, id, body, key), now)) {
      EXPECT_EQ(Bytes(f.bytes.begin(), f.bytes.begin() + 6), Bytes(kHost.begin(), kHost.end()));
      EXPECT_EQ(Bytes(f.bytes.begin() + 6, f.bytes.begin() + 12), Bytes(sta.begin(), sta.end()));
      EXPECT_GE(f.bytes.size(), 60u);
      r.push_back(simtest::DecodeVendor(f.bytes, key));
    }
    return r;
  }
  // Expects exactly one answer. On failure it returns an empty Decoded rather than reading past
  // the end, so the test goes on and reports further failures.
  simtest::Decoded AskOne(const Mac6& sta, uint8_t mmv, uint16_t mmtype, uint8_t id, const Bytes& body,
                          uint64_t now = 1000) {
    std::vector<simtest::Decoded> r = Ask(sta, mmv, mmtype, id, body, now);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? simtest::Decoded() : r[0];
  }
  // Faults are armed through the text command interface: "fault " followed by a ParseFault spec.
  // The time and any frames emitted are not used.
  void Arm(const std::string& fault) {
    std::vector<sim::OutFrame> out;
    std::string msg;
    ASSERT_TRUE(simulator->Command("fault " + fault, 0, out, msg)) << msg;
  }
  // Byte 0 is zero, bytes 1-2 hold the data length high byte first, byte 3 is zero and byte 4 is
  // the operation. Next comes the block number, high byte first, unless block is negative, then
  // the data. UpgradeReq(4, 1, 512 bytes) gives 00 02 00 00 04 00 01 followed by the 512 bytes.
  // Operation 2 opens a section named by its data; operation 4 carries a block.
  Bytes UpgradeReq(uint16_t op, int block, const Bytes& data) {
    Bytes b{0, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size()), 0,
            static_cast<uint8_t>(op)};
    if (block >= 0) {
      b.push_back(static_cast<uint8_t>(block >> 8));
      b.push_back(static_cast<uint8_t>(block));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }

  sim::SimConfig cfg;
  std::unique_ptr<sim::Simulator> simulator;
};

// All three stations answer one broadcast, in config order. In each reply, bytes 12-13 hold
// ethertype 8912, byte 14 the station's MMV, bytes 15-16 MMTYPE A071 low byte first, byte 23 the
// kind and byte 24 the length of the text that follows. Station 3 sets no text, so its length is
// 0.
TEST_F(SimEngine, DiscoveryRequestGetsOneReplyPerStation) {
  // 60-byte request: broadcast, 8912, MMV 1, A070, FMI 0, OUI, 01, signature, zeros.
  Bytes req = simtest::Header({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kHost, 0x8912, 1, 0xA070, true);
  req.push_back(0x01);
  req.insert(req.end(), sim::kDiscoverySignature, sim::kDiscoverySignature + 16);
  // Pads the request to the 60-byte Ethernet minimum, as a real frame would arrive.
  req.resize(60, 0);
  std::vector<sim::OutFrame> out = Send(req);
  ASSERT_EQ(out.size(), 3u);
  struct Want {
    Mac6 mac;
    uint8_t mmv, kind;
    std::string text;
  } want[] = {{kSta1, 1, 1, "LOCAL"}, {kSta2, 2, 2, "REMOTE"}, {kSta3, 2, 2, ""}};
  for (size_t i = 0; i < 3; ++i) {
    const Bytes& f = out[i].bytes;
    ASSERT_GE(f.size(), 60u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), Bytes(kHost.begin(), kHost.end()));
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), Bytes(want[i].mac.begin(), want[i].mac.end()));
    EXPECT_EQ(f[12], 0x89);
    EXPECT_EQ(f[13], 0x12);
    EXPECT_EQ(f[14], want[i].mmv);
    EXPECT_EQ(f[15], 0x71);
    EXPECT_EQ(f[16], 0xA0);
    EXPECT_EQ(f[23], want[i].kind);
    ASSERT_EQ(f[24], want[i].text.size());
    EXPECT_EQ(std::string(f.begin() + 25, f.begin() + 25 + f[24]), want[i].text);
  }
  // A request without the signature is no discovery.
  req[30] ^= 1;
  EXPECT_TRUE(Send(req).empty());
}

// Runs GetAndSetRoundTrip once at MMV 1 and once at MMV 2.
class SimParams : public SimEngine, public ::testing::WithParamInterface<uint8_t> {};

// Reading parameter 74 returns width 1, count 16 (16, 0 low byte first), then station 1's
// configured nmk. So the parameter and the config key share storage. The test then writes
// parameter 122, gets status 0, and reads the same bytes back.
TEST_P(SimParams, GetAndSetRoundTrip) {
  const uint8_t mmv = GetParam();
  simtest::Decoded d = AskOne(kSta1, mmv, 0xA05C, 7, Le16(74));
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.crc_ok);
  EXPECT_EQ(d.mmv, mmv);
  EXPECT_EQ(d.mmtype, 0xA05D);
  EXPECT_EQ(d.id, 7);
  ASSERT_GE(d.body.size(), 19u);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 19),
            (Bytes{1, 16, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                   0xEE, 0xFF}));

  // A set body holds the parameter ID, the width, the count (both 16-bit values low byte first),
  // then the values. Here the width is 4, the count is 1, and the value is 0x12345678 stored low
  // byte first.
  Bytes set = Le16(122);
  set.push_back(4);
  set.push_back(1);
  set.push_back(0);
  set.insert(set.end(), {0x78, 0x56, 0x34, 0x12});
  d = AskOne(kSta1, mmv, 0xA058, 8, set);
  EXPECT_EQ(d.mmtype, 0xA059);
  EXPECT_EQ(d.id, 8);
  ASSERT_FALSE(d.body.empty());
  EXPECT_EQ(d.body[0], 0);
  d = AskOne(kSta1, mmv, 0xA05C, 9, Le16(122));
  ASSERT_GE(d.body.size(), 7u);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 7), (Bytes{4, 1, 0, 0x78, 0x56, 0x34, 0x12}));
  // Answers at MMV 2 may carry trailing bytes, so only MMV 1 is held to the exact size.
  if (mmv == 1) {
    EXPECT_EQ(d.body.size(), 7u);
  }
}

// Names the instances Mmv1 and Mmv2 instead of numeric suffixes.
INSTANTIATE_TEST_SUITE_P(Mmv, SimParams, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "Mmv" + std::to_string(i.param); });

// Each refusal is still an A059 confirmation with a single status byte, not an A069 error.
// Parameter 99 is in refuse_set and answers with refuse_code 1. Parameter 74 has width 1 and
// parameter 73 holds 7 values, so those bodies mismatch. The MMV 1 case differs from the accepted
// last case only by one trailing byte.
TEST_F(SimEngine, SetParamRefusals) {
  struct Case {
    const char* what;
    Bytes body;
    uint8_t code;
  } cases[] = {
      {"configured refusal", {99, 0, 1, 1, 0, 5}, 1},
      {"width differs", {74, 0, 2, 16, 0}, 1},
      {"count differs", {73, 0, 1, 6, 0, 1, 2, 3, 4, 5, 6}, 1},
      {"no values", {73, 0, 1, 0, 0}, 1},
      {"values missing", {73, 0, 1, 7, 0, 1, 2, 3}, 1},
      {"unknown parameter", {200, 0, 1, 1, 0, 5}, 1},
      {"extra byte at MMV 1", {96, 0, 1, 1, 0, 5, 6}, 1},
      {"limit 96", {96, 0, 1, 1, 0, 5}, 0},
  };
  for (const Case& c : cases) {
    simtest::Decoded d = AskOne(kSta1, 1, 0xA058, 3, c.body);
    EXPECT_EQ(d.mmtype, 0xA059) << c.what;
    ASSERT_EQ(d.body.size(), 1u) << c.what;
    EXPECT_EQ(d.body[0], c.code) << c.what;
  }
}

// At MMV 2 an error is A069 with its body starting with a code, a zero byte, then the request's
// MMTYPE low byte first. Code 3 marks an unknown parameter and code 1 a message with no handler.
// The canned answers come from station 2's answer.0xA024 and answer.0xA04C keys.
TEST_F(SimEngine, ErrorConfirmationsAndCannedAnswers) {
  simtest::Decoded d = AskOne(kSta2, 2, 0xA05C, 1, Le16(201));  // unknown parameter
  EXPECT_EQ(d.mmtype, 0xA069);
  EXPECT_EQ(d.id, 1);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 4), (Bytes{3, 0, 0x5C, 0xA0}));
  d = AskOne(kSta2, 2, 0xA03C, 2, {});  // no handler
  EXPECT_EQ(d.mmtype, 0xA069);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 4), (Bytes{1, 0, 0x3C, 0xA0}));
  d = AskOne(kSta2, 2, 0xA024, 3, {});  // configured payload
  EXPECT_EQ(d.mmtype, 0xA025);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 2), (Bytes{1, 2}));
  EXPECT_TRUE(Ask(kSta2, 2, 0xA04C, 4, {}).empty());  // configured silence
}

TEST_F(SimEngine, EncryptedRequestNeedsTheStationKey) {
  // Station 2 has another password: a request under the wizard's key fails its CRC there.
  EXPECT_TRUE(Ask(kSta2, 1, 0xA05C, 1, Le16(74)).empty());
  EXPECT_EQ(simulator->stations()[1].counters.count("requests"), 0u);
  EXPECT_EQ(Ask(kSta2, 1, 0xA05C, 1, Le16(74), 1000, "another password").size(), 1u);
  // A request with a wrong CRC is not answered.
  Bytes key = simtest::KeyFromPassword(kWizardPassword);
  // The final true makes VendorRequest emit a bad CRC; the station ignores it even though the key
  // is right.
  EXPECT_TRUE(Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA05C, 1, Le16(74), key, true)).empty());
}

// Request body {0, 1} returns status 1, then the configured NID at bytes 1-7 and station 1's
// configured CCo (station 3) at bytes 11-16. At MMV 1 the answer is exactly 20 bytes.
TEST_F(SimEngine, NwInfoCarriesTheCcoAddress) {
  for (uint8_t mmv : {1, 2}) {
    simtest::Decoded d = AskOne(kSta1, mmv, 0xA028, 5, {0, 1});
    EXPECT_EQ(d.mmtype, 0xA029);
    ASSERT_GE(d.body.size(), 20u);
    if (mmv == 1) {
      EXPECT_EQ(d.body.size(), 20u);
    }
    EXPECT_EQ(d.body[0], 1);
    EXPECT_EQ(Bytes(d.body.begin() + 1, d.body.begin() + 8), (Bytes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Bytes(d.body.begin() + 11, d.body.begin() + 17), Bytes(kSta3.begin(), kSta3.end()));
  }
}

// A restart at 1000 ms is confirmed with status 0. With restart_silence_ms 2000 the station
// ignores requests at 1500 and 2999 and answers from 3000. The silence holds only for the
// restarted station.
TEST_F(SimEngine, RestartThenSilence) {
  simtest::Decoded d = AskOne(kSta1, 2, 0xA020, 1, {}, 1000);
  EXPECT_EQ(d.mmtype, 0xA021);
  EXPECT_EQ(d.body[0], 0);
  EXPECT_TRUE(Ask(kSta1, 2, 0xA05C, 2, Le16(74), 1500).empty());
  EXPECT_TRUE(Ask(kSta1, 2, 0xA05C, 2, Le16(74), 2999).empty());
  EXPECT_EQ(Ask(kSta2, 2, 0xA05C, 2, Le16(74), 1500).size(), 1u);  // the others still answer
  EXPECT_EQ(Ask(kSta1, 2, 0xA05C, 2, Le16(74), 3000).size(), 1u);
}

// Opening a section confirms with length 0, op 3 and block 0. Each block is confirmed with its
// number. A repeated block number is confirmed again but neither stored twice nor counted as a new
// block; it adds to retransmits. A block shorter than 512 bytes closes the section, so 512 + 100
// gives size 612.
TEST_F(SimEngine, UpgradeStoresBlocksOnceAndEndsOnShortBlock) {
  char dir[] = "/tmp/simsectionsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Completed sections are written to files in this directory.
  simulator->SetSectionsDir(dir);
  const std::string key = "binimage";
  simtest::Decoded d = AskOne(kSta1, 1, 0xA050, 1, UpgradeReq(2, -1, Bytes(key.begin(), key.end())));
  EXPECT_EQ(d.mmtype, 0xA051);
  EXPECT_EQ(d.body, (Bytes{0, 0, 0, 0, 3, 0, 0}));
  Bytes b1(512, 0x11), b2(100, 0x22);
  d = AskOne(kSta1, 1, 0xA050, 2, UpgradeReq(4, 1, b1));
  EXPECT_EQ(d.body, (Bytes{0, 0, 0, 0, 3, 0, 1}));
  d = AskOne(kSta1, 1, 0xA050, 2, UpgradeReq(4, 1, b1));  // its confirmation was lost
  EXPECT_EQ(d.body, (Bytes{0, 0, 0, 0, 3, 0, 1}));
  d = AskOne(kSta1, 1, 0xA050, 3, UpgradeReq(4, 2, b2));
  EXPECT_EQ(d.body, (Bytes{0, 0, 0, 0, 3, 0, 2}));
  d = AskOne(kSta1, 1, 0xA050, 3, UpgradeReq(4, 2, b2));  // the last one again
  EXPECT_EQ(d.body, (Bytes{0, 0, 0, 0, 3, 0, 2}));

  const sim::Station& st = simulator->stations()[0];
  const sim::Section& s = st.sections.at(key);
  Bytes all = b1;
  all.insert(all.end(), b2.begin(), b2.end());
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(s.data, all);
  EXPECT_EQ(s.blocks, 2u);
  EXPECT_EQ(s.retransmits, 2u);
  std::string json = simulator->StateJson(1000);
  EXPECT_NE(json.find("\"key\":\"binimage\",\"size\":612,\"sha256\":\"" + sim::Sha256Hex(all) + "\""),
            std::string::npos)
      << json;

  // The completed section is also on disk, and the state on request.
  const std::string file = std::string(dir) + "/020000000001-binimage.bin";
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), all);
  std::vector<sim::OutFrame> out;
  std::string msg, state = std::string(dir) + "/state.json";
  // The state command writes the same JSON that StateJson returns for the same time.
  ASSERT_TRUE(simulator->Command("state " + state, 1000, out, msg)) << msg;
  std::ifstream sj(state);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(sj)), std::istreambuf_iterator<char>()), json);
  std::remove(file.c_str());
  std::remove(state.c_str());
  rmdir(dir);
}

TEST_F(SimEngine, UpgradeRefusesWhatItCannotTake) {
  // Decodes a confirmation as "op:text". Bytes 1-2 hold the text length and bytes 3-4 the
  // operation, both high byte first, and the text starts at byte 7. Op 3 accepts with no text; op
  // 5 refuses with a reason.
  auto op_text = [](const simtest::Decoded& d) {
    EXPECT_EQ(d.mmtype, 0xA051);
    if (d.body.size() < 7) return std::string("short");
    size_t n = d.body[1] << 8 | d.body[2];
    EXPECT_EQ(d.body.size(), 7 + n);
    return std::to_string(d.body[3] << 8 | d.body[4]) + ":" + std::string(d.body.begin() + 7, d.body.end());
  };
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 1, UpgradeReq(4, 1, Bytes(512, 0)))), "5:no transfer started");
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 2, UpgradeReq(2, -1, Bytes{'x'}))), "5:unknown section");
  const std::string key = "microcode";
  // Unlike "x", "microcode" is a section key the station takes.
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 3, UpgradeReq(2, -1, Bytes(key.begin(), key.end())))), "3:");
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 4, UpgradeReq(4, 2, Bytes(512, 0)))), "5:unexpected block");
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 5, UpgradeReq(2, -1, Bytes(key.begin(), key.end())))), "3:");
  // A 513-byte block is longer than the 512 a block may carry, so it is malformed rather than a
  // final short block.
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 6, UpgradeReq(4, 1, Bytes(513, 0)))), "5:malformed block");
  // The fault lets the reopened section and block 1 through, then refuses block 2 with its own
  // text, so the section stays incomplete.
  Arm("refuse_upgrade block=2 text=Flash busy");
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 7, UpgradeReq(2, -1, Bytes(key.begin(), key.end())))), "3:");
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 8, UpgradeReq(4, 1, Bytes(512, 0)))), "3:");
  EXPECT_EQ(op_text(AskOne(kSta1, 1, 0xA050, 9, UpgradeReq(4, 2, Bytes(512, 0)))), "5:Flash busy");
  EXPECT_FALSE(simulator->stations()[0].sections.at(key).complete);
}

// short_param.74 = 8 makes station 3 report only 8 values of parameter 74; the answer holds width
// 1, count 8, then the first 8 nmk bytes. Any bytes after them must be zero.
TEST_F(SimEngine, ShortParameterAnswerCountsOnlyItsValues) {
  // Width 1, eight values, then the first eight key bytes; nothing more.
  simtest::Decoded d = AskOne(kSta3, 2, 0xA05C, 1, Le16(74));
  EXPECT_EQ(d.mmtype, 0xA05D);
  const Bytes head{1, 8, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  ASSERT_GE(d.body.size(), head.size());
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + static_cast<long>(head.size())), head);
  for (size_t i = head.size(); i < d.body.size(); ++i) EXPECT_EQ(d.body[i], 0) << "padding at " << i;
  // Only that parameter of that station is cut.
  d = AskOne(kSta3, 2, 0xA05C, 2, Le16(73));
  ASSERT_GE(d.body.size(), 3u);
  EXPECT_EQ(d.body[1], 7);
  // The stored parameter keeps all 16 bytes; only the answer is cut.
  EXPECT_EQ(simulator->stations()[2].params.at(74).data.size(), 16u);
}

// The ignore fault matches only block 2 of A050 at station 1, and count=3 swallows three requests.
// Block 1 and a parameter read are answered. The fourth block-2 request is accepted (op 3), and
// blocks == 2 shows the ignored requests stored nothing.
TEST_F(SimEngine, IgnoreNarrowedToABlockSilencesThatBlockOnly) {
  const std::string key = "binimage";
  Arm("ignore count=3 mmtype=0xA050 station=02:00:00:00:00:01 block=2");
  EXPECT_EQ(AskOne(kSta1, 2, 0xA050, 1, UpgradeReq(2, -1, Bytes(key.begin(), key.end()))).body[4], 3);
  EXPECT_EQ(AskOne(kSta1, 2, 0xA050, 2, UpgradeReq(4, 1, Bytes(512, 1))).body[4], 3);
  // Block 2 and its repetitions get no answer while the count lasts.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Ask(kSta1, 2, 0xA050, 3, UpgradeReq(4, 2, Bytes(512, 2))).empty());
  // Other requests of the station are answered all along.
  EXPECT_EQ(AskOne(kSta1, 2, 0xA05C, 4, Le16(73)).mmtype, 0xA05D);
  EXPECT_EQ(AskOne(kSta1, 2, 0xA050, 5, UpgradeReq(4, 2, Bytes(512, 2))).body[4], 3);
  EXPECT_EQ(simulator->stations()[0].sections.at(key).blocks, 2u);
}

// Completing a "paramconfig00" section, here one full block then an empty one, restores the
// factory settings. Parameter 74 takes the factory key and 73 no longer holds the configured NID.
// 122 becomes zero and the name becomes factory_name. The firmware text is unchanged.
TEST_F(SimEngine, ParameterFileRestoresFactorySettings) {
  const std::string key = "paramconfig00";
  AskOne(kSta1, 2, 0xA050, 1, UpgradeReq(2, -1, Bytes(key.begin(), key.end())));
  AskOne(kSta1, 2, 0xA050, 2, UpgradeReq(4, 1, Bytes(512, 0x33)));
  const sim::Station& st = simulator->stations()[0];
  EXPECT_EQ(st.DeviceName(), "Living room");  // not before the transfer is complete
  AskOne(kSta1, 2, 0xA050, 3, UpgradeReq(4, 2, {}));  // empty last block
  EXPECT_TRUE(st.sections.at(key).complete);
  EXPECT_EQ(st.sections.at(key).data.size(), 512u);
  EXPECT_EQ(st.params.at(74).data, simtest::Bytes({0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70, 0x40, 0x78, 0x4D,
                                                   0xF8, 0x15, 0xAA, 0x8D, 0xB7}));  // NMK of "HomePlugAV"
  EXPECT_NE(st.params.at(73).data, (Bytes{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(st.params.at(122).data, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(st.DeviceName(), "PLC");
  EXPECT_EQ(st.FirmwareText(), "V0.2.0.5RD200v2-NA-SIM");
}

// Parameter 75 answers width 1, count 64, then a 64-byte block. For this config the block holds
// the 22-character firmware text, spaces up to offset 40, the device name from offset 40, and
// zeros to the end.
TEST_F(SimEngine, IdentityBlockHoldsVersionAndName) {
  simtest::Decoded d = AskOne(kSta1, 2, 0xA05C, 1, Le16(75));
  ASSERT_GE(d.body.size(), 67u);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 3), (Bytes{1, 64, 0}));
  std::string block(d.body.begin() + 3, d.body.begin() + 67);
  EXPECT_EQ(block.substr(0, 22), "V0.2.0.5RD200v2-NA-SIM");
  EXPECT_EQ(block.substr(22, 18), std::string(18, ' '));
  EXPECT_EQ(block.substr(40, 11), "Living room");
  EXPECT_EQ(block.substr(51), std::string(13, '\0'));
}

// One fault kind, with the answers the armed request must produce.
struct FaultCase {
  const char* spec;
  size_t frames;      // answers to the faulty request
  uint16_t mmtype;    // of the first answer
  int id_delta;       // answer id - request id
  bool crc_ok;
  uint64_t delay;
};

// Lets gtest print the spec of a failing case instead of raw struct bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.spec; }

class SimFaults : public SimEngine, public ::testing::WithParamInterface<FaultCase> {};

// Each kind is armed for one A05C request: id 10 at 1000 ms. Request id 11 at 2000 ms must then
// get a normal A05D. delay=700 gives due_ms 1700, wrong_id gives id 10 + 0x80 = 138, duplicate
// sends two frames, and error answers A069.
TEST_P(SimFaults, OneInjectionThenNormal) {
  const FaultCase& c = GetParam();
  Arm(std::string(c.spec) + " count=1 mmtype=0xA05C");
  Bytes key = simtest::KeyFromPassword(kWizardPassword);
  std::vector<sim::OutFrame> out = Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA05C, 10, Le16(74), key), 1000);
  ASSERT_EQ(out.size(), c.frames);
  if (c.frames > 0) {
    simtest::Decoded d = simtest::DecodeVendor(out[0].bytes, key);
    EXPECT_EQ(d.mmtype, c.mmtype);
    EXPECT_EQ(d.id, static_cast<uint8_t>(10 + c.id_delta));
    EXPECT_EQ(d.crc_ok, c.crc_ok);
    EXPECT_EQ(out[0].due_ms, 1000 + c.delay);
  }
  // The next request is answered normally (after a held answer, if any).
  out = Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA05C, 11, Le16(74), key), 2000);
  ASSERT_FALSE(out.empty());
  simtest::Decoded last = simtest::DecodeVendor(out.back().bytes, key);
  EXPECT_EQ(last.mmtype, 0xA05D);
  EXPECT_EQ(last.id, 11);
  EXPECT_TRUE(last.crc_ok);
  // "late" withholds the first answer and releases it just ahead of the next one. So the second
  // request yields two frames, id 10 first.
  if (std::string(c.spec) == "late") {
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(simtest::DecodeVendor(out[0].bytes, key).id, 10);
  } else {
    EXPECT_EQ(out.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimFaults,
                         ::testing::Values(FaultCase{"drop", 0, 0, 0, true, 0},
                                           FaultCase{"ignore", 0, 0, 0, true, 0},
                                           FaultCase{"late", 0, 0, 0, true, 0},
                                           FaultCase{"delay delay=700", 1, 0xA05D, 0, true, 700},
                                           FaultCase{"duplicate", 2, 0xA05D, 0, true, 0},
                                           FaultCase{"wrong_id", 1, 0xA05D, 0x80, true, 0},
                                           FaultCase{"bad_crc", 1, 0xA05D, 0, false, 0},
                                           FaultCase{"error", 1, 0xA069, 0, true, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                           std::string s = i.param.spec;
                           return s.substr(0, s.find(' '));
                         });

// Answers a receiver must not take: in clear for an encrypted request, as a
// standard message, with value size 0; each once, then normal again.
TEST_F(SimEngine, AnswersOnAnotherChannelOrWithoutValues) {
  Bytes key = simtest::KeyFromPassword(kWizardPassword);
  const Bytes nmk = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  Bytes answer = {1, 16, 0};  // width 1, 16 values
  answer.insert(answer.end(), nmk.begin(), nmk.end());

  // "clear" answers an encrypted MMV 1 request unencrypted at MMV 2 with ethertype 8912. AskOne
  // still decodes it, and its body equals the normal answer.
  Arm("clear count=1 mmtype=0xA05C");
  simtest::Decoded d = AskOne(kSta1, 1, 0xA05C, 10, Le16(74));
  EXPECT_EQ(d.ethertype, 0x8912);
  EXPECT_EQ(d.mmv, 2);
  EXPECT_EQ(d.id, 10);
  EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 19), answer);

  // "hpav" sends the same answer as a standard 88E1 message.
  Arm("hpav count=1 mmtype=0xA05C");
  std::vector<sim::OutFrame> out = Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA05C, 11, Le16(74), key));
  ASSERT_EQ(out.size(), 1u);
  const Bytes& f = out[0].bytes;
  // type 88E1 | MMV | MMTYPE A05D | fragmentation 0 | the answer, no OUI, no id
  EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 19), (Bytes{0x88, 0xE1, 0x01, 0x5D, 0xA0, 0x00, 0x00}));
  EXPECT_EQ(Bytes(f.begin() + 19, f.begin() + 38), answer);

  // "width0" keeps the count of 16 but sets the width to 0 and sends no values.
  Arm("width0 count=1");
  d = AskOne(kSta1, 1, 0xA05C, 12, Le16(74));
  EXPECT_EQ(d.body, (Bytes{0, 16, 0}));

  // With all three one-shot faults spent, the MMV 1 answer is exact and correct again.
  d = AskOne(kSta1, 1, 0xA05C, 13, Le16(74));
  EXPECT_EQ(d.mmv, 1);
  EXPECT_TRUE(d.crc_ok);
  EXPECT_EQ(d.body, answer);
}

// A wrong-id answer whose duplicate follows the retransmission, ahead of
// the retransmission's own answer.
TEST_F(SimEngine, LateDuplicateFollowsTheNextRequest) {
  Bytes key = simtest::KeyFromPassword(kWizardPassword);
  // Both faults match the first A058. Its only answer carries the wrong id, 20 + 0x80.
  // late_duplicate holds a copy, which goes out ahead of the answer to the retransmission with id
  // 20. That answer then shows status 0.
  Arm("wrong_id count=1 mmtype=0xA058");
  Arm("late_duplicate count=1 mmtype=0xA058");
  // 0x7A, 0x00 is 122 low byte first; then width 4, count 1, and four value bytes.
  const Bytes set = {0x7A, 0x00, 4, 1, 0, 0x00, 0x00, 0x40, 0x00};  // parameter 122, one 32-bit value
  std::vector<sim::OutFrame> out = Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA058, 20, set, key), 1000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(simtest::DecodeVendor(out[0].bytes, key).id, 20 + 0x80);
  out = Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA058, 20, set, key), 2000);
  ASSERT_EQ(out.size(), 2u);
  simtest::Decoded dup = simtest::DecodeVendor(out[0].bytes, key), own = simtest::DecodeVendor(out[1].bytes, key);
  EXPECT_EQ(dup.id, 20 + 0x80);
  EXPECT_EQ(own.id, 20);
  EXPECT_EQ(own.body, Bytes{0});
}

TEST_F(SimEngine, WrongBlockNumberConfirmed) {
  const std::string key = "ralinkbin";
  AskOne(kSta1, 2, 0xA050, 1, UpgradeReq(2, -1, Bytes(key.begin(), key.end())));
  // The fault alters only the confirmation of block 2: the block is stored but reported as block
  // 9. Resending block 2 is confirmed correctly and counts as one retransmit, and the data stays
  // at 1024 bytes.
  Arm("wrong_block count=1 block=2");
  auto block_of = [](const simtest::Decoded& d) { return d.body[5] << 8 | d.body[6]; };
  EXPECT_EQ(block_of(AskOne(kSta1, 2, 0xA050, 2, UpgradeReq(4, 1, Bytes(512, 1)))), 1);
  simtest::Decoded d = AskOne(kSta1, 2, 0xA050, 3, UpgradeReq(4, 2, Bytes(512, 2)));
  EXPECT_EQ(d.body[4], 3);  // accepted, stored
  EXPECT_EQ(block_of(d), 9);
  EXPECT_EQ(block_of(AskOne(kSta1, 2, 0xA050, 4, UpgradeReq(4, 2, Bytes(512, 2)))), 2);
  const sim::Section& s = simulator->stations()[0].sections.at(key);
  EXPECT_EQ(s.data.size(), 1024u);
  EXPECT_EQ(s.retransmits, 1u);
}

// The dropped confirmation does not undo the store. The resent block 1 counts as a retransmit, and
// the 1-byte block 2 ends the section at 513 bytes.
TEST_F(SimEngine, DropOfUpgradeConfirmationLeadsToRetransmission) {
  const std::string key = "ralinkbin";
  AskOne(kSta1, 2, 0xA050, 1, UpgradeReq(2, -1, Bytes(key.begin(), key.end())));
  Arm("drop count=1 mmtype=0xA050 station=02:00:00:00:00:01");
  EXPECT_TRUE(Ask(kSta1, 2, 0xA050, 2, UpgradeReq(4, 1, Bytes(512, 1))).empty());
  EXPECT_EQ(AskOne(kSta1, 2, 0xA050, 2, UpgradeReq(4, 1, Bytes(512, 1))).body[4], 3);
  EXPECT_EQ(AskOne(kSta1, 2, 0xA050, 3, UpgradeReq(4, 2, Bytes(1, 2))).body[4], 3);
  const sim::Section& s = simulator->stations()[0].sections.at(key);
  EXPECT_EQ(s.data.size(), 513u);
  EXPECT_EQ(s.retransmits, 1u);
}

TEST_F(SimEngine, FaultRatesAreReproducibleFromTheSeed) {
  // Reset before each arming restarts the seeded draws, so equal specs yield equal patterns. Each
  // character marks one request to station 2: '1' answered, '0' dropped.
  auto pattern = [this](const char* spec) {
    Reset();
    Arm(spec);
    std::string p;
    for (int i = 0; i < 64; ++i) p += Ask(kSta2, 2, 0xA05C, static_cast<uint8_t>(i), Le16(74)).empty() ? '0' : '1';
    return p;
  };
  std::string a = pattern("drop rate=0.5"), b = pattern("drop rate=0.5");
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find('0'), std::string::npos);
  EXPECT_NE(a.find('1'), std::string::npos);
  EXPECT_EQ(pattern("drop rate=0"), std::string(64, '1'));
  EXPECT_EQ(pattern("drop rate=1"), std::string(64, '0'));
  // A count without a rate drops exactly the first three requests.
  EXPECT_EQ(pattern("drop count=3"), "000" + std::string(61, '1'));
}

// The station sends indications to the host it learnt from the first request. "ind authorize"
// sends A012 at MMV 1 with the given hex bytes as body. channel_monitor data spans two frames:
// byte 17 is 0x10 then 0x11, and byte 18 is shared.
TEST_F(SimEngine, IndicationsAndTheirAcknowledgements) {
  // The host is learnt from its first request.
  AskOne(kSta1, 1, 0xA05C, 1, Le16(74));
  std::vector<sim::OutFrame> out;
  std::string msg;
  ASSERT_TRUE(simulator->Command("ind authorize 02:00:00:00:00:01 0A0B0C", 2000, out, msg)) << msg;
  ASSERT_EQ(out.size(), 1u);
  Bytes key = simtest::KeyFromPassword(kWizardPassword);
  simtest::Decoded d = simtest::DecodeVendor(out[0].bytes, key);
  EXPECT_EQ(d.mmtype, 0xA012);
  EXPECT_EQ(d.mmv, 1);
  EXPECT_TRUE(d.crc_ok);
  EXPECT_EQ(d.body, (Bytes{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.begin() + 6), Bytes(kHost.begin(), kHost.end()));

  out.clear();
  ASSERT_TRUE(simulator->Command("ind channel_monitor 02:00:00:00:00:01 cells=3 last=50", 2000, out, msg)) << msg;
  ASSERT_EQ(out.size(), 2u);  // 490 + 32 + 480 + 13 + 480 + 32 + 50 bytes
  EXPECT_EQ(out[0].bytes[17], 0x10);
  EXPECT_EQ(out[1].bytes[17], 0x11);
  EXPECT_EQ(out[0].bytes[18], out[1].bytes[18]);
  EXPECT_EQ(out[0].bytes[22], d.id + 1);  // next indication id, in clear even at MMV 1

  // Acknowledgements: id of the channel monitor, of the authorization, and a stray one.
  for (uint8_t id : {static_cast<uint8_t>(d.id + 1), d.id, static_cast<uint8_t>(0x33)})
    EXPECT_TRUE(Send(simtest::VendorRequest(kSta1, kHost, 1, 0xA06F, id, {}, key), 2100).empty());
  const sim::Station& st = simulator->stations()[0];
  ASSERT_EQ(st.indications.size(), 2u);
  EXPECT_EQ(st.indications[0].acks, 1u);
  EXPECT_EQ(st.indications[1].acks, 1u);
  EXPECT_EQ(st.indications[1].delivered.size(), 488u + 480 + 480 + 50);
  ASSERT_EQ(st.acks.size(), 3u);
  EXPECT_TRUE(st.acks[0].matched);
  EXPECT_TRUE(st.acks[1].matched);
  EXPECT_FALSE(st.acks[2].matched);
  // Fails because no station has that MAC.
  EXPECT_FALSE(simulator->Command("ind authorize 02:00:00:00:00:09", 0, out, msg));
}

// A018 bodies carry a 16-byte NMK and a variant byte. Variant 1 is followed by a 7-byte NID,
// variant 0 by one byte. At MMV 2 trailing zero padding is accepted and not taken into the NID; at
// MMV 1 an extra byte is refused. Refusals are A069 with code 2 and MMTYPE A018. Accepted keys are
// appended to st.keys in case order.
TEST_F(SimEngine, SetKeyTakesTheKeyAndRecordsIt) {
  const Bytes nmk = {0xB5, 0x93, 0x19, 0xD7, 0xE8, 0x15, 0x7B, 0xA0, 0x01, 0xB0, 0x18, 0x66, 0x9C, 0xCE, 0xE3, 0x0D};
  const Bytes nid = {0x02, 0x6B, 0xCB, 0xA5, 0x35, 0x4E, 0x18};
  auto body = [&](std::initializer_list<uint8_t> tail) {
    Bytes b = nmk;
    b.insert(b.end(), tail);
    return b;
  };
  Bytes with_nid = body({1});
  with_nid.insert(with_nid.end(), nid.begin(), nid.end());
  Bytes nid_extra = with_nid;
  nid_extra.push_back(0);
  struct Case {
    const char* what;
    uint8_t mmv;
    Bytes body;
    bool taken;
  } cases[] = {
      {"NID given", 1, with_nid, true},
      {"NID given, padded", 2, with_nid, true},
      {"default NID", 1, body({0, 3}), true},
      {"default NID, padded", 2, body({0, 3}), true},
      {"no variant", 1, nmk, false},
      {"NID cut short", 1, Bytes(with_nid.begin(), with_nid.end() - 1), false},
      {"byte after NID at MMV 1", 1, nid_extra, false},
      {"unknown variant", 1, body({2, 0}), false},
  };
  // Each accepted case adds one entry to keys; refused requests add none, so the size must equal
  // taken.
  size_t taken = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    simtest::Decoded d = AskOne(kSta1, c.mmv, 0xA018, 4, c.body);
    EXPECT_EQ(d.id, 4);
    if (c.taken) {
      ++taken;
      EXPECT_EQ(d.mmtype, 0xA019);
      ASSERT_GE(d.body.size(), 1u);
      EXPECT_EQ(d.body[0], 0);
      if (c.mmv == 1) {
        EXPECT_EQ(d.body.size(), 1u);
      }
    } else {
      EXPECT_EQ(d.mmtype, 0xA069);
      ASSERT_GE(d.body.size(), 4u);
      EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 4), (Bytes{2, 0, 0x18, 0xA0}));
    }
  }
  const sim::Station& st = simulator->stations()[0];
  ASSERT_EQ(st.keys.size(), taken);
  EXPECT_EQ(st.keys[0].variant, 1);
  EXPECT_EQ(st.keys[0].nmk, nmk);
  EXPECT_EQ(st.keys[1].nid, nid) << "zero padding is not part of the NID";
  EXPECT_EQ(st.keys[3].variant, 0);
  EXPECT_EQ(st.keys[3].byte, 3);
  // The NMK and NID of the accepted keys are copied into parameters 74 and 73.
  EXPECT_EQ(st.params.at(74).data, nmk);
  EXPECT_EQ(st.params.at(73).data, nid);
  const std::string json = simulator->StateJson(0);
  // StateJson lists the set keys with bytes in lower-case hex, keeping each variant's own field.
  EXPECT_NE(json.find("\"set_keys\":[{\"variant\":1,\"nmk\":\"b59319d7e8157ba001b018669ccee30d\",\"nid\":\"026bcba5354e18\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"variant\":0,\"nmk\":\"b59319d7e8157ba001b018669ccee30d\",\"byte\":3}"), std::string::npos);
}

// Standard 88E1 frames keep the ethertype high byte first and the MMTYPE low byte first, so 0x0014
// is answered with 0x0015. Byte 19 counts the other stations, listed as 12-byte records with the
// MAC first; byte 27 marks the same network. Byte 44 counts networks, and the NID follows at 45.
TEST_F(SimEngine, StandardMessagesUseTheStandardLayouts) {
  Bytes req = simtest::Header(kSta1, kHost, 0x88E1, 1, 0x0014, true);
  req.push_back(5);  // the library's message id
  req.resize(60, 0);
  std::vector<sim::OutFrame> out = Send(req);
  ASSERT_EQ(out.size(), 1u);
  const Bytes& f = out[0].bytes;
  EXPECT_EQ(f[12] << 8 | f[13], 0x88E1);
  EXPECT_EQ(f[14], 1);
  EXPECT_EQ(f[15] | f[16] << 8, 0x0015);
  EXPECT_EQ(f[17], 0);
  EXPECT_EQ(f[18], 0);
  // Two other stations of 12 bytes, then one network of 13 bytes.
  ASSERT_EQ(f[19], 2);
  EXPECT_EQ(Bytes(f.begin() + 20, f.begin() + 26), Bytes(kSta2.begin(), kSta2.end()));
  EXPECT_EQ(f[27], 1);  // same network
  EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 38), Bytes(kSta3.begin(), kSta3.end()));
  EXPECT_EQ(f[39], 0);  // station 3 has the factory NID
  ASSERT_EQ(f[44], 1);
  EXPECT_EQ(Bytes(f.begin() + 45, f.begin() + 52), (Bytes{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(f.size(), 60u);  // 58 bytes padded to the Ethernet minimum

  Bytes stats = simtest::Header(kSta1, kHost, 0x88E1, 1, 0x6048, true);
  stats.resize(60, 0);
  out = Send(stats);
  ASSERT_EQ(out.size(), 1u);
  const Bytes& g = out[0].bytes;
  // Request 0x6048 is answered with 0x6049, which lists only stations on station 1's NID.
  EXPECT_EQ(g[15] | g[16] << 8, 0x6049);
  ASSERT_EQ(g[19], 1);  // only station 2 shares the NID
  EXPECT_EQ(Bytes(g.begin() + 20, g.begin() + 26), Bytes(kSta2.begin(), kSta2.end()));
}

}  // namespace
