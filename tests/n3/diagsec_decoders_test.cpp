// SPDX-License-Identifier: BSD-3-Clause
// Arbitrary confirmation bodies through every diagnostics and security
// decoder, as the confirmation fuzzer drives them: each one either decodes
// or rejects, never reads out of bounds or leaks (run under the sanitizer
// builds). Fixed seeds keep failures reproducible.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/diagsec_decoders.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t g_mmtype = 0;
Bytes g_body;

bool Answer(TTxPacket&, TRxPacket& cnf) {
  cnf.MMTYPE(g_mmtype);
  for (uint8_t b : g_body) cnf.push_back(static_cast<unsigned char>(b));
  return true;
}

// A sound two-link confirmation to mutate, so that the link, CSPEC and
// vendor parameter paths are reached and not only the first length check.
const Bytes kLinkInfo = {
    2,
    0x01, 0x00, 0x01, 0x02, 0x00, 0x05, 0x06, 0x01, 0x01,        // link 1, all parts present
    0x1C, 0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x00,              // CSPEC_LEN 28, CINFOs
    0x00, 0x04, 0x00, 0xE8, 0x03, 0x00, 0x00,                    // QMP
    0x01, 0x0A, 0x86, 0x00, 0x1F, 0x84, 0x02, 0x07, 0xAA, 0xBB, 0x01, 0x08, 0xCC,  // vendor QMP
    0x02, 0x10, 0x00, 0x05, 0x20, 0x00, 0x06,                    // BLE1
    0x01, 0x30, 0x00, 0x07,                                      // BLE2
    0x02, 0x00, 0x00, 0x05, 0x06, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x08,  // link 2
};

class DecoderRobustness : public ::testing::TestWithParam<diagsec_fuzz::Decoder> {
 protected:
  void SetUp() override { previous_ = n3_set_transaction_hook(&Answer); }
  void TearDown() override {
    n3_set_transaction_hook(previous_);
    ravlink_set_mmv(1);
  }
  n3_transaction_fn previous_ = nullptr;
};

TEST_P(DecoderRobustness, ArbitraryBodies) {
  const diagsec_fuzz::Decoder& d = GetParam();
  std::mt19937 rng(0xD1A6);
  g_mmtype = d.cnf_mmtype;
  for (int i = 0; i < 3000; ++i) {
    ravlink_set_mmv(1 + rng() % 2);
    const size_t len = rng() % (i % 3 == 0 ? 8 : i % 3 == 1 ? 200 : 1400);
    g_body.resize(len);
    for (auto& b : g_body) b = static_cast<uint8_t>(rng());
    // Small counts reach the entries instead of failing at the first check.
    if (!g_body.empty() && rng() % 2 == 0) g_body[0] = static_cast<uint8_t>(rng() % 4);
    diagsec_fuzz::last_status = 0xFFFFFFFFu;
    d.run();
    // The confirmation came with the right type: it is decoded or rejected,
    // never left without a status.
    const uint32_t s = diagsec_fuzz::last_status;
    ASSERT_TRUE(s == RAVLINK_STATUS_DECODED || s == RAVLINK_STATUS_REJECTED)
        << "status " << s << " for " << g_body.size() << " bytes";
  }
}

TEST(LinkInfoRobustness, MutatedAndCutConfirmations) {
  n3_transaction_fn previous = n3_set_transaction_hook(&Answer);
  g_mmtype = n3::APCC_LINK_INFO.cnf;
  std::mt19937 rng(0x11F0);
  int decoded = 0;
  for (int i = 0; i < 20000; ++i) {
    g_body = kLinkInfo;
    for (int k = rng() % 4; k > 0; --k) g_body[rng() % g_body.size()] = static_cast<uint8_t>(rng());
    if (rng() % 2 == 0) g_body.resize(rng() % (g_body.size() + 8), 0x00);
    tS_APCC_LINK_INFO_Result r{};
    Exec_APCC_LINK_INFO(&r);
    if (r.status == RAVLINK_STATUS_DECODED) {
      ++decoded;
      Free_APCC_LINK_INFO_CNF(&r.cnf);
    }
  }
  EXPECT_GT(decoded, 0);
  n3_set_transaction_hook(previous);
}

std::string Name(const ::testing::TestParamInfo<diagsec_fuzz::Decoder>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Diagnostics, DecoderRobustness, ::testing::ValuesIn(diagsec_fuzz::kDecoders), Name);

}  // namespace
