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

/* ---- declared for the wizard; reconcile at merge ---- */

/* Error confirmation (MMTYPE 0xA069), as every result record carries it. */
typedef struct tS_APL2C_ERROR_CNF {
  unsigned char Octet0;
  unsigned char Octet1;
  uint16_t Word2;
} tS_APL2C_ERROR_CNF;

/* IPv4 address list of an adapter. */
typedef struct tS_ravlink_ipaddr {
  struct tS_ravlink_ipaddr* next;
  char* addr;
} tS_ravlink_ipaddr;

/* Adapter list node handed out by ravlink_findalldevs. */
typedef struct tS_ravlink_if {
  struct tS_ravlink_if* next;
  unsigned char index;
  char* name;
  char* description;
  char* mac;
  tS_ravlink_ipaddr* ips;
} tS_ravlink_if;

/* Station found by ravlink_discovery. */
typedef struct ts_kivra_node {
  struct ts_kivra_node* next;
  unsigned char kind;
  char* text;
  unsigned char mac[6];
  unsigned char mmv;
} ts_kivra_node;

RAVLINK_API void ravlink_ini(void);
RAVLINK_API void ravlink_close(void);
RAVLINK_API tS_ravlink_if* ravlink_findalldevs(void);
RAVLINK_API void ravlink_freealldevs(tS_ravlink_if* list);
RAVLINK_API unsigned char ravlink_open_by_MAC(const char* adapter_mac, const char* station_mac,
                                              const char* dpw);
RAVLINK_API ts_kivra_node* ravlink_discovery(const char* adapter_mac, uint32_t listen_ms);
RAVLINK_API ts_kivra_node* ravlink_freediscoveryinfo(ts_kivra_node* list);

/* Station parameters. */
typedef struct tS_APFW_GET_PARAM_CNF {
  uint32_t ValueSize;
  uint16_t NumValues;
  uint32_t* Values;
} tS_APFW_GET_PARAM_CNF;

typedef struct tS_APFW_GET_PARAM_Result {
  uint32_t status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APFW_GET_PARAM_CNF cnf;
} tS_APFW_GET_PARAM_Result;

typedef struct tS_APFW_SET_COMMON_PARAM_REQ {
  uint16_t ParamId;
  uint8_t ValueSize;
  uint16_t NumValues;
} tS_APFW_SET_COMMON_PARAM_REQ;

typedef struct tS_APFW_SET_PARAM_Result {
  uint32_t status;
  tS_APL2C_ERROR_CNF error_cnf;
  uint32_t ResultCode;
} tS_APFW_SET_PARAM_Result;

RAVLINK_API void Exec_APFW_GET_PARAM(uint16_t ParamId, tS_APFW_GET_PARAM_Result* result);
RAVLINK_API void Free_APFW_GET_PARAM_CNF(tS_APFW_GET_PARAM_CNF* cnf);
RAVLINK_API void Exec_APFW_SET_U8_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req, const uint8_t* values,
                                        tS_APFW_SET_PARAM_Result* result);
RAVLINK_API void Exec_APFW_SET_U32_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req, const uint32_t* values,
                                         tS_APFW_SET_PARAM_Result* result);

/* Network information and restart. */
typedef struct ts_NWInfo {
  struct ts_NWInfo* next;
  unsigned char NID[7];
  uint8_t SNID;
  uint8_t TEI;
  uint32_t StationRole;
  unsigned char CCoMACAddr[6];
  uint32_t Access;
  uint8_t NumCordNWs;
  uint32_t Byte18;
} ts_NWInfo;

typedef struct tS_APCM_NW_INFO_CNF {
  uint8_t NumNWs;
  ts_NWInfo* NWInfo;
} tS_APCM_NW_INFO_CNF;

typedef struct tS_APCM_NW_INFO_Result {
  uint32_t status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_NW_INFO_CNF cnf;
} tS_APCM_NW_INFO_Result;

typedef struct tS_APCM_STA_RESTART_Result {
  uint32_t status;
  tS_APL2C_ERROR_CNF error_cnf;
  uint32_t ResultCode;
} tS_APCM_STA_RESTART_Result;

RAVLINK_API void Exec_APCM_NW_INFO(uint8_t arg0, uint8_t arg1, tS_APCM_NW_INFO_Result* result);
RAVLINK_API void Free_APCM_NW_INFO_CNF(tS_APCM_NW_INFO_CNF* cnf);
RAVLINK_API void Exec_APCM_STA_RESTART(tS_APCM_STA_RESTART_Result* result);

/* Firmware transfer. */
typedef struct tS_UpgradeErrorInfo {
  int32_t ErrorCode;
  char ErrorText[80];
} tS_UpgradeErrorInfo;

RAVLINK_API unsigned char ravlink_upgrade(const char* path, uint32_t type,
                                          tS_UpgradeErrorInfo* info);

/* ---- end of declarations for the wizard ---- */

#ifdef __cplusplus
}
#endif

#endif /* RAVLINK_H */
