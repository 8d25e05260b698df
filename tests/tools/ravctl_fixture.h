// SPDX-License-Identifier: BSD-3-Clause
// Base of the tests that run ravctl against the simulator inside
// scripts/netns-run.sh: a private folder for the test's files; afterwards the
// simulator is stopped and the folder removed.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
  }
  void TearDown() override {
    sim_.Stop();
    if (!dir_.empty())
      nftw(dir_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }

  simproc::Simulator sim_;
  std::string dir_;
};
