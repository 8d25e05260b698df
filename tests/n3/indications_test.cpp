// SPDX-License-Identifier: BSD-3-Clause
// Indications through the whole stack above the wire: a station's
// authorisation indication (encrypted) and a fragmented channel-monitor
// indication reach every callback registered through the exported
// subscription functions, once per registration, and each indication is
// acknowledged once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_layer.h"
#include "core/n2/encryption_manager.h"
#include "core/n2/fragmentation_layer.h"
#include "core/n2/l2_layer.h"
#include "core/wire/ravlink_crypt.h"
#include "ravlink.h"
#include "support/fake_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kDpw[] = "STATION-DEVICE-PASSWORD";
constexpr uint16_t kAuthorizeInd = 0xA012;
constexpr uint16_t kChannelMonitorInd = 0xA042;
constexpr uint16_t kIndAck = 0xA06F;
constexpr size_t kMgmtHeader = 8;  // MMV, MMTYPE, fragmentation information, OUI
constexpr size_t kBlock = 16;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 11 + seed);
  return b;
}

// A received frame as the raw device hands it up: Ethernet type, MMV,
// MMTYPE (LE), FMI, FMSN, the OUI when asked, body.
Bytes Frame(uint16_t mmtype, uint8_t fmi, uint8_t fmsn, bool oui, const Bytes& body) {
  Bytes f{0x89, 0x12, 0x01, static_cast<uint8_t>(mmtype), static_cast<uint8_t>(mmtype >> 8), fmi, fmsn};
  if (oui) f = Cat({f, {0x00, 0x1F, 0x84}});
  return Cat({f, body});
}

// What a station sends for a vendor message at MMV 1: length, message id,
// body, CRC-32, padding to whole blocks, encrypted under the key both sides
// derive from the device password, behind the vector.
Bytes Encrypted(uint8_t id, const Bytes& body) {
  Bytes plain = Cat({{static_cast<uint8_t>((body.size() + 1) & 0xFF), static_cast<uint8_t>((body.size() + 1) >> 8), id},
                     body});
  const uint32_t crc = crc32_ieee(plain.data() + 2, static_cast<int32_t>(body.size() + 1));
  for (int i = 0; i < 4; ++i) plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  plain.resize((plain.size() / kBlock + 2) * kBlock, 0x5A);
  ravlink_crypt::TEncryptionManager station(kDpw);
  uint8_t iv[kBlock];
  station.GenerateIV(iv);
  EXPECT_TRUE(station.AesEncrypt(iv, plain.data(), plain.size()));
  return Cat({Bytes(iv, iv + kBlock), plain});
}

// ---- subscribers ------------------------------------------------------------

std::mutex g_mu;
std::condition_variable g_cv;
std::vector<std::pair<char, Bytes>> g_calls;

void Record(char who, unsigned char* data, unsigned short n) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls.emplace_back(who, Bytes(data, data + n));
  }
  g_cv.notify_all();
}
void SubA(unsigned char* d, unsigned short n) { Record('A', d, n); }
void SubB(unsigned char* d, unsigned short n) { Record('B', d, n); }

// Waits for n calls in all, then returns them and starts a new record.
std::vector<std::pair<char, Bytes>> TakeCalls(size_t n) {
  std::unique_lock<std::mutex> lock(g_mu);
  g_cv.wait_for(lock, std::chrono::seconds(20), [n] { return g_calls.size() >= n; });
  std::vector<std::pair<char, Bytes>> out;
  out.swap(g_calls);
  return out;
}

std::string Callers(const std::vector<std::pair<char, Bytes>>& calls) {
  std::string s;
  for (const auto& c : calls) s += c.first;
  return s;
}

class IndicationStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TProtocolStack* stack = TProtocolStack::GetInstance();
    stack->Add_Layer(&wire_, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TFragmentationLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TChannelMonFragmentLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TEncryptionLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TL2Layer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    TEncryptionLayer::GetInstance()->SetDPW(kDpw);
    TakeCalls(0);
  }
  void TearDown() override {
    Unsubscribe_APCHANNEL_MONITOR_IND(&SubA);
    Unsubscribe_APCM_AUTHORIZE_IND(&SubB);
    TFragmentationLayer::Destroy();  // joins the receive worker first
    TChannelMonFragmentLayer::Destroy();
    TEncryptionLayer::Destroy();
    TL2Layer::Destroy();
    TProtocolStack::Destroy();
  }

  // Message ids of the acknowledgements sent so far, decrypted.
  std::vector<uint8_t> AckIds() {
    std::vector<uint8_t> ids;
    auto mgr = TEncryptionLayer::GetInstance()->Manager();
    for (const FakeWire::Frame& f : wire_.Sent()) {
      if (f.mmtype != kIndAck) continue;
      EXPECT_EQ(f.mmv, 1);
      EXPECT_GE(f.stream.size(), kMgmtHeader + 2 * kBlock);
      if (f.stream.size() < kMgmtHeader + 2 * kBlock) continue;
      Bytes ct(f.stream.begin() + kMgmtHeader + kBlock, f.stream.end());
      EXPECT_TRUE(mgr->AesDecrypt(f.stream.data() + kMgmtHeader, ct.data(), ct.size()));
      ids.push_back(ct[2]);  // behind the 2-byte length
    }
    return ids;
  }

  FakeWire wire_;
};

// 490 + 32 + 480 + 13 + 100 bytes in cells; the first cell starts with the
// message id and a byte the transaction layer removes.
const Bytes kCell1 = Cat({{0x5C, 0x00}, Pattern(488, 1)});
const Bytes kCell2 = Pattern(480, 2);
const Bytes kCell3 = Pattern(100, 3);
const Bytes kMonitorBody = Cat({kCell1, Bytes(32, 0xC0), kCell2, Bytes(13, 0xC1), kCell3});
const Bytes kMonitorPayload = Cat({Bytes(kCell1.begin() + 2, kCell1.end()), kCell2, kCell3});

void InjectMonitor(FakeWire& wire, uint8_t fmsn) {
  const Bytes& b = kMonitorBody;
  wire.Inject(Frame(kChannelMonitorInd, 0x20, fmsn, true, Bytes(b.begin(), b.begin() + 500)));
  wire.Inject(Frame(kChannelMonitorInd, 0x21, fmsn, false, Bytes(b.begin() + 500, b.begin() + 1000)));
  wire.Inject(Frame(kChannelMonitorInd, 0x22, fmsn, false, Bytes(b.begin() + 1000, b.end())));
}

const Bytes kAuthorizePayload = {0x00, 0x1F, 0x84, 0x10, 0x20, 0x30, 0x02};

TEST_F(IndicationStackTest, EveryRegistrationReceivesBothIndications) {
  // One list behind both functions: A twice, B once.
  Suscribe_APCHANNEL_MONITOR_IND(&SubA);
  Suscribe_APCM_AUTHORIZE_IND(&SubB);
  Suscribe_APCM_AUTHORIZE_IND(&SubA);

  wire_.Inject(Frame(kAuthorizeInd, 0, 0, true, Encrypted(0x33, kAuthorizePayload)));
  auto calls = TakeCalls(3);
  EXPECT_EQ(Callers(calls), "ABA");
  for (const auto& c : calls) EXPECT_EQ(c.second, kAuthorizePayload);

  InjectMonitor(wire_, 7);
  calls = TakeCalls(3);
  EXPECT_EQ(Callers(calls), "ABA");
  for (const auto& c : calls) EXPECT_EQ(c.second, kMonitorPayload);

  ASSERT_TRUE(wire_.WaitSent(2, 20000));
  EXPECT_EQ(AckIds(), (std::vector<uint8_t>{0x33, 0x5C}));
}

TEST_F(IndicationStackTest, UnsubscribeRemovesEveryRegistrationOfTheCallback) {
  Suscribe_APCHANNEL_MONITOR_IND(&SubA);
  Suscribe_APCM_AUTHORIZE_IND(&SubA);
  Suscribe_APCM_AUTHORIZE_IND(&SubB);
  // Either function removes from the one list.
  Unsubscribe_APCM_AUTHORIZE_IND(&SubA);

  InjectMonitor(wire_, 8);
  wire_.Inject(Frame(kAuthorizeInd, 0, 0, true, Encrypted(0x34, kAuthorizePayload)));
  const auto calls = TakeCalls(2);
  EXPECT_EQ(Callers(calls), "BB");

  Unsubscribe_APCHANNEL_MONITOR_IND(&SubB);
  InjectMonitor(wire_, 9);
  // Acknowledged even with nobody listening.
  ASSERT_TRUE(wire_.WaitSent(3, 20000));
  EXPECT_EQ(AckIds(), (std::vector<uint8_t>{0x5C, 0x34, 0x5C}));
  EXPECT_TRUE(TakeCalls(0).empty());
}

}  // namespace
