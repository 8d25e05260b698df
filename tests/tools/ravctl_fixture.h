// SPDX-License-Identifier: BSD-3-Clause
// Base of the tests that run ravctl against the simulator inside
// scripts/netns-run.sh: a private folder for the test's files; afterwards the
// simulator is stopped and the folder removed.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/netns_peer.h"
#include "support/sim_process.h"

class RavctlSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr || getenv("RAVCTL") == nullptr)
      GTEST_SKIP() << "RAVLINK_SIM and RAVCTL (simulator and tool binaries) not set";
    char tmpl[] = "/tmp/ravctl-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The tool's cache of discovered stations stays in the test's folder.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    CheckJsonAgainstSchema();
    sim_.Stop();
    if (!dir_.empty())
      nftw(dir_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }

  // Keeps what a ravctl call with --json printed, for the schema check at
  // the end of the test.
  void KeepJson(const std::vector<std::string>& args, const std::string& out) {
    if (std::find(args.begin(), args.end(), "--json") == args.end() || out.empty()) return;
    const std::string folder = dir_ + "/json";
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/" + std::to_string(++kept_) + ".json", std::ios::binary) << out;
  }

  // Every document kept validates against the schema of the tool's output.
  void CheckJsonAgainstSchema() {
    if (kept_ == 0 || HasFatalFailure()) return;
    std::vector<std::string> argv = {"python3", RAVLINK_SOURCE_DIR "/tests/tools/check_json_schema.py",
                                     RAVLINK_SOURCE_DIR "/docs/ravctl-output.schema.json"};
    for (int i = 1; i <= kept_; ++i) argv.push_back(dir_ + "/json/" + std::to_string(i) + ".json");
    const simproc::Outcome r = simproc::RunCaptured(argv, dir_ + "/schema.out", dir_ + "/schema.err");
    EXPECT_EQ(r.status, 0) << "--json output that does not follow the schema:\n" << r.out << r.err;
  }

  simproc::Simulator sim_;
  std::string dir_;
  int kept_ = 0;
};
