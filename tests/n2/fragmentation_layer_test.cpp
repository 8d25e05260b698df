// SPDX-License-Identifier: BSD-3-Clause
#include "core/n2/fragmentation_layer.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_layer.h"
#include "support/fake_clock.h"
#include "support/fake_wire.h"
#include "support/recording_layer.h"

namespace {

// Whole confirmations are judged on the capture thread; indications (this
// one, APCM_AUTHORIZE.IND) are what the worker's queue holds.
constexpr uint16_t kQueuedType = 0xA012;

using Bytes = std::vector<uint8_t>;

// Reassembly ages entries on the layers' clock.
FakeClock g_clock;

// Byte i is (i * 7 + seed) truncated to 8 bits, so pattern(3) is 00 07 0E. Different seeds give
// different bodies, so a fragment joined in the wrong place fails the comparison.
Bytes pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

// Joins the parts in the order given. This builds the body a correct reassembly must produce.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A received frame as the raw device hands it up: Ethernet type, MMV,
// MMTYPE (LE), FMI, FMSN, optional OUI, body.
Bytes frame(uint16_t mtype, uint16_t mmtype, uint8_t fmi, uint8_t fmsn, bool with_oui,
            const Bytes& body, uint32_t oui = 0x001F84, uint8_t mmv = 1) {
  // The layer above the wire sees 2 type bytes (big-endian), then MMV, MMTYPE low byte first, FMI
  // and FMSN. That makes 7 bytes before the optional 3 OUI bytes.
  Bytes f{static_cast<uint8_t>(mtype >> 8),
          static_cast<uint8_t>(mtype),
          mmv,
          static_cast<uint8_t>(mmtype),
          static_cast<uint8_t>(mmtype >> 8),
          fmi,
          fmsn};
  // The OUI is written most significant byte first, so the default yields 00 1F 84 as seen in the
  // golden headers below.
  if (with_oui) {
    f.push_back(static_cast<uint8_t>(oui >> 16));
    f.push_back(static_cast<uint8_t>(oui >> 8));
    f.push_back(static_cast<uint8_t>(oui));
  }
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// Builds a frame with the default OUI and MMV 1; only the fragment fields and the body vary.
Bytes vendor(uint16_t mmtype, uint8_t fmi, uint8_t fmsn, bool with_oui, const Bytes& body) {
  return frame(MTYPE_QRVX, mmtype, fmi, fmsn, with_oui, body);
}

class FragmentationTest : public ::testing::Test {
 protected:
  // The clock is set before the layers exist, so every reassembly entry is timed from a known
  // instant.
  void SetUp() override {
    g_clock.Set(1000000);
    platform::SetClock(&g_clock);
    stack = TProtocolStack::GetInstance();
    frag = TFragmentationLayer::GetInstance();
    // Each layer goes on top of the previous one, so the stack runs wire, fragmentation layer,
    // recording layer from bottom to top.
    stack->Add_Layer(&wire, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(frag, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(&top, TProtocolStack::PLACE_TOP, nullptr);
  }
  void TearDown() override {
    // The fragmentation singleton is destroyed before the stack that holds it, and the clock is
    // unset last.
    TFragmentationLayer::Destroy();
    TProtocolStack::Destroy();
    platform::SetClock(nullptr);
  }

  void Send(const Bytes& msg, uint16_t mmtype = 0xA05C, uint8_t mmv = 1,
            uint16_t mtype = MTYPE_QRVX) {
    // The body length is cast to unsigned short, so a test message must stay under 65536 bytes.
    TTxPacket p(mmtype, mtype, TOctetStream(msg.data(), static_cast<unsigned short>(msg.size())));
    p.MMV(mmv);
    stack->Handle_Transmit(p);
  }

  // Runs the receive procedure on the test thread; the worker stays idle
  // because nothing is queued.
  void Process(const Bytes& f) {
    // The frame goes straight to ProcessQueuedPacket instead of Handle_Receive. It skips the
    // queue, so its result is visible as soon as the call returns.
    TRxPacket p = TRxPacket::FromFrame(f.data(), static_cast<unsigned short>(f.size()));
    frag->ProcessQueuedPacket(p);
  }

  TProtocolStack* stack = nullptr;
  TFragmentationLayer* frag = nullptr;
  FakeWire wire;
  RecordingLayer top;
};

// ------------------------------------------------------------- transmit

TEST_F(FragmentationTest, UnfragmentedMessageCarriesHeaderAndOui) {
  // 1492 body bytes plus the 8-byte first header make 1500, the largest message sent as one frame.
  // Its FMI and FMSN are both 0.
  Bytes msg = pattern(1492);
  Send(msg, 0xA05C);
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& s = sent[0].stream;
  ASSERT_EQ(s.size(), 1500u);
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 8),
            (Bytes{0x01, 0x5C, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84}));
  EXPECT_EQ(Bytes(s.begin() + 8, s.end()), msg);
}

TEST_F(FragmentationTest, StandardMessageGetsTheSameHeader) {
  // A standard-type message still gets MMV, MMTYPE, zero FMI/FMSN and the OUI.
  Send(pattern(10), 0x6004, 1, MTYPE_HPAV);
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mtype, MTYPE_HPAV);
  EXPECT_EQ(Bytes(sent[0].stream.begin(), sent[0].stream.begin() + 8),
            (Bytes{0x01, 0x04, 0x60, 0x00, 0x00, 0x00, 0x1F, 0x84}));
}

// One byte over the limit splits the message. The expected 1452 + 41 shows the first fragment
// shrinks so the last one keeps 41 bytes.
TEST_F(FragmentationTest, FirstFragmentedMessageGoldenHeaders) {
  Bytes msg = pattern(1493);
  Send(msg, 0xA05C);
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 2u);
  Bytes h0(sent[0].stream.begin(), sent[0].stream.begin() + 8);
  // Later fragments carry only MMV, MMTYPE, FMI and FMSN: 5 bytes, no OUI.
  Bytes h1(sent[1].stream.begin(), sent[1].stream.begin() + 5);
  // Counter 1 in the low byte; (last index << 4) + number in the high byte.
  EXPECT_EQ(h0, (Bytes{0x01, 0x5C, 0xA0, 0x01, 0x10, 0x00, 0x1F, 0x84}));
  // Byte 4 is (last index 1 << 4) + fragment number, so it is 0x10 and then 0x11.
  EXPECT_EQ(h1, (Bytes{0x01, 0x5C, 0xA0, 0x01, 0x11}));
  EXPECT_EQ(sent[0].stream.size(), 8u + 1452u);
  EXPECT_EQ(sent[1].stream.size(), 5u + 41u);
  Bytes body = concat({Bytes(sent[0].stream.begin() + 8, sent[0].stream.end()),
                       Bytes(sent[1].stream.begin() + 5, sent[1].stream.end())});
  EXPECT_EQ(body, msg);
}

