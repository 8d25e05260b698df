// SPDX-License-Identifier: BSD-3-Clause
#include "json_text.h"

#include <cmath>

#include "station/text.h"

namespace ravctl {

Json Text(const std::string& bytes) { return Json(station::decodeStationText(bytes)); }

std::string Dump(const Json& j) {
  // The arguments ask for two-space indentation, ASCII-only output, and invalid UTF-8 replaced by
  // U+FFFD instead of an exception.
  return j.dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
}

bool ParseJson(const std::string& text, Json* out, std::string* why) {
  try {
    *out = Json::parse(text);
    return true;
  } catch (const Json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, ..."
    const std::string what = e.what();
    // Drops the bracketed exception id, so why begins with the parse error itself.
    const size_t bracket = what.find("] ");
    *why = bracket == std::string::npos ? what : what.substr(bracket + 2);
    return false;
  }
}

const Json* Member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

bool GetUnsigned(const Json& j, const char* key, uint64_t max, uint64_t* out) {
  const Json* v = Member(j, key);
  if (v == nullptr || !v->is_number()) return false;
  // Integers parsed as unsigned are compared exactly, without going through double, so values
  // above 2^53 are neither rounded nor let past max; negative integers are not unsigned and are
  // refused by the double path below.
  if (v->is_number_unsigned()) {
    const uint64_t n = v->get<uint64_t>();
    if (n > max) return false;
    *out = n;
    return true;
  }
  // A whole number written as a fraction or with an exponent counts too.
  const double n = v->get<double>();
  if (!(n >= 0) || n > static_cast<double>(max) || std::floor(n) != n) return false;
  *out = static_cast<uint64_t>(n);
  return true;
}

bool GetString(const Json& j, const char* key, std::string* out) {
  const Json* v = Member(j, key);
  if (v == nullptr || !v->is_string()) return false;
  *out = v->get<std::string>();
  return true;
}

}  // namespace ravctl
