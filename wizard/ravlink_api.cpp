// SPDX-License-Identifier: BSD-3-Clause
#include "ravlink_api.h"

// Both forward to the client layer's own table, which this wizard shares.
void setRavlinkApi(const RavlinkApi* api) { client::setApi(api); }

const RavlinkApi& ravlinkApi() { return client::api(); }
