// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n3/n3"
#include "core/n3/n3.h"

#include <atomic>
#include <cstdio>

namespace {
// Atomic so a hook installed on one thread is seen by exchanges on another; it starts as
// ExecTransaction.
std::atomic<n3_transaction_fn> g_transaction{&ExecTransaction};
}  // namespace

n3_transaction_fn n3_set_transaction_hook(n3_transaction_fn fn) {
  // A null hook reinstalls ExecTransaction, so the stored call is never null.
  return g_transaction.exchange(fn != nullptr ? fn : &ExecTransaction);
}

namespace n3 {

uint32_t Exchange(const Primitive& p, TTxPacket& req, TRxPacket& cnf, tS_APL2C_ERROR_CNF* err) {
  if (!g_transaction.load()(req, cnf)) return kNoCnf;
  if (!cnf.HasMMTYPE()) return kRejected;
  // The error confirmation is tested before the primitive's own type because it may answer any
  // request.
  if (cnf.MMTYPE() == kMmtypeErrorCnf) {
    tS_APL2C_ERROR_CNF e;
    // Decoded into a local so err stays untouched when the error confirmation is too short.
    if (!SetErrorCNFStruct(&e, cnf)) {
      dbg("<%s> error confirmation of %u bytes", p.name, cnf.size());
      return kRejected;
    }
    *err = e;
    return kErrorCnf;
  }
  if (cnf.MMTYPE() != p.cnf) {
    dbg("<%s> unexpected confirmation %.4x", p.name, cnf.MMTYPE());
    return kRejected;
  }
  return kDecoded;
}

bool ReadBytes(Confirmation& c, size_t n, std::unique_ptr<unsigned char[]>* out) {
  if (c.remaining() < n) return false;
  if (n != 0) {
    out->reset(N3_NEW_ARRAY(unsigned char, n));
    c.bytes(out->get(), n);
  }
  return true;
}

bool DecodeResultCode(Confirmation& c, unsigned max_code, unsigned int* code) {
  // MMV 2 allows trailing bytes after the code; other MMVs require exactly one byte.
  if (c.mmv() == 2 ? c.size() < 1 : c.size() != 1) return false;
  const uint8_t b = c.u8();
  if (b > max_code) return false;
  *code = b;
  return true;
}

void TraceDump(const char* title, const uint8_t* data, size_t n) {
  if (!trace_enabled()) return;
  dbg("%s", title);
  // Sixteen three-character "XX " groups plus the terminator.
  char line[16 * 3 + 1];
  for (size_t i = 0; i < n; i += 16) {
    size_t k = 0;
    for (size_t j = i; j < n && j < i + 16; ++j) k += snprintf(line + k, sizeof line - k, "%02X ", data[j]);
    dbg("%s", line);
  }
}

}  // namespace n3
