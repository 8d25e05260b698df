// SPDX-License-Identifier: BSD-3-Clause
// APFW_UPGRADE: one step of a firmware transfer (start or data block).
#pragma once

#include "core/n3/n3.h"

namespace n3 {

// Operation codes of requests and confirmations.
enum : uint16_t {
  kUpgradeOpStart = 2,
  kUpgradeOpAccepted = 3,
  kUpgradeOpBlock = 4,
  kUpgradeOpRefusedWithText = 5,
};

}  // namespace n3
