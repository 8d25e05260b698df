// SPDX-License-Identifier: BSD-3-Clause
// The raw device over the veth pair of scripts/netns-run.sh: rvh0 is the
// adapter, the test plays the station through a packet socket on rvs0.
#include "core/n1/raw_device.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "ravlink.h"
#include "support/netns_peer.h"

namespace {

// The binary and text forms of each address must match. The other station differs only in the last
// byte.
const uint8_t kStation[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x01};
const char* const kStationText = "00:1F:84:00:00:01";
const uint8_t kOtherStation[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x02};
const char* const kOtherStationText = "00:1F:84:00:00:02";
constexpr int kWaitMs = 5000;  // only reached when something is broken

// Top of the test stack: records what the raw device hands up.
class Recorder : public IProtocolLayer {
 public:
  // `bytes` starts after the 14-byte Ethernet header, as the expected values in
  // `OnlyTheSelectedStationsFramesReachTheStack` are built.
  struct Rx {
    unsigned short mtype;
    std::vector<uint8_t> bytes;
  };
  // Sends pass down unchanged, so the recorder can sit on top of the stack without changing what
  // goes out.
  void Transmit(TTxPacket& pkt) override { Get_Lower_Layer()->Transmit(pkt); }
  // The packet is appended under the lock and the waiters are woken after it is released.
  // `WaitMarker` rechecks on each wake-up.
  void Handle_Receive(TRxPacket& pkt) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      got_.push_back({pkt.MTYPE(), pkt.bytes()});
    }
    cv_.notify_all();
  }
  // Waits until a packet whose last byte is marker has arrived.
  bool WaitMarker(uint8_t marker) {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate scans every packet received, not just the last one. It gives false once
    // `kWaitMs` passes without the marker.
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (const Rx& r : got_)
        if (!r.bytes.empty() && r.bytes.back() == marker) return true;
      return false;
    });
  }
  // Returns a copy, so the caller can read it while the capture thread keeps appending.
  std::vector<Rx> Got() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Rx> got_;
};

// A stream as the layers above hand it down: placeholder MMV 1, MMTYPE, then
// fill bytes.
TTxPacket make_packet(unsigned short len, unsigned short mtype, uint8_t mmv, uint8_t fill) {
  // The MMV is overwritten at the end, so `Transmit` sees the requested MMV in place of the
  // placeholder. Fill bytes are added until the body reaches len.
  TTxPacket p(0xA05C, mtype);
  p.Add_Body(static_cast<unsigned char>(1));
  p.Add_Body(static_cast<unsigned short>(0xA05C));
  while (p.size() < len) p.Add_Body(static_cast<unsigned char>(fill));
  p.MMV(mmv);
  return p;
}

// `resize` also shortens frames: len 14 keeps only the Ethernet header, and len 16 keeps only one
// of the two MMTYPE bytes, which are in little-endian order.
std::vector<uint8_t> station_frame(const uint8_t dst[6], const uint8_t src[6], uint16_t ethertype,
                                   uint16_t mmtype, size_t len, uint8_t fill) {
  std::vector<uint8_t> f;
  for (int i = 0; i < 6; ++i) f.push_back(dst[i]);
  for (int i = 0; i < 6; ++i) f.push_back(src[i]);
  f.push_back(static_cast<uint8_t>(ethertype >> 8));
  f.push_back(static_cast<uint8_t>(ethertype & 0xFF));
  f.push_back(0x01);
  f.push_back(static_cast<uint8_t>(mmtype & 0xFF));
  f.push_back(static_cast<uint8_t>(mmtype >> 8));
  while (f.size() < len) f.push_back(fill);
  f.resize(len);
  return f;
}

class RawDeviceNetns : public ::testing::Test {
 protected:
  // The device is placed first and the recorder then goes on top of it. This makes the device the
  // recorder's lower layer, so `Transmit` on either reaches the wire. `host` holds the adapter's
  // own MAC in binary.
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    peer = std::make_unique<netns::Peer>();
    ASSERT_TRUE(peer->ok()) << peer->error();
    char text[20] = {0};
    ASSERT_EQ(ravlink_GetMacAddress(netns::host_if().c_str(), text), 1);
    ravlink_ConvertMACAddress(text, host);
    dev = TRawDevice::GetInstance();
    TProtocolStack* stack = TProtocolStack::GetInstance();
    stack->Add_Layer(dev, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(&rec, TProtocolStack::PLACE_TOP, nullptr);
  }
  // Both singletons are destroyed so that the next test's `GetInstance` builds fresh ones.
  void TearDown() override {
    TRawDevice::Destroy();
    TProtocolStack::Destroy();
  }

