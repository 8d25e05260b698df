/*
 * ravlink: management of HomePlug AV powerline stations over raw Ethernet.
 *
 * The whole public interface of libravlink.so. Plain C: every function has
 * C linkage and an undecorated name. Lists and arrays handed out by the
 * library are released only by the library's matching function.
 */
#ifndef RAVLINK_H
#define RAVLINK_H

#include <stdint.h>

#if defined(__GNUC__)
#define RAVLINK_API __attribute__((visibility("default")))
#else
#define RAVLINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Library lifecycle and adapter selection ---------------------------- */

/* Management-message version written into every request; 1 at load. */
RAVLINK_API extern unsigned char MMV_used;

/* Selects the management-message version (low 8 bits kept). */
RAVLINK_API void ravlink_set_mmv(unsigned int mmv);

/* ---- Transactions and indications -------------------------------------- */

/* The station's error confirmation (APL2C_ERROR.CNF), decoded from its first
 * four body bytes; Word2 is little-endian on the wire. */
typedef struct tS_APL2C_ERROR_CNF {
  unsigned char Octet0;
  unsigned char Octet1;
  unsigned short Word2;
} tS_APL2C_ERROR_CNF;

/* Indication callback: the indication's payload and its length. Called on the
 * library's receive thread; the bytes are valid only during the call, and the
 * callback must not run a transaction (Exec_ function). */
typedef void (*ravlink_ind_callback)(unsigned char* data, unsigned short length);

/* ---- Keys and checksums ------------------------------------------------ */

/* IEEE 802.3 CRC-32 (reflected, 0xEDB88320) of len bytes. */
RAVLINK_API unsigned int ravlink_CRC32(const unsigned char* data, int len);

/* NMK from a network password (1 to 64 characters): 16 bytes into nmk.
 * Returns 1, or 0 without writing for a password longer than 64. */
RAVLINK_API unsigned char ravlink_GenerateNMK(const char* password, unsigned char* nmk);

/* DAK from a device password (at most 64 characters): 16 bytes into dak.
 * Returns 1, or 0 without writing for a password longer than 64. */
RAVLINK_API unsigned char ravlink_GenerateDAK(const char* password, unsigned char* dak);

/* NID (7 bytes) from an NMK; only the low two bits of level count. */
RAVLINK_API void ravlink_GenerateNID(const unsigned char* nmk, unsigned char level,
                                     unsigned char* nid);

/* Device password from a text such as a MAC address (colons and case do not
 * matter). out (at least 65 bytes): byte 0 = 19, then the text
 * "XXXX-XXXX-XXXX-XXXX" with its terminating zero. */
RAVLINK_API void ravlink_GenerateDPW(const char* text, unsigned char* out);

/* ---- MAC texts and adapter addresses ----------------------------------- */

/* 1 when text is six colon-separated groups of one or two hex digits. */
RAVLINK_API unsigned char ravlink_checkMacAddrFormat(const char* text);

/* Converts a MAC text into 6 bytes, most significant first. */
RAVLINK_API void ravlink_ConvertMACAddress(const char* text, unsigned char* mac);

/* Current Ethernet address of a capture device as "%02X:...:%02X" into out
 * (at least 18 bytes). 1 read, 0 not. */
RAVLINK_API unsigned char ravlink_GetMacAddress(const char* device, char* out);

#ifdef __cplusplus
}
#endif

#endif /* RAVLINK_H */
