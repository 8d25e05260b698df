// SPDX-License-Identifier: BSD-3-Clause
// The transaction layer: top of the stack. Stamps each request with a
// one-byte message id, frames it, sends it and blocks the caller until the
// matching confirmation arrives or every attempt has timed out. On the
// receive side it matches confirmations, acknowledges indications and hands
// them to the subscribers.
//
// Vendor framing for 0x8912 messages with MMV 1 (encrypted below this layer):
//
//   0      2     3          2+L       6+L
//   +------+-----+----------+---------+----------------+
//   | L LE | id  | body     | CRC32 LE| P random bytes |
//   +------+-----+----------+---------+----------------+
//   L = 1 + body length, CRC over id + body, P = 16..31 so that the whole
//   framing is a multiple of the 16-byte cipher block.
//
// Any other message: id, body, zero bytes up to 38 (the Ethernet minimum
// once the 8-byte management header is added below).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/platform/platform_sem.h"
#include "core/packet/protocol.h"
#include "ravlink.h"

class TL2Layer : public IProtocolLayer {
 public:
  enum tE_TransactionStatus {
    BAD_CRC_NOT_IND = 0,    // a vendor confirmation failed its CRC check
    PROPERLY_CNF_RECV = 1,  // the expected confirmation arrived
    CNF_BAD_SEQUENCE = 2,   // expected type, wrong message id
    ERRORCNF_RECV = 3,      // the error confirmation arrived for the request
    TIME_OUT = 4,           // every transmission went unanswered
  };

  struct tS_CArray_IND_subscription {
    ravlink_ind_callback callback;
  };

  static TL2Layer* GetInstance();
  static void Destroy();

  // Runs one request/confirmation exchange on the caller's thread; returns
  // when a confirmation was stored or the last attempt timed out.
  void Transmit(TTxPacket& pkt) override;
  // Runs on the capture thread (confirmations) or the receive worker
  // (indications, reassembled messages); subscribers are called without the
  // layer mutex.
  void Handle_Receive(TRxPacket& pkt) override;

  // Copies the last confirmation out: true for a proper or error
  // confirmation, false after a time-out.
  bool Get_Response_Message(TRxPacket& out);

  void CRCAndPadding(TTxPacket& pkt);
  void Padding(TTxPacket& pkt);
  void CustomACK(unsigned char msg_id, unsigned char mmv);
  void NotifyIndication(TRxPacket& pkt);

  void Subscribe(ravlink_ind_callback cb);
  void Unsubscribe(ravlink_ind_callback cb);

  int Status();
  unsigned char MsgId();

  // Test and benchmark hooks, not used by the library itself.
  // Every wait for a confirmation lasts ms instead of the request's own
  // time-out (0 restores it): short to run retry paths without real
  // waiting, long so that only the test's frames end an attempt.
  void SetWaitOverride(uint32_t ms);
  // Puts the message-id counter at a given value (sequence wrap cases).
  void SetMsgId(unsigned char id);
  // How long a request sent more than once keeps the adapter for the answers
  // to its earlier copies (50 ms; tests widen it).
  void SetLateAnswerWait(std::chrono::milliseconds wait);

 private:
  TL2Layer();
  ~TL2Layer() override;

  uint32_t WaitMs(unsigned short timeout_ms) const;
  // Receive-side outcome for the pending request; mu_ held, the caller wakes
  // the sender after letting go of it.
  void FailAttempt(int status);
  // Holds the caller (and so the adapter) until the answers to a request's
  // earlier copies are in, at most min(period, late_answer_wait_).
  void AwaitLateAnswers(std::chrono::milliseconds period);
  std::atomic<int64_t> late_answer_wait_ms_{50};

  TTimedWait wait_;
  // Guarded by mu_, held only briefly: by the receiving thread to judge a
  // confirmation, by the sender to set up, read and close a transaction.
  std::mutex mu_;
  int status_ = TIME_OUT;
  unsigned char msg_id_ = 1;
  unsigned short pending_mmtype_ = 0;
  // The channel an answer must come on: the request's Ethernet type and,
  // for an encrypted request, encryption that passed its CRC check.
  unsigned short pending_mtype_ = MTYPE_QRVX;
  bool pending_encrypted_ = false;
  // A request is waiting for its answer; confirmations outside a
  // transaction are dropped instead of waking a later request.
  bool in_progress_ = false;
  // After an answered request that was sent more than once: its id and how
  // many answers to its earlier copies are still expected (see Transmit).
  unsigned char late_id_ = 0;
  unsigned late_expected_ = 0;
  TRxPacket response_;

  // The worker calls a snapshot, so callbacks may (un)subscribe and other
  // threads may change the list while indications are delivered.
  std::mutex subs_mu_;
  std::vector<tS_CArray_IND_subscription> subscribers_;

  std::atomic<uint32_t> wait_override_ms_{0};
};

// Stamps the library's MMV on the request, runs it through the stack and
// copies the confirmation out. True when a proper or error confirmation came.
// Holds the transaction lock from the transmission to the return; false,
// with nothing sent, when another program kept the adapter for the request's
// whole time-out.
bool ExecTransaction(TTxPacket& req, TRxPacket& cnf);

// Holds the adapter for one exchange, or for several that belong together
// (a firmware block and its resends): the process's TransactionMutex and, at
// the outermost level, the adapter lock shared with the other programs on the
// adapter. Waiting for another program counts against budget; held() is
// false when it still had the adapter then, and nothing may be sent.
class TransactionLock {
 public:
  explicit TransactionLock(std::chrono::steady_clock::duration budget);
  ~TransactionLock();
  TransactionLock(const TransactionLock&) = delete;
  TransactionLock& operator=(const TransactionLock&) = delete;
  bool held() const { return held_; }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  bool outermost_ = false;
  bool held_ = false;
};

// The one pending-request slot serves one caller at a time: a caller holds
// this lock for a whole exchange (or for several that belong together, such
// as a firmware block and its resends). Recursive, so ExecTransaction can
// take it again inside.
std::recursive_mutex& TransactionMutex();

// Decodes an error confirmation body; false (record zeroed) when it holds
// fewer than the 4 bytes of the record.
bool SetErrorCNFStruct(tS_APL2C_ERROR_CNF* rec, const TRxPacket& cnf);

void Subscribe(ravlink_ind_callback cb);
void Unsubscribe(ravlink_ind_callback cb);
