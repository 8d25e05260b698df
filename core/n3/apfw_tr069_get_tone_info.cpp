// SPDX-License-Identifier: BSD-3-Clause
// APFW_TR069_GET_TONE_INFO: the tone map towards one station, one byte per
// carrier of the HomePlug AV carrier set.
#define RVL_MODULE "core/n3/apfw_tr069_get_tone_info"
#include "core/n3/n3_diag.h"

extern "C" void Exec_APFW_TR069_GET_TONE_INFO(const unsigned char* mac,
                                              tS_APFW_TR069_GET_TONE_INFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  RVL_ASSERT(mac != nullptr);
  TTxPacket req = n3::Request(n3::APFW_TR069_GET_TONE_INFO);
  req.Add_Body(TOctetStream(mac, 6));
  // 16-bit value (2), then RAVLINK_TONE_CARRIERS bytes.
  n3::Execute(n3::APFW_TR069_GET_TONE_INFO, req, result,
              [](n3::Confirmation& c, tS_APFW_TR069_GET_TONE_INFO_Result& r) {
                r.Value = c.u16();
                c.bytes(r.Tones, sizeof r.Tones);
                return true;
              });
}
