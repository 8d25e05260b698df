// SPDX-License-Identifier: BSD-3-Clause
// Firmware transfer over the transaction hook: the requests as they go on the
// wire, the end of a file, and how each kind of answer ends a transfer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/n2/l2_layer.h"
#include "core/n3/apfw_upgrade.h"
#include "ravlink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One request as the hook saw it, with the timeout and retry settings it carried.
struct Sent {
  uint16_t mmtype;
  uint16_t mtype;
  uint16_t timeout_ms;
  uint16_t retries;
  Bytes body;  // only the 7 header bytes when the station keeps headers only
};

// present false makes the hook return false, an unanswered request; otherwise mmtype and body form
// the confirmation.
struct Reply {
  bool present = true;
  uint16_t mmtype = 0xA051;
  Bytes body;
};

// Accepts every request (operation code 3, the request's block number)
// unless a reply is scripted for the request's index.
class Station {
 public:
  // One station for the whole process, since the hook is a plain function; Reset runs before each
  // test.
  static Station& Get() {
    static Station s;
    return s;
  }
  void Reset() {
    sent.clear();
    script.clear();
    headers_only = false;
    block_offset = 0;
    probe_lock = false;
    lock_held.clear();
  }

  std::vector<Sent> sent;
  // Keyed by request index: 0 is the start request, 1 the first block.
  std::map<size_t, Reply> script;
  bool headers_only = false;
  uint16_t block_offset = 0;  // added to the confirmed block numbers
  // Per request, when probe_lock is set: whether another thread found the
  // transaction lock taken.
  bool probe_lock = false;
  std::vector<bool> lock_held;

  static bool Hook(TTxPacket& req, TRxPacket& cnf) {
    Station& s = Get();
    // The index is the number of requests already logged, so it matches the keys of script.
    const size_t index = s.sent.size();
    Bytes body = req.bytes();
    // Keeping only headers bounds memory when a transfer sends 65535 blocks.
    if (s.headers_only && body.size() > 7) body.resize(7);
    s.sent.push_back({req.MMTYPE(), req.MTYPE(), req.GetTIMEOUT(), req.GetRetries(), body});
    if (s.probe_lock) {
      bool held = false;
      // Probed from a second thread that is joined at once, so held tells whether another thread,
      // the one running the hook, had the lock during this request.
      std::thread([&held] {
        held = !TransactionMutex().try_lock();
        if (!held) TransactionMutex().unlock();
      }).join();
      s.lock_held.push_back(held);
    }
    Reply r;
    auto it = s.script.find(index);
    if (it != s.script.end()) {
      r = it->second;
    } else {
      // A block request has operation 4 in bytes 3-4 and its big-endian number in bytes 5-6, e.g.
      // 01 2C is block 300; the default answer echoes that number with operation 3, and the start
      // request is answered with block 0.
      const bool block = req.size() >= 7 && req[3] == 0 && req[4] == 4;
      const uint16_t n = block ? static_cast<uint16_t>((req[5] << 8 | req[6]) + s.block_offset) : 0;
      r.body = {0, 0, 0, 0, 3, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    }
    if (!r.present) return false;
    cnf.MMTYPE(r.mmtype);
    for (uint8_t b : r.body) cnf.push_back(static_cast<unsigned char>(b));
    return true;
  }
};

// A refusal record: byte 0 zero, text length big-endian in bytes 1-2, operation in 3-4, block 1 in
// 5-6, then the text and extra zero bytes; Refusal(5, "busy") is 00 00 04 00 05 00 01 followed by
// the four letters.
Bytes Refusal(uint16_t op, const std::string& text, size_t extra = 0) {
  Bytes b = {0x00, static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size()),
             static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(op), 0x00, 0x01};
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), extra, 0);
  return b;
}

// b without its last byte.
Bytes Short(Bytes b) {
  b.pop_back();
  return b;
}

// The start request: byte 1 zero and the key length in byte 2, so this helper needs keys under 256
// bytes, operation 2 in bytes 3-4, then the key with no block number.
Bytes StartBytes(const std::string& key) {
  Bytes b = {0x00, 0x00, static_cast<uint8_t>(key.size()), 0x00, 0x02};
  b.insert(b.end(), key.begin(), key.end());
  return b;
}

