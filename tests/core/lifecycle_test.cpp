// SPDX-License-Identifier: BSD-3-Clause
// The library's lifecycle through the exported functions over fake capture
// handles: an adapter lost while open, and the order of the tear-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/adapter_cache.h"
#include "core/n1/raw_device.h"
#include "core/n2/l2_layer.h"
#include "ravlink.h"
#include "support/fake_capture.h"

namespace {

constexpr int kWaitMs = 10000;  // reached only when something is broken
const char* const kStationText = "00:1F:84:00:00:01";
const uint8_t kStation[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x01};
const uint8_t kHost[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};

std::set<std::string> Listed() {
  std::set<std::string> names;
  tS_ravlink_if* list = ravlink_findalldevs();
  for (const tS_ravlink_if* n = list; n != nullptr; n = n->next) names.insert(n->name);
  ravlink_freealldevs(list);
  return names;
}

class LibraryOverFakes : public ::testing::Test {
 protected:
  void SetUp() override { _alldevs.clear(); }
  void TearDown() override { _alldevs.clear(); }
  fakecap::Backend backend{{{"fk0", "02:00:00:00:00:10"}, {"fk1", "02:00:00:00:00:11"}}};
  fakecap::Installed installed{&backend};
};

// A USB adapter pulled out while open: no answer, no longer listed, a clean
// close, and usable again after a new ravlink_ini once it is back.
TEST_F(LibraryOverFakes, LostAdapterReportsNoAnswerAndComesBackAfterIni) {
  ravlink_ini();
  ASSERT_EQ(ravlink_open_by_devicename("fk0", kStationText, "pw"), 1);
  std::shared_ptr<fakecap::Adapter> lost = backend.Opened("fk0");
  lost->Fail();
  ASSERT_TRUE(fakecap::WaitUntil([] { return TRawDevice::CaptureEnded("fk0"); }, kWaitMs));

  TL2Layer::GetInstance()->SetWaitOverride(5);
  tS_APFW_GET_PARAM_Result res{};
  res.status = 99;
  Exec_APFW_GET_PARAM(75, &res);
  EXPECT_EQ(res.status, RAVLINK_STATUS_NO_CNF);
  EXPECT_EQ(res.cnf.Values, nullptr);
  // The firmware transfer says so in its own words.
  char path[] = "/tmp/rvl-lost-image-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "image", 5), 5);
  close(fd);
  tS_UpgradeErrorInfo info{};
  EXPECT_EQ(ravlink_upgrade(path, 0, &info), 0);
  unlink(path);
  EXPECT_EQ(info.ErrorCode, -1);
  EXPECT_STREQ(info.ErrorText, "Link is down");

  EXPECT_EQ(Listed(), (std::set<std::string>{"fk1"}));
  EXPECT_EQ(ravlink_open_by_devicename("fk0", kStationText, "pw"), 0);
  EXPECT_EQ(ravlink_open_by_devicename("fk1", kStationText, "pw"), 1);
  ravlink_close();
  EXPECT_FALSE(lost->closed_while_in_use);

  // Back, with another address.
  backend.SetAdapters({{"fk0", "02:00:00:00:00:20"}, {"fk1", "02:00:00:00:00:11"}});
  ravlink_ini();
  EXPECT_EQ(Listed(), (std::set<std::string>{"fk0", "fk1"}));
  EXPECT_EQ(ravlink_open_by_MAC("02:00:00:00:00:20", kStationText, "pw"), 1);
  TTxPacket p(0xA05C, MTYPE_QRVX);
  while (p.size() < 46) p.Add_Body(static_cast<unsigned char>(0));
  TRawDevice::GetInstance()->Transmit(p);
  EXPECT_EQ(backend.Opened("fk0")->sent.size(), 1u);
  ravlink_close();
}

// An acknowledgement the receive worker is sending when ravlink_close runs:
// the raw device, and the handle it sends on, must outlive it.
TEST_F(LibraryOverFakes, CloseEndsCaptureAndWorkerBeforeTheRawDeviceGoes) {
  ravlink_ini();
  ASSERT_EQ(ravlink_open_by_devicename("fk0", kStationText, "pw"), 1);
  std::shared_ptr<fakecap::Adapter> a = backend.Opened("fk0");
  // The acknowledgement's send lasts until the handle is destroyed, or a
  // second: long enough for a faulty close to destroy it meanwhile.
  auto first = std::make_shared<std::atomic<bool>>(true);
  fakecap::Adapter* adapter = a.get();  // not owned: the record would own itself
  a->on_send = [adapter, first](const std::vector<uint8_t>&) {
    if (first->exchange(false)) adapter->WaitFor(1000, [](fakecap::Adapter& x) { return x.closed; });
  };
  // APCM_AUTHORIZE.IND at MMV 2 in clear: message id 7, one body byte.
  std::vector<uint8_t> ind(kHost, kHost + 6);
  ind.insert(ind.end(), kStation, kStation + 6);
  const uint8_t rest[] = {0x89, 0x12, 0x02, 0x12, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84, 0x07, 0x01};
  ind.insert(ind.end(), rest, rest + sizeof rest);
  ind.resize(60, 0);
  a->Deliver(ind);
  ASSERT_TRUE(a->WaitFor(kWaitMs, [](fakecap::Adapter& x) { return x.in_send > 0; }));
  // Frames keep arriving while the library closes.
  std::thread feeder([a, ind] {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(a->mu);
        if (a->closed) return;
      }
      a->Deliver(ind);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ravlink_close();
  feeder.join();
  std::lock_guard<std::mutex> lock(a->mu);
  EXPECT_FALSE(a->closed_while_in_use);
  EXPECT_TRUE(a->closed);
  ASSERT_GE(a->sent.size(), 1u);
  EXPECT_EQ(a->sent[0][15] | a->sent[0][16] << 8, 0xA06F);  // the acknowledgement
}

}  // namespace
