/* SPDX-License-Identifier: BSD-3-Clause */
/**
 * @file ravlink.h
 * @brief ravlink: management of HomePlug AV powerline stations over raw
 * Ethernet.
 *
 * The whole public interface of libravlink.so. Plain C: every function has
 * C linkage and an undecorated name. Lists and arrays handed out by the
 * library are released only by the library's matching function.
 *
 * @mainpage libravlink
 *
 * libravlink finds the HomePlug AV powerline stations behind the computer's
 * Ethernet adapters and reads, configures, restarts and upgrades them over
 * raw Ethernet management frames. Everything is declared in ravlink.h; build
 * with `pkg-config --cflags --libs ravlink` or the CMake package
 * (`find_package(ravlink)`, target `ravlink::ravlink`).
 *
 * @section rights Rights
 * Sending and capturing raw frames needs the capability cap_net_raw (or
 * root). A program without it finds no station.
 *
 * @section ownership Ownership
 * Lists the library hands out (adapters, discovered stations, the lists and
 * arrays inside decoded confirmations) are released only with the library's
 * matching function (ravlink_freealldevs, ravlink_freediscoveryinfo, the
 * Free_ function of the confirmation), never with free(); texts returned as
 * `const char*` stay the library's. Result records of the Exec_ functions
 * are the caller's; the library writes into them only during the call.
 *
 * @section threads Threads
 * ravlink_ini starts the library's receive and capture threads;
 * ravlink_close joins them. Transactions (the Exec_ functions, firmware
 * transfers) run on the caller's thread and block it until the confirmation
 * arrives or the last attempt timed out. Callbacks (trace sink, indications)
 * run on the thread stated at each of them, often the receive thread; an
 * indication callback must not start a transaction.
 *
 * @section status Status codes
 * Every Exec_ result record starts with a status: 0 no confirmation (all
 * attempts timed out), 1 the confirmation was decoded, 2 the station
 * answered with the error confirmation, 3 a confirmation of another type, or
 * a malformed one (nothing but the status is written). Functions returning
 * `unsigned char` return 1 for success and 0 otherwise unless said.
 *
 * @section contract Contract violations end the process
 * Misuse of the interface the library detects (a null pointer where none is
 * allowed, for one) and internal failures it cannot recover from (a thread
 * or semaphore that cannot be created) are not reported by a return value:
 * the library writes the place into rvl_assert.log or rvl_err.log in the
 * current working directory and ends the whole process with exit(1). Malformed
 * frames from the network are never such a case: they give status 3.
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

/** @name Library lifecycle and adapter selection */
/** @{ */

/** One IPv4 address of an adapter, dotted text. */
typedef struct tS_ravlink_ipaddr {
  struct tS_ravlink_ipaddr* next; /**< null ends the list */
  char* addr;
} tS_ravlink_ipaddr;

/** One usable Ethernet adapter. Released with ravlink_freealldevs only. */
typedef struct tS_ravlink_if {
  struct tS_ravlink_if* next; /**< null ends the list */
  unsigned char index;        /**< 1-based position in the capture library's list */
  char* name;                 /**< capture device name */
  char* description;
  char* mac;                  /**< "XX:XX:XX:XX:XX:XX", upper case */
  tS_ravlink_ipaddr* ips;     /**< null when the adapter has no IPv4 address */
} tS_ravlink_if;

typedef struct tS_ravlink_version {
  unsigned char major;
  unsigned char minor;
  uint32_t build;
  unsigned char reserved;
} tS_ravlink_version;

/** Management-message version written into every request; 1 at load. */
RAVLINK_API extern unsigned char MMV_used;

/** Builds the layer stack and opens every usable adapter. Once, then
 * ravlink_close before the next ravlink_ini. */
RAVLINK_API void ravlink_ini(void);
/** Takes the stack down and joins its threads. */
RAVLINK_API void ravlink_close(void);

/** New copy of the usable adapters, null when there is none. */
RAVLINK_API tS_ravlink_if* ravlink_findalldevs(void);
/** Releases a list from ravlink_findalldevs; null is allowed. */
RAVLINK_API void ravlink_freealldevs(tS_ravlink_if* list);

/** Binds the stack to the adapter with MAC text adapter_mac (either case) and
 * the station sta_mac, with the station's device password. 1 opened, 0 not
 * (unknown adapter or malformed station MAC; nothing changed). */
RAVLINK_API unsigned char ravlink_open_by_MAC(const char* adapter_mac, const char* sta_mac,
                                              const char* dpw);
/** As ravlink_open_by_MAC, the adapter given by its capture device name. */
RAVLINK_API unsigned char ravlink_open_by_devicename(const char* device, const char* sta_mac,
                                                     const char* dpw);
/** The adapter's 6-byte address into mac; len must be 6. 1 written, 0 not. */
RAVLINK_API unsigned char ravlink_getMAC_by_devicename(const char* device, unsigned char len,
                                                       unsigned char* mac);

/** Selects the management-message version (low 8 bits kept). */
RAVLINK_API void ravlink_set_mmv(unsigned int mmv);

RAVLINK_API void ravlink_version(tS_ravlink_version* version);
/** The capture library's version text, owned by that library. */
RAVLINK_API const char* ravlink_pcap_version(void);

/** Receives the library's debug-trace lines (no newline at the end), on
 * whichever thread produced them, the receive and capture threads included;
 * null (the default) discards them. Lines are only formatted while a sink is
 * set. */
typedef void (*ravlink_trace_sink)(const char* line);
RAVLINK_API void ravlink_set_trace_sink(ravlink_trace_sink sink);

/** Records every frame the library sends and receives (discovery included)
 * into the pcap file path (Ethernet link type), replacing its contents; null
 * ends the recording. The recording spans ravlink_close and later sessions
 * until it is ended. 1 recording (or ended), 0 the file cannot be written
 * (nothing is recorded then; errno says why).
 * A capture can hold network keys in clear (a settings read at MMV 2 carries
 * the NMK): the file is created with mode 0600 (an existing one is set to
 * 0600), a symbolic link at path is refused (errno ELOOP) and so is anything
 * that is not a regular file owned by the caller (errno EPERM). */
RAVLINK_API unsigned char ravlink_set_capture_file(const char* path);

/** @} */

/** @name Discovery */
/** @{ */

/** One station that answered a discovery. */
typedef struct ts_kivra_node {
  struct ts_kivra_node* next; /**< null ends the list */
  unsigned char kind;         /**< 0 and 1: the station attached to this adapter */
  char* text;                 /**< null when the reply carried no text */
  unsigned char mac[6];       /**< the station's address, wire order */
  unsigned char mmv;          /**< the station's management-message version */
} ts_kivra_node;

/** Broadcasts discovery requests on the adapter with MAC text adapter_mac for
 * time_ms milliseconds; the answering stations in order of first reply, or
 * null. Release with ravlink_freediscoveryinfo. Calls must not overlap. */
RAVLINK_API ts_kivra_node* ravlink_discovery(const char* adapter_mac, uint32_t time_ms);

/** Like ravlink_discovery, but ends as soon as no new station has answered
 * for quiet_ms milliseconds (counted from the start until the first answer),
 * at the latest after time_ms: a network whose stations all answer at once
 * is found without waiting out the whole time. quiet_ms must not be 0.
 * Release with ravlink_freediscoveryinfo. Calls must not overlap each other
 * or ravlink_discovery. */
