#include "ravlink_api.h"

const RavlinkApi* realRavlinkApi() {
  static const RavlinkApi api = {
      ravlink_ini,           ravlink_close,           ravlink_set_mmv,
      ravlink_findalldevs,   ravlink_freealldevs,     ravlink_discovery,
      ravlink_freediscoveryinfo, ravlink_open_by_MAC, Exec_APFW_GET_PARAM,
      Free_APFW_GET_PARAM_CNF,   Exec_APFW_SET_U8_PARAM, Exec_APFW_SET_U32_PARAM,
      Exec_APCM_NW_INFO,     Free_APCM_NW_INFO_CNF,   Exec_APCM_STA_RESTART,
      ravlink_upgrade_ex,
  };
  return &api;
}
