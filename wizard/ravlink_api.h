// SPDX-License-Identifier: BSD-3-Clause
// The library functions the wizard calls, reached through one table so that
// tests can stand in for adapters and stations without opening any.
#pragma once

#include "client/api.h"
#include "ravlink.h"

// The client layer's table: one seam for every front end.
using RavlinkApi = client::Api;

// Installed once before any page exists (main, or a test's fixture).
void setRavlinkApi(const RavlinkApi* api);
const RavlinkApi& ravlinkApi();

// The table of the real libravlink.so functions; defined only in the program.
const RavlinkApi* realRavlinkApi();