// Byte 3 of the first frame is the counter byte. After 255 it must go to 1, not 0, as indices 254
// to 256 check.
TEST_F(FragmentationTest, SequenceCounterSkipsZeroWhenItWraps) {
  // A receiver reads the counter byte as FMI; 0 would pass as unfragmented.
  std::vector<uint8_t> counters;
  for (int i = 0; i < 257; ++i) {
    wire.Clear();
    Send(pattern(1493), 0xA05C);
    counters.push_back(wire.Sent().at(0).stream.at(3));
  }
  EXPECT_EQ(counters[254], 255);
  EXPECT_EQ(counters[255], 1);
  EXPECT_EQ(counters[256], 2);
}

// The expected sizes show the rule. A non-final fragment takes up to 1492 bytes (first) or 1495
// (later), less when that would leave under 41 for the last. With 4520 bytes, 1533 remain after
// two fragments, which splits into 1492 + 41, not 1495 + 38.
TEST_F(FragmentationTest, FragmentSizesAndSequence) {
  struct Case {
    size_t size;
    std::vector<size_t> fragments;
  } cases[] = {
      {1492, {1492}},     {1493, {1452, 41}},       {1533, {1492, 41}},
      {1534, {1492, 42}}, {3028, {1492, 1495, 41}}, {4520, {1492, 1495, 1492, 41}},
  };
  // This mirrors the layer's counter. It starts at 0 because each test gets a new layer, and only
  // fragmented sends advance it, so 1492 leaves it at 0 and 1493 makes it 1.
  uint8_t counter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    wire.Clear();
    Bytes msg = pattern(c.size, static_cast<uint8_t>(c.size));
    Send(msg, 0xA05C, 2);
    auto sent = wire.Sent();
    ASSERT_EQ(sent.size(), c.fragments.size());
    const bool fragmented = c.fragments.size() > 1;
    if (fragmented) ++counter;
    const uint8_t last = static_cast<uint8_t>(c.fragments.size() - 1);
    Bytes body;
    for (size_t i = 0; i < sent.size(); ++i) {
      const Bytes& s = sent[i].stream;
      const size_t hdr = i == 0 ? 8 : 5;
      ASSERT_EQ(s.size(), hdr + c.fragments[i]) << "fragment " << i;
      EXPECT_EQ(sent[i].mmv, 2) << "a fragment keeps its message's MMV";
      // MMTYPE is read back little-endian from bytes 1 and 2.
      EXPECT_EQ(s[1] | s[2] << 8, 0xA05C);
      EXPECT_EQ(s[3], fragmented ? counter : 0);
      // In the 4520 case the last index is 3, so the four fragments carry 0x30, 0x31, 0x32 and
      // 0x33.
      EXPECT_EQ(s[4], fragmented ? static_cast<int>((last << 4) + i) : 0);
      if (i == 0) {
        // Only the first fragment has bytes 5 to 7 as the OUI; later ones start their body at byte
        // 5.
        EXPECT_EQ(Bytes(s.begin() + 5, s.begin() + 8), (Bytes{0x00, 0x1F, 0x84}));
      }
      // Stripping 8 or 5 header bytes and appending rebuilds the original message.
      body.insert(body.end(), s.begin() + static_cast<long>(hdr), s.end());
    }
    EXPECT_EQ(body, msg);
  }
}

