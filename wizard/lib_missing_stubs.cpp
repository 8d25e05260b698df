// Temporary stand-ins for library functions that are not in libravlink.so
// yet; each reports failure. Delete this file once the library has them.
#include "ravlink.h"

#include <cstring>

extern "C" {

void ravlink_ini(void) {}
void ravlink_close(void) {}
tS_ravlink_if* ravlink_findalldevs(void) { return nullptr; }
void ravlink_freealldevs(tS_ravlink_if*) {}
unsigned char ravlink_open_by_MAC(const char*, const char*, const char*) { return 0; }
ts_kivra_node* ravlink_discovery(const char*, uint32_t) { return nullptr; }
ts_kivra_node* ravlink_freediscoveryinfo(ts_kivra_node*) { return nullptr; }
void Exec_APFW_GET_PARAM(uint16_t, tS_APFW_GET_PARAM_Result* r) { std::memset(r, 0, sizeof *r); }
void Free_APFW_GET_PARAM_CNF(tS_APFW_GET_PARAM_CNF*) {}
void Exec_APFW_SET_U8_PARAM(tS_APFW_SET_COMMON_PARAM_REQ, const uint8_t*,
                            tS_APFW_SET_PARAM_Result* r) {
  std::memset(r, 0, sizeof *r);
}
void Exec_APFW_SET_U32_PARAM(tS_APFW_SET_COMMON_PARAM_REQ, const uint32_t*,
                             tS_APFW_SET_PARAM_Result* r) {
  std::memset(r, 0, sizeof *r);
}
void Exec_APCM_NW_INFO(uint8_t, uint8_t, tS_APCM_NW_INFO_Result* r) { std::memset(r, 0, sizeof *r); }
void Free_APCM_NW_INFO_CNF(tS_APCM_NW_INFO_CNF*) {}
void Exec_APCM_STA_RESTART(tS_APCM_STA_RESTART_Result* r) { std::memset(r, 0, sizeof *r); }
unsigned char ravlink_upgrade(const char*, uint32_t, tS_UpgradeErrorInfo*) { return 0; }

}  // extern "C"
