// SPDX-License-Identifier: BSD-3-Clause
// The stored QoS rule table, indications and network keys end to end: the
// library opened through its exported functions on rvh0, the station
// simulator on rvs0 in the stations namespace. What the station stored,
// sent and acknowledged is read from the simulator's state.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace {

using testhex::Hex;
using testhex::Sha256Hex;

const char kStation[] = "02:00:00:00:00:01";
const char kDpw[] = "qos-security-test device password";

// ---- the simulator's state ------------------------------------------------

std::string JsonText(const std::string& json, const std::string& name, size_t from = 0) {
  const std::string pat = "\"" + name + "\":\"";
  const size_t p = json.find(pat, from);
  if (p == std::string::npos) return "";
  const size_t start = p + pat.size();
  return json.substr(start, json.find('"', start) - start);
}

// Hex of one of the station's parameters.
std::string ParamHex(const std::string& json, unsigned id) {
  const size_t p = json.find("\"" + std::to_string(id) + "\":{\"width\"");
  return p == std::string::npos ? "" : JsonText(json, "hex", p);
}

struct SentIndication {
  std::string type;
  uint64_t msg_id = 0, mmv = 0, frames = 0, size = 0, acks = 0;
  std::string sha256;
};

// The indications the station sent, oldest first.
std::vector<SentIndication> Indications(const std::string& json) {
  std::vector<SentIndication> v;
  const std::string pat = "{\"type\":\"";
  for (size_t p = json.find(pat); p != std::string::npos; p = json.find(pat, p + 1)) {
    const std::string obj = json.substr(p, json.find('}', p) - p);
    SentIndication s;
    s.type = JsonText(obj, "type");
    simproc::JsonNumber(obj, "msg_id", &s.msg_id);
    simproc::JsonNumber(obj, "mmv", &s.mmv);
    simproc::JsonNumber(obj, "frames", &s.frames);
    simproc::JsonNumber(obj, "delivered_size", &s.size);
    simproc::JsonNumber(obj, "acks", &s.acks);
    s.sha256 = JsonText(obj, "delivered_sha256");
    v.push_back(s);
  }
  return v;
}

// The version of every acknowledgement the station received, in order.
std::vector<uint64_t> AckVersions(const std::string& json) {
  std::vector<uint64_t> v;
  const size_t list = json.find("\"acks\":[");
  if (list == std::string::npos) return v;
  const size_t end = json.find(']', list);
  const std::string pat = "{\"msg_id\":";
  for (size_t p = json.find(pat, list); p != std::string::npos && p < end; p = json.find(pat, p + 1)) {
    uint64_t mmv = 0;
    simproc::JsonNumber(json, "mmv", &mmv, p);
    v.push_back(mmv);
  }
  return v;
}

struct KeyTaken {
  uint64_t variant = 0, byte = 0;
  std::string nmk, nid;
};

std::vector<KeyTaken> KeysTaken(const std::string& json) {
  std::vector<KeyTaken> v;
  const size_t list = json.find("\"set_keys\":[");
  if (list == std::string::npos) return v;
  const size_t end = json.find(']', list);
  const std::string pat = "{\"variant\":";
  for (size_t p = json.find(pat, list); p != std::string::npos && p < end; p = json.find(pat, p + 1)) {
    const std::string obj = json.substr(p, json.find('}', p) - p);
    KeyTaken k;
    simproc::JsonNumber(obj, "variant", &k.variant);
    simproc::JsonNumber(obj, "byte", &k.byte);
    k.nmk = JsonText(obj, "nmk");
    k.nid = JsonText(obj, "nid");
    v.push_back(k);
  }
  return v;
}

// ---- indication subscribers -------------------------------------------------

// What the callbacks received; they run on the library's receive thread.
struct Delivery {
  char who;
  std::string sha256;
  size_t size;
};

struct Deliveries {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Delivery> got;

