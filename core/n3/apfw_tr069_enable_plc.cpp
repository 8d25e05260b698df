// SPDX-License-Identifier: BSD-3-Clause
// APFW_TR069_ENABLE_PLC: switches the powerline side on for the TR-069 agent.
#define RVL_MODULE "core/n3/apfw_tr069_enable_plc"
#include "core/n3/n3_diag.h"

extern "C" void Exec_APFW_TR069_ENABLE_PLC(unsigned char arg, tS_APFW_TR069_ENABLE_PLC_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_TR069_ENABLE_PLC);
  req.Add_Body(arg);
  n3::Execute(n3::APFW_TR069_ENABLE_PLC, req, result,
              [](n3::Confirmation& c, tS_APFW_TR069_ENABLE_PLC_Result& r) {
                return n3::DecodeResultCode(c, 1, &r.ResultCode);
              });
}