TEST_F(FragmentationTest, SixteenFragmentsAtMostOtherwiseDropped) {
  // 23917 = 1492 + 15 * 1495 fills exactly 16 fragments. The last FMI is (15 << 4) + 15 = 0xFF.
  Send(pattern(23917));
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 16u);
  EXPECT_EQ(sent.back().stream[4], 0xFF);
  EXPECT_EQ(sent.back().stream.size(), 5u + 1495u);
  wire.Clear();
  // The whole message is dropped; not even its first fragments reach the wire.
  Send(pattern(23918));  // would need a 17th fragment index
  EXPECT_TRUE(wire.Sent().empty());
}

// -------------------------------------------------------------- receive

TEST_F(FragmentationTest, ReceivedFramesPassedOrDropped) {
  // Each case has its raw frame, whether it reaches the top, and the body and Encrypted flag
  // expected there. A fragment of 0xA05D is dropped, unlike the 0xA042 fragments reassembled
  // further down.
  const Bytes body = pattern(30);
  struct Case {
    const char* name;
    Bytes frame;
    bool passes;
    Bytes expect_body;
    unsigned char expect_encrypted;
  } cases[] = {
      {"vendor with OUI", vendor(0xA05D, 0, 0, true, body), true, body, 1},
      {"vendor with another OUI",
       frame(MTYPE_QRVX, 0xA05D, 0, 0, true, body, 0x001F85),
       false,
       {},
       0},
      {"standard message without OUI check", frame(MTYPE_HPAV, 0x6005, 0, 0, false, body), true,
       body, 0},
      {"fragment of another vendor MMTYPE", vendor(0xA05D, 0x10, 3, true, body), false, {}, 0},
      {"vendor missing OUI bytes", vendor(0xA05D, 0, 0, false, Bytes{0x00, 0x1F}), false, {}, 0},
      {"empty frame", Bytes{}, false, {}, 0},
      {"type only", Bytes{0x89, 0x12}, false, {}, 0},
      {"header of 4 bytes", Bytes{0x89, 0x12, 0x01, 0x5D, 0xA0, 0x00}, false, {}, 0},
      {"standard header of 4 bytes", Bytes{0x88, 0xE1, 0x01, 0x05, 0x60, 0x00}, false, {}, 0},
      {"first fragment missing OUI bytes",
       vendor(0xA042, 0x10, 1, false, Bytes{0x00}),
       false,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recording layer keeps every packet from earlier cases, so growth is measured from this
    // count.
    size_t before = top.Received().size();
    Process(c.frame);
    auto got = top.Received();
    ASSERT_EQ(got.size(), before + (c.passes ? 1 : 0));
    if (!c.passes) continue;
    const TRxPacket& p = got.back();
    EXPECT_EQ(p.bytes(), c.expect_body);
    // A received frame holds MMTYPE in bytes 3 and 4, after the 2 type bytes and MMV.
    EXPECT_EQ(p.MMTYPE(), c.frame[3] | c.frame[4] << 8);
    EXPECT_EQ(p.MMV(), 1);
    EXPECT_EQ(p.Encrypted(), c.expect_encrypted);
  }
  // No dropped case, including the first fragment without OUI bytes, leaves a reassembly entry
  // behind.
  EXPECT_EQ(frag->PendingReassemblies(), 0u);
}

// Inject passes the frames through the capture side and queue to the worker thread, so the test
// waits up to 5000 ms. The three fragments share FMSN 9 with indices 0x20 to 0x22, and only the
// first carries MMV 2.
TEST_F(FragmentationTest, ChannelMonitorReassembledOnTheWorker) {
  Bytes b0 = pattern(600, 1), b1 = pattern(700, 2), b2 = pattern(50, 3);
  wire.Inject(frame(MTYPE_QRVX, 0xA042, 0x20, 9, true, b0, 0x001F84, 2));
  wire.Inject(vendor(0xA042, 0x21, 9, false, b1));
  wire.Inject(vendor(0xA042, 0x22, 9, false, b2));
  ASSERT_TRUE(top.WaitReceived(1, 5000));
  auto got = top.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].MMTYPE(), 0xA042);
  EXPECT_EQ(got[0].MTYPE(), MTYPE_QRVX);
  EXPECT_EQ(got[0].bytes(), concat({b0, b1, b2}));
}

