// SPDX-License-Identifier: BSD-3-Clause
#include "core/n2/l2_layer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/adapter_lock.h"
#include "core/platform/platform_log.h"
#include "core/wire/ravlink_crypt.h"
#include "support/fake_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- received frames, built the way the station frames them --------------

Bytes VendorFraming(uint8_t id, const Bytes& body, bool good_crc = true) {
  Bytes idb{id};
  idb.insert(idb.end(), body.begin(), body.end());
  uint32_t crc = crc32_ieee(idb.data(), static_cast<int32_t>(idb.size()));
  if (!good_crc) crc ^= 1;
  const size_t L = idb.size();
  Bytes out{static_cast<uint8_t>(L & 0xFF), static_cast<uint8_t>(L >> 8)};
  out.insert(out.end(), idb.begin(), idb.end());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  out.resize(out.size() + 16, 0x5A);  // padding content is not checked
  return out;
}

Bytes PlainFraming(uint8_t id, const Bytes& body) {
  Bytes out{id};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TRxPacket Rx(unsigned short mmtype, unsigned char mmv, const Bytes& stream,
             unsigned short mtype = MTYPE_QRVX) {
  TRxPacket p;
  p.MMTYPE(mmtype);
  p.MMV(mmv);
  p.MTYPE(mtype);
  if (!stream.empty()) p.push_back(TOctetStream(stream.data(), static_cast<unsigned short>(stream.size())));
  return p;
}

Bytes Body(const TOctetStream& s) { return s.bytes(); }

// ---- debug-trace capture: the reason a frame was dropped -----------------

std::mutex g_trace_mu;
std::vector<std::string> g_trace;
void CaptureTrace(const char* line) {
  std::lock_guard<std::mutex> lock(g_trace_mu);
  g_trace.emplace_back(line);
}
bool Traced(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_trace_mu);
  for (const std::string& l : g_trace)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// ---- subscribers ---------------------------------------------------------

std::mutex g_calls_mu;
std::vector<std::pair<char, Bytes>> g_calls;
void Record(char who, unsigned char* data, unsigned short len) {
  std::lock_guard<std::mutex> lock(g_calls_mu);
  g_calls.emplace_back(who, Bytes(data, data + len));
}
void SubA(unsigned char* d, unsigned short n) { Record('A', d, n); }
void SubB(unsigned char* d, unsigned short n) { Record('B', d, n); }
void SubC(unsigned char* d, unsigned short n) { Record('C', d, n); }
std::vector<std::pair<char, Bytes>> Calls() {
  std::lock_guard<std::mutex> lock(g_calls_mu);
  return g_calls;
}
std::string Callers() {
  std::string s;
  for (const auto& c : Calls()) s += c.first;
  return s;
}

class L2LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_mmv_ = MMV_used;
    {
      std::lock_guard<std::mutex> lock(g_calls_mu);
      g_calls.clear();
    }
    {
      std::lock_guard<std::mutex> lock(g_trace_mu);
      g_trace.clear();
    }
    set_trace_sink(CaptureTrace);
    l2_ = TL2Layer::GetInstance();
    // Only the test's frames end an attempt; tests of the retry path
    // shorten the wait instead.
    l2_->SetWaitOverride(60000);
    TProtocolStack* stack = TProtocolStack::GetInstance();
    stack->Add_Layer(&wire_, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(l2_, TProtocolStack::PLACE_TOP, nullptr);
  }
  void TearDown() override {
    if (caller_.joinable()) caller_.join();
    set_trace_sink(nullptr);
    TL2Layer::Destroy();
    TProtocolStack::Destroy();
    MMV_used = saved_mmv_;
  }

  // Runs ExecTransaction on a caller thread, as a library user would; the
  // test thread plays the receive worker and answers through Deliver.
  void Start(unsigned short mmtype, const Bytes& body, unsigned char mmv = 1,
             unsigned short mtype = MTYPE_QRVX) {
    MMV_used = mmv;
    done_ = false;
    caller_ = std::thread([this, mmtype, body, mtype] {
      TTxPacket req(mmtype, mtype, TOctetStream(body.data(), static_cast<unsigned short>(body.size())));
      result_ = ExecTransaction(req, cnf_);
      done_ = true;
    });
  }
  bool Finish() {
    caller_.join();
    return result_;
  }
  // Waits until the request (or its n-th transmission) is on the wire.
  FakeWire::Frame Sent(size_t n = 1) {
    EXPECT_TRUE(wire_.WaitSent(n, 20000));
    std::vector<FakeWire::Frame> f = wire_.Sent();
    return f.size() >= n ? f[n - 1] : FakeWire::Frame{};
  }
  static uint8_t IdOf(const FakeWire::Frame& f) {
    return (f.mtype == MTYPE_QRVX && f.mmv == 1) ? f.stream.at(2) : f.stream.at(0);
  }
  void Deliver(TRxPacket p) { wire_.Handle_Receive(p); }
  // A confirmation in the framing that matches the request's MMV.
  void Answer(unsigned short mmtype, uint8_t id, const Bytes& body, unsigned char mmv = 1) {
    Deliver(Rx(mmtype, mmv, mmv == 1 ? VendorFraming(id, body) : PlainFraming(id, body)));
  }

  FakeWire wire_;
  TL2Layer* l2_ = nullptr;
  std::thread caller_;
  bool result_ = false;
  std::atomic<bool> done_{false};
  TRxPacket cnf_;
  unsigned char saved_mmv_ = 1;
};

