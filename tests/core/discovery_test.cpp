// SPDX-License-Identifier: BSD-3-Clause
// Discovery request bytes and reply decoding, without any adapter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/adapter_cache.h"
#include "core/n1/capture_backend.h"
#include "core/ravlink_discovery.h"
#include "ravlink.h"
#include "support/clock_step.h"
#include "support/fake_capture.h"

namespace {

// Checks the request against a fixed 60-byte image, checks that the call writes only those 60
// bytes into a larger buffer, and checks that a 59-byte buffer is refused with 0 and left
// untouched.
TEST(DiscoveryRequest, GoldenBytes) {
  const std::vector<uint8_t> want = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // broadcast
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // source stamped when sent
      0x89, 0x12, 0x01, 0x70, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84, 0x01,
      0x5E, 0x21, 0xC4, 0x90, 0x7B, 0x3A, 0xD2, 0x18, 0x66, 0xF0, 0x0C, 0x9D, 0x41, 0xB7, 0xE5, 0x2A,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Guards the table itself, so a miscounted row shows up as a wrong size here rather than as a
  // confusing content mismatch below.
  ASSERT_EQ(want.size(), 60u);
  // Four bytes larger than the request and filled with 0xCC, so any write past byte 60 shows up as
  // a changed sentinel.
  std::vector<uint8_t> buf(64, 0xCC);
  EXPECT_EQ(ravlink_init_discoverytxbuffer(buf.data(), 60), 1);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 60), want);
  EXPECT_EQ(buf[60], 0xCC);  // nothing past the request

  std::vector<uint8_t> small(59, 0xCC);
  // One byte short of the request: the call must return 0 and write nothing, which the untouched
  // 0xCC fill on the next line proves.
  EXPECT_EQ(ravlink_init_discoverytxbuffer(small.data(), 59), 0);
  EXPECT_EQ(small, std::vector<uint8_t>(59, 0xCC));
}

// Source address of every synthetic reply; each decoded node's mac is compared against it.
const uint8_t kStation[6] = {0x00, 0x1F, 0x84, 0x12, 0x34, 0x56};

// A reply of exactly caplen captured bytes whose length byte says n.
std::vector<uint8_t> reply(uint8_t n, const std::string& text, size_t caplen,
                           uint16_t mmtype = 0xA071) {
  // A 25-byte header followed by the text. Bytes 17 to 22 stay zero, the kind is at 23 and the
  // length at 24. The length byte n is set independently of text.size(), so replies that misstate
  // their length can be built.
  std::vector<uint8_t> f(25 + text.size(), 0);
  for (int i = 0; i < 6; ++i) f[i] = 0x02;
  for (int i = 0; i < 6; ++i) f[6 + i] = kStation[i];
  f[12] = 0x89;
  f[13] = 0x12;
  f[14] = 0x02;  // the station's MMV
  // MMTYPE goes low byte first: 0xA071 becomes 0x71 then 0xA0. The "byte order swapped" case
  // passes 0x71A0 to get the opposite order, and the decoder must reject it.
  f[15] = static_cast<uint8_t>(mmtype & 0xFF);
  f[16] = static_cast<uint8_t>(mmtype >> 8);
  f[23] = 0x01;  // kind
  f[24] = n;
  memcpy(f.data() + 25, text.data(), text.size());
  // Truncates to mimic a short capture or pads with zeros. For example, reply(200, "partial", 32)
  // keeps 25 header bytes plus 7 text bytes, although the length byte claims 200.
  f.resize(caplen);
  return f;
}

TEST(DiscoveryReply, Decoding) {
  const std::string t255(255, 'x');
  // node says whether any node is expected; text_null separates a null text pointer from an empty
  // but present string.
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    bool node;
    bool text_null;
    std::string text;
  };
  // Traced outcomes: length 0 gives null text; length 10 with the capture ending at byte 25 gives
  // an empty non-null text; a capture of 24 bytes or fewer lacks the length byte and gives no
  // node, as does any MMTYPE other than 0xA071.
  const std::vector<Case> cases = {
      {"text", reply(8, "STA-0001", 33), true, false, "STA-0001"},
      {"padded to the Ethernet minimum", reply(3, std::string("abc") + std::string(32, '\0'), 60),
       true, false, "abc"},
      {"no text", reply(0, "", 60), true, true, ""},
      {"255 characters", reply(255, t255, 280), true, false, t255},
      {"text cut by the capture", reply(200, "partial", 32), true, false, "partial"},
      {"length but no text bytes", reply(10, "", 25), true, false, ""},
      {"without the length byte", reply(0, "", 24), false, true, ""},
      {"MMTYPE only", reply(0, "", 17), false, true, ""},
      {"MMTYPE cut", reply(0, "", 16), false, true, ""},
      {"request, not reply", reply(0, "", 60, 0xA070), false, true, ""},
      {"byte order swapped", reply(0, "", 60, 0x71A0), false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The size passed is the capture length, which the truncated cases make smaller than what the
    // length byte describes.
    ts_kivra_node* node =
        ravlink_extractdiscoveredinfo(c.frame.data(), static_cast<uint32_t>(c.frame.size()));
    if (!c.node) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(0, memcmp(node->mac, kStation, 6));
    EXPECT_EQ(node->mmv, 0x02);
    EXPECT_EQ(node->kind, 0x01);
    if (c.text_null) {
      EXPECT_EQ(node->text, nullptr);
    } else {
      ASSERT_NE(node->text, nullptr);
      EXPECT_EQ(std::string(node->text), c.text);
    }
    // Freeing a decoded node returns null here, matching the null returned for a null list in the
    // next test.
    EXPECT_EQ(ravlink_freediscoveryinfo(node), nullptr);
  }
}

