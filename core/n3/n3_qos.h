// Connection primitives (vendor management messages).
#pragma once

#include "core/n3/n3.h"

namespace n3 {
inline constexpr Primitive APCM_CONN_ADD = Vendor("APCM_CONN_ADD", 0xA004);
inline constexpr Primitive APCM_CONN_REL = Vendor("APCM_CONN_REL", 0xA008);
inline constexpr Primitive APCM_CONN_INFO = Vendor("APCM_CONN_INFO", 0xA00C);
}  // namespace n3
