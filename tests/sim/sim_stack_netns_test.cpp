// SPDX-License-Identifier: BSD-3-Clause
// The station simulator driven through the library's own stack over the veth
// pair: requests built byte by byte and run with ExecTransaction once the
// stack is open on rvh0, a discovery request built by hand and sent from the
// adapter, and every fault the simulator injects seen from the library's side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/n2/l2_layer.h"
#include "core/packet/protocol_packet.h"
#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kSta1[] = "02:00:00:00:00:01";
const char kSta2[] = "02:00:00:00:00:02";
const char kSta3[] = "02:00:00:00:00:03";
const uint8_t kCco[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};
const uint8_t kNid[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x07};
const char kDpw[] = "stack test device password";
const std::string kLongText(255, 'T');

// Three stations; the first, opened by every test, is not the CCo. The
// restart silence outlasts one request's five attempts of 200 ms.
std::string Config() {
  return std::string("restart_silence_ms = 2500\n") +
         "[station]\nmac = " + kSta1 + "\nkind = 0\ntext = attached station\nmmv = 1\npassword = " + kDpw +
         "\ncco = 02:00:00:00:00:0C\nnid = 11223344556607\ntei = 5\nsnid = 9\n"
         "[station]\nmac = " + kSta2 + "\nkind = 2\nmmv = 2\n"
         "[station]\nmac = " + kSta3 + "\nkind = 1\nmmv = 1\ntext = " + kLongText + "\n";
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Reply {
  bool ok = false;
  uint16_t mmtype = 0;
  Bytes body;
};

Reply Exchange(uint16_t mmtype, const Bytes& body, uint16_t mtype = MTYPE_QRVX) {
  TTxPacket req(mmtype, mtype);
  for (uint8_t b : body) req.Add_Body(static_cast<unsigned char>(b));
  TRxPacket cnf;
  Reply r;
  r.ok = ExecTransaction(req, cnf);
  if (r.ok) {
    r.mmtype = cnf.MMTYPE();
    r.body = cnf.bytes();
  }
  return r;
}

// A confirmation body as the library hands it up: exact at MMV 1 (length,
// CRC and padding removed); at other versions the zero padding that fills
// message id + body up to 38 bytes stays.
Bytes Delivered(const Bytes& body, int mmv) {
  Bytes b = body;
  if (mmv != 1 && b.size() < 37) b.resize(37, 0);
  return b;
}

// Requests and their confirmations, byte by byte.
const Bytes kGet96 = {0x60, 0x00};                      // APFW_GET_PARAM 96
const Bytes kGet96Cnf = {0x01, 0x01, 0x00, 0x0A};        // width 1, one value: 10
const Bytes kGet97 = {0x61, 0x00};                      // APFW_GET_PARAM 97
const Bytes kGet97Cnf = {0x01, 0x01, 0x00, 0x14};        // 20
constexpr uint16_t kGetParam = 0xA05C, kSetParam = 0xA058, kNwInfo = 0xA028, kRestart = 0xA020,
                   kUpgrade = 0xA050, kErrorCnf = 0xA069;

class SimStack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr) GTEST_SKIP() << "RAVLINK_SIM (the simulator binary) not set";
  }
  void TearDown() override { Close(); }

  // The simulator with extra arguments, then the stack bound to station 1.
  void Open(int mmv, const std::vector<std::string>& args = {}, const char* dpw = kDpw) {
    std::string err;
    ASSERT_TRUE(sim_.Start(Config(), args, &err)) << err;
    ravlink_set_mmv(static_cast<unsigned>(mmv));
    ravlink_ini();
    open_ = true;
    ASSERT_EQ(ravlink_open_by_devicename(netns::host_if().c_str(), kSta1, dpw), 1);
  }
  void Close() {
    if (open_) ravlink_close();
    open_ = false;
    sim_.Stop();
    ravlink_set_mmv(1);
  }

  uint64_t Counter(const std::string& state, const char* name) {
    return simproc::StationCounter(state, kSta1, name);
  }

  simproc::Simulator sim_;
  bool open_ = false;
};

