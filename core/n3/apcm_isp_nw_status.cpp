// SPDX-License-Identifier: BSD-3-Clause
// APCM_ISP_NW_STATUS: the network-information request asking for kind 2,
// answered with five status bytes.
#define RVL_MODULE "core/n3/apcm_isp_nw_status"
#include "core/n3/n3.h"

extern "C" void Exec_APCM_ISP_NW_STATUS(tS_APCM_ISP_NW_STATUS_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_NW_INFO);
  req.Add_Body(static_cast<unsigned char>(0));
  req.Add_Body(static_cast<unsigned char>(2));
  n3::Execute(n3::APCM_NW_INFO, req, result,
              [](n3::Confirmation& c, tS_APCM_ISP_NW_STATUS_Result& r) {
                // Bytes behind the fifth are ignored.
                r.Byte0 = c.u8();
                r.Byte1 = c.u8();
                r.Byte2 = c.u8();
                r.Byte3 = c.u8();
                r.Byte4 = c.u8();
                return c.ok();
              });
}
