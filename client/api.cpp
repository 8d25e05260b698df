// SPDX-License-Identifier: BSD-3-Clause
#include "client/api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace client {

namespace {
std::atomic<const Api*> g_table{nullptr};
}

void setApi(const Api* table) { g_table.store(table); }

const Api& api() {
  const Api* table = g_table.load();
  if (table == nullptr) {
    // A program installs realApi() first thing; a test installs its fake.
    std::fputs("ravlink client: library table used before it was installed\n", stderr);
    std::abort();
  }
  return *table;
}

}  // namespace client
