// SPDX-License-Identifier: BSD-3-Clause
// APFW_STA_GET_STATUS: up to two status entries of the station.
#define RVL_MODULE "core/n3/apfw_sta_get_status"
#include "core/n3/n3.h"

namespace {

constexpr unsigned kMaxEntries = 2;  // what the record holds

// Wire 0 means set, 1 means clear; anything else is refused.
bool ReadFlag(n3::Confirmation& c, unsigned char* flag) {
  const uint8_t b = c.u8();
  if (b > 1) return false;
  *flag = b == 0 ? 1 : 0;
  return true;
}

}  // namespace

extern "C" void Exec_APFW_STA_GET_STATUS(tS_APFW_STA_GET_STATUS_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_STA_GET_STATUS);
  // count (1), then count entries of 3 bytes: id | flag | flag
  n3::Execute(n3::APFW_STA_GET_STATUS, req, result,
              [](n3::Confirmation& c, tS_APFW_STA_GET_STATUS_Result& r) {
                if (c.mmv() == 2 && c.size() < 4) return false;
                const uint8_t n = c.u8();
                if (n > kMaxEntries) return false;
                for (unsigned i = 0; i < n; ++i) {
                  r.Id[i] = c.u8();
                  if (!ReadFlag(c, &r.Flag1[i]) || !ReadFlag(c, &r.Flag2[i])) return false;
                }
                r.NumEntries = n;
                return c.ok();
              });
}