// ---- framing -------------------------------------------------------------

TEST_F(L2LayerTest, VendorFramingGoldenVector) {
  l2_->SetMsgId(7);
  l2_->SetWaitOverride(1);  // unanswered: only the framing matters
  TTxPacket req(0xA05C, MTYPE_QRVX);
  for (unsigned char b = 0; b < 10; ++b) req.Add_Body(b);
  MMV_used = 1;
  TRxPacket cnf;
  EXPECT_FALSE(ExecTransaction(req, cnf));

  const FakeWire::Frame f = wire_.Sent().at(0);
  EXPECT_EQ(f.mmtype, 0xA05C);
  EXPECT_EQ(f.mmv, 1);
  const Bytes head{0x0B, 0x00, 0x07, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x5F, 0x1B, 0x5A, 0xE4};
  ASSERT_EQ(f.stream.size(), 48u);
  EXPECT_EQ(Bytes(f.stream.begin(), f.stream.begin() + 17), head);
}

TEST_F(L2LayerTest, VendorFramingSizesAndRandomPadding) {
  struct Case {
    size_t body;
    size_t total;  // L + 6 + P
  } const cases[] = {{10, 48}, {9, 32}, {0, 32}, {25, 48}, {26, 64}, {40, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TTxPacket a(0xA05C, MTYPE_QRVX, TOctetStream(static_cast<unsigned short>(c.body)));
    a.Add_Header(static_cast<unsigned char>(0x42));
    TTxPacket b(a);
    l2_->CRCAndPadding(a);
    l2_->CRCAndPadding(b);
    ASSERT_EQ(a.size(), c.total);
    EXPECT_EQ(a.toTU16(0, 1), c.body + 1);
    const size_t pad = c.total - (c.body + 7);
    EXPECT_GE(pad, 16u);
    EXPECT_LE(pad, 31u);
    // The padding is fresh random bytes each time, the rest is the same.
    EXPECT_EQ(Bytes(a.bytes().begin(), a.bytes().end() - pad), Bytes(b.bytes().begin(), b.bytes().end() - pad));
    EXPECT_NE(Bytes(a.bytes().end() - pad, a.bytes().end()), Bytes(b.bytes().end() - pad, b.bytes().end()));
  }
}

TEST_F(L2LayerTest, FramingChosenByTypeAndVersion) {
  struct Case {
    unsigned short mtype;
    unsigned char mmv;
    size_t body;
    size_t total;
    bool vendor_framing;
  } const cases[] = {
      {MTYPE_QRVX, 0, 5, 38, false},  {MTYPE_QRVX, 0, 40, 41, false}, {MTYPE_QRVX, 2, 36, 38, false},
      {MTYPE_QRVX, 2, 37, 38, false}, {MTYPE_HPAV, 1, 5, 38, false},  {MTYPE_QRVX, 1, 5, 32, true},
  };
  l2_->SetWaitOverride(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mtype << " mmv " << int(c.mmv) << " body " << c.body);
    wire_.Clear();
    l2_->SetMsgId(0x21);
    MMV_used = c.mmv;
    TTxPacket req(0xA05C, c.mtype, TOctetStream(static_cast<unsigned short>(c.body)));
    for (unsigned short i = 0; i < c.body; ++i) req.set(0xEE, i);
    TRxPacket cnf;
    ExecTransaction(req, cnf);
    const FakeWire::Frame f = wire_.Sent().at(0);
    ASSERT_EQ(f.stream.size(), c.total);
    EXPECT_EQ(f.mmv, c.mmv);
    EXPECT_EQ(f.mtype, c.mtype);
    if (c.vendor_framing) {
      EXPECT_EQ(f.stream[0], c.body + 1);
      EXPECT_EQ(f.stream[2], 0x21);
    } else {
      Bytes expect{0x21};
      expect.resize(1 + c.body, 0xEE);
      expect.resize(c.total, 0x00);
      EXPECT_EQ(f.stream, expect);
    }
  }
}

// ---- transactions --------------------------------------------------------

