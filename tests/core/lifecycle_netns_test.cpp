// SPDX-License-Identifier: BSD-3-Clause
// Stack lifecycle and adapter selection through the exported functions, over
// the veth pair of scripts/netns-run.sh.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "core/n1/capture_backend.h"
#include "core/n1/raw_device.h"
#include "ravlink.h"
#include "support/netns_peer.h"

namespace {

// Counts the entries of /proc/self/fd, skipping "." and "..". It returns 0 if the directory cannot
// be opened.
size_t open_fds() {
  size_t n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own descriptor
}

class LifecycleNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    // 20 bytes fit the 17 characters of address text and the terminator.
    char text[20] = {0};
    ASSERT_EQ(ravlink_GetMacAddress(netns::host_if().c_str(), text), 1);
    host_mac = text;
  }
  std::string host_mac;
};

TEST_F(LifecycleNetns, FindalldevsListsTheVethAdapter) {
  std::vector<TCaptureDeviceInfo> listing;
  std::string err;
  ASSERT_TRUE(capture_backend()->FindAllDevs(&listing, &err)) << err;
  auto pos = std::find_if(listing.begin(), listing.end(),
                          [](const TCaptureDeviceInfo& d) { return d.name == netns::host_if(); });
  ASSERT_NE(pos, listing.end());

  tS_ravlink_if* list = ravlink_findalldevs();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, netns::host_if().c_str());
  EXPECT_STREQ(list->mac, host_mac.c_str());
  // The index is the veth's 1-based place in the backend's listing, narrowed to unsigned char as
  // the field is.
  EXPECT_EQ(list->index, static_cast<unsigned char>(pos - listing.begin() + 1));
  EXPECT_EQ(list->ips, nullptr);  // the harness gives rvh0 no address
  EXPECT_EQ(list->next, nullptr);  // lo and "any" are not listed
  ravlink_freealldevs(list);

  unsigned char mac[6];
  unsigned char want[6];
  // The listed text and the device-name lookup must give the same six bytes.
  ravlink_ConvertMACAddress(host_mac.c_str(), want);
  ASSERT_EQ(ravlink_getMAC_by_devicename(netns::host_if().c_str(), 6, mac), 1);
  EXPECT_EQ(0, memcmp(mac, want, 6));
}

TEST_F(LifecycleNetns, OpenSelectsAdapterAndStation) {
  netns::Peer peer;
  ASSERT_TRUE(peer.ok()) << peer.error();
  ravlink_ini();
  const std::string device = netns::host_if();
  std::string lower = host_mac;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));

  struct Case {
    const char* adapter_mac;  // null: open by device name
    const char* device;
    const char* station;
    unsigned char result;
  };
  // Four refusals: an adapter address that is absent, a dash-separated station, an empty station,
  // and "rvh", a prefix of rvh0 that must not match. The two successful opens use the device name
  // and a lower-case adapter address.
  const Case cases[] = {
      {"02:00:00:00:00:99", nullptr, "00:1F:84:00:00:01", 0},  // no such adapter
      {host_mac.c_str(), nullptr, "00-1F-84-00-00-01", 0},      // malformed station
      {host_mac.c_str(), nullptr, "", 0},
      {nullptr, "rvh", "00:1F:84:00:00:01", 0},
      {nullptr, device.c_str(), "00:1F:84:00:00:0A", 1},
      {lower.c_str(), nullptr, "00:1f:84:00:00:0b", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter_mac != nullptr ? c.adapter_mac : c.device);
    unsigned char r = c.adapter_mac != nullptr
                          ? ravlink_open_by_MAC(c.adapter_mac, c.station, "DPW-0001")
                          : ravlink_open_by_devicename(c.device, c.station, "DPW-0001");
    EXPECT_EQ(r, c.result) << c.station;
  }

  // The last successful open rules: frames go to station ...:0B.
  TTxPacket p(0xA05C, MTYPE_QRVX);
  while (p.size() < 46) p.Add_Body(static_cast<unsigned char>(0x5A));
  TRawDevice::GetInstance()->Transmit(p);
  // Waits up to 5000 ms for the peer to receive a frame of this type.
  auto f = peer.ReceiveType(MTYPE_QRVX, 5000);
  ASSERT_TRUE(f.has_value());
  const uint8_t want[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x0B};
  // The first six bytes are the destination, which must be the station of the last open, not the
  // one before it.
  EXPECT_EQ(0, memcmp(f->data(), want, 6));
  ravlink_close();
}

TEST_F(LifecycleNetns, RepeatedIniCloseLeavesNoThreadOrDescriptor) {
  // One ini and close before the snapshot, so anything the first ini creates once per process is
  // counted in the baseline.
  ravlink_ini();
  ravlink_close();
  const std::set<int> threads = netns::thread_ids();
  const size_t fds = open_fds();
  for (int i = 0; i < 100; ++i) {
    ravlink_ini();
    ASSERT_EQ(ravlink_open_by_devicename(netns::host_if().c_str(), "00:1F:84:00:00:01", "pw"), 1);
    ravlink_close();
  }
  // A hundred cycles must leave no extra threads and the same number of open descriptors.
  EXPECT_EQ(netns::threads_beyond(threads, 2000), 0u);
  EXPECT_EQ(open_fds(), fds);
}

}  // namespace