TEST_F(FragmentationTest, ReassemblyTiming) {
  const Bytes b0 = pattern(100, 1), b1 = pattern(100, 2), b2 = pattern(100, 3);
  struct Case {
    const char* name;
    int64_t gap1, gap2;  // ms before the second and before the third fragment
    bool passes;
  } cases[] = {
      {"two seconds apart is still in time", 2000, 2000, true},
      {"second fragment late: entry discarded, third out of order", 2001, 0, false},
      {"third fragment late", 100, 3000, false},
  };
  // A new FMSN for each case keeps one case's leftover entry out of the next.
  uint8_t fmsn = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = top.Received().size();
    Process(vendor(0xA042, 0x20, fmsn, true, b0));
    g_clock.Advance(c.gap1);
    Process(vendor(0xA042, 0x21, fmsn, false, b1));
    g_clock.Advance(c.gap2);
    Process(vendor(0xA042, 0x22, fmsn, false, b2));
    auto got = top.Received();
    ASSERT_EQ(got.size(), before + (c.passes ? 1 : 0));
    if (c.passes) {
      EXPECT_EQ(got.back().bytes(), concat({b0, b1, b2}));
    }
    EXPECT_EQ(frag->PendingReassemblies(), 0u);
    ++fmsn;
  }
}

TEST_F(FragmentationTest, OutOfOrderFragmentsDiscardTheEntry) {
  const Bytes b = pattern(60);
  struct Case {
    const char* name;
    std::vector<uint8_t> fmis;  // all with FMSN 4
  } cases[] = {
      {"skipped fragment", {0x20, 0x22, 0x21}},
      {"repeated fragment", {0x20, 0x21, 0x21, 0x22}},
      {"index differs from the first fragment's", {0x20, 0x31, 0x22}},
      {"no first fragment", {0x21, 0x22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a first fragment (low index nibble 0) carries the OUI bytes.
    for (uint8_t fmi : c.fmis) Process(vendor(0xA042, fmi, 4, (fmi & 0x0F) == 0, b));
    EXPECT_TRUE(top.Received().empty());
    EXPECT_EQ(frag->PendingReassemblies(), 0u);
  }
  // The FMSN is usable again afterwards.
  Process(vendor(0xA042, 0x10, 4, true, b));
  // After the four discards, FMSN 4 reassembles a two-fragment message normally.
  Process(vendor(0xA042, 0x11, 4, false, b));
  EXPECT_EQ(top.Received().size(), 1u);
}

TEST_F(FragmentationTest, NewFirstFragmentReplacesEntryWithSameFmsn) {
  const Bytes old0 = pattern(80, 1), new0 = pattern(80, 2), new1 = pattern(80, 3);
  // This three-fragment entry (0x20) is replaced by the two-fragment one that starts next with the
  // same FMSN. The old first body must not appear in the result.
  Process(vendor(0xA042, 0x20, 6, true, old0));
  Process(vendor(0xA042, 0x10, 6, true, new0));
  Process(vendor(0xA042, 0x11, 6, false, new1));
  auto got = top.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes(), concat({new0, new1}));
}

TEST_F(FragmentationTest, AbandonedReassemblyExpires) {
  Process(vendor(0xA042, 0x20, 1, true, pattern(50)));
  Process(vendor(0xA042, 0x20, 2, true, pattern(50)));
  EXPECT_EQ(frag->PendingReassemblies(), 2u);
  // 2500 ms exceeds the 2000 ms limit, so both entries are stale. Only the new first fragment's
  // entry survives the sweep.
  g_clock.Advance(2500);
  // Any later fragment sweeps out the stale entries.
  Process(vendor(0xA042, 0x20, 3, true, pattern(50)));
  EXPECT_EQ(frag->PendingReassemblies(), 1u);
}

TEST_F(FragmentationTest, CaptureSideIgnoresA071AndQueuesInOrder) {
  // 0xA071 and a frame too short to hold an MMTYPE never reach the top. The two accepted ones
  // arrive in injection order.
  wire.Inject(vendor(0xA071, 0, 0, true, pattern(20)));
  wire.Inject(Bytes{0x89});  // nothing to read an MMTYPE from
  wire.Inject(vendor(0xA05D, 0, 0, true, Bytes{1}));
  wire.Inject(vendor(0xA05D, 0, 0, true, Bytes{2}));
  ASSERT_TRUE(top.WaitReceived(2, 5000));
  auto got = top.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes(), Bytes{1});
  EXPECT_EQ(got[1].bytes(), Bytes{2});
}