RAVLINK_API ts_kivra_node* ravlink_discovery_until_quiet(const char* adapter_mac, uint32_t time_ms,
                                                        uint32_t quiet_ms);
/** Releases a discovery list (null allowed); returns null. */
RAVLINK_API ts_kivra_node* ravlink_freediscoveryinfo(ts_kivra_node* list);
/** Writes the 60-byte discovery request with a zero source address.
 * 0 (buffer untouched) when size is below 60, else 1. */
RAVLINK_API unsigned char ravlink_init_discoverytxbuffer(unsigned char* buf, unsigned short size);
/** A new node from a captured discovery reply of caplen bytes, or null when it
 * is not one. Text bytes beyond the captured frame are not read. */
RAVLINK_API ts_kivra_node* ravlink_extractdiscoveredinfo(const unsigned char* frame,
                                                         uint32_t caplen);

/** @} */

/** @name Transactions and indications
 * One transaction at a time per adapter, across programs. Every program on
 * an adapter sees every confirmation that arrives on it, so each transaction
 * (an Exec_ call from its request to its return; a firmware block with its
 * resends) holds an advisory lock on the adapter that every program using
 * this library honours: flock() on a file per adapter in /run/lock/ravlink/,
 * else in $XDG_RUNTIME_DIR/ravlink/. Within a program, threads take turns on
 * a mutex as well. A call waits while another program holds the adapter, at
 * most its own time-out (the request's time-out times its attempts); if the
 * other program still holds it then, the call ends with status 0 and nothing
 * is sent. Waiting costs nothing when nobody else uses the adapter, and a
 * program that dies releases the lock at once. Message ids start at a random
 * value in each program, so a late answer to another program's request is
 * rarely taken for this one's. */
/** @{ */

/** The station's error confirmation (APL2C_ERROR.CNF), decoded from its first
 * four body bytes; Word2 is little-endian on the wire. */
typedef struct tS_APL2C_ERROR_CNF {
  unsigned char Octet0;
  unsigned char Octet1;
  unsigned short Word2;
} tS_APL2C_ERROR_CNF;

/** Indication callback: the indication's payload and its length. Called on the
 * library's receive thread; the bytes are valid only during the call, and the
 * callback must not run a transaction (Exec_ function). */
typedef void (*ravlink_ind_callback)(unsigned char* data, unsigned short length);

/** @} */

/** @name Primitive executors
 *
 * Exec_<PRIMITIVE>(..., result) sends one request and decodes its
 * confirmation into the caller's result record. Every record starts with
 *   status     0 no confirmation (all attempts timed out)
 *              1 the confirmation was decoded into the fields after error_cnf
 *              2 the station answered with the error confirmation; error_cnf
 *                holds it and nothing else is written
 *              3 a confirmation of another type, or one that is too short, too
 *                long for the record or carries a rejected value; nothing but
 *                status is written (see Exec_CM_NW_STATS, Exec_CC_DISCOVER_LIST)
 *   error_cnf  valid when status is 2.
 * Lists and arrays in a decoded record belong to the library: release them
 * with the matching Free_<PRIMITIVE>_CNF (safe to call twice). Executors block
 * until the confirmation or the last time-out; issue one at a time.
 * @{
 */

#define RAVLINK_STATUS_NO_CNF 0u
#define RAVLINK_STATUS_DECODED 1u
#define RAVLINK_STATUS_ERROR_CNF 2u
#define RAVLINK_STATUS_REJECTED 3u

/* -- Station parameters -- */

typedef struct tS_APFW_GET_PARAM_CNF {
  unsigned int ValueSize;   /**< bytes per value on the wire (1 to 4 decoded) */
  unsigned short NumValues;
  unsigned int* Values;     /**< NumValues entries, or null */
} tS_APFW_GET_PARAM_CNF;

typedef struct tS_APFW_GET_PARAM_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APFW_GET_PARAM_CNF cnf;
} tS_APFW_GET_PARAM_Result;

RAVLINK_API void Exec_APFW_GET_PARAM(unsigned short ParamId, tS_APFW_GET_PARAM_Result* result);
RAVLINK_API void Free_APFW_GET_PARAM_CNF(tS_APFW_GET_PARAM_CNF* cnf);

typedef struct tS_APFW_SET_COMMON_PARAM_REQ {
  unsigned short ParamId;
  unsigned char ValueSize;  /**< sent as given */
  unsigned short NumValues; /**< at least 1 */
} tS_APFW_SET_COMMON_PARAM_REQ;

typedef struct tS_APFW_SET_PARAM_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 success, 1 refused */
} tS_APFW_SET_PARAM_Result;

/** values holds req.NumValues elements. U24 values travel as 4 bytes. */
RAVLINK_API void Exec_APFW_SET_U8_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req,
                                        const unsigned char* values,
                                        tS_APFW_SET_PARAM_Result* result);
RAVLINK_API void Exec_APFW_SET_U16_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req,
                                         const unsigned short* values,
                                         tS_APFW_SET_PARAM_Result* result);
RAVLINK_API void Exec_APFW_SET_U24_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req,
                                         const unsigned int* values,
                                         tS_APFW_SET_PARAM_Result* result);
RAVLINK_API void Exec_APFW_SET_U32_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req,
                                         const unsigned int* values,
                                         tS_APFW_SET_PARAM_Result* result);

typedef struct tS_APFW_HDR_CFG_PARAM_SET_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
} tS_APFW_HDR_CFG_PARAM_SET_Result;

typedef struct tS_APFW_HDR_CFG_PARAM_GET_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int Value;
} tS_APFW_HDR_CFG_PARAM_GET_Result;

RAVLINK_API void Exec_APFW_HDR_CFG_PARAM_SET(unsigned int arg0, unsigned int arg1, unsigned int arg2,
                                             tS_APFW_HDR_CFG_PARAM_SET_Result* result);
RAVLINK_API void Exec_APFW_HDR_CFG_PARAM_GET(unsigned int arg0, unsigned int arg1,
                                             tS_APFW_HDR_CFG_PARAM_GET_Result* result);

/* -- Networks -- */

typedef struct ts_NWInfo {
  struct ts_NWInfo* next;
  unsigned char NID[7];
  unsigned char SNID;
  unsigned char TEI;
  unsigned int StationRole;
  unsigned char CCoMACAddr[6];
  unsigned int Access;
  unsigned char NumCordNWs;
  unsigned int Byte18;
} ts_NWInfo;

typedef struct tS_APCM_NW_INFO_CNF {
  unsigned char NumNWs;
  ts_NWInfo* NWInfo; /**< NumNWs nodes in confirmation order, or null */
} tS_APCM_NW_INFO_CNF;

typedef struct tS_APCM_NW_INFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_NW_INFO_CNF cnf;
} tS_APCM_NW_INFO_Result;

/** kind 1 asks for the network list. */
RAVLINK_API void Exec_APCM_NW_INFO(unsigned char arg0, unsigned char kind,
                                   tS_APCM_NW_INFO_Result* result);
RAVLINK_API void Free_APCM_NW_INFO_CNF(tS_APCM_NW_INFO_CNF* cnf);

