// SPDX-License-Identifier: BSD-3-Clause
// Frame and adapter-name checks of the raw device that need no adapter, and
// the raw device over fake capture handles.
#include "core/n1/raw_device.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fake_capture.h"

namespace {

TEST(AdapterNameExcluded, SubstringsAreCaseSensitive) {
  struct Case {
    const char* name;
    bool excluded;
  };
  const Case cases[] = {
      {"eth0", false},  {"enp3s0", false}, {"rvh0", false},     {"LO", false},
      {"ANY", false},   {"USBMON1", false}, {"lo", true},       {"wlo1", true},
      {"enlo0", true},  {"any", true},     {"company0", true},  {"usbmon2", true},
      {"xusbmonx", true}, {"l-o", false},
  };
  for (const Case& c : cases) EXPECT_EQ(adapter_name_excluded(c.name), c.excluded) << c.name;
}

const uint8_t kHost[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
const uint8_t kStation[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x01};

std::vector<uint8_t> frame(size_t len, unsigned short mmtype) {
  std::vector<uint8_t> f(len, 0);
  for (size_t i = 0; i < 6 && i < len; ++i) f[i] = kHost[i];
  for (size_t i = 0; i < 6 && 6 + i < len; ++i) f[6 + i] = kStation[i];
  if (len > 13) {
    f[12] = 0x89;
    f[13] = 0x12;
  }
  if (len > 16) {
    f[15] = static_cast<uint8_t>(mmtype & 0xFF);
    f[16] = static_cast<uint8_t>(mmtype >> 8);
  }
  return f;
}

TEST(RawFrameAccepted, LengthsAndMmtype) {
  struct Case {
    size_t len;
    unsigned short mmtype;
    bool accepted;
  };
  const Case cases[] = {
      {60, 0xA05D, true},   {17, 0xA05D, true},   {16, 0xA05D, false}, {12, 0xA05D, false},
      {1518, 0xA05D, true}, {1519, 0xA05D, false}, {60, 0xA071, false}, {60, 0xA070, true},
      {60, 0x71A0, true},
  };
  for (const Case& c : cases) {
    // Exactly the captured bytes: any read past them shows under ASan.
    std::vector<uint8_t> f = frame(c.len, c.mmtype);
    EXPECT_EQ(raw_frame_accepted(f.data(), static_cast<uint32_t>(f.size()), kHost, kStation),
              c.accepted)
        << c.len << " " << std::hex << c.mmtype;
  }
  EXPECT_FALSE(raw_frame_accepted(nullptr, 60, kHost, kStation));
}

TEST(RawFrameAccepted, AddressesMustMatchTheSelection) {
  std::vector<uint8_t> f = frame(60, 0xA05D);
  EXPECT_TRUE(raw_frame_accepted(f.data(), 60, kHost, kStation));
  const uint8_t other[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x02};
  EXPECT_FALSE(raw_frame_accepted(f.data(), 60, kHost, other));   // from another station
  EXPECT_FALSE(raw_frame_accepted(f.data(), 60, other, kStation));  // to another adapter
}

// A flood of other confirmations must not be copied while a request waits:
// only its own confirmation type, error confirmations and indications are.
TEST(RawFrameWanted, OnlyWhatTheWaitingRequestOrSubscribersCanUse) {
  struct Case {
    size_t len;
    unsigned short mmtype;
    unsigned short awaited;
    bool wanted;
  };
  const Case cases[] = {
      {60, 0xA05D, 0xA05D, true},   // the awaited confirmation
      {60, 0xA051, 0xA05D, false},  // another confirmation type
      {60, 0xA05D, 0, false},       // no request waits
      {60, 0xA069, 0xA05D, true},   // error confirmation
      {60, 0xA069, 0, true},
      {60, 0xA012, 0xA05D, true},   // indication
      {60, 0xA042, 0, true},        // channel-monitor indication
      {60, 0x5DA0, 0xA05D, false},  // MMTYPE read little-endian
      {16, 0xA05D, 0xA05D, false},  // MMTYPE cut short
      {17, 0xA05D, 0xA05D, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = frame(c.len, c.mmtype);
    EXPECT_EQ(raw_frame_wanted(f.data(), static_cast<uint32_t>(f.size()), c.awaited), c.wanted)
        << c.len << " " << std::hex << c.mmtype << " " << c.awaited;
  }
  EXPECT_FALSE(raw_frame_wanted(nullptr, 60, 0xA05D));
}

// ---- over fake capture handles -------------------------------------------

constexpr int kWaitMs = 10000;  // reached only when something is broken
const char* const kStationText = "00:1F:84:00:00:01";
const char* const kHostText = "02:00:00:00:00:10";

// Top layer of a test: records what the raw device hands up.
class Above : public IProtocolLayer {
 public:
  void Transmit(TTxPacket&) override {}
  void Handle_Receive(TRxPacket& pkt) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      got_.push_back(pkt.bytes());
    }
    cv_.notify_all();
  }
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return got_.size() >= n; });
  }
  std::vector<std::vector<uint8_t>> Got() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> got_;
};

TTxPacket Request46() {
  TTxPacket p(0xA05C, MTYPE_QRVX);
  while (p.size() < 46) p.Add_Body(static_cast<unsigned char>(0x5A));
  return p;
}

class RawDeviceFake : public ::testing::Test {
 protected:
  fakecap::Backend backend{{{"fk0", kHostText}, {"fk1", "02:00:00:00:00:11"}}};
  fakecap::Installed installed{&backend};
  Above above;  // outlives the raw device: TearDown ends its capture threads
  void TearDown() override { TRawDevice::Destroy(); }
};

