#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "ravlink_api.h"

namespace {
// RAVLINK_PCAP=FILE records the frames of every scan and upgrade into FILE;
// the recording spans the sessions, so it starts once.
void iniWithCapture() {
  static bool started = false;
  const char* path = std::getenv("RAVLINK_PCAP");
  if (!started && path != nullptr && path[0] != '\0' && !ravlink_set_capture_file(path))
    std::fprintf(stderr, "upgrade_utility: cannot write the capture file %s: %s\n", path,
                 errno == ELOOP   ? "it is a symbolic link (refused: the capture can hold network keys)"
                 : errno == EPERM ? "it is not a regular file of yours (refused: the capture can hold network keys)"
                                  : std::strerror(errno));
  started = true;
  ravlink_ini();
}
}  // namespace

const RavlinkApi* realRavlinkApi() {
  static const RavlinkApi api = {
      iniWithCapture,        ravlink_close,           ravlink_set_mmv,
      ravlink_findalldevs,   ravlink_freealldevs,     ravlink_discovery,
      ravlink_freediscoveryinfo, ravlink_open_by_MAC, Exec_APFW_GET_PARAM,
      Free_APFW_GET_PARAM_CNF,   Exec_APFW_SET_U8_PARAM, Exec_APFW_SET_U32_PARAM,
      Exec_APCM_NW_INFO,     Free_APCM_NW_INFO_CNF,   Exec_APCM_STA_RESTART,
      ravlink_upgrade_ex,
  };
  return &api;
}