  // Sends a marker packet and returns every management frame the station
  // received before it; the marker is there when this returns at all.
  std::vector<std::vector<uint8_t>> SentBeforeMarker() {
    // A 46-byte packet goes out as a 60-byte frame ending in 0xEE. Frames sent earlier are
    // expected ahead of it on the veth pair.
    TTxPacket marker = make_packet(46, MTYPE_QRVX, 1, 0xEE);
    dev->Transmit(marker);
    std::vector<std::vector<uint8_t>> before;
    for (;;) {
      auto f = peer->Receive(kWaitMs);
      if (!f) {
        ADD_FAILURE() << "marker frame never arrived";
        return before;
      }
      if (f->size() < 14) continue;
      uint16_t type = static_cast<uint16_t>((*f)[12] << 8 | (*f)[13]);
      // Frames shorter than a header, or of any other ethertype, are skipped and not counted.
      if (type != MTYPE_QRVX && type != MTYPE_HPAV) continue;
      if (f->size() == 60 && f->back() == 0xEE) return before;
      before.push_back(*f);
    }
  }

  // Injects frames from the station side, then a marker frame from the
  // selected station; returns what reached the stack, marker included,
  // once every injected frame has been judged.
  std::vector<Recorder::Rx> ReceivedAfter(const std::vector<std::vector<uint8_t>>& frames,
                                          uint8_t marker) {
    // `FramesCaptured` counts every frame the device judged, including the ones it rejected.
    // Waiting for base + n + 1 ensures rejected frames were seen, not merely never handed up.
    uint64_t base = dev->FramesCaptured();
    for (const auto& f : frames) EXPECT_TRUE(peer->Send(f));
    EXPECT_TRUE(peer->Send(station_frame(host, kStation, MTYPE_QRVX, 0xA05D, 60, marker)));
    EXPECT_TRUE(rec.WaitMarker(marker));
    WaitCaptured(base + frames.size() + 1);
    return rec.Got();
  }

  void WaitCaptured(uint64_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (dev->FramesCaptured() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(dev->FramesCaptured(), n);
  }

  std::unique_ptr<netns::Peer> peer;
  uint8_t host[6] = {0};
  TRawDevice* dev = nullptr;
  Recorder rec;
};

// The thread set is taken after a first create and destroy cycle, so only threads started by the
// second instance count.
TEST(RawDeviceNetnsThreads, OpensOnlyTheVethAdapterAndDestroyJoinsEveryThread) {
  if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
  // A first cycle lets runtime helpers (the sanitizers' own threads) start.
  TRawDevice::GetInstance();
  TRawDevice::Destroy();
  const std::set<int> before = netns::thread_ids();
  TRawDevice* dev = TRawDevice::GetInstance();
  // lo and the "any" device are listed by the capture library but skipped.
  EXPECT_EQ(dev->AdapterNames(), std::vector<std::string>{netns::host_if()});
  EXPECT_GT(netns::threads_beyond(before), 0u);
  TRawDevice::Destroy();
  // Destroy must leave no extra threads once the 2000 ms allowed by `threads_beyond` have passed.
  EXPECT_EQ(netns::threads_beyond(before, 2000), 0u);
}

TEST_F(RawDeviceNetns, NothingGoesOutOrComesInBeforeStart) {
  TTxPacket early = make_packet(60, MTYPE_QRVX, 1, 0x11);
  dev->Transmit(early);
  // A frame from the station-to-be, judged before the selection exists.
  uint64_t base = dev->FramesCaptured();
  ASSERT_TRUE(peer->Send(station_frame(host, kStation, MTYPE_QRVX, 0xA05D, 60, 0x22)));
  WaitCaptured(base + 1);

  ASSERT_TRUE(dev->Start(netns::host_if().c_str(), kStationText));
  // The packet sent before `Start` never goes out, even once a station is selected.
  EXPECT_TRUE(SentBeforeMarker().empty());
  auto got = ReceivedAfter({}, 0x33);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes.back(), 0x33);
}

