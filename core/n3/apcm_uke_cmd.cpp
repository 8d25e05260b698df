// SPDX-License-Identifier: BSD-3-Clause
// APCM_UKE_CMD: one command byte for the station's key exchange.
#define RVL_MODULE "core/n3/apcm_uke_cmd"
#include "core/n3/n3_diag.h"

extern "C" void Exec_APCM_UKE_CMD(unsigned char cmd, tS_APCM_UKE_CMD_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_UKE_CMD);
  req.Add_Body(cmd);
  n3::Execute(n3::APCM_UKE_CMD, req, result, [](n3::Confirmation& c, tS_APCM_UKE_CMD_Result& r) {
    return n3::DecodeResultCode(c, 1, &r.ResultCode);
  });
}
