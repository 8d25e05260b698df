// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n2/l2_layer"
#include "core/n2/l2_layer.h"

#include <sys/random.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <new>

#include "core/wire/byte_reader.h"
#include "core/platform/adapter_lock.h"
#include "core/platform/platform_log.h"
#include "core/wire/ravlink_crypt.h"
#include "core/wire/catalogue.h"
#include "core/wire/matcher.h"
#include "core/wire/vendor_frame.h"

// The MMV the library sends its requests with (ravlink_set_mmv).
extern "C" {
unsigned char MMV_used = 1;
}

namespace {

std::atomic<TL2Layer*> g_l2{nullptr};

// True while this thread processes a received packet (and so possibly runs
// subscriber callbacks).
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

// A random first id per process: a late answer to another program's
// timed-out request then rarely carries the id this one waits for.
TL2Layer::TL2Layer() {
  unsigned char id = 0;
  if (getrandom(&id, 1, GRND_NONBLOCK) != 1)
    id = static_cast<unsigned char>(std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid());
  msg_id_ = id;
}
TL2Layer::~TL2Layer() = default;

uint32_t TL2Layer::WaitMs(unsigned short timeout_ms) const {
  const uint32_t ms = wait_override_ms_.load();
  return ms != 0 ? ms : timeout_ms;
}

void TL2Layer::SetWaitOverride(uint32_t ms) { wait_override_ms_.store(ms); }

void TL2Layer::SetLateAnswerWait(std::chrono::milliseconds wait) { late_answer_wait_ms_.store(wait.count()); }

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
    // Drop wake-ups left by the previous transaction. One posted after its
    // answer was stored may still come later: the wait below finds no
    // outcome then and goes on waiting.
    while (wait_.wait(0) == 1) {
    }
    pending_mmtype_ = mmtype;
    pending_mtype_ = pkt.MTYPE();
    pending_encrypted_ = pkt.MTYPE() == MTYPE_QRVX && pkt.MMV() == 1;
    status_ = TIME_OUT;
    in_progress_ = true;
    id = msg_id_;
  }
  // Before the first transmission: the answer may come at once.
  lower->Await(wire::ExpectedCnf(mmtype));
  struct AwaitNothing {
    IProtocolLayer* lower;
    ~AwaitNothing() { lower->Await(0); }
  } await_nothing{lower};

  pkt.Add_Header(id);
  if (pkt.MTYPE() == MTYPE_QRVX && pkt.MMV() == 1)
    CRCAndPadding(pkt);
  else
    Padding(pkt);

  unsigned attempts = pkt.GetRetries() & 0xFF;
  if (attempts == 0) attempts = 1;
  const std::chrono::milliseconds period(WaitMs(pkt.GetTIMEOUT()));
  unsigned sent = 0;
  bool answered = false;

  while (!answered) {
    dbg("<TL2Layer::%s> Sending REQ primitive: retries:%d mmtype:%.4x msg_id is '%d' ", "Transmit",
        static_cast<int>(attempts), mmtype, id);
    TTxPacket copy(pkt);  // lower layers rewrite the packet in place
    lower->Transmit(copy);
    ++sent;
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

      // The receiving thread lets go of mu_ before it wakes this one.
      std::lock_guard<std::mutex> lock(mu_);
      // Checked after a time-out too: an answer stored between the time-out
      // and this lock still completes the transaction (msg_id already moved).
      if (status_ == PROPERLY_CNF_RECV || status_ == ERRORCNF_RECV) {
        in_progress_ = false;
        answered = true;
        if (sent > 1 && pending_mtype_ == MTYPE_QRVX) {
          late_id_ = id;
          late_expected_ = sent - 1;
        }
        break;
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
  AwaitLateAnswers(period);
}

// A station answers every copy of a request it received, so a request sent
// more than once leaves answers in flight after the first one. Message ids
// are one byte and start anywhere in each program: the program that takes
// the adapter next may be using this id and would take such an answer for
// its own. The adapter stays held until they are in, briefly.
void TL2Layer::AwaitLateAnswers(std::chrono::milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + std::min(period, std::chrono::milliseconds(late_answer_wait_ms_.load()));
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (late_expected_ == 0) return;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
    wait_.wait(static_cast<uint32_t>(ms.count()));
  }
  std::lock_guard<std::mutex> lock(mu_);
  late_expected_ = 0;
}