TEST_F(L2LayerTest, ProperConfirmationEndsTransaction) {
  for (unsigned char mmv : {1, 2}) {
    SCOPED_TRACE(int(mmv));
    wire_.Clear();
    const unsigned char id = l2_->MsgId();
    Start(0xA05C, {0x10, 0x00}, mmv);
    EXPECT_EQ(IdOf(Sent()), id);
    Answer(0xA05D, id, {0x01, 0x02, 0x03}, mmv);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(cnf_.MMTYPE(), 0xA05D);
    // Vendor framing is stripped to the body; otherwise only the id goes.
    EXPECT_EQ(Body(cnf_), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(l2_->Status(), TL2Layer::PROPERLY_CNF_RECV);
    EXPECT_EQ(l2_->MsgId(), static_cast<unsigned char>(id + 1));
    EXPECT_EQ(wire_.Sent().size(), 1u);
  }
}

TEST_F(L2LayerTest, StandardConfirmationMatchesOnTypeAlone) {
  Start(0x6048, {0x01}, 1, MTYPE_HPAV);
  const FakeWire::Frame req = Sent();
  EXPECT_EQ(req.stream.size(), 38u);
  const Bytes body{0xC0, 0xFF, 0xEE};  // no message id in a standard frame
  Deliver(Rx(0x6049, 1, body, MTYPE_HPAV));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(cnf_.MMTYPE(), 0x6049);
  EXPECT_EQ(Body(cnf_), body);
}

TEST_F(L2LayerTest, UnansweredUpgradeRequestIsSentHundredTimes) {
  l2_->SetWaitOverride(1);
  l2_->SetMsgId(0x30);
  MMV_used = 1;
  TTxPacket req(0xA050, MTYPE_QRVX, TOctetStream(4));
  TRxPacket cnf;
  EXPECT_FALSE(ExecTransaction(req, cnf));
  const std::vector<FakeWire::Frame> sent = wire_.Sent();
  ASSERT_EQ(sent.size(), 100u);
  for (const FakeWire::Frame& f : sent) EXPECT_EQ(f.stream, sent[0].stream);  // same id, same framing
  EXPECT_EQ(IdOf(sent[0]), 0x30);
  EXPECT_EQ(l2_->Status(), TL2Layer::TIME_OUT);
  EXPECT_EQ(l2_->MsgId(), 0x31);
}

// A confirmation of the pending type with a wrong id: the previous id is a
// late answer (ignored, the sender keeps waiting); any other id makes the
// sender retransmit at once with the same id.
TEST_F(L2LayerTest, WrongMessageIdLateOrBadSequence) {
  struct Case {
    unsigned char msg_id;
    unsigned char cnf_id;
    bool late;
  } const cases[] = {{7, 6, true}, {0, 255, true}, {255, 0, false}, {7, 8, false}, {7, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.msg_id) << "/" << int(c.cnf_id));
    wire_.Clear();
    l2_->SetMsgId(c.msg_id);
    Start(0xA05C, {0x01});
    const FakeWire::Frame first = Sent();
    Answer(0xA05D, c.cnf_id, {0xBA, 0xD0});
    if (c.late) {
      EXPECT_EQ(l2_->Status(), TL2Layer::TIME_OUT);  // untouched: still waiting
    } else {
      const FakeWire::Frame again = Sent(2);
      EXPECT_EQ(again.stream, first.stream);
      EXPECT_EQ(IdOf(again), c.msg_id);
    }
    Answer(0xA05D, c.msg_id, {0x0D});
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Body(cnf_), Bytes{0x0D});
    EXPECT_EQ(wire_.Sent().size(), c.late ? 1u : 2u);
    EXPECT_EQ(l2_->MsgId(), static_cast<unsigned char>(c.msg_id + 1));
  }
}

TEST_F(L2LayerTest, ErrorConfirmation) {
  struct Case {
    unsigned short pending;
    int id_offset;  // from msg_id
    bool accepted;
    bool retransmit;
  } const cases[] = {
      {0xA05C, 0, true, false},   // the error answer to the request
      {0xA05C, 5, false, false},  // wrong id: some other exchange's error
      {0xA05C, -1, false, false},
      {0xA068, 5, false, true},   // 0xA069 is then the proper confirmation type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pending << " " << c.id_offset);
    wire_.Clear();
    const unsigned char id = l2_->MsgId();
    Start(c.pending, {0x01});
    Sent();
    Answer(0xA069, static_cast<uint8_t>(id + c.id_offset), {0x11, 0x22, 0x34, 0x12});
    if (c.accepted) {
      ASSERT_TRUE(Finish());
      EXPECT_EQ(cnf_.MMTYPE(), 0xA069);
      EXPECT_EQ(l2_->Status(), TL2Layer::ERRORCNF_RECV);
      tS_APL2C_ERROR_CNF err{};
      ASSERT_TRUE(SetErrorCNFStruct(&err, cnf_));
      EXPECT_EQ(err.Octet0, 0x11);
      EXPECT_EQ(err.Octet1, 0x22);
      EXPECT_EQ(err.Word2, 0x1234);
      EXPECT_EQ(l2_->MsgId(), static_cast<unsigned char>(id + 1));
      continue;
    }
    if (c.retransmit)
      Sent(2);
    else
      EXPECT_TRUE(Traced("Other CNF received or ERROR.CNF with bad seq num"));
    Answer(static_cast<unsigned short>(c.pending + 1), id, {0x77});
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Body(cnf_), Bytes{0x77});
    EXPECT_EQ(wire_.Sent().size(), c.retransmit ? 2u : 1u);
  }
}

