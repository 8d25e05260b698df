// SPDX-License-Identifier: BSD-3-Clause
// The library as an application sees it, through the exported functions
// only, against the station simulator on the far end of the veth pair.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kSta1[] = "02:00:00:00:00:01";
const char kSta2[] = "02:00:00:00:00:02";
const char kSta3[] = "02:00:00:00:00:03";
// Matches the cco line of Config().
const uint8_t kCco[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};
// Matches the nid line of Config(), 11223344556607.
const uint8_t kNid[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x07};
const char kDpw[] = "library test device password";
const char kFirmware[] = "V1.2.3.4-LIBRARY-SIM";
// 255 characters, the most a single length byte can describe.
const std::string kLongText(255, 'T');

// Three stations. Station 1 is the one the library opens, with password, firmware text, network
// data and parameter 100 set to be refused. Station 2 has no text, and station 3 carries
// kLongText.
std::string Config() {
  return std::string("restart_silence_ms = 2500\n") + "[station]\nmac = " + kSta1 +
         "\nkind = 0\ntext = attached station\nmmv = 1\npassword = " + kDpw + "\nfirmware = " + kFirmware +
         "\ncco = 02:00:00:00:00:0C\nnid = 11223344556607\ntei = 5\nsnid = 9\nrefuse_set = 100\n"
         "[station]\nmac = " + kSta2 + "\nkind = 2\nmmv = 2\n"
         "[station]\nmac = " + kSta3 + "\nkind = 1\nmmv = 1\ntext = " + kLongText + "\n";
}

// Open passes the adapter address in lower case, while the library lists it in upper case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Upper-case colon text, so a node's address compares directly with kSta1 to kSta3.
std::string MacText(const unsigned char* m) {
  char t[20];
  snprintf(t, sizeof t, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return t;
}

// The adapter's address as the kernel reports it, upper case.
std::string SysfsMac(const std::string& ifname) {
  // An unreadable file leaves mac empty, which SetUp's length check then catches.
  std::ifstream in("/sys/class/net/" + ifname + "/address");
  std::string mac;
  in >> mac;
  for (char& c : mac) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return mac;
}

class LibrarySim : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr) GTEST_SKIP() << "RAVLINK_SIM (the simulator binary) not set";
    adapter_mac_ = SysfsMac(netns::host_if());
    // 17 characters is six two-digit fields and five colons, for example "02:00:00:00:00:10".
    ASSERT_EQ(adapter_mac_.size(), 17u);
  }
  // Closes only if Open got as far as ravlink_ini, stops the simulator, and sets the MMV back to 1
  // so a test at MMV 2 does not carry its version into the next one.
  void TearDown() override {
    if (open_) ravlink_close();
    open_ = false;
    sim_.Stop();
    ravlink_set_mmv(1);
  }

  void StartSim(const std::string& config, const std::vector<std::string>& args = {}) {
    std::string err;
    ASSERT_TRUE(sim_.Start(config, args, &err)) << err;
  }

  // The simulator, then the library opened on station 1 at this MMV.
  void Open(unsigned mmv, const std::vector<std::string>& args = {}) {
    StartSim(Config(), args);
    // The MMV is chosen before ravlink_ini and the open; open_ is set before the ASSERT so that
    // TearDown still closes when the open fails.
    ravlink_set_mmv(mmv);
    ravlink_ini();
    open_ = true;
    ASSERT_EQ(ravlink_open_by_MAC(Lower(adapter_mac_).c_str(), kSta1, kDpw), 1);
  }

  // Flattens the library's linked list into a vector so nodes can be checked by position.
  static std::vector<const ts_kivra_node*> Nodes(const ts_kivra_node* head) {
    std::vector<const ts_kivra_node*> v;
    for (; head != nullptr; head = head->next) v.push_back(head);
    return v;
  }

  // The simulator's stored record for station 1's parameter id, as JSON text taken from its state
  // dump.
  std::string Param(unsigned id) { return simproc::StationParam(sim_.State(), kSta1, id); }

  simproc::Simulator sim_;
  std::string adapter_mac_;
  bool open_ = false;
};

