// SPDX-License-Identifier: BSD-3-Clause
// Station-parameter executors: decoding of GET confirmations, encoding of SET
// requests and the one-byte result code.
#include <cstring>

#include "n3/fake_station.h"

namespace {

class GetParamTest : public ExecutorTest {
 protected:
  // Queues cnf as the station's answer to the next GET request, runs the executor for parameter 75
  // and returns its result. The zero fill makes any field the executor leaves unset read as 0 or
  // null.
  tS_APFW_GET_PARAM_Result Get(const Bytes& cnf) {
    Confirm(n3::APFW_GET_PARAM, cnf);
    tS_APFW_GET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_GET_PARAM(75, &r);
    return r;
  }
};

// Each confirmation holds the value width in byte 0, a little-endian count in bytes 1-2, and then
// count values of that width. For example, {2, 2, 0, 0x34, 0x12, ...} is two 2-byte values, the
// first read as 0x1234, and 0xFF stays 0xFF rather than being sign-extended.
TEST_F(GetParamTest, EachWidthDecodesLittleEndianAndZeroExtended) {
  struct Case {
    Bytes cnf;
    std::vector<unsigned int> values;
  };
  const Case cases[] = {
      {{1, 3, 0, 0x01, 0xFF, 0x80}, {0x01, 0xFF, 0x80}},
      {{2, 2, 0, 0x34, 0x12, 0xFF, 0xFF}, {0x1234, 0xFFFF}},
      {{3, 1, 0, 0x01, 0x02, 0x03}, {0x030201}},
      {{4, 2, 0, 0x00, 0x00, 0x60, 0x00, 0x78, 0x56, 0x34, 0x12}, {0x00600000, 0x12345678}},
      // Bytes behind the last value are ignored.
      {{1, 1, 0, 0x07, 0xEE}, {0x07}},
  };
  for (const Case& k : cases) {
    tS_APFW_GET_PARAM_Result r = Get(k.cnf);
    ASSERT_EQ(r.status, 1u);
    EXPECT_EQ(r.cnf.ValueSize, k.cnf[0]);
    ASSERT_EQ(r.cnf.NumValues, k.values.size());
    ASSERT_NE(r.cnf.Values, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(r.cnf.Values, r.cnf.Values + r.cnf.NumValues), k.values);
    // Release must hand back the array and reset Values to null and NumValues to 0, so the record
    // can be freed again safely.
    Free_APFW_GET_PARAM_CNF(&r.cnf);
    EXPECT_EQ(r.cnf.Values, nullptr);
    EXPECT_EQ(r.cnf.NumValues, 0);
  }
}

// Width 1 and count 64. The bytes cycle through 'A'..'Z', so index 63 holds 'A' + 63 % 26, that is
// 'A' + 11.
TEST_F(GetParamTest, SixtyFourByteIdentityBlock) {
  Bytes cnf = {1, 64, 0};
  for (int i = 0; i < 64; ++i) cnf.push_back(static_cast<uint8_t>('A' + i % 26));
  tS_APFW_GET_PARAM_Result r = Get(cnf);
  ASSERT_EQ(r.status, 1u);
  ASSERT_EQ(r.cnf.NumValues, 64);
  EXPECT_EQ(r.cnf.Values[0], unsigned('A'));
  EXPECT_EQ(r.cnf.Values[63], unsigned('A' + 63 % 26));
  Free_APFW_GET_PARAM_CNF(&r.cnf);
}

// Any width is accepted here, even 0 or 7, and a trailing byte after a zero count is ignored.
TEST_F(GetParamTest, NoValuesGiveStatus1WithoutArray) {
  // A zero count needs no width: nothing to loop over.
  for (const Bytes& cnf : {Bytes{1, 0, 0}, Bytes{0, 0, 0}, Bytes{7, 0, 0, 9}}) {
    tS_APFW_GET_PARAM_Result r = Get(cnf);
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.cnf.Values, nullptr);
    // Release of a record with no array must leave every field as it was, compared byte for byte.
    const tS_APFW_GET_PARAM_CNF before = r.cnf;
    Free_APFW_GET_PARAM_CNF(&r.cnf);
    EXPECT_EQ(std::memcmp(&before, &r.cnf, sizeof before), 0) << "release of nothing changed the record";
  }
}

