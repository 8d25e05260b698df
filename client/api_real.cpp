// SPDX-License-Identifier: BSD-3-Clause
#include "client/api.h"
#include "client/capture.h"

namespace client {

namespace {
unsigned int currentMmv() { return MMV_used; }

// Stations answer a discovery within milliseconds: once none new has
// answered for this long, the front ends stop listening instead of waiting
// out the whole time they asked for.
constexpr uint32_t kDiscoveryQuietMs = 200;

ts_kivra_node* discoveryUntilQuiet(const char* adapterMac, uint32_t ms) {
  return ravlink_discovery_until_quiet(adapterMac, ms, kDiscoveryQuietMs);
}
}  // namespace

const Api* realApi() {
  static const Api table = {
      ravlink_ini,
      ravlink_close,
      ravlink_set_mmv,
      currentMmv,
      ravlink_findalldevs,
      ravlink_freealldevs,
      discoveryUntilQuiet,
      ravlink_freediscoveryinfo,
      ravlink_open_by_MAC,
      Exec_APFW_GET_PARAM,
      Free_APFW_GET_PARAM_CNF,
      Exec_APFW_SET_U8_PARAM,
      Exec_APFW_SET_U16_PARAM,
      Exec_APFW_SET_U32_PARAM,
      Exec_APCM_NW_INFO,
      Free_APCM_NW_INFO_CNF,
      Exec_APCM_STA_RESTART,
      ravlink_upgrade_ex,
      Exec_APCM_BRG_INFO,
      Free_APCM_BRG_INFO_CNF,
      Exec_APCM_NW_STATS,
      Free_APCM_NW_STATS_CNF,
      Exec_CM_NW_STATS,
      Free_CM_NW_STATS_CNF,
      Exec_CC_DISCOVER_LIST,
      Free_CC_DISCOVER_LIST_CNF,
      Exec_APCM_RECEIVE_LINK_STATS,
      Exec_APCM_TRANSMIT_LINK_STATS,
      Exec_APFW_TR069_GET_STATS,
      Exec_APFW_TR069_GET_TONE_INFO,
      ravlink_SetQoSRules,
      ravlink_GetQoSRules,
      ravlink_ClearQoSRules,
      ravlink_set_trace_sink,
      ravlink_set_capture_file,
      ravlink_version,
      ravlink_pcap_version,
      processCanCapture,
      Exec_APFW_FACTORY_RESET,
      ravlink_GenerateNMK,
  };
  return &table;
}

}  // namespace client
