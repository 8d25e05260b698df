// SPDX-License-Identifier: BSD-3-Clause
// APFW_FACTORY_RESET: restores the station's factory settings.
#define RVL_MODULE "core/n3/apfw_factory_reset"
#include "core/n3/n3.h"

extern "C" void Exec_APFW_FACTORY_RESET(unsigned char arg, tS_APFW_FACTORY_RESET_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_FACTORY_RESET);
  req.Add_Body(arg);
  n3::ExecuteStatusOnly(n3::APFW_FACTORY_RESET, req, result);
}