TEST(DiscoveryReply, KeyPacksTheAddressLittleEndian) {
  const unsigned char mac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // Bytes 01 to 06 in address order pack with the first byte lowest, giving 0x060504030201.
  EXPECT_EQ(Pack_MacAdd(mac), 0x060504030201ull);
  EXPECT_EQ(ravlink_freediscoveryinfo(nullptr), nullptr);
}

// Fails every listing and counts what discovery asks of the capture library.
class NoAdapters : public ICaptureBackend {
 public:
  // Counts each listing and always fails it, so a discovery that gets as far as listing finds no
  // adapter.
  bool FindAllDevs(std::vector<TCaptureDeviceInfo>*, std::string* err) override {
    ++listings;
    *err = "none";
    return false;
  }
  // Counts opens and hands back no handle; the test requires this count to stay at zero.
  std::unique_ptr<ICaptureHandle> Open(const std::string&, std::string*) override {
    ++opens;
    return nullptr;
  }
  const char* Version() override { return "none"; }
  int listings = 0;
  int opens = 0;
};

// A dash-separated address is refused before any listing, while a well-formed one is listed once
// and then refused because no adapter matches; neither reaches Open.
TEST(Discovery, RefusesBeforeOpeningAnything) {
  NoAdapters backend;
  set_capture_backend(&backend);
  EXPECT_EQ(ravlink_discovery("02-00-00-00-00-01", 0), nullptr);  // malformed: nothing listed
  EXPECT_EQ(backend.listings, 0);
  EXPECT_EQ(ravlink_discovery("02:00:00:00:00:01", 0), nullptr);  // no such adapter
  EXPECT_EQ(backend.listings, 1);
  EXPECT_EQ(backend.opens, 0);
  // The backend lives on this stack frame, so it is uninstalled before the frame ends.
  set_capture_backend(nullptr);
}

// Discovery opens its handle itself: the time of day steps as its first
// request goes out.
class SteppingBackend : public fakecap::Backend {
 public:
  // A single fake adapter, fk0, whose address is the one discovery is asked for.
  explicit SteppingBackend(long step) 
      : fakecap::Backend(std::vector<std::pair<std::string, std::string>>{{"fk0", "02:00:00:00:00:10"}}),
        step_(step) {}
  std::unique_ptr<ICaptureHandle> Open(const std::string& device, std::string* err) override {
    std::unique_ptr<ICaptureHandle> h = fakecap::Backend::Open(device, err);
    // Hooks the handle that discovery opened, so that only the first frame sent steps the time of
    // day by step_; later sends leave the clock alone.
    Opened(device)->on_send = [this](const std::vector<uint8_t>&) {
      if (sends++ == 0) clockstep::Set(step_);
    };
    return h;
  }
  // Counts frames discovery sent; two or more show it kept requesting after the step.
  std::atomic<int> sends{0};

 private:
  long step_;
};

// The listening time is a duration: a step of the time of day during
// discovery neither ends it after the first request nor stretches it.
TEST(Discovery, ListensForItsWholeTimeAcrossAClockStep) {
  // Tries an hour back and an hour forward: a backward step would stretch a time-of-day deadline,
  // and a forward one would end it at once.
  for (long step : {-3600L, 3600L}) {
    SCOPED_TRACE(step);
    SteppingBackend backend(step);
    fakecap::Installed installed(&backend);
    // The steady clock is not moved by clockstep, so the measured duration is real.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ravlink_discovery("02:00:00:00:00:10", 300), nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    // Restores the time of day before the checks and before the next step value is tried.
    clockstep::Set(0);
    EXPECT_GE(backend.sends.load(), 2) << "discovery ended after its first request";
    EXPECT_GE(took, std::chrono::milliseconds(300));
    // The 60 s bound catches an hour-long stretch without depending on exact timing.
    EXPECT_LT(took, std::chrono::seconds(60));
    // Empties the adapter cache before the loop's next backend is created.
    _alldevs.clear();
  }
}

}  // namespace
