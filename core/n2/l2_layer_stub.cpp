// Stand-in for the transaction layer until it is linked in: nothing is ever
// answered.
#define RVL_MODULE "core/n2/l2_layer_stub"
#include "core/n2/byte_reader.h"
#include "core/n2/l2_layer.h"
#include "core/n2/platform_log.h"

bool ExecTransaction(TTxPacket& req, TRxPacket&) {
  req.MMV(MMV_used);
  return false;
}

bool SetErrorCNFStruct(tS_APL2C_ERROR_CNF* rec, const TRxPacket& cnf) {
  RVL_ASSERT(rec != nullptr);
  ByteReader r(cnf.ptr(0), cnf.size());
  tS_APL2C_ERROR_CNF e;
  e.Octet0 = r.u8();
  e.Octet1 = r.u8();
  e.Word2 = r.u16le();
  if (!r.ok()) return false;
  *rec = e;
  return true;
}
