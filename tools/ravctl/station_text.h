// SPDX-License-Identifier: BSD-3-Clause
// The hex, number, MAC and failure texts that ravctl reads and prints (what
// a station's parameters mean is station/'s). Nothing here touches the
// library, so it is tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravctl {

std::string MacText(const uint8_t* mac6);
// Upper-case hex, two digits a byte, no separators.
std::string Hex(const uint8_t* data, size_t size);
inline std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }
// Hex digits in pairs; ':' '-' and spaces between pairs are ignored.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out);
// Decimal or 0x-prefixed hex, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out);

// A station's MAC address as aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or
// aabbccddeeff (any case; one kind of separator throughout) into six bytes.
bool ParseStationMac(const std::string& text, uint8_t mac6[6]);

// Whether a process with this /proc/self/status text may capture and send
// raw frames: CAP_NET_RAW in its effective capabilities (root has it).
bool StatusAllowsCapture(const std::string& proc_status);

// Why a file transfer failed, for the person reading it. started/sent/total
// are the transfer's last progress report (the station accepted the start;
// sent of total blocks confirmed); code and text are the library's error
// record (-1 no answer, -2 error confirmation, -3 unexpected confirmation,
// 1 the file itself, other values the station's refusal with its text).
// what names the file ("firmware image").
std::string TransferFailureText(const std::string& station, const std::string& what, const std::string& path,
                                bool started, unsigned sent, unsigned total, int code, const std::string& text);

// HomePlug AV station role of NW_INFO: "STA", "PCO", "CCO" or the number.
std::string RoleText(unsigned role);

}  // namespace ravctl