TEST_F(SimStack, ThreeStationsAnswerAHandBuiltDiscovery) {
  std::string err;
  ASSERT_TRUE(sim_.Start(Config(), {}, &err)) << err;
  netns::Peer pc(netns::host_if(), "RAVLINK_PC_NETNS");
  ASSERT_TRUE(pc.ok()) << pc.error();
  char mac_text[20] = {0};
  ASSERT_EQ(ravlink_GetMacAddress(netns::host_if().c_str(), mac_text), 1);
  uint8_t adapter[6];
  ravlink_ConvertMACAddress(mac_text, adapter);

  Bytes req = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  req.insert(req.end(), adapter, adapter + 6);
  req = Cat(req, {0x89, 0x12, 0x01, 0x70, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84, 0x01,
                  0x5E, 0x21, 0xC4, 0x90, 0x7B, 0x3A, 0xD2, 0x18, 0x66, 0xF0, 0x0C, 0x9D, 0x41, 0xB7, 0xE5, 0x2A});
  req.resize(60, 0);
  ASSERT_TRUE(pc.Send(req));

  struct Want {
    uint8_t last_mac_byte, mmv, kind;
    std::string text;
  };
  const Want want[] = {{1, 1, 0, "attached station"}, {2, 2, 2, ""}, {3, 1, 1, kLongText}};
  for (const Want& w : want) {
    SCOPED_TRACE(static_cast<int>(w.last_mac_byte));
    std::optional<Bytes> f = pc.ReceiveType(MTYPE_QRVX, 5000);
    ASSERT_TRUE(f.has_value()) << sim_.Log();
    ASSERT_GE(f->size(), 25u + w.text.size());
    EXPECT_EQ(Bytes(f->begin(), f->begin() + 6), Bytes(adapter, adapter + 6)) << "to the adapter";
    EXPECT_EQ(Bytes(f->begin() + 6, f->begin() + 12), (Bytes{2, 0, 0, 0, 0, w.last_mac_byte}));
    EXPECT_EQ((*f)[14], w.mmv);
    EXPECT_EQ((*f)[15] | (*f)[16] << 8, 0xA071);
    EXPECT_EQ((*f)[23], w.kind);
    EXPECT_EQ((*f)[24], w.text.size());
    EXPECT_EQ(std::string(f->begin() + 25, f->begin() + 25 + static_cast<long>(w.text.size())), w.text);
  }
  const std::string state = sim_.State();
  EXPECT_EQ(simproc::GlobalCounter(state, "discovery_requests"), 1u);
  for (const char* sta : {kSta1, kSta2, kSta3})
    EXPECT_EQ(simproc::StationCounter(state, sta, "discovery_replies"), 1u) << sta;
}

// Parameter: the management-message version (1 encrypted, 2 in clear).
class SimStackMmv : public SimStack, public ::testing::WithParamInterface<int> {};

TEST_P(SimStackMmv, ParameterRoundTrips) {
  const int mmv = GetParam();
  Open(mmv);
  Reply r = Exchange(kGetParam, kGet96);
  ASSERT_TRUE(r.ok) << sim_.Log();
  EXPECT_EQ(r.mmtype, kGetParam + 1);
  EXPECT_EQ(r.body, Delivered(kGet96Cnf, mmv));

  struct Case {
    const char* what;
    Bytes set;       // ParamId, ValueSize, NumValues, values
    Bytes get;       // ParamId
    Bytes get_cnf;   // what GET returns afterwards
    const char* stored;  // the simulator's record of it
  };
  const Case cases[] = {
      {"one byte", {0x61, 0x00, 0x01, 0x01, 0x00, 0x4D}, kGet97, {0x01, 0x01, 0x00, 0x4D},
       "{\"width\":1,\"count\":1,\"value\":77,\"hex\":\"4d\"}"},
      {"32-bit word", {0x7A, 0x00, 0x04, 0x01, 0x00, 0x01, 0xEE, 0xFF, 0xC0}, {0x7A, 0x00},
       {0x04, 0x01, 0x00, 0x01, 0xEE, 0xFF, 0xC0},
       "{\"width\":4,\"count\":1,\"value\":3237998081,\"hex\":\"01eeffc0\"}"},
      {"seven bytes", {0x49, 0x00, 0x01, 0x07, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x07}, {0x49, 0x00},
       {0x01, 0x07, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x07},
       "{\"width\":1,\"count\":7,\"hex\":\"a1a2a3a4a5a607\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r = Exchange(kSetParam, c.set);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.mmtype, kSetParam + 1);
    EXPECT_EQ(r.body, Delivered({0x00}, mmv)) << "result code 0";
    r = Exchange(kGetParam, c.get);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, Delivered(c.get_cnf, mmv));
    EXPECT_EQ(simproc::StationParam(sim_.State(), kSta1, c.set[0]), c.stored);
  }

  // Another width than the stored one is refused and changes nothing.
  r = Exchange(kSetParam, {0x62, 0x00, 0x02, 0x01, 0x00, 0x34, 0x12});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, Delivered({0x01}, mmv));
  EXPECT_EQ(simproc::StationParam(sim_.State(), kSta1, 98), "{\"width\":1,\"count\":1,\"value\":30,\"hex\":\"1e\"}");
}

