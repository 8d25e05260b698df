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
unsigned char ravlink_upgrade(const char*, uint32_t, tS_UpgradeErrorInfo*) { return 0; }

}  // extern "C"
