// SPDX-License-Identifier: BSD-3-Clause
// APCM_STA_CAP: the station's HomePlug AV and MX capabilities.
#define RVL_MODULE "core/n3/apcm_sta_cap"
#include "core/n3/n3.h"

#include <type_traits>

namespace {

// Fields shared by the AV (15 bytes) and MX (13 bytes) blocks; only the AV
// block carries the two HomePlug 1.x bytes.
template <class Block>
void ReadBlock(n3::Confirmation& c, Block& b) {
  b.AutoConnect = c.u8();
  dbg("AutoConnect: %x", b.AutoConnect);
  b.Smoothing = c.u8();
  dbg("Smoothing: %x", b.Smoothing);
  b.CCoCapability = c.u8();
  dbg("CCoCapability: %x", b.CCoCapability);
  b.ProxyCapable = c.u8();
  dbg("ProxyCapable: %x", b.ProxyCapable);
  b.BackupCCo = c.u8();
  dbg("BackupCCo: %x", b.BackupCCo);
  b.SoftHandOver = c.u8();
  dbg("SoftHandOver: %x", b.SoftHandOver);
  b.TwoSymFC = c.u8();
  dbg("TwoSymFC: %x", b.TwoSymFC);
  b.MaxFL_AV = c.u16();
  dbg("MaxFL_AV: %x", b.MaxFL_AV);
  if constexpr (std::is_same_v<Block, tS_APCM_STA_CAP_AV_BLOCK>) {
    b.Homeplug_1_1_Cap = c.u8();
    dbg("Homeplug_1_1_Cap: %x", b.Homeplug_1_1_Cap);
    b.Homeplug_1_0_Interop = c.u8();
    dbg("Homeplug_1_0_Interop: %x", b.Homeplug_1_0_Interop);
  }
  b.RegulatoryCap = c.u8();
  dbg("RegulatoryCap: %x", b.RegulatoryCap);
  b.BidirectionalBursting = c.u8();
  dbg("BidirectionalBursting: %x", b.BidirectionalBursting);
  b.ImplVer = c.u16();
  dbg("ImplVer: %x", b.ImplVer);
}

}  // namespace

extern "C" void Exec_APCM_STA_CAP(tS_APCM_STA_CAP_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_STA_CAP);
  // BandCapability | HPAVVersion (AV) | MXVersion (MX) | MAC(6) | OUI(3)
  // | AV block | MX block. BandCapability 0: AV, 1: MX, 2: both.
  n3::Execute(n3::APCM_STA_CAP, req, result, [](n3::Confirmation& c, tS_APCM_STA_CAP_Result& r) {
    n3::TraceDump("CAPABILITIES", c.data(), c.size());
    r.BandCapability = c.u8();
    dbg("BandCapability: %.2x", r.BandCapability);
    const bool av = r.BandCapability == 0 || r.BandCapability == 2;
    const bool mx = r.BandCapability == 1 || r.BandCapability == 2;
    if (av) {
      r.HPAVVersion = c.u8();
      dbg("HPAVVersion: %.2x", r.HPAVVersion);
    }
    if (mx) {
      r.MXVersion = c.u8();
      dbg("MXVersion: %.2x", r.MXVersion);
    }
    c.bytes(r.MACAddr, sizeof r.MACAddr);
    dbg("MACAddr: %02X:%02X:%02X:%02X:%02X:%02X", r.MACAddr[0], r.MACAddr[1], r.MACAddr[2],
        r.MACAddr[3], r.MACAddr[4], r.MACAddr[5]);
    r.OUI = c.u24();
    dbg("OUI: %x", r.OUI);
    if (av) ReadBlock(c, r.AV);
    if (mx) ReadBlock(c, r.MX);
    return c.ok();
  });
}
