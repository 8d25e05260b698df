#define RVL_MODULE "core/n2/l2_layer"
#include "core/n2/l2_layer.h"

#include <sched.h>


#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "core/n2/byte_reader.h"
#include "core/n2/platform_log.h"
#include "core/ravlink_crypt.h"
#include "core/wire/catalogue.h"

namespace {

std::atomic<TL2Layer*> g_l2{nullptr};

// True while this thread processes a received packet under the layer mutex
// (and so possibly runs subscriber callbacks).
thread_local bool t_in_receive = false;

struct ReceiveScope {
  ReceiveScope() { t_in_receive = true; }
  ~ReceiveScope() { t_in_receive = false; }
};

}  // namespace

TL2Layer* TL2Layer::GetInstance() {
  TL2Layer* l = g_l2.load();
  if (l != nullptr) return l;
  l = new (std::nothrow) TL2Layer();
  if (l == nullptr) RVL_FATAL("bad_alloc");
  TL2Layer* expected = nullptr;
  if (!g_l2.compare_exchange_strong(expected, l)) {
    delete l;
    return expected;
  }
  return l;
}

void TL2Layer::Destroy() { delete g_l2.exchange(nullptr); }

TL2Layer::TL2Layer() = default;
TL2Layer::~TL2Layer() = default;

uint32_t TL2Layer::WaitMs(unsigned short timeout_ms) const {
  const uint32_t ms = wait_override_ms_.load();
  return ms != 0 ? ms : timeout_ms;
}

void TL2Layer::SetWaitOverride(uint32_t ms) { wait_override_ms_.store(ms); }

void TL2Layer::SetMsgId(unsigned char id) {
  std::lock_guard<std::mutex> lock(mu_);
  msg_id_ = id;
}

int TL2Layer::Status() {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

unsigned char TL2Layer::MsgId() {
  std::lock_guard<std::mutex> lock(mu_);
  return msg_id_;
}

void TL2Layer::Transmit(TTxPacket& pkt) {
  // The answer could only be processed by the thread that is now busy in a
  // subscriber callback: every attempt would time out.
  RVL_ASSERT(!t_in_receive);
  IProtocolLayer* lower = Get_Lower_Layer();
  RVL_ASSERT(lower != nullptr);

  const unsigned short mmtype = pkt.MMTYPE();
  unsigned char id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Drop wake-ups left by the previous transaction (an answer or rejection
    // that raced its last time-out): they must not end this one. The worker only
    // posts under mu_, so none can slip in between.
    while (wait_.wait(0) == 1) {
    }
    pending_mmtype_ = mmtype;
    pending_mtype_ = pkt.MTYPE();
    pending_encrypted_ = pkt.MTYPE() == MTYPE_QRVX && pkt.MMV() == 1;
    status_ = TIME_OUT;
    in_progress_ = true;
    id = msg_id_;
  }

  pkt.Add_Header(id);
  if (pkt.MTYPE() == MTYPE_QRVX && pkt.MMV() == 1)
    CRCAndPadding(pkt);
  else
    Padding(pkt);

  unsigned attempts = pkt.GetRetries() & 0xFF;
  if (attempts == 0) attempts = 1;
  const std::chrono::milliseconds period(WaitMs(pkt.GetTIMEOUT()));

  for (;;) {
    dbg("<TL2Layer::%s> Sending REQ primitive: retries:%d mmtype:%.4x msg_id is '%d' ", "Transmit",
        static_cast<int>(attempts), mmtype, id);
    TTxPacket copy(pkt);  // lower layers rewrite the packet in place
    lower->Transmit(copy);
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + period;

    // Waits out this attempt. Only the request's own confirmation or error
    // confirmation ends it early; a rejected frame (wrong id, bad CRC) may
    // bring the retransmission forward, but on the last attempt it changes
    // nothing, so its duplicate cannot cut short the wait for the answer.
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      bool woken = false;
      if (left > std::chrono::steady_clock::duration::zero()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
        woken = wait_.wait(static_cast<uint32_t>(ms.count())) == 1;
      }

      // The worker wakes us while it still holds mu_ and lets go of it a moment
      // later; sleeping on the mutex then would cost a wake-up as long as the
      // exchange itself.
      std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
      for (int i = 0; i < 1000 && !lock.owns_lock(); ++i) {
        sched_yield();
        lock.try_lock();
      }
      if (!lock.owns_lock()) lock.lock();
      // Checked after a time-out too: an answer stored between the time-out
      // and this lock still completes the transaction (msg_id already moved).
      if (status_ == PROPERLY_CNF_RECV || status_ == ERRORCNF_RECV) {
        in_progress_ = false;
        return;
      }
      const bool rejected = status_ == BAD_CRC_NOT_IND || status_ == CNF_BAD_SEQUENCE;
      status_ = TIME_OUT;  // the rejection, if any, is dealt with here
      const bool expired = !woken || std::chrono::steady_clock::now() >= deadline;
      if (rejected && attempts > 1) break;  // retransmit at once
      if (!expired) continue;               // a stale or rejected wake-up: keep waiting
      if (attempts == 1) {
        ++msg_id_;
        in_progress_ = false;
        return;
      }
      break;
    }
    --attempts;
  }
}

