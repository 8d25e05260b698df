// SPDX-License-Identifier: BSD-3-Clause
// The pcap record of sent and received frames, read back with the capture
// library's own reader.
#include "core/n1/capture_file.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ravlink.h"

namespace {

// Byte i is tag + i, wrapping at 256. Different tags and lengths keep the frames of a test apart.
std::vector<uint8_t> Frame(size_t len, uint8_t tag) {
  std::vector<uint8_t> f(len);
  for (size_t i = 0; i < len; ++i) f[i] = static_cast<uint8_t>(tag + i);
  return f;
}

// Reads with libpcap's own reader. On an open failure it records the failure and returns no
// frames; otherwise it returns one vector per record, in file order.
std::vector<std::vector<uint8_t>> ReadBack(const std::string& path, int* linktype = nullptr) {
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  EXPECT_NE(p, nullptr) << err;
  std::vector<std::vector<uint8_t>> frames;
  if (p == nullptr) return frames;
  if (linktype != nullptr) *linktype = pcap_datalink(p);
  struct pcap_pkthdr* h;
  const u_char* data;
  // `pcap_next_ex` returns 1 for each record read, so the loop stops at the end of the file or on
  // an error. `caplen == len` shows no frame was cut short.
  while (pcap_next_ex(p, &h, &data) == 1) {
    EXPECT_EQ(h->caplen, h->len);
    frames.emplace_back(data, data + h->caplen);
  }
  pcap_close(p);
  return frames;
}

class CaptureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravlink_capture_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The recording is ended first so the file is closed before it is removed. The list covers
    // every name the tests create, since `rmdir` needs an empty directory.
    capture_file_open(nullptr);
    for (const char* f : {"/a.pcap", "/b.pcap", "/secret", "/link.pcap", "/fifo.pcap"}) unlink((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(CaptureFile, FramesComeBackAsRecordedUntilStopped) {
  const std::string a = Path("a.pcap");
  ASSERT_EQ(ravlink_set_capture_file(a.c_str()), 1);
  const std::vector<std::vector<uint8_t>> sent = {Frame(60, 1), Frame(1514, 2), Frame(17, 3)};
  for (const auto& f : sent) capture_file_record(f.data(), f.size());
  // Flushed as it goes: readable before the recording ends.
  EXPECT_EQ(ReadBack(a), sent);
  ASSERT_EQ(ravlink_set_capture_file(nullptr), 1);
  capture_file_record(sent[0].data(), sent[0].size());  // not recorded any more
  int linktype = -1;
  EXPECT_EQ(ReadBack(a, &linktype), sent);
  // `DLT_EN10MB` is the Ethernet link type.
  EXPECT_EQ(linktype, DLT_EN10MB);
}

TEST_F(CaptureFile, GoldenFileBytes) {
  const std::string a = Path("a.pcap");
  ASSERT_TRUE(capture_file_open(a.c_str()));
  const uint8_t frame[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  capture_file_record(frame, sizeof frame);
  capture_file_open(nullptr);
  std::ifstream in(a, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 24 bytes of file header, 16 of record header and the 4-byte frame.
  ASSERT_EQ(bytes.size(), 24u + 16u + 4u);
  // Native-order pcap header (little-endian here): magic, 2.4, snap 65535, Ethernet.
  const uint8_t header[24] = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0,    0, 0, 0,
                              0,    0,    0,    0,    0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24),
            std::vector<uint8_t>(header, header + 24));
  // Record header: caplen and len 4, then the frame.
  const uint8_t lens[8] = {4, 0, 0, 0, 4, 0, 0, 0};
  // Bytes 24 to 31 hold the record's timestamp, which changes from run to run, so only caplen and
  // len are compared.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 40), std::vector<uint8_t>(lens, lens + 8));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.end()), std::vector<uint8_t>(frame, frame + 4));
}

TEST_F(CaptureFile, AnotherFileEndsTheFirstAndStartsEmpty) {
  const std::string a = Path("a.pcap"), b = Path("b.pcap");
  const std::vector<uint8_t> f1 = Frame(60, 1), f2 = Frame(61, 2);
  ASSERT_TRUE(capture_file_open(a.c_str()));
  capture_file_record(f1.data(), f1.size());
  // Opening b ends the recording into a, so f1 is the only record in a.
  ASSERT_TRUE(capture_file_open(b.c_str()));
  capture_file_record(f2.data(), f2.size());
  EXPECT_EQ(ReadBack(a), std::vector<std::vector<uint8_t>>{f1});
  EXPECT_EQ(ReadBack(b), std::vector<std::vector<uint8_t>>{f2});
  // Opening a again replaces its contents.
  ASSERT_TRUE(capture_file_open(a.c_str()));
  capture_file_open(nullptr);
  EXPECT_TRUE(ReadBack(a).empty());
}

TEST_F(CaptureFile, UnwritablePathFailsAndRecordsNothing) {
  const std::string a = Path("a.pcap");
  ASSERT_TRUE(capture_file_open(a.c_str()));
  // A directory that does not exist makes the open fail.
  EXPECT_EQ(ravlink_set_capture_file((dir_ + "/missing/dir/x.pcap").c_str()), 0);
  // The earlier recording has ended; recording without a file is harmless.
  const std::vector<uint8_t> f = Frame(60, 1);
  capture_file_record(f.data(), f.size());
  // A null frame with a nonzero length must record nothing.
  capture_file_record(nullptr, 60);
  // a holds no records: the failed open ended the recording, so f did not go into it.
  EXPECT_TRUE(ReadBack(a).empty());
}

TEST_F(CaptureFile, ConcurrentRecordersKeepFramesWhole) {
  const std::string a = Path("a.pcap");
  ASSERT_TRUE(capture_file_open(a.c_str()));
  // Thread t writes frames of length 100 + t, filled with 0x10 × (t + 1); thread 2, for example,
  // writes 102 bytes of 0x30. The length identifies the writer, and the fill check would catch two
  // frames mixed into one record.
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (uint8_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::vector<uint8_t> f(100 + t, static_cast<uint8_t>(0x10 * (t + 1)));
      for (int i = 0; i < kPerThread; ++i) capture_file_record(f.data(), f.size());
    });
  }
  for (auto& th : threads) th.join();
  capture_file_open(nullptr);
  const auto frames = ReadBack(a);
  ASSERT_EQ(frames.size(), 4u * kPerThread);
  int per_tag[4] = {0, 0, 0, 0};
  for (const auto& f : frames) {
    ASSERT_GE(f.size(), 100u);
    // The length gives back the thread index: a 103-byte frame came from thread 3.
    const size_t t = f.size() - 100;
    ASSERT_LT(t, 4u);
    EXPECT_EQ(f, std::vector<uint8_t>(100 + t, static_cast<uint8_t>(0x10 * (t + 1))));
    ++per_tag[t];
  }
  for (int n : per_tag) EXPECT_EQ(n, kPerThread);
}

// A capture can hold network keys in clear: it is private to its owner and
// never written through something planted at the path.
TEST_F(CaptureFile, IsCreatedPrivateWhateverTheUmask) {
  // With umask 0, a file created with default permissions would be 0666, so 0600 shows the mode is
  // set explicitly. The umask is restored before the ASSERT so a failure does not leave the
  // process at umask 0.
  const mode_t old = umask(0);
  const std::string a = Path("a.pcap");
  const bool opened = capture_file_open(a.c_str());
  umask(old);
  ASSERT_TRUE(opened);
  struct stat sb;
  ASSERT_EQ(stat(a.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
}

TEST_F(CaptureFile, AnOwnReadableFileIsMadePrivateAndReplaced) {
  const std::string a = Path("a.pcap");
  // A file the user already owns, readable by others: it is reused, its mode is tightened to 0600,
  // and the old text is dropped.
  std::ofstream(a) << "old contents";
  ASSERT_EQ(chmod(a.c_str(), 0644), 0);
  ASSERT_TRUE(capture_file_open(a.c_str()));
  const std::vector<uint8_t> f = Frame(60, 3);
  capture_file_record(f.data(), f.size());
  struct stat sb;
  ASSERT_EQ(stat(a.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBack(a), std::vector<std::vector<uint8_t>>{f});
}

TEST_F(CaptureFile, ASymbolicLinkAtThePathIsRefusedAndItsTargetKept) {
  const std::string target = Path("secret");
  const std::string link = Path("link.pcap");
  std::ofstream(target) << "keep me";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // errno is cleared first so the `ELOOP` checked next is set by this call.
  errno = 0;
  EXPECT_EQ(ravlink_set_capture_file(link.c_str()), 0);
  EXPECT_EQ(errno, ELOOP);
  const std::vector<uint8_t> f = Frame(60, 4);
  // A record made after the refusal must not reach the link's target.
  capture_file_record(f.data(), f.size());
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

TEST_F(CaptureFile, AFifoOrAnotherUsersFileIsRefusedUntouched) {
  const std::string fifo = Path("fifo.pcap");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  errno = 0;
  // A FIFO at the path is refused with `EPERM`.
  EXPECT_EQ(ravlink_set_capture_file(fifo.c_str()), 0);
  EXPECT_EQ(errno, EPERM);

  const std::string theirs = Path("b.pcap");
  std::ofstream(theirs) << "someone else's";
  // Only root can give a file away; elsewhere the case cannot be set up.
  if (geteuid() != 0 || chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to chown";
  errno = 0;
  EXPECT_EQ(ravlink_set_capture_file(theirs.c_str()), 0);
  EXPECT_EQ(errno, EPERM);
  std::ifstream in(theirs);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
}

}  // namespace