TEST_P(SimStackMmv, NetworkInfoNamesTheCco) {
  const int mmv = GetParam();
  Open(mmv);
  const Reply r = Exchange(kNwInfo, {0x00, 0x01});
  ASSERT_TRUE(r.ok) << sim_.Log();
  EXPECT_EQ(r.mmtype, kNwInfo + 1);
  // NumNWs | NID(7) SNID TEI role(0: station) CCoMAC(6) Access NumCordNWs Byte18
  Bytes want = {0x01};
  want.insert(want.end(), kNid, kNid + 7);
  want = Cat(want, {0x09, 0x05, 0x00});
  want.insert(want.end(), kCco, kCco + 6);
  want = Cat(want, {0x00, 0x00, 0x00});
  EXPECT_EQ(r.body, Delivered(want, mmv));
}

TEST_P(SimStackMmv, RestartedStationStaysSilentThenAnswersAgain) {
  Open(GetParam());
  Reply r = Exchange(kRestart, {});
  ASSERT_TRUE(r.ok) << sim_.Log();
  EXPECT_EQ(r.mmtype, kRestart + 1);
  EXPECT_EQ(r.body, Delivered({0x00}, GetParam()));

  EXPECT_FALSE(Exchange(kGetParam, kGet96).ok) << "answered while restarting";
  const std::string state = sim_.State();
  EXPECT_EQ(Counter(state, "restarts"), 1u);
  EXPECT_EQ(Counter(state, "rx_while_silent"), 5u) << "every attempt of the request";

  bool back = false;
  for (int i = 0; i < 20 && !back; ++i) back = Exchange(kGetParam, kGet96).ok;
  EXPECT_TRUE(back) << "the station never came back";
}

INSTANTIATE_TEST_SUITE_P(Mmv, SimStackMmv, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return "Mmv" + std::to_string(p.param); });

// At MMV 1 the station reads only what is encrypted with its own key.
TEST_F(SimStack, WrongDevicePasswordIsNotUnderstood) {
  Open(1, {}, "not the station's password");
  EXPECT_FALSE(Exchange(kGetParam, kGet96).ok);
  const std::string state = sim_.State();
  EXPECT_EQ(Counter(state, "requests"), 0u);
  EXPECT_EQ(Counter(state, "rx_bad_length") + Counter(state, "rx_bad_padding") + Counter(state, "rx_bad_crc") +
                Counter(state, "rx_cipher_too_short"),
            5u);
}

// One fault of each kind, then a second request on the same link: what the
// library received, and how many requests the station handled for both.
struct FaultCase {
  const char* kind;
  const char* options;
  uint16_t mmtype;  // the faulty exchange
  Bytes body;
  bool ok;
  uint16_t cnf_mmtype;
  Bytes cnf;               // confirmation body (before MMV padding)
  uint64_t requests;       // handled by the station, follow-up request included
  uint64_t frames;         // received by the station, follow-up included
};