void TL2Layer::FailAttempt(int status) {
  status_ = status;
  response_.reset();
}

void TL2Layer::Handle_Receive(TRxPacket& pkt) {
  ReceiveScope scope;

  if (!pkt.HasMMTYPE()) {
    dbg("<TL2Layer::%s> packet without MMTYPE dropped", "Handle_Receive");
    return;
  }
  const unsigned short mmtype = pkt.MMTYPE();
  const unsigned char mmv = pkt.MMV();
  const unsigned short mtype = pkt.MTYPE();
  dbg("<TL2Layer::%s> mmtype: %.4x - mmv: %.2x", "Handle_Receive", mmtype, mmv);

  if (mmtype < wire::kLowestMmtype || mmtype > wire::kHighestMmtype) {
    dbg("<TL2Layer::%s> MMTYPE Out of range: %.4x", "Handle_Receive", mmtype);
    return;
  }

  if (mmtype == wire::msg::APCHANNEL_MONITOR_IND.req) {
    dbg("<TL2Layer::%s> APCHANNEL_MONITOR_IND received", "Handle_Receive");
    // Message id, then one byte this layer does not interpret.
    ByteReader r(pkt.ptr(0), pkt.size());
    const unsigned char id = r.u8();
    r.skip(1);
    if (!r.ok()) {
      dbg("<TL2Layer::%s> APCHANNEL_MONITOR_IND too short: %d bytes", "Handle_Receive", pkt.size());
      return;
    }
    pkt.Extract_Header(static_cast<unsigned short>(r.pos()));
    dbg("\t msg_id: %x", id);
    CustomACK(id, mmv);
    NotifyIndication(pkt);
    return;
  }

  wire::Received rx;
  rx.mmtype = mmtype;
  rx.mtype = mtype;
  if (mtype == MTYPE_QRVX && mmv == 1) {
    const wire::Unsealed u = wire::UnsealVendor(pkt.ptr(0), pkt.size());
    if (u.status == wire::Unseal::kMalformed) {
      dbg("<TSTALayer::%s> pkt_len out of range: %d", "Handle_EncryptedPayload", static_cast<int>(u.length));
      return;
    }
    rx.id = u.id;
    rx.sealed = u.status == wire::Unseal::kOk;
    rx.bad_crc = u.status == wire::Unseal::kBadCrc;
    if (rx.sealed) {
      // Keeps the body only: framing, CRC and padding go.
      pkt.Extract_Header(static_cast<unsigned short>(u.body_offset));
      pkt.Extract_Trailer(static_cast<unsigned short>(pkt.size() - u.body_size));
    }
  } else if (mtype == MTYPE_HPAV) {
    // Standard messages carry no message id: set to the pending one below.
  } else {
    ByteReader r(pkt.ptr(0), pkt.size());
    rx.id = r.u8();
    if (!r.ok()) {
      dbg("<TL2Layer::%s> no msg_id: mmtype:%.4x", "Handle_Receive", mmtype);
      return;
    }
    pkt.Extract_Header(static_cast<unsigned short>(r.pos()));
  }

  // Confirmations are judged under mu_; the waiting caller is woken once it
  // is released, and indications are acknowledged and handed on without it,
  // so a slow subscriber never holds up a confirmation.
  wire::Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (mtype == MTYPE_HPAV) rx.id = msg_id_;
    wire::Pending pending;
    pending.active = in_progress_;
    pending.req = pending_mmtype_;
    pending.mtype = pending_mtype_;
    pending.encrypted = pending_encrypted_;
    pending.msg_id = msg_id_;
    outcome = wire::Match(pending, rx);

    switch (outcome) {
      case wire::Outcome::kIndication:
        break;
      case wire::Outcome::kBadCrc:
        dbg("<TL2Layer::%s> BAD_CRC_NOT_IND", "Handle_EncryptedPayload");
        FailAttempt(BAD_CRC_NOT_IND);
        break;
      case wire::Outcome::kBadSequence:
        dbg("<TL2Layer::%s> CNF_BAD_SEQUENCE msg_id: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype, rx.id);
        FailAttempt(CNF_BAD_SEQUENCE);
        break;
      case wire::Outcome::kDrop:
        if (late_expected_ != 0 && !in_progress_ && rx.id == late_id_ && mtype == pending_mtype_ &&
            mmtype == wire::ExpectedCnf(pending_mmtype_)) {
          --late_expected_;
          dbg("<TL2Layer::%s> late answer to an earlier copy: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype,
              rx.id);
          break;  // wakes the sender that holds the adapter for it
        }
        if (!trace_enabled()) return;
        if (rx.bad_crc) {
          dbg("<TL2Layer::%s> %s with bad CRC dropped: mmtype:%.4x", "Handle_EncryptedPayload",
              wire::IsIndication(mmtype) ? "IND" : "BAD_CRC_NOT_IND", mmtype);
        } else if (!in_progress_) {
          dbg("<TL2Layer::%s> CNF without pending request: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype,
              rx.id);
        } else if (mtype != pending_mtype_ || (pending_encrypted_ && !rx.sealed)) {
          dbg("<TL2Layer::%s> CNF on another channel dropped: mmtype:%.4x mtype:%.4x mmv:%d msg_id:%d",
              "Handle_Receive", mmtype, mtype, mmv, rx.id);
        } else if (mmtype == wire::ExpectedCnf(pending_mmtype_) && !wire::IsErrorConfirmation(mmtype)) {
          dbg("<TL2Layer::%s> CNF_BAD_SEQUENCE msg_id anterior: mmtype:%.4x msg_id:%d", "Handle_Receive",
              mmtype, rx.id);
        } else {
          dbg("<TL2Layer::%s> Other CNF received or ERROR.CNF with bad seq num", "Handle_Receive");
        }
        return;
      case wire::Outcome::kErrorCnf:
      case wire::Outcome::kProper:
        if (outcome == wire::Outcome::kErrorCnf) {
          dbg("<TL2Layer::%s> ERRORCNF_RECV", "Handle_Receive");
          status_ = ERRORCNF_RECV;
        } else {
          dbg("<TL2Layer::%s> PROPERLY_CNF_RECV: mmtype:%.4x msg_id:%d", "Handle_Receive", mmtype, rx.id);
          status_ = PROPERLY_CNF_RECV;
        }
        response_ = std::move(pkt);  // the packet ends here: no copy
        ++msg_id_;
        in_progress_ = false;  // answered: duplicates no longer concern the sender
        break;
    }
  }

  if (outcome == wire::Outcome::kIndication) {
    dbg("<TL2Layer::%s> IND received", "Handle_Receive");
    CustomACK(rx.id, mmv);
    NotifyIndication(pkt);
    return;
  }
  wait_.wake_up();
}

