// SPDX-License-Identifier: BSD-3-Clause
// Discovery end to end over the veth pair: the test answers the requests
// from the station side through a packet socket on rvs0.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravlink.h"
#include "support/netns_peer.h"

namespace {

struct Station {
  uint8_t mac[6];
  uint8_t kind;
  uint8_t mmv;
  uint8_t text_len;  // as announced
  std::string text;  // as sent (may be shorter: cut reply)
};

Station station(int n, uint8_t kind = 2, std::string text = "") {
  if (text.empty()) text = "STA-" + std::to_string(n);
  return Station{{0x00, 0x1F, 0x84, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)},
                 kind, 1, static_cast<uint8_t>(text.size()), text};
}

std::vector<uint8_t> reply_frame(const uint8_t dst[6], const Station& s,
                                 uint16_t mmtype = 0xA071) {
  std::vector<uint8_t> f;
  for (int i = 0; i < 6; ++i) f.push_back(dst[i]);
  for (int i = 0; i < 6; ++i) f.push_back(s.mac[i]);
  const uint8_t head[] = {0x89, 0x12, s.mmv, static_cast<uint8_t>(mmtype & 0xFF),
                          static_cast<uint8_t>(mmtype >> 8), 0x00, 0x00, 0x00, 0x1F, 0x84,
                          0x00, s.kind, s.text_len};
  f.insert(f.end(), head, head + sizeof head);
  f.insert(f.end(), s.text.begin(), s.text.end());
  return f;
}

bool is_request(const std::vector<uint8_t>& f) {
  return f.size() >= 60 && f[12] == 0x89 && f[13] == 0x12 && f[15] == 0x70 && f[16] == 0xA0;
}

// Answers every discovery request with the frames that answer(n, adapter)
// returns for the n-th request (1-based).
class Responder {
 public:
  using Answer = std::function<std::vector<std::vector<uint8_t>>(int n, const uint8_t* adapter)>;

  explicit Responder(Answer answer) : answer_(std::move(answer)) {
    if (!peer_.ok()) return;
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        auto f = peer_.Receive(20);
        if (!f || !is_request(*f)) continue;
        int n = ++requests_;
        {
          std::lock_guard<std::mutex> lock(mu_);
          if (n == 1) first_request_ = *f;
        }
        for (const auto& r : answer_(n, f->data() + 6)) peer_.Send(r);
      }
    });
  }
  ~Responder() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return peer_.ok(); }
  const std::string& error() const { return peer_.error(); }
  int requests() const { return requests_.load(); }
  std::vector<uint8_t> first_request() {
    std::lock_guard<std::mutex> lock(mu_);
    return first_request_;
  }

 private:
  netns::Peer peer_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::vector<uint8_t> first_request_;
  std::thread thread_;
};

class DiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    tS_ravlink_if* list = ravlink_findalldevs();
    for (tS_ravlink_if* n = list; n != nullptr; n = n->next)
      if (netns::host_if() == n->name) adapter_mac = n->mac;
    ravlink_freealldevs(list);
    ASSERT_FALSE(adapter_mac.empty()) << netns::host_if() << " not listed";
    ravlink_ConvertMACAddress(adapter_mac.c_str(), adapter);
  }

  static std::vector<const ts_kivra_node*> nodes(const ts_kivra_node* head) {
    std::vector<const ts_kivra_node*> v;
    for (; head != nullptr; head = head->next) v.push_back(head);
    return v;
  }

  std::string adapter_mac;
  uint8_t adapter[6] = {0};
};

