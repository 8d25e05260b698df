#include "ravlink_api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<const RavlinkApi*> g_api{nullptr};
}

void setRavlinkApi(const RavlinkApi* api) { g_api.store(api); }

const RavlinkApi& ravlinkApi() {
  const RavlinkApi* api = g_api.load();
  if (api == nullptr) {
    std::fprintf(stderr, "upgrade_utility: library table used before it was installed\n");
    std::abort();
  }
  return *api;
}
