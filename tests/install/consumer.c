/* SPDX-License-Identifier: BSD-3-Clause */
/* A program built against the installed library alone: known answers of
 * functions that need no adapter (checksum, key derivation, MAC texts). */
#include <ravlink.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static const unsigned char digits[] = "123456789";
  static const unsigned char want_nmk[16] = {0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70,
                                             0x40, 0x78, 0x4D, 0xF8, 0x15, 0xAA, 0x8D, 0xB7};
  static const unsigned char want_nid[7] = {0xB0, 0xF2, 0xE6, 0x95, 0x66, 0x6B, 0x03};
  static const unsigned char want_mac[6] = {0x00, 0x1F, 0x84, 0x0A, 0xBC, 0xDE};
  unsigned char nmk[16], nid[7], mac[6];
  tS_ravlink_version v;

  /* The CRC-32 (IEEE 802.3) check value of the CRC catalogue. */
  check(ravlink_CRC32(digits, 9) == 0xCBF43926u, "CRC-32 of 123456789");
  /* NMK and NID of the HomePlug AV default network password "HomePlugAV". */
  check(ravlink_GenerateNMK("HomePlugAV", nmk) == 1 && memcmp(nmk, want_nmk, 16) == 0,
        "NMK of HomePlugAV");
  ravlink_GenerateNID(nmk, 0, nid);
  check(memcmp(nid, want_nid, 7) == 0, "NID of HomePlugAV");
  check(ravlink_checkMacAddrFormat("00:1f:84:0a:bc:de") == 1, "MAC text accepted");
  check(ravlink_checkMacAddrFormat("00-1f-84-0a-bc-de") == 0, "MAC text with hyphens refused");
  ravlink_ConvertMACAddress("00:1F:84:0A:BC:DE", mac);
  check(memcmp(mac, want_mac, 6) == 0, "MAC text converted");
  ravlink_version(&v);
  printf("ravlink %u.%u.%lu: consumer checks %s\n", v.major, v.minor, (unsigned long)v.build,
         failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
