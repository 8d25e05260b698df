// SPDX-License-Identifier: BSD-3-Clause
// Byte streams and the packets that travel through the layer stack.
//
// Writers are little-endian; readers take a flag: non-zero = little-endian,
// zero = big-endian (used for the OUI and the firmware-transfer fields).
// Positions and sizes are 16-bit: a stream never exceeds 65535 bytes.
//
// Headers taken off the front on the way up only move the stream's start:
// the bytes behind it are not copied again for each layer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/wire/catalogue.h"
#include "core/wire/mm_header.h"

enum : uint16_t {
  MTYPE_HPAV = wire::kEthHpav,   // HomePlug AV standard management messages
  MTYPE_QRVX = wire::kEthVendor,  // vendor management messages
};

class TOctetStream {
 public:
  TOctetStream() = default;
  explicit TOctetStream(unsigned short n);
  TOctetStream(const unsigned char* data, unsigned short len);
  // Copies hold only the bytes from the start on.
  TOctetStream(const TOctetStream& o);
  TOctetStream& operator=(const TOctetStream& o);
  TOctetStream(TOctetStream&& o) noexcept;
  TOctetStream& operator=(TOctetStream&& o) noexcept;

  unsigned short size() const { return static_cast<unsigned short>(bytes_.size() - start_); }
  // Unchecked address of byte pos, for handing the bytes to C APIs.
  unsigned char* ptr(unsigned short pos) { return bytes_.data() + start_ + pos; }
  const unsigned char* ptr(unsigned short pos) const { return bytes_.data() + start_ + pos; }

  unsigned char operator[](unsigned short pos) const;
  void set(unsigned char value, unsigned short pos);

  void push_back(unsigned char v);
  void push_back(unsigned short v);
  void push_back(unsigned int v);
  void push_back(const TOctetStream& s);
  void push_front(unsigned char v);
  void push_front(unsigned short v);
  void push_front(const TOctetStream& s);

  // Inserts the buffer at the front; returns the number of bytes inserted.
  unsigned short fillfromBuffer(const unsigned char* data, unsigned short len);

  TOctetStream pop_front(unsigned short n);
  // Drops n bytes at the front without copying anything.
  void drop_front(unsigned short n);
  TOctetStream pop_back(unsigned short n);
  void reset();

  unsigned short toTU16(unsigned short pos, unsigned char little) const;
  uint64_t GetNBytes(unsigned short pos, unsigned char n, unsigned char little) const;
  uint32_t toTU24(unsigned short pos, unsigned char little) const;
  uint32_t toTU32(unsigned short pos, unsigned char little) const;
  uint64_t toT64(unsigned short pos, unsigned char little) const;

  void debug(const char* label) const;

  // The bytes from the start on (moves them to the front of the buffer once
  // if some were dropped).
  const std::vector<unsigned char>& bytes() const;
  bool operator==(const TOctetStream& o) const;

  // Byte copies made by streams in this process (construction from a
  // buffer, copies, headers taken off): what the receive path costs.
  static uint64_t BytesCopied();

 private:
  mutable std::vector<unsigned char> bytes_;
  mutable unsigned short start_ = 0;
  unsigned short cursor_ = 0;
};

class TProtocolPacket : public TOctetStream {
 public:
  TProtocolPacket() = default;
  TProtocolPacket(unsigned short mmtype, unsigned short mtype);
  TProtocolPacket(unsigned short mmtype, unsigned short mtype, const TOctetStream& body);
  // From captured bytes starting at the Ethernet type field.
  TProtocolPacket(const unsigned char* p, unsigned short len);

  unsigned short MMTYPE() const;
  void MMTYPE(unsigned short v) {
    mmtype_ = v;
    mmtype_set_ = 1;
  }
  bool HasMMTYPE() const { return mmtype_set_ != 0; }
  unsigned char MMV() const { return mmv_; }
  void MMV(unsigned char v) { mmv_ = v; }
  unsigned short MTYPE() const { return mtype_; }
  void MTYPE(unsigned short v) { mtype_ = v; }

 private:
  unsigned char mmtype_set_ = 0;
  unsigned short mmtype_ = 0;
  unsigned char mmv_ = 1;
  unsigned short mtype_ = MTYPE_QRVX;
};

class TTxPacket : public TProtocolPacket {
 public:
  TTxPacket(unsigned short mmtype, unsigned short mtype);
  TTxPacket(unsigned short mmtype, unsigned short mtype, const TOctetStream& body);

  void SetTOandRetries(unsigned short mmtype);
  unsigned short GetTIMEOUT() const { return timeout_; }
  unsigned short GetRetries() const { return retries_; }

  void Add_Header(unsigned char v) { push_front(v); }
  void Add_Header(unsigned short v) { push_front(v); }
  void Add_Header(const TOctetStream& s) { push_front(s); }
  void Add_Body(unsigned char v) { push_back(v); }
  void Add_Body(unsigned short v) { push_back(v); }
  void Add_Body(unsigned int v) { push_back(v); }
  void Add_Body(const TOctetStream& s) { push_back(s); }
  void Add_Trailer(unsigned int v) { push_back(v); }
  void Add_Trailer(const TOctetStream& s) { push_back(s); }

 private:
  unsigned short timeout_ = 200;
  unsigned short retries_ = 5;
};

class TRxPacket : public TProtocolPacket {
 public:
  TRxPacket() = default;
  TRxPacket(const unsigned char* p, unsigned short len) : TProtocolPacket(p, len) {}
  // A captured frame from its Ethernet type on: the management header is
  // read here, once, and the layers above take its fields from the packet
  // (MMTYPE and MMV are set only when the frame is long enough to hold the
  // whole header).
  static TRxPacket FromFrame(const unsigned char* p, unsigned short len);

  TOctetStream Extract_Header(unsigned short n) { return pop_front(n); }
  void Drop_Header(unsigned short n) { drop_front(n); }
  TOctetStream Extract_Trailer(unsigned short n) { return pop_back(n); }
  void Add_Fragment(const TOctetStream& s) { push_back(s); }

  unsigned char Encrypted() const { return encrypted_; }
  void Encrypted(unsigned char v) { encrypted_ = v; }

  // The management header as read from the frame, when it was whole.
  bool HasHeader() const { return has_header_; }
  const wire::MmHeader& Header() const { return header_; }

 private:
  unsigned char encrypted_ = 1;
  bool has_header_ = false;
  wire::MmHeader header_;
};

// Time-out (ms) and number of transmissions for a request MMTYPE, from the
// wire catalogue.
struct TimeoutRetries {
  unsigned short timeout_ms;
  unsigned short retries;
};
TimeoutRetries timeout_and_retries_for(unsigned short mmtype);
