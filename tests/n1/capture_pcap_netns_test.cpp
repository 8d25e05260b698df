// SPDX-License-Identifier: BSD-3-Clause
// The capture library behind the seam, on rvh0 of scripts/netns-run.sh.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/n1/capture_backend.h"
#include "support/netns_peer.h"

namespace {

std::vector<uint8_t> Frame(uint8_t seq, uint8_t marker) {
  std::vector<uint8_t> f(60, 0);
  for (int i = 0; i < 6; ++i) f[i] = 0xFF;
  f[12] = 0x89;
  f[13] = 0x12;
  f[20] = seq;
  f[21] = marker;
  return f;
}

// The replies of a network of dozens of stations can all arrive while the
// reader pauses between passes; none of them may be lost.
TEST(CapturePcapNetns, BurstArrivingWhileNobodyReadsIsKeptWhole) {
  if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
  std::string err;
  std::unique_ptr<ICaptureHandle> h = capture_backend()->Open(netns::host_if(), &err);
  ASSERT_NE(h, nullptr) << err;
  ASSERT_TRUE(h->SetFilter("ether proto 0x8912", &err)) << err;
  netns::Peer station;
  ASSERT_TRUE(station.ok()) << station.error();
  // A second tap on the adapter: once it has the last frame, the capture
  // ring has been offered every frame too.
  netns::Peer pc(netns::host_if(), "RAVLINK_PC_NETNS");
  ASSERT_TRUE(pc.ok()) << pc.error();

  constexpr int kBurst = 100;
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(station.Send(Frame(static_cast<uint8_t>(i), 0)));
  ASSERT_TRUE(station.Send(Frame(0, 1)));
  for (;;) {
    auto f = pc.ReceiveType(0x8912, 5000);
    ASSERT_TRUE(f.has_value()) << "the burst never arrived";
    if ((*f)[21] == 1) break;
  }

  std::vector<int> seen;
  const uint8_t* data = nullptr;
  uint32_t caplen = 0;
  while (h->Next(&data, &caplen) == 1) {
    ASSERT_EQ(caplen, 60u);
    if (data[21] == 1) break;
    seen.push_back(data[20]);
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

uint64_t VoluntarySwitches(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(line.find(':') + 1));
  return 0;
}

// An open library on an idle network must cost nothing: the capture loop
// sleeps until a frame comes or BreakLoop is called, instead of waking at
// every read time-out.
TEST(CapturePcapNetns, LoopSleepsUntilAFrameOrBreakLoop) {
  if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
  std::string err;
  std::unique_ptr<ICaptureHandle> h = capture_backend()->Open(netns::host_if(), &err);
  ASSERT_NE(h, nullptr) << err;
  ASSERT_TRUE(h->SetFilter("ether proto 0x8912", &err)) << err;
  netns::Peer station;
  ASSERT_TRUE(station.ok()) << station.error();

  std::atomic<long> tid{0};
  std::atomic<int> frames{0};
  std::atomic<int> result{0};
  std::thread loop([&] {
    tid = static_cast<long>(syscall(SYS_gettid));
    result = h->Loop([&](const uint8_t* data, uint32_t caplen) {
      if (caplen == 60 && data[21] == 7) ++frames;
    });
  });
  while (tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t before = VoluntarySwitches(tid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A loop with a 10 ms read time-out wakes about 100 times here.
  EXPECT_LE(VoluntarySwitches(tid) - before, 2u);

  ASSERT_TRUE(station.Send(Frame(0, 7)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frames.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(frames.load(), 1);

  h->BreakLoop();
  loop.join();
  EXPECT_EQ(result.load(), -2);
  // BreakLoop before Loop: it returns at once.
  EXPECT_EQ(h->Loop([](const uint8_t*, uint32_t) {}), -2);
}

}  // namespace