TEST_F(RawDeviceNetns, TransmitFramesAndLengthLimits) {
  ASSERT_TRUE(dev->Start(netns::host_if().c_str(), kStationText));
  struct Case {
    unsigned short len;
    unsigned short mtype;
    uint8_t mmv;
    size_t wire_len;  // 0: not sent
  };
  // On the wire a frame is the body plus 14 header bytes: 46 becomes 60, 1500 becomes 1514, 60
  // becomes 74 and 100 becomes 114. Lengths 45 and 1501 lie outside 46 to 1500 and are not sent.
  const Case cases[] = {
      {45, MTYPE_QRVX, 1, 0},      {46, MTYPE_QRVX, 1, 60},   {1500, MTYPE_HPAV, 1, 1514},
      {1501, MTYPE_QRVX, 1, 0},    {60, MTYPE_HPAV, 0, 74},   {100, MTYPE_QRVX, 2, 114},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "len " << c.len << " mtype " << std::hex << c.mtype
                                    << " mmv " << int(c.mmv));
    TTxPacket p = make_packet(c.len, c.mtype, c.mmv, 0x5A);
    dev->Transmit(p);
    auto sent = SentBeforeMarker();
    if (c.wire_len == 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t>& f = sent[0];
    ASSERT_EQ(f.size(), c.wire_len);
    EXPECT_EQ(0, memcmp(f.data(), kStation, 6));
    EXPECT_EQ(0, memcmp(f.data() + 6, host, 6));
    EXPECT_EQ(f[12] << 8 | f[13], c.mtype);
    EXPECT_EQ(f[14], c.mmv);  // the placeholder 1 is overwritten
    // After the MMV byte, the body must appear on the wire byte for byte, from offset 15.
    std::vector<uint8_t> rest(p.bytes().begin() + 1, p.bytes().end());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 15, f.end()), rest);
  }
}

TEST_F(RawDeviceNetns, OnlyTheSelectedStationsFramesReachTheStack) {
  ASSERT_TRUE(dev->Start(netns::host_if().c_str(), kStationText));
  const uint8_t other_host[6] = {0x02, 0, 0, 0, 0, 0x99};
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    bool accepted;
  };
  // A frame is accepted only if it comes from the selected station, is addressed to the host and
  // has a full MMTYPE. 17 bytes (header, MMV and two MMTYPE bytes) is the shortest that passes. A
  // frame of MMTYPE 0xA071 is refused even from the selected station.
  const std::vector<Case> cases = {
      {"vendor confirmation", station_frame(host, kStation, MTYPE_QRVX, 0xA05D, 60, 0x01), true},
      {"HomePlug AV frame", station_frame(host, kStation, MTYPE_HPAV, 0x6046, 80, 0x02), true},
      {"other station", station_frame(host, kOtherStation, MTYPE_QRVX, 0xA05D, 60, 0x03), false},
      {"other destination", station_frame(other_host, kStation, MTYPE_QRVX, 0xA05D, 60, 0x04),
       false},
      {"discovery reply", station_frame(host, kStation, MTYPE_QRVX, 0xA071, 60, 0x05), false},
      {"header only", station_frame(host, kStation, MTYPE_QRVX, 0xA05D, 14, 0x06), false},
      {"MMTYPE cut short", station_frame(host, kStation, MTYPE_QRVX, 0xA05D, 16, 0x07), false},
      {"shortest management frame", station_frame(host, kStation, MTYPE_QRVX, 0xA05D, 17, 0x08),
       true},
  };
  std::vector<std::vector<uint8_t>> frames;
  for (const Case& c : cases) frames.push_back(c.frame);
  auto got = ReceivedAfter(frames, 0x77);

  std::vector<Recorder::Rx> want;
  for (const Case& c : cases) {
    if (!c.accepted) continue;
    // The ethertype chooses the expected MTYPE: 0x88E1 maps to `MTYPE_HPAV`, and anything else to
    // `MTYPE_QRVX`.
    unsigned short mtype = (c.frame[12] == 0x88 && c.frame[13] == 0xE1) ? MTYPE_HPAV : MTYPE_QRVX;
    want.push_back({mtype, std::vector<uint8_t>(c.frame.begin() + 14, c.frame.end())});
  }
  // The extra entry is the marker. The accepted frames must arrive in the order they were sent.
  ASSERT_EQ(got.size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].mtype, want[i].mtype) << i;
    EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
  }
  EXPECT_EQ(got.back().bytes.back(), 0x77);
}

TEST_F(RawDeviceNetns, StartMovesTheSelection) {
  // The second `Start` replaces the first selection. The failed `Start` on an adapter that is not
  // open must leave `kStation` selected, which both the destination of the sent frame and the
  // refused frame below confirm.
  ASSERT_TRUE(dev->Start(netns::host_if().c_str(), kOtherStationText));
  ASSERT_TRUE(dev->Start(netns::host_if().c_str(), kStationText));
  // An adapter that is not open changes nothing.
  EXPECT_FALSE(dev->Start("rvx9", kOtherStationText));

  TTxPacket p = make_packet(46, MTYPE_QRVX, 1, 0x44);
  dev->Transmit(p);
  auto sent = SentBeforeMarker();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(0, memcmp(sent[0].data(), kStation, 6));

  auto got = ReceivedAfter({station_frame(host, kOtherStation, MTYPE_QRVX, 0xA05D, 60, 0x45)},
                           0x46);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes.back(), 0x46);
}

}  // namespace
