// SPDX-License-Identifier: BSD-3-Clause
// Adapter cache, its exported copy and the lookups of the open functions,
// without any adapter: listings come from tables or a fake capture backend.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/adapter_cache.h"
#include "ravlink.h"

namespace {

// A capture listing entry; a null name or description leaves that field as default, and each IPv4
// text goes through inet_addr into network byte order.
TCaptureDeviceInfo dev(const char* name, const char* desc = nullptr,
                       std::vector<const char*> ips = {}) {
  TCaptureDeviceInfo d;
  if (name != nullptr) d.name = name;
  if (desc != nullptr) d.description = desc;
  for (const char* ip : ips) d.ipv4.push_back(inet_addr(ip));
  return d;
}

// The table is captured by value, so the reader outlives the argument; a name missing from it
// reads as having no address.
MacReader macs(std::map<std::string, std::string> table) {
  return [table](const std::string& device, std::string* mac) {
    auto it = table.find(device);
    if (it == table.end()) return false;
    *mac = it->second;
    return true;
  };
}

TEST(BuildDeviceCache, SkippedEntriesKeepTheirNumber) {
  // Positions count from 1: any 1, lo 2, eth0 3, wlo1 4, usbmon1 5, nflog 6, enp3s0 7. Only eth0
  // and enp3s0 are kept, with indexes 3 and 7, so skipped entries still take up a number.
  const std::vector<TCaptureDeviceInfo> list = {
      dev("any"),
      dev("lo", "Loopback", {"127.0.0.1"}),
      dev("eth0", "Wired", {"192.168.1.20", "10.0.0.1"}),
      dev("wlo1"),          // contains "lo"
      dev("usbmon1"),
      dev("nflog"),         // no Ethernet address
      dev("enp3s0"),
  };
  auto cache = build_device_cache(
      list, macs({{"eth0", "00:1F:84:0A:BC:DE"}, {"wlo1", "02:00:00:00:00:01"},
                  {"lo", "00:00:00:00:00:00"}, {"enp3s0", "02:00:00:00:00:07"}}));
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0].index, 3);
  EXPECT_EQ(cache[0].name, "eth0");
  EXPECT_EQ(cache[0].description, "Wired");
  EXPECT_EQ(cache[0].mac, "00:1F:84:0A:BC:DE");
  EXPECT_EQ(cache[0].ips, (std::vector<std::string>{"192.168.1.20", "10.0.0.1"}));
  EXPECT_EQ(cache[1].index, 7);
  EXPECT_EQ(cache[1].name, "enp3s0");
  // enp3s0 has no description, so the cache fills in the text "No description available".
  EXPECT_EQ(cache[1].description, "No description available");
  EXPECT_TRUE(cache[1].ips.empty());
}

// All 258 entries are kept; index is the position modulo 256: position 255 gives 255, position 256
// gives 0 and position 258 gives 2.
TEST(BuildDeviceCache, IndexIsTheCountTruncatedToEightBits) {
  std::vector<TCaptureDeviceInfo> list;
  std::map<std::string, std::string> table;
  for (int i = 1; i <= 258; ++i) {
    std::string name = "eth" + std::to_string(i);
    list.push_back(dev(name.c_str()));
    table[name] = "02:00:00:00:00:01";
  }
  auto cache = build_device_cache(list, macs(table));
  ASSERT_EQ(cache.size(), 258u);
  EXPECT_EQ(cache[254].index, 255);
  EXPECT_EQ(cache[255].index, 0);
  EXPECT_EQ(cache[257].index, 2);
}

// eth0 and eth2 share an address, so a lookup by it shows which match wins; eth1 has no IPs.
std::vector<tS_ravlink_device> sample_cache() {
  std::vector<tS_ravlink_device> c(3);
  c[0] = {1, "eth0", "Wired", "0A:BC:DE:F0:12:34", {"192.168.1.20", "10.0.0.1"}};
  c[1] = {4, "eth1", "No description available", "02:00:00:00:00:01", {}};
  c[2] = {5, "eth2", "Same address", "0A:BC:DE:F0:12:34", {}};
  return c;
}

