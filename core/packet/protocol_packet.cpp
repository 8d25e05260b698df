// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/packet/protocol_packet"
#include "core/packet/protocol_packet.h"

#include <algorithm>
#include <atomic>

#include "core/platform/platform_log.h"

namespace {
// Total bytes copied by every stream; relaxed ordering is enough because nothing else depends on
// this counter.
std::atomic<uint64_t> g_bytes_copied{0};
void count_copy(size_t n) { g_bytes_copied.fetch_add(n, std::memory_order_relaxed); }
}  // namespace

uint64_t TOctetStream::BytesCopied() { return g_bytes_copied.load(std::memory_order_relaxed); }

TOctetStream::TOctetStream(unsigned short n) : bytes_(n, 0) {}

TOctetStream::TOctetStream(const unsigned char* data, unsigned short len) {
  fillfromBuffer(data, len);
}

// The copy holds only the bytes from o's start on, so its own start_ stays 0 while the cursor is
// kept.
TOctetStream::TOctetStream(const TOctetStream& o)
    : bytes_(o.bytes_.begin() + o.start_, o.bytes_.end()), cursor_(o.cursor_) {
  count_copy(bytes_.size());
}

TOctetStream& TOctetStream::operator=(const TOctetStream& o) {
  if (this != &o) {
    bytes_.assign(o.bytes_.begin() + o.start_, o.bytes_.end());
    start_ = 0;
    cursor_ = o.cursor_;
    count_copy(bytes_.size());
  }
  return *this;
}

// The whole buffer moves, so start_ carries over unchanged; the source is left as an empty stream.
TOctetStream::TOctetStream(TOctetStream&& o) noexcept
    : bytes_(std::move(o.bytes_)), start_(o.start_), cursor_(o.cursor_) {
  o.bytes_.clear();
  o.start_ = 0;
  o.cursor_ = 0;
}

TOctetStream& TOctetStream::operator=(TOctetStream&& o) noexcept {
  if (this != &o) {
    bytes_ = std::move(o.bytes_);
    start_ = o.start_;
    cursor_ = o.cursor_;
    o.bytes_.clear();
    o.start_ = 0;
    o.cursor_ = 0;
  }
  return *this;
}

// Erases the dropped prefix so the returned vector begins at the stream's start. This invalidates
// pointers taken earlier from ptr(); mutable members let a const call do it.
const std::vector<unsigned char>& TOctetStream::bytes() const {
  if (start_ != 0) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + start_);
    start_ = 0;
  }
  return bytes_;
}

// The size check comes first so std::equal never reads past the end of o.
bool TOctetStream::operator==(const TOctetStream& o) const {
  return size() == o.size() && std::equal(bytes_.begin() + start_, bytes_.end(), o.bytes_.begin() + o.start_);
}

unsigned char TOctetStream::operator[](unsigned short pos) const {
  RVL_ASSERT(pos < size());
  return bytes_[start_ + pos];
}

void TOctetStream::set(unsigned char value, unsigned short pos) {
  RVL_ASSERT(pos < size());
  bytes_[start_ + pos] = value;
}

void TOctetStream::push_back(unsigned char v) { bytes_.push_back(v); }

// Low byte first: 0x1234 is stored as 34 12.
void TOctetStream::push_back(unsigned short v) {
  bytes_.push_back(static_cast<unsigned char>(v & 0xFF));
  bytes_.push_back(static_cast<unsigned char>(v >> 8));
}

void TOctetStream::push_back(unsigned int v) {
  bytes_.push_back(static_cast<unsigned char>(v & 0xFF));
  bytes_.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  bytes_.push_back(static_cast<unsigned char>((v >> 16) & 0xFF));
  bytes_.push_back(static_cast<unsigned char>(v >> 24));
}

void TOctetStream::push_back(const TOctetStream& s) {
  bytes_.insert(bytes_.end(), s.bytes_.begin() + s.start_, s.bytes_.end());
  count_copy(s.size());
}

// Inserting at start_ rather than at 0 keeps dropped bytes behind the start.
void TOctetStream::push_front(unsigned char v) { bytes_.insert(bytes_.begin() + start_, v); }

void TOctetStream::push_front(unsigned short v) {
  // High byte first at the front, then the low byte: reads little-endian.
  bytes_.insert(bytes_.begin() + start_, static_cast<unsigned char>(v >> 8));
  // This second insert lands before the first, so 0x1234 ends up as 34 12.
  bytes_.insert(bytes_.begin() + start_, static_cast<unsigned char>(v & 0xFF));
}

void TOctetStream::push_front(const TOctetStream& s) {
  bytes_.insert(bytes_.begin() + start_, s.bytes_.begin() + s.start_, s.bytes_.end());
  count_copy(s.size());
}

// Inserts at start_ plus cursor_ and then advances the cursor, so successive fills come out in
// order. Filling 3 bytes and then 2 puts the second block at offset 3. drop_front and pop_back
// reset the cursor, so the next fill goes to the front.
unsigned short TOctetStream::fillfromBuffer(const unsigned char* data, unsigned short len) {
  if (len == 0) return 0;
  bytes_.insert(bytes_.begin() + start_ + cursor_, data, data + len);
  cursor_ = static_cast<unsigned short>(cursor_ + len);
  count_copy(len);
  return len;
}

// Copies the first n bytes out; after that only start_ moves, and the remaining bytes are not
// moved.
TOctetStream TOctetStream::pop_front(unsigned short n) {
  RVL_ASSERT(n <= size());
  TOctetStream out;
  out.bytes_.assign(bytes_.begin() + start_, bytes_.begin() + start_ + n);
  RVL_ASSERT(out.bytes_.size() == n);
  count_copy(n);
  drop_front(n);
  return out;
}

