// SPDX-License-Identifier: BSD-3-Clause
// Several programs on one adapter at once, as separate processes (not
// threads): each sees every confirmation that arrives on the adapter, and
// none may take another's answer for its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"

namespace {

const char kStation[] = "02:00:00:00:0D:01";
const char kDpw[] = "many programs device password";

std::string Config(const std::string& extra = "") {
  // Values that read the same in either byte order.
  return std::string("[station]\nmac = ") + kStation + "\nkind = 0\nmmv = 1\npassword = " + kDpw +
         "\nparam.200 = 4:11111111\nparam.201 = 4:22222222\nparam.202 = 4:33333333\n"
         "param.210 = 4:00000000\nparam.211 = 4:00000000\n" + extra;
}

// A worker process; its output goes to a file read once it has ended.
class Worker {
 public:
  Worker(const std::string& dir, int n, std::vector<std::string> args) : out_(dir + "/worker" + std::to_string(n)) {
    const char* prog = getenv("RAVLINK_PARAM_WORKER");
    args.insert(args.begin(), {prog != nullptr ? prog : "param_worker", kStation, kDpw});
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (out_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Worker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    unlink(out_.c_str());
    unlink((out_ + ".err").c_str());
  }
  bool Started() const { return pid_ > 0; }
  // The exit status (128 + signal) once the process has ended.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }
  void Kill() { kill(pid_, SIGKILL); }
  std::string Output() const { return simproc::ReadFile(out_) + simproc::ReadFile(out_ + ".err"); }
  // The "done ok=... mixed=... failed=..." line.
  std::string Result() const {
    const std::string out = simproc::ReadFile(out_);
    const size_t p = out.find("done ");
    return p == std::string::npos ? "" : out.substr(p, out.find('\n', p) - p);
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
  int status_ = -1;
};

class ManyPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravlink_many_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    sim_.Stop();
    rmdir(dir_.c_str());
  }
  void StartSim(const std::string& extra = "") {
    std::string err;
    ASSERT_TRUE(sim_.Start(Config(extra), {}, &err)) << err;
  }
  uint64_t StationRequests() {
    uint64_t n = 0;
    simproc::JsonNumber(sim_.State(), "requests", &n);
    return n;
  }
  simproc::Simulator sim_;
  std::string dir_;
};

TEST_F(ManyPrograms, ReadersAndWritersOnOneAdapterGetOnlyTheirOwnAnswers) {
  StartSim();
  std::vector<std::unique_ptr<Worker>> workers;
  workers.emplace_back(new Worker(dir_, 0, {"get", "200", "0x11111111", "1500"}));
  workers.emplace_back(new Worker(dir_, 1, {"get", "201", "0x22222222", "1500"}));
  workers.emplace_back(new Worker(dir_, 2, {"get", "202", "0x33333333", "1500"}));
  workers.emplace_back(new Worker(dir_, 3, {"set", "210", "1", "400"}));
  workers.emplace_back(new Worker(dir_, 4, {"set", "211", "2", "400"}));
  const char* expected[] = {"done ok=1500 mixed=0 failed=0", "done ok=1500 mixed=0 failed=0",
                            "done ok=1500 mixed=0 failed=0", "done ok=400 mixed=0 failed=0",
                            "done ok=400 mixed=0 failed=0"};
  for (size_t i = 0; i < workers.size(); ++i) {
    ASSERT_TRUE(workers[i]->Started());
    EXPECT_EQ(workers[i]->Wait(), 0) << workers[i]->Output();
    EXPECT_EQ(workers[i]->Result(), expected[i]) << workers[i]->Output();
  }
}

TEST_F(ManyPrograms, AProgramKilledInTheMiddleOfAnExchangeHoldsNobodyUp) {
  // Its SET is never answered: alive, it would keep the adapter for the
  // request's whole time-out (2 x 10 s), longer than a read waits (1 s).
  StartSim("answer.0xA058 = ignore\n");
  const uint64_t before = StationRequests();
  Worker victim(dir_, 0, {"hold"});
  ASSERT_TRUE(victim.Started());
  // Its request is at the station: it is now in the exchange.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (StationRequests() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(StationRequests(), before) << victim.Output();

  Worker a(dir_, 1, {"get", "200", "0x11111111", "300"});
  Worker b(dir_, 2, {"get", "201", "0x22222222", "300"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  victim.Kill();
  EXPECT_EQ(victim.Wait(), 128 + SIGKILL);
  EXPECT_EQ(a.Wait(), 0) << a.Output();
  EXPECT_EQ(b.Wait(), 0) << b.Output();
  EXPECT_EQ(a.Result(), "done ok=300 mixed=0 failed=0");
  EXPECT_EQ(b.Result(), "done ok=300 mixed=0 failed=0");
}

}  // namespace