TEST_F(L2LayerTest, ErrorRecordNeedsFourBytes) {
  struct Case {
    Bytes body;
    bool ok;
  } const cases[] = {{{1, 2, 3, 4}, true}, {{1, 2, 3, 4, 5, 6}, true}, {{1, 2, 3}, false}, {{}, false}};
  for (const Case& c : cases) {
    tS_APL2C_ERROR_CNF err{0xFF, 0xFF, 0xFFFF};
    const TRxPacket cnf = Rx(0xA069, 1, c.body);
    EXPECT_EQ(SetErrorCNFStruct(&err, cnf), c.ok);
    EXPECT_EQ(err.Octet0, c.ok ? 1 : 0);
    EXPECT_EQ(err.Word2, c.ok ? 0x0403 : 0);
  }
}

// Bad CRC cuts the attempt short; a length field out of range is only dropped.
TEST_F(L2LayerTest, DamagedVendorConfirmation) {
  const unsigned char id = l2_->MsgId();
  Start(0xA058, {0x01});
  Sent();
  Bytes short_frame = VendorFraming(id, {1, 2, 3});
  short_frame.resize(3 + 6);  // L = 4 needs 10 bytes
  Deliver(Rx(0xA059, 1, short_frame));
  EXPECT_TRUE(Traced("<TSTALayer::Handle_EncryptedPayload> pkt_len out of range: 4"));
  EXPECT_EQ(l2_->Status(), TL2Layer::TIME_OUT);

  Deliver(Rx(0xA059, 1, VendorFraming(id, {1, 2, 3}, false)));
  EXPECT_TRUE(Traced("BAD_CRC_NOT_IND"));
  Sent(2);
  Answer(0xA059, id, {9});
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Body(cnf_), Bytes{9});
  EXPECT_EQ(wire_.Sent().size(), 2u);
}

// An answer counts only on the request's channel: its Ethernet type and, for
// an encrypted request, encryption with a good CRC. Anything else with the
// right type and id is dropped and the request keeps waiting.
TEST_F(L2LayerTest, AnswerOnAnotherChannelIsDropped) {
  struct Case {
    const char* name;
    unsigned short request;
    unsigned short req_mtype;
    unsigned char mmv;
    unsigned short answer;
    unsigned short ans_mtype;
    unsigned char ans_mmv;  // 1: vendor framing (encrypted), else plain
  } const cases[] = {
      {"clear answer to an encrypted request", 0xA05C, MTYPE_QRVX, 1, 0xA05D, MTYPE_QRVX, 2},
      {"clear error to an encrypted request", 0xA05C, MTYPE_QRVX, 1, 0xA069, MTYPE_QRVX, 2},
      {"standard frame to an encrypted request", 0xA05C, MTYPE_QRVX, 1, 0xA05D, MTYPE_HPAV, 1},
      {"standard error to an encrypted request", 0xA05C, MTYPE_QRVX, 1, 0xA069, MTYPE_HPAV, 1},
      {"standard frame to a clear request", 0xA05C, MTYPE_QRVX, 2, 0xA05D, MTYPE_HPAV, 2},
      {"vendor frame to a standard request", 0x6048, MTYPE_HPAV, 2, 0x6049, MTYPE_QRVX, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire_.Clear();
    {
      std::lock_guard<std::mutex> lock(g_trace_mu);
      g_trace.clear();
    }
    const unsigned char id = l2_->MsgId();
    Start(c.request, {0x01}, c.mmv, c.req_mtype);
    Sent();
    const Bytes forged{0x66, 0x66, 0x66, 0x66};
    Bytes stream;
    if (c.ans_mtype == MTYPE_HPAV)
      stream = forged;  // standard frames carry no id: they would match any
    else
      stream = c.ans_mmv == 1 ? VendorFraming(id, forged) : PlainFraming(id, forged);
    Deliver(Rx(c.answer, c.ans_mmv, stream, c.ans_mtype));
    EXPECT_TRUE(Traced("CNF on another channel dropped"));
    EXPECT_EQ(l2_->Status(), TL2Layer::TIME_OUT);  // still waiting, no retransmission
    EXPECT_EQ(wire_.Sent().size(), 1u);

    const Bytes real{0x01, 0x02};
    if (c.req_mtype == MTYPE_HPAV)
      Deliver(Rx(static_cast<unsigned short>(c.request + 1), c.mmv, real, MTYPE_HPAV));
    else
      Answer(static_cast<unsigned short>(c.request + 1), id, real, c.mmv);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Body(cnf_), real);
    EXPECT_EQ(l2_->MsgId(), static_cast<unsigned char>(id + 1));
  }
}

