// SPDX-License-Identifier: BSD-3-Clause
// The convention every executor follows, as parameterised tests over a
// table of cases: the request as built, statuses 0 to 3, the error
// confirmation, and a confirmation one byte short of what the executor
// reads. A test file lists its executors with Make and instantiates
// ConventionTest over all of them and ShortConfirmationTest over
// ReadingExecutors(all).
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "n3/fake_station.h"

namespace {

struct Outcome {
  uint32_t status;
  tS_APL2C_ERROR_CNF error_cnf;
  bool error_cnf_untouched;
  bool rest_untouched;  // everything behind error_cnf
};

struct ExecCase {
  std::string name;
  n3::Primitive prim;
  Bytes request;  // expected request payload
  // Smallest confirmation decoded at MMV 1 and 2 whose last byte is read;
  // empty for executors that read no payload.
  Bytes good;
  std::function<Outcome()> run;  // on a pattern-filled record; releases after status 1
};

inline void PrintTo(const ExecCase& k, std::ostream* os) { *os << k.name; }

template <class R>
ExecCase Make(std::string name, n3::Primitive prim, Bytes request, Bytes good, void (*exec)(R*),
              void (*release)(R*) = nullptr, void (*before_send)(R*) = nullptr) {
  ExecCase k{std::move(name), prim, std::move(request), std::move(good), nullptr};
  k.run = [=]() {
    R r;
    std::memset(&r, 0xA5, sizeof r);
    R expect;
    std::memcpy(&expect, &r, sizeof r);
    if (before_send != nullptr) before_send(&expect);
    exec(&r);
    const size_t from = offsetof(R, error_cnf) + sizeof(tS_APL2C_ERROR_CNF);
    Outcome o{r.status, r.error_cnf,
              std::memcmp(&r.error_cnf, &expect.error_cnf, sizeof r.error_cnf) == 0,
              std::memcmp(reinterpret_cast<const char*>(&r) + from,
                          reinterpret_cast<const char*>(&expect) + from, sizeof(R) - from) == 0};
    if (r.status == 1 && release != nullptr) release(&r);
    return o;
  };
  return k;
}

class ConventionTest : public ExecutorTest, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(ConventionTest, RequestCarriesTypeEthertypeAndPayload) {
  const ExecCase& k = GetParam();
  k.run();
  ASSERT_EQ(station().sent.size(), 1u);
  const SentRequest& s = station().sent[0];
  EXPECT_EQ(s.mmtype, k.prim.req);
  EXPECT_EQ(s.mtype, k.prim.mtype);
  const TimeoutRetries tr = timeout_and_retries_for(k.prim.req);
  EXPECT_EQ(s.timeout_ms, tr.timeout_ms);
  EXPECT_EQ(s.retries, tr.retries);
  EXPECT_EQ(s.body, k.request);
}

TEST_P(ConventionTest, NoAnswerIsStatus0AndWritesNothingElse) {
  const Outcome o = GetParam().run();
  EXPECT_EQ(o.status, 0u);
  EXPECT_TRUE(o.error_cnf_untouched);
  EXPECT_TRUE(o.rest_untouched);
}

TEST_P(ConventionTest, GoodConfirmationIsDecodedAtMmv1And2) {
  const ExecCase& k = GetParam();
  for (unsigned mmv : {1u, 2u}) {
    ravlink_set_mmv(mmv);
    Confirm(k.prim, k.good);
    const Outcome o = k.run();
    EXPECT_EQ(o.status, 1u) << "MMV " << mmv;
    EXPECT_TRUE(o.error_cnf_untouched);
  }
}

// Executors that read no payload accept any confirmation of their type.
inline std::vector<ExecCase> ReadingExecutors(std::vector<ExecCase> all) {
  std::vector<ExecCase> out;
  for (ExecCase& k : all)
    if (!k.good.empty()) out.push_back(std::move(k));
  return out;
}

class ShortConfirmationTest : public ConventionTest {};

TEST_P(ShortConfirmationTest, OneByteShortIsStatus3) {
  const ExecCase& k = GetParam();
  const Bytes cut(k.good.begin(), k.good.end() - 1);
  for (unsigned mmv : {1u, 2u}) {
    ravlink_set_mmv(mmv);
    Confirm(k.prim, cut);
    const Outcome o = k.run();
    EXPECT_EQ(o.status, 3u) << "MMV " << mmv;
    EXPECT_TRUE(o.error_cnf_untouched);
    EXPECT_TRUE(o.rest_untouched) << "MMV " << mmv;
  }
}

TEST_P(ConventionTest, ErrorConfirmationIsStatus2WithItsFields) {
  station().Answer(n3::kMmtypeErrorCnf, {0x12, 0x34, 0x78, 0x56, 0x99});
  const Outcome o = GetParam().run();
  EXPECT_EQ(o.status, 2u);
  EXPECT_EQ(o.error_cnf.Octet0, 0x12);
  EXPECT_EQ(o.error_cnf.Octet1, 0x34);
  EXPECT_EQ(o.error_cnf.Word2, 0x5678);
  EXPECT_TRUE(o.rest_untouched);
}

TEST_P(ConventionTest, ErrorConfirmationShorterThan4BytesIsStatus3) {
  station().Answer(n3::kMmtypeErrorCnf, {0x12, 0x34, 0x78});
  const Outcome o = GetParam().run();
  EXPECT_EQ(o.status, 3u);
  EXPECT_TRUE(o.error_cnf_untouched);
  EXPECT_TRUE(o.rest_untouched);
}

TEST_P(ConventionTest, ConfirmationOfAnotherTypeIsStatus3) {
  const ExecCase& k = GetParam();
  // The request type itself: right family, wrong direction.
  station().Answer(k.prim.req, k.good);
  const Outcome o = k.run();
  EXPECT_EQ(o.status, 3u);
  EXPECT_TRUE(o.rest_untouched);
}

inline std::string CaseName(const ::testing::TestParamInfo<ExecCase>& i) { return i.param.name; }

}  // namespace