typedef struct tS_APCM_ISP_NW_STATUS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned char Byte0;
  unsigned char Byte1;
  unsigned char Byte2;
  unsigned char Byte3;
  unsigned char Byte4;
} tS_APCM_ISP_NW_STATUS_Result;

RAVLINK_API void Exec_APCM_ISP_NW_STATUS(tS_APCM_ISP_NW_STATUS_Result* result);

typedef struct tS_NID {
  unsigned char NID[7];
} tS_NID;

typedef struct ts_NWStats {
  struct ts_NWStats* next;
  unsigned char MACAddr[6];
  unsigned short AvgPHYDR_TX;
  unsigned short AvgPHYDR_RX;
} ts_NWStats;

typedef struct tS_APCM_NW_STATS_CNF {
  unsigned char NumSTAs;
  ts_NWStats* STAs; /**< NumSTAs nodes, or null */
} tS_APCM_NW_STATS_CNF;

typedef struct tS_APCM_NW_STATS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_NW_STATS_CNF cnf;
} tS_APCM_NW_STATS_Result;

/** Only the low byte of arg0 is sent, then the NID. */
RAVLINK_API void Exec_APCM_NW_STATS(unsigned int arg0, tS_NID nid, tS_APCM_NW_STATS_Result* result);
RAVLINK_API void Free_APCM_NW_STATS_CNF(tS_APCM_NW_STATS_CNF* cnf);

/** HomePlug AV CM_NW_STATS.CNF station entry. */
typedef struct ts_CM_NW_STATS_STA {
  unsigned char DA[6];
  unsigned char AvgPHYDR_TX;
  unsigned char AvgPHYDR_RX;
} ts_CM_NW_STATS_STA;

typedef struct tS_CM_NW_STATS_CNF {
  unsigned char NumSTAs;
  ts_CM_NW_STATS_STA* STAs; /**< array of NumSTAs, or null */
} tS_CM_NW_STATS_CNF;

typedef struct tS_CM_NW_STATS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_CM_NW_STATS_CNF cnf;
} tS_CM_NW_STATS_Result;

/** Sets cnf.STAs to null before sending, so Free_CM_NW_STATS_CNF is safe
 * whatever the status. */
RAVLINK_API void Exec_CM_NW_STATS(tS_CM_NW_STATS_Result* result);
RAVLINK_API void Free_CM_NW_STATS_CNF(tS_CM_NW_STATS_CNF* cnf);

/** HomePlug AV CC_DISCOVER_LIST.CNF entries. */
typedef struct ts_CC_STA_INFO {
  unsigned char MACAddr[6];
  unsigned char TEI;
  unsigned char SameNetwork;
  unsigned char SNID;
  unsigned char CCoCapability;
  unsigned char SignalLevel;
  unsigned char AverageBLE;
} ts_CC_STA_INFO;

typedef struct ts_CC_NW_INFO {
  unsigned char NID[7];
  unsigned char SNID;
  unsigned char HybridMode;
  unsigned char NumBcnSlots;
  unsigned char CoordinatingStatus;
  unsigned short Offset;
} ts_CC_NW_INFO;

typedef struct tS_CC_DISCOVER_LIST_CNF {
  unsigned char NumStations;
  ts_CC_STA_INFO* Stations; /**< array, or null */
  unsigned char NumNetworks;
  ts_CC_NW_INFO* Networks;  /**< array, or null */
} tS_CC_DISCOVER_LIST_CNF;

typedef struct tS_CC_DISCOVER_LIST_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_CC_DISCOVER_LIST_CNF cnf;
} tS_CC_DISCOVER_LIST_Result;

/** Sets both array pointers to null before sending. */
RAVLINK_API void Exec_CC_DISCOVER_LIST(tS_CC_DISCOVER_LIST_Result* result);
RAVLINK_API void Free_CC_DISCOVER_LIST_CNF(tS_CC_DISCOVER_LIST_CNF* cnf);

/* -- Stations -- */

typedef struct tS_APCM_STA_RESTART_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 accepted */
} tS_APCM_STA_RESTART_Result;

RAVLINK_API void Exec_APCM_STA_RESTART(tS_APCM_STA_RESTART_Result* result);

/** Texts are zero-filled; one of 64 bytes has no terminating zero. A
 * confirmation with a longer text is rejected (status 3). */
typedef struct ts_NewSTA {
  struct ts_NewSTA* next;
  unsigned char MACAddr[6];
  unsigned char Byte6;
  unsigned int Byte7;
  unsigned char Text1[64];
  unsigned char Text2[64];
  unsigned int ByteLast;
} ts_NewSTA;

typedef struct tS_APCM_GET_NEWSTA_CNF {
  unsigned char NumSTAs;
  ts_NewSTA* NewSTA; /**< NumSTAs nodes, or null */
} tS_APCM_GET_NEWSTA_CNF;

typedef struct tS_APCM_GET_NEWSTA_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_GET_NEWSTA_CNF cnf;
} tS_APCM_GET_NEWSTA_Result;

RAVLINK_API void Exec_APCM_GET_NEWSTA(tS_APCM_GET_NEWSTA_Result* result);
RAVLINK_API void Free_APCM_GET_NEWSTA_CNF(tS_APCM_GET_NEWSTA_CNF* cnf);

typedef struct ts_BDA {
  struct ts_BDA* next;
  unsigned char MACAddr[6];
} ts_BDA;

typedef struct tS_APCM_BRG_INFO_CNF {
  unsigned char BSF;  /**< 1: the station bridges */
  unsigned char BTEI; /**< written only when BSF is 1 */
  unsigned char NBDA; /**< number of bridged addresses */
  ts_BDA* BDA;        /**< NBDA nodes, or null */
} tS_APCM_BRG_INFO_CNF;

typedef struct tS_APCM_BRG_INFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_BRG_INFO_CNF cnf;
} tS_APCM_BRG_INFO_Result;

RAVLINK_API void Exec_APCM_BRG_INFO(tS_APCM_BRG_INFO_Result* result);
RAVLINK_API void Free_APCM_BRG_INFO_CNF(tS_APCM_BRG_INFO_CNF* cnf);

typedef struct tS_APCM_STA_CAP_AV_BLOCK {
  unsigned char AutoConnect;
  unsigned char Smoothing;
  unsigned int CCoCapability;
  unsigned char ProxyCapable;
  unsigned char BackupCCo;
  unsigned char SoftHandOver;
  unsigned char TwoSymFC;
  unsigned short MaxFL_AV;
  unsigned char Homeplug_1_1_Cap;
  unsigned char Homeplug_1_0_Interop;
  unsigned char RegulatoryCap;
  unsigned char BidirectionalBursting;
  unsigned short ImplVer;
} tS_APCM_STA_CAP_AV_BLOCK;

typedef struct tS_APCM_STA_CAP_MX_BLOCK {
  unsigned char AutoConnect;
  unsigned char Smoothing;
  unsigned int CCoCapability;
  unsigned char ProxyCapable;
  unsigned char BackupCCo;
  unsigned char SoftHandOver;
  unsigned char TwoSymFC;
  unsigned short MaxFL_AV;
  unsigned char RegulatoryCap;
  unsigned char BidirectionalBursting;
  unsigned short ImplVer;
} tS_APCM_STA_CAP_MX_BLOCK;

