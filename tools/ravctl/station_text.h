// Texts and words of a station as the upgrade wizard shows them, plus the hex
// and number forms that ravctl reads and prints. Nothing here touches the
// library, so it is tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravctl {

// Parameter 75: version text in bytes 0-39, device name in bytes 40-63.
constexpr size_t kIdentitySize = 64;
constexpr size_t kVersionEnd = 40;
constexpr size_t kNameSize = 24;

// The 64 identity bytes as the wizard sees them: a value 0 reads as a space.
std::vector<uint8_t> IdentityForDisplay(const std::vector<uint8_t>& raw);

// Version out of bytes 0-39: the first pair of spaces or a zero ends it.
std::string ParseVersion(const uint8_t* identity);
// Name out of bytes 40-63: up to a zero, without the trailing space padding.
std::string ParseName(const uint8_t* identity);

// The shared model and region rule (station/packages.h):
// "V0.2.0.5RD200v2-NA-SIM" -> "RD200v2": bytes 8 up to the first '-' when
// that '-' stands at position 8 or later; otherwise empty.
std::string ModelName(const std::string& version);
// "NA" when the version contains "NA", else "CE"; empty for no version.
std::string Region(const std::string& version);

// LED state in the option word (parameter 122): on when bit 21 is set or
// bit 22 is clear.
int LedStateFromWord(uint32_t word);
// The word with the LED state written into bits 21-22, other bits kept.
uint32_t LedWordWithState(uint32_t word, int state);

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
