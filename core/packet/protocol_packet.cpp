#define RVL_MODULE "core/packet/protocol_packet"
#include "core/packet/protocol_packet.h"

#include "core/platform/platform_log.h"

TOctetStream::TOctetStream(unsigned short n) : bytes_(n, 0) {}

TOctetStream::TOctetStream(const unsigned char* data, unsigned short len) {
  fillfromBuffer(data, len);
}

unsigned char TOctetStream::operator[](unsigned short pos) const {
  RVL_ASSERT(pos < bytes_.size());
  return bytes_[pos];
}

void TOctetStream::set(unsigned char value, unsigned short pos) {
  RVL_ASSERT(pos < bytes_.size());
  bytes_[pos] = value;
}

void TOctetStream::push_back(unsigned char v) { bytes_.push_back(v); }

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
  bytes_.insert(bytes_.end(), s.bytes_.begin(), s.bytes_.end());
}

void TOctetStream::push_front(unsigned char v) { bytes_.insert(bytes_.begin(), v); }

void TOctetStream::push_front(unsigned short v) {
  // High byte first at the front, then the low byte: reads little-endian.
  bytes_.insert(bytes_.begin(), static_cast<unsigned char>(v >> 8));
  bytes_.insert(bytes_.begin(), static_cast<unsigned char>(v & 0xFF));
}

void TOctetStream::push_front(const TOctetStream& s) {
  bytes_.insert(bytes_.begin(), s.bytes_.begin(), s.bytes_.end());
}

unsigned short TOctetStream::fillfromBuffer(const unsigned char* data, unsigned short len) {
  if (len == 0) return 0;
  bytes_.insert(bytes_.begin() + cursor_, data, data + len);
  cursor_ = static_cast<unsigned short>(cursor_ + len);
  return len;
}

TOctetStream TOctetStream::pop_front(unsigned short n) {
  RVL_ASSERT(n <= bytes_.size());
  TOctetStream out;
  out.bytes_.assign(bytes_.begin(), bytes_.begin() + n);
  RVL_ASSERT(out.bytes_.size() == n);
  std::vector<unsigned char>(bytes_.begin() + n, bytes_.end()).swap(bytes_);
  cursor_ = 0;
  return out;
}

TOctetStream TOctetStream::pop_back(unsigned short n) {
  RVL_ASSERT(n <= bytes_.size());
  TOctetStream out;
  out.bytes_.assign(bytes_.end() - n, bytes_.end());
  RVL_ASSERT(out.bytes_.size() == n);
  std::vector<unsigned char>(bytes_.begin(), bytes_.end() - n).swap(bytes_);
  cursor_ = 0;
  return out;
}

void TOctetStream::reset() {
  std::vector<unsigned char>().swap(bytes_);
  cursor_ = 0;
}

unsigned short TOctetStream::toTU16(unsigned short pos, unsigned char little) const {
  RVL_ASSERT(!bytes_.empty());
  RVL_ASSERT(bytes_.size() >= 2 && pos <= bytes_.size() - 2);
  if (little) return static_cast<unsigned short>(bytes_[pos] + 256 * bytes_[pos + 1]);
  return static_cast<unsigned short>(256 * bytes_[pos] + bytes_[pos + 1]);
}

uint64_t TOctetStream::GetNBytes(unsigned short pos, unsigned char n, unsigned char little) const {
  RVL_ASSERT(!bytes_.empty());
  RVL_ASSERT(n <= bytes_.size());
  RVL_ASSERT(pos <= bytes_.size() - n);
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned idx = little ? pos + n - 1 - i : pos + i;
    v = (v << 8) + bytes_[idx];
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
  dbg("capacity: %d  size: %d", static_cast<int>(bytes_.capacity()), static_cast<int>(bytes_.size()));
}

TProtocolPacket::TProtocolPacket(unsigned short mmtype, unsigned short mtype)
    : mmtype_set_(1), mmtype_(mmtype), mtype_(mtype) {}

TProtocolPacket::TProtocolPacket(unsigned short mmtype, unsigned short mtype, const TOctetStream& body)
    : TOctetStream(body), mmtype_set_(1), mmtype_(mmtype), mtype_(mtype) {}

TProtocolPacket::TProtocolPacket(const unsigned char* p, unsigned short len) {
  // Callers pass at least the two Ethernet type bytes.
  mtype_ = (len >= 2 && ((p[0] << 8) | p[1]) == MTYPE_HPAV) ? MTYPE_HPAV : MTYPE_QRVX;
  if (len > 2) fillfromBuffer(p + 2, static_cast<unsigned short>(len - 2));
}

unsigned short TProtocolPacket::MMTYPE() const {
  RVL_ASSERT(mmtype_set_);
  return mmtype_;
}

TimeoutRetries timeout_and_retries_for(unsigned short mmtype) {
  const wire::TimeoutAttempts t = wire::TimeoutFor(mmtype);
  return {t.timeout_ms, t.attempts};
}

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
