// SPDX-License-Identifier: BSD-3-Clause
// get-param and set-param: any station parameter, raw.
#include <cstdio>

#include "commands.h"
#include "station_text.h"

namespace ravctl {
namespace {

// The bound 0xFFFF makes the cast to uint16_t lossless. Any text over 65535 or not a number gives
// the same usage error.
int ParseParamId(const Options& o, const std::string& text, uint16_t* id) {
  uint64_t v = 0;
  if (!ParseUnsigned(text, 0xFFFF, &v)) return Usage(o, "parameter id '%s' is not a number from 0 to 65535", text.c_str());
  *id = static_cast<uint16_t>(v);
  return kOk;
}

int CmdGetParam(const Options& o) {
  uint16_t id = 0;
  // o.args[1] is ID and o.args[0] is STATION; the ID is checked before any station is contacted.
  if (const int rc = ParseParamId(o, o.args[1], &id)) return rc;
  // The command returns whatever WithStation returns, including the lambda's code.
  return WithStation(o, o.args[0], [&](const Station& st) {
    Param p;
    if (const int rc = ReadParam(st, id, &p)) return rc;
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["id"] = static_cast<unsigned>(id);
      j["size"] = p.size;
      j["count"] = static_cast<unsigned>(p.values.size());
      j["values"] = p.values;
      PrintJson(j);
      return kOk;
    }
    // Hex of the value's width, 16 values a line.
    const int digits = static_cast<int>(p.size == 0 || p.size > 4 ? 8 : p.size * 2);
    for (size_t i = 0; i < p.values.size(); ++i)
      std::printf("%0*X%s", digits, p.values[i], (i + 1) % 16 == 0 || i + 1 == p.values.size() ? "\n" : " ");
    return kOk;
  });
}

int CmdSetParam(const Options& o) {
  uint16_t id = 0;
  if (const int rc = ParseParamId(o, o.args[1], &id)) return rc;
  std::vector<uint32_t> values;
  uint64_t size = 0;
  if (!o.hex.empty()) {
    // With --hex the values come only from the hex string, so any argument after STATION and ID is
    // refused.
    if (o.args.size() > 2) return Usage(o, "give the values either with --hex or as arguments");
    if (!o.size.empty() && o.size != "1") return Usage(o, "--hex gives byte values (--size 1)");
    std::vector<uint8_t> bytes;
    if (!ParseHex(o.hex, &bytes) || bytes.empty()) return Usage(o, "--hex needs pairs of hex digits");
    // Each parsed byte becomes one 1-byte value; an explicit --size 1 is allowed but changes
    // nothing.
    values.assign(bytes.begin(), bytes.end());
    size = 1;
  } else {
    if (o.size.empty()) return Usage(o, "--size 1|2|4 is required");
    // The bound of 4 rejects larger sizes early, and the exact check then rejects 0 and 3.
    if (!ParseUnsigned(o.size, 4, &size) || (size != 1 && size != 2 && size != 4))
      return Usage(o, "--size takes 1, 2 or 4");
    if (o.args.size() < 3) return Usage(o, "no values given");
    // The largest value a size allows: 0xFF for 1, 0xFFFF for 2, 0xFFFFFFFF for 4.
    const uint64_t max = size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1;
    for (size_t i = 2; i < o.args.size(); ++i) {
      uint64_t v = 0;
      if (!ParseUnsigned(o.args[i], max, &v))
        return Usage(o, "value '%s' does not fit %u byte(s)", o.args[i].c_str(), static_cast<unsigned>(size));
      values.push_back(static_cast<uint32_t>(v));
    }
  }
  // Argument values are already capped by the command's 65537 arguments, which are STATION and ID
  // plus 65535 values. This check mainly stops a --hex string longer than 65535 bytes.
  if (values.size() > 0xFFFF) return Usage(o, "at most 65535 values");
  return WithStation(o, o.args[0], [&](const Station& st) {
    // Nothing prints until WriteParam succeeds; in text mode a successful write prints nothing at
    // all.
    if (const int rc = WriteParam(st, id, static_cast<unsigned>(size), values)) return rc;
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["id"] = static_cast<unsigned>(id);
      j["size"] = static_cast<unsigned>(size);
      j["count"] = static_cast<unsigned>(values.size());
      j["result"] = "ok";
      PrintJson(j);
    }
    return kOk;
  });
}

}  // namespace

const Command kGetParamCommand = {
    "get-param", "Reads one station parameter.", "get-param STATION ID [--json]",
    "Reads station parameter ID (decimal or 0x hex) and prints its values in hex,\n"
    "each as wide as the station sends it.",
    "", {}, 2, 2, CmdGetParam};

const Command kSetParamCommand = {
    "set-param", "Writes one station parameter.", "set-param STATION ID --size 1|2|4 VALUE... | --hex HEX",
    "Writes station parameter ID: the values (decimal or 0x hex) as numbers of\n"
    "--size bytes, or --hex as a string of byte values.",
    "  --size N    bytes per value: 1, 2 or 4\n"
    "  --hex HEX   byte values, e.g. 0123456789ABCD (':' '-' and spaces ignored)\n"
    "Exit status 1 when the station refuses the value.\n",
    {"size", "hex"}, 2, 65537, CmdSetParam};

}  // namespace ravctl
