// SPDX-License-Identifier: BSD-3-Clause
// The convention every executor follows, checked on all of them from one
// table: the request as built, statuses 0 to 3, the error confirmation, and a
// confirmation one byte short of what the executor reads.
#include "core/n3/n3_qos.h"
#include "n3/executor_convention.h"

namespace {

// The record's three fields go out as two little-endian bytes, one byte and two bytes, followed by
// the values: 73, 1 and 2 give 0x49 0x00, 0x01, 0x02 0x00, and then 0x11 and 0x22.
const tS_APFW_SET_COMMON_PARAM_REQ kSet8{73, 1, 2};
const unsigned char kSet8Values[] = {0x11, 0x22};
// 0x0102 is sent as 0x02 0x01, and the single value 0x1234 as 0x34 0x12, so each 16-bit value is
// little-endian.
const tS_APFW_SET_COMMON_PARAM_REQ kSet16{0x0102, 2, 1};
const unsigned short kSet16Values[] = {0x1234};
// After 0x07 0x00, 0x03 and 0x01 0x00, the value 0x123456 is expected as 0x56 0x34 0x12 0x00, with
// the top byte zero.
const tS_APFW_SET_COMMON_PARAM_REQ kSet24{7, 3, 1};
const unsigned int kSet24Values[] = {0x123456};
// 122 is 0x7A, and 0x00600000 is expected as 0x00 0x00 0x60 0x00, little-endian like the narrower
// widths.
const tS_APFW_SET_COMMON_PARAM_REQ kSet32{122, 4, 1};
const unsigned int kSet32Values[] = {0x00600000};

// Nineteen bytes laid out as seven, three, six and three, the size of one network entry. The
// APCM_NW_INFO row puts a count of 1 in front, giving twenty bytes, the exact length MMV 1 accepts
// for one network.
const Bytes kNwEntry = {1, 2, 3, 4, 5, 6, 7, 0x08, 0x09, 0x0A, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 1, 2, 3};

// Each row gives a name, the primitive whose confirmation the fake station returns, the request
// body the executor must build and the confirmation body it must accept. It then gives a call that
// runs the executor into a result record and, where the record owns memory, a call that releases
// it.
std::vector<ExecCase> AllExecutors() {
  // Arguments can be traced into the requests: 0x1234 becomes 0x34 0x12, 0x12345678 becomes 0x78
  // 0x56 0x34 0x12, and the 0x1FF passed to Exec_APCM_NW_STATS appears as the single byte 0xFF
  // ahead of the seven NID bytes. APCM_ISP_NW_STATUS reuses the APCM_NW_INFO primitive, and both
  // APCM_CONN_INFO rows share theirs, so only the request bodies tell them apart.
  return {
      Make<tS_APFW_GET_PARAM_Result>(
          "APFW_GET_PARAM", n3::APFW_GET_PARAM, {0x4A, 0x00}, {0x01, 0x02, 0x00, 0xAA, 0xBB},
          [](tS_APFW_GET_PARAM_Result* r) { Exec_APFW_GET_PARAM(0x004A, r); },
          [](tS_APFW_GET_PARAM_Result* r) { Free_APFW_GET_PARAM_CNF(&r->cnf); }),
      Make<tS_APFW_SET_PARAM_Result>(
          "APFW_SET_U8_PARAM", n3::APFW_SET_PARAM, {0x49, 0x00, 0x01, 0x02, 0x00, 0x11, 0x22}, {0x00},
          [](tS_APFW_SET_PARAM_Result* r) { Exec_APFW_SET_U8_PARAM(kSet8, kSet8Values, r); }),
      Make<tS_APFW_SET_PARAM_Result>(
          "APFW_SET_U16_PARAM", n3::APFW_SET_PARAM, {0x02, 0x01, 0x02, 0x01, 0x00, 0x34, 0x12}, {0x00},
          [](tS_APFW_SET_PARAM_Result* r) { Exec_APFW_SET_U16_PARAM(kSet16, kSet16Values, r); }),
      // 24-bit values take four bytes on the wire.
      Make<tS_APFW_SET_PARAM_Result>(
          "APFW_SET_U24_PARAM", n3::APFW_SET_PARAM,
          {0x07, 0x00, 0x03, 0x01, 0x00, 0x56, 0x34, 0x12, 0x00}, {0x01},
          [](tS_APFW_SET_PARAM_Result* r) { Exec_APFW_SET_U24_PARAM(kSet24, kSet24Values, r); }),
      Make<tS_APFW_SET_PARAM_Result>(
          "APFW_SET_U32_PARAM", n3::APFW_SET_PARAM,
          {0x7A, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x60, 0x00}, {0x00},
          [](tS_APFW_SET_PARAM_Result* r) { Exec_APFW_SET_U32_PARAM(kSet32, kSet32Values, r); }),
      Make<tS_APFW_HDR_CFG_PARAM_SET_Result>(
          "APFW_HDR_CFG_PARAM_SET", n3::APFW_HDR_CFG_PARAM_SET,
          {1, 0, 0, 0, 2, 0, 0, 0, 0x06, 0x05, 0x04, 0x03}, {},
          [](tS_APFW_HDR_CFG_PARAM_SET_Result* r) { Exec_APFW_HDR_CFG_PARAM_SET(1, 2, 0x03040506, r); }),
      Make<tS_APFW_HDR_CFG_PARAM_GET_Result>(
          "APFW_HDR_CFG_PARAM_GET", n3::APFW_HDR_CFG_PARAM_GET, {7, 0, 0, 0, 8, 0, 0, 0},
          {0x78, 0x56, 0x34, 0x12},
          [](tS_APFW_HDR_CFG_PARAM_GET_Result* r) { Exec_APFW_HDR_CFG_PARAM_GET(7, 8, r); }),
      Make<tS_APCM_NW_INFO_Result>(
          "APCM_NW_INFO", n3::APCM_NW_INFO, {0x00, 0x01}, Cat({{1}, kNwEntry}),
          [](tS_APCM_NW_INFO_Result* r) { Exec_APCM_NW_INFO(0, 1, r); },
          [](tS_APCM_NW_INFO_Result* r) { Free_APCM_NW_INFO_CNF(&r->cnf); }),
      Make<tS_APCM_ISP_NW_STATUS_Result>(
          "APCM_ISP_NW_STATUS", n3::APCM_NW_INFO, {0x00, 0x02}, {1, 2, 3, 4, 5},
          [](tS_APCM_ISP_NW_STATUS_Result* r) { Exec_APCM_ISP_NW_STATUS(r); }),
      Make<tS_APCM_STA_RESTART_Result>(
          "APCM_STA_RESTART", n3::APCM_STA_RESTART, {}, {0x00},
          [](tS_APCM_STA_RESTART_Result* r) { Exec_APCM_STA_RESTART(r); }),
      Make<tS_APCM_NW_STATS_Result>(
          "APCM_NW_STATS", n3::APCM_NW_STATS, {0xFF, 1, 2, 3, 4, 5, 6, 7},
          {1, 0, 0x1F, 0x84, 1, 2, 3, 0x10, 0x00, 0x20, 0x00},
          [](tS_APCM_NW_STATS_Result* r) { Exec_APCM_NW_STATS(0x1FF, tS_NID{{1, 2, 3, 4, 5, 6, 7}}, r); },
          [](tS_APCM_NW_STATS_Result* r) { Free_APCM_NW_STATS_CNF(&r->cnf); }),
      Make<tS_CM_NW_STATS_Result>(
          "CM_NW_STATS", n3::CM_NW_STATS, {}, {1, 0, 0x1F, 0x84, 1, 2, 3, 0x50, 0x60},
          [](tS_CM_NW_STATS_Result* r) { Exec_CM_NW_STATS(r); },
          [](tS_CM_NW_STATS_Result* r) { Free_CM_NW_STATS_CNF(&r->cnf); },
          [](tS_CM_NW_STATS_Result* r) { r->cnf.STAs = nullptr; }),
      Make<tS_CC_DISCOVER_LIST_Result>(
          "CC_DISCOVER_LIST", n3::CC_DISCOVER_LIST, {},
          Cat({{1}, Repeat(0x31, 12), {1}, Repeat(0x42, 13)}),
          [](tS_CC_DISCOVER_LIST_Result* r) { Exec_CC_DISCOVER_LIST(r); },
          [](tS_CC_DISCOVER_LIST_Result* r) { Free_CC_DISCOVER_LIST_CNF(&r->cnf); },
          [](tS_CC_DISCOVER_LIST_Result* r) {
            r->cnf.Stations = nullptr;
            r->cnf.Networks = nullptr;
          }),
      Make<tS_APCM_GET_NEWSTA_Result>(
          "APCM_GET_NEWSTA", n3::APCM_GET_NEWSTA, {},
          {1, 0, 0x1F, 0x84, 1, 2, 3, 0x06, 0x07, 2, 'a', 'b', 1, 'c', 0x09},
          [](tS_APCM_GET_NEWSTA_Result* r) { Exec_APCM_GET_NEWSTA(r); },
          [](tS_APCM_GET_NEWSTA_Result* r) { Free_APCM_GET_NEWSTA_CNF(&r->cnf); }),
      Make<tS_APCM_BRG_INFO_Result>(
          "APCM_BRG_INFO", n3::APCM_BRG_INFO, {}, {1, 5, 1, 0, 0x1F, 0x84, 1, 2, 3},
          [](tS_APCM_BRG_INFO_Result* r) { Exec_APCM_BRG_INFO(r); },
          [](tS_APCM_BRG_INFO_Result* r) { Free_APCM_BRG_INFO_CNF(&r->cnf); }),
      Make<tS_APCM_STA_CAP_Result>(
          "APCM_STA_CAP", n3::APCM_STA_CAP, {}, Cat({{2, 0x01, 0x02}, Repeat(0x33, 6 + 3 + 15 + 13)}),
          [](tS_APCM_STA_CAP_Result* r) { Exec_APCM_STA_CAP(r); }),
      Make<tS_APSTA_INFO_Result>(
          "APSTA_INFO", n3::APSTA_INFO, {},
          Cat({Repeat(0x01, 24), {1, 0x09, 1, 2, 3, 4}, {5, 6, 7, 8}, {2, 0xAB, 0xCD}}),
          [](tS_APSTA_INFO_Result* r) { Exec_APSTA_INFO(r); },
          [](tS_APSTA_INFO_Result* r) { Free_APSTA_INFO_CNF(&r->cnf); }),
      Make<tS_APFW_STA_GET_STATUS_Result>(
          "APFW_STA_GET_STATUS", n3::APFW_STA_GET_STATUS, {}, {2, 7, 0, 1, 8, 1, 0},
          [](tS_APFW_STA_GET_STATUS_Result* r) { Exec_APFW_STA_GET_STATUS(r); }),
      Make<tS_APFW_FACTORY_RESET_Result>(
          "APFW_FACTORY_RESET", n3::APFW_FACTORY_RESET, {0x5A}, {},
          [](tS_APFW_FACTORY_RESET_Result* r) { Exec_APFW_FACTORY_RESET(0x5A, r); }),
      Make<tS_APFW_BAND_RESTART_Result>(
          "APFW_BAND_RESTART", n3::APFW_BAND_RESTART, {0x34, 0x12}, {},
          [](tS_APFW_BAND_RESTART_Result* r) { Exec_APFW_BAND_RESTART(0x1234, r); }),
      Make<tS_APFW_TEI_RESTART_Result>(
          "APFW_TEI_RESTART", n3::APFW_TEI_RESTART, {0xCD, 0xAB}, {},
          [](tS_APFW_TEI_RESTART_Result* r) { Exec_APFW_TEI_RESTART(0xABCD, r); }),
      Make<tS_APCM_CONN_ADD_Result>(
          "APCM_CONN_ADD", n3::APCM_CONN_ADD, {0x08, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00},
          {0x00, 0x01, 0x02, 0x03, 0x04},
          [](tS_APCM_CONN_ADD_Result* r) {
            // The CSPEC is zeroed, initialised and given its forward connection values before the
            // executor builds its ten-byte request from it, and it is released only after
            // Exec_APCM_CONN_ADD has returned.
            tS_CSPEC c{};
            Init_APCM_CONN_ADD_REQ(&c, 0);
            SetForwardConnectionInfo(1, 2, 3, 4, &c);
            Exec_APCM_CONN_ADD(c, r);
            Free_APCM_CONN_ADD_REQ(&c);
          }),
      Make<tS_APCM_CONN_INFO_ALLCONNS_Result>(
          "APCM_CONN_INFO_ALLCONNS", n3::APCM_CONN_INFO, {0x00, 0x01},
          {1, 0x34, 0x12, 2, 3, 4, 5, 6, 7, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
          [](tS_APCM_CONN_INFO_ALLCONNS_Result* r) { Exec_APCM_CONN_INFO_ALLCONNS(1, r); },
          [](tS_APCM_CONN_INFO_ALLCONNS_Result* r) { Free_APCM_CONN_INFO_ALLCONNS(&r->cnf); }),
      Make<tS_APCM_CONN_INFO_QOSINFO_Result>(
          "APCM_CONN_INFO_QOSINFO", n3::APCM_CONN_INFO, {0x01},
          {1, 0x04, 0x03, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00},
          [](tS_APCM_CONN_INFO_QOSINFO_Result* r) { Exec_APCM_CONN_INFO_QOSINFO(r); },
          [](tS_APCM_CONN_INFO_QOSINFO_Result* r) { Free_APCM_CONN_INFO_QOSINFO(&r->cnf); }),
      Make<tS_APCM_CONN_REL_Result>(
          "APCM_CONN_REL", n3::APCM_CONN_REL, {0x78, 0x56, 0x34, 0x12}, {0x01},
          [](tS_APCM_CONN_REL_Result* r) { Exec_APCM_CONN_REL(0x12345678, r); }),
  };
}

// Every row runs through ConventionTest, and CaseName turns each row into its test name.
INSTANTIATE_TEST_SUITE_P(AllExecutors, ConventionTest, ::testing::ValuesIn(AllExecutors()), CaseName);
// ShortConfirmationTest runs only over the rows ReadingExecutors picks from a second, freshly
// built copy of the table, under the same names.
INSTANTIATE_TEST_SUITE_P(ReadingExecutors, ShortConfirmationTest, ::testing::ValuesIn(ReadingExecutors(AllExecutors())),
                         CaseName);

}  // namespace
