// SPDX-License-Identifier: BSD-3-Clause
// Answers executors through the transaction hook, without a stack: records
// each request as built and hands back a prepared confirmation (or none).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/n3/n3.h"
#include "ravlink.h"

using Bytes = std::vector<uint8_t>;

struct SentRequest {
  uint16_t mmtype;
  uint16_t mtype;
  uint16_t timeout_ms;
  uint16_t retries;
  Bytes body;
};

class FakeStation {
 public:
  static FakeStation& Get() {
    static FakeStation s;
    return s;
  }

  void Answer(uint16_t mmtype, Bytes body) {
    answers_ = true;
    mmtype_ = mmtype;
    body_ = std::move(body);
  }
  void Silent() { answers_ = false; }
  void Reset() {
    Silent();
    sent.clear();
  }

  std::vector<SentRequest> sent;

  static bool Hook(TTxPacket& req, TRxPacket& cnf) {
    FakeStation& s = Get();
    s.sent.push_back({req.MMTYPE(), req.MTYPE(), req.GetTIMEOUT(), req.GetRetries(), req.bytes()});
    if (!s.answers_) return false;
    cnf.MMTYPE(s.mmtype_);
    for (uint8_t b : s.body_) cnf.push_back(static_cast<unsigned char>(b));
    return true;
  }

 private:
  bool answers_ = false;
  uint16_t mmtype_ = 0;
  Bytes body_;
};

// Installs the fake station for each test and restores MMV 1 afterwards.
class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station().Reset();
    previous_ = n3_set_transaction_hook(&FakeStation::Hook);
    ravlink_set_mmv(1);
  }
  void TearDown() override {
    n3_set_transaction_hook(previous_);
    ravlink_set_mmv(1);
  }
  static FakeStation& station() { return FakeStation::Get(); }
  // Answers the next request with the primitive's own confirmation.
  static void Confirm(const n3::Primitive& p, Bytes body) { station().Answer(p.cnf, std::move(body)); }

 private:
  n3_transaction_fn previous_ = nullptr;
};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }
