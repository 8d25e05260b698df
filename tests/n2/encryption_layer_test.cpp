// SPDX-License-Identifier: BSD-3-Clause
#include "core/n2/encryption_layer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <thread>
#include <vector>

#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_manager.h"
#include "core/n2/fragmentation_layer.h"
#include "core/wire/ravlink_crypt.h"
#include "support/fake_wire.h"
#include "support/recording_layer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ravlink_crypt::TEncryptionManager;

// Reads two hex digits per byte; a trailing odd digit is ignored because the loop needs both
// characters.
Bytes unhex(const std::string& h) {
  Bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

// Byte i is i*13+seed mod 256; a different seed gives a different body of the same length.
Bytes pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
  return b;
}

// The vector for counter c, computed here with OpenSSL's own HMAC.
Bytes expected_iv(const unsigned char* iv_key, const Bytes& counter_message) {
  // HMAC-SHA256 with the 32-byte vector key gives 32 bytes; the vector is the first 16 of them.
  unsigned char md[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), iv_key, 32, counter_message.data(), counter_message.size(), md, &len);
  return Bytes(md, md + 16);
}

// The AES key a station derives from its device password.
Bytes expected_key(const std::string& dpw) {
  static const char phrase[] = "Nrshh lnhq glqbrd bbeo jqxix ajruozeam emvcumkrzg here";
  // The DAK from GenerateDAK and the first 54 phrase bytes go through KeymgrPbkdf1Key with 100
  // iterations, giving a 16-byte AES-128 key derived here independently of the layer.
  uint8_t dak[16], key[16];
  ravlink_crypt::GenerateDAK(dpw, dak);
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(phrase), 54, dak, 16, 100, key, 16);
  return Bytes(key, key + 16);
}

