// Temporary stand-ins for library functions that are not in libravlink.so
// yet; each reports failure. Delete this file once the library has them.
#include "ravlink.h"

extern "C" {

unsigned char ravlink_upgrade(const char*, uint32_t, tS_UpgradeErrorInfo*) { return 0; }

}  // extern "C"