// The worker sends (as an acknowledging layer does) while the caller sends:
// every fragmented message still gets its own sequence counter.
TEST_F(FragmentationTest, CallerAndWorkerShareTheSequenceCounter) {
  // 1600 bytes always split into two fragments (1492 + 108). So 60 caller sends plus 60 worker
  // sends make 240 frames and 120 first fragments.
  constexpr int kEach = 60;
  top.on_receive = [this](TRxPacket&) { Send(pattern(1600), 0xA06F); };
  std::thread caller([this] {
    for (int i = 0; i < kEach; ++i) Send(pattern(1600), 0xA05C);
  });
  for (int i = 0; i < kEach; ++i) wire.Inject(vendor(0xA05D, 0, 0, true, pattern(20)));
  caller.join();
  ASSERT_TRUE(wire.WaitSent(4 * kEach, 10000));
  std::multiset<uint8_t> counters;
  for (const auto& f : wire.Sent()) {
    // FMI 0x10 marks the first fragment of a two-fragment message; its counter byte is collected.
    if (f.stream[4] == 0x10) counters.insert(f.stream[3]);  // first fragments
  }
  ASSERT_EQ(counters.size(), 2u * kEach);
  // 120 counters stay within the 255 nonzero values, so any duplicate means two sends shared one
  // counter.
  EXPECT_EQ(std::set<uint8_t>(counters.begin(), counters.end()).size(), 2u * kEach);
}