TEST(FindDevice, ByMacIgnoresCaseOfHexLettersOnly) {
  const auto cache = sample_cache();
  struct Case {
    const char* mac;
    const char* found;  // null: none
  };
  // Hex letters may be any case, but dashes, a non-hex digit, five groups or an empty string find
  // nothing.
  const Case cases[] = {
      {"0A:BC:DE:F0:12:34", "eth0"},  // first of two equal addresses
      {"0a:bc:de:f0:12:34", "eth0"},  {"0a:Bc:dE:f0:12:34", "eth0"},
      {"02:00:00:00:00:01", "eth1"},  {"0a-bc-de-f0-12-34", nullptr},
      {"0A:BC:DE:F0:12:3g", nullptr}, {"0A:BC:DE:F0:12", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const tS_ravlink_device* d = find_device_by_mac(cache, c.mac);
    if (c.found == nullptr) {
      EXPECT_EQ(d, nullptr) << c.mac;
    } else {
      ASSERT_NE(d, nullptr) << c.mac;
      EXPECT_EQ(d->name, c.found) << c.mac;
    }
  }
}

// Names match only exactly: no prefix, no case folding and no trimming.
TEST(FindDevice, ByNameIsExact) {
  const auto cache = sample_cache();
  ASSERT_NE(find_device_by_name(cache, "eth1"), nullptr);
  EXPECT_EQ(find_device_by_name(cache, "eth1")->index, 4);
  EXPECT_EQ(find_device_by_name(cache, "eth"), nullptr);
  EXPECT_EQ(find_device_by_name(cache, "ETH1"), nullptr);
  EXPECT_EQ(find_device_by_name(cache, "eth1 "), nullptr);
}

// Counts listings; lists only names that no interface has, so the cache
// stays empty.
class CountingBackend : public ICaptureBackend {
 public:
  // When fail is set it lists nothing and gives an error; otherwise it lists one name the MAC
  // reader knows nothing about, so the cache stays empty.
  bool FindAllDevs(std::vector<TCaptureDeviceInfo>* out, std::string* err) override {
    ++listings;
    if (fail) {
      *err = "no permission";
      return false;
    }
    out->assign({dev("rvq-none0")});
    return true;
  }
  // Counts attempts; a test expects zero, since no adapter is ever found to open.
  std::unique_ptr<ICaptureHandle> Open(const std::string&, std::string* err) override {
    ++opens;
    *err = "not here";
    return nullptr;
  }
  const char* Version() override { return "counting backend"; }
  int listings = 0;
  int opens = 0;
  bool fail = false;
};

class ExportedAdapters : public ::testing::Test {
 protected:
  // _alldevs is the shared cache, cleared on both sides of each test; the backend is uninstalled
  // before the fixture's backend object is destroyed.
  void SetUp() override {
    _alldevs.clear();
    set_capture_backend(&backend);
  }
  void TearDown() override {
    set_capture_backend(nullptr);
    _alldevs.clear();
  }
  CountingBackend backend;
};

// Four calls, four listings: an empty cache is listed again on each call, whether the last listing
// failed or found no readable address.
TEST_F(ExportedAdapters, EmptyCacheIsRetriedOnEveryCall) {
  backend.fail = true;
  EXPECT_EQ(ravlink_findalldevs(), nullptr);
  backend.fail = false;
  EXPECT_EQ(ravlink_findalldevs(), nullptr);  // listed, but no readable address
  EXPECT_EQ(ravlink_open_by_MAC("02:00:00:00:00:01", "00:1F:84:00:00:01", "pw"), 0);
  EXPECT_EQ(ravlink_open_by_devicename("rvq-none0", "00:1F:84:00:00:01", "pw"), 0);
  EXPECT_EQ(backend.listings, 4);
  EXPECT_EQ(backend.opens, 0);
}

TEST_F(ExportedAdapters, GetMacNeedsLengthSixBeforeListing) {
  unsigned char mac[6] = {0};
  // Lengths other than 6 return 0 before the backend is asked for a listing.
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth0", 5, mac), 0);
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth0", 7, mac), 0);
  EXPECT_EQ(backend.listings, 0);

  // Filling the cache directly: lookups answer from it without a listing; eth0's text becomes the
  // six bytes, and eth1's emptied address gives 0.
  _alldevs = sample_cache();
  _alldevs[1].mac.clear();
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth0", 6, mac), 1);
  const unsigned char want[6] = {0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34};
  EXPECT_EQ(0, memcmp(mac, want, 6));
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth1", 6, mac), 0);  // empty MAC text
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth9", 6, mac), 0);
  EXPECT_EQ(backend.listings, 0);  // the cache is never rebuilt once filled
}

// Lists sample_cache()'s adapters, with lo and any in between, as the
// capture library would.
class SampleBackend : public ICaptureBackend {
 public:
  // eth0, lo, any, eth1, eth2 take positions 1 to 5; lo and any are dropped, leaving indexes 1, 4
  // and 5 as in sample_cache.
  SampleBackend() {
    list = {dev("eth0", "Wired", {"192.168.1.20", "10.0.0.1"}), dev("lo"), dev("any"), dev("eth1"),
            dev("eth2", "Same address")};
  }
  bool FindAllDevs(std::vector<TCaptureDeviceInfo>* out, std::string*) override {
    ++listings;
    *out = list;
    return true;
  }
  // lo and any are missing from macs, so they read as having no address.
  bool MacAddress(const std::string& device, std::string* mac) override {
    auto it = macs.find(device);
    if (it == macs.end()) return false;
    *mac = it->second;
    return true;
  }
  std::unique_ptr<ICaptureHandle> Open(const std::string&, std::string*) override { return nullptr; }
  const char* Version() override { return "sample backend"; }
  std::vector<TCaptureDeviceInfo> list;
  std::map<std::string, std::string> macs = {
      {"eth0", "0A:BC:DE:F0:12:34"}, {"eth1", "02:00:00:00:00:01"}, {"eth2", "0A:BC:DE:F0:12:34"}};
  int listings = 0;
};

class ListedAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    _alldevs.clear();
    set_capture_backend(&backend);
  }
  void TearDown() override {
    set_capture_backend(nullptr);
    _alldevs.clear();
  }
  SampleBackend backend;
};

