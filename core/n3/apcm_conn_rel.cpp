// SPDX-License-Identifier: BSD-3-Clause
// APCM_CONN_REL: releases a connection by its CID.
#define RVL_MODULE "core/n3/apcm_conn_rel"
#include "core/n3/n3_qos.h"

extern "C" {

void Exec_APCM_CONN_REL(unsigned int cid, tS_APCM_CONN_REL_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_CONN_REL);
  req.Add_Body(cid);
  n3::Execute(n3::APCM_CONN_REL, req, result, [](n3::Confirmation& c, tS_APCM_CONN_REL_Result& r) {
    return n3::DecodeResultCode(c, 1, &r.ResultCode);
  });
}

}  // extern "C"