// Destroy while the worker is busy and packets wait behind it: Destroy
// returns once the worker has stopped, and the packets still queued are
// released with the layer, not leaked. (Under the sanitizer builds, whose
// allocator the heap statistics do not see, the leak checker judges the
// release instead.)
TEST_F(FragmentationTest, DestroyWithPacketsStillQueued) {
  // The gate keeps the worker blocked inside the top layer until the test opens it.
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool gate_open = false;
  top.on_receive = [&](TRxPacket&) {
    std::unique_lock<std::mutex> lock(gate_mu);
    gate_cv.wait(lock, [&] { return gate_open; });
  };
  // uordblks is glibc's count of heap bytes in use, taken before anything is queued.
  const size_t baseline = mallinfo2().uordblks;
  constexpr int kQueued = 200;
  constexpr size_t kBody = 1400;
  // 200 frames of 1400 body bytes, about 280 KB, pile up behind the blocked worker.
  for (int i = 0; i < kQueued; ++i) wire.Inject(vendor(kQueuedType, 0, 0, true, pattern(kBody)));
  ASSERT_TRUE(top.WaitReceived(1, 20000));  // the worker holds the first
  const size_t held = mallinfo2().uordblks;

  // Destroy runs on its own thread because it joins the worker, which returns only after the gate
  // opens.
  std::thread destroyer([] { TFragmentationLayer::Destroy(); });  // joins the busy worker
  // Gives Destroy time to raise the stop flag, so that most packets are
  // still queued when the worker stops; the checks hold either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> lock(gate_mu);
    gate_open = true;
  }
  gate_cv.notify_all();
  destroyer.join();
  // The layer no longer exists, so the fixture must not touch it.
  frag = nullptr;
  const size_t after = mallinfo2().uordblks;
  const size_t kept = top.Received().size();  // copies the layer above keeps
  // The worker delivered at least the packet it held and at most every queued one.
  ASSERT_GE(kept, 1u);
  ASSERT_LE(kept, static_cast<size_t>(kQueued));

  // The queue held about 280 KB; the heap must give back all of it but the
  // copies kept above.
  if (held > baseline + kQueued * kBody * 3 / 4) {
    // The check runs only when the heap statistics saw the queue grow by at least three quarters
    // of its bytes. It allows 64 KB of slack plus two body sizes for each packet the top still
    // keeps.
    EXPECT_LT(after, baseline + 64 * 1024 + kept * 2 * kBody)
        << "baseline " << baseline << ", queued " << held << ", " << kept << " kept above";
  }
}

