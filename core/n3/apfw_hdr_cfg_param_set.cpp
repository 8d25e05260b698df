// SPDX-License-Identifier: BSD-3-Clause
// APFW_HDR_CFG_PARAM_SET: writes a header-configuration value; the
// confirmation's type is the whole answer.
#define RVL_MODULE "core/n3/apfw_hdr_cfg_param_set"
#include "core/n3/n3.h"

extern "C" void Exec_APFW_HDR_CFG_PARAM_SET(unsigned int arg0, unsigned int arg1, unsigned int arg2,
                                            tS_APFW_HDR_CFG_PARAM_SET_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_HDR_CFG_PARAM_SET);
  req.Add_Body(arg0);
  req.Add_Body(arg1);
  req.Add_Body(arg2);
  n3::ExecuteStatusOnly(n3::APFW_HDR_CFG_PARAM_SET, req, result);
}