// BlockHeader(2, 488) is 00 01 E8 00 04 00 02: length then block, both big-endian.
Bytes BlockHeader(uint16_t block, uint16_t len) {
  return {0x00, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0x00, 0x04,
          static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Station::Get().Reset();
    previous_ = n3_set_transaction_hook(&Station::Hook);
    ravlink_set_mmv(1);
    // mkdtemp replaces the X's in place, giving each test its own directory.
    char tmpl[] = "/tmp/ravlink-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::memset(&info, 0, sizeof info);
  }
  void TearDown() override {
    n3_set_transaction_hook(previous_);
    // Tests change the MMV, so it is set back to 1 for whatever runs next.
    ravlink_set_mmv(1);
    for (const std::string& f : files_) unlink(f.c_str());
    // rmdir only succeeds once every file in the directory is gone.
    rmdir(dir_.c_str());
  }

  // A file of size bytes of varied content; its bytes in *content.
  std::string File(size_t size, Bytes* content = nullptr) {
    Bytes data(size);
    // i*7 alone repeats every 256 bytes, so 512-byte blocks would match each other; adding i/512
    // makes each block differ, so a block sent twice or out of order changes the joined payload.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 512) & 0xFF);
    std::string path = dir_ + "/image" + std::to_string(files_.size());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the upgrade opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(size));
    files_.push_back(path);
    if (content != nullptr) *content = data;
    return path;
  }
  // A sparse file of size bytes (reads as zeros).
  std::string Sparse(uint64_t size) {
    std::string path = dir_ + "/sparse" + std::to_string(files_.size());
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    // ftruncate extends the file without writing data, so files of about 32 MiB are made cheaply.
    EXPECT_EQ(ftruncate(fileno(f), static_cast<off_t>(size)), 0);
    fclose(f);
    files_.push_back(path);
    return path;
  }

  static std::vector<Sent>& sent() { return Station::Get().sent; }
  static std::map<size_t, Reply>& script() { return Station::Get().script; }
  // strnlen stops at the array's end, so a text with no zero byte is read at its full size and no
  // further.
  std::string Text() const { return std::string(info.ErrorText, strnlen(info.ErrorText, sizeof info.ErrorText)); }
  bool TextAllZero() const {
    // Every byte is checked, so leftovers after a terminator are caught too.
    for (char c : info.ErrorText)
      if (c != 0) return false;
    return true;
  }

  tS_UpgradeErrorInfo info;
  std::string dir_;
  std::vector<std::string> files_;

 private:
  n3_transaction_fn previous_ = nullptr;
};

TEST_F(UpgradeTest, StartNamesTheSectionOfEachType) {
  const char* const keys[] = {"binimage",  "paramconfig00", "headerinfo00",  "microcode",
                              "ralinkcfg", "ralinkbin",     "smallbinimage", "nullbinimage"};
  const std::string path = File(0);
  for (unsigned type = 0; type < 8; ++type) {
    sent().clear();
    ASSERT_EQ(ravlink_upgrade(path.c_str(), type, &info), 1) << type;
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].body, StartBytes(keys[type])) << "no block number after the key's length";
    EXPECT_EQ(sent()[1].body, BlockHeader(1, 0)) << "an empty file ends with an empty block 1";
    for (const Sent& s : sent()) {
      // Every request of a transfer, start and blocks alike, carries these four values.
      EXPECT_EQ(s.mmtype, 0xA050);
      EXPECT_EQ(s.mtype, 0x8912);
      EXPECT_EQ(s.timeout_ms, 300);
      EXPECT_EQ(s.retries, 100);
    }
  }
}

TEST_F(UpgradeTest, GoldenStartAndBlockBytes) {
  Bytes data;
  const std::string path = File(1000, &data);
  ASSERT_EQ(ravlink_upgrade(path.c_str(), 3, &info), 1);
  ASSERT_EQ(sent().size(), 3u);
  // Type 3 uses the 9-byte key "microcode"; 1000 bytes split into block 1 of 512 (length 02 00)
  // and block 2 of 488 (length 01 E8), with no empty block since 1000 is not a multiple of 512.
  EXPECT_EQ(sent()[0].body, (Bytes{0x00, 0x00, 0x09, 0x00, 0x02, 'm', 'i', 'c', 'r', 'o', 'c', 'o', 'd', 'e'}));
  Bytes full = {0x00, 0x02, 0x00, 0x00, 0x04, 0x00, 0x01};
  full.insert(full.end(), data.begin(), data.begin() + 512);
  EXPECT_EQ(sent()[1].body, full);
  Bytes short_block = {0x00, 0x01, 0xE8, 0x00, 0x04, 0x00, 0x02};
  short_block.insert(short_block.end(), data.begin() + 512, data.end());
  EXPECT_EQ(sent()[2].body, short_block);
}