// Arbitrary bytes through the whole receive path above the wire: every
// frame is either passed up or dropped, never read out of bounds (run under
// the sanitizer builds).
TEST(ReceivePath, ArbitraryFramesAreHandledSafely) {
  // This stack adds the channel-monitor and encryption layers so random frames reach the whole
  // receive path.
  FakeWire wire;
  RecordingLayer top;
  g_clock.Set(0);
  platform::SetClock(&g_clock);
  TProtocolStack* stack = TProtocolStack::GetInstance();
  TFragmentationLayer* frag = TFragmentationLayer::GetInstance();
  stack->Add_Layer(&wire, TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(frag, TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(TChannelMonFragmentLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(TEncryptionLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(&top, TProtocolStack::PLACE_TOP, nullptr);
  TEncryptionLayer::GetInstance()->SetDPW("PASSWORD");

  std::mt19937 rng(12345);  // fixed seed: reproducible
  // Picks one value of the list, each equally likely; repeated values weight the choice.
  auto pick = [&](std::initializer_list<unsigned> v) { return *(v.begin() + rng() % v.size()); };
  for (int i = 0; i < 20000; ++i) {
    // For example, base 8 plus rng() % 600 gives lengths 8 to 607, and base 0 with modulus 1 gives
    // an empty frame.
    const size_t len = pick({0u, 1u, 5u, 7u, 8u, 9u, 20u}) + rng() % pick({1u, 40u, 600u, 1500u});
    Bytes f(len);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    const uint16_t mtype = pick({MTYPE_QRVX, MTYPE_QRVX, MTYPE_HPAV});
    const uint16_t mmtype = static_cast<uint16_t>(
        pick({0xA042, 0xA042, 0xA05D, static_cast<unsigned>(rng() & 0xFFFF)}));
    // A plausible header over the random bytes lets most frames get past the type and MMTYPE
    // checks into fragment and OUI handling.
    const Bytes head = {static_cast<uint8_t>(mtype >> 8),
                        static_cast<uint8_t>(mtype),
                        static_cast<uint8_t>(pick({0, 1, 1, 2})),
                        static_cast<uint8_t>(mmtype),
                        static_cast<uint8_t>(mmtype >> 8),
                        static_cast<uint8_t>(pick({0, 0x10, 0x11, 0x20, 0x21, 0x22,
                                                   static_cast<unsigned>(rng() & 0xFF)})),
                        static_cast<uint8_t>(rng() % 4),
                        0x00,
                        0x1F,
                        0x84};
    // Keeping 7 bytes leaves the OUI position random, as in a frame that lacks the OUI.
    const size_t keep = rng() % 10 == 0 ? 7 : head.size();  // sometimes no OUI
    // A frame shorter than the header keeps only a prefix of it.
    for (size_t k = 0; k < keep && k < f.size(); ++k) f[k] = head[k];
    // Steps of up to 699 ms let some reassemblies pass the 2000 ms limit while others complete.
    g_clock.Advance(rng() % 700);
    TRxPacket p = TRxPacket::FromFrame(f.data(), static_cast<unsigned short>(f.size()));
    frag->ProcessQueuedPacket(p);
  }
  // At least one frame must get through, so the generator does not only exercise drop paths.
  EXPECT_FALSE(top.Received().empty());

  TFragmentationLayer::Destroy();
  TChannelMonFragmentLayer::Destroy();
  TEncryptionLayer::Destroy();
  TProtocolStack::Destroy();
  platform::SetClock(nullptr);
}

// A station flooding the adapter faster than the worker processes: the
// queue stops growing at its bound instead of taking all memory.
TEST(ReceiveQueue, FloodIsCutAtTheBound) {
  // The first packet holds the worker until the flood has been queued.
  class Holding : public IProtocolLayer {
   public:
    void Transmit(TTxPacket&) override {}
    // The top layer counts the packet, wakes the test and blocks until released, so it holds the
    // worker.
    void Handle_Receive(TRxPacket&) override {
      std::unique_lock<std::mutex> lock(mu);
      ++got;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    }
    std::mutex mu;
    std::condition_variable cv;
    int got = 0;
    bool released = false;
  } holding;
  TFragmentationLayer* frag = TFragmentationLayer::GetInstance();
  // No stack is built; the layer's upper layer is set directly.
  frag->Set_Upper_Layer(&holding);
  const Bytes f = vendor(kQueuedType, 0, 0, true, Bytes{1});
  auto inject = [&] {
    TRxPacket p = TRxPacket::FromFrame(f.data(), static_cast<unsigned short>(f.size()));
    // Handle_Receive is the capture side. It queues the packet for the worker rather than
    // processing it.
    frag->Handle_Receive(p);
  };
  // The worker takes this first packet and blocks, so the flood that follows only fills the queue.
  inject();
  {
    std::unique_lock<std::mutex> lock(holding.mu);
    ASSERT_TRUE(holding.cv.wait_for(lock, std::chrono::seconds(10), [&] { return holding.got == 1; }));
  }
  constexpr size_t kBound = 4096;
  // 5096 packets arrive against a 4096 bound, so 1000 are dropped.
  for (size_t i = 0; i < kBound + 1000; ++i) inject();
  EXPECT_EQ(frag->Queued(), kBound);
  {
    std::lock_guard<std::mutex> lock(holding.mu);
    holding.released = true;
  }
  holding.cv.notify_all();
  {
    std::unique_lock<std::mutex> lock(holding.mu);
    // Once released, the worker delivers the held packet plus the 4096 queued ones, 4097 in all.
    EXPECT_TRUE(holding.cv.wait_for(lock, std::chrono::seconds(60),
                                    [&] { return holding.got == static_cast<int>(kBound) + 1; }));
  }
  TFragmentationLayer::Destroy();
}

// A confirmation is copied once on its way up, from the capture buffer into
// its packet: the queue and the header taken off move it.
TEST(FragmentationCopies, OneCopyPerReceivedMessage) {
  struct Case {
    const char* what;
    Bytes frame;
    size_t body;
  } const cases[] = {
      {"vendor", vendor(0xA05D, 0, 0, true, pattern(1000)), 1000},
      {"standard", frame(MTYPE_HPAV, 0x0015, 0, 0, false, pattern(300)), 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Top : IProtocolLayer {
      std::mutex mu;
      std::condition_variable cv;
      uint64_t copied_at_top = 0;
      size_t size = 0;
      bool got = false;
      void Transmit(TTxPacket&) override {}
      void Handle_Receive(TRxPacket& pkt) override {
        std::lock_guard<std::mutex> lock(mu);
        // The copy counter is global and cumulative. It is read at arrival, which counts copies
        // made on the way up only.
        copied_at_top = TOctetStream::BytesCopied();
        size = pkt.size();
        got = true;
        cv.notify_all();
      }
    } top;
    TFragmentationLayer* frag = TFragmentationLayer::GetInstance();
    frag->Set_Upper_Layer(&top);
    FakeWire wire;
    // The wire feeds the layer directly, with no stack around them.
    wire.Set_Upper_Layer(frag);
    const uint64_t before = TOctetStream::BytesCopied();
    wire.Inject(c.frame);
    {
      std::unique_lock<std::mutex> lock(top.mu);
      ASSERT_TRUE(top.cv.wait_for(lock, std::chrono::seconds(10), [&] { return top.got; }));
    }
    EXPECT_EQ(top.size, c.body);
    const uint64_t copied = top.copied_at_top - before;
    std::printf("%s: %zu-byte frame, %llu bytes copied up to the layer above (%.2f copies)\n", c.what,
                c.frame.size(), static_cast<unsigned long long>(copied),
                static_cast<double>(copied) / static_cast<double>(c.frame.size()));
    // At most one frame's worth of bytes may be copied, meaning one copy per received message.
    EXPECT_LE(copied, c.frame.size());
    TFragmentationLayer::Destroy();
  }
}

}  // namespace
