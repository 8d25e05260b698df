// SPDX-License-Identifier: BSD-3-Clause
// What every primitive executor shares: the catalogue rows of the
// primitives, the transaction call, the confirmation cursor and the one runner
// that turns an exchange into a status.
//
// An executor is its request payload and its decode steps:
//
//   TTxPacket req = n3::Request(n3::APCM_NW_INFO);
//   req.Add_Body(arg0);
//   n3::Execute(n3::APCM_NW_INFO, req, result,
//               [](n3::Confirmation& c, tS_APCM_NW_INFO_Result& r) { ...; return c.ok(); });
//
// The decode step fills a copy of the caller's record and returns true when
// the confirmation is acceptable. The copy replaces the record only then, so
// a rejected confirmation (status 3) writes nothing but the status. Memory
// that a decode step allocates is held by a ListBuilder or a unique_ptr and
// handed to the record only after the last check.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/wire/byte_reader.h"
#include "core/n2/l2_layer.h"
#include "core/platform/platform_log.h"
#include "core/packet/protocol_packet.h"
#include "core/wire/catalogue.h"
#include "ravlink.h"

// The call that runs one exchange; ExecTransaction unless replaced. Returns
// the previous one; nullptr restores ExecTransaction. Tests answer requests
// through it without a stack.
using n3_transaction_fn = bool (*)(TTxPacket& req, TRxPacket& cnf);
n3_transaction_fn n3_set_transaction_hook(n3_transaction_fn fn);

namespace n3 {

enum Status : uint32_t {
  kNoCnf = RAVLINK_STATUS_NO_CNF,
  kDecoded = RAVLINK_STATUS_DECODED,
  kErrorCnf = RAVLINK_STATUS_ERROR_CNF,
  kRejected = RAVLINK_STATUS_REJECTED,
};

// APL2C_ERROR.CNF, answers any request.
constexpr uint16_t kMmtypeErrorCnf = wire::msg::APL2C_ERROR_CNF.req;

// Name, request, confirmation, Ethernet type, time-out and attempts of a
// primitive: its catalogue row (n3::APCM_NW_INFO is wire::msg::APCM_NW_INFO).
using Primitive = wire::Message;
using namespace wire::msg;

// An empty request of the primitive; time-out and attempts follow its MMTYPE.
inline TTxPacket Request(const Primitive& p) { return TTxPacket(p.req, p.mtype); }

// Bounds-checked cursor over a confirmation's payload. A read past the end
// yields 0 and clears ok(); decode steps check ok() before committing.
class Confirmation {
 public:
  explicit Confirmation(const TRxPacket& cnf)
      : data_(cnf.ptr(0)), size_(cnf.size()), mmv_(MMV_used), r_(data_, size_) {}

  size_t size() const { return size_; }
  // The library's MMV, which selects some confirmation layouts.
  unsigned char mmv() const { return mmv_; }
  bool ok() const { return r_.ok(); }
  size_t pos() const { return r_.pos(); }
  // Bytes not read yet; 0 once a read has run past the end.
  size_t remaining() const { return r_.remaining(); }

  uint8_t u8() { return r_.u8(); }
  uint16_t u16() { return r_.u16le(); }
  uint32_t u24() { return r_.u24le(); }
  uint32_t u32() { return r_.u32le(); }
  void bytes(void* out, size_t n) { r_.bytes(out, n); }
  void skip(size_t n) { r_.skip(n); }
  // Raw view of the payload (for the trace).
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
  unsigned char mmv_;
  ByteReader r_;
};

// Sends req through the transaction call and classifies the outcome:
// kNoCnf, kErrorCnf (err filled), kRejected (another MMTYPE, or an error
// confirmation too short to decode) or kDecoded (cnf is the primitive's
// confirmation, still to be decoded). err is written only for kErrorCnf.
uint32_t Exchange(const Primitive& p, TTxPacket& req, TRxPacket& cnf, tS_APL2C_ERROR_CNF* err);

template <class Result, class Decode>
void Execute(const Primitive& p, TTxPacket& req, Result* result, Decode&& decode) {
  TRxPacket cnf;
  tS_APL2C_ERROR_CNF err{};
  const uint32_t s = Exchange(p, req, cnf, &err);
  if (s == kErrorCnf) result->error_cnf = err;
  if (s != kDecoded) {
    result->status = s;
    return;
  }
  Confirmation c(cnf);
  // Byte copies: the caller's record may hold indeterminate fields.
  Result copy;
  std::memcpy(&copy, result, sizeof copy);
  if (decode(c, copy) && c.ok()) {
    copy.status = kDecoded;
    std::memcpy(result, &copy, sizeof copy);
  } else {
    result->status = kRejected;
  }
}

// Executors whose confirmation carries nothing to decode.
template <class Result>
void ExecuteStatusOnly(const Primitive& p, TTxPacket& req, Result* result) {
  Execute(p, req, result, [](Confirmation&, Result&) { return true; });
}

// The one-byte result code: exactly 1 byte (at least 1 when the MMV is 2),
// at most max_code.
bool DecodeResultCode(Confirmation& c, unsigned max_code, unsigned int* code);

// n bytes of the confirmation into a new array held by out (none for n = 0);
// false, with nothing allocated, when fewer than n bytes are left.
bool ReadBytes(Confirmation& c, size_t n, std::unique_ptr<unsigned char[]>* out);

// Hex dump of a payload to the debug trace under a title.
void TraceDump(const char* title, const uint8_t* data, size_t n);

template <class T>
T* CheckAlloc(T* p, const char* module, int line) {
  if (p == nullptr) ::error_fatal(module, line, "bad_alloc");
  return p;
}

// Zero-initialised heap node or array; out of memory is fatal and names the
// executor's module.
#define N3_NEW(T) (::n3::CheckAlloc(new (std::nothrow) T(), RVL_MODULE, __LINE__))
#define N3_NEW_ARRAY(T, n) (::n3::CheckAlloc(new (std::nothrow) T[(n)](), RVL_MODULE, __LINE__))

template <class Node>
void FreeList(Node* head) {
  while (head != nullptr) {
    Node* next = head->next;
    delete head;
    head = next;
  }
}

// A list in confirmation order, released by the destructor unless handed
// out; Release frees a whole list (nodes that own memory bring their own).
template <class Node, void (*Release)(Node*) = &FreeList<Node>>
class ListBuilder {
 public:
  ListBuilder() = default;
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;
  ~ListBuilder() { Release(head_); }

  Node* append(Node* n) {
    n->next = nullptr;
    if (head_ == nullptr) {
      head_ = n;
    } else {
      tail_->next = n;
    }
    tail_ = n;
    return n;
  }
  Node* release() {
    Node* h = head_;
    head_ = tail_ = nullptr;
    return h;
  }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

}  // namespace n3
