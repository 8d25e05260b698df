// Request, confirmation and Ethernet type of the diagnostics and security
// primitives.
#pragma once

#include "core/n3/n3.h"

namespace n3 {

inline constexpr Primitive APL2C_AUTH = Vendor("APL2C_AUTH", 0xA000);
inline constexpr Primitive APCM_AUTHORIZE = Vendor("APCM_AUTHORIZE", 0xA010);
inline constexpr Primitive APCM_SET_KEY = Vendor("APCM_SET_KEY", 0xA018);
inline constexpr Primitive APCM_LINK_STATS = Vendor("APCM_LINK_STATS", 0xA030);
inline constexpr Primitive APCM_GET_BEACON = Vendor("APCM_GET_BEACON", 0xA038);
inline constexpr Primitive APCHANNEL_MONITOR = Vendor("APCHANNEL_MONITOR", 0xA040);
inline constexpr Primitive APCC_LINK_INFO = Vendor("APCC_LINK_INFO", 0xA044);
inline constexpr Primitive APFW_GET_DEBUG = Vendor("APFW_GET_DEBUG", 0xA060);
// The one request with an odd MMTYPE; its confirmation is still request + 1.
inline constexpr Primitive APFW_SNIFFER_START = Vendor("APFW_SNIFFER_START", 0xA065);
inline constexpr Primitive APCC_MH_CONNECTION_INFO = Vendor("APCC_MH_CONNECTION_INFO", 0xA074);
inline constexpr Primitive APFW_WIFI_CMD = Vendor("APFW_WIFI_CMD", 0xA088);
inline constexpr Primitive APCM_UKE_CMD = Vendor("APCM_UKE_CMD", 0xA08C);
inline constexpr Primitive APFW_TR069_GET_TONE_INFO = Vendor("APFW_TR069_GET_TONE_INFO", 0xA090);
inline constexpr Primitive APFW_TR069_GET_STATS = Vendor("APFW_TR069_GET_STATS", 0xA094);
inline constexpr Primitive APFW_TR069_ENABLE_PLC = Vendor("APFW_TR069_ENABLE_PLC", 0xA098);

}  // namespace n3
