// SPDX-License-Identifier: BSD-3-Clause
// The pure protocol functions under the layers: header parse, fragment
// sizes, reassembly with the caller's clock, vendor framing with an injected
// random source, channel-monitor cells, frame acceptance, matching.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/wire/byte_reader.h"
#include "core/wire/byte_writer.h"
#include "core/wire/channel_monitor.h"
#include "core/wire/frame_accept.h"
#include "core/wire/matcher.h"
#include "core/wire/mm_header.h"
#include "core/wire/reassembler.h"
#include "core/wire/vendor_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7i mod 256, so buffers from different seeds differ and their order in a join
// can be seen.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Byte 0 is MMV, bytes 1-2 MMTYPE little-endian, byte 3 fmi (last index in the high nibble, number
// in the low), byte 4 fmsn, then the three-byte OUI. The header needs five bytes, and the OUI all
// three with a last byte of 0x84.
TEST(MmHeaderTest, ParseAndOui) {
  struct Case {
    Bytes in;
    bool header_ok;
    uint16_t mmtype;
    uint8_t last_index, number, fmsn;
    bool oui_ok;
  } const cases[] = {
      {{0x01, 0x5D, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84}, true, 0xA05D, 0, 0, 0, true},
      {{0x02, 0x42, 0xA0, 0x21, 0x07, 0x00, 0x1F, 0x84, 0xAA}, true, 0xA042, 2, 1, 7, true},
      {{0x01, 0x5D, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x85}, true, 0xA05D, 0, 0, 0, false},
      {{0x01, 0x5D, 0xA0, 0x00, 0x00, 0x00, 0x1F}, true, 0xA05D, 0, 0, 0, false},
      {{0x01, 0x5D, 0xA0, 0x00}, false, 0, 0, 0, 0, false},
      {{}, false, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.size());
    ByteReader r(c.in.data(), c.in.size());
    wire::MmHeader h;
    ASSERT_EQ(wire::ParseMmHeader(r, &h), c.header_ok);
    // A refused header leaves no fields to compare.
    if (!c.header_ok) continue;
    EXPECT_EQ(h.mmtype, c.mmtype);
    EXPECT_EQ(h.last_index(), c.last_index);
    EXPECT_EQ(h.number(), c.number);
    EXPECT_EQ(h.fmsn, c.fmsn);
    // ReadOui continues from where ParseMmHeader stopped, at byte 5.
    EXPECT_EQ(wire::ReadOui(r), c.oui_ok);
    uint16_t t = 0;
    // PeekMmtype reads the type without a reader, for any input of at least three bytes.
    EXPECT_TRUE(wire::PeekMmtype(c.in.data(), c.in.size(), &t));
    EXPECT_EQ(t, c.mmtype);
  }
  uint16_t t = 0;
  const uint8_t two[] = {1, 0x71};
  // Two bytes end inside MMTYPE, so there is nothing to peek.
  EXPECT_FALSE(wire::PeekMmtype(two, sizeof two, &t));
}