  void Add(char who, const unsigned char* data, unsigned short len) {
    {
      std::lock_guard<std::mutex> lock(mu);
      got.push_back({who, Sha256Hex(data, len), len});
    }
    cv.notify_all();
  }
  // Waits until n calls arrived (or a generous bound, for a lost
  // indication); returns a copy of them.
  std::vector<Delivery> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
    return got;
  }
  std::vector<Delivery> Now() {
    std::lock_guard<std::mutex> lock(mu);
    return got;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu);
    got.clear();
  }
};

Deliveries g_deliveries;
void CallbackA(unsigned char* data, unsigned short len) { g_deliveries.Add('A', data, len); }
void CallbackB(unsigned char* data, unsigned short len) { g_deliveries.Add('B', data, len); }

// ---- fixture ------------------------------------------------------------------

// Parameter: the management-message version (1 encrypted, 2 in clear).
class QosSecurityNetns : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr) GTEST_SKIP() << "RAVLINK_SIM (the simulator binary) not set";
    std::string err;
    ASSERT_TRUE(sim_.Start(std::string("[station]\nmac = ") + kStation + "\npassword = " + kDpw + "\n", {}, &err))
        << err;
    ravlink_set_mmv(static_cast<unsigned>(GetParam()));
    ravlink_ini();
    open_ = true;
    std::string adapter_mac;
    tS_ravlink_if* list = ravlink_findalldevs();
    for (tS_ravlink_if* i = list; i != nullptr; i = i->next)
      if (netns::host_if() == i->name) adapter_mac = i->mac;
    ravlink_freealldevs(list);
    ASSERT_FALSE(adapter_mac.empty()) << "no adapter " << netns::host_if();
    ASSERT_EQ(ravlink_open_by_MAC(adapter_mac.c_str(), kStation, kDpw), 1);
  }
  void TearDown() override {
    if (open_) ravlink_close();
    sim_.Stop();
    ravlink_set_mmv(1);
    g_deliveries.Clear();
  }

  std::string State() {
    const std::string s = sim_.State();
    EXPECT_FALSE(s.empty()) << "no state from the simulator";
    return s;
  }

  simproc::Simulator sim_;
  bool open_ = false;
};

// ---- stored QoS rule table ------------------------------------------------------

struct RuleCase {
  st_QoSRuleNoDiag rule;
  const char* entry;  // the 25 bytes the station must store
};

st_QoSRuleNoDiag Rule(unsigned priority, std::vector<unsigned> types, std::vector<unsigned char> values) {
  st_QoSRuleNoDiag r{};
  r.Priority = priority;
  r.NumClassifiers = static_cast<unsigned char>(types.size());
  for (unsigned i = 0; i < 4; ++i) r.Types[i] = i < types.size() ? types[i] : 255u;
  r.NumValues = static_cast<unsigned char>(values.size());
  memset(r.Values, 0xA5, sizeof r.Values);  // beyond NumValues: must not be stored
  if (!values.empty()) memcpy(r.Values, values.data(), values.size());
  return r;
}

void ExpectSameRule(const st_QoSRuleNoDiag& got, const st_QoSRuleNoDiag& want) {
  EXPECT_EQ(got.Priority, want.Priority);
  EXPECT_EQ(got.NumClassifiers, want.NumClassifiers);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(got.Types[i], want.Types[i]) << "type " << i;
  EXPECT_EQ(got.NumValues, want.NumValues);
  EXPECT_EQ(Hex(got.Values, want.NumValues), Hex(want.Values, want.NumValues));
  EXPECT_EQ(Hex(got.Values + want.NumValues, 16u - want.NumValues), std::string(2 * (16u - want.NumValues), 'f'));
}