TEST_F(LibrarySim, FindalldevsListsTheVethAdapter) {
  // The index is the adapter's 1-based place in the capture library's list.
  pcap_if_t* all = nullptr;
  char err[PCAP_ERRBUF_SIZE];
  // Counting from 1 through the capture library's own list, loopback included, gives the index
  // ravlink_findalldevs must report.
  ASSERT_EQ(pcap_findalldevs(&all, err), 0) << err;
  unsigned index = 0, i = 0;
  for (pcap_if_t* d = all; d != nullptr; d = d->next) {
    ++i;
    if (netns::host_if() == d->name) index = i;
  }
  pcap_freealldevs(all);
  ASSERT_NE(index, 0u);

  tS_ravlink_if* list = ravlink_findalldevs();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, netns::host_if().c_str());
  EXPECT_STREQ(list->mac, adapter_mac_.c_str());
  EXPECT_EQ(list->index, index);
  // Only the veth is listed, even though pcap's list holds other entries that were counted above.
  EXPECT_EQ(list->next, nullptr) << "the only Ethernet adapter of the namespace";
  ravlink_freealldevs(list);
}

TEST_F(LibrarySim, DiscoveryListsStationsInOrderOfFirstReply) {
  // Station 1 misses the first two requests, so it answers last.
  StartSim(Config(), {"--fault", std::string("ignore count=2 mmtype=0xA070 station=") + kSta1});
  // Since station 1 misses the first two requests, the list must follow the order of first
  // replies, not the order of the configuration.
  ts_kivra_node* head = ravlink_discovery(Lower(adapter_mac_).c_str(), 500);
  const auto got = Nodes(head);
  ASSERT_EQ(got.size(), 3u) << sim_.Log();
  struct Want {
    const char* mac;
    unsigned char kind, mmv;
    const char* text;  // null: none
  };
  // Station 2 first with null text, then station 3 with all 255 characters, then station 1.
  const Want want[] = {{kSta2, 2, 2, nullptr}, {kSta3, 1, 1, kLongText.c_str()}, {kSta1, 0, 1, "attached station"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].mac);
    EXPECT_EQ(MacText(got[i]->mac), want[i].mac);
    EXPECT_EQ(got[i]->kind, want[i].kind);
    EXPECT_EQ(got[i]->mmv, want[i].mmv);
    if (want[i].text == nullptr) {
      EXPECT_EQ(got[i]->text, nullptr);
    } else {
      ASSERT_NE(got[i]->text, nullptr);
      EXPECT_STREQ(got[i]->text, want[i].text);
    }
  }
  EXPECT_EQ(ravlink_freediscoveryinfo(head), nullptr);
  // Exactly two requests were ignored, so station 1 answered the third.
  EXPECT_EQ(simproc::FaultsInjected(sim_.State(), "ignore"), 2u);
}

// Forty stations with no faults must come back in configuration order; here the adapter address is
// passed in upper case, as listed.
TEST_F(LibrarySim, FortyStationsInOneCall) {
  std::string config;
  std::vector<std::string> macs;
  for (int i = 0; i < 40; ++i) {
    char mac[20];
    snprintf(mac, sizeof mac, "02:00:00:00:01:%02X", i);
    macs.push_back(mac);
    config += std::string("[station]\nmac = ") + mac + "\ntext = station " + std::to_string(i) + "\n";
  }
  StartSim(config);
  ts_kivra_node* head = ravlink_discovery(adapter_mac_.c_str(), 500);
  const auto got = Nodes(head);
  ASSERT_EQ(got.size(), macs.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(MacText(got[i]->mac), macs[i]) << i;
    ASSERT_NE(got[i]->text, nullptr);
    EXPECT_EQ(std::string(got[i]->text), "station " + std::to_string(i));
  }
  ravlink_freediscoveryinfo(head);
}

// Parameter: the management-message version (1 encrypted, 2 in clear).
class LibrarySimMmv : public LibrarySim, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LibrarySimMmv, ParametersSetAndReadBack) {
  Open(GetParam());

  // Parameter 75 returns 64 one-byte values that hold the firmware text; only the first
  // strlen(kFirmware) of them are compared.
  tS_APFW_GET_PARAM_Result get{};
  Exec_APFW_GET_PARAM(75, &get);
  ASSERT_EQ(get.status, RAVLINK_STATUS_DECODED) << sim_.Log();
  ASSERT_EQ(get.cnf.NumValues, 64);
  EXPECT_EQ(get.cnf.ValueSize, 1u);
  std::string version;
  for (unsigned i = 0; i < strlen(kFirmware); ++i) version.push_back(static_cast<char>(get.cnf.Values[i]));
  EXPECT_EQ(version, kFirmware);
  Free_APFW_GET_PARAM_CNF(&get.cnf);
  // The free sets Values back to null.
  EXPECT_EQ(get.cnf.Values, nullptr);