// Costs no copy: the dropped bytes stay in the vector until bytes(), a copy or reset.
void TOctetStream::drop_front(unsigned short n) {
  RVL_ASSERT(n <= size());
  start_ = static_cast<unsigned short>(start_ + n);
  cursor_ = 0;
}

// The tail always ends at the vector's end, so a resize removes it.
TOctetStream TOctetStream::pop_back(unsigned short n) {
  RVL_ASSERT(n <= size());
  TOctetStream out;
  out.bytes_.assign(bytes_.end() - n, bytes_.end());
  RVL_ASSERT(out.bytes_.size() == n);
  count_copy(n);
  bytes_.resize(bytes_.size() - n);
  cursor_ = 0;
  return out;
}

void TOctetStream::reset() {
  // Swapping with an empty vector also frees its capacity, which clear() would keep.
  std::vector<unsigned char>().swap(bytes_);
  start_ = 0;
  cursor_ = 0;
}

// Bytes 34 12 read as 0x1234 when little is non-zero and as 0x3412 when it is zero.
unsigned short TOctetStream::toTU16(unsigned short pos, unsigned char little) const {
  RVL_ASSERT(size() != 0);
  RVL_ASSERT(size() >= 2 && pos <= size() - 2);
  const unsigned char* p = ptr(pos);
  if (little) return static_cast<unsigned short>(p[0] + 256 * p[1]);
  return static_cast<unsigned short>(256 * p[0] + p[1]);
}

// For little-endian the loop walks from the last byte back to the first. With bytes 01 02 03 and n
// = 3, little gives 0x030201 and big gives 0x010203. At most 8 bytes fit the result.
uint64_t TOctetStream::GetNBytes(unsigned short pos, unsigned char n, unsigned char little) const {
  RVL_ASSERT(size() != 0);
  RVL_ASSERT(n <= size());
  RVL_ASSERT(pos <= size() - n);
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned idx = little ? pos + n - 1 - i : pos + i;
    v = (v << 8) + bytes_[start_ + idx];
  }
  return v;
}

uint32_t TOctetStream::toTU24(unsigned short pos, unsigned char little) const {
  return static_cast<uint32_t>(GetNBytes(pos, 3, little));
}

uint32_t TOctetStream::toTU32(unsigned short pos, unsigned char little) const {
  return static_cast<uint32_t>(GetNBytes(pos, 4, little));
}

uint64_t TOctetStream::toT64(unsigned short pos, unsigned char little) const {
  return GetNBytes(pos, 8, little);
}

void TOctetStream::debug(const char* label) const {
  dbg("%s:", label);
  dbg("capacity: %d  size: %d", static_cast<int>(bytes_.capacity()), static_cast<int>(size()));
}

// Marks MMTYPE as set, so MMTYPE() can be read without its assertion failing.
TProtocolPacket::TProtocolPacket(unsigned short mmtype, unsigned short mtype)
    : mmtype_set_(1), mmtype_(mmtype), mtype_(mtype) {}

TProtocolPacket::TProtocolPacket(unsigned short mmtype, unsigned short mtype, const TOctetStream& body)
    : TOctetStream(body), mmtype_set_(1), mmtype_(mmtype), mtype_(mtype) {}

// The two type bytes are compared big-endian with MTYPE_HPAV; any other value counts as a vendor
// frame. The bytes after them are filled into the stream.
TProtocolPacket::TProtocolPacket(const unsigned char* p, unsigned short len) {
  // Callers pass at least the two Ethernet type bytes.
  mtype_ = (len >= 2 && ((p[0] << 8) | p[1]) == MTYPE_HPAV) ? MTYPE_HPAV : MTYPE_QRVX;
  if (len > 2) fillfromBuffer(p + 2, static_cast<unsigned short>(len - 2));
}

// When the header does not parse, MMTYPE stays unset and MMV keeps its default, so a later
// MMTYPE() call asserts.
TRxPacket TRxPacket::FromFrame(const unsigned char* p, unsigned short len) {
  TRxPacket pkt(p, len);
  ByteReader r(pkt.ptr(0), pkt.size());
  wire::MmHeader h;
  if (wire::ParseMmHeader(r, &h)) {
    pkt.header_ = h;
    pkt.has_header_ = true;
    pkt.MMTYPE(h.mmtype);
    pkt.MMV(h.mmv);
  }
  return pkt;
}

// Asserts when neither a constructor nor the setter gave a value.
unsigned short TProtocolPacket::MMTYPE() const {
  RVL_ASSERT(mmtype_set_);
  return mmtype_;
}

// The catalogue's attempt count becomes the retry count.
TimeoutRetries timeout_and_retries_for(unsigned short mmtype) {
  const wire::TimeoutAttempts t = wire::TimeoutFor(mmtype);
  return {t.timeout_ms, t.attempts};
}

// Replaces the 200 ms and 5 retries defaults with the catalogue's values for this MMTYPE.
TTxPacket::TTxPacket(unsigned short mmtype, unsigned short mtype) : TProtocolPacket(mmtype, mtype) {
  SetTOandRetries(mmtype);
}

TTxPacket::TTxPacket(unsigned short mmtype, unsigned short mtype, const TOctetStream& body)
    : TProtocolPacket(mmtype, mtype, body) {
  SetTOandRetries(mmtype);
}

void TTxPacket::SetTOandRetries(unsigned short mmtype) {
  TimeoutRetries tr = timeout_and_retries_for(mmtype);
  timeout_ = tr.timeout_ms;
  retries_ = tr.retries;
}
