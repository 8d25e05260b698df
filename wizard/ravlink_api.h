// The library functions the wizard calls, reached through one table so that
// tests can stand in for adapters and stations without opening any.
#pragma once

#include "ravlink.h"

struct RavlinkApi {
  void (*ini)();
  void (*close)();
  void (*set_mmv)(unsigned int);
  tS_ravlink_if* (*findalldevs)();
  void (*freealldevs)(tS_ravlink_if*);
  ts_kivra_node* (*discovery)(const char*, uint32_t);
  ts_kivra_node* (*freediscoveryinfo)(ts_kivra_node*);
  unsigned char (*open_by_MAC)(const char*, const char*, const char*);
  void (*get_param)(uint16_t, tS_APFW_GET_PARAM_Result*);
  void (*free_get_param)(tS_APFW_GET_PARAM_CNF*);
  void (*set_u8_param)(tS_APFW_SET_COMMON_PARAM_REQ, const uint8_t*, tS_APFW_SET_PARAM_Result*);
  void (*set_u32_param)(tS_APFW_SET_COMMON_PARAM_REQ, const uint32_t*, tS_APFW_SET_PARAM_Result*);
  void (*nw_info)(uint8_t, uint8_t, tS_APCM_NW_INFO_Result*);
  void (*free_nw_info)(tS_APCM_NW_INFO_CNF*);
  void (*sta_restart)(tS_APCM_STA_RESTART_Result*);
  unsigned char (*upgrade_ex)(const char*, unsigned int, tS_UpgradeErrorInfo*,
                              ravlink_upgrade_progress, void*);
};

// Installed once before any page exists (main, or a test's fixture).
void setRavlinkApi(const RavlinkApi* api);
const RavlinkApi& ravlinkApi();

// The table of the real libravlink.so functions; defined only in the program.
const RavlinkApi* realRavlinkApi();
