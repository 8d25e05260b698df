// SPDX-License-Identifier: BSD-3-Clause
// APFW_TR069_GET_STATS: twenty interface statistics for the TR-069 agent.
#define RVL_MODULE "core/n3/apfw_tr069_get_stats"
#include "core/n3/n3_diag.h"

namespace {

// Read as two 32-bit words, low word first: 0x00000001 then 0x00000002 give 0x0000000200000001.
// The low word is read in its own statement because both reads in one expression would have no
// fixed order.
uint64_t U64(n3::Confirmation& c) {
  const uint64_t lo = c.u32();
  return lo | static_cast<uint64_t>(c.u32()) << 32;
}

}  // namespace

extern "C" void Exec_APFW_TR069_GET_STATS(tS_APFW_TR069_GET_STATS_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_TR069_GET_STATS);
  // 140 bytes: 64-bit values but at offsets 32, 36, 56, 60 and 96 (32-bit).
  n3::Execute(n3::APFW_TR069_GET_STATS, req, result, [](n3::Confirmation& c, tS_APFW_TR069_GET_STATS_Result& r) {
    // Offsets run 0-31 for four 64-bit values, 32 and 36, 40-55 for two, 56 and 60, 64-95 for
    // four, 96, and 100-139 for five: 140 bytes in all.
    for (unsigned long long* v : {&r.Stat0, &r.Stat1, &r.Stat2, &r.Stat3}) *v = U64(c);
    r.Stat4 = c.u32();
    r.Stat5 = c.u32();
    r.Stat6 = U64(c);
    r.Stat7 = U64(c);
    r.Stat8 = c.u32();
    r.Stat9 = c.u32();
    for (unsigned long long* v : {&r.Stat10, &r.Stat11, &r.Stat12, &r.Stat13}) *v = U64(c);
    r.Stat14 = c.u32();
    for (unsigned long long* v : {&r.Stat15, &r.Stat16, &r.Stat17, &r.Stat18, &r.Stat19}) *v = U64(c);
    return true;
  });
}