// A wrong-id or bad-CRC answer brings the retransmission forward; its
// duplicate, arriving after the retransmission, must not end the last
// attempt: the station's answer to the retransmission is taken.
TEST_F(L2LayerTest, DuplicatedBadAnswerDoesNotEndTheLastAttempt) {
  struct Case {
    const char* name;
    bool bad_crc;  // else a wrong message id
    unsigned char mmv;
  } const cases[] = {{"wrong id, encrypted", false, 1}, {"wrong id, clear", false, 2}, {"bad CRC", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire_.Clear();
    const unsigned char id = l2_->MsgId();
    Start(0xA058, {0x01}, c.mmv);  // APFW_SET_PARAM: two attempts
    Sent();
    const TRxPacket bad = c.bad_crc ? Rx(0xA059, 1, VendorFraming(id, {0}, false))
                                    : Rx(0xA059, c.mmv,
                                         c.mmv == 1 ? VendorFraming(static_cast<uint8_t>(id + 0x80), {0})
                                                    : PlainFraming(static_cast<uint8_t>(id + 0x80), {0}));
    Deliver(bad);
    Sent(2);  // the retransmission, the last attempt
    Deliver(bad);
    // Give a wrongly ended transaction time to show; a sound one keeps waiting.
    for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(done_) << "the duplicate ended the transaction";
    Answer(0xA059, id, {0x00}, c.mmv);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Body(cnf_), Bytes{0x00});
    EXPECT_EQ(l2_->Status(), TL2Layer::PROPERLY_CNF_RECV);
    EXPECT_EQ(wire_.Sent().size(), 2u);
  }
}

TEST_F(L2LayerTest, ReceivedTypeRange) {
  struct Case {
    unsigned short request;
    bool accepted;  // confirmation = request + 1
  } const cases[] = {{0x0012, false}, {0x0013, true}, {0xA098, true}, {0xA099, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    wire_.Clear();
    const unsigned short cnf_type = static_cast<unsigned short>(c.request + 1);
    const unsigned char id = l2_->MsgId();
    Start(c.request, {0x01});
    Sent();
    Answer(cnf_type, id, {0x42});
    if (c.accepted) {
      EXPECT_TRUE(Finish());
      EXPECT_EQ(cnf_.MMTYPE(), cnf_type);
    } else {
      char line[64];
      snprintf(line, sizeof line, "MMTYPE Out of range: %.4x", cnf_type);
      EXPECT_TRUE(Traced(line));
      EXPECT_EQ(l2_->Status(), TL2Layer::TIME_OUT);
      // Still pending: an error confirmation (in range) ends it.
      Answer(0xA069, id, {1, 2, 3, 4});
      EXPECT_TRUE(Finish());
      EXPECT_EQ(cnf_.MMTYPE(), 0xA069);
    }
  }
}

TEST_F(L2LayerTest, ConfirmationWithoutPendingRequestIsDropped) {
  const unsigned char id = l2_->MsgId();
  Answer(0xA05D, id, {0x01});
  EXPECT_TRUE(Traced("CNF without pending request"));
  EXPECT_EQ(l2_->MsgId(), id);
  // Nothing left over ends the next transaction early.
  Start(0xA05C, {0x01});
  Sent();
  Answer(0xA05D, id, {0x02});
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Body(cnf_), Bytes{0x02});
  EXPECT_EQ(wire_.Sent().size(), 1u);
}

// ---- indications ---------------------------------------------------------

TEST_F(L2LayerTest, IndicationsAreAcknowledgedAndNotified) {
  struct Case {
    const char* name;
    TRxPacket pkt;
    uint8_t id;
    Bytes payload;
  };
  const Bytes data{0xD1, 0xD2, 0xD3};
  const Case cases[] = {
      {"authorize mmv1", Rx(0xA012, 1, VendorFraming(0x33, data)), 0x33, data},
      {"authorize mmv2", Rx(0xA012, 2, PlainFraming(0x35, data)), 0x35, data},
      // Channel monitor: id, one uninterpreted byte, payload; never framed.
      {"channel monitor mmv1", Rx(0xA042, 1, {0x44, 0x99, 0xD1, 0xD2, 0xD3}), 0x44, data},
      {"channel monitor mmv0", Rx(0xA042, 0, {0x45, 0x99, 0xD1, 0xD2, 0xD3}), 0x45, data},
      {"channel monitor empty", Rx(0xA042, 0, {0x46, 0x99}), 0x46, {}},
  };
  l2_->Subscribe(SubA);
  l2_->Subscribe(SubB);
  l2_->Subscribe(SubA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire_.Clear();
    {
      std::lock_guard<std::mutex> lock(g_calls_mu);
      g_calls.clear();
    }
    const unsigned char mmv = c.pkt.MMV();
    Deliver(c.pkt);

    const std::vector<FakeWire::Frame> sent = wire_.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const FakeWire::Frame& ack = sent[0];
    EXPECT_EQ(ack.mmtype, 0xA06F);
    EXPECT_EQ(ack.mtype, MTYPE_QRVX);
    EXPECT_EQ(ack.mmv, mmv);
    if (mmv == 1) {
      ASSERT_EQ(ack.stream.size(), 32u);  // L = 1, L + 6 = 7, P = 25
      const uint32_t crc = crc32_ieee(&c.id, 1);
      EXPECT_EQ(Bytes(ack.stream.begin(), ack.stream.begin() + 7),
                (Bytes{0x01, 0x00, c.id, uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}));
    } else {
      Bytes expect(38, 0);
      expect[0] = c.id;
      EXPECT_EQ(ack.stream, expect);
    }
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(Callers(), "ABA");
    for (const auto& call : calls) EXPECT_EQ(call.second, c.payload);
  }
}