TEST_F(DiscoveryNetns, StationsInOrderOfFirstReplyEachOnce) {
  const Station a = station(1, 0);
  const Station b = station(2, 1, "");
  Station no_text = station(3);
  no_text.text_len = 0;
  no_text.text.clear();
  Station cut = station(4, 2, "cut-short");
  cut.text_len = 200;  // announces more than the frame carries
  const Station not_a_reply = station(5);
  const Station elsewhere = station(6);
  const uint8_t other_adapter[6] = {0x02, 0, 0, 0, 0, 0x42};

  Responder responder([&](int n, const uint8_t* to) {
    std::vector<std::vector<uint8_t>> out;
    out.push_back(reply_frame(to, not_a_reply, 0xA05D));
    out.push_back(reply_frame(other_adapter, elsewhere));
    if (n >= 1) out.push_back(reply_frame(to, no_text));
    if (n >= 2) out.push_back(reply_frame(to, cut));
    if (n >= 3) out.push_back(reply_frame(to, b));
    if (n >= 3) out.push_back(reply_frame(to, a));
    return out;
  });
  ASSERT_TRUE(responder.ok()) << responder.error();

  // Lower case finds the adapter as well.
  std::string lower = adapter_mac;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  ts_kivra_node* head = ravlink_discovery(lower.c_str(), 300);
  auto got = nodes(head);

  ASSERT_GE(responder.requests(), 3);
  const Station* want[] = {&no_text, &cut, &b, &a};
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, memcmp(got[i]->mac, want[i]->mac, 6));
    EXPECT_EQ(got[i]->kind, want[i]->kind);
    EXPECT_EQ(got[i]->mmv, want[i]->mmv);
  }
  EXPECT_EQ(got[0]->text, nullptr);
  ASSERT_NE(got[1]->text, nullptr);
  EXPECT_STREQ(got[1]->text, "cut-short");
  EXPECT_STREQ(got[2]->text, "STA-2");
  EXPECT_EQ(ravlink_freediscoveryinfo(head), nullptr);

  // The request as it went out, source stamped with the adapter's address.
  std::vector<uint8_t> req = responder.first_request();
  std::vector<uint8_t> golden(60, 0);
  ASSERT_EQ(ravlink_init_discoverytxbuffer(golden.data(), 60), 1);
  memcpy(golden.data() + 6, adapter, 6);
  EXPECT_EQ(req, golden);
}

TEST_F(DiscoveryNetns, FortyStationsInOneCall) {
  std::vector<Station> stations;
  for (int i = 0; i < 40; ++i) stations.push_back(station(100 + i));
  Responder responder([&](int, const uint8_t* to) {
    std::vector<std::vector<uint8_t>> out;
    for (const Station& s : stations) out.push_back(reply_frame(to, s));
    return out;
  });
  ASSERT_TRUE(responder.ok()) << responder.error();

  ts_kivra_node* head = ravlink_discovery(adapter_mac.c_str(), 500);
  auto got = nodes(head);
  ASSERT_EQ(got.size(), stations.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(0, memcmp(got[i]->mac, stations[i].mac, 6)) << i;
  ravlink_freediscoveryinfo(head);
}

// The front ends' discovery: it keeps listening while new stations answer
// and ends once none new has for the quiet time, long before its limit. The
// responder counts requests (one per pass of at least 10 ms), so the end is
// judged without timing the call.
TEST_F(DiscoveryNetns, UntilQuietEndsWhenNoNewStationAnswers) {
  const Station a = station(11), b = station(12), c = station(13);
  const Station later = station(14);  // answers from the 5th request on
  const Station never = station(15);  // would answer from the 1000th
  Responder responder([&](int n, const uint8_t* to) {
    std::vector<std::vector<uint8_t>> out;
    out.push_back(reply_frame(to, a));
    out.push_back(reply_frame(to, b));
    out.push_back(reply_frame(to, c));
    if (n >= 4) out.push_back(reply_frame(to, later));
    if (n >= 999) out.push_back(reply_frame(to, never));
    return out;
  });
  ASSERT_TRUE(responder.ok()) << responder.error();

  ts_kivra_node* head = ravlink_discovery_until_quiet(adapter_mac.c_str(), 600000, 200);
  auto got = nodes(head);
  const Station* want[] = {&a, &b, &c, &later};
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(0, memcmp(got[i]->mac, want[i]->mac, 6)) << i;
  ravlink_freediscoveryinfo(head);
  EXPECT_GE(responder.requests(), 5);
  EXPECT_LT(responder.requests(), 999);
}

TEST_F(DiscoveryNetns, ZeroListeningTimeSendsOneRequest) {
  const Station a = station(7);
  Responder responder([&](int, const uint8_t* to) {
    return std::vector<std::vector<uint8_t>>{reply_frame(to, a)};
  });
  ASSERT_TRUE(responder.ok()) << responder.error();
  ravlink_freediscoveryinfo(ravlink_discovery(adapter_mac.c_str(), 0));

  // A frame sent from the adapter after the call returned: once the
  // responder has seen it, it has seen every request of the call.
  netns::Peer pc(netns::host_if(), "RAVLINK_PC_NETNS");
  ASSERT_TRUE(pc.ok()) << pc.error();
  std::vector<uint8_t> request(60, 0);
  ravlink_init_discoverytxbuffer(request.data(), 60);
  request[59] = 0xEE;  // marks the barrier
  ASSERT_TRUE(pc.Send(request));
  for (int i = 0; i < 500 && responder.requests() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(responder.requests(), 2);
}

}  // namespace
