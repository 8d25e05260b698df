// SPDX-License-Identifier: BSD-3-Clause
// The library against the station simulator while its adapter goes away
// and comes back, and right after each start-up, over the veth pair of
// scripts/netns-run.sh. The adapter is deleted and made again only inside
// the harness's namespaces, which the harness removes afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/n1/raw_device.h"
#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"

namespace {

const char kStationText[] = "02:00:00:00:00:01";
const char kDpw[] = "adapter loss device password";
const std::string kConfig = std::string("[station]\nmac = ") + kStationText + "\npassword = " + kDpw + "\n";

// True when this process runs in the harness's PC namespace: only there may
// the test delete and add interfaces.
bool InHarnessNamespace() {
  const char* pc = getenv("RAVLINK_PC_NETNS");
  if (!netns::inside() || pc == nullptr) return false;
  struct stat mine, theirs;
  return stat("/proc/self/ns/net", &mine) == 0 && stat((std::string("/run/netns/") + pc).c_str(), &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool Shell(const std::string& cmd) { return system(cmd.c_str()) == 0; }

bool AdapterExists() { return Shell("ip link show dev " + netns::host_if() + " >/dev/null 2>&1"); }

// The veth pair as the harness makes it: the host end here, the station end
// in the stations namespace, both up (IPv6 stays off: the harness disabled
// it for new interfaces of both namespaces).
bool MakeAdapter() {
  const std::string sta = getenv("RAVLINK_STA_NETNS");
  const std::string host = netns::host_if();
  if (!Shell("ip link add " + host + " type veth peer name rvs0 netns " + sta) || !Shell("ip link set " + host + " up") ||
      !Shell("ip -n " + sta + " link set rvs0 up"))
    return false;
  for (int i = 0; i < 100; ++i) {
    if (Shell("ip -br link show dev " + host + " | grep -q ' UP '")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool Listed(const std::string& name, std::string* mac = nullptr) {
  tS_ravlink_if* list = ravlink_findalldevs();
  bool found = false;
  for (const tS_ravlink_if* n = list; n != nullptr; n = n->next) {
    if (name == n->name) {
      found = true;
      if (mac != nullptr) *mac = n->mac;
    }
  }
  ravlink_freealldevs(list);
  return found;
}

unsigned ReadIdentity() {
  tS_APFW_GET_PARAM_Result res{};
  Exec_APFW_GET_PARAM(75, &res);
  Free_APFW_GET_PARAM_CNF(&res.cnf);
  return res.status;
}

class AdapterLossNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InHarnessNamespace()) GTEST_SKIP() << "changes adapters: runs only under scripts/netns-run.sh";
    std::string err;
    ASSERT_TRUE(sim.Start(kConfig, {}, &err)) << err;
    ravlink_set_mmv(2);
  }
  // Whatever happened, the next test finds the adapter as the harness made it.
  void TearDown() override {
    if (!InHarnessNamespace()) return;
    sim.Stop();
    if (!AdapterExists()) {
      EXPECT_TRUE(MakeAdapter());
    }
    ravlink_set_mmv(1);
  }
  simproc::Simulator sim;
};

// A USB adapter pulled out while transactions run: the process lives, the
// transactions report no answer, the adapter is no longer listed, close
// returns; once the adapter is back, a new start-up uses it.
TEST_F(AdapterLossNetns, DeletedWhileTransactionsRunThenBack) {
  ravlink_ini();
  ASSERT_EQ(ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw), 1);
  std::atomic<bool> stop{false}, deleted{false};
  // Counted by whether the request was made after the adapter was gone.
  std::atomic<int> answered{0}, unanswered_after{0}, other_after{0};
  std::thread loop([&] {
    while (!stop.load()) {
      const bool after = deleted.load();
      const unsigned status = ReadIdentity();
      if (!after) {
        if (status == RAVLINK_STATUS_DECODED) ++answered;
      } else if (status == RAVLINK_STATUS_NO_CNF) {
        ++unanswered_after;
      } else {
        ++other_after;
      }
    }
  });
  const auto wait_until = [](const std::function<bool()>& cond, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
  };
  EXPECT_TRUE(wait_until([&] { return answered.load() >= 20; }, 60));
  const bool gone = Shell("ip link del " + netns::host_if());
  deleted = true;
  EXPECT_TRUE(gone);
  EXPECT_TRUE(wait_until([&] { return unanswered_after.load() >= 3; }, 120));
  stop = true;
  loop.join();
  EXPECT_EQ(other_after.load(), 0);
  EXPECT_TRUE(TRawDevice::CaptureEnded(netns::host_if()));
  EXPECT_FALSE(Listed(netns::host_if()));
  EXPECT_EQ(ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw), 0);
  ravlink_close();

  // Back, with a new address; the simulator lost its end of the pair too.
  sim.Stop();
  ASSERT_TRUE(MakeAdapter());
  std::string err;
  ASSERT_TRUE(sim.Start(kConfig, {}, &err)) << err;
  ravlink_ini();
  std::string mac;
  ASSERT_TRUE(Listed(netns::host_if(), &mac));
  ASSERT_EQ(ravlink_open_by_MAC(mac.c_str(), kStationText, kDpw), 1);
  EXPECT_EQ(ReadIdentity(), RAVLINK_STATUS_DECODED);
  ravlink_close();
}

// The capture filter is in place before ravlink_ini returns: installing it
// later would flush an answer captured in the meantime, and the request
// would be sent again. Each first request is answered at its first attempt.
TEST_F(AdapterLossNetns, FirstRequestAfterStartUpIsAnsweredAtOnce) {
  constexpr int kRounds = 40;
  for (int i = 0; i < kRounds; ++i) {
    ravlink_ini();
    ASSERT_EQ(ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw), 1);
    EXPECT_EQ(ReadIdentity(), RAVLINK_STATUS_DECODED) << "round " << i;
    ravlink_close();
  }
  EXPECT_EQ(simproc::StationCounter(sim.State(), kStationText, "requests"), static_cast<uint64_t>(kRounds));
}

}  // namespace