void TL2Layer::FailAttempt(int status) {
  status_ = status;
  response_.reset();
  wait_.wake_up();
}

void TL2Layer::Handle_Receive(TRxPacket& pkt) {
  std::lock_guard<std::mutex> lock(mu_);
  ReceiveScope scope;

  if (!pkt.HasMMTYPE()) {
    dbg("<TL2Layer::%s> packet without MMTYPE dropped", "Handle_Receive");
    return;
  }
  const unsigned short mmtype = pkt.MMTYPE();
  const unsigned char mmv = pkt.MMV();
  const unsigned short mtype = pkt.MTYPE();
  dbg("<TL2Layer::%s> mmtype: %.4x - mmv: %.2x", "Handle_Receive", mmtype, mmv);

  if (mmtype < wire::LowestMmtype() || mmtype > wire::HighestMmtype()) {
    dbg("<TL2Layer::%s> MMTYPE Out of range: %.4x", "Handle_Receive", mmtype);
    return;
  }

  if (mmtype == wire::msg::APCHANNEL_MONITOR_IND.req) {
    dbg("<TL2Layer::%s> APCHANNEL_MONITOR_IND received", "Handle_Receive");
    // Message id, then one byte this layer does not interpret.
    if (pkt.size() < 2) {
      dbg("<TL2Layer::%s> APCHANNEL_MONITOR_IND too short: %d bytes", "Handle_Receive", pkt.size());
      return;
    }
    const unsigned char id = pkt[0];
    pkt.Extract_Header(2);
    dbg("\t msg_id: %x", id);
    CustomACK(id, mmv);
    NotifyIndication(pkt);
    return;
  }

  unsigned char id;
  bool sealed = false;  // decrypted below and its CRC checked
  if (mtype == MTYPE_QRVX && mmv == 1) {
    if (!Handle_EncryptedPayload(pkt, id)) return;
    sealed = true;
  } else if (mtype == MTYPE_HPAV) {
    id = msg_id_;  // standard messages carry no message id
  } else {
    if (pkt.size() < 1) {
      dbg("<TL2Layer::%s> no msg_id: mmtype:%.4x", "Handle_Receive", mmtype);
      return;
    }
    id = pkt[0];
    pkt.Extract_Header(1);
  }

  if (isINDpkt(pkt)) {
    dbg("<TL2Layer::%s> IND received", "Handle_Receive");
    CustomACK(id, mmv);
    NotifyIndication(pkt);
    return;
  }

  if (!in_progress_) {
    dbg("<TL2Layer::%s> CNF without pending request: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype,
        id);
    return;
  }

  // Anyone on the wire can send a clear frame or a standard one: an answer
  // counts only on the request's own channel.
  if (mtype != pending_mtype_ || (pending_encrypted_ && !sealed)) {
    dbg("<TL2Layer::%s> CNF on another channel dropped: mmtype:%.4x mtype:%.4x mmv:%d msg_id:%d",
        "Handle_Receive", mmtype, mtype, mmv, id);
    return;
  }

  if (wire::IsErrorConfirmation(mmtype) && id == msg_id_) {
    dbg("<TL2Layer::%s> ERRORCNF_RECV", "Handle_Receive");
    status_ = ERRORCNF_RECV;
  } else {
    if (mmtype != static_cast<unsigned short>(pending_mmtype_ + 1)) {
      dbg("<TL2Layer::%s> Other CNF received or ERROR.CNF with bad seq num", "Handle_Receive");
      return;
    }
    if (id != msg_id_) {
      // The answer to the previous request, arriving after it timed out
      // (255 precedes 0).
      if (msg_id_ == static_cast<unsigned char>(id + 1)) {
        dbg("<TL2Layer::%s> CNF_BAD_SEQUENCE msg_id anterior: mmtype:%.4x msg_id:%d", "Handle_Receive",
            mmtype, id);
        return;
      }
      dbg("<TL2Layer::%s> CNF_BAD_SEQUENCE msg_id: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype, id);
      FailAttempt(CNF_BAD_SEQUENCE);
      return;
    }
    dbg("<TL2Layer::%s> PROPERLY_CNF_RECV: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype, id);
    status_ = PROPERLY_CNF_RECV;
  }

  response_ = pkt;
  ++msg_id_;
  in_progress_ = false;  // answered: duplicates no longer concern the sender
  wait_.wake_up();
}

bool TL2Layer::Handle_EncryptedPayload(TRxPacket& pkt, unsigned char& msg_id) {
  const unsigned L = pkt.size() >= 2 ? pkt.toTU16(0, 1) : 0;
  if (L == 0 || pkt.size() < L + 6) {
    dbg("<TSTALayer::%s> pkt_len out of range: %d", "Handle_EncryptedPayload", static_cast<int>(L));
    return false;
  }
  pkt.Extract_Header(2);
  const uint32_t crc = crc32_ieee(pkt.ptr(0), static_cast<int32_t>(L));
  msg_id = pkt[0];
  pkt.Extract_Header(1);
  // What follows the L - 1 body bytes: CRC (at least 4 bytes by the check
  // above), then padding.
  const TOctetStream tail = pkt.Extract_Trailer(static_cast<unsigned short>(pkt.size() - (L - 1)));
  const uint32_t rx_crc = tail.toTU32(0, 1);
  if (crc != rx_crc) {
    // A damaged or forged indication reaches no subscriber and is not
    // acknowledged.
    if (isINDpkt(pkt)) {
      dbg("<TL2Layer::%s> IND with bad CRC dropped: mmtype:%.4x", "Handle_EncryptedPayload", pkt.MMTYPE());
      return false;
    }
    dbg("<TL2Layer::%s> BAD_CRC_NOT_IND", "Handle_EncryptedPayload");
    if (in_progress_ && pending_encrypted_) FailAttempt(BAD_CRC_NOT_IND);
    return false;
  }
  return true;
}

bool TL2Layer::isINDpkt(TRxPacket& pkt) {
  return wire::IsIndication(pkt.MMTYPE());
}

void TL2Layer::CRCAndPadding(TTxPacket& pkt) {
  const unsigned short L = pkt.size();
  const uint32_t crc = crc32_ieee(pkt.ptr(0), L);
  pkt.Add_Header(static_cast<unsigned short>(L));
  pkt.Add_Trailer(static_cast<unsigned int>(crc));
  // Whole cipher blocks, and never fewer than 16 bytes of padding.
  const unsigned rem = (L + 6u) % 16u;
  const unsigned short P = static_cast<unsigned short>(rem == 0 ? 16 : 32 - rem);
  unsigned char pad[32];
  if (RAND_bytes(pad, P) != 1) RVL_FATAL("RAND_bytes");
  pkt.Add_Trailer(TOctetStream(pad, P));
}

void TL2Layer::Padding(TTxPacket& pkt) {
  if (pkt.size() <= 37) pkt.Add_Trailer(TOctetStream(static_cast<unsigned short>(38 - pkt.size())));
}

void TL2Layer::CustomACK(unsigned char msg_id, unsigned char mmv) {
  dbg("<TL2Layer::%s> msg_id: %.2x", "CustomACK", msg_id);
  TTxPacket ack(wire::msg::IND_ACK.req, wire::msg::IND_ACK.mtype);
  ack.MMV(mmv);
  ack.Add_Header(msg_id);
  if (mmv == 1)
    CRCAndPadding(ack);
  else
    Padding(ack);
  IProtocolLayer* lower = Get_Lower_Layer();
  if (lower != nullptr) lower->Transmit(ack);
  dbg("<TL2Layer::%s> ACK to IND transmitted", "CustomACK");
}

void TL2Layer::NotifyIndication(TRxPacket& pkt) {
  const unsigned short mmtype = pkt.MMTYPE();
  if (!wire::IsIndication(mmtype)) RVL_FATAL("%d", mmtype);
  std::vector<tS_CArray_IND_subscription> subs;
  {
    std::lock_guard<std::mutex> lock(subs_mu_);
    subs = subscribers_;
  }
  for (const tS_CArray_IND_subscription& s : subs)
    s.callback(pkt.size() > 0 ? pkt.ptr(0) : nullptr, pkt.size());
}

void TL2Layer::Subscribe(ravlink_ind_callback cb) {
  dbg("<TL2Layer::%s>", "Subscribe");
  RVL_ASSERT(cb != nullptr);
  std::lock_guard<std::mutex> lock(subs_mu_);
  subscribers_.push_back({cb});
}

void TL2Layer::Unsubscribe(ravlink_ind_callback cb) {
  std::lock_guard<std::mutex> lock(subs_mu_);
  subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(),
                                    [cb](const tS_CArray_IND_subscription& s) { return s.callback == cb; }),
                     subscribers_.end());
}