// The blocks each size is sent as, by both entry points; the payloads put
// together are the file.
TEST_F(UpgradeTest, BlocksOfEachSize) {
  struct Block {
    uint16_t number, length;
  };
  struct Case {
    size_t size;
    bool old_fw;
    std::vector<Block> blocks;
  };
  // ravlink_upgrade ends a file whose size is a multiple of 512, including 0, with an empty block;
  // the old-firmware entry point does not, and sends no block at all for an empty file. Both start
  // with the paramconfig00 key.
  const Case cases[] = {
      {512, false, {{1, 512}, {2, 0}}},
      {512, true, {{1, 512}}},
      {1024, false, {{1, 512}, {2, 512}, {3, 0}}},
      {1024, true, {{1, 512}, {2, 512}}},
      {1000, false, {{1, 512}, {2, 488}}},
      {1000, true, {{1, 512}, {2, 488}}},
      {0, false, {{1, 0}}},
      {0, true, {}},
      {1, false, {{1, 1}}},
      {511, true, {{1, 511}}},
      // Block numbers past 255 show the byte order.
      {300 * 512 + 5, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << (k.old_fw ? " old firmware" : ""));
    sent().clear();
    Bytes data;
    const std::string path = File(k.size, &data);
    const unsigned char ok = k.old_fw ? ravlink_upgrade_paramconfig_oldFWversions(path.c_str(), &info)
                                      : ravlink_upgrade(path.c_str(), 1, &info);
    ASSERT_EQ(ok, 1);
    ASSERT_GE(sent().size(), 1u);
    EXPECT_EQ(sent()[0].body, StartBytes("paramconfig00"));
    std::vector<Block> expected = k.blocks;
    // Filled in for the last case: 300 full blocks and block 301 of 5 bytes, 301 going out as 01
    // 2D.
    if (expected.empty() && k.size > 512) {
      for (uint16_t i = 1; i <= k.size / 512; ++i) expected.push_back({i, 512});
      expected.push_back({static_cast<uint16_t>(k.size / 512 + 1), static_cast<uint16_t>(k.size % 512)});
    }
    ASSERT_EQ(sent().size(), expected.size() + 1);
    Bytes joined;
    for (size_t i = 0; i < expected.size(); ++i) {
      const Bytes& body = sent()[i + 1].body;
      ASSERT_EQ(body.size(), 7u + expected[i].length);
      EXPECT_EQ(Bytes(body.begin(), body.begin() + 7), BlockHeader(expected[i].number, expected[i].length));
      joined.insert(joined.end(), body.begin() + 7, body.end());
    }
    EXPECT_EQ(joined, data);
  }
}

// How the answer to one request ends the transfer: at once, with the code
// and text of the record.
TEST_F(UpgradeTest, AnswersThatEndTheTransfer) {
  const std::string text79(79, 'x');
  const std::string text80(80, 'y');
  struct Case {
    const char* what;
    size_t at;  // index of the request answered so
    Reply reply;
    int code;
    std::string text;
  };
  // Texts up to 79 bytes are copied and an 80-byte text leaves the text empty. A length that does
  // not match the record, an acceptance carrying a text, six bytes or another confirmation type
  // give -3; an error confirmation gives -2 and no answer -1, each with its fixed text.
  const Case cases[] = {
      {"refusal with a text of 9", 2, {true, 0xA051, Refusal(5, "bad flash")}, 5, "bad flash"},
      {"refusal of the start", 0, {true, 0xA051, Refusal(5, "busy")}, 5, "busy"},
      {"refusal with a text of 79", 1, {true, 0xA051, Refusal(5, text79)}, 5, text79},
      {"refusal with a text of 80", 1, {true, 0xA051, Refusal(5, text80)}, 5, ""},
      {"refusal without text", 1, {true, 0xA051, Refusal(9, "")}, 9, ""},
      {"text one byte short (15 bytes)", 1, {true, 0xA051, Short(Refusal(5, "bad flash"))}, -3, "UNDEF ERROR arrived"},
      {"text one byte long at MMV 1", 1, {true, 0xA051, Refusal(5, "bad flash", 1)}, -3, "UNDEF ERROR arrived"},
      {"accepted with a text", 1, {true, 0xA051, Refusal(3, "ok!")}, -3, "UNDEF ERROR arrived"},
      {"six bytes", 1, {true, 0xA051, {0, 0, 0, 0, 3, 0}}, -3, "UNDEF ERROR arrived"},
      {"another confirmation", 1, {true, 0xA05D, {0, 0, 0, 0, 3, 0, 1}}, -3, "UNDEF ERROR arrived"},
      {"error confirmation", 2, {true, 0xA069, {4, 0, 0x50, 0xA0}}, -2, "APL2C_ERROR.CNF arrived"},
      {"no answer", 1, {false, 0, {}}, -1, "Link is down"},
  };
  const std::string path = File(1024);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Station::Get().Reset();
    script()[k.at] = k.reply;
    // Filling info with 'Z' shows the failure rewrites the code and clears the whole text, not
    // just its start.
    std::memset(&info, 'Z', sizeof info);  // a previous call's leftovers
    EXPECT_EQ(ravlink_upgrade(path.c_str(), 0, &info), 0);
    EXPECT_EQ(info.ErrorCode, k.code);
    EXPECT_EQ(Text(), k.text);
    if (k.text.empty()) {
      EXPECT_TRUE(TextAllZero());
    }
    EXPECT_EQ(sent().size(), k.at + 1) << "nothing may follow the failed request";
  }
}

// Without the framing's exact length (MMV 2) a confirmation may end in
// padding; the text is still the station's.
// An acceptance of another block number is not this block's answer: the
// block is sent again, and a station that never confirms the block sent
// fails the transfer instead of having it counted as done.
TEST_F(UpgradeTest, ConfirmationOfAnotherBlockIsNotAnAnswer) {
  // start, block 1, block 2 (confirmed as block 9), block 2 again, empty block 3
  script()[2] = {true, 0xA051, {0, 0, 0, 0, 3, 0, 9}};
  Station::Get().probe_lock = true;
  ASSERT_EQ(ravlink_upgrade(File(1024).c_str(), 0, &info), 1);
  ASSERT_EQ(sent().size(), 5u);
  const uint16_t blocks[] = {1, 2, 2, 3};
  const uint16_t lengths[] = {512, 512, 512, 0};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(Bytes(sent()[i + 1].body.begin(), sent()[i + 1].body.begin() + 7), BlockHeader(blocks[i], lengths[i]))
        << i;
  // Each block and its resend are one exchange for other callers.
  EXPECT_EQ(Station::Get().lock_held, std::vector<bool>(5, true));

  Station::Get().Reset();
  Station::Get().block_offset = 7;  // every block n confirmed as n + 7
  // Reset so the -3 checked below can only come from this transfer.
  info.ErrorCode = 0;
  EXPECT_EQ(ravlink_upgrade(File(1024).c_str(), 0, &info), 0);
  EXPECT_EQ(info.ErrorCode, -3);
  EXPECT_EQ(Text(), "UNDEF ERROR arrived");
  // The start, then block 1 as often as one request may be sent.
  ASSERT_EQ(sent().size(), 101u);
  // Every resend is byte for byte the first send of block 1.
  for (size_t i = 1; i < sent().size(); ++i) EXPECT_EQ(sent()[i].body, sent()[1].body);
}

TEST_F(UpgradeTest, RefusalTextFollowedByPaddingAtMmv2) {
  const std::string path = File(600);
  // At MMV 2, 23 zero bytes after the text are taken as padding, where at MMV 1 one extra byte
  // makes the record malformed.
  ravlink_set_mmv(2);
  script()[1] = {true, 0xA051, Refusal(5, "bad flash", 23)};
  EXPECT_EQ(ravlink_upgrade(path.c_str(), 0, &info), 0);
  EXPECT_EQ(info.ErrorCode, 5);
  EXPECT_EQ(Text(), "bad flash");

  Station::Get().Reset();
  script()[1] = {true, 0xA051, Short(Refusal(5, "bad flash"))};
  EXPECT_EQ(ravlink_upgrade(path.c_str(), 0, &info), 0);
  EXPECT_EQ(info.ErrorCode, -3) << "a text cut short stays malformed at MMV 2";
}

TEST_F(UpgradeTest, SuccessKeepsTheCallersErrorCodeAndClearsTheText) {
  const std::string path = File(700);
  // Success does not write ErrorCode, so the caller's 1234 survives, but it zeroes all of
  // ErrorText.
  info.ErrorCode = 1234;
  std::memset(info.ErrorText, 'Q', sizeof info.ErrorText);
  ASSERT_EQ(ravlink_upgrade(path.c_str(), 2, &info), 1);
  EXPECT_EQ(info.ErrorCode, 1234);
  EXPECT_TRUE(TextAllZero());
  ASSERT_EQ(ravlink_upgrade_paramconfig_oldFWversions(path.c_str(), &info), 1);
  EXPECT_EQ(info.ErrorCode, 1234);
}

TEST_F(UpgradeTest, RefusedBeforeAnythingIsSent) {
  const std::string file = File(100);
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  files_.push_back(fifo);
  // 32ull << 20 is 33554432 bytes, above the 65535 * 512 = 33553920 that the block numbers allow.
  const std::string huge = Sparse(32ull << 20);
  struct Case {
    const char* what;
    std::string path;
    unsigned type;
    const char* text;
  };
  // Each case fails with ErrorCode 1 before the start request: types 8 and up, a missing path, a
  // directory and a FIFO report "File not found", the 32 MiB file "File too large".
  const Case cases[] = {
      {"type 8", file, 8, "File not found"},
      {"type far out of range", file, 0xFFFFFFFFu, "File not found"},
      {"missing file", dir_ + "/missing", 0, "File not found"},
      {"directory", dir_, 0, "File not found"},
      {"FIFO (would block a plain open)", fifo, 0, "File not found"},
      {"32 MiB", huge, 0, "File too large"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sent().clear();
    // 77 shows the refusal overwrites the code.
    info.ErrorCode = 77;
    EXPECT_EQ(ravlink_upgrade(k.path.c_str(), k.type, &info), 0);
    EXPECT_EQ(info.ErrorCode, 1);
    EXPECT_EQ(Text(), k.text);
    EXPECT_TRUE(sent().empty());
  }
  // The old-firmware entry point takes no type but refuses the same paths.
  for (const std::string& p : {dir_ + "/missing", dir_, fifo, huge}) {
    sent().clear();
    EXPECT_EQ(ravlink_upgrade_paramconfig_oldFWversions(p.c_str(), &info), 0) << p;
    EXPECT_EQ(info.ErrorCode, 1);
    EXPECT_TRUE(sent().empty());
  }
}

// The last block number is at most 65535: the largest file each entry point
// takes, and one byte or block more.
TEST_F(UpgradeTest, BlockNumbersNeverWrap) {
  // Only headers are kept, since the largest cases send 65535 blocks.
  Station::Get().headers_only = true;
  const uint64_t most_full = 0xFFFF;  // full blocks numbered 1..65535
  struct Case {
    uint64_t size;
    bool old_fw;
    unsigned char ok;
    uint16_t last_block;
  };
  // 65535 * 512 = 33553920. One byte less needs 65534 full blocks and block 65535 of 511 bytes;
  // exactly that size would need an empty block 65536 from ravlink_upgrade and is refused, while
  // the old-firmware entry point ends at full block 65535 and refuses one byte more.
  const Case cases[] = {
      {most_full * 512 - 1, false, 1, 0xFFFF},  // 65534 full + 511 bytes
      {most_full * 512, false, 0, 0},           // would need an empty block 65536
      {most_full * 512, true, 1, 0xFFFF},       // old firmware ends at block 65535
      {most_full * 512 + 1, true, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << (k.old_fw ? " old firmware" : ""));
    sent().clear();
    const std::string path = Sparse(k.size);
    const unsigned char ok = k.old_fw ? ravlink_upgrade_paramconfig_oldFWversions(path.c_str(), &info)
                                      : ravlink_upgrade(path.c_str(), 0, &info);
    EXPECT_EQ(ok, k.ok);
    if (k.ok == 0) {
      EXPECT_EQ(Text(), "File too large");
      EXPECT_TRUE(sent().empty());
      continue;
    }
    // The start plus blocks 1 to last_block.
    ASSERT_EQ(sent().size(), 1u + k.last_block);
    for (size_t i = 1; i < sent().size(); ++i) {
      const Bytes& h = sent()[i].body;
      ASSERT_EQ(static_cast<size_t>(h[5] << 8 | h[6]), i) << "block numbers run 1, 2, ... without wrapping";
    }
    // Removed at once so the sparse files do not pile up; TearDown's later unlink of the same path
    // fails and its result is not checked.
    unlink(path.c_str());
  }
}

// The executor on its own: the confirmation's fields and its text.
TEST_F(UpgradeTest, ExecutorDecodesTheConfirmation) {
  struct Case {
    unsigned char mmv;
    Reply reply;
    unsigned status;
    unsigned op;
    unsigned block;
    const char* data;
  };
  // Status 1 is a decoded confirmation, 2 an error confirmation, 3 a malformed one and 0 no
  // answer. Operation comes from bytes 3-4 and block from 5-6, big-endian (00 01 06 gives 0x106);
  // byte 0 is not checked (0x7F in the first case). Here only operation 5 has its text taken;
  // operation 6 with a text, a length of 0xFFFF over one byte, six bytes and an empty body are
  // malformed.
  const Case cases[] = {
      {1, {true, 0xA051, {0x7F, 0x00, 0x00, 0x00, 0x03, 0x12, 0x34}}, 1, 3, 0x1234, nullptr},
      {2, {true, 0xA051, {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0, 0, 0, 0}}, 1, 3, 2, nullptr},
      {1, {true, 0xA051, Refusal(5, "bad flash")}, 1, 5, 1, "bad flash"},
      {2, {true, 0xA051, Refusal(5, "bad flash", 20)}, 1, 5, 1, "bad flash"},
      {1, {true, 0xA051, {0x00, 0x00, 0x00, 0x01, 0x06, 0x00, 0x09}}, 1, 0x106, 9, nullptr},
      {1, {true, 0xA051, Refusal(6, "text")}, 3, 0, 0, nullptr},
      {1, {true, 0xA051, {0x00, 0x00, 0x00, 0x00, 0x03, 0x00}}, 3, 0, 0, nullptr},
      {1, {true, 0xA051, {}}, 3, 0, 0, nullptr},
      {1, {true, 0xA051, {0x00, 0xFF, 0xFF, 0x00, 0x05, 0x00, 0x01, 'a'}}, 3, 0, 0, nullptr},
      {1, {true, 0xA069, {1, 2, 0x50, 0xA0}}, 2, 0, 0, nullptr},
      {1, {false, 0, {}}, 0, 0, 0, nullptr},
  };
  for (const Case& k : cases) {
    Station::Get().Reset();
    ravlink_set_mmv(k.mmv);
    script()[0] = k.reply;
    tS_APFW_UPGRADE_REQ req;
    // Zeroed then filled: block 0x0102 goes out as 01 02 after operation 4, followed by the three
    // payload bytes.
    std::memset(&req, 0, sizeof req);
    req.OpCode = 4;
    req.BlockNumber = 0x0102;
    req.Length = 3;
    req.Payload[0] = 0xAA;
    req.Payload[1] = 0xBB;
    req.Payload[2] = 0xCC;
    tS_APFW_UPGRADE_Result r;
    std::memset(&r, 0, sizeof r);
    Exec_APFW_UPGRADE(req, &r);
    SCOPED_TRACE(testing::Message() << "case with " << k.reply.body.size() << " bytes, mmv " << int(k.mmv));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].body, (Bytes{0x00, 0x00, 0x03, 0x00, 0x04, 0x01, 0x02, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(r.status, k.status);
    if (k.status == 2) {
      EXPECT_EQ(r.error_cnf.Octet0, 1);
      // From 01 02 50 A0: Octet0 is the first byte and Word2 is bytes 2-3 read low byte first.
      EXPECT_EQ(r.error_cnf.Word2, 0xA050);
    }
    if (k.status != 1) {
      EXPECT_EQ(r.cnf.Data, nullptr);
      continue;
    }
    EXPECT_EQ(r.cnf.OpCode, k.op);
    EXPECT_EQ(r.cnf.Block, k.block);
    if (k.data == nullptr) {
      EXPECT_EQ(r.cnf.Data, nullptr);
    } else {
      ASSERT_NE(r.cnf.Data, nullptr);
      EXPECT_STREQ(r.cnf.Data, k.data);
    }
    // Free releases the text and nulls Data; the second call runs on the already-cleared record.
    Free_APFW_UPGRADE_CNF(&r.cnf);
    EXPECT_EQ(r.cnf.Data, nullptr);
    Free_APFW_UPGRADE_CNF(&r.cnf);
  }
}

TEST_F(UpgradeTest, StartCarriesNoBlockNumberAndOnlyTheLow16BitsOfTheOperation) {
  tS_APFW_UPGRADE_REQ req;
  std::memset(&req, 0, sizeof req);
  // Only 0x0002 of the 32-bit code reaches the wire, and as a start it carries no block number, so
  // 0x0909 is not sent.
  req.OpCode = 0x00070002;
  req.BlockNumber = 0x0909;
  req.Length = 2;
  req.Payload[0] = 'k';
  req.Payload[1] = 'y';
  tS_APFW_UPGRADE_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APFW_UPGRADE(req, &r);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].body, (Bytes{0x00, 0x00, 0x02, 0x00, 0x02, 'k', 'y'}));
}

// The progress entry point sends exactly what ravlink_upgrade sends and
// reports (0, total) after the start, then each confirmed block; a refusal
// stops the reports at the last confirmed block.
struct ProgressLog {
  std::vector<std::pair<unsigned, unsigned>> calls;
  // user is the ProgressLog passed to ravlink_upgrade_ex, cast back.
  static void Record(unsigned int sent, unsigned int total, void* user) {
    static_cast<ProgressLog*>(user)->calls.emplace_back(sent, total);
  }
};

TEST_F(UpgradeTest, ProgressReportsEveryConfirmedBlock) {
  using Calls = std::vector<std::pair<unsigned, unsigned>>;
  struct Case {
    size_t size;
    int refuse_at;  // request index answered with a refusal, -1 none
    unsigned char ok;
    Calls calls;
  };
  // total is the number of blocks: 0 bytes send one empty block, 1000 bytes two, 1024 bytes two
  // full and an empty third. A refused start (index 0) reports nothing; a refused block 2 (index
  // 2) leaves only block 1 reported.
  const Case cases[] = {
      {0, -1, 1, {{0, 1}, {1, 1}}},
      {1000, -1, 1, {{0, 2}, {1, 2}, {2, 2}}},
      {1024, -1, 1, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
      {1024, 0, 0, {}},
      {1024, 2, 0, {{0, 3}, {1, 3}}},
      {1024, 3, 0, {{0, 3}, {1, 3}, {2, 3}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << " bytes, refused at " << k.refuse_at);
    const std::string path = File(k.size);
    script().clear();
    if (k.refuse_at >= 0) script()[static_cast<size_t>(k.refuse_at)] = {true, 0xA051, Refusal(5, "no")};
    sent().clear();
    ASSERT_EQ(ravlink_upgrade(path.c_str(), 1, &info), k.ok);
    // The plain transfer's requests are the reference the progress entry point must match exactly.
    const std::vector<Sent> plain = sent();
    sent().clear();
    ProgressLog log;
    ASSERT_EQ(ravlink_upgrade_ex(path.c_str(), 1, &info, &ProgressLog::Record, &log), k.ok);
    EXPECT_EQ(log.calls, k.calls);
    ASSERT_EQ(sent().size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(sent()[i].body, plain[i].body) << i;
    sent().clear();
    // A null callback and user still send the same requests.
    EXPECT_EQ(ravlink_upgrade_ex(path.c_str(), 1, &info, nullptr, nullptr), k.ok) << "no callback";
    EXPECT_EQ(sent().size(), plain.size());
  }
  ProgressLog log;
  // A missing file fails with ErrorCode 1 before any report.
  EXPECT_EQ(ravlink_upgrade_ex((dir_ + "/missing").c_str(), 0, &info, &ProgressLog::Record, &log), 0);
  EXPECT_EQ(info.ErrorCode, 1);
  EXPECT_TRUE(log.calls.empty()) << "nothing is reported before the start is accepted";
}

}  // namespace