  struct Case {
    const char* what;
    unsigned short id;
    unsigned char width;
    std::vector<unsigned> values;
    const char* stored;  // the simulator's record afterwards
  };
  // The U32 value 0xC0FFEE01 is 3237998081, and the simulator stores its bytes low first, as
  // "01eeffc0".
  const Case cases[] = {
      {"U8", 97, 1, {77}, "{\"width\":1,\"count\":1,\"value\":77,\"hex\":\"4d\"}"},
      {"U8 array", 73, 1, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x07}, "{\"width\":1,\"count\":7,\"hex\":\"a1a2a3a4a5a607\"}"},
      {"U32", 122, 4, {0xC0FFEE01u}, "{\"width\":4,\"count\":1,\"value\":3237998081,\"hex\":\"01eeffc0\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fields are id, width in bytes and count of values.
    const tS_APFW_SET_COMMON_PARAM_REQ req{c.id, c.width, static_cast<unsigned short>(c.values.size())};
    tS_APFW_SET_PARAM_Result set{};
    // Preset to 99 so that a call that never writes ResultCode cannot pass as 0.
    set.ResultCode = 99;
    if (c.width == 1) {
      std::vector<unsigned char> v(c.values.begin(), c.values.end());
      Exec_APFW_SET_U8_PARAM(req, v.data(), &set);
    } else {
      Exec_APFW_SET_U32_PARAM(req, c.values.data(), &set);
    }
    ASSERT_EQ(set.status, RAVLINK_STATUS_DECODED);
    EXPECT_EQ(set.ResultCode, 0u);

    tS_APFW_GET_PARAM_Result back{};
    Exec_APFW_GET_PARAM(c.id, &back);
    ASSERT_EQ(back.status, RAVLINK_STATUS_DECODED);
    EXPECT_EQ(back.cnf.ValueSize, c.width);
    ASSERT_EQ(back.cnf.NumValues, c.values.size());
    EXPECT_EQ(std::vector<unsigned>(back.cnf.Values, back.cnf.Values + back.cnf.NumValues), c.values);
    Free_APFW_GET_PARAM_CNF(&back.cnf);
    // The simulator's own record must match, not just the library's read-back.
    EXPECT_EQ(Param(c.id), c.stored);
  }

  // Refusals: one the station is set up to refuse, one of the wrong width.
  for (unsigned short id : {100, 99}) {
    SCOPED_TRACE(id);
    const std::string before = Param(id);
    const unsigned value = 0x01020304;
    tS_APFW_SET_PARAM_Result set{};
    Exec_APFW_SET_U32_PARAM({id, 4, 1}, &value, &set);
    ASSERT_EQ(set.status, RAVLINK_STATUS_DECODED);
    EXPECT_EQ(set.ResultCode, 1u);
    EXPECT_EQ(Param(id), before);
  }

  // An unknown parameter: the error confirmation, nothing else written.
  tS_APFW_GET_PARAM_Result unknown{};
  // The 0xBEEF sentinel proves that an error confirmation writes nothing into cnf.
  unknown.cnf.NumValues = 0xBEEF;
  Exec_APFW_GET_PARAM(9999, &unknown);
  ASSERT_EQ(unknown.status, RAVLINK_STATUS_ERROR_CNF);
  EXPECT_EQ(unknown.error_cnf.Octet0, 3) << "unknown parameter";
  // Word2 carries the MMTYPE that the request was faulted under, 0xA05C for GET_PARAM.
  EXPECT_EQ(unknown.error_cnf.Word2, 0xA05C);
  EXPECT_EQ(unknown.cnf.NumValues, 0xBEEF);
}

TEST_P(LibrarySimMmv, NetworkInfoGivesTheCco) {
  Open(GetParam());
  tS_APCM_NW_INFO_Result r{};
  Exec_APCM_NW_INFO(0, 1, &r);
  ASSERT_EQ(r.status, RAVLINK_STATUS_DECODED) << sim_.Log();
  ASSERT_EQ(r.cnf.NumNWs, 1);
  const ts_NWInfo* nw = r.cnf.NWInfo;
  ASSERT_NE(nw, nullptr);
  EXPECT_EQ(nw->next, nullptr);
  EXPECT_EQ(0, memcmp(nw->CCoMACAddr, kCco, 6));
  EXPECT_EQ(0, memcmp(nw->NID, kNid, 7));
  EXPECT_EQ(nw->SNID, 9);
  EXPECT_EQ(nw->TEI, 5);
  EXPECT_EQ(nw->StationRole, 0u) << "station 1 is not the CCo";
  Free_APCM_NW_INFO_CNF(&r.cnf);
  EXPECT_EQ(r.cnf.NWInfo, nullptr);
}

