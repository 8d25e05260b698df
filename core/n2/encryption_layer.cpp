// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n2/encryption_layer"
#include "core/n2/encryption_layer.h"

#include <atomic>
#include <new>

#include "core/platform/platform_log.h"
#include "core/wire/catalogue.h"

namespace {

// The AES block size, 16, narrowed to the packet's unsigned short length type; it is also the
// length of the vector put in front of each encrypted body.
constexpr unsigned short kBlock = ravlink_crypt::TEncryptionManager::kBlock;

std::atomic<TEncryptionLayer*> g_instance{nullptr};

// Only vendor messages (MTYPE_QRVX) at MMV 1 are encrypted on the way out; every other packet goes
// down unchanged.
bool encrypted_on_transmit(const TTxPacket& pkt) {
  return pkt.MTYPE() == MTYPE_QRVX && pkt.MMV() == 1;
}

// Some messages (channel-monitor indications) arrive in clear.
bool encrypted_on_receive(const TRxPacket& pkt) {
  // A packet with no MMTYPE counts as encrypted whenever its type and version match.
  return pkt.MTYPE() == MTYPE_QRVX && pkt.MMV() == 1 &&
         !(pkt.HasMMTYPE() && wire::IsClearAtMmv1(pkt.MMTYPE()));
}

}  // namespace

TEncryptionLayer* TEncryptionLayer::GetInstance() {
  TEncryptionLayer* l = g_instance.load();
  if (l == nullptr) {
    l = new (std::nothrow) TEncryptionLayer();
    if (l == nullptr) RVL_FATAL("bad_alloc");
    g_instance.store(l);
  }
  return l;
}

void TEncryptionLayer::Destroy() { delete g_instance.exchange(nullptr); }

// The new manager and its key derivation are built before the lock, so senders are not held up.
// After the swap, fresh holds the old manager, which is released here unless a sender still holds
// a copy.
void TEncryptionLayer::SetDPW(std::string dpw) {
  std::shared_ptr<ravlink_crypt::TEncryptionManager> fresh;
  try {
    fresh = std::make_shared<ravlink_crypt::TEncryptionManager>(dpw);
  } catch (const std::bad_alloc&) {
    RVL_FATAL("bad_alloc");
  }
  std::lock_guard<std::mutex> lock(manager_mutex_);
  manager_.swap(fresh);
}

// Returns a copy taken under the lock, so a packet finishes with the manager it started with even
// if SetDPW swaps in another.
std::shared_ptr<ravlink_crypt::TEncryptionManager> TEncryptionLayer::Manager() const {
  std::lock_guard<std::mutex> lock(manager_mutex_);
  return manager_;
}

void TEncryptionLayer::Transmit(TTxPacket& pkt) {
  if (Get_Lower_Layer() == nullptr) {
    dbg("<TEncryptionLayer::%s> no lower layer: packet dropped", "Transmit");
    return;
  }
  if (!encrypted_on_transmit(pkt)) {
    Get_Lower_Layer()->Transmit(pkt);
    return;
  }
  dbg("<TEncryptionLayer::%s> Encrypted packet\n", "Transmit");
  std::shared_ptr<ravlink_crypt::TEncryptionManager> mgr = Manager();
  if (!mgr) {
    dbg("<TEncryptionLayer::%s> no device password set: packet dropped", "Transmit");
    return;
  }
  // Only whole blocks can be encrypted: 48 bytes (three blocks) pass, while 40 or 0 are dropped.
  if (pkt.size() == 0 || pkt.size() % kBlock != 0) {
    dbg("<TEncryptionLayer::%s> %d bytes are not whole blocks: packet dropped", "Transmit",
        pkt.size());
    return;
  }
  unsigned char iv[kBlock];
  // The vector is drawn before encrypting, so a failed cipher still uses up a counter value.
  mgr->GenerateIV(iv);
  if (!mgr->AesEncrypt(iv, pkt.ptr(0), pkt.size())) {
    dbg("<TEncryptionLayer::%s> cipher failed: packet dropped", "Transmit");
    return;
  }
  // The ciphertext was written in place; adding the vector in front makes a 48-byte body 64 bytes.
  pkt.Add_Header(TOctetStream(iv, kBlock));
  Get_Lower_Layer()->Transmit(pkt);
}

void TEncryptionLayer::Handle_Receive(TRxPacket& pkt) {
  dbg("<TEncryptionLayer::%s>\n", "Handle_Receive");
  if (Get_Upper_Layer() == nullptr) {
    dbg("<TEncryptionLayer::%s> no upper layer: packet dropped", "Handle_Receive");
    return;
  }
  if (encrypted_on_receive(pkt)) {
    // At least one whole block must follow the vector.
    if (pkt.size() < 2 * kBlock || pkt.size() % kBlock != 0) {
      dbg("<TEncryptionLayer::%s> encrypted body of %d bytes is malformed: packet dropped",
          "Handle_Receive", pkt.size());
      return;
    }
    // The size is checked before the manager: 32 bytes (vector plus one block) is the smallest
    // body accepted, and 40 fails the block rule.
    std::shared_ptr<ravlink_crypt::TEncryptionManager> mgr = Manager();
    if (!mgr) {
      dbg("<TEncryptionLayer::%s> no device password set: packet dropped", "Handle_Receive");
      return;
    }
    // Removes the 16-byte vector from the front, so only ciphertext is left to decrypt in place
    // and pass up.
    TOctetStream iv = pkt.Extract_Header(kBlock);
    if (!mgr->AesDecrypt(iv.ptr(0), pkt.ptr(0), pkt.size())) {
      dbg("<TEncryptionLayer::%s> cipher failed: packet dropped", "Handle_Receive");
      return;
    }
  }
  Get_Upper_Layer()->Handle_Receive(pkt);
}