/** BandCapability 0: AV only, 1: MX only, 2: both. Fields of an absent
 * block (and its version byte) are not written. */
typedef struct tS_APCM_STA_CAP_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int BandCapability;
  unsigned char HPAVVersion;
  unsigned char MXVersion;
  unsigned char MACAddr[6];
  unsigned int OUI;
  tS_APCM_STA_CAP_AV_BLOCK AV;
  tS_APCM_STA_CAP_MX_BLOCK MX;
} tS_APCM_STA_CAP_Result;

RAVLINK_API void Exec_APCM_STA_CAP(tS_APCM_STA_CAP_Result* result);

typedef struct ts_APSTA_INFO_Entry {
  struct ts_APSTA_INFO_Entry* next;
  unsigned char Id;
  unsigned int Value;
} ts_APSTA_INFO_Entry;

typedef struct tS_APSTA_INFO_CNF {
  unsigned int Info[6];
  unsigned char NumEntries;
  ts_APSTA_INFO_Entry* Entries; /**< NumEntries nodes, or null */
  unsigned int Info6;
  unsigned char DataLen;
  unsigned char* Data;          /**< DataLen bytes, or null */
  unsigned int Ext[3];          /**< 0 when the confirmation ends before them */
  unsigned char Tail[2];        /**< 0 when the confirmation ends before them */
} tS_APSTA_INFO_CNF;

typedef struct tS_APSTA_INFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APSTA_INFO_CNF cnf;
} tS_APSTA_INFO_Result;

RAVLINK_API void Exec_APSTA_INFO(tS_APSTA_INFO_Result* result);
RAVLINK_API void Free_APSTA_INFO_CNF(tS_APSTA_INFO_CNF* cnf);

/** At most two entries; a confirmation with more is rejected (status 3).
 * A flag is 1 when its wire byte is 0 and 0 when it is 1. */
typedef struct tS_APFW_STA_GET_STATUS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned char NumEntries;
  unsigned int Id[2];
  unsigned char Flag1[2];
  unsigned char Flag2[2];
} tS_APFW_STA_GET_STATUS_Result;

RAVLINK_API void Exec_APFW_STA_GET_STATUS(tS_APFW_STA_GET_STATUS_Result* result);

typedef struct tS_APFW_FACTORY_RESET_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
} tS_APFW_FACTORY_RESET_Result;

typedef struct tS_APFW_BAND_RESTART_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
} tS_APFW_BAND_RESTART_Result;

typedef struct tS_APFW_TEI_RESTART_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
} tS_APFW_TEI_RESTART_Result;

RAVLINK_API void Exec_APFW_FACTORY_RESET(unsigned char arg, tS_APFW_FACTORY_RESET_Result* result);
RAVLINK_API void Exec_APFW_BAND_RESTART(unsigned short arg, tS_APFW_BAND_RESTART_Result* result);
RAVLINK_API void Exec_APFW_TEI_RESTART(unsigned short arg, tS_APFW_TEI_RESTART_Result* result);

/** @} */

/** @name Firmware transfer
 *
 * ravlink_upgrade sends one image file into one flash section of the station
 * opened last: a start request naming the section, then the file in numbered
 * blocks of 512 bytes, each confirmed before the next, ending with a shorter
 * (possibly empty) block. Section types:
 *   0 binimage  1 paramconfig00  2 headerinfo00  3 microcode
 *   4 ralinkcfg  5 ralinkbin  6 smallbinimage  7 nullbinimage
 * Returns 1 when the whole file was accepted, 0 otherwise, with the reason in
 * the error record:
 *    1  "File not found": not a readable regular file, or unknown type
 *    1  "File too large": more blocks than the 16-bit block number counts
 *   -1  "Link is down": a request went unanswered after every retry
 *   -2  "APL2C_ERROR.CNF arrived"
 *   -3  "UNDEF ERROR arrived": another or a malformed confirmation
 *   other: the station refused; the value is its operation code (5 with a
 *          text), ErrorText its text when it has at most 79 characters.
 * ErrorText is zeroed at the start of every transfer; ErrorCode is written
 * only on failure. Transfers block the caller and must not overlap.
 * @{
 */

typedef struct tS_UpgradeErrorInfo {
  int ErrorCode;
  char ErrorText[80];
} tS_UpgradeErrorInfo;

RAVLINK_API unsigned char ravlink_upgrade(const char* path, unsigned int type,
                                          tS_UpgradeErrorInfo* info);

/** Progress of a transfer: data blocks confirmed so far and blocks in all
 * (the closing short or empty block included). Called on the caller's thread
 * with 0 once the station accepted the start, then after every confirmed
 * block; not called for a transfer refused before its start. */
typedef void (*ravlink_upgrade_progress)(unsigned int sent, unsigned int total, void* user);

/** As ravlink_upgrade, reporting progress to callback (null allowed), which
 * receives user unchanged. */
RAVLINK_API unsigned char ravlink_upgrade_ex(const char* path, unsigned int type,
                                             tS_UpgradeErrorInfo* info,
                                             ravlink_upgrade_progress callback, void* user);
/** The same into "paramconfig00" for stations with older firmware: a file
 * whose size is a multiple of 512 ends with its last full block, without the
 * empty block. */
RAVLINK_API unsigned char ravlink_upgrade_paramconfig_oldFWversions(const char* path,
                                                                    tS_UpgradeErrorInfo* info);

/* One APFW_UPGRADE request; fields travel most significant byte first. */
#define RAVLINK_UPGRADE_PAYLOAD_MAX 514
typedef struct tS_APFW_UPGRADE_REQ {
  unsigned char Reserved;   /**< sent as given (0) */
  unsigned short Length;    /**< Payload bytes sent; at most 514 */
  unsigned int OpCode;      /**< 2 start, 4 data block; low 16 bits sent */
  unsigned short BlockNumber; /**< sent with OpCode 4 only */
  unsigned char Payload[RAVLINK_UPGRADE_PAYLOAD_MAX];
} tS_APFW_UPGRADE_REQ;

typedef struct tS_APFW_UPGRADE_CNF {
  unsigned char Reserved;
  unsigned int OpCode; /**< 3 accepted, 5 refused with a text, other: refused */
  unsigned short Block;
  char* Data;          /**< the station's text (NUL-terminated), or null */
} tS_APFW_UPGRADE_CNF;

typedef struct tS_APFW_UPGRADE_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APFW_UPGRADE_CNF cnf;
} tS_APFW_UPGRADE_Result;

RAVLINK_API void Exec_APFW_UPGRADE(tS_APFW_UPGRADE_REQ req, tS_APFW_UPGRADE_Result* result);
RAVLINK_API void Free_APFW_UPGRADE_CNF(tS_APFW_UPGRADE_CNF* cnf);

/** @} */

/** @name Connections and QoS specifications
 *
 * A connection specification (CSPEC): two connection-information blocks,
 * the QoS and MAC parameter (QMP) lists of both directions and a classifier
 * rule set. The record owns its QMP and rule nodes and their bodies.
 * @{
 */

/** Classifier rule types (HomePlug AV numbering; 16-18 are station-defined
 * criteria of 3, 2 and 1 bytes). */