TEST_F(L2LayerTest, IndicationCrcGoldenVector) {
  // 0x6DD28E9B is the CRC-32 of the single byte 0x33.
  Deliver(Rx(0xA012, 1, VendorFraming(0x33, {})));
  const FakeWire::Frame ack = wire_.Sent().at(0);
  EXPECT_EQ(Bytes(ack.stream.begin(), ack.stream.begin() + 7), (Bytes{0x01, 0x00, 0x33, 0x9B, 0x8E, 0xD2, 0x6D}));
}

TEST_F(L2LayerTest, UnsubscribeRemovesEveryEqualEntryKeepingOrder) {
  for (auto cb : {SubA, SubB, SubA, SubC, SubA}) Subscribe(cb);
  Unsubscribe(SubA);
  Unsubscribe(SubA);  // nothing left to remove
  Deliver(Rx(0xA012, 2, PlainFraming(1, {})));
  EXPECT_EQ(Callers(), "BC");
}

// Received bytes are untrusted: each of these is dropped with its trace line,
// acknowledged to nobody and shown to no subscriber.
TEST_F(L2LayerTest, MalformedFramesAreDropped) {
  struct Case {
    const char* name;
    TRxPacket pkt;
    const char* trace;
  };
  Bytes big_l = VendorFraming(1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  big_l.resize(15);  // L = 10 needs 16 bytes
  TRxPacket untyped;
  untyped.push_back(static_cast<unsigned char>(1));
  const Case cases[] = {
      {"channel monitor, 1 byte", Rx(0xA042, 1, {0x01}), "APCHANNEL_MONITOR_IND too short: 1"},
      {"channel monitor, empty", Rx(0xA042, 0, {}), "APCHANNEL_MONITOR_IND too short: 0"},
      {"vendor without id", Rx(0xA012, 2, {}), "no msg_id: mmtype:a012"},
      {"framed, empty", Rx(0xA012, 1, {}), "pkt_len out of range: 0"},
      {"framed, 1 byte", Rx(0xA012, 1, {0x05}), "pkt_len out of range: 0"},
      {"framed, L = 0", Rx(0xA012, 1, Bytes(32, 0)), "pkt_len out of range: 0"},
      {"framed, L + 6 > size", Rx(0xA012, 1, big_l), "pkt_len out of range: 10"},
      {"framed, L = 0xFFFF", Rx(0xA012, 1, {0xFF, 0xFF, 1, 2, 3, 4, 5}), "pkt_len out of range: 65535"},
      {"no MMTYPE", untyped, "packet without MMTYPE dropped"},
      // Only the station, which knows the key, can frame a good CRC.
      {"encrypted indication, bad CRC", Rx(0xA012, 1, VendorFraming(0x34, {0xD1}, false)),
       "IND with bad CRC dropped: mmtype:a012"},
  };
  l2_->Subscribe(SubA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deliver(c.pkt);
    EXPECT_TRUE(Traced(c.trace));
  }
  EXPECT_TRUE(wire_.Sent().empty());
  EXPECT_TRUE(Calls().empty());
}

// ---- threads -------------------------------------------------------------

// Plays the station and the receive worker: every request that reaches the
// wire is answered from this thread, with an indication in between.
class Responder {
 public:
  explicit Responder(FakeWire& wire) : wire_(wire) {
    wire_.on_transmit = [this](const FakeWire::Frame& f) {
      if (f.mmtype == 0xA06F) return;  // our own acknowledgements
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(f);
      cv_.notify_one();
    };
    thread_ = std::thread([this] { Run(); });
  }
  ~Responder() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
    wire_.on_transmit = nullptr;
  }
  std::atomic<int> indications{0};

 private:
  void Run() {
    for (;;) {
      FakeWire::Frame req;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        req = queue_.front();
        queue_.pop_front();
      }
      TRxPacket ind = Rx(0xA012, 1, VendorFraming(0x70, {0x01, 0x02}));
      wire_.Handle_Receive(ind);
      ++indications;
      const uint8_t id = req.stream.at(2);
      TRxPacket cnf = Rx(static_cast<unsigned short>(req.mmtype + 1), 1, VendorFraming(id, {id}));
      wire_.Handle_Receive(cnf);
    }
  }

  FakeWire& wire_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<FakeWire::Frame> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// Transactions on one thread, answers and indications on another, and the
