// SPDX-License-Identifier: BSD-3-Clause
// ravctl's JSON: nlohmann's ordered document (members stay in the order
// they are set), printed with two-space indentation and a final newline,
// and the few member reads that the backup and rule files need.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ravctl {

using Json = nlohmann::ordered_json;

// Station texts, file names and arguments are bytes: UTF-8 when they are
// valid UTF-8, else each byte stands for the Latin-1 character of its value.
Json Text(const std::string& bytes);

// Two-space indented text with a final newline; non-ASCII as \u escapes.
std::string Dump(const Json& j);

// Strict RFC 8259 text; false with a reason ("... at line 1, column 2")
// on anything else. Never throws.
bool ParseJson(const std::string& text, Json* out, std::string* why);

// The member of that name, or nullptr (also when j is no object).
const Json* Member(const Json& j, const char* key);
// A number member that is a whole number in [0, max].
bool GetUnsigned(const Json& j, const char* key, uint64_t max, uint64_t* out);
// A string member.
bool GetString(const Json& j, const char* key, std::string* out);

}  // namespace ravctl