// The header as sent: the fragmentation layer and discovery both write it.
TEST(MmHeaderTest, WriteGoldenVectors) {
  // frag_info is written low byte first: its low byte is fmi and its high byte fmsn, so 0x1005
  // becomes 05 10.
  struct Case {
    uint8_t mmv;
    uint16_t mmtype;
    uint16_t frag_info;
    bool with_oui;
    Bytes out;
  } const cases[] = {
      {1, 0xA070, 0x0000, true, {0x01, 0x70, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84}},
      {2, 0xA05C, 0x1005, true, {0x02, 0x5C, 0xA0, 0x05, 0x10, 0x00, 0x1F, 0x84}},
      {1, 0xA050, 0x2107, false, {0x01, 0x50, 0xA0, 0x07, 0x21}},
      {1, 0x0014, 0x0000, false, {0x01, 0x14, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmtype);
    ByteWriter w;
    wire::WriteMmHeader(w, c.mmv, c.mmtype, c.frag_info, c.with_oui);
    EXPECT_EQ(w.data(), c.out);
    // What is written reads back the same.
    ByteReader r(w.data().data(), w.size());
    wire::MmHeader h;
    ASSERT_TRUE(wire::ParseMmHeader(r, &h));
    EXPECT_EQ(h.mmv, c.mmv);
    EXPECT_EQ(h.mmtype, c.mmtype);
    // Reading back splits frag_info the same way it was written.
    EXPECT_EQ(h.fmi, c.frag_info & 0xFF);
    EXPECT_EQ(h.fmsn, c.frag_info >> 8);
    EXPECT_EQ(wire::ReadOui(r), c.with_oui);
  }
}

// A first fragment takes at most 1492 bytes and a later one at most 1495, but the last must have
// at least 41. 1493 gives 1452 + 41, not 1492 + 1, and 2988 gives 1492 + 1455 + 41. Zero bytes
// still make one empty fragment.
TEST(FragmentSizesTest, Table) {
  struct Case {
    uint16_t size;
    std::vector<uint16_t> sizes;
  } const cases[] = {
      {0, {0}},
      {1492, {1492}},
      {1493, {1452, 41}},
      {1533, {1492, 41}},
      {1534, {1492, 42}},
      {2987, {1492, 1495}},
      {2988, {1492, 1455, 41}},
      {3028, {1492, 1495, 41}},
      {4520, {1492, 1495, 1492, 41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint16_t> got = wire::FragmentSizes(c.size);
    EXPECT_EQ(got, c.sizes);
    size_t sum = 0;
    for (uint16_t s : got) sum += s;
    // The sizes always add up to the input, so no byte is lost or duplicated.
    EXPECT_EQ(sum, c.size);
  }
}

// One fragment of an indication under fmsn: header fields, body bytes.
struct Frag {
  // last_index and number go into fmi; number 0 marks the first fragment.
  uint8_t last_index, number;
  Bytes body;  // a first fragment starts with the OUI
  // The caller's clock in milliseconds, the only time the reassembler sees.
  int64_t now;
  bool done;
};

// Passing good = false puts 0x85 in place of 0x84 as the OUI's last byte.
Bytes WithOui(const Bytes& b, bool good = true) {
  Bytes o{0x00, 0x1F, static_cast<uint8_t>(good ? 0x84 : 0x85)};
  o.insert(o.end(), b.begin(), b.end());
  return o;
}

// Every fragment uses mmtype 0xA042 and fmsn 9, so each case builds one entry in a fresh
// reassembler. The joined message leaves out the first fragment's OUI, a gap of 2000 ms is
// accepted and 2001 is not, and any fragment out of place discards the entry, leaving none
// pending.
TEST(ReassemblerTest, Sequences) {
  const Bytes a = Pattern(10, 1), b = Pattern(5, 2), c = Pattern(3, 3);
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes o;
    for (const Bytes& p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
  };
  struct Case {
    const char* name;
    std::vector<Frag> frags;
    Bytes whole;  // of the last completed message
    size_t pending;
  } const cases[] = {
      {"in order", {{2, 0, WithOui(a), 0, false}, {2, 1, b, 100, false}, {2, 2, c, 200, true}}, cat({a, b, c}), 0},
      {"each gap just within the time-out",
       {{1, 0, WithOui(a), 0, false}, {1, 1, b, 2000, true}}, cat({a, b}), 0},
      {"a gap past the time-out", {{1, 0, WithOui(a), 0, false}, {1, 1, b, 2001, false}}, {}, 0},
      {"out of order", {{2, 0, WithOui(a), 0, false}, {2, 2, c, 1, false}}, {}, 0},
      {"a later fragment first", {{2, 1, b, 0, false}}, {}, 0},
      {"wrong OUI", {{1, 0, WithOui(a, false), 0, false}, {1, 1, b, 1, false}}, {}, 0},
      {"first fragment without room for the OUI", {{1, 0, {0x00, 0x1F}, 0, false}}, {}, 0},
      {"new first fragment replaces the entry",
       {{1, 0, WithOui(a), 0, false}, {1, 0, WithOui(c), 5, false}, {1, 1, b, 6, true}}, cat({c, b}), 0},
      {"another fragment count", {{2, 0, WithOui(a), 0, false}, {3, 1, b, 1, false}}, {}, 0},
      {"unfinished entry stays", {{2, 0, WithOui(a), 0, false}, {2, 1, b, 1, false}}, {}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    wire::Reassembler ra;
    Bytes whole;
    for (const Frag& f : k.frags) {
      wire::MmHeader h;
      h.mmtype = 0xA042;
      // fmi is built as last_index << 4 | number, so {2, 1} gives 0x21.
      h.fmi = static_cast<uint8_t>(f.last_index << 4 | f.number);
      h.fmsn = 9;
      Bytes out;
      // Feed returns true only on the fragment that completes the message, writing the whole body
      // to out.
      EXPECT_EQ(ra.Feed(h, f.body.data(), f.body.size(), f.now, &out), f.done);
      if (f.done) whole = out;
    }
    EXPECT_EQ(whole, k.whole);
    // Pending counts unfinished entries; each case that fails leaves none.
    EXPECT_EQ(ra.Pending(), k.pending);
  }
}

// fmi 0x10 marks the first of two fragments, so each feed opens an entry under its own fmsn; the
// fmsn 1 entry times out once fmsn 3 arrives, keeping the count at two.
TEST(ReassemblerTest, AbandonedEntriesExpireWhenOthersArrive) {
  wire::Reassembler ra;
  Bytes out;
  const Bytes first = WithOui(Pattern(4, 1));
  wire::MmHeader h;
  h.fmi = 0x10;
  h.fmsn = 1;
  ra.Feed(h, first.data(), first.size(), 0, &out);
  h.fmsn = 2;
  ra.Feed(h, first.data(), first.size(), 1500, &out);
  EXPECT_EQ(ra.Pending(), 2u);
  h.fmsn = 3;
  // At 2001 ms the fmsn 1 entry is 2001 ms old, just past the 2000 ms limit.
  ra.Feed(h, first.data(), first.size(), 2001, &out);  // fmsn 1 is 2001 ms old
  EXPECT_EQ(ra.Pending(), 2u);
}

bool FixedRandom(uint8_t* out, size_t n) {
  // Padding is C0, C1, C2 and so on, so the expected frame is known in advance.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xC0 + i);
  return true;
}
// Simulates a random source that fails.
bool NoRandom(uint8_t*, size_t) { return false; }

TEST(VendorFrameTest, SealGoldenVectorWithInjectedRandom) {
  // Message id 7, body 0..9: L = 11, CRC-32 5F 1B 5A E4, 21 padding bytes.
  Bytes payload{7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes framed;
  ASSERT_TRUE(wire::SealVendor(payload.data(), payload.size(), &FixedRandom, &framed));
  // Two bytes of L, 0B 00 (11, little-endian), then the payload, four CRC bytes, and 31 padding
  // bytes from the random source: 2 + 11 + 4 + 31 = 48, a multiple of 16.
  Bytes expect{0x0B, 0x00, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x5F, 0x1B, 0x5A, 0xE4};
  for (uint8_t i = 0; i < 31; ++i) expect.push_back(static_cast<uint8_t>(0xC0 + i));
  EXPECT_EQ(framed, expect);

  Bytes untouched{1, 2};
  // When the random source fails, SealVendor returns false and does not touch the output vector.
  EXPECT_FALSE(wire::SealVendor(payload.data(), payload.size(), &NoRandom, &untouched));
  EXPECT_EQ(untouched, (Bytes{1, 2}));
}

// Sealed padding is 16 to 31 bytes and makes payload + 6 a multiple of 16: 11 + 6 = 17 pads 31 to
// 48. Clear padding tops the payload up to 38 bytes (11 + 27), and is zero from 38 on.
TEST(VendorFrameTest, PaddingSizes) {
  struct Case {
    size_t payload, seal_pad, clear_pad;
  } const cases[] = {{11, 31, 27}, {10, 16, 28}, {1, 25, 37}, {26, 16, 12}, {27, 31, 11},
                     {37, 21, 1},  {38, 20, 0},  {41, 17, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(wire::SealPadding(c.payload), c.seal_pad);
    EXPECT_EQ((c.payload + 6 + c.seal_pad) % 16, 0u);
    EXPECT_EQ(wire::ClearPadding(c.payload), c.clear_pad);
  }
}

TEST(VendorFrameTest, UnsealTable) {
  Bytes payload{0x21, 0xAA, 0xBB, 0xCC};
  Bytes good;
  ASSERT_TRUE(wire::SealVendor(payload.data(), payload.size(), &FixedRandom, &good));
  Bytes bad_crc = good;
  // Byte 4 is the second body byte, after two L bytes, the id and 0xAA; flipping it breaks only
  // the CRC.
  bad_crc[4] ^= 1;
  // 2 + 4 + 3 ends one byte short of the CRC.
  Bytes short_by_one(good.begin(), good.begin() + 2 + 4 + 3);  // CRC cut
  // Exactly L, payload and CRC: padding is optional.
  Bytes exact(good.begin(), good.begin() + 2 + 4 + 4);         // no padding
  struct Case {
    const char* name;
    Bytes in;
    wire::Unseal status;
    unsigned length;
  } const cases[] = {
      {"good", good, wire::Unseal::kOk, 4},
      {"no padding", exact, wire::Unseal::kOk, 4},
      {"bad CRC", bad_crc, wire::Unseal::kBadCrc, 4},
      {"CRC cut", short_by_one, wire::Unseal::kMalformed, 4},
      {"L zero", {0, 0, 1, 2, 3, 4, 5, 6}, wire::Unseal::kMalformed, 0},
      {"one byte", {4}, wire::Unseal::kMalformed, 0},
      {"empty", {}, wire::Unseal::kMalformed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wire::Unsealed u = wire::UnsealVendor(c.in.data(), c.in.size());
    EXPECT_EQ(u.status, c.status);
    EXPECT_EQ(u.length, c.length);
    // Id, offset and size are checked only when the frame could be parsed; body_offset 3 skips L
    // and the id.
    if (c.status != wire::Unseal::kMalformed) {
      EXPECT_EQ(u.id, 0x21);
      EXPECT_EQ(u.body_offset, 3u);
      EXPECT_EQ(u.body_size, 3u);
    }
  }
}

// The first 490 bytes of input always open the output unchanged. Each later cell's content starts
// after a 32-byte header, and a trailing 31 bytes after the first cell add nothing.
TEST(ChannelMonitorCellsTest, Table) {
  const Bytes first = Pattern(490, 1);
  struct Case {
    const char* name;
    size_t size;
    bool cells;
    size_t joined;
  } const cases[] = {
      {"shorter than the first cell", 489, false, 0},
      {"first cell only", 490, true, 490},
      {"truncated long header", 490 + 31, true, 490},
      {"long header and short content", 490 + 32 + 10, true, 500},
      {"two full cells and a short header", 490 + 32 + 480 + 13, true, 970},
      {"three cells", 490 + 32 + 480 + 13 + 480 + 32 + 1, true, 490 + 480 + 480 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = Pattern(c.size, 1);
    // out starts as {0xEE}: a refused input must leave it as it was, and an accepted one replaces
    // it, since its size then equals joined exactly.
    Bytes out{0xEE};
    ASSERT_EQ(wire::JoinCells(in.data(), in.size(), &out), c.cells);
    if (!c.cells) {
      EXPECT_EQ(out, Bytes{0xEE});
      continue;
    }
    ASSERT_EQ(out.size(), c.joined);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
    if (c.joined > 490) {
      // Content of the second cell starts after its 32-byte header.
      EXPECT_EQ(out[490], in[490 + 32]);
    }
    if (c.joined > 970) {
      EXPECT_EQ(out[970], in[490 + 32 + 480 + 13]);
    }
  }
}

// frame() puts the destination at bytes 0-5, the source at 6-11 and MMTYPE little-endian at 15-16,
// with zeros elsewhere. A frame is accepted from 17 to 1518 bytes, only from sta to host, and the
// discovery reply is refused while the request passes.
TEST(FrameAcceptTest, LengthsTypeAndAddresses) {
  const uint8_t host[6] = {2, 0, 0, 0, 0, 1}, sta[6] = {2, 0, 0, 0, 0, 2};
  auto frame = [&](size_t n, uint16_t mmtype, const uint8_t* dst, const uint8_t* src) {
    Bytes f(n, 0);
    if (n >= 12) {
      memcpy(f.data(), dst, 6);
      memcpy(f.data() + 6, src, 6);
    }
    if (n >= 17) {
      f[15] = static_cast<uint8_t>(mmtype & 0xFF);
      f[16] = static_cast<uint8_t>(mmtype >> 8);
    }
    return f;
  };
  struct Case {
    const char* name;
    Bytes f;
    bool accepted;
  } const cases[] = {
      {"answer", frame(60, 0xA05D, host, sta), true},
      {"shortest", frame(17, 0xA05D, host, sta), true},
      {"too short", frame(16, 0xA05D, host, sta), false},
      {"longest", frame(1518, 0xA05D, host, sta), true},
      {"too long", frame(1519, 0xA05D, host, sta), false},
      {"discovery reply", frame(60, 0xA071, host, sta), false},
      {"discovery request", frame(60, 0xA070, host, sta), true},
      {"from another station", frame(60, 0xA05D, host, host), false},
      {"to another adapter", frame(60, 0xA05D, sta, sta), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_frame_accepted(c.f.data(), static_cast<uint32_t>(c.f.size()), host, sta), c.accepted);
  }
  // A null frame is refused even with a valid length.
  EXPECT_FALSE(raw_frame_accepted(nullptr, 60, host, sta));
}

// A reply matches when its type is the request plus one, its Ethernet type agrees and its id
// equals msg_id. An error confirmation with the same id gives kErrorCnf, the previous id (7 to 6,
// or 0 to 255) is dropped silently, any other id is kBadSequence, and an encrypted request refuses
// a clear reply.
TEST(MatcherTest, Table) {
  using O = wire::Outcome;
  wire::Pending vendor;  // APFW_GET_PARAM at MMV 1, id 7
  vendor.active = true;
  vendor.req = 0xA05C;
  vendor.mtype = 0x8912;
  vendor.encrypted = true;
  vendor.msg_id = 7;
  // Copies of vendor differ in one field each, so each case's outcome comes from that field.
  wire::Pending clear = vendor;
  clear.encrypted = false;
  wire::Pending hpav = vendor;
  hpav.req = 0x0014;
  hpav.mtype = 0x88E1;
  hpav.encrypted = false;
  wire::Pending idle = vendor;
  idle.active = false;
  // 0xA065 is answered by 0xA066, which clear sends as a clear reply and is accepted.
  wire::Pending sniffer = clear;  // the odd request
  sniffer.req = 0xA065;

  // rx builds a received message; bad_crc defaults to false.
  auto rx = [](uint16_t mmtype, uint16_t mtype, uint8_t id, bool sealed, bool bad_crc = false) {
    wire::Received r;
    r.mmtype = mmtype;
    r.mtype = mtype;
    r.id = id;
    r.sealed = sealed;
    r.bad_crc = bad_crc;
    return r;
  };
  struct Case {
    const char* name;
    wire::Pending p;
    wire::Received m;
    O outcome;
  } const cases[] = {
      {"proper", vendor, rx(0xA05D, 0x8912, 7, true), O::kProper},
      {"error confirmation", vendor, rx(0xA069, 0x8912, 7, true), O::kErrorCnf},
      {"error confirmation, other id", vendor, rx(0xA069, 0x8912, 8, true), O::kDrop},
      {"previous id", vendor, rx(0xA05D, 0x8912, 6, true), O::kDrop},
      {"previous id across the wrap", [&] { auto p = vendor; p.msg_id = 0; return p; }(),
       rx(0xA05D, 0x8912, 255, true), O::kDrop},
      {"other id", vendor, rx(0xA05D, 0x8912, 9, true), O::kBadSequence},
      {"other confirmation", vendor, rx(0xA029, 0x8912, 7, true), O::kDrop},
      {"in clear for an encrypted request", vendor, rx(0xA05D, 0x8912, 7, false), O::kDrop},
      {"bad CRC", vendor, rx(0xA05D, 0x8912, 7, false, true), O::kBadCrc},
      {"bad CRC, clear request", clear, rx(0xA05D, 0x8912, 7, false, true), O::kDrop},
      {"bad CRC, nothing pending", idle, rx(0xA05D, 0x8912, 7, false, true), O::kDrop},
      {"bad CRC indication", vendor, rx(0xA012, 0x8912, 7, false, true), O::kDrop},
      {"indication", idle, rx(0xA012, 0x8912, 3, true), O::kIndication},
      {"nothing pending", idle, rx(0xA05D, 0x8912, 7, true), O::kDrop},
      {"standard on the vendor type", hpav, rx(0x0015, 0x8912, 7, false), O::kDrop},
      {"standard", hpav, rx(0x0015, 0x88E1, 7, false), O::kProper},
      {"clear vendor", clear, rx(0xA05D, 0x8912, 7, false), O::kProper},
      {"odd request", sniffer, rx(0xA066, 0x8912, 7, false), O::kProper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A bad CRC is reported only for a pending encrypted request's own confirmation; for a clear
    // request, nothing pending, or an indication it is dropped. Indications pass whether or not
    // anything is pending.
    EXPECT_EQ(wire::Match(c.p, c.m), c.outcome);
  }
}

TEST(ByteWriterTest, LittleAndBigEndian) {
  ByteWriter w;
  w.u8(1);
  w.u16le(0x0302);
  w.u32le(0x07060504);
  w.u16be(0x0809);
  // u24be writes three bytes, most significant first.
  w.u24be(0x0A0B0C);
  w.zeros(2);
  const uint8_t tail[] = {0xEE};
  w.bytes(tail, 1);
  EXPECT_EQ(w.data(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0, 0, 0xEE}));
  ByteReader r(w.data().data(), w.size());
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.u16le(), 0x0302);
  EXPECT_EQ(r.u32le(), 0x07060504u);
  EXPECT_EQ(r.u16be(), 0x0809);
  EXPECT_EQ(r.u24be(), 0x0A0B0Cu);
  // Fifteen bytes were written and twelve read; skip(3) reaches exactly the end, so ok() stays
  // true.
  r.skip(3);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u8(), 0);
  // Reading past the end returns 0 and clears ok(), which callers check after parsing.
  EXPECT_FALSE(r.ok());
}

}  // namespace
