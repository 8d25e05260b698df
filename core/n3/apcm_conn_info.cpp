// SPDX-License-Identifier: BSD-3-Clause
// APCM_CONN_INFO: the station's connections, either with their connection
// fields (ALLCONNS) or with their CIDs (QOSINFO), each with its CSPEC and
// classifier rules.
#define RVL_MODULE "core/n3/apcm_conn_info"
#include "core/n3/conn_mngr/conn_mngr.h"
#include "core/n3/n3_qos.h"

namespace {

// The first request byte, which also fixes the record layout of the confirmation.
constexpr uint8_t kAllConns = 0x00;
constexpr uint8_t kQosInfo = 0x01;

// Releases each node's CSPEC and then, separately, its classifier rule set, both of which ReadSpec
// fills. The next pointer is saved before the node is deleted.
template <class Node>
void FreeConns(Node* n) {
  while (n != nullptr) {
    Node* next = n->next;
    conn_mngr::cspec_free(&n->CSPEC);
    conn_mngr::cr_free(&n->CSPEC.ClassifierRules);
    delete n;
    n = next;
  }
}

// Nodes in confirmation order; on a rejected confirmation the destructor
// releases them with everything their CSPECs hold.
template <class Node>
using ConnList = n3::ListBuilder<Node, &FreeConns<Node>>;

// The rule set follows the CSPEC directly in the record. It is not read if the CSPEC fails.
bool ReadSpec(n3::Confirmation& c, tS_CSPEC* cspec) {
  return conn_mngr::ReadCSPEC(c, cspec) && conn_mngr::ReadClassifierRuleSet(c, &cspec->ClassifierRules);
}

// NumConn(1), then NumConn records that ReadRecord decodes.
template <class Result, class Node, class ReadRecord>
void Run(uint8_t kind, uint8_t* selector, Result* result, ReadRecord read_record) {
  TTxPacket req = n3::Request(n3::APCM_CONN_INFO);
  req.Add_Body(kind);
  // Only ALLCONNS passes a selector, so a QOSINFO request is just the kind byte.
  if (selector != nullptr) req.Add_Body(*selector);
  n3::Execute(n3::APCM_CONN_INFO, req, result, [&](n3::Confirmation& c, Result& r) {
    if (c.size() == 0) return false;
    const uint8_t n = c.u8();
    dbg("NumConn: %d", n);
    ConnList<Node> list;
    for (unsigned i = 0; i < n; ++i) {
      // Each node is linked before read_record fills it, so a node that fails partway is released
      // by the list's destructor through FreeConns, along with the nodes before it.
      if (!read_record(c, list.append(N3_NEW(Node)))) return false;
    }
    // The count and list reach the result only after all n records have been read.
    r.cnf.NumConn = n;
    r.cnf.Conns = list.release();
    return true;
  });
}

template <class Cnf>
void Release(Cnf* cnf) {
  RVL_ASSERT(cnf != nullptr);
  // Both free functions share this. A zero count means no list was handed out, and the reset makes
  // a second call harmless.
  if (cnf->NumConn == 0) return;
  FreeConns(cnf->Conns);
  cnf->Conns = nullptr;
  cnf->NumConn = 0;
}

}  // namespace

extern "C" {

void Exec_APCM_CONN_INFO_ALLCONNS(unsigned char selector, tS_APCM_CONN_INFO_ALLCONNS_Result* result) {
  RVL_ASSERT(result != nullptr);
  // Only selectors 0 and 1 are sent; a larger value is rejected without any request.
  if (selector >= 2) {
    result->status = n3::kRejected;
    return;
  }
  // Record: Word0(2) | Byte2..Byte6 | Byte7 | CSPEC | rule set
  Run<tS_APCM_CONN_INFO_ALLCONNS_Result, st_ConnInfo>(kAllConns, &selector, result,
                                                      [](n3::Confirmation& c, st_ConnInfo* e) {
                                                        e->Word0 = c.u16();
                                                        e->Byte2 = c.u8();
                                                        e->Byte3 = c.u8();
                                                        e->Byte4 = c.u8();
                                                        e->Byte5 = c.u8();
                                                        e->Byte6 = c.u8();
                                                        e->Byte7 = c.u8();
                                                        // The CSPEC is read only if the seven fixed fields
                                                        // were all present.
                                                        return c.ok() && ReadSpec(c, &e->CSPEC);
                                                      });
}

void Free_APCM_CONN_INFO_ALLCONNS(tS_APCM_CONN_INFO_ALLCONNS_CNF* cnf) { Release(cnf); }

void Exec_APCM_CONN_INFO_QOSINFO(tS_APCM_CONN_INFO_QOSINFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  // Record: CID(4) | CSPEC | rule set
  Run<tS_APCM_CONN_INFO_QOSINFO_Result, st_ConnQoSInfo>(kQosInfo, nullptr, result,
                                                        [](n3::Confirmation& c, st_ConnQoSInfo* e) {
                                                          e->CID = c.u32();
                                                          dbg("CID: %.2x", e->CID);
                                                          return c.ok() && ReadSpec(c, &e->CSPEC);
                                                        });
}

void Free_APCM_CONN_INFO_QOSINFO(tS_APCM_CONN_INFO_QOSINFO_CNF* cnf) { Release(cnf); }

}  // extern "C"
