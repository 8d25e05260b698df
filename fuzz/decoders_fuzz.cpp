// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer entry for the confirmation decoders. Input layout:
//   byte 0  selects the decoder (index into kDecoders, modulo its size)
//   byte 1  bits 0-1: the library's MMV; bit 2: answer with the error
//           confirmation instead of the primitive's own
//   rest    the confirmation payload handed to every request the decoder
//           sends (as the transaction layer would deliver it)
// A decoder must never abort, read out of bounds or leak on any input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/platform/platform_log.h"
#include "core/n3/n3.h"
#include "fuzz/diagsec_decoders.h"
#include "ravlink.h"

namespace {

const uint8_t* g_body = nullptr;
size_t g_size = 0;
bool g_error_cnf = false;

bool Answer(TTxPacket& req, TRxPacket& cnf) {
  cnf.MMTYPE(g_error_cnf ? n3::kMmtypeErrorCnf : static_cast<unsigned short>(req.MMTYPE() + 1));
  for (size_t i = 0; i < g_size; ++i) cnf.push_back(static_cast<unsigned char>(g_body[i]));
  return true;
}

// Runs an executor on a record and releases what a decoded record holds.
template <class R>
void Run(void (*exec)(R*), void (*release)(R*) = nullptr) {
  R r;
  std::memset(&r, 0, sizeof r);
  exec(&r);
  if (r.status == RAVLINK_STATUS_DECODED && release != nullptr) release(&r);
}

void ConnAdd() {
  tS_CSPEC c{};
  Init_APCM_CONN_ADD_REQ(&c, 1);
  SetForwardConnectionInfo(1, 2, 3, 4, &c);
  tS_APCM_CONN_ADD_Result r{};
  Exec_APCM_CONN_ADD(c, &r);
  Free_APCM_CONN_ADD_REQ(&c);
}

void GetQoSRules() {
  st_QoSRuleNoDiag rules[RAVLINK_QOS_MAX_RULES];
  unsigned char count = 0;
  if (ravlink_GetQoSRules(&count, rules) == 0) return;
  for (unsigned i = 0; i < count; ++i) {
    st_ClassifierRuleValue out[4];
    ravlink_ExtractClassifRule(rules[i].NumClassifiers, rules[i].Types, rules[i].NumValues, rules[i].Values, out);
  }
}

void SetQoSRules() {
  st_QoSRuleNoDiag r{};
  r.NumClassifiers = 1;
  r.Types[0] = CR_TCP_DP;
  r.NumValues = 2;
  ravlink_SetQoSRules(1, &r);
}

struct Decoder {
  const char* name;
  void (*run)();
};

// One line per decoder; append new ones at the end so that corpus files
// keep selecting the decoder they were made for.
const Decoder kOwnDecoders[] = {
    {"APCM_CONN_ADD", ConnAdd},
    {"APCM_CONN_INFO_ALLCONNS",
     [] {
       Run<tS_APCM_CONN_INFO_ALLCONNS_Result>([](auto* r) { Exec_APCM_CONN_INFO_ALLCONNS(0, r); },
                                              [](auto* r) { Free_APCM_CONN_INFO_ALLCONNS(&r->cnf); });
     }},
    {"APCM_CONN_INFO_QOSINFO",
     [] {
       Run<tS_APCM_CONN_INFO_QOSINFO_Result>(Exec_APCM_CONN_INFO_QOSINFO,
                                             [](auto* r) { Free_APCM_CONN_INFO_QOSINFO(&r->cnf); });
     }},
    {"APCM_CONN_REL", [] { Run<tS_APCM_CONN_REL_Result>([](auto* r) { Exec_APCM_CONN_REL(1, r); }); }},
    {"ravlink_GetQoSRules", GetQoSRules},
    {"ravlink_SetQoSRules", SetQoSRules},
    {"APFW_GET_PARAM",
     [] {
       Run<tS_APFW_GET_PARAM_Result>([](auto* r) { Exec_APFW_GET_PARAM(73, r); },
                                     [](auto* r) { Free_APFW_GET_PARAM_CNF(&r->cnf); });
     }},
    {"APFW_SET_PARAM",
     [] {
       static const unsigned char v[1] = {0};
       Run<tS_APFW_SET_PARAM_Result>(
           [](auto* r) { Exec_APFW_SET_U8_PARAM(tS_APFW_SET_COMMON_PARAM_REQ{73, 1, 1}, v, r); });
     }},
    {"APFW_HDR_CFG_PARAM_GET",
     [] { Run<tS_APFW_HDR_CFG_PARAM_GET_Result>([](auto* r) { Exec_APFW_HDR_CFG_PARAM_GET(0, 0, r); }); }},
    {"APCM_NW_INFO",
     [] {
       Run<tS_APCM_NW_INFO_Result>([](auto* r) { Exec_APCM_NW_INFO(0, 1, r); },
                                   [](auto* r) { Free_APCM_NW_INFO_CNF(&r->cnf); });
     }},
    {"APCM_ISP_NW_STATUS", [] { Run<tS_APCM_ISP_NW_STATUS_Result>(Exec_APCM_ISP_NW_STATUS); }},
    {"APCM_NW_STATS",
     [] {
       Run<tS_APCM_NW_STATS_Result>([](auto* r) { Exec_APCM_NW_STATS(0, tS_NID{}, r); },
                                    [](auto* r) { Free_APCM_NW_STATS_CNF(&r->cnf); });
     }},
    {"CM_NW_STATS",
     [] { Run<tS_CM_NW_STATS_Result>(Exec_CM_NW_STATS, [](auto* r) { Free_CM_NW_STATS_CNF(&r->cnf); }); }},
    {"CC_DISCOVER_LIST",
     [] {
       Run<tS_CC_DISCOVER_LIST_Result>(Exec_CC_DISCOVER_LIST, [](auto* r) { Free_CC_DISCOVER_LIST_CNF(&r->cnf); });
     }},
    {"APCM_STA_RESTART", [] { Run<tS_APCM_STA_RESTART_Result>(Exec_APCM_STA_RESTART); }},
    {"APCM_GET_NEWSTA",
     [] {
       Run<tS_APCM_GET_NEWSTA_Result>(Exec_APCM_GET_NEWSTA, [](auto* r) { Free_APCM_GET_NEWSTA_CNF(&r->cnf); });
     }},
    {"APCM_BRG_INFO",
     [] { Run<tS_APCM_BRG_INFO_Result>(Exec_APCM_BRG_INFO, [](auto* r) { Free_APCM_BRG_INFO_CNF(&r->cnf); }); }},
    {"APCM_STA_CAP", [] { Run<tS_APCM_STA_CAP_Result>(Exec_APCM_STA_CAP); }},
    {"APSTA_INFO", [] { Run<tS_APSTA_INFO_Result>(Exec_APSTA_INFO, [](auto* r) { Free_APSTA_INFO_CNF(&r->cnf); }); }},
    {"APFW_STA_GET_STATUS", [] { Run<tS_APFW_STA_GET_STATUS_Result>(Exec_APFW_STA_GET_STATUS); }},
};

// The whole table: the decoders above, then the diagnostics and security
// ones (their confirmation type is the request's + 1, as Answer gives it).
const std::vector<Decoder> kDecoders = [] {
  std::vector<Decoder> all(std::begin(kOwnDecoders), std::end(kOwnDecoders));
  for (const diagsec_fuzz::Decoder& d : diagsec_fuzz::kDecoders) all.push_back({d.name, d.run});
  return all;
}();

void DiscardTrace(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Trace lines are formatted too, so their format strings are exercised.
  set_trace_sink(&DiscardTrace);
  n3_set_transaction_hook(&Answer);
  const Decoder& d = kDecoders[data[0] % kDecoders.size()];
  ravlink_set_mmv(data[1] & 3u);
  g_error_cnf = (data[1] & 4u) != 0;
  g_body = data + 2;
  g_size = size - 2 > 0xFFFF ? 0xFFFF : size - 2;  // a received payload never exceeds one stream
  d.run();
  n3_set_transaction_hook(nullptr);
  return 0;
}
