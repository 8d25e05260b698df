// SPDX-License-Identifier: BSD-3-Clause
// The station actions' pure parts: the order a new network key is written
// in, the keys of a network password, and which device names a station can
// hold. The writes themselves are tested end to end against the simulator
// (tests/tools/ravctl_network_netns_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api.h"
#include "netview/actions.h"
#include "support/fake_ravlink.h"

namespace {

using netview::Mac;
using netview::Network;
using netview::Station;

Station Sta(uint8_t last, bool attached, bool cco) {
  Station s;
  s.mac = {0x02, 0, 0, 0, 0, last};
  s.attached = attached;
  s.cco = cco;
  s.role = netview::RoleOf(s);
  return s;
}

std::vector<uint8_t> Order(const Network& net, const std::vector<Mac>& targets) {
  std::vector<uint8_t> out;
  for (const Station& s : netview::KeyWriteOrder(net, targets)) out.push_back(s.mac[5]);
  return out;
}

TEST(NetviewActions, KeyWriteOrderIsRemoteThenCcoThenTheAttachedStation) {
  struct Case {
    const char* what;
    std::vector<Station> stations;
    std::vector<uint8_t> targets;  // last MAC bytes; empty: every station
    std::vector<uint8_t> order;
  };
  const Case cases[] = {
      {"attached first in the list", {Sta(1, true, false), Sta(2, false, true), Sta(3, false, false)}, {}, {3, 2, 1}},
      {"remote ones keep the network's order",
       {Sta(5, false, false), Sta(1, true, false), Sta(4, false, false), Sta(2, false, true)}, {}, {5, 4, 2, 1}},
      {"the attached station is the CCo: still last", {Sta(1, true, true), Sta(3, false, false), Sta(4, false, false)},
       {}, {3, 4, 1}},
      {"only the named ones", {Sta(1, true, false), Sta(2, false, true), Sta(3, false, false)}, {1, 3}, {3, 1}},
      {"a name not in the network is left out", {Sta(1, true, false), Sta(2, false, true)}, {2, 9}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Network net;
    net.stations = c.stations;
    std::vector<Mac> targets;
    for (const Station& s : c.stations)
      if (c.targets.empty()) targets.push_back(s.mac);
    for (uint8_t t : c.targets) targets.push_back({0x02, 0, 0, 0, 0, t});
    EXPECT_EQ(Order(net, targets), c.order);
  }
}

TEST(NetviewActions, NetworkKeyIsTheStandardDerivationAtLevelZero) {
  // The HomePlug AV example password and its NMK; the NID keeps the first
  // 52 bits of its hash with security level 0 above them.
  netview::NetworkKey key;
  std::string why;
  ASSERT_TRUE(netview::DeriveNetworkKey("HomePlugAV0123", &key, &why)) << why;
  const std::array<uint8_t, 16> nmk = {0xB5, 0x93, 0x19, 0xD7, 0xE8, 0x15, 0x7B, 0xA0,
                                       0x01, 0xB0, 0x18, 0x66, 0x9C, 0xCE, 0xE3, 0x0D};
  const std::array<uint8_t, 7> nid = {0x02, 0x6B, 0xCB, 0xA5, 0x35, 0x4E, 0x08};
  EXPECT_EQ(key.nmk, nmk);
  EXPECT_EQ(key.nid, nid);

  EXPECT_TRUE(netview::DeriveNetworkKey(std::string(64, 'p'), &key, &why));
  for (const std::string& bad : {std::string(), std::string(65, 'p')}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(netview::DeriveNetworkKey(bad, &key, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(NetviewActions, DeviceNamesAStationCanHold) {
  struct Case {
    std::string name;
    bool ok;
    const char* why_has;  // part of the reason when refused
  };
  const Case cases[] = {
      {"Living  room", true, ""},
      {" Leading space", true, ""},
      {"", true, ""},
      {std::string(24, 'n'), true, ""},
      {std::string(25, 'n'), false, "at most 24 characters"},
      {"K\xC3\xBC" "che", true, ""},                   // UTF-8, as it reads back
      {"K\xFC" "che", false, "must be UTF-8"},          // would read back as another text
      {std::string(12, '\xC3') + std::string(12, '\xBC'), false, "must be UTF-8"},
      {"a\xC2\x9B" "2J", false, "control"},              // C1 CSI
      {"\x1B]0;x\x07", false, "control"},
      {std::string(12, '\xC3') + std::string(13, 'a'), false, "has 25"},  // counted in bytes
      {"Trailing ", false, "end with a space"},
      {"Tab\there", false, "control"},
      {"Bell\x7F", false, "control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    std::string why;
    EXPECT_EQ(netview::CheckDeviceName(c.name, &why), c.ok) << why;
    if (!c.ok) {
      EXPECT_NE(why.find(c.why_has), std::string::npos) << why;
    }
  }
}

// After the writes every station of a new discovery is asked for its
// network: silent, on the old key, or on the new one.
TEST(NetviewActions, AfterAKeyWriteEachStationIsAskedWhichNetworkItIsOn) {
  fake::Network& fn = fake::Network::get();
  fn.reset();
  client::setApi(fake::api());
  constexpr char kAdapter[] = "02:00:00:00:00:0A";
  fn.adapters = {{"rvh0", kAdapter}};
  netview::NetworkKey key;
  key.nid = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x07};
  struct Case {
    const char* mac;
    unsigned nwStatus;
    std::vector<uint8_t> nid;
    bool answering, newKey;
  } cases[] = {
      {"02:00:00:00:00:01", RAVLINK_STATUS_DECODED, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x07}, true, true},
      {"02:00:00:00:00:02", RAVLINK_STATUS_DECODED, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x08}, true, false},
      {"02:00:00:00:00:03", RAVLINK_STATUS_NO_CNF, {}, false, false},
      {"02:00:00:00:00:04", RAVLINK_STATUS_ERROR_CNF, {}, false, false},
  };
  for (const Case& c : cases) {
    fake::Station& s = fn.add(kAdapter, c.mac);
    s.nwInfoStatus = c.nwStatus;
    if (!c.nid.empty()) s.networks = {{c.nid, 1, 2, 0, "02:00:00:00:00:01"}};
  }
  Network net;
  net.adapter = "rvh0";
  net.adapter_mac = kAdapter;
  const netview::PasswordReport report = netview::SetNetworkPassword(net, {}, key);
  ASSERT_EQ(report.after.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(netview::MacText(report.after[i].mac), cases[i].mac);
    EXPECT_EQ(report.after[i].answering, cases[i].answering) << cases[i].mac;
    EXPECT_EQ(report.after[i].new_key, cases[i].newKey) << cases[i].mac;
  }
}

}  // namespace
