// SPDX-License-Identifier: BSD-3-Clause
// APCHANNEL_MONITOR: one channel-monitor reading on request; the station
// also streams readings unasked as indications, to which callers subscribe
// here.
#define RVL_MODULE "core/n3/apchannel_monitor"
#include "core/n3/n3_diag.h"

extern "C" {

void Exec_APCHANNEL_MONITOR(tS_APCHANNEL_MONITOR_REQ req, tS_APCHANNEL_MONITOR_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket pkt = n3::Request(n3::APCHANNEL_MONITOR);
  pkt.Add_Body(static_cast<unsigned char>(req.Byte0 & 0xFF));
  pkt.Add_Body(req.Byte1);
  pkt.Add_Body(TOctetStream(req.MACAddr, sizeof req.MACAddr));
  pkt.Add_Body(static_cast<unsigned char>(req.Byte8 & 0xFF));
  // 0 byte | 1 byte | 2 MAC address (6) | 8 byte | 9 byte; newer firmware
  // may append more.
  n3::Execute(n3::APCHANNEL_MONITOR, pkt, result, [](n3::Confirmation& c, tS_APCHANNEL_MONITOR_Result& r) {
    if (c.size() <= 9) return false;
    r.Byte0 = c.u8();
    r.Byte1 = c.u8();
    c.bytes(r.MACAddr, sizeof r.MACAddr);
    r.Byte8 = c.u8();
    r.Byte9 = c.u8();
    return true;
  });
}

void Suscribe_APCHANNEL_MONITOR_IND(ravlink_ind_callback callback) { Subscribe(callback); }

void Unsubscribe_APCHANNEL_MONITOR_IND(ravlink_ind_callback callback) { Unsubscribe(callback); }

}  // extern "C"
