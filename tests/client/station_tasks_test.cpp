// SPDX-License-Identifier: BSD-3-Clause
// A station's everyday tasks over the in-memory fake: factory reset, the two
// password checks and blinking the LED, with what each leaves behind.
#include <gtest/gtest.h>

#include "client/api.h"
#include "client/clock.h"
#include "client/session.h"
#include "client/station.h"
#include "station/params.h"
#include "support/fake_client_clock.h"
#include "support/fake_ravlink.h"

namespace {

using client::Failure;

// Adapter address; oneStation puts it in the fake network's adapter list as "rvh0".
constexpr char kAdapter[] = "02:00:00:00:00:0A";
constexpr char kSta[] = "00:1F:84:0A:BC:DE";
// Differs from kSta only in its last byte and is never added to the fake network.
constexpr char kOther[] = "00:1F:84:0A:BC:DF";
constexpr uint32_t kWord = 0x00A00001;  // LED on (bit 22 clear), other bits set

class StationTasksTest : public ::testing::Test {
 protected:
  // The fake network is a process-wide singleton, so it is reset before each test; the fake API is
  // installed before the clock.
  void SetUp() override {
    net().reset();
    client::setApi(fake::api());
    client::setClock(&clock_);
  }
  void TearDown() override { client::setClock(nullptr); }
  static fake::Network& net() { return fake::Network::get(); }
  // Sets up one adapter and one station with a 4-byte option word kWord and a 64-word identity of
  // 0x20 values; tests change the returned station's fields to steer the fake.
  fake::Station& oneStation() {
    net().adapters = {{"rvh0", kAdapter}};
    fake::Station& s = net().add(kAdapter, kSta);
    s.params[station::kParamOptions] = {4, {kWord}};
    s.params[station::kParamIdentity] = {1, std::vector<uint32_t>(64, 0x20)};
    return s;
  }
  // Opens with "pw"; a failed open is recorded as a test failure, but the station is still
  // returned.
  client::Station opened(const std::string& mac = kSta) {
    client::Station st({mac, kAdapter, true});
    EXPECT_TRUE(st.open("pw").ok());
    return st;
  }
  fake::ClientClock clock_;
};

// Each status is what the fake answers to the reset; only the decoded one replaces the NMK, which
// goes from 0xAA words to the factory 0x01 words, and each failure's text names the factory reset.
TEST_F(StationTasksTest, FactoryResetBringsTheFactorySettingsOrSaysWhyNot) {
  struct Case {
    unsigned status;
    bool ok;
    Failure failure;
  } cases[] = {
      {RAVLINK_STATUS_DECODED, true, Failure::kNone},
      {RAVLINK_STATUS_NO_CNF, false, Failure::kNoAnswer},
      {RAVLINK_STATUS_ERROR_CNF, false, Failure::kErrorConfirmation},
      {RAVLINK_STATUS_REJECTED, false, Failure::kRejected},
  };
  for (const Case& c : cases) {
    // Reset per case so each one starts from a fresh station and an empty write log.
    net().reset();
    fake::Station& s = oneStation();
    s.params[station::kParamNmk] = {1, std::vector<uint32_t>(16, 0xAA)};
    s.factoryParams[station::kParamNmk] = {1, std::vector<uint32_t>(16, 0x01)};
    s.factoryResetStatus = c.status;
    const client::Result r = opened().factoryReset();
    EXPECT_EQ(r.ok(), c.ok) << c.status;
    EXPECT_EQ(r.failure, c.failure) << c.status;
    if (!c.ok) {
      EXPECT_NE(r.text.find("factory reset"), std::string::npos) << r.text;
    }
    EXPECT_EQ(s.params[station::kParamNmk].values[0], c.ok ? 0x01u : 0xAAu) << c.status;
  }
}

TEST_F(StationTasksTest, DevicePasswordIsRightOnlyWhenTheStationAnswersEncrypted) {
  // 65 characters, which the check turns down as kUsage.
  const std::string tooLong(65, 'x');
  struct Case {
    const char* station;  // whose password is checked
    const char* password;
    bool ok;
    bool matches;
    Failure failure;
  } cases[] = {
      {kSta, "right one", true, true, Failure::kNone},
      {kSta, "wrong one", true, false, Failure::kNone},
      // Not there at all: no answer, no discovery either.
      {kOther, "right one", false, false, Failure::kNoAnswer},
      {kSta, tooLong.c_str(), false, false, Failure::kUsage},
  };
  for (const Case& c : cases) {
    net().reset();
    oneStation().devicePassword = "right one";
    // The check speaks encrypted whatever version the session had.
    net().mmv = 2;
    // Not opened: the device password check works on an unopened station.
    client::Station st({c.station, kAdapter, false});
    bool matches = !c.matches;
    const client::Result r = st.checkDevicePassword(c.password, &matches);
    EXPECT_EQ(r.ok(), c.ok) << c.password << " " << r.text;
    EXPECT_EQ(r.failure, c.failure) << c.password;
    EXPECT_EQ(matches, c.matches) << c.password;
    EXPECT_EQ(net().mmv, 2u) << "the session's version comes back";
    // Checked on every case, the unknown-station and too-long ones included: the check never
    // writes to the station.
    EXPECT_TRUE(net().stations[0].writes.empty());
    if (c.failure == Failure::kNoAnswer) {
      EXPECT_EQ(r.text, client::noSuchStation(kOther));
    }
  }
}

TEST_F(StationTasksTest, NetworkPasswordIsComparedWithTheStationsNmk) {
  unsigned char nmk[16];
  // The station's NMK is derived from "home network" with the same library call, one byte per
  // 32-bit word; changing one letter's case gives no match and an empty password is kUsage.
  ASSERT_EQ(client::api().generate_nmk("home network", nmk), 1);
  struct Case {
    const char* password;
    bool ok;
    bool matches;
    Failure failure;
  } cases[] = {
      {"home network", true, true, Failure::kNone},
      {"home networK", true, false, Failure::kNone},
      {"", false, false, Failure::kUsage},
  };
  for (const Case& c : cases) {
    net().reset();
    fake::Station& s = oneStation();
    s.params[station::kParamNmk] = {1, std::vector<uint32_t>(nmk, nmk + 16)};
    bool matches = !c.matches;
    const client::Result r = opened().checkNetworkPassword(c.password, &matches);
    EXPECT_EQ(r.ok(), c.ok) << c.password;
    EXPECT_EQ(r.failure, c.failure) << c.password;
    EXPECT_EQ(matches, c.matches) << c.password;
    EXPECT_TRUE(s.writes.empty());
  }
  // A key that is not whole is no key to compare.
  net().reset();
  // Only 15 of the 16 key bytes, so the comparison ends with kWrongShape and matches set to false.
  oneStation().params[station::kParamNmk] = {1, std::vector<uint32_t>(nmk, nmk + 15)};
  bool matches = true;
  const client::Result r = opened().checkNetworkPassword("home network", &matches);
  EXPECT_EQ(r.failure, Failure::kWrongShape);
  EXPECT_FALSE(matches);
}

TEST_F(StationTasksTest, IdentifyTogglesTheLedAndPutsTheWordBackExactly) {
  struct Case {
    uint32_t word;
    uint32_t toggled;
  } cases[] = {
      {0x00A00001, 0x00C00001},  // on (bit 21 set): off clears 21, sets 22
      {0x00400010, 0x00000010},  // off: on clears both
      {0x00600000, 0x00400000},  // bits 21 and 22 both set reads as on
  };
  for (const Case& c : cases) {
    net().reset();
    fake::Station& s = oneStation();
    s.params[station::kParamOptions] = {4, {c.word}};
    // The elapsed time is measured from start, taken after the clock's waits are cleared.
    clock_.clearWaits();
    const int64_t start = clock_.nowMs();
    ASSERT_TRUE(opened().identify(2).ok());
    std::vector<uint32_t> written;
    for (const auto& w : s.writes) {
      EXPECT_EQ(w.first, station::kParamOptions);
      EXPECT_EQ(w.second.size, 4u);
      written.push_back(w.second.values.at(0));
    }
    // For identify(2): toggled, restored, toggled, restored, then one final write of the original
    // word, five writes in all, each to the option parameter with size 4.
    EXPECT_EQ(written, (std::vector<uint32_t>{c.toggled, c.word, c.toggled, c.word, c.word})) << std::hex << c.word;
    EXPECT_EQ(s.params[station::kParamOptions].values, std::vector<uint32_t>{c.word});
    // The blink time passes through the fake clock, so 2 seconds advance it by exactly 2000 ms.
    EXPECT_EQ(clock_.nowMs() - start, 2000) << "blinks for the seconds asked, through the front ends' clock";
  }
}

TEST_F(StationTasksTest, IdentifyPutsTheWordBackAfterAFailedToggle) {
  fake::Station& s = oneStation();
  const client::Station st = opened();
  // With every write refused, the first toggle fails; identify then still tries to restore the
  // word, so the log has two writes and the last carries kWord.
  s.writeResultCode = 1;  // every write refused
  const client::Result r = st.identify(3);
  EXPECT_EQ(r.failure, Failure::kRefused);
  // One refused toggle, then the attempt to put the word back.
  ASSERT_EQ(s.writes.size(), 2u);
  EXPECT_EQ(s.writes.back().second.values, std::vector<uint32_t>{kWord});
  EXPECT_NE(r.text.find("putting the option word back"), std::string::npos) << r.text;

  net().reset();
  fake::Station& silent = oneStation();
  // The first read of the option word gets no confirmation, so identify reports kNoAnswer and
  // toggles nothing.
  silent.readStatuses = {RAVLINK_STATUS_NO_CNF};
  EXPECT_EQ(opened().identify(1).failure, Failure::kNoAnswer);
  EXPECT_TRUE(silent.writes.empty()) << "nothing toggled without the word to put back";
  // Zero seconds is turned down as kUsage.
  EXPECT_EQ(opened().identify(0).failure, Failure::kUsage);
}

}  // namespace