TEST_P(LibrarySimMmv, ErrorConfirmationLeavesTheRecordAlone) {
  Open(GetParam(), {"--fault", "error mmtype=0xA028"});
  tS_APCM_NW_INFO_Result r{};
  // The 0x5A sentinel must survive the error confirmation; NWInfo must stay null, so there is
  // nothing to free.
  r.cnf.NumNWs = 0x5A;
  Exec_APCM_NW_INFO(0, 1, &r);
  ASSERT_EQ(r.status, RAVLINK_STATUS_ERROR_CNF);
  EXPECT_EQ(r.error_cnf.Octet0, 4) << "injected";
  EXPECT_EQ(r.error_cnf.Word2, 0xA028);
  EXPECT_EQ(r.cnf.NumNWs, 0x5A);
  EXPECT_EQ(r.cnf.NWInfo, nullptr);
}

TEST_P(LibrarySimMmv, RestartedStationDoesNotAnswer) {
  Open(GetParam());
  tS_APCM_STA_RESTART_Result restart{};
  restart.ResultCode = 99;
  Exec_APCM_STA_RESTART(&restart);
  // The restart itself is confirmed; only later requests meet a silent station.
  ASSERT_EQ(restart.status, RAVLINK_STATUS_DECODED) << sim_.Log();
  EXPECT_EQ(restart.ResultCode, 0u);

  tS_APFW_GET_PARAM_Result get{};
  Exec_APFW_GET_PARAM(96, &get);
  EXPECT_EQ(get.status, RAVLINK_STATUS_NO_CNF);
  const std::string state = sim_.State();
  EXPECT_EQ(simproc::StationCounter(state, kSta1, "restarts"), 1u);
  // Five frames were received while silent: each of the GET's five attempts reached the station
  // and none was answered.
  EXPECT_EQ(simproc::StationCounter(state, kSta1, "rx_while_silent"), 5u);
}

// A station that hears nothing: status 0 once the request's five attempts
// of 200 ms have gone unanswered, and exactly five (a sixth is answered).
TEST_P(LibrarySimMmv, NoAnswerIsStatusZeroAfterEveryAttempt) {
  // Ignoring exactly five lets the next call's first attempt be answered, which proves no sixth
  // attempt of the first call was pending.
  Open(GetParam(), {"--fault", "ignore count=5 mmtype=0xA05C"});
  tS_APFW_GET_PARAM_Result get{};
  get.cnf.NumValues = 0xBEEF;
  Exec_APFW_GET_PARAM(96, &get);
  EXPECT_EQ(get.status, RAVLINK_STATUS_NO_CNF);
  EXPECT_EQ(get.cnf.NumValues, 0xBEEF);
  EXPECT_EQ(simproc::FaultsInjected(sim_.State(), "ignore"), 5u);

  tS_APFW_GET_PARAM_Result again{};
  Exec_APFW_GET_PARAM(96, &again);
  ASSERT_EQ(again.status, RAVLINK_STATUS_DECODED);
  ASSERT_EQ(again.cnf.NumValues, 1);
  // 10 is the simulator's value for parameter 96, which the concurrent test also relies on.
  EXPECT_EQ(again.cnf.Values[0], 10u);
  Free_APFW_GET_PARAM_CNF(&again.cnf);
}