// subscriber list changed from a third while indications are delivered.
TEST_F(L2LayerTest, ConcurrentTransactionsIndicationsAndSubscriptions) {
  set_trace_sink(nullptr);
  MMV_used = 1;
  std::atomic<bool> done{false};
  std::thread subscriber([&] {
    while (!done.load()) {
      Subscribe(SubA);
      Subscribe(SubB);
      Unsubscribe(SubA);
      Unsubscribe(SubB);
    }
  });
  {
    Responder responder(wire_);
    for (int i = 0; i < 200; ++i) {
      const unsigned char id = l2_->MsgId();
      TTxPacket req(0xA058, MTYPE_QRVX, TOctetStream(3));
      TRxPacket cnf;
      ASSERT_TRUE(ExecTransaction(req, cnf));
      EXPECT_EQ(Body(cnf), Bytes{id});
    }
    done = true;
  }
  subscriber.join();
  for (const auto& call : Calls()) EXPECT_EQ(call.second, (Bytes{0x01, 0x02}));
}

// Answers every request with its own body, from the test's worker thread.
class EchoStation {
 public:
  explicit EchoStation(FakeWire& wire) : wire_(wire) {
    wire_.on_transmit = [this](const FakeWire::Frame& f) {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(f);
      cv_.notify_one();
    };
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoStation() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
    wire_.on_transmit = nullptr;
  }

 private:
  void Run() {
    for (;;) {
      FakeWire::Frame req;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        req = queue_.front();
        queue_.pop_front();
      }
      // Plain framing: id, then the 2-byte parameter id (zero padding after).
      const uint8_t id = req.stream.at(0);
      const Bytes body(req.stream.begin() + 1, req.stream.begin() + 3);
      TRxPacket cnf = Rx(static_cast<unsigned short>(req.mmtype + 1), 2, PlainFraming(id, body));
      wire_.Handle_Receive(cnf);
    }
  }

  FakeWire& wire_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<FakeWire::Frame> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// Callers on several threads are served one at a time: each gets the answer
// to its own request, never another thread's.
TEST_F(L2LayerTest, ConcurrentCallersGetTheirOwnAnswers) {
  set_trace_sink(nullptr);
  MMV_used = 2;
  l2_->SetWaitOverride(20000);
  std::atomic<int> mixed{0}, unanswered{0};
  {
    EchoStation station(wire_);
    std::vector<std::thread> callers;
    for (uint8_t t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < 1000; ++i) {
          const Bytes param{static_cast<uint8_t>(0x10 + t), static_cast<uint8_t>(i & 0xFF)};
          TTxPacket req(0xA05C, MTYPE_QRVX, TOctetStream(param.data(), 2));
          TRxPacket cnf;
          if (!ExecTransaction(req, cnf))
            ++unanswered;
          else if (Body(cnf) != param)
            ++mixed;
        }
      });
    }
    for (std::thread& c : callers) c.join();
  }
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(unanswered.load(), 0);
}

// ---- other programs on the adapter ----------------------------------------

// Another program's exchange on the same adapter: its lock is taken through
// a second lock object, as another process would hold it.
class L2OtherProgramTest : public L2LayerTest {
 protected:
  void SetUp() override {
    L2LayerTest::SetUp();
    device_ = "l2test" + std::to_string(getpid());
    platform::AdapterLock::Instance().Select(device_);
    other_.Select(device_);
  }
  void TearDown() override {
    other_.Release();
    L2LayerTest::TearDown();
    const std::string path = platform::AdapterLock::Instance().Path();
    platform::AdapterLock::Instance().Select("");
    if (!path.empty()) unlink(path.c_str());
  }
  std::string device_;
  platform::AdapterLock other_;
};

TEST_F(L2OtherProgramTest, NothingIsSentWhileAnotherProgramKeepsTheAdapterPastTheTimeOut) {
  ASSERT_FALSE(platform::AdapterLock::Instance().Path().empty()) << "no folder for lock files";
  ASSERT_TRUE(other_.Acquire(std::chrono::steady_clock::now()));
  const auto t0 = std::chrono::steady_clock::now();
  TTxPacket req(0xA05C, MTYPE_QRVX);
  TRxPacket cnf;
  EXPECT_FALSE(ExecTransaction(req, cnf));
  // It waited for the request's own time-out (200 ms, 5 attempts), no more.
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_TRUE(wire_.Sent().empty());
  EXPECT_TRUE(Traced("another program kept the adapter"));
}

