// SPDX-License-Identifier: BSD-3-Clause
// APCM_STA_RESTART: reboots the station.
#define RVL_MODULE "core/n3/apcm_sta_restart"
#include "core/n3/n3.h"

extern "C" void Exec_APCM_STA_RESTART(tS_APCM_STA_RESTART_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_STA_RESTART);
  // The request carries no body beyond its header.
  n3::Execute(n3::APCM_STA_RESTART, req, result,
              [](n3::Confirmation& c, tS_APCM_STA_RESTART_Result& r) {
                // The 1 is the highest accepted result code, as 2 is for APCM_SET_KEY.
                return n3::DecodeResultCode(c, 1, &r.ResultCode);
              });
}