typedef enum tE_ClassifierRule {
  CR_ETH_DA = 0,          /**< Ethernet destination address, 6 bytes */
  CR_ETH_SA = 1,          /**< Ethernet source address, 6 bytes */
  CR_VLAN_PRIORITY = 2,   /**< IEEE 802.1Q user priority, 1 byte */
  CR_VLAN_ID = 3,         /**< IEEE 802.1Q VLAN id, 2 bytes */
  CR_IPV4_TOS = 4,        /**< 1 byte */
  CR_IPV4_PROTOCOL = 5,   /**< 1 byte */
  CR_IPV4_SA = 6,         /**< 4 bytes */
  CR_IPV4_DA = 7,         /**< 4 bytes */
  CR_IPV6_TRAFFIC_CLASS = 8,
  CR_IPV6_FLOW_LABEL = 9, /**< 3 bytes */
  CR_IPV6_SA = 10,        /**< 16 bytes */
  CR_IPV6_DA = 11,        /**< 16 bytes */
  CR_TCP_SP = 12,         /**< ports: 2 bytes */
  CR_TCP_DP = 13,
  CR_UDP_SP = 14,
  CR_UDP_DP = 15,
  CR_STATION_16 = 16,     /**< 3 bytes */
  CR_STATION_17 = 17,     /**< 2 bytes */
  CR_STATION_18 = 18      /**< 1 byte */
} tE_ClassifierRule;

/** QoS and MAC parameter field identifiers (FID; only the low byte travels).
 * 0xFF00-0xFFFF are vendor-specific parameters carried inside the vendor QMP
 * with their low byte as sub-identifier. */
typedef enum tE_QmpParam {
  QMP_DELAY_BOUND = 0x00,
  QMP_JITTER_BOUND = 0x01,
  QMP_AVERAGE_MSDU_SIZE = 0x02,
  QMP_MAXIMUM_MSDU_SIZE = 0x03,
  QMP_AVERAGE_DATA_RATE = 0x04,
  QMP_MINIMUM_DATA_RATE = 0x05,
  QMP_MAXIMUM_DATA_RATE = 0x06,
  QMP_MAXIMUM_INTER_TXOP_TIME = 0x07,
  QMP_EXCEPTION_POLICY = 0x0A,
  QMP_INACTIVITY_INTERVAL = 0x0B,
  QMP_CDESC = 0x0E,
  QMP_VENDOR = 0x0F,
  QMP_RX_WINDOW_SIZE = 0x13,
  QMP_TXOPS_PER_BEACON_PERIOD = 0x80,
  QMP_VENDOR_ALT = 0x86,  /**< also read as a vendor QMP */
  QMP_VENDOR_SPECIFIC = 0xFF00
} tE_QmpParam;

/** Connection-information block; only the low byte of the 32-bit fields
 * travels. */
typedef struct tS_CINFO {
  unsigned char Valid_CINFO; /**< 0: absent */
  unsigned int MacServiceType;
  unsigned int UserPriority;
  unsigned char ATS_HLE;
  unsigned char Smoothing;
} tS_CINFO;

/** QoS and MAC parameter. A vendor QMP (FID 0x0F) holds the OUI 00 1F 84 and
 * then sub-parameters [length n][identifier][n bytes]. */
typedef struct st_QMP {
  struct st_QMP* next;
  unsigned char F_R;   /**< 0 forward, otherwise reverse */
  unsigned char LEN;   /**< bytes in body */
  unsigned char FID;
  unsigned char* body; /**< LEN bytes, owned by the node; null when LEN is 0 */
} st_QMP;

typedef struct st_ClassifierRule {
  struct st_ClassifierRule* next;
  unsigned char F_R;    /**< on the wire only in rule sets of version 1 */
  unsigned char Length; /**< bytes in body */
  unsigned char Type;   /**< a tE_ClassifierRule value */
  unsigned char* body;  /**< numbers most significant byte first; null when Length is 0 */
} st_ClassifierRule;

typedef struct tS_ClassifierRuleSet {
  unsigned char Version; /**< 0 or 1 */
  unsigned char NumRules;
  st_ClassifierRule* head;
  st_ClassifierRule* tail;
} tS_ClassifierRuleSet;

/** A connection specification. CSPEC_LEN counts its own two bytes, both CINFO
 * blocks and all QMPs, not the rule set. */
typedef struct tS_CSPEC {
  unsigned short CSPEC_LEN;
  tS_CINFO Forward_CINFO;
  tS_CINFO Reverse_CINFO;
  st_QMP* FwdQMP_head;
  st_QMP* FwdQMP_tail;
  st_QMP* RevQMP_head;
  st_QMP* RevQMP_tail;
  tS_ClassifierRuleSet ClassifierRules;
} tS_CSPEC;

/** Classifier rule tables: kind (0 number, 1 Ethernet address, 2 IPv4
 * address, 3 IPv6 address, 4 and 5 station-defined) and body size. A type
 * above 18 ends the process. */
RAVLINK_API unsigned char ravlink_classifier_type(tE_ClassifierRule type);
RAVLINK_API unsigned char ravlink_classifier_size(tE_ClassifierRule type);

/** QMP tables: type (1 number, 0 byte string) and size end the process for a
 * field identifier they do not know; wr is 1 for those a caller may add. */
RAVLINK_API unsigned char ravlink_qmp_type(tE_QmpParam fid);
RAVLINK_API unsigned char ravlink_qmp_size(tE_QmpParam fid);
RAVLINK_API unsigned char ravlink_qmp_wr(tE_QmpParam fid);

/** Starts an empty CSPEC (both CINFO blocks absent) whose rule set has the
 * given version. Returns 1, or 0 without writing for a version above 1. */
RAVLINK_API unsigned char Init_APCM_CONN_ADD_REQ(tS_CSPEC* cspec, unsigned char version);
RAVLINK_API void SetForwardConnectionInfo(unsigned int macServiceType, unsigned int userPriority,
                                          unsigned char atsHle, unsigned char smoothing,
                                          tS_CSPEC* cspec);
RAVLINK_API void SetReverseConnectionInfo(unsigned int macServiceType, unsigned int userPriority,
                                          unsigned char atsHle, unsigned char smoothing,
                                          tS_CSPEC* cspec);
/** Adds a QMP of direction dir (0 forward, otherwise reverse). Refused (0)
 * when that direction's MAC service type is 3, when the field may not be
 * added, when a number does not fit 4 bytes, or when the QMP or the CSPEC
 * would outgrow its length field. Vendor-specific fields (0xFF00 and up)
 * join the direction's vendor QMP. */
RAVLINK_API unsigned char Add_QMP_Number(tE_QmpParam fid, unsigned int value, unsigned char dir,
                                         tS_CSPEC* cspec);
RAVLINK_API unsigned char Add_QMP_Stream(tE_QmpParam fid, unsigned char len,
                                         const unsigned char* bytes, unsigned char dir,
                                         tS_CSPEC* cspec);
/** Numeric rule of 1-3 bytes, value most significant byte first; 0 when
 * the type is of another size or the set is full (255 rules). */
RAVLINK_API unsigned char Add_ClassifierRule_Number(tE_ClassifierRule type, unsigned int value,
                                                    unsigned char fr, tS_CSPEC* cspec);
/** Address rules: 6, 4 and 16 bytes. A type of another size ends the
 * process. */