bool TL2Layer::Get_Response_Message(TRxPacket& out) {
  std::lock_guard<std::mutex> lock(mu_);
  switch (status_) {
    case PROPERLY_CNF_RECV:
    case ERRORCNF_RECV:
      out = response_;
      return true;
    case TIME_OUT:
      return false;
    default:
      RVL_FATAL("%d", status_);
  }
}

std::recursive_mutex& TransactionMutex() {
  static std::recursive_mutex mu;
  return mu;
}

bool ExecTransaction(TTxPacket& req, TRxPacket& cnf) {
  // Checked before the lock: a subscriber callback waiting for it would hold
  // up the receive worker that the lock's owner waits for.
  RVL_ASSERT(!t_in_receive);
  std::lock_guard<std::recursive_mutex> lock(TransactionMutex());
  req.MMV(MMV_used);
  TProtocolStack::GetInstance()->Handle_Transmit(req);
  return TL2Layer::GetInstance()->Get_Response_Message(cnf);
}

bool SetErrorCNFStruct(tS_APL2C_ERROR_CNF* rec, const TRxPacket& cnf) {
  RVL_ASSERT(rec != nullptr);
  ByteReader r(cnf.bytes().data(), cnf.bytes().size());
  rec->Octet0 = r.u8();
  rec->Octet1 = r.u8();
  rec->Word2 = r.u16le();
  if (!r.ok()) {
    *rec = tS_APL2C_ERROR_CNF{};
    return false;
  }
  return true;
}

void Subscribe(ravlink_ind_callback cb) { TL2Layer::GetInstance()->Subscribe(cb); }

void Unsubscribe(ravlink_ind_callback cb) { TL2Layer::GetInstance()->Unsubscribe(cb); }