TEST_F(ListedAdapters, CopyIsIndependentOfTheCache) {
  // A null list is passed to show freeing it is accepted.
  ravlink_freealldevs(nullptr);
  // Two rounds, each copy freed before the next listing; the cache still holds 3 entries
  // afterwards, so freeing the copy leaves the cache untouched.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tS_ravlink_if* list = ravlink_findalldevs();
    const tS_ravlink_if* n = list;
    for (const tS_ravlink_device& d : sample_cache()) {
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->index, d.index);
      EXPECT_STREQ(n->name, d.name.c_str());
      EXPECT_STREQ(n->description, d.description.c_str());
      EXPECT_STREQ(n->mac, d.mac.c_str());
      const tS_ravlink_ipaddr* ip = n->ips;
      for (const std::string& want : d.ips) {
        ASSERT_NE(ip, nullptr);
        EXPECT_STREQ(ip->addr, want.c_str());
        ip = ip->next;
      }
      EXPECT_EQ(ip, nullptr);
      n = n->next;
    }
    EXPECT_EQ(n, nullptr);
    ravlink_freealldevs(list);
  }
  EXPECT_EQ(_alldevs.size(), 3u);
}

// A USB adapter pulled out, another plugged in: every listing is the
// current one, and the open functions find what it listed.
TEST_F(ListedAdapters, EveryListingIsTheCurrentOne) {
  tS_ravlink_if* list = ravlink_findalldevs();
  ravlink_freealldevs(list);
  EXPECT_EQ(backend.listings, 1);
  // Position 3 of the backend's list is eth1.
  backend.list.erase(backend.list.begin() + 3);  // eth1 gone
  backend.list.push_back(dev("eth3"));
  backend.macs["eth3"] = "02:00:00:00:00:03";
  list = ravlink_findalldevs();
  std::vector<std::string> names;
  for (const tS_ravlink_if* n = list; n != nullptr; n = n->next) names.push_back(n->name);
  ravlink_freealldevs(list);
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth2", "eth3"}));
  EXPECT_EQ(backend.listings, 2);
  unsigned char mac[6];
  // The second listing rebuilt the cache: eth1 is no longer found and eth3 is, without a third
  // listing.
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth1", 6, mac), 0);
  EXPECT_EQ(ravlink_getMAC_by_devicename("eth3", 6, mac), 1);
  EXPECT_EQ(backend.listings, 2);  // the open functions use the cache
}

TEST(Versions, LibraryAndCaptureLibrary) {
  tS_ravlink_version v;
  // Filled with 0xFF first so a field the call left unwritten would show; reserved must come back
  // as 0.
  memset(&v, 0xFF, sizeof v);
  ravlink_version(&v);
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 23);
  EXPECT_EQ(v.build, 13509u);
  EXPECT_EQ(v.reserved, 0);
  EXPECT_NE(std::string(ravlink_pcap_version()).find("libpcap"), std::string::npos);
}

TEST(Mmv, LowEightBitsAreKept) {
  unsigned char saved = MMV_used;
  // 0x102 keeps only its low byte, 2; the saved version is put back for the tests that follow.
  ravlink_set_mmv(0x102);
  EXPECT_EQ(MMV_used, 2);
  ravlink_set_mmv(saved);
}

}  // namespace
