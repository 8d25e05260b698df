// SPDX-License-Identifier: BSD-3-Clause
// Decoders of the diagnostics and security confirmations, for the
// confirmation fuzzer: each entry runs one executor and releases what it
// decoded. The caller installs a transaction hook (n3_set_transaction_hook)
// that answers the request with the entry's confirmation type and the
// fuzzed bytes, and picks the MMV (ravlink_set_mmv), before calling run.
#pragma once

#include <cstdint>

#include "core/n3/n3_diag.h"
#include "ravlink.h"

namespace diagsec_fuzz {

// The status the last run reported (a test resets it before each run).
inline uint32_t last_status = 0;

// One fuzz target: its name, the confirmation type the transaction hook should answer with, and
// the function that runs the executor and records its status in last_status.
struct Decoder {
  const char* name;
  uint16_t cnf_mmtype;
  void (*run)();
};

// The confirmation fuzzer appends these entries after its own table and picks a decoder by
// position, so new entries go at the end to keep corpus files on the decoder they were made for.
inline const Decoder kDecoders[] = {
    {"APCC_LINK_INFO", n3::APCC_LINK_INFO.cnf,
     [] {
       // The record is value-initialised so its list pointers start null. Free_ runs only on
       // status 1, the one case in which the record holds decoded lists.
       tS_APCC_LINK_INFO_Result r{};
       Exec_APCC_LINK_INFO(&r);
       // This is written on every run, whatever the status, so a test reading it after run never
       // sees the value left by an earlier entry.
       last_status = r.status;
       if (r.status == RAVLINK_STATUS_DECODED) Free_APCC_LINK_INFO_CNF(&r.cnf);
     }},
    {"APCC_MH_CONNECTION_INFO", n3::APCC_MH_CONNECTION_INFO.cnf,
     [] {
       tS_APCC_MH_CONNECTION_INFO_Result r{};
       Exec_APCC_MH_CONNECTION_INFO(0, &r);
       last_status = r.status;
       if (r.status == RAVLINK_STATUS_DECODED) Free_APCC_MH_CONNECTION_INFO_CNF(&r.cnf);
     }},
    {"APCHANNEL_MONITOR", n3::APCHANNEL_MONITOR.cnf,
     [] {
       // Entries without a Free_ call have flat result records that hold nothing the library
       // allocates.
       tS_APCHANNEL_MONITOR_Result r{};
       Exec_APCHANNEL_MONITOR(tS_APCHANNEL_MONITOR_REQ{}, &r);
       last_status = r.status;
     }},
    {"APCM_RECEIVE_LINK_STATS", n3::APCM_LINK_STATS.cnf,
     [] {
       // Both link-statistics entries are answered with the same confirmation type, so one input
       // is decoded through two different record layouts.
       tS_APCM_RECEIVE_LINK_STATS_Result r{};
       Exec_APCM_RECEIVE_LINK_STATS(tS_APCM_LINK_STATS_REQ{}, &r);
       last_status = r.status;
     }},
    {"APCM_TRANSMIT_LINK_STATS", n3::APCM_LINK_STATS.cnf,
     [] {
       tS_APCM_TRANSMIT_LINK_STATS_Result r{};
       Exec_APCM_TRANSMIT_LINK_STATS(tS_APCM_LINK_STATS_REQ{}, &r);
       last_status = r.status;
     }},
    {"APCM_GET_BEACON", n3::APCM_GET_BEACON.cnf,
     [] {
       tS_APCM_GET_BEACON_Result r{};
       Exec_APCM_GET_BEACON(tS_APCM_GET_BEACON_REQ{}, &r);
       last_status = r.status;
       if (r.status == RAVLINK_STATUS_DECODED) Free_APCM_GET_BEACON_CNF(&r.cnf);
     }},
    {"APFW_GET_DEBUG", n3::APFW_GET_DEBUG.cnf,
     [] {
       tS_APFW_GET_DEBUG_Result r{};
       Exec_APFW_GET_DEBUG(tS_APFW_GET_DEBUG_REQ{}, &r);
       last_status = r.status;
       if (r.status == RAVLINK_STATUS_DECODED) Free_APFW_GET_DEBUG_CNF(&r.cnf);
     }},
    {"APFW_TR069_ENABLE_PLC", n3::APFW_TR069_ENABLE_PLC.cnf,
     [] {
       tS_APFW_TR069_ENABLE_PLC_Result r{};
       Exec_APFW_TR069_ENABLE_PLC(0, &r);
       last_status = r.status;
     }},
    {"APFW_TR069_GET_STATS", n3::APFW_TR069_GET_STATS.cnf,
     [] {
       tS_APFW_TR069_GET_STATS_Result r{};
       Exec_APFW_TR069_GET_STATS(&r);
       last_status = r.status;
     }},
    {"APFW_TR069_GET_TONE_INFO", n3::APFW_TR069_GET_TONE_INFO.cnf,
     [] {
       // The hook answers whatever the request holds, so the address content does not steer the
       // decoder.
       static const unsigned char mac[6] = {};
       tS_APFW_TR069_GET_TONE_INFO_Result r{};
       Exec_APFW_TR069_GET_TONE_INFO(mac, &r);
       last_status = r.status;
     }},
    {"APFW_SNIFFER_START", n3::APFW_SNIFFER_START.cnf,
     [] {
       tS_APFW_SNIFFER_START_Result r{};
       Exec_APFW_SNIFFER_START(0, &r);
       last_status = r.status;
     }},
    {"APFW_WIFI_CMD", n3::APFW_WIFI_CMD.cnf,
     [] {
       tS_APFW_WIFI_CMD_Result r{};
       Exec_APFW_WIFI_CMD(tS_APFW_WIFI_CMD_REQ{}, &r);
       last_status = r.status;
     }},
    {"APCM_AUTHORIZE", n3::APCM_AUTHORIZE.cnf,
     [] {
       tS_APCM_AUTHORIZE_Result r{};
       // Requests are zeroed for the same reason: only the fuzzed confirmation bytes reach the
       // decoding.
       Exec_APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO(tS_APCM_AUTHORIZE_BASE_REQ{}, 0, &r);
       last_status = r.status;
     }},
    {"APCM_SET_KEY", n3::APCM_SET_KEY.cnf,
     [] {
       tS_APCM_SET_KEY_Result r{};
       Exec_APCM_SET_KEY_USE_DEFAULT_NID(tS_NMK{}, 0, &r);
       last_status = r.status;
     }},
    {"APCM_UKE_CMD", n3::APCM_UKE_CMD.cnf,
     [] {
       tS_APCM_UKE_CMD_Result r{};
       Exec_APCM_UKE_CMD(0, &r);
       last_status = r.status;
     }},
    {"APL2C_AUTH", n3::APL2C_AUTH.cnf,
     [] {
       // Reports only whether the station answered.
       last_status = Exec_APL2C_AUTH(tS_APL2C_AUTH_REQ{}) == 1 ? RAVLINK_STATUS_DECODED : RAVLINK_STATUS_NO_CNF;
     }},
};

}  // namespace diagsec_fuzz
