// SPDX-License-Identifier: BSD-3-Clause
// A station's everyday tasks through the real library against the station
// simulator: what each leaves in the station is read from the simulator.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "client/api.h"
#include "client/clock.h"
#include "client/session.h"
#include "client/station.h"
#include "station/params.h"
#include "support/fake_client_clock.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"

namespace {

// Station address given to the simulator in the config below; every parameter, object and counter
// read from the simulator's state is keyed on it.
constexpr char kSta[] = "02:00:00:00:00:21";
constexpr char kDpw[] = "station tasks device password";
constexpr char kNetworkPassword[] = "station tasks network";
// Written as the station's led setting, and looked for as the options parameter's "value" before
// and after identify.
constexpr uint32_t kLed = 0x00A00010;
// The option word the simulator must hold after a factory reset, next to the factory NMK, NID and
// name.
constexpr uint32_t kFactoryLed = 0x00400010;
constexpr char kFactoryNmk[] = "0102030405060708090a0b0c0d0e0f10";
constexpr char kFactoryNid[] = "a1a2a3a4a5a6a7";

// Two lower-case hex digits per byte with no separators, e.g. bytes {0x01, 0xAB} give "01ab"; b
// has room for the two digits and the terminator that snprintf writes.
std::string Hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Keeps the first 17 characters (six pairs and five colons), which drops the trailing newline of
// the sysfs file, and upper-cases the letters, e.g. "02:ab:00:00:00:01\n" becomes
// "02:AB:00:00:00:01".
std::string SysfsMac(const std::string& ifname) {
  std::string mac = simproc::ReadFile("/sys/class/net/" + ifname + "/address");
  mac = mac.substr(0, 17);
  for (char& c : mac) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return mac;
}

class StationTasksSim : public ::testing::Test {
 protected:
  // Skips outside the harness or without the simulator binary. The real API and the fake clock are
  // installed before the NMK is derived, so the key in the config is the one the library itself
  // makes from kNetworkPassword, and checking that password must match.
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr) GTEST_SKIP() << "RAVLINK_SIM (the simulator binary) not set";
    client::setApi(client::realApi());
    client::setClock(&clock_);
    unsigned char nmk[16];
    // generate_nmk reports success as 1; the 16 bytes become the config's nmk text through Hex.
    ASSERT_EQ(client::api().generate_nmk(kNetworkPassword, nmk), 1);
    nmk_hex_ = Hex(nmk, sizeof nmk);
    // The factory_* keys are what the simulator restores on a factory reset; the plain keys are
    // the station's state before any test acts.
    const std::string config = std::string("[station]\nmac = ") + kSta + "\nkind = 0\nmmv = 1\npassword = " + kDpw +
                               "\nnmk = " + nmk_hex_ + "\nnid = 11223344556607\nled = " + std::to_string(kLed) +
                               "\nname = Kitchen\nfactory_nmk = " + kFactoryNmk + "\nfactory_nid = " + kFactoryNid +
                               "\nfactory_led = " + std::to_string(kFactoryLed) + "\nfactory_name = Powerline\n";
    std::string err;
    ASSERT_TRUE(sim_.Start(config, {}, &err)) << err;
    // Read only after the simulator has started, from the harness's host end of the veth pair.
    adapter_ = SysfsMac(netns::host_if());
  }
  void TearDown() override {
    // Cleared before the fixture and its clock_ go away, so no later code reaches a destroyed
    // clock.
    client::setClock(nullptr);
    sim_.Stop();
  }
  // The simulator's text for one parameter of kSta, taken from a fresh state dump and searched
  // with find.
  std::string Param(unsigned id) { return simproc::StationParam(sim_.State(), kSta, id); }

  simproc::Simulator sim_;
  fake::ClientClock clock_;
  std::string adapter_, nmk_hex_;
};

