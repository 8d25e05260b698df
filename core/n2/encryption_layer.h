// SPDX-License-Identifier: BSD-3-Clause
// Encrypts vendor messages sent with MMV 1 and decrypts the received ones.
//
// Encrypted body below the management header:
//   0   16     initialisation vector, in clear
//   16  16*k   the transaction layer's framing, AES-128-CBC under that vector
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/n2/encryption_manager.h"
#include "core/packet/protocol.h"

class TEncryptionLayer : public IProtocolLayer {
 public:
  static TEncryptionLayer* GetInstance();
  static void Destroy();

  // Replaces the key material (new IV key, counter back to 0) for the
  // station whose device password is dpw.
  void SetDPW(std::string dpw);

  void Transmit(TTxPacket& pkt) override;
  void Handle_Receive(TRxPacket& pkt) override;

  // The current manager, or null before the first SetDPW.
  std::shared_ptr<ravlink_crypt::TEncryptionManager> Manager() const;

 private:
  TEncryptionLayer() = default;
  ~TEncryptionLayer() override = default;

  // SetDPW runs on the caller's thread while the worker may be encrypting an
  // acknowledgement; a user keeps its copy alive until it is done.
  mutable std::mutex manager_mutex_;
  std::shared_ptr<ravlink_crypt::TEncryptionManager> manager_;
};
