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

/* One IPv4 address of an adapter, dotted text. */
typedef struct tS_ravlink_ipaddr {
  struct tS_ravlink_ipaddr* next; /* null ends the list */
  char* addr;
} tS_ravlink_ipaddr;

/* One usable Ethernet adapter. Released with ravlink_freealldevs only. */
typedef struct tS_ravlink_if {
  struct tS_ravlink_if* next; /* null ends the list */
  unsigned char index;        /* 1-based position in the capture library's list */
  char* name;                 /* capture device name */
  char* description;
  char* mac;                  /* "XX:XX:XX:XX:XX:XX", upper case */
  tS_ravlink_ipaddr* ips;     /* null when the adapter has no IPv4 address */
} tS_ravlink_if;

typedef struct tS_ravlink_version {
  unsigned char major;
  unsigned char minor;
  uint32_t build;
  unsigned char reserved;
} tS_ravlink_version;

/* Management-message version written into every request; 1 at load. */
RAVLINK_API extern unsigned char MMV_used;

/* Builds the layer stack and opens every usable adapter. Once, then
 * ravlink_close before the next ravlink_ini. */
RAVLINK_API void ravlink_ini(void);
/* Takes the stack down and joins its threads. */
RAVLINK_API void ravlink_close(void);

/* New copy of the usable adapters, null when there is none. */
RAVLINK_API tS_ravlink_if* ravlink_findalldevs(void);
/* Releases a list from ravlink_findalldevs; null is allowed. */
RAVLINK_API void ravlink_freealldevs(tS_ravlink_if* list);

/* Binds the stack to the adapter with MAC text adapter_mac (either case) and
 * the station sta_mac, with the station's device password. 1 opened, 0 not
 * (unknown adapter or malformed station MAC; nothing changed). */
RAVLINK_API unsigned char ravlink_open_by_MAC(const char* adapter_mac, const char* sta_mac,
                                              const char* dpw);
/* As ravlink_open_by_MAC, the adapter given by its capture device name. */
RAVLINK_API unsigned char ravlink_open_by_devicename(const char* device, const char* sta_mac,
                                                     const char* dpw);
/* The adapter's 6-byte address into mac; len must be 6. 1 written, 0 not. */
RAVLINK_API unsigned char ravlink_getMAC_by_devicename(const char* device, unsigned char len,
                                                       unsigned char* mac);

/* Selects the management-message version (low 8 bits kept). */
RAVLINK_API void ravlink_set_mmv(unsigned int mmv);

RAVLINK_API void ravlink_version(tS_ravlink_version* version);
/* The capture library's version text, owned by that library. */
RAVLINK_API const char* ravlink_pcap_version(void);

/* ---- Discovery ---------------------------------------------------------- */

/* One station that answered a discovery. */
typedef struct ts_kivra_node {
  struct ts_kivra_node* next; /* null ends the list */
  unsigned char kind;         /* 0 and 1: the station attached to this adapter */
  char* text;                 /* null when the reply carried no text */
  unsigned char mac[6];       /* the station's address, wire order */
  unsigned char mmv;          /* the station's management-message version */
} ts_kivra_node;

/* Broadcasts discovery requests on the adapter with MAC text adapter_mac for
 * time_ms milliseconds; the answering stations in order of first reply, or
 * null. Release with ravlink_freediscoveryinfo. Calls must not overlap. */
RAVLINK_API ts_kivra_node* ravlink_discovery(const char* adapter_mac, uint32_t time_ms);
/* Releases a discovery list (null allowed); returns null. */
RAVLINK_API ts_kivra_node* ravlink_freediscoveryinfo(ts_kivra_node* list);
/* Writes the 60-byte discovery request with a zero source address.
 * 0 (buffer untouched) when size is below 60, else 1. */
RAVLINK_API unsigned char ravlink_init_discoverytxbuffer(unsigned char* buf, unsigned short size);
/* A new node from a captured discovery reply of caplen bytes, or null when it
 * is not one. Text bytes beyond the captured frame are not read. */
RAVLINK_API ts_kivra_node* ravlink_extractdiscoveredinfo(const unsigned char* frame,
                                                         uint32_t caplen);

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