TEST_P(QosSecurityNetns, RuleTableWrittenReadBackAndCleared) {
  const RuleCase cases[] = {
      // IPv4 source 192.168.1.10 and TCP source port 8080
      {Rule(5, {CR_IPV4_SA, CR_TCP_SP}, {0xC0, 0xA8, 0x01, 0x0A, 0x1F, 0x90}),
       "0034b80002060cffff" "c0a8010a1f90" "ffffffffffffffffffff"},
      {Rule(0, {}, {}), "0034180000" "ffffffff" "ffffffffffffffffffffffffffffffff"},
      // Ethernet destination, VLAN priority, VLAN id, UDP source port: 11 bytes
      {Rule(7, {CR_ETH_DA, CR_VLAN_PRIORITY, CR_VLAN_ID, CR_UDP_SP},
            {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x06, 0x00, 0x64, 0x13, 0x88}),
       "0034f80004" "0002030e" "0211223344550600641388" "ffffffffff"},
      // IPv6 source address: all 16 value bytes
      {Rule(3, {CR_IPV6_SA}, {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}),
       "00347800010affffff" "20010db8000000000000000000000001"},
  };
  std::vector<st_QoSRuleNoDiag> rules;
  std::string want_table;
  for (const RuleCase& c : cases) {
    rules.push_back(c.rule);
    want_table += c.entry;
  }
  want_table += std::string(2 * (1300 - 25 * rules.size()), 'f');

  ASSERT_EQ(ravlink_SetQoSRules(static_cast<unsigned char>(rules.size()), rules.data()), 13) << sim_.Log();
  EXPECT_EQ(ParamHex(State(), 70), want_table);

  st_QoSRuleNoDiag back[RAVLINK_QOS_MAX_RULES];
  unsigned char count = 0xEE;
  ASSERT_EQ(ravlink_GetQoSRules(&count, back), 1);
  ASSERT_EQ(count, rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameRule(back[i], rules[i]);
  }

  // Eleven criteria of level 0 against the station's limit of 10: refused
  // before anything is sent, the stored table stays.
  std::vector<st_QoSRuleNoDiag> over(11, Rule(1, {CR_ETH_SA}, {2, 0, 0, 0, 0, 9}));
  EXPECT_EQ(ravlink_SetQoSRules(static_cast<unsigned char>(over.size()), over.data()), 8);
  EXPECT_EQ(ParamHex(State(), 70), want_table);

  ASSERT_EQ(ravlink_ClearQoSRules(), 1);
  EXPECT_EQ(ParamHex(State(), 70), std::string(2600, 'f'));
  count = 0xEE;
  ASSERT_EQ(ravlink_GetQoSRules(&count, back), 1);
  EXPECT_EQ(count, 0);
}

TEST_P(QosSecurityNetns, FullRuleTableRoundTrip) {
  // 52 rules of one port criterion each: level 4 holds exactly its limit.
  std::vector<st_QoSRuleNoDiag> rules;
  for (unsigned i = 0; i < RAVLINK_QOS_MAX_RULES; ++i)
    rules.push_back(Rule(i % 8, {CR_TCP_SP + i % 4}, {static_cast<unsigned char>(i), static_cast<unsigned char>(0x80 + i)}));
  ASSERT_EQ(ravlink_SetQoSRules(RAVLINK_QOS_MAX_RULES, rules.data()), 13);
  const std::string table = ParamHex(State(), 70);
  ASSERT_EQ(table.size(), 2600u);
  // priority 3, one criterion of type 15
  EXPECT_EQ(table.substr(51 * 50, 50), "00347800010fffffff" "33b3" "ffffffffffffffffffffffffffff");

  st_QoSRuleNoDiag back[RAVLINK_QOS_MAX_RULES];
  unsigned char count = 0;
  ASSERT_EQ(ravlink_GetQoSRules(&count, back), 1);
  ASSERT_EQ(count, RAVLINK_QOS_MAX_RULES);
  for (size_t i = 0; i < rules.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameRule(back[i], rules[i]);
  }
}

// ---- indications ------------------------------------------------------------------