// Setting a filter flushes what the capture ring holds: set from the capture
// thread, it could drop the answer to a request sent right after start-up.
TEST_F(RawDeviceFake, FilterIsInstalledBeforeTheCaptureThreadRuns) {
  TRawDevice* dev = TRawDevice::GetInstance();
  ASSERT_EQ(dev->AdapterNames(), (std::vector<std::string>{"fk0", "fk1"}));
  for (const char* name : {"fk0", "fk1"}) {
    std::shared_ptr<fakecap::Adapter> a = backend.Opened(name);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->WaitFor(kWaitMs, [](fakecap::Adapter& x) { return x.in_loop > 0; })) << name;
    std::lock_guard<std::mutex> lock(a->mu);
    ASSERT_GE(a->events.size(), 2u) << name;
    EXPECT_EQ(a->events[0], "filter") << name;
    EXPECT_EQ(a->events[1], "loop") << name;
    EXPECT_EQ(a->filter_thread, std::this_thread::get_id()) << name;
  }
}

// The frame goes straight to the layer above: no stack singleton is built
// here, and one built empty would take the frame to an assertion.
TEST_F(RawDeviceFake, FramesReachTheLayerAboveWithoutTheStack) {
  TRawDevice* dev = TRawDevice::GetInstance();
  dev->Set_Upper_Layer(&above);
  ASSERT_TRUE(dev->Start("fk0", kStationText));
  std::vector<uint8_t> f = frame(60, 0xA05D);
  f[59] = 0x42;
  backend.Opened("fk0")->Deliver(f);
  ASSERT_TRUE(above.WaitCount(1));
  EXPECT_EQ(above.Got()[0], std::vector<uint8_t>(f.begin() + 14, f.end()));
}

// While a request waits, a flood of another confirmation type from the
// station is dropped on the capture thread; its own answer still goes up.
TEST_F(RawDeviceFake, WhileARequestWaitsOtherConfirmationsAreDropped) {
  TRawDevice* dev = TRawDevice::GetInstance();
  dev->Set_Upper_Layer(&above);
  ASSERT_TRUE(dev->Start("fk0", kStationText));
  dev->Await(0xA05D);
  std::shared_ptr<fakecap::Adapter> a = backend.Opened("fk0");
  std::vector<uint8_t> flood = frame(60, 0xA051);
  for (int i = 0; i < 50; ++i) a->Deliver(flood);
  std::vector<uint8_t> answer = frame(60, 0xA05D);
  answer[59] = 0x42;
  a->Deliver(answer);
  ASSERT_TRUE(above.WaitCount(1));
  // Nothing of the flood came before or with it.
  EXPECT_EQ(above.Got(), std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(answer.begin() + 14, answer.end())});

  // No request waits: confirmations are dropped, indications still go up.
  dev->Await(0);
  a->Deliver(answer);
  std::vector<uint8_t> ind = frame(60, 0xA012);
  a->Deliver(ind);
  ASSERT_TRUE(above.WaitCount(2));
  EXPECT_EQ(above.Got().back(), std::vector<uint8_t>(ind.begin() + 14, ind.end()));
  EXPECT_EQ(above.Got().size(), 2u);
}

// A USB adapter pulled out: its capture fails. That adapter is lost, the
// others and the process go on.
TEST_F(RawDeviceFake, ACaptureErrorEndsOnlyThatAdapter) {
  TRawDevice* dev = TRawDevice::GetInstance();
  dev->Set_Upper_Layer(&above);
  ASSERT_TRUE(dev->Start("fk0", kStationText));
  std::shared_ptr<fakecap::Adapter> lost = backend.Opened("fk0");
  lost->Fail();
  ASSERT_TRUE(fakecap::WaitUntil([] { return TRawDevice::CaptureEnded("fk0"); }, kWaitMs));
  EXPECT_FALSE(dev->HasAdapter("fk0"));
  EXPECT_TRUE(dev->HasAdapter("fk1"));
  EXPECT_TRUE(TRawDevice::CaptureEnded("fk0"));
  EXPECT_FALSE(TRawDevice::CaptureEnded("fk1"));

  // Nothing is sent where no answer can be captured.
  TTxPacket p = Request46();
  dev->Transmit(p);
  EXPECT_TRUE(lost->sent.empty());
  EXPECT_FALSE(dev->Start("fk0", kStationText));

  ASSERT_TRUE(dev->Start("fk1", kStationText));
  TTxPacket q = Request46();
  dev->Transmit(q);
  std::shared_ptr<fakecap::Adapter> other = backend.Opened("fk1");
  EXPECT_EQ(other->sent.size(), 1u);
  std::vector<uint8_t> f = frame(60, 0xA05D);
  f[5] = 0x11;  // to fk1
  other->Deliver(f);
  EXPECT_TRUE(above.WaitCount(1));
  TRawDevice::Destroy();
  EXPECT_FALSE(lost->closed_while_in_use);
  EXPECT_FALSE(other->closed_while_in_use);
  EXPECT_FALSE(TRawDevice::CaptureEnded("fk0"));  // no instance any more
}

TEST(RawDeviceNoListing, RunsWithoutAdapters) {
  // A capture library that cannot list adapters leaves the library without
  // any, instead of ending the process.
  struct Failing : fakecap::Backend {
    Failing() : fakecap::Backend({}) {}
    bool FindAllDevs(std::vector<TCaptureDeviceInfo>*, std::string* err) override {
      *err = "no permission";
      return false;
    }
  } backend;
  fakecap::Installed installed(&backend);
  TRawDevice* dev = TRawDevice::GetInstance();
  EXPECT_TRUE(dev->AdapterNames().empty());
  EXPECT_FALSE(dev->Start("fk0", kStationText));
  TRawDevice::Destroy();
}

}  // namespace