const FaultCase kFaults[] = {
    // The answer is lost: the second attempt is answered.
    {"drop", "", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 3, 3},
    // The request is lost before the station handles it.
    {"ignore", "", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 2, 3},
    // Slower than usual but within the 200 ms of one attempt.
    {"delay", "delay=60", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 2, 2},
    // Later than the attempt: the second attempt's answer wins, the first
    // arrives stale and is not taken for the follow-up's answer.
    {"delay", "delay=450", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 3, 3},
    // The extra copy is stale by the time it arrives; no retransmission.
    {"duplicate", "", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 2, 2},
    // Held until the next attempt, then sent ahead of that attempt's answer.
    {"late", "", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 3, 3},
    // Another message id: the library sends again at once.
    {"wrong_id", "", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 3, 3},
    {"bad_crc", "", kGetParam, kGet96, true, kGetParam + 1, kGet96Cnf, 3, 3},
    {"error", "", kNwInfo, {0x00, 0x01}, true, kErrorCnf, {0x04, 0x00, 0x28, 0xA0}, 2, 2},
    // Start of a transfer into "binimage", refused with the station's text.
    {"refuse_upgrade", "block=0 text=flash is busy", kUpgrade,
     {0x00, 0x00, 0x08, 0x00, 0x02, 'b', 'i', 'n', 'i', 'm', 'a', 'g', 'e'}, true, kUpgrade + 1,
     {0x00, 0x00, 0x0D, 0x00, 0x05, 0x00, 0x00, 'f', 'l', 'a', 's', 'h', ' ', 'i', 's', ' ', 'b', 'u', 's', 'y'},
     2, 2},
};

TEST_P(SimStackMmv, EveryInjectedFaultIsSeenAndTheLinkRecovers) {
  const int mmv = GetParam();
  for (const FaultCase& f : kFaults) {
    if (std::string(f.kind) == "bad_crc" && mmv != 1) continue;  // only encrypted answers carry a CRC
    SCOPED_TRACE(std::string(f.kind) + " " + f.options);
    char mmtype[8];
    snprintf(mmtype, sizeof mmtype, "0x%04X", f.mmtype);
    Open(mmv, {"--fault", std::string(f.kind) + " count=1 mmtype=" + mmtype + " " + f.options});
    Reply r = Exchange(f.mmtype, f.body);
    EXPECT_EQ(r.ok, f.ok) << sim_.Log();
    EXPECT_EQ(r.mmtype, f.cnf_mmtype);
    EXPECT_EQ(r.body, Delivered(f.cnf, mmv));
    if (f.cnf_mmtype == kErrorCnf) {
      TRxPacket pkt;
      pkt.MMTYPE(kErrorCnf);
      for (uint8_t b : r.body) pkt.push_back(static_cast<unsigned char>(b));
      tS_APL2C_ERROR_CNF e{};
      ASSERT_TRUE(SetErrorCNFStruct(&e, pkt));
      EXPECT_EQ(e.Octet0, 4) << "injected";
      EXPECT_EQ(e.Word2, f.mmtype);
    }

    const Reply next = Exchange(kGetParam, kGet97);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.body, Delivered(kGet97Cnf, mmv)) << "the follow-up got another answer";

    const std::string state = sim_.State();
    EXPECT_EQ(simproc::FaultsInjected(state, f.kind), 1u);
    EXPECT_EQ(Counter(state, "requests"), f.requests);
    EXPECT_EQ(simproc::GlobalCounter(state, "frames_rx"), f.frames);
    Close();
  }
}

// No answer at all: every attempt of the request goes out, then nothing.
TEST_P(SimStackMmv, UnansweredRequestEndsAfterItsAttempts) {
  Open(GetParam(), {"--fault", "ignore count=5 mmtype=0xA05C"});
  EXPECT_FALSE(Exchange(kGetParam, kGet96).ok);
  std::string state = sim_.State();
  EXPECT_EQ(simproc::GlobalCounter(state, "frames_rx"), 5u);
  EXPECT_EQ(Counter(state, "requests"), 0u);
  // Exactly five: a sixth attempt would have been answered.
  const Reply r = Exchange(kGetParam, kGet96);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, Delivered(kGet96Cnf, GetParam()));
}

}  // namespace
