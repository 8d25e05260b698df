// SPDX-License-Identifier: BSD-3-Clause
// Frame codec of the station simulator. Written independently of the
// library's layers so that the simulator can catch their mistakes; it only
// shares the key derivation and the CRC-32 with the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

constexpr uint16_t kEtherHpav = 0x88E1;    // HomePlug AV standard messages
constexpr uint16_t kEtherVendor = 0x8912;  // vendor messages
constexpr uint8_t kOui[3] = {0x00, 0x1F, 0x84};

// Vendor message types the simulator knows.
enum : uint16_t {
  kAuthorizeInd = 0xA012,
  kSetKeyReq = 0xA018,
  kStaRestartReq = 0xA020,
  kNwInfoReq = 0xA028,
  kApNwStatsReq = 0xA02C,
  kLinkStatsReq = 0xA030,
  kChannelMonitorInd = 0xA042,
  kUpgradeReq = 0xA050,
  kFactoryResetReq = 0xA054,
  kSetParamReq = 0xA058,
  kGetParamReq = 0xA05C,
  kErrorCnf = 0xA069,
  kIndAck = 0xA06F,
  kDiscoveryReq = 0xA070,
  kDiscoveryCnf = 0xA071,
  kTr069ToneInfoReq = 0xA090,
  kTr069StatsReq = 0xA094,
  kCcDiscoverListReq = 0x0014,
  kCmNwStatsReq = 0x6048,
};

// Discovery request signature (bytes 23-38 of the request frame).
extern const uint8_t kDiscoverySignature[16];

bool ParseMac(const std::string& text, Mac& out);
std::string MacText(const Mac& mac);
bool ParseHex(const std::string& text, Bytes& out);  // spaces and colons allowed
std::string HexText(const uint8_t* p, size_t n);
inline std::string HexText(const Bytes& b) { return HexText(b.data(), b.size()); }
std::string Sha256Hex(const Bytes& data);

// A received management frame split into its fields.
//   0 dst(6) 6 src(6) 12 ethertype(2, BE) 14 MMV 15 MMTYPE(2, LE)
//   17 FMI 18 FMSN 19.. rest (OUI first on vendor messages)
struct RxFrame {
  Mac dst{};
  Mac src{};
  uint16_t ethertype = 0;
  uint8_t mmv = 0;
  uint16_t mmtype = 0;
  uint8_t fmi = 0;
  uint8_t fmsn = 0;
  Bytes rest;  // everything after FMSN
};
// False for frames shorter than the 19-byte header.
bool ParseFrame(const uint8_t* p, size_t n, RxFrame& out);

// Ethernet header + management header; with_oui puts 00 1F 84 after FMSN.
// Frames shorter than 60 bytes are zero-padded to the Ethernet minimum.
Bytes BuildFrame(const Mac& dst, const Mac& src, uint16_t ethertype, uint8_t mmv, uint16_t mmtype,
                 uint8_t fmi, uint8_t fmsn, bool with_oui, const Bytes& body);

// AES-128-CBC under the key a station derives from its device password.
class VendorCipher {
 public:
  explicit VendorCipher(const std::string& device_password);
  explicit VendorCipher(const uint8_t key[16]);
  const uint8_t* key() const { return key_; }
  // Both need a whole number of 16-byte blocks; false otherwise.
  bool Encrypt(const uint8_t iv[16], Bytes& data) const;
  bool Decrypt(const uint8_t iv[16], Bytes& data) const;

 private:
  bool Run(bool encrypt, const uint8_t iv[16], Bytes& data) const;
  uint8_t key_[16];
};

// Vendor framing at MMV 1 (before encryption):
//   LE16 L = 1 + body size | msg id | body | CRC-32 LE of (msg id + body) |
//   P padding bytes, P = 16..31, total a multiple of 16
Bytes FrameMmv1(uint8_t msg_id, const Bytes& body, std::mt19937_64& rng, bool corrupt_crc = false);

enum class UnframeResult { kOk, kTooShort, kBadLength, kBadPadding, kBadCrc };
struct Unframed {
  UnframeResult result = UnframeResult::kTooShort;
  uint8_t msg_id = 0;
  Bytes body;
};
// Strict: the length, the CRC and the padding rule must all hold.
Unframed UnframeMmv1(const Bytes& plain);

// Other framing: msg id | body | zero bytes up to 38 in all.
Bytes FramePlain(uint8_t msg_id, const Bytes& body);

// Encrypted vendor body: 16-byte IV in clear, then the MMV 1 framing encrypted.
Bytes SealMmv1(const VendorCipher& c, uint8_t msg_id, const Bytes& body, std::mt19937_64& rng,
               bool corrupt_crc = false);
// Inverse of SealMmv1; kTooShort also for a ciphertext that is not whole blocks.
Unframed OpenMmv1(const VendorCipher& c, const Bytes& sealed);

// Channel-monitor indication body: a 490-byte first cell starting with the
// message id and one more byte, then cells of up to 480 bytes, each behind a
// header of 32 and 13 bytes in alternation (starting with 32).
struct ChannelMonitorBody {
  Bytes wire;       // what goes on the wire (before fragmentation)
  Bytes delivered;  // what the receiver keeps: cells without headers, without msg id and byte 1
};
ChannelMonitorBody BuildChannelMonitorBody(uint8_t msg_id, size_t extra_cells, size_t last_cell_size,
                                           uint32_t pattern_seed);

// Splits a vendor message (OUI + message bytes) into at least two fragments.
// Fragment payload sizes keep every frame payload between 46 and 1500 bytes.
// FMI byte: high nibble = index of the last fragment, low nibble = fragment
// number; FMSN byte: the message's sequence number. OUI on the first only.
std::vector<Bytes> FragmentVendorMessage(const Mac& dst, const Mac& src, uint8_t mmv, uint16_t mmtype,
                                         uint8_t fmsn, const Bytes& message);
// The data sizes FragmentVendorMessage uses (first size excludes the OUI).
std::vector<size_t> FragmentSizes(size_t message_size);

}  // namespace sim