RAVLINK_API void Add_ClassifierRule_MACaddr(tE_ClassifierRule type, const unsigned char* mac,
                                            unsigned char fr, tS_CSPEC* cspec);
RAVLINK_API void Add_ClassifierRule_IPv4(tE_ClassifierRule type, const unsigned char* ip,
                                         unsigned char fr, tS_CSPEC* cspec);
RAVLINK_API void Add_ClassifierRule_IPv6(tE_ClassifierRule type, const unsigned char* ip,
                                         unsigned char fr, tS_CSPEC* cspec);
/** Releases the QMPs and rules; initialise again before reuse. */
RAVLINK_API void Free_APCM_CONN_ADD_REQ(tS_CSPEC* cspec);

typedef struct tS_APCM_CONN_ADD_CNF {
  unsigned int ResultCode; /**< 0 added */
  unsigned int CID;        /**< written only when ResultCode is 0 */
} tS_APCM_CONN_ADD_CNF;

typedef struct tS_APCM_CONN_ADD_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_CONN_ADD_CNF cnf;
} tS_APCM_CONN_ADD_Result;

/** Sends the CSPEC with its rule set; the CSPEC stays the caller's. */
RAVLINK_API void Exec_APCM_CONN_ADD(tS_CSPEC cspec, tS_APCM_CONN_ADD_Result* result);

/** Connection records of APCM_CONN_INFO. A decoded CSPEC keeps the CSPEC_LEN
 * read from the station; vendor QMPs are merged per direction. */
typedef struct st_ConnInfo {
  struct st_ConnInfo* next;
  unsigned short Word0;
  unsigned char Byte2;
  unsigned char Byte3;
  unsigned char Byte4;
  unsigned char Byte5;
  unsigned char Byte6;
  unsigned int Byte7;
  tS_CSPEC CSPEC;
} st_ConnInfo;

typedef struct tS_APCM_CONN_INFO_ALLCONNS_CNF {
  unsigned char NumConn;
  st_ConnInfo* Conns; /**< NumConn nodes, or null */
} tS_APCM_CONN_INFO_ALLCONNS_CNF;

typedef struct tS_APCM_CONN_INFO_ALLCONNS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_CONN_INFO_ALLCONNS_CNF cnf;
} tS_APCM_CONN_INFO_ALLCONNS_Result;

typedef struct st_ConnQoSInfo {
  struct st_ConnQoSInfo* next;
  unsigned int CID;
  tS_CSPEC CSPEC;
} st_ConnQoSInfo;

typedef struct tS_APCM_CONN_INFO_QOSINFO_CNF {
  unsigned char NumConn;
  st_ConnQoSInfo* Conns; /**< NumConn nodes, or null */
} tS_APCM_CONN_INFO_QOSINFO_CNF;

typedef struct tS_APCM_CONN_INFO_QOSINFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_CONN_INFO_QOSINFO_CNF cnf;
} tS_APCM_CONN_INFO_QOSINFO_Result;

/** selector 0 or 1; 2 and above give status 3 without sending. A
 * confirmation whose CSPECs, QMPs or rules do not fit its bytes, or with a
 * vendor QMP without the OUI 00 1F 84, is status 3. */
RAVLINK_API void Exec_APCM_CONN_INFO_ALLCONNS(unsigned char selector,
                                              tS_APCM_CONN_INFO_ALLCONNS_Result* result);
RAVLINK_API void Free_APCM_CONN_INFO_ALLCONNS(tS_APCM_CONN_INFO_ALLCONNS_CNF* cnf);
RAVLINK_API void Exec_APCM_CONN_INFO_QOSINFO(tS_APCM_CONN_INFO_QOSINFO_Result* result);
RAVLINK_API void Free_APCM_CONN_INFO_QOSINFO(tS_APCM_CONN_INFO_QOSINFO_CNF* cnf);

typedef struct tS_APCM_CONN_REL_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 released, 1 refused */
} tS_APCM_CONN_REL_Result;

RAVLINK_API void Exec_APCM_CONN_REL(unsigned int cid, tS_APCM_CONN_REL_Result* result);

/** @} */

/** @name Stored QoS rule table */
/** @{ */

#define RAVLINK_QOS_MAX_RULES 52

/** One stored rule: up to 4 classifier criteria whose values are packed in
 * Values in the order of Types, each of its type's size. */
typedef struct st_QoSRuleNoDiag {
  unsigned int Priority;        /**< 0-7 */
  unsigned char NumClassifiers; /**< 0-4; more are taken as 4 */
  unsigned int Types[4];        /**< tE_ClassifierRule values; unused 255 */
  unsigned char NumValues;      /**< in: value bytes to store (0-16, more taken as 16);
                                   out: stored value bytes that are not 0xFF */
  unsigned char Values[16];
} st_QoSRuleNoDiag;

typedef struct st_ClassifierRuleValue {
  unsigned int Type;
  unsigned char Size;
  unsigned char Value[16]; /**< zero beyond Size */
} st_ClassifierRuleValue;

/** Replaces the station's rule table. Returns 0 no rules, 1 null rules,
 * 2 more than 52 rules, 3-7 limit parameter 96-100 unreadable, 8-12 too
 * many criteria of level 0-4, 13 written and confirmed, 14 sent but not
 * confirmed. */
RAVLINK_API unsigned char ravlink_SetQoSRules(unsigned char count, const st_QoSRuleNoDiag* rules);
/** Reads the table into rules (room for 52) and the number found into
 * count. 1 read; 0 when the table is unreadable (count not written). */
RAVLINK_API unsigned char ravlink_GetQoSRules(unsigned char* count, st_QoSRuleNoDiag* rules);
/** Empties the station's table. 1 confirmed, 0 not. */
RAVLINK_API unsigned char ravlink_ClearQoSRules(void);
/** Splits a rule's packed values: out[i] for each criterion i below num
 * (taken as at most 4) whose type is not 255. Stops at a type above 18 or at
 * a value that would run past the 16 value bytes; entries not reached are
 * left untouched. */
RAVLINK_API void ravlink_ExtractClassifRule(unsigned char num, const unsigned int types[4],
                                            unsigned char numValues,
                                            const unsigned char values[16],
                                            st_ClassifierRuleValue out[4]);

/** @} */

/** @name Diagnostics */
/** @{ */

/** Interval of a bit-loading estimate list; 3 bytes on the wire. */
typedef struct st_BLEInterval {
  struct st_BLEInterval* next;
  unsigned short EndTime;
  unsigned char BLE;
} st_BLEInterval;

/** One global link. Optional parts: ExtId only when HasExtId is non-zero,
 * each interval list only when its Has flag is non-zero (else its count is 0
 * and its list null). CSPEC holds no classifier rules. */
typedef struct st_GlobalLinkInfo {
  struct st_GlobalLinkInfo* next;
  unsigned short LinkId;
  unsigned char HasExtId;
  unsigned short ExtId;
  unsigned char Byte0;
  unsigned char Byte1;
  unsigned char HasBLE1;
  unsigned char HasBLE2;
  tS_CSPEC CSPEC;
  unsigned char NumBLE1;
  st_BLEInterval* BLE1;
  unsigned char NumBLE2;
  st_BLEInterval* BLE2;
} st_GlobalLinkInfo;

