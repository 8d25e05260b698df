// SPDX-License-Identifier: BSD-3-Clause
// QoS and MAC parameters: how each field identifier is encoded and whether a
// caller may add it.
#define RVL_MODULE "core/ravlink_qmp"
#include "core/platform/platform_log.h"
#include "ravlink.h"

namespace {

// Each listed identifier's encoding: type and size are returned by ravlink_qmp_type and
// ravlink_qmp_size, wr by ravlink_qmp_wr.
struct QmpInfo {
  signed char type;  // 1 number, 0 byte string, -1 no type (fatal)
  unsigned char size;
  unsigned char wr;
};

// Fills *out and returns true only for a listed identifier; otherwise returns false and leaves
// *out as it was. For example, 0x05 gives type 1, size 2, wr 1.
bool Find(unsigned fid, QmpInfo* out) {
  switch (fid) {
    case 0x00: case 0x01: *out = {1, 4, 1}; return true;
    case 0x02: *out = {1, 2, 1}; return true;
    case 0x04: case 0x05: case 0x06: case 0x07: *out = {1, 2, 1}; return true;
    case 0x0A: *out = {1, 1, 1}; return true;
    case 0x0B: *out = {1, 4, 1}; return true;
    case 0x0E: *out = {0, 37, 0}; return true;
    case 0x13: *out = {1, 2, 1}; return true;
    case 0x80: *out = {1, 1, 0}; return true;
    case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: *out = {1, 2, 0}; return true;
    // Listed with type -1, so ravlink_qmp_type exits on it while ravlink_qmp_size and
    // ravlink_qmp_wr still answer 1 and 0.
    case 0x86: *out = {-1, 1, 0}; return true;
    case 0x87: case 0x88: case 0x89: *out = {1, 2, 0}; return true;
    case 0xFF00: *out = {1, 1, 1}; return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

unsigned char ravlink_qmp_type(tE_QmpParam fid) {
  QmpInfo q;
  if (!Find(static_cast<unsigned>(fid), &q) || q.type < 0) RVL_FATAL("%.2x", static_cast<unsigned>(fid));
  return static_cast<unsigned char>(q.type);
}

// Fatal only for an unlisted identifier.
unsigned char ravlink_qmp_size(tE_QmpParam fid) {
  QmpInfo q;
  if (!Find(static_cast<unsigned>(fid), &q)) RVL_FATAL("%.2x", static_cast<unsigned>(fid));
  return q.size;
}

// Never fatal: an unlisted identifier reads as 0, the same as a listed one such as 0x80.
unsigned char ravlink_qmp_wr(tE_QmpParam fid) {
  QmpInfo q;
  return Find(static_cast<unsigned>(fid), &q) ? q.wr : 0;
}

}  // extern "C"