// An encrypted indication that fails its CRC check could come from anyone:
// no subscriber sees it and it is not acknowledged; the next one arrives.
TEST_P(QosSecurityNetns, DamagedEncryptedIndicationReachesNoSubscriber) {
  if (GetParam() != 1) GTEST_SKIP() << "only encrypted indications carry a CRC";
  unsigned char count = 0;
  st_QoSRuleNoDiag rules[RAVLINK_QOS_MAX_RULES];
  ASSERT_EQ(ravlink_GetQoSRules(&count, rules), 1);  // the station learns the host
  Suscribe_APCM_AUTHORIZE_IND(&CallbackA);

  ASSERT_TRUE(sim_.Command("fault bad_crc count=1 mmtype=0xA012"));
  ASSERT_TRUE(sim_.Command(std::string("ind authorize ") + kStation + " 0badc0de"));
  ASSERT_TRUE(sim_.Command(std::string("ind authorize ") + kStation + " 600d"));
  const std::vector<Delivery> got = g_deliveries.WaitFor(1);
  ASSERT_EQ(got.size(), 1u) << sim_.Log();
  std::vector<SentIndication> sent;
  for (int i = 0; i < 500; ++i) {
    sent = Indications(State());
    if (sent.size() == 2 && sent[1].acks > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].acks, 0u);
  EXPECT_EQ(sent[1].acks, 1u);
  EXPECT_EQ(got[0].sha256, sent[1].sha256);
  EXPECT_EQ(got[0].size, 2u);
  // Both were handled in order by the one receive thread: nothing more comes.
  EXPECT_EQ(g_deliveries.Now().size(), 1u);
}