void TL2Layer::CRCAndPadding(TTxPacket& pkt) {
  std::vector<uint8_t> framed;
  if (!wire::SealVendor(pkt.ptr(0), pkt.size(), &wire::SystemRandom, &framed)) RVL_FATAL("RAND_bytes");
  pkt.reset();
  pkt.fillfromBuffer(framed.data(), static_cast<unsigned short>(framed.size()));
}

void TL2Layer::Padding(TTxPacket& pkt) {
  const size_t n = wire::ClearPadding(pkt.size());
  if (n != 0) pkt.Add_Trailer(TOctetStream(static_cast<unsigned short>(n)));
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

namespace {
// Nesting of TransactionLock; only the holder of TransactionMutex touches it.
int g_transaction_depth = 0;
}  // namespace

TransactionLock::TransactionLock(std::chrono::steady_clock::duration budget) : lock_(TransactionMutex()) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  outermost_ = g_transaction_depth == 0;
  held_ = !outermost_ || platform::AdapterLock::Instance().Acquire(deadline);
  if (held_) ++g_transaction_depth;
}

TransactionLock::~TransactionLock() {
  if (!held_) return;
  --g_transaction_depth;
  if (outermost_) platform::AdapterLock::Instance().Release();
}

bool ExecTransaction(TTxPacket& req, TRxPacket& cnf) {
  // Checked before the lock: a subscriber callback waiting for it would hold
  // up the receive worker that the lock's owner waits for.
  RVL_ASSERT(!t_in_receive);
  const unsigned attempts = std::max(1u, static_cast<unsigned>(req.GetRetries() & 0xFF));
  TransactionLock lock(std::chrono::milliseconds(req.GetTIMEOUT()) * attempts);
  if (!lock.held()) {
    dbg("<ExecTransaction> mmtype %.4x not sent: another program kept the adapter for the whole time-out",
        req.MMTYPE());
    return false;
  }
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