typedef struct tS_APCC_LINK_INFO_CNF {
  unsigned char NumLinks;
  st_GlobalLinkInfo* Links; /**< NumLinks nodes, or null */
} tS_APCC_LINK_INFO_CNF;

typedef struct tS_APCC_LINK_INFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCC_LINK_INFO_CNF cnf;
} tS_APCC_LINK_INFO_Result;

/** A CSPEC, vendor parameter or interval list whose lengths do not fit the
 * confirmation, or a vendor QMP without the OUI 00 1F 84, makes it rejected
 * (status 3). */
RAVLINK_API void Exec_APCC_LINK_INFO(tS_APCC_LINK_INFO_Result* result);
RAVLINK_API void Free_APCC_LINK_INFO_CNF(tS_APCC_LINK_INFO_CNF* cnf);

typedef struct st_MHConnection {
  struct st_MHConnection* next;
  unsigned short Word0;
  unsigned int Byte2;
} st_MHConnection;

typedef struct tS_APCC_MH_CONNECTION_INFO_CNF {
  unsigned char NumConns;
  st_MHConnection* Conns; /**< NumConns nodes, or null */
} tS_APCC_MH_CONNECTION_INFO_CNF;

typedef struct tS_APCC_MH_CONNECTION_INFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCC_MH_CONNECTION_INFO_CNF cnf;
} tS_APCC_MH_CONNECTION_INFO_Result;

RAVLINK_API void Exec_APCC_MH_CONNECTION_INFO(unsigned short arg,
                                              tS_APCC_MH_CONNECTION_INFO_Result* result);
RAVLINK_API void Free_APCC_MH_CONNECTION_INFO_CNF(tS_APCC_MH_CONNECTION_INFO_CNF* cnf);

/** Byte0 and Byte8 are sent as their low byte. */
typedef struct tS_APCHANNEL_MONITOR_REQ {
  unsigned int Byte0;
  unsigned char Byte1;
  unsigned char MACAddr[6];
  unsigned int Byte8;
} tS_APCHANNEL_MONITOR_REQ;

typedef struct tS_APCHANNEL_MONITOR_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned char Byte0;
  unsigned char Byte1;
  unsigned char MACAddr[6];
  unsigned int Byte8;
  unsigned int Byte9;
} tS_APCHANNEL_MONITOR_Result;

RAVLINK_API void Exec_APCHANNEL_MONITOR(tS_APCHANNEL_MONITOR_REQ req,
                                        tS_APCHANNEL_MONITOR_Result* result);

/** Indications. Both Suscribe_ functions add to one list: every registered
 * callback receives every APCHANNEL_MONITOR.IND and APCM_AUTHORIZE.IND, once
 * per registration, in registration order. Unsubscribe_ removes every
 * registration of the callback. */
RAVLINK_API void Suscribe_APCHANNEL_MONITOR_IND(ravlink_ind_callback callback);
RAVLINK_API void Unsubscribe_APCHANNEL_MONITOR_IND(ravlink_ind_callback callback);

/** HomePlug AV CM_LINK_STATS request fields; ReqType is sent as one byte. */
typedef struct tS_APCM_LINK_STATS_REQ {
  unsigned int ReqType;
  unsigned char ReqID;
  unsigned char NID[7];
  unsigned char LID;
  unsigned char Mgmt_Flag;
  unsigned char DASA[6];
} tS_APCM_LINK_STATS_REQ;

/** An empty confirmation is status 1 with no counter written. */
typedef struct tS_APCM_RECEIVE_LINK_STATS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned short BeaconPeriodCnt;
  unsigned int Rx_NumMSDUs;
  unsigned int Rx_Octets;
  unsigned int Rx_NumSegSuc;
  unsigned int Rx_NumSegMissed;
  unsigned int Rx_NumPBs;
  unsigned int Rx_NumBursts;
  unsigned int Rx_NumMPDUs;
  unsigned int Rx_NumICVFails;
} tS_APCM_RECEIVE_LINK_STATS_Result;

typedef struct tS_APCM_TRANSMIT_LINK_STATS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned short BeaconPeriodCnt;
  unsigned int Tx_NumMSDUs;
  unsigned int Tx_Octets;
  unsigned int Tx_NumSegs;
  unsigned int Tx_NumSegSuc;
  unsigned int Tx_NumSegDropped;
  unsigned int Tx_NumPBs;
  unsigned int Tx_NumMPDUs;
  unsigned int Tx_NumBursts;
  unsigned int Tx_NumSACKs;
} tS_APCM_TRANSMIT_LINK_STATS_Result;

RAVLINK_API void Exec_APCM_RECEIVE_LINK_STATS(tS_APCM_LINK_STATS_REQ req,
                                              tS_APCM_RECEIVE_LINK_STATS_Result* result);
RAVLINK_API void Exec_APCM_TRANSMIT_LINK_STATS(tS_APCM_LINK_STATS_REQ req,
                                               tS_APCM_TRANSMIT_LINK_STATS_Result* result);

/** Byte0 is sent as its low byte. */
typedef struct tS_APCM_GET_BEACON_REQ {
  unsigned int Byte0;
  unsigned char NID[7];
} tS_APCM_GET_BEACON_REQ;

typedef struct tS_APCM_GET_BEACON_CNF {
  unsigned short FC_Length;
  unsigned char* FC;          /**< FC_Length frame-control bytes, or null */
  unsigned short beacon_length;
  unsigned char* beacon;      /**< beacon_length bytes, or null */
} tS_APCM_GET_BEACON_CNF;

typedef struct tS_APCM_GET_BEACON_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APCM_GET_BEACON_CNF cnf;
} tS_APCM_GET_BEACON_Result;

RAVLINK_API void Exec_APCM_GET_BEACON(tS_APCM_GET_BEACON_REQ req, tS_APCM_GET_BEACON_Result* result);
RAVLINK_API void Free_APCM_GET_BEACON_CNF(tS_APCM_GET_BEACON_CNF* cnf);

/** DataLen 0 sends Byte0 alone. */
typedef struct tS_APFW_GET_DEBUG_REQ {
  unsigned char Byte0;
  unsigned char DataLen;
  unsigned char Data[258];
} tS_APFW_GET_DEBUG_REQ;

typedef struct tS_APFW_GET_DEBUG_CNF {
  unsigned short Length;
  unsigned char* Data; /**< Length bytes, or null */
} tS_APFW_GET_DEBUG_CNF;

typedef struct tS_APFW_GET_DEBUG_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APFW_GET_DEBUG_CNF cnf;
} tS_APFW_GET_DEBUG_Result;

RAVLINK_API void Exec_APFW_GET_DEBUG(tS_APFW_GET_DEBUG_REQ req, tS_APFW_GET_DEBUG_Result* result);
RAVLINK_API void Free_APFW_GET_DEBUG_CNF(tS_APFW_GET_DEBUG_CNF* cnf);

typedef struct tS_APFW_TR069_ENABLE_PLC_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 success */
} tS_APFW_TR069_ENABLE_PLC_Result;

RAVLINK_API void Exec_APFW_TR069_ENABLE_PLC(unsigned char arg, tS_APFW_TR069_ENABLE_PLC_Result* result);

