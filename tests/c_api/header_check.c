/* SPDX-License-Identifier: BSD-3-Clause */
/* Compiled as strict C99: the public header must be usable from C. */
#include <stdio.h>
#include <string.h>

#include "ravlink.h"

/* Executor records and functions are plain C: declared, sized, addressed. */
static void (*const exec_get_param)(unsigned short, tS_APFW_GET_PARAM_Result*) = Exec_APFW_GET_PARAM;
/* Taking the addresses with exact pointer types checks both prototypes when this file is compiled. */
static void (*const free_nw_info)(tS_APCM_NW_INFO_CNF*) = Free_APCM_NW_INFO_CNF;

int main(void) {
  tS_APFW_GET_PARAM_Result get;
  /* An empty confirmation: a count of 0 and no array. */
  tS_APCM_NW_INFO_CNF nw = {0, NULL};
  get.status = RAVLINK_STATUS_NO_CNF;
  get.cnf.Values = NULL;
  if (exec_get_param == NULL || free_nw_info == NULL || get.cnf.Values != NULL) return 5;
  free_nw_info(&nw); /* nothing to release */
  /* The check only passes when RAVLINK_STATUS_NO_CNF equals 0, the value the client's texts print
     as "status 0". */
  if (sizeof(ts_NWInfo) < 6 || get.status != 0) return 6;
  /* A declaration after statements is allowed in C99, which is how this file is compiled. */
  static const unsigned char digits[] = "123456789";
  unsigned char nmk[16];
  unsigned char mac[6];
  /* 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits "123456789". */
  if (ravlink_CRC32(digits, 9) != 0xCBF43926u) return 1;
  /* Only the return value and the first byte of the derived key are checked. */
  if (ravlink_GenerateNMK("HomePlugAV", nmk) != 1 || nmk[0] != 0x50) return 2;
  if (!ravlink_checkMacAddrFormat("00:1f:84:0a:bc:de")) return 3;
  ravlink_ConvertMACAddress("00:1f:84:0a:bc:de", mac);
  if (memcmp(mac, "\x00\x1f\x84\x0a\xbc\xde", 6) != 0) return 4;
  {
    tS_ravlink_version v;
    unsigned char req[60];
    ravlink_version(&v);
    /* The exact numbers are compared, so this check changes whenever the library reports another
       version. */
    if (v.major != 1 || v.minor != 23 || v.build != 13509u) return 5;
    ravlink_freealldevs(NULL);
    /* Freeing a null list must return null and not fail. */
    if (ravlink_freediscoveryinfo(NULL) != NULL) return 6;
    /* Only the success return and one byte, at offset 12 of the built request, are checked. */
    if (ravlink_init_discoverytxbuffer(req, sizeof req) != 1 || req[12] != 0x89) return 7;
  }
  puts("C header check passed");
  return 0;
}
