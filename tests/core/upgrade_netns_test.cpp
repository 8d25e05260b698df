// SPDX-License-Identifier: BSD-3-Clause
// Firmware transfers end to end: the library's stack on rvh0, the station
// simulator on rvs0 in the stations namespace. What the station stored is
// compared with the file by SHA-256.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/n2/l2_layer.h"
#include "core/n3/n3.h"
#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace {

using testhex::Sha256Hex;

// The simulator's configuration and every `ravlink_open_by_MAC` call use this address, and the
// silencing hook names it in the simulator's silence command.
const char kStation[] = "02:00:00:00:00:01";
const char kDpw[] = "upgrade-test device password";
// Indexed by the upgrade type passed to `ravlink_upgrade`: for example, type 3 is stored under
// "microcode" in the simulator's state, which is where the tests look it up.
const char* const kKeys[] = {"binimage",  "paramconfig00", "headerinfo00",  "microcode",
                             "ralinkcfg", "ralinkbin",     "smallbinimage", "nullbinimage"};

// The mac and password written here must equal the ones `Connect` passes to `ravlink_open_by_MAC`,
// or the simulated station and the stack would not talk to the same device.
std::string Config() {
  return std::string("[station]\nmac = ") + kStation + "\npassword = " + kDpw + "\n";
}

// Parameter: the management-message version (1 encrypted, 2 in clear).
class UpgradeNetns : public ::testing::TestWithParam<int> {
 protected:
  // The MMV is set before any connection is made, so the whole test runs in one mode. The
  // temporary directory is created here so that `Image` always has somewhere to write.
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr) GTEST_SKIP() << "RAVLINK_SIM (the simulator binary) not set";
    ravlink_set_mmv(static_cast<unsigned>(GetParam()));
    // `mkdtemp` replaces the XXXXXX in place, so `tmpl` holds the created path afterwards.
    char tmpl[] = "/tmp/ravlink-image-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // The link is closed before the simulator stops. MMV 1 is restored because the setting is
  // library-wide and outlives the test. The image goes before the directory because `rmdir` only
  // removes an empty directory.
  void TearDown() override {
    CloseLink();
    sim_.Stop();
    ravlink_set_mmv(1);
    if (!dir_.empty()) {
      unlink(image_.c_str());
      rmdir(dir_.c_str());
    }
  }

  // The simulator with extra arguments, then the stack; wait_ms shortens
  // every wait for a confirmation (0: the request's own time-out).
  void Connect(const std::vector<std::string>& args = {}, uint32_t wait_ms = 0) {
    // The simulator is started first so the station exists before the stack opens it. `adapter`
    // has room for the 17-character MAC text and its terminator.
    std::string err;
    ASSERT_TRUE(sim_.Start(Config(), args, &err)) << err;
    char adapter[20] = {0};
    ASSERT_EQ(ravlink_GetMacAddress(netns::host_if().c_str(), adapter), 1);
    ravlink_ini();
    // `open_` is set right after `ravlink_ini`, before the open is asserted, so a failed open
    // still gets `ravlink_close` from `TearDown`.
    open_ = true;
    ASSERT_EQ(ravlink_open_by_MAC(adapter, kStation, kDpw), 1) << "no adapter " << netns::host_if();
    TL2Layer::GetInstance()->SetWaitOverride(wait_ms);
  }

  void CloseLink() {
    if (open_) ravlink_close();
    open_ = false;
  }

  // An image file of size random bytes; returns its content.
  std::vector<uint8_t> Image(size_t size, unsigned seed) {
    // A fixed seed makes the bytes reproducible, and each byte is the low 8 bits of one draw.
    // Every call truncates the same image.bin, so a shorter image fully replaces a longer one.
    std::vector<uint8_t> data(size);
    std::mt19937 rng(seed);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    image_ = dir_ + "/image.bin";
    std::ofstream(image_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    return data;
  }

  // Each call fetches the whole state again, so the result reflects the transfer that just ended.
  simproc::Section Stored(const std::string& key) {
    const std::string state = sim_.State();
    EXPECT_FALSE(state.empty()) << "no state from the simulator";
    return simproc::SectionOf(state, key);
  }

  simproc::Simulator sim_;
  bool open_ = false;
  std::string dir_;
  std::string image_;
  // The library fills this with an error code and text on failure; the assertions print both.
  tS_UpgradeErrorInfo info_{};
};

// Blocks are 512 bytes, and each transfer ends with a block shorter than 512. So 0 bytes takes 1
// block, 511 takes 1, 512 takes 2 (one full plus one empty), 513 and 1000 take 2, and 1 MiB takes
// 2049.
const size_t kSizes[] = {0, 1, 511, 512, 513, 1000, 1 << 20};

TEST_P(UpgradeNetns, EverySizeIntoEverySection) {
  Connect();
  for (unsigned type = 0; type < 8; ++type) {
    for (size_t size : kSizes) {
      SCOPED_TRACE(testing::Message() << kKeys[type] << ", " << size << " bytes");
      // The seed differs for each section and size: type 2 with 1000 bytes gives 200 + 3 = 203.
      // Each section therefore stores its own content.
      const std::vector<uint8_t> data = Image(size, type * 100 + static_cast<unsigned>(size % 997));
      ASSERT_EQ(ravlink_upgrade(image_.c_str(), type, &info_), 1)
          << info_.ErrorCode << " " << info_.ErrorText << "\n" << sim_.Log();
      const simproc::Section s = Stored(kKeys[type]);
      ASSERT_TRUE(s.found);
      EXPECT_EQ(s.size, size);
      EXPECT_EQ(s.sha256, Sha256Hex(data));
      EXPECT_TRUE(s.complete);
      EXPECT_EQ(s.blocks, size / 512 + 1) << "a multiple of 512 ends with an empty block";
    }
  }
}

// A confirmation that names another block is not the block's answer: the
// block goes again, and a station that never names the block sent fails the
// transfer.
TEST_P(UpgradeNetns, ConfirmationOfAnotherBlockIsNotCounted) {
  // The fault applies only to MMTYPE 0xA050 and block 2, and only once. The repeat of block 2 is
  // answered correctly.
  Connect({"--fault", "wrong_block count=1 mmtype=0xA050 block=2"});
  std::vector<uint8_t> data = Image(2000, 7);
  ASSERT_EQ(ravlink_upgrade(image_.c_str(), 0, &info_), 1) << info_.ErrorCode << " " << info_.ErrorText;
  simproc::Section s = Stored("binimage");
  EXPECT_EQ(s.sha256, Sha256Hex(data));
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(s.retransmits, 1u) << "block 2 sent again";

  // The running simulator is switched so that every such confirmation names another block. Type 3
  // writes a fresh section, so the counts below are not mixed with the first transfer's.
  ASSERT_TRUE(sim_.Command("fault wrong_block rate=1 mmtype=0xA050"));
  data = Image(2000, 8);
  EXPECT_EQ(ravlink_upgrade(image_.c_str(), 3, &info_), 0);
  EXPECT_EQ(info_.ErrorCode, -3);
  EXPECT_STREQ(info_.ErrorText, "UNDEF ERROR arrived");
  s = Stored("microcode");
  EXPECT_FALSE(s.complete);
  EXPECT_EQ(s.blocks, 1u) << "block 1 stored, and never followed by block 2";
}

// Trace of the cases: 512 bytes goes as one full block with no empty block after it, so the
// station never sees the end. 1000 bytes goes as 512 + 488, and the short second block completes
// it.
TEST_P(UpgradeNetns, OldFirmwareVariantSendsNoEmptyBlock) {
  Connect();
  struct Case {
    size_t size;
    uint64_t blocks;
    bool complete;  // the station sees the end only in a block shorter than 512
  };
  for (const Case& k : {Case{512, 1, false}, Case{1024, 2, false}, Case{1000, 2, true}, Case{1, 1, true}}) {
    SCOPED_TRACE(k.size);
    const std::vector<uint8_t> data = Image(k.size, static_cast<unsigned>(k.size));
    ASSERT_EQ(ravlink_upgrade_paramconfig_oldFWversions(image_.c_str(), &info_), 1) << info_.ErrorText;
    const simproc::Section s = Stored("paramconfig00");
    EXPECT_EQ(s.blocks, k.blocks);
    EXPECT_EQ(s.complete, k.complete);
    EXPECT_EQ(s.sha256, Sha256Hex(data));
  }
}

// Lost requests, lost answers and duplicated answers: every block is sent
// again until confirmed, and the station stores each block once.
TEST_P(UpgradeNetns, LossyLinkStillDeliversIdenticalBytes) {
  // The fixed seed makes the fault sequence repeatable. A 40 ms wait per attempt keeps the many
  // retries of a 2049-block transfer short.
  Connect({"--seed", "20240611", "--fault", "ignore rate=0.05 mmtype=0xA050", "--fault",
           "duplicate rate=0.02 mmtype=0xA050", "--fault", "drop rate=0.02 mmtype=0xA050"},
          40);
  const std::vector<uint8_t> data = Image(1 << 20, 5);
  ASSERT_EQ(ravlink_upgrade(image_.c_str(), 0, &info_), 1) << info_.ErrorCode << " " << info_.ErrorText;
  // One snapshot serves both the section and the fault counters, so the two agree.
  const std::string state = sim_.State();
  const simproc::Section s = simproc::SectionOf(state, "binimage");
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(s.blocks, 2049u);
  EXPECT_EQ(s.sha256, Sha256Hex(data));
  EXPECT_GT(s.retransmits, 0u) << "no lost answer was made up for";
  // Each kind must have fired at least once, or the run did not exercise that loss.
  for (const char* kind : {"ignore", "duplicate", "drop"}) {
    EXPECT_GT(simproc::FaultsInjected(state, kind), 0u) << kind;
  }
}

// With `block=5`, the requests are start plus blocks 1 to 5, which makes 6, and 4 blocks are
// stored before the refused one. With block 0, the start itself is refused: 1 request and nothing
// stored.
TEST_P(UpgradeNetns, RefusalStopsTheTransferAtOnce) {
  struct Case {
    int block;  // 0: the start
    uint64_t requests;
    uint64_t stored_blocks;
  };
  for (const Case& k : {Case{5, 6, 4}, Case{0, 1, 0}}) {
    SCOPED_TRACE(k.block);
    // Each case gets its own simulator with its own fault. The case's `CloseLink` and `Stop` at
    // the end make room for the next `Connect`.
    Connect({"--fault", "refuse_upgrade mmtype=0xA050 block=" + std::to_string(k.block) +
                            " text=flash write error at 0x4000"});
    // 10 × 512 + 3 bytes gives 11 blocks, so block 5 falls in the middle of the transfer.
    Image(10 * 512 + 3, 9);
    EXPECT_EQ(ravlink_upgrade(image_.c_str(), 3, &info_), 0);
    EXPECT_EQ(info_.ErrorCode, 5);
    // The error text is the one the fault told the simulator to send, passed through unchanged.
    EXPECT_STREQ(info_.ErrorText, "flash write error at 0x4000");
    const std::string state = sim_.State();
    uint64_t requests = 0;
    EXPECT_TRUE(simproc::JsonNumber(state, "requests", &requests));
    EXPECT_EQ(requests, k.requests) << "requests after the refusal";
    const simproc::Section s = simproc::SectionOf(state, "microcode");
    EXPECT_EQ(s.blocks, k.stored_blocks);
    EXPECT_FALSE(s.complete);
    CloseLink();
    sim_.Stop();
  }
}

// Silences the station just before the request with this index goes out.
simproc::Simulator* g_sim = nullptr;
// The hook is a plain function pointer with no context argument, so its settings live in globals.
// -1 never matches, because `g_requests` starts at 0 and only grows.
int g_silence_at = -1;
int g_requests = 0;

bool SilencingTransaction(TTxPacket& req, TRxPacket& cnf) {
  // The post-increment compares the count before this request. An index of 3 silences the station
  // just before the fourth request goes out.
  if (g_requests++ == g_silence_at) {
    EXPECT_TRUE(g_sim->Command(std::string("silence ") + kStation + " 600000"));
  }
  // Every request still goes through the normal transaction; the hook only adds the silence
  // command.
  return ExecTransaction(req, cnf);
}

TEST_P(UpgradeNetns, StationThatStopsAnsweringIsLinkDown) {
  // 100 attempts of 10 ms instead of 300 ms.
  Connect({}, 10);
  Image(4 * 512, 3);
  g_sim = &sim_;
  // Requests are numbered 0 for the start, then 1 and 2 for blocks 1 and 2, then 3 for block 3,
  // which is the first to go unanswered.
  g_silence_at = 3;  // start, blocks 1 and 2 answered; block 3 not
  g_requests = 0;
  // The previous hook is put back as soon as the upgrade returns, before any check, so later code
  // runs with the normal transaction.
  n3_transaction_fn previous = n3_set_transaction_hook(&SilencingTransaction);
  // Zeroed so that the -1 checked below must come from this call.
  info_.ErrorCode = 0;
  const unsigned char ok = ravlink_upgrade(image_.c_str(), 0, &info_);
  n3_set_transaction_hook(previous);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(info_.ErrorCode, -1);
  EXPECT_STREQ(info_.ErrorText, "Link is down");
  EXPECT_EQ(g_requests, 4) << "nothing may follow the unanswered block";
  const std::string state = sim_.State();
  uint64_t unanswered = 0;
  EXPECT_TRUE(simproc::JsonNumber(state, "rx_while_silent", &unanswered));
  // 100 means every attempt at block 3 reached the station, and no later block was sent.
  EXPECT_EQ(unanswered, 100u) << "every attempt of the one block, nothing after";
  EXPECT_EQ(simproc::SectionOf(state, "binimage").blocks, 2u);
}

// Tests are named by parameter, as in Mmv1 and Mmv2.
INSTANTIATE_TEST_SUITE_P(Mmv, UpgradeNetns, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return "Mmv" + std::to_string(p.param); });

}  // namespace
