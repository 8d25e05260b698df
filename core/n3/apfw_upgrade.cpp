// SPDX-License-Identifier: BSD-3-Clause
// APFW_UPGRADE: sends one start or data-block request of a firmware transfer
// and decodes the station's verdict.
//
// Request (most significant byte first):
//   0 Reserved | 1-2 Length | 3-4 OpCode | 5-6 Block (OpCode 4 only) | Length bytes
// Confirmation (most significant byte first):
//   0 Reserved | 1-2 text length n | 3-4 OpCode | 5-6 Block | n bytes of text
#define RVL_MODULE "core/n3/apfw_upgrade"
#include "core/n3/apfw_upgrade.h"

namespace {

constexpr size_t kCnfFixed = 7;

void PutBe16(TTxPacket& p, unsigned v) {
  p.Add_Body(static_cast<unsigned char>((v >> 8) & 0xFF));
  p.Add_Body(static_cast<unsigned char>(v & 0xFF));
}

}  // namespace

extern "C" {

void Exec_APFW_UPGRADE(tS_APFW_UPGRADE_REQ req, tS_APFW_UPGRADE_Result* result) {
  RVL_ASSERT(result != nullptr);
  RVL_ASSERT(req.Length <= RAVLINK_UPGRADE_PAYLOAD_MAX);
  dbg("Exec_APFW_UPGRADE: len %d", req.Length);

  TTxPacket pkt = n3::Request(n3::APFW_UPGRADE);
  pkt.Add_Body(req.Reserved);
  PutBe16(pkt, req.Length);
  PutBe16(pkt, req.OpCode & 0xFFFF);
  // Judged on the bits sent, so the station always finds the block number
  // that the operation code it reads calls for.
  if ((req.OpCode & 0xFFFF) == n3::kUpgradeOpBlock) PutBe16(pkt, req.BlockNumber);
  pkt.Add_Body(TOctetStream(req.Payload, req.Length));

  n3::Execute(n3::APFW_UPGRADE, pkt, result, [](n3::Confirmation& c, tS_APFW_UPGRADE_Result& r) {
    if (c.size() < kCnfFixed) return false;
    ByteReader in(c.data(), c.size());
    const uint8_t reserved = in.u8();
    const uint16_t n = in.u16be();
    const uint16_t op = in.u16be();
    const uint16_t block = in.u16be();
    dbg("\tresult->cnf.Block: %d ", block);
    std::unique_ptr<char[]> text;
    if (n != 0) {
      // Only a refusal carries a text. At MMV 1 the framing gives the exact
      // length; otherwise the frame may end in padding up to the Ethernet
      // minimum, so the text has to fit but need not end the payload.
      if (op != n3::kUpgradeOpRefusedWithText) return false;
      const size_t need = kCnfFixed + n;
      if (c.mmv() == 1 ? c.size() != need : c.size() < need) return false;
      text.reset(N3_NEW_ARRAY(char, static_cast<size_t>(n) + 1));
      in.bytes(text.get(), n);
      if (!in.ok()) return false;
      dbg("\tresult->cnf.Data: %s", text.get());
    }
    r.cnf.Reserved = reserved;
    r.cnf.OpCode = op;
    r.cnf.Block = block;
    r.cnf.Data = text.release();
    return true;
  });
}

void Free_APFW_UPGRADE_CNF(tS_APFW_UPGRADE_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->Data != nullptr) {
    delete[] cnf->Data;
    cnf->Data = nullptr;
  }
}

}  // extern "C"