TEST_P(QosSecurityNetns, IndicationsReachEverySubscriptionAndAreAcknowledged) {
  // A request first: the station sends its indications to the host that last
  // asked it something, at that request's version.
  unsigned char count = 0;
  st_QoSRuleNoDiag rules[RAVLINK_QOS_MAX_RULES];
  ASSERT_EQ(ravlink_GetQoSRules(&count, rules), 1);

  // A twice (once through each subscription function), B once: every
  // indication reaches A, A, B in this order, whatever its type.
  Suscribe_APCM_AUTHORIZE_IND(&CallbackA);
  Suscribe_APCHANNEL_MONITOR_IND(&CallbackB);
  Suscribe_APCHANNEL_MONITOR_IND(&CallbackA);
  const char kOrder[] = "ABA";

  std::string long_payload;
  for (int i = 0; i < 60; ++i) long_payload += "5a";
  const struct {
    const char* type;
    std::string args;
    uint64_t min_frames;
  } cases[] = {
      {"authorize", "", 1},  // the station's address and a zero byte
      {"authorize", long_payload, 1},
      {"channel_monitor", "cells=0", 2},
      {"channel_monitor", "cells=3 last=50", 2},
      {"channel_monitor", "cells=20 last=7", 7},
  };
  size_t calls = 0;
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    SCOPED_TRACE(std::string(cases[k].type) + " " + cases[k].args);
    ASSERT_TRUE(sim_.Command(std::string("ind ") + cases[k].type + " " + kStation + " " + cases[k].args));
    calls += 3;
    const std::vector<Delivery> got = g_deliveries.WaitFor(calls);
    ASSERT_EQ(got.size(), calls) << sim_.Log();

    // The acknowledgement leaves before the callbacks run; the station may
    // not have processed it yet.
    std::vector<SentIndication> sent;
    for (int i = 0; i < 500; ++i) {
      sent = Indications(State());
      if (sent.size() == k + 1 && sent[k].acks > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(sent.size(), k + 1);
    const SentIndication& s = sent[k];
    EXPECT_EQ(s.type, cases[k].type);
    EXPECT_EQ(s.mmv, static_cast<uint64_t>(GetParam()));
    EXPECT_GE(s.frames, cases[k].min_frames);
    EXPECT_EQ(s.acks, 1u);
    for (size_t i = calls - 3; i < calls; ++i) {
      EXPECT_EQ(got[i].who, kOrder[i % 3]) << i;
      EXPECT_EQ(got[i].size, s.size);
      EXPECT_EQ(got[i].sha256, s.sha256);
    }
  }

  // Unsubscribing A removes both of its subscriptions; B stays.
  Unsubscribe_APCHANNEL_MONITOR_IND(&CallbackA);
  ASSERT_TRUE(sim_.Command(std::string("ind channel_monitor ") + kStation));
  calls += 1;
  const std::vector<Delivery> got = g_deliveries.WaitFor(calls);
  ASSERT_EQ(got.size(), calls);
  EXPECT_EQ(got.back().who, 'B');

  // Still acknowledged; afterwards every indication was acknowledged exactly
  // once, every acknowledgement matched one of them and nothing more reached
  // a callback.
  std::string state;
  for (int i = 0; i < 500; ++i) {
    state = State();
    const std::vector<SentIndication> sent = Indications(state);
    if (sent.size() == 6 && sent[5].acks > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const SentIndication& s : Indications(state)) EXPECT_EQ(s.acks, 1u) << s.type << " " << s.msg_id;
  uint64_t matched = 0;
  EXPECT_TRUE(simproc::JsonNumber(state, "acks_matched", &matched));
  EXPECT_EQ(matched, 6u);
  EXPECT_EQ(state.find("\"acks_unmatched\""), std::string::npos);
  EXPECT_EQ(state.find("\"framing_ok\":false"), std::string::npos);
  // Each acknowledgement in the version its indication came in.
  EXPECT_EQ(AckVersions(state), std::vector<uint64_t>(6, static_cast<uint64_t>(GetParam())));
  EXPECT_EQ(g_deliveries.Now().size(), calls);
  Unsubscribe_APCM_AUTHORIZE_IND(&CallbackB);
}

// ---- network keys ----------------------------------------------------------------

TEST_P(QosSecurityNetns, SetKeyCarriesTheKeyUnchanged) {
  tS_NMK nmk;
  ASSERT_EQ(ravlink_GenerateNMK("e2e network password", nmk.NMK), 1);
  tS_NID nid;
  ravlink_GenerateNID(nmk.NMK, 0, nid.NID);

  tS_APCM_SET_KEY_Result r{};
  Exec_APCM_SET_KEY_USE_NID_ASSOC(nmk, nid, &r);
  ASSERT_EQ(r.status, RAVLINK_STATUS_DECODED) << sim_.Log();
  EXPECT_EQ(r.ResultCode, 0u);

  tS_NMK other;
  ASSERT_EQ(ravlink_GenerateNMK("HomePlugAV0123", other.NMK), 1);
  r = tS_APCM_SET_KEY_Result{};
  Exec_APCM_SET_KEY_USE_DEFAULT_NID(other, 0x1FE, &r);  // only the low byte travels
  ASSERT_EQ(r.status, RAVLINK_STATUS_DECODED);
  EXPECT_EQ(r.ResultCode, 0u);

  const std::string state = State();
  const std::vector<KeyTaken> keys = KeysTaken(state);
  ASSERT_EQ(keys.size(), 2u) << state;
  EXPECT_EQ(keys[0].variant, 1u);
  EXPECT_EQ(keys[0].nmk, Hex(nmk.NMK, 16));
  EXPECT_EQ(keys[0].nid, Hex(nid.NID, 7));
  EXPECT_EQ(keys[1].variant, 0u);
  EXPECT_EQ(keys[1].nmk, Hex(other.NMK, 16));
  EXPECT_EQ(keys[1].byte, 0xFEu);
  EXPECT_EQ(ParamHex(state, 74), Hex(other.NMK, 16));
  EXPECT_EQ(ParamHex(state, 73), Hex(nid.NID, 7));
}

INSTANTIATE_TEST_SUITE_P(Mmv, QosSecurityNetns, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return "Mmv" + std::to_string(p.param); });

}  // namespace