TEST_F(GetParamTest, RejectedConfirmationsAllocateNothing) {
  // In the last case, a count of 65535 values of width 2 needs 131070 bytes, but only 2 follow.
  const Bytes cases[] = {
      {},                       // empty
      {1, 2},                   // exactly 2 bytes
      {5, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // width 5 is not decoded
      // A count without a width would be a count without values.
      {0, 3, 0},
      {0, 3, 0, 9, 9, 9},
      {0, 0xFF, 0xFF},
      {1, 3, 0, 0xAA, 0xBB},    // third value missing
      {4, 1, 0, 1, 2, 3},       // value cut short
      {2, 0xFF, 0xFF, 1, 2},    // count far beyond the payload
  };
  for (const Bytes& cnf : cases) {
    tS_APFW_GET_PARAM_Result r;
    // The 0xA5 fill makes any write to cnf show in the memcmp below, even a write of zero. A
    // rejected answer gives status 3.
    std::memset(&r, 0xA5, sizeof r);
    const tS_APFW_GET_PARAM_CNF before = r.cnf;
    Confirm(n3::APFW_GET_PARAM, cnf);
    Exec_APFW_GET_PARAM(75, &r);
    EXPECT_EQ(r.status, 3u) << cnf.size() << " bytes";
    // Nothing handed out; a leak would show under the address sanitizer.
    EXPECT_EQ(std::memcmp(&before, &r.cnf, sizeof before), 0);
  }
}

// A null result pointer to either call ends the process with exit code 1.
TEST_F(GetParamTest, NullResultIsAnAssertion) {
  EXPECT_EXIT(Exec_APFW_GET_PARAM(1, nullptr), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Free_APFW_GET_PARAM_CNF(nullptr), ::testing::ExitedWithCode(1), "");
}

class SetParamTest : public ExecutorTest {};

TEST_F(SetParamTest, ResultCodeRule) {
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
    unsigned int code;
  };
  // Each row gives MMV, answer, expected status and expected code. At MMV 0 and 1 the answer must
  // be exactly one byte, while at MMV 2 the bytes after the first are ignored ({1, 0xEE} gives
  // code 1). A first byte of 2 and an empty answer are rejected.
  const Case cases[] = {
      {1, {0}, 1, 0},       {1, {1}, 1, 1},       {1, {2}, 3, 0},     {2, {2}, 3, 0},
      {1, {0, 0}, 3, 0},    {2, {1, 0xEE}, 1, 1}, {1, {}, 3, 0},      {2, {}, 3, 0},
      {0, {0, 0}, 3, 0},    {3, {0}, 1, 0},
  };
  const tS_APFW_SET_COMMON_PARAM_REQ req{73, 1, 1};
  const unsigned char v = 0;
  for (const Case& k : cases) {
    ravlink_set_mmv(k.mmv);
    Confirm(n3::APFW_SET_PARAM, k.cnf);
    tS_APFW_SET_PARAM_Result r;
    // This sentinel proves ResultCode is written only when status is 1.
    r.ResultCode = 0xDEAD;
    Exec_APFW_SET_U8_PARAM(req, &v, &r);
    EXPECT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    EXPECT_EQ(r.ResultCode, k.status == 1 ? k.code : 0xDEADu);
  }
}

TEST_F(SetParamTest, SixteenValueKeyIsSentInOrder) {
  const tS_APFW_SET_COMMON_PARAM_REQ req{74, 1, 16};
  unsigned char nmk[16];
  for (int i = 0; i < 16; ++i) nmk[i] = static_cast<unsigned char>(0xF0 + i);
  tS_APFW_SET_PARAM_Result r;
  Exec_APFW_SET_U8_PARAM(req, nmk, &r);
  ASSERT_EQ(station().sent.size(), 1u);
  // The body is the id 74 as two little-endian bytes, then 1, then the count 16 as two
  // little-endian bytes, then the sixteen values unchanged. The request goes out once, with a
  // 10000 ms timeout and 2 retries.
  Bytes expect = {74, 0, 1, 16, 0};
  expect.insert(expect.end(), nmk, nmk + 16);
  EXPECT_EQ(station().sent[0].body, expect);
  EXPECT_EQ(station().sent[0].timeout_ms, 10000);
  EXPECT_EQ(station().sent[0].retries, 2);
}

TEST_F(SetParamTest, MisuseIsAnAssertion) {
  const unsigned char v = 0;
  tS_APFW_SET_PARAM_Result r;
  EXPECT_EXIT(Exec_APFW_SET_U8_PARAM({73, 1, 1}, &v, nullptr), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Exec_APFW_SET_U8_PARAM({73, 1, 1}, nullptr, &r), ::testing::ExitedWithCode(1), "");
  // A request count of zero also exits with code 1.
  EXPECT_EXIT(Exec_APFW_SET_U8_PARAM({73, 1, 0}, &v, &r), ::testing::ExitedWithCode(1), "");
}

class HdrCfgParamTest : public ExecutorTest {};

TEST_F(HdrCfgParamTest, GetLengthRuleDependsOnMmv) {
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
  };
  // At MMV 1 the answer must be exactly 4 bytes, and at MMV 2 at least 4; the MMV 0 row accepts 6.
  // The first four bytes decode little-endian to 0x12345678, and Value stays 0 on status 3.
  const Case cases[] = {
      {1, {0x78, 0x56, 0x34, 0x12}, 1},       {1, {0x78, 0x56, 0x34, 0x12, 0}, 3},
      {2, {0x78, 0x56, 0x34, 0x12, 0}, 1},    {2, {0x78, 0x56, 0x34}, 3},
      {0, {0x78, 0x56, 0x34, 0x12, 9, 9}, 1},
  };
  for (const Case& k : cases) {
    ravlink_set_mmv(k.mmv);
    Confirm(n3::APFW_HDR_CFG_PARAM_GET, k.cnf);
    tS_APFW_HDR_CFG_PARAM_GET_Result r;
    r.Value = 0;
    Exec_APFW_HDR_CFG_PARAM_GET(1, 2, &r);
    EXPECT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    EXPECT_EQ(r.Value, k.status == 1 ? 0x12345678u : 0u);
  }
}

TEST_F(HdrCfgParamTest, SetAcceptsAnyPayloadOfItsType) {
  // An empty and a 7-byte answer both give status 1, since SET checks no payload length.
  for (const Bytes& cnf : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7}}) {
    Confirm(n3::APFW_HDR_CFG_PARAM_SET, cnf);
    tS_APFW_HDR_CFG_PARAM_SET_Result r;
    Exec_APFW_HDR_CFG_PARAM_SET(0, 0, 0, &r);
    EXPECT_EQ(r.status, 1u);
  }
  // The first request carries the same 10000 ms timeout and 2 retries as the SET_PARAM request.
  EXPECT_EQ(station().sent[0].timeout_ms, 10000);
  EXPECT_EQ(station().sent[0].retries, 2);
}

}  // namespace