// Reference decryption with padding turned off, so the output length equals the ciphertext length
// and a whole-block body comes back byte for byte. The buffer has 16 spare bytes as room for EVP's
// final step.
Bytes evp_cbc_decrypt(const Bytes& key, const Bytes& iv, const Bytes& ct) {
  Bytes out(ct.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &n1, ct.data(), static_cast<int>(ct.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

TOctetStream stream(const Bytes& b) {
  return TOctetStream(b.data(), static_cast<unsigned short>(b.size()));
}

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt and F.2.2 CBC-AES128.Decrypt.
TEST(EncryptionManager, CbcMatchesNistSp800_38a) {
  const Bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher = unhex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  Bytes data = plain;
  // Both calls work in place on the same buffer; the last check shows the vector argument is left
  // as it was.
  ASSERT_TRUE(TEncryptionManager::CbcEncrypt(key.data(), iv.data(), data.data(), data.size()));
  EXPECT_EQ(data, cipher);
  ASSERT_TRUE(TEncryptionManager::CbcDecrypt(key.data(), iv.data(), data.data(), data.size()));
  EXPECT_EQ(data, plain);
  EXPECT_EQ(iv, unhex("000102030405060708090a0b0c0d0e0f"));
}

// The manager keeps one keyed context per direction and one for the
// vectors: a frame must come out exactly as from a fresh context, whatever
// went through the context before (no chaining carried over from the last
// frame's final block, no vector left over from another length).
TEST(EncryptionManager, ReusedContextsGiveTheOneShotBytes) {
  TEncryptionManager m("reused contexts device password");
  // Lengths alternate between one block and longer bodies, including 1488 bytes, so any CBC state
  // or vector left in a reused context would change the next frame.
  const size_t lengths[] = {16, 48, 16, 1488, 32, 16};
  for (uint32_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
    unsigned char iv[16];
    m.GenerateIV(iv);
    // The counter message for the i-th vector is i*8+3 as four little-endian bytes: 3 for the
    // first vector, 0x0B for the second. This matches the messages the layer tests expect.
    const uint32_t v = i * 8u + 3u;
    const unsigned char msg[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    unsigned char ref[32];
    unsigned int n = 0;
    ASSERT_NE(HMAC(EVP_sha256(), m.IVKey(), 32, msg, sizeof msg, ref, &n), nullptr);
    EXPECT_EQ(Bytes(iv, iv + 16), Bytes(ref, ref + 16)) << i;

    Bytes plain(lengths[i]);
    for (size_t k = 0; k < plain.size(); ++k) plain[k] = static_cast<uint8_t>(k * 7 + i);
    Bytes once = plain;
    ASSERT_TRUE(TEncryptionManager::CbcEncrypt(m.AesKey(), iv, once.data(), once.size()));
    Bytes reused = plain;
    ASSERT_TRUE(m.AesEncrypt(iv, reused.data(), reused.size()));
    EXPECT_EQ(reused, once) << i;
    ASSERT_TRUE(m.AesDecrypt(iv, reused.data(), reused.size()));
    EXPECT_EQ(reused, plain) << i;
  }
  // Each GenerateIV call advances the counter by one: six calls, counter 6.
  EXPECT_EQ(m.Counter(), 6u);
}

class EncryptionLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = TProtocolStack::GetInstance();
    enc = TEncryptionLayer::GetInstance();
    stack->Add_Layer(&wire, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(enc, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(&top, TProtocolStack::PLACE_TOP, nullptr);
  }
  void TearDown() override {
    TEncryptionLayer::Destroy();
    TProtocolStack::Destroy();
  }

  // Send enters at the top of the stack and passes down through the encryption layer to the wire.
  // Receive calls the layer directly, so its output lands in the recorder without the wire.
  void Send(const Bytes& body, uint8_t mmv = 1, uint16_t mtype = MTYPE_QRVX,
            uint16_t mmtype = 0xA05C) {
    TTxPacket p(mmtype, mtype, stream(body));
    p.MMV(mmv);
    stack->Handle_Transmit(p);
  }

  void Receive(const Bytes& body, uint8_t mmv = 1, uint16_t mtype = MTYPE_QRVX,
               uint16_t mmtype = 0xA05D) {
    TRxPacket p;
    p.push_back(stream(body));
    p.MMTYPE(mmtype);
    p.MMV(mmv);
    p.MTYPE(mtype);
    enc->Handle_Receive(p);
  }

  TProtocolStack* stack = nullptr;
  TEncryptionLayer* enc = nullptr;
  FakeWire wire;
  RecordingLayer top;
};

const char kDpw[] = "EXAMPLE-DEVICE-PASSWORD";

TEST_F(EncryptionLayerTest, FramingLeavesAsVectorAndCiphertext) {
  enc->SetDPW(kDpw);
  const Bytes framing = pattern(48);
  // A 48-byte body is three whole blocks, so the wire carries a 16-byte vector followed by 48
  // bytes of ciphertext: 64 in all. The first vector uses counter message 3.
  Send(framing);
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& s = sent[0].stream;
  ASSERT_EQ(s.size(), 64u);
  Bytes iv(s.begin(), s.begin() + 16), ct(s.begin() + 16, s.end());
  EXPECT_EQ(iv, expected_iv(enc->Manager()->IVKey(), {0x03, 0x00, 0x00, 0x00}));
  EXPECT_NE(ct, framing);
  EXPECT_EQ(evp_cbc_decrypt(expected_key(kDpw), iv, ct), framing);
}

TEST_F(EncryptionLayerTest, VectorsFollowTheCounterAndRestartWithNewPassword) {
  enc->SetDPW(kDpw);
  auto first = enc->Manager();
  Send(pattern(32));
  Send(pattern(32));
  // Setting the password again, even the same one, gives a new manager whose vector key differs
  // and whose counter starts over. The third frame therefore uses message 3 again, and that
  // manager's counter reads 1 after one send.
  enc->SetDPW(kDpw);
  auto second = enc->Manager();
  Send(pattern(32));
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 3u);
  auto iv_of = [&](size_t i) { return Bytes(sent[i].stream.begin(), sent[i].stream.begin() + 16); };
  EXPECT_EQ(iv_of(0), expected_iv(first->IVKey(), {0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ(iv_of(1), expected_iv(first->IVKey(), {0x0B, 0x00, 0x00, 0x00}));
  EXPECT_EQ(iv_of(2), expected_iv(second->IVKey(), {0x03, 0x00, 0x00, 0x00}));
  EXPECT_NE(Bytes(first->IVKey(), first->IVKey() + 32),
            Bytes(second->IVKey(), second->IVKey() + 32));
  EXPECT_EQ(second->Counter(), 1u);
}

TEST_F(EncryptionLayerTest, ReceivedCiphertextDecryptsBack) {
  enc->SetDPW(kDpw);
  const Bytes framing = pattern(48, 5);
  Send(framing);
  Receive(wire.Sent().at(0).stream);
  auto got = top.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes(), framing);
}

TEST_F(EncryptionLayerTest, RetransmissionIsEncryptedAnew) {
  enc->SetDPW(kDpw);
  // Both attempts are copies of one unencrypted request; each is encrypted when transmitted,
  // taking its own vector. Their bytes differ, yet both decrypt back to the same body.
  TTxPacket request(0xA05C, MTYPE_QRVX, stream(pattern(48)));
  TTxPacket attempt1 = request, attempt2 = request;
  stack->Handle_Transmit(attempt1);
  stack->Handle_Transmit(attempt2);
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(Bytes(sent[0].stream.begin(), sent[0].stream.begin() + 16),
            Bytes(sent[1].stream.begin(), sent[1].stream.begin() + 16));
  EXPECT_NE(sent[0].stream, sent[1].stream);
  for (const auto& f : sent) Receive(f.stream);
  auto got = top.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes(), pattern(48));
  EXPECT_EQ(got[1].bytes(), pattern(48));
}

TEST_F(EncryptionLayerTest, PacketsOutsideTheEnvelopePassUntouched) {
  enc->SetDPW(kDpw);
  const Bytes body = pattern(48);
  struct Case {
    const char* name;
    uint8_t mmv;
    uint16_t mtype;
    uint16_t rx_mmtype;
    // Only MMV 1 vendor messages are enveloped. MMV 0 and 2, a standard type, and a received
    // channel-monitor indication pass as they are. A counter of 0 at the end shows that none of
    // them drew a vector.
    bool transmit;  // the case also applies on the way down
  } cases[] = {
      {"MMV 0 vendor", 0, MTYPE_QRVX, 0xA05D, true},
      {"MMV 2 vendor", 2, MTYPE_QRVX, 0xA05D, true},
      {"standard message with MMV 1", 1, MTYPE_HPAV, 0x6005, true},
      {"channel-monitor indication with MMV 1", 1, MTYPE_QRVX, 0xA042, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire.Clear();
    if (c.transmit) {
      Send(body, c.mmv, c.mtype);
      auto sent = wire.Sent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].stream, body);
      EXPECT_EQ(sent[0].mmv, c.mmv);
    }
    size_t before = top.Received().size();
    Receive(body, c.mmv, c.mtype, c.rx_mmtype);
    auto got = top.Received();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back().bytes(), body);
  }
  EXPECT_EQ(enc->Manager()->Counter(), 0u);
}

TEST_F(EncryptionLayerTest, WithoutPasswordEncryptedTrafficIsDropped) {
  // Without a password the MMV 1 vendor request is not sent and a received one is not handed up;
  // MMV 2 traffic still goes out.
  Send(pattern(48));
  EXPECT_TRUE(wire.Sent().empty());
  Receive(pattern(64));
  EXPECT_TRUE(top.Received().empty());
  Send(pattern(48), 2);  // clear traffic still flows
  EXPECT_EQ(wire.Sent().size(), 1u);
}

TEST_F(EncryptionLayerTest, MalformedBodiesAreDropped) {
  enc->SetDPW(kDpw);
  struct Case {
    size_t size;
    bool passes;
  } rx_cases[] = {
      {0, false},       {10, false},      {15, false},
      {16, false},                                           // no block after the vector
      {16 + 15, false}, {16 + 17, false}, {16 + 40, false},  // partial blocks
      {16 + 16, true},  {16 + 48, true},
  };
  for (const auto& c : rx_cases) {
    SCOPED_TRACE(c.size);
    size_t before = top.Received().size();
    Receive(pattern(c.size));
    EXPECT_EQ(top.Received().size(), before + (c.passes ? 1 : 0));
  }
  // The transaction layer frames to whole blocks; anything else is not sent.
  for (size_t size : {0, 1, 47}) {
    SCOPED_TRACE(size);
    Send(pattern(size));
  }
  EXPECT_TRUE(wire.Sent().empty());
}

// The whole stack above the wire, with requests on this thread, encrypted
// acknowledgements on the receive worker and a password change in between.
TEST(EncryptionStack, CallerAndWorkerEncryptConcurrently) {
  FakeWire wire;
  RecordingLayer top;
  TProtocolStack* stack = TProtocolStack::GetInstance();
  stack->Add_Layer(&wire, TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(TFragmentationLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(TChannelMonFragmentLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
  TEncryptionLayer* enc = TEncryptionLayer::GetInstance();
  stack->Add_Layer(enc, TProtocolStack::PLACE_TOP, nullptr);
  stack->Add_Layer(&top, TProtocolStack::PLACE_TOP, nullptr);
  enc->SetDPW(kDpw);
  // Every packet reaching the recorder makes it send a 1504-byte acknowledgement down the stack
  // from that receiving thread. This happens while this thread sends requests and changes the
  // password at request 25.
  top.on_receive = [stack](TRxPacket&) {
    TTxPacket ack(0xA06F, MTYPE_QRVX, stream(pattern(1504)));  // fragmented too
    stack->Handle_Transmit(ack);
  };

  constexpr int kEach = 50;
  std::thread injector([&] {
    Bytes indication{0x89, 0x12, 0x02, 0x12, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84};
    indication.resize(60);
    for (int i = 0; i < kEach; ++i) wire.Inject(indication);
  });
  for (int i = 0; i < kEach; ++i) {
    if (i == kEach / 2) enc->SetDPW("ANOTHER-PASSWORD");
    TTxPacket req(0xA05C, MTYPE_QRVX, stream(pattern(48)));
    stack->Handle_Transmit(req);
  }
  injector.join();
  // 150 frames are expected on the wire: 50 requests of 48 bytes in one frame each, and 50
  // acknowledgements sent as two fragments each.
  EXPECT_TRUE(wire.WaitSent(3 * kEach, 10000));
  EXPECT_TRUE(top.WaitReceived(kEach, 10000));

  TFragmentationLayer::Destroy();
  TChannelMonFragmentLayer::Destroy();
  TEncryptionLayer::Destroy();
  TProtocolStack::Destroy();
  size_t acks = 0;
  for (const auto& f : wire.Sent()) {
    if (f.mmtype == 0xA06F) ++acks;
  }
  EXPECT_EQ(acks, 2u * kEach);  // two fragments each
}

}  // namespace
