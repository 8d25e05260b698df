// SPDX-License-Identifier: BSD-3-Clause
// Text from a station is data, not markup. Its bytes are decoded one way
// everywhere (UTF-8 when they are valid UTF-8, else Latin-1), and control
// characters are escaped before a terminal sees them: a name holding
// ESC ] 0 ; ... BEL could otherwise retitle or clear the user's terminal.
#pragma once

#include <cstddef>
#include <string>

namespace station {

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isUtf8(const std::string& bytes);

// The station's bytes as UTF-8: unchanged when valid UTF-8, else each byte
// taken as the Latin-1 character of its value.
std::string decodeStationText(const std::string& bytes);

// UTF-8 text for a terminal: C0 controls, DEL and C1 controls (U+0080 to
// U+009F) as \xNN in lower-case hex; bytes that are not UTF-8 the same way.
std::string escapeControls(const std::string& utf8);

// decodeStationText, then escapeControls: what text output prints.
std::string terminalText(const std::string& stationBytes);

// Why name cannot be stored as a station name of maxBytes bytes so that it
// reads back the same ("not UTF-8", "longer than 24 bytes", "holds control
// characters"); empty when it can.
std::string nameProblem(const std::string& name, size_t maxBytes);

}  // namespace station