TEST_F(StationTasksSim, PasswordChecksTellRightFromWrongAndChangeNothing) {
  client::Session session;
  const client::Station st({kSta, adapter_, true});
  const std::string before = sim_.State();
  struct Case {
    bool device;
    std::string password;
    bool matches;
  } cases[] = {
      {true, kDpw, true},
      {true, "not the device password", false},
      {false, kNetworkPassword, true},
      {false, "not the network password", false},
  };
  for (const Case& c : cases) {
    // Starts opposite to the expected answer, so a call that never sets it fails the comparison.
    bool matches = !c.matches;
    client::Result r;
    if (c.device) {
      r = st.checkDevicePassword(c.password, &matches);
    } else {
      // Only the network check opens the station first, with the device password; the device check
      // runs on an unopened station.
      ASSERT_TRUE(st.open(kDpw).ok());
      r = st.checkNetworkPassword(c.password, &matches);
    }
    ASSERT_TRUE(r.ok()) << c.password << ": " << r.text;
    EXPECT_EQ(matches, c.matches) << c.password;
  }
  const std::string after = sim_.State();
  // Comparing these parameters before and after, together with a zero set_param counter, shows the
  // four checks wrote nothing.
  for (unsigned id : {73u, 74u, 75u, 122u})
    EXPECT_EQ(simproc::StationParam(after, kSta, id), simproc::StationParam(before, kSta, id)) << id;
  EXPECT_EQ(simproc::StationCounter(after, kSta, "set_param"), 0u);

  // A station that is not there is said to be none, not a wrong password.
  bool matches = true;
  // An address the simulator's config does not contain.
  const client::Result none = client::Station({"02:00:00:00:00:99", adapter_, true}).checkDevicePassword(kDpw, &matches);
  EXPECT_EQ(none.failure, client::Failure::kNoAnswer);
  EXPECT_EQ(none.text, client::noSuchStation("02:00:00:00:00:99"));
}

TEST_F(StationTasksSim, IdentifyBlinksAndLeavesTheOptionWordAsItWas) {
  client::Session session;
  const client::Station st({kSta, adapter_, true});
  ASSERT_TRUE(st.open(kDpw).ok());
  const std::string before = Param(station::kParamOptions);
  // Precondition: the option word is kLed from the config, so equality afterwards means identify
  // restored it.
  ASSERT_NE(before.find("\"value\":" + std::to_string(kLed)), std::string::npos) << before;
  const client::Result r = st.identify(2);
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(Param(station::kParamOptions), before);
  // Four toggles in two seconds, then the word written back.
  EXPECT_EQ(simproc::StationCounter(sim_.State(), kSta, "set_param"), 5u);
}

TEST_F(StationTasksSim, FactoryResetBringsTheSimulatorsFactoryValues) {
  client::Session session;
  const client::Station st({kSta, adapter_, true});
  ASSERT_TRUE(st.open(kDpw).ok());
  // Precondition: the station holds the generated NMK, so finding the factory NMK afterwards shows
  // the reset replaced it.
  ASSERT_NE(Param(station::kParamNmk).find(nmk_hex_), std::string::npos);
  const client::Result r = st.factoryReset();
  ASSERT_TRUE(r.ok()) << r.text;
  const std::string state = sim_.State();
  EXPECT_NE(simproc::StationParam(state, kSta, station::kParamNmk).find(kFactoryNmk), std::string::npos);
  EXPECT_NE(simproc::StationParam(state, kSta, station::kParamNid).find(kFactoryNid), std::string::npos);
  EXPECT_NE(simproc::StationParam(state, kSta, station::kParamOptions).find("\"value\":" + std::to_string(kFactoryLed)),
            std::string::npos);
  // The name is read from the station object, not from a parameter.
  EXPECT_NE(simproc::StationObject(state, kSta).find("\"device_name\":\"Powerline\""), std::string::npos);
  EXPECT_EQ(simproc::StationCounter(state, kSta, "factory_resets"), 1u);
}

}  // namespace
