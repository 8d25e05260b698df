// SPDX-License-Identifier: BSD-3-Clause
// APFW_HDR_CFG_PARAM_GET: reads one 32-bit header-configuration value.
#define RVL_MODULE "core/n3/apfw_hdr_cfg_param_get"
#include "core/n3/n3.h"

extern "C" void Exec_APFW_HDR_CFG_PARAM_GET(unsigned int arg0, unsigned int arg1,
                                            tS_APFW_HDR_CFG_PARAM_GET_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_HDR_CFG_PARAM_GET);
  req.Add_Body(arg0);
  req.Add_Body(arg1);
  n3::Execute(n3::APFW_HDR_CFG_PARAM_GET, req, result,
              [](n3::Confirmation& c, tS_APFW_HDR_CFG_PARAM_GET_Result& r) {
                // At MMV 1 the answer must be exactly the four value bytes; other versions may
                // append more.
                if (c.mmv() == 1 && c.size() != 4) return false;
                r.Value = c.u32();
                // A short answer fails here, after the read.
                return c.ok();
              });
}