// Answers that anyone on the wire could send without the station's key, or
// that come on another Ethernet type, never count as the station's answer:
// every one dropped means no answer at all.
TEST_P(LibrarySimMmv, AnswersOnAnotherChannelAreNotTaken) {
  struct Case {
    const char* fault;
    bool dropped;
  };
  // A clear answer to a clear request is the normal one.
  const Case cases[] = {{"clear", GetParam() == 1}, {"hpav", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // rate=1 applies the fault to every answer.
    Open(GetParam(), {"--fault", std::string(c.fault) + " rate=1 mmtype=0xA05C"});
    tS_APFW_GET_PARAM_Result get{};
    Exec_APFW_GET_PARAM(96, &get);
    if (c.dropped) {
      EXPECT_EQ(get.status, RAVLINK_STATUS_NO_CNF);
      EXPECT_EQ(simproc::FaultsInjected(sim_.State(), c.fault), 5u) << "five attempts, each answered";
    } else {
      ASSERT_EQ(get.status, RAVLINK_STATUS_DECODED);
      Free_APFW_GET_PARAM_CNF(&get.cnf);
    }
    // Each case opens with its own fault, so it closes here; clearing open_ stops TearDown from
    // closing a second time.
    ravlink_close();
    open_ = false;
    sim_.Stop();
  }
}

// A count without values is a rejected confirmation, not values to loop over.
TEST_P(LibrarySimMmv, CountWithoutValueSizeIsRejected) {
  Open(GetParam(), {"--fault", "width0 count=1 mmtype=0xA05C"});
  tS_APFW_GET_PARAM_Result get{};
  Exec_APFW_GET_PARAM(75, &get);
  EXPECT_EQ(get.status, RAVLINK_STATUS_REJECTED);
  // Unlike an error confirmation, a rejected one leaves Values null and NumValues at 0, so there
  // is nothing to free.
  EXPECT_EQ(get.cnf.Values, nullptr);
  EXPECT_EQ(get.cnf.NumValues, 0);
  EXPECT_EQ(simproc::FaultsInjected(sim_.State(), "width0"), 1u);
}

// Each SET first gets a bad answer (wrong id, or a bad CRC where there is
// one) whose duplicate arrives after the retransmission: every SET still
// takes the station's answer to the retransmission.
TEST_P(LibrarySimMmv, BadAnswerAndItsLateDuplicateDoNotFailTheSet) {
  Open(GetParam());
  int ok = 0;
  for (unsigned i = 0; i < 100; ++i) {
    // At MMV 1, odd rounds use bad_crc and even rounds use wrong_id; MMV 2 always uses wrong_id.
    const bool crc = GetParam() == 1 && i % 2 == 1;
    ASSERT_TRUE(sim_.Command(std::string("fault ") + (crc ? "bad_crc" : "wrong_id") + " count=1 mmtype=0xA058"));
    ASSERT_TRUE(sim_.Command("fault late_duplicate count=1 mmtype=0xA058"));
    // A distinct value each round, so the final record shows that the last SET, 0x00400000 + 99,
    // was applied.
    const unsigned value = 0x00400000u + i;
    tS_APFW_SET_PARAM_Result set{};
    Exec_APFW_SET_U32_PARAM({122, 4, 1}, &value, &set);
    if (set.status == RAVLINK_STATUS_DECODED && set.ResultCode == 0) ++ok;
  }
  EXPECT_EQ(ok, 100);
  // One late duplicate per SET, so every round exercised the duplicate after the retransmission.
  EXPECT_EQ(simproc::GlobalCounter(sim_.State(), "fault_late_duplicate"), 100u);
  EXPECT_NE(Param(122).find("\"value\":" + std::to_string(0x00400000u + 99)), std::string::npos) << Param(122);
}

// Four threads reading different parameters at once: the calls are served
// one at a time and each gets its own parameter's value.
TEST_P(LibrarySimMmv, ConcurrentCallersGetTheirOwnParameters) {
  Open(GetParam());
  // Parameters 96 to 99 hold 10, 20, 30 and 40, so an answer delivered to the wrong caller shows
  // up as a wrong value.
  const unsigned ids[4] = {96, 97, 98, 99};
  const unsigned values[4] = {10, 20, 30, 40};
  // mixed counts decoded answers with another parameter's value; failed counts calls that were not
  // decoded at all.
  std::atomic<int> mixed{0}, failed{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        tS_APFW_GET_PARAM_Result get{};
        Exec_APFW_GET_PARAM(static_cast<unsigned short>(ids[t]), &get);
        if (get.status != RAVLINK_STATUS_DECODED) {
          ++failed;
          continue;
        }
        if (get.cnf.NumValues != 1 || get.cnf.Values == nullptr || get.cnf.Values[0] != values[t]) ++mixed;
        Free_APFW_GET_PARAM_CNF(&get.cnf);
      }
    });
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

// Runs every LibrarySimMmv test at MMV 1 and 2, named Mmv1 and Mmv2.
INSTANTIATE_TEST_SUITE_P(Mmv, LibrarySimMmv, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<unsigned>& p) {
                           return "Mmv" + std::to_string(p.param);
                         });

}  // namespace