TEST_F(L2OtherProgramTest, TheExchangeStartsWhenTheOtherProgramLetsGo) {
  ASSERT_TRUE(other_.Acquire(std::chrono::steady_clock::now()));
  Start(0xA05C, {0x4B, 0x00}, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(wire_.Sent().empty());
  other_.Release();
  const FakeWire::Frame f = Sent();
  Answer(0xA05D, IdOf(f), {0x01}, 2);
  EXPECT_TRUE(Finish());
  // While this program is in an exchange, the other one waits.
  EXPECT_TRUE(other_.Acquire(std::chrono::steady_clock::now()));
}

TEST_F(L2OtherProgramTest, NestedExchangesTakeTheAdapterOnceAndHoldItThroughout) {
  MMV_used = 2;
  std::atomic<bool> outer_held{false}, inner_ok{false}, inner_done{false}, release{false};
  // A firmware block and its resends: one outer lock around the exchanges.
  std::thread block([&] {
    TransactionLock outer(std::chrono::milliseconds(0));
    outer_held = outer.held();
    TTxPacket req(0xA05C, MTYPE_QRVX, TOctetStream(Bytes{0x4B, 0x00}.data(), 2));
    TRxPacket cnf;
    inner_ok = ExecTransaction(req, cnf);
    inner_done = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const FakeWire::Frame f = Sent();
  Answer(0xA05D, IdOf(f), {0x01}, 2);
  while (!inner_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(outer_held);
  EXPECT_TRUE(inner_ok);
  // The inner exchange ended; the outer one still has the adapter.
  EXPECT_FALSE(other_.Acquire(std::chrono::steady_clock::now()));
  release = true;
  block.join();
  EXPECT_TRUE(other_.Acquire(std::chrono::steady_clock::now()));
}

// A station answers every copy of a request. The program keeps the adapter
// until the answer to the earlier copy is in too: the next program may use
// the same one-byte id and would take that answer for its own.
TEST_F(L2OtherProgramTest, AnswersToEarlierCopiesAreAwaitedBeforeTheAdapterIsLetGo) {
  l2_->SetLateAnswerWait(std::chrono::milliseconds(60000));
  l2_->SetMsgId(0x40);
  Start(0xA05C, {0x4B, 0x00}, 2);
  Sent();
  Answer(0xA05D, 0x77, {0x01}, 2);  // another id: sent again at once
  const FakeWire::Frame again = Sent(2);
  ASSERT_EQ(IdOf(again), 0x40);
  Answer(0xA05D, 0x40, {0x02}, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done_);
  EXPECT_FALSE(other_.Acquire(std::chrono::steady_clock::now()));
  Answer(0xA05D, 0x40, {0x03}, 2);  // the answer to the other copy
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Body(cnf_), Bytes{0x02});
  EXPECT_TRUE(Traced("late answer to an earlier copy"));
  EXPECT_TRUE(other_.Acquire(std::chrono::steady_clock::now()));
}

TEST_F(L2OtherProgramTest, MissingAnswersToEarlierCopiesHoldTheAdapterOnlyBriefly) {
  l2_->SetLateAnswerWait(std::chrono::milliseconds(30));
  l2_->SetMsgId(0x50);
  Start(0xA05C, {0x4B, 0x00}, 2);
  Sent();
  Answer(0xA05D, 0x99, {0x01}, 2);
  Sent(2);
  Answer(0xA05D, 0x50, {0x02}, 2);
  ASSERT_TRUE(Finish());  // never answered again: ends after the short wait
  EXPECT_EQ(Body(cnf_), Bytes{0x02});
  EXPECT_TRUE(other_.Acquire(std::chrono::steady_clock::now()));
}

// ---- misuse --------------------------------------------------------------

void StartsTransaction(unsigned char*, unsigned short) {
  TTxPacket req(0xA05C, MTYPE_QRVX);
  TRxPacket cnf;
  ExecTransaction(req, cnf);
}

using L2LayerDeathTest = L2LayerTest;

TEST_F(L2LayerDeathTest, MisuseEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(l2_->Subscribe(nullptr), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(SetErrorCNFStruct(nullptr, cnf_), ::testing::ExitedWithCode(1), "");
  TRxPacket not_ind = Rx(0xA05D, 1, {});
  EXPECT_EXIT(l2_->NotifyIndication(not_ind), ::testing::ExitedWithCode(1), "");
  // A callback that starts a transaction would wait for an answer only its
  // own (busy) thread could process.
  l2_->Subscribe(StartsTransaction);
  EXPECT_EXIT(Deliver(Rx(0xA012, 2, {0x01})), ::testing::ExitedWithCode(1), "");
}

}  // namespace
