// Library lifecycle and adapter selection.
#define RVL_MODULE "core/main"
#include "core/n2/platform_log.h"
#include "ravlink.h"

extern "C" {

unsigned char MMV_used = 1;

void ravlink_set_mmv(unsigned int mmv) { MMV_used = static_cast<unsigned char>(mmv & 0xFF); }

}  // extern "C"
