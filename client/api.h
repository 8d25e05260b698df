// SPDX-License-Identifier: BSD-3-Clause
// The library's exported functions that front ends call, reached through one
// table: the real one in programs, tests/support/fake_ravlink.h in tests, so
// that a front end's logic runs without adapters, root or namespaces.
#pragma once

#include "ravlink.h"

namespace client {

struct Api {
  void (*ini)();
  void (*close)();
  void (*set_mmv)(unsigned int);
  unsigned int (*get_mmv)();
  tS_ravlink_if* (*findalldevs)();
  void (*freealldevs)(tS_ravlink_if*);
  ts_kivra_node* (*discovery)(const char*, uint32_t);
  ts_kivra_node* (*freediscoveryinfo)(ts_kivra_node*);
  unsigned char (*open_by_mac)(const char*, const char*, const char*);
  void (*get_param)(unsigned short, tS_APFW_GET_PARAM_Result*);
  void (*free_get_param)(tS_APFW_GET_PARAM_CNF*);
  void (*set_u8_param)(tS_APFW_SET_COMMON_PARAM_REQ, const unsigned char*, tS_APFW_SET_PARAM_Result*);
  void (*set_u16_param)(tS_APFW_SET_COMMON_PARAM_REQ, const unsigned short*, tS_APFW_SET_PARAM_Result*);
  void (*set_u32_param)(tS_APFW_SET_COMMON_PARAM_REQ, const unsigned int*, tS_APFW_SET_PARAM_Result*);
  void (*nw_info)(unsigned char, unsigned char, tS_APCM_NW_INFO_Result*);
  void (*free_nw_info)(tS_APCM_NW_INFO_CNF*);
  void (*sta_restart)(tS_APCM_STA_RESTART_Result*);
  unsigned char (*upgrade_ex)(const char*, unsigned int, tS_UpgradeErrorInfo*, ravlink_upgrade_progress, void*);
  void (*brg_info)(tS_APCM_BRG_INFO_Result*);
  void (*free_brg_info)(tS_APCM_BRG_INFO_CNF*);
  void (*nw_stats)(unsigned int, tS_NID, tS_APCM_NW_STATS_Result*);
  void (*free_nw_stats)(tS_APCM_NW_STATS_CNF*);
  void (*cm_nw_stats)(tS_CM_NW_STATS_Result*);
  void (*free_cm_nw_stats)(tS_CM_NW_STATS_CNF*);
  void (*cc_discover_list)(tS_CC_DISCOVER_LIST_Result*);
  void (*free_cc_discover_list)(tS_CC_DISCOVER_LIST_CNF*);
  void (*receive_link_stats)(tS_APCM_LINK_STATS_REQ, tS_APCM_RECEIVE_LINK_STATS_Result*);
  void (*transmit_link_stats)(tS_APCM_LINK_STATS_REQ, tS_APCM_TRANSMIT_LINK_STATS_Result*);
  void (*tr069_get_stats)(tS_APFW_TR069_GET_STATS_Result*);
  void (*tr069_get_tone_info)(const unsigned char*, tS_APFW_TR069_GET_TONE_INFO_Result*);
  unsigned char (*set_qos_rules)(unsigned char, const st_QoSRuleNoDiag*);
  unsigned char (*get_qos_rules)(unsigned char*, st_QoSRuleNoDiag*);
  unsigned char (*clear_qos_rules)();
  void (*set_trace_sink)(ravlink_trace_sink);
  unsigned char (*set_capture_file)(const char*);
  void (*version)(tS_ravlink_version*);
  const char* (*pcap_version)();
  // Not the library's: whether this process may capture packets, so that
  // tests decide it instead of the rights they run with.
  bool (*can_capture)();
  void (*factory_reset)(unsigned char, tS_APFW_FACTORY_RESET_Result*);
  unsigned char (*generate_nmk)(const char*, unsigned char*);
};

// The table every call goes through; the real library's unless a test
// installed another. Install before any thread uses it.
const Api& api();
void setApi(const Api* table);

// The table of libravlink.so; defined in ravlink_client_real, which only
// programs link.
const Api* realApi();

}  // namespace client