/** Twenty statistics in confirmation order (140 bytes on the wire). */
typedef struct tS_APFW_TR069_GET_STATS_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned long long Stat0;
  unsigned long long Stat1;
  unsigned long long Stat2;
  unsigned long long Stat3;
  unsigned int Stat4;
  unsigned int Stat5;
  unsigned long long Stat6;
  unsigned long long Stat7;
  unsigned int Stat8;
  unsigned int Stat9;
  unsigned long long Stat10;
  unsigned long long Stat11;
  unsigned long long Stat12;
  unsigned long long Stat13;
  unsigned int Stat14;
  unsigned long long Stat15;
  unsigned long long Stat16;
  unsigned long long Stat17;
  unsigned long long Stat18;
  unsigned long long Stat19;
} tS_APFW_TR069_GET_STATS_Result;

RAVLINK_API void Exec_APFW_TR069_GET_STATS(tS_APFW_TR069_GET_STATS_Result* result);

#define RAVLINK_TONE_CARRIERS 1155

typedef struct tS_APFW_TR069_GET_TONE_INFO_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned short Value;
  unsigned char Tones[RAVLINK_TONE_CARRIERS]; /**< one byte per carrier */
} tS_APFW_TR069_GET_TONE_INFO_Result;

/** mac: the 6-byte address sent as the whole request. */
RAVLINK_API void Exec_APFW_TR069_GET_TONE_INFO(const unsigned char* mac,
                                               tS_APFW_TR069_GET_TONE_INFO_Result* result);

typedef struct tS_APFW_SNIFFER_START_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
} tS_APFW_SNIFFER_START_Result;

RAVLINK_API void Exec_APFW_SNIFFER_START(unsigned char arg, tS_APFW_SNIFFER_START_Result* result);

#define RAVLINK_WIFI_CMD_MAX 32

typedef struct tS_APFW_WIFI_CMD_ENTRY {
  unsigned char Id;
  unsigned int Value;
} tS_APFW_WIFI_CMD_ENTRY;

typedef struct tS_APFW_WIFI_CMD_REQ {
  unsigned char Byte0;
  unsigned char Count; /**< at most RAVLINK_WIFI_CMD_MAX */
  tS_APFW_WIFI_CMD_ENTRY Entries[RAVLINK_WIFI_CMD_MAX];
} tS_APFW_WIFI_CMD_REQ;

typedef struct tS_APFW_WIFI_CMD_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  tS_APFW_WIFI_CMD_REQ cnf;
} tS_APFW_WIFI_CMD_Result;

/** A request or a reply with more than RAVLINK_WIFI_CMD_MAX entries is
 * rejected (status 3); such a request is not sent. */
RAVLINK_API void Exec_APFW_WIFI_CMD(tS_APFW_WIFI_CMD_REQ req, tS_APFW_WIFI_CMD_Result* result);

/** @} */

/** @name Security */
/** @{ */

typedef struct tS_NMK {
  unsigned char NMK[16];
} tS_NMK;

typedef struct tS_APCM_AUTHORIZE_BASE_REQ {
  unsigned char DAK[16];    /**< device access key of the station to admit */
  unsigned char MACAddr[6]; /**< its address */
} tS_APCM_AUTHORIZE_BASE_REQ;

typedef struct tS_APCM_AUTHORIZE_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 to 5 */
} tS_APCM_AUTHORIZE_Result;

typedef struct tS_APCM_SET_KEY_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 to 2 */
} tS_APCM_SET_KEY_Result;

typedef struct tS_APCM_UKE_CMD_Result {
  unsigned int status;
  tS_APL2C_ERROR_CNF error_cnf;
  unsigned int ResultCode; /**< 0 or 1 */
} tS_APCM_UKE_CMD_Result;

/** Keys and identifiers are sent unchanged. */
RAVLINK_API void Exec_APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO(tS_APCM_AUTHORIZE_BASE_REQ base,
                                                             unsigned char arg,
                                                             tS_APCM_AUTHORIZE_Result* result);
RAVLINK_API void Exec_APCM_AUTHORIZE_USER_PROVIDED_AUTH_INFO(tS_APCM_AUTHORIZE_BASE_REQ base,
                                                             tS_NMK nmk, tS_NID nid,
                                                             tS_APCM_AUTHORIZE_Result* result);
RAVLINK_API void Exec_APCM_SET_KEY_USE_NID_ASSOC(tS_NMK nmk, tS_NID nid,
                                                 tS_APCM_SET_KEY_Result* result);
/** Only the low byte of arg is sent. */
RAVLINK_API void Exec_APCM_SET_KEY_USE_DEFAULT_NID(tS_NMK nmk, unsigned int arg,
                                                   tS_APCM_SET_KEY_Result* result);
RAVLINK_API void Exec_APCM_UKE_CMD(unsigned char cmd, tS_APCM_UKE_CMD_Result* result);

typedef struct tS_APL2C_AUTH_REQ {
  unsigned char Value0[6];
  unsigned char Value1[6];
} tS_APL2C_AUTH_REQ;

/** Non-zero when the station answered at all (whatever it answered), 0 when
 * every attempt timed out. */
RAVLINK_API unsigned char Exec_APL2C_AUTH(tS_APL2C_AUTH_REQ req);

/** Same list as Suscribe_APCHANNEL_MONITOR_IND. */
RAVLINK_API void Suscribe_APCM_AUTHORIZE_IND(ravlink_ind_callback callback);
RAVLINK_API void Unsubscribe_APCM_AUTHORIZE_IND(ravlink_ind_callback callback);

/** @} */

/** @name Keys and checksums */
/** @{ */

/** IEEE 802.3 CRC-32 (reflected, 0xEDB88320) of len bytes. */
RAVLINK_API unsigned int ravlink_CRC32(const unsigned char* data, int len);

/** NMK from a network password (1 to 64 characters): 16 bytes into nmk.
 * Returns 1, or 0 without writing for a password longer than 64. */
RAVLINK_API unsigned char ravlink_GenerateNMK(const char* password, unsigned char* nmk);

/** DAK from a device password (at most 64 characters): 16 bytes into dak.
 * Returns 1, or 0 without writing for a password longer than 64. */
RAVLINK_API unsigned char ravlink_GenerateDAK(const char* password, unsigned char* dak);

/** NID (7 bytes) from an NMK; only the low two bits of level count. */
RAVLINK_API void ravlink_GenerateNID(const unsigned char* nmk, unsigned char level,
                                     unsigned char* nid);

/** Device password from a text such as a MAC address (colons and case do not
 * matter). out (at least 65 bytes): byte 0 = 19, then the text
 * "XXXX-XXXX-XXXX-XXXX" with its terminating zero. */
RAVLINK_API void ravlink_GenerateDPW(const char* text, unsigned char* out);

/** @} */

/** @name MAC texts and adapter addresses */
/** @{ */

/** 1 when text is six colon-separated groups of one or two hex digits. */
RAVLINK_API unsigned char ravlink_checkMacAddrFormat(const char* text);

/** Converts a MAC text into 6 bytes, most significant first. */
RAVLINK_API void ravlink_ConvertMACAddress(const char* text, unsigned char* mac);

/** Current Ethernet address of a capture device as "%02X:...:%02X" into out
 * (at least 18 bytes). 1 read, 0 not. */
RAVLINK_API unsigned char ravlink_GetMacAddress(const char* device, char* out);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* RAVLINK_H */
