// SPDX-License-Identifier: BSD-3-Clause
// APCM_LINK_STATS: the HomePlug AV link statistics of one link, asked for
// the receive or the transmit direction.
#define RVL_MODULE "core/n3/apcm_link_stats"
#include "core/n3/n3_diag.h"

namespace {

constexpr unsigned char kTransmit = 0;
constexpr unsigned char kReceive = 1;

// ReqType | ReqID | NID (7) | LID, as the standard's CM_LINK_STATS.REQ
TTxPacket SetCommonPayload(const tS_APCM_LINK_STATS_REQ& r) {
  TTxPacket req = n3::Request(n3::APCM_LINK_STATS);
  req.Add_Body(static_cast<unsigned char>(r.ReqType & 0xFF));
  req.Add_Body(r.ReqID);
  req.Add_Body(TOctetStream(r.NID, sizeof r.NID));
  req.Add_Body(r.LID);
  return req;
}

// ... | TLFlag | Mgmt_Flag | DASA (6)
TTxPacket LinkStatsRequest(const tS_APCM_LINK_STATS_REQ& r, unsigned char tl_flag) {
  TTxPacket req = SetCommonPayload(r);
  req.Add_Body(tl_flag);
  req.Add_Body(r.Mgmt_Flag);
  req.Add_Body(TOctetStream(r.DASA, sizeof r.DASA));
  return req;
}

}  // namespace

extern "C" {

// BeaconPeriodCnt (2), then eight 32-bit receive counters; longer answers
// are read up to there. An empty answer carries no statistics.
void Exec_APCM_RECEIVE_LINK_STATS(tS_APCM_LINK_STATS_REQ req, tS_APCM_RECEIVE_LINK_STATS_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket pkt = LinkStatsRequest(req, kReceive);
  n3::Execute(n3::APCM_LINK_STATS, pkt, result,
              [](n3::Confirmation& c, tS_APCM_RECEIVE_LINK_STATS_Result& r) {
                if (c.size() == 0) return true;
                if (c.size() < 34) return false;
                r.BeaconPeriodCnt = c.u16();
                for (unsigned int* v : {&r.Rx_NumMSDUs, &r.Rx_Octets, &r.Rx_NumSegSuc, &r.Rx_NumSegMissed,
                                        &r.Rx_NumPBs, &r.Rx_NumBursts, &r.Rx_NumMPDUs, &r.Rx_NumICVFails})
                  *v = c.u32();
                return true;
              });
}

// BeaconPeriodCnt (2), then nine 32-bit transmit counters: exactly 38 bytes.
void Exec_APCM_TRANSMIT_LINK_STATS(tS_APCM_LINK_STATS_REQ req, tS_APCM_TRANSMIT_LINK_STATS_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket pkt = LinkStatsRequest(req, kTransmit);
  n3::Execute(n3::APCM_LINK_STATS, pkt, result,
              [](n3::Confirmation& c, tS_APCM_TRANSMIT_LINK_STATS_Result& r) {
                if (c.size() == 0) return true;
                if (c.size() != 38) return false;
                r.BeaconPeriodCnt = c.u16();
                for (unsigned int* v : {&r.Tx_NumMSDUs, &r.Tx_Octets, &r.Tx_NumSegs, &r.Tx_NumSegSuc,
                                        &r.Tx_NumSegDropped, &r.Tx_NumPBs, &r.Tx_NumMPDUs, &r.Tx_NumBursts,
                                        &r.Tx_NumSACKs})
                  *v = c.u32();
                return true;
              });
}

}  // extern "C"
