// SPDX-License-Identifier: BSD-3-Clause
// keys: HomePlug AV key derivations, without any adapter.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "station_text.h"

namespace ravctl {
namespace {

int CmdKeys(const Options& o) {
  const std::string& kind = o.args[0];
  const std::string& text = o.args[1];
  constexpr size_t kMaxPassword = 64;
  std::string value;
  // nmk and dak share the length rule, but only nmk refuses an empty password, so an empty device
  // password still derives a DAK.
  if (kind == "nmk" || kind == "dak") {
    if (kind == "nmk" && text.empty()) return Usage(o, "the network password must not be empty");
    if (text.size() > kMaxPassword) return Usage(o, "a password has at most 64 characters");
    unsigned char key[16];
    // A false return from either generator is reported with the same length message.
    if (!(kind == "nmk" ? ravlink_GenerateNMK(text.c_str(), key) : ravlink_GenerateDAK(text.c_str(), key)))
      return Usage(o, "a password has at most 64 characters");
    value = Hex(key, sizeof key);
  } else if (kind == "nid") {
    uint64_t level = 0;
    // The level defaults to 0 and must parse to a value from 0 to 3; it reaches the generator as
    // one byte.
    if (!o.level.empty() && !ParseUnsigned(o.level, 3, &level)) return Usage(o, "--level takes 0 to 3");
    std::vector<uint8_t> nmk;
    if (o.nmk) {
      // With --nmk the text is the key itself and must be hex for exactly kNmkSize bytes.
      if (!ParseHex(text, &nmk) || nmk.size() != station::kNmkSize) return Usage(o, "--nmk: TEXT must be 16 bytes in hex");
    } else {
      if (text.empty() || text.size() > kMaxPassword) return Usage(o, "the network password has 1 to 64 characters");
      nmk.resize(station::kNmkSize);
      // Otherwise the NMK is derived from the password first; its length was already checked on
      // the line above.
      ravlink_GenerateNMK(text.c_str(), nmk.data());
    }
    unsigned char nid[station::kNidSize];
    ravlink_GenerateNID(nmk.data(), static_cast<unsigned char>(level), nid);
    value = Hex(nid, sizeof nid);
  } else if (kind == "dpw") {
    unsigned char out[65 + 8];
    // The buffer is zeroed first, so the text read from out+1 always ends inside it.
    std::memset(out, 0, sizeof out);
    // The derivation hashes at most 64 characters with its salt.
    std::string norm;
    // Colons are dropped only to measure the length; the generator still gets the text with its
    // colons.
    for (char c : text)
      if (c != ':') norm += c;
    if (norm.size() > kMaxPassword) return Usage(o, "the text has at most 64 characters besides colons");
    ravlink_GenerateDPW(text.c_str(), out);
    // The result starts at byte 1 and ends at the first zero byte or after 64 bytes, whichever
    // comes first.
    value.assign(reinterpret_cast<const char*>(out + 1), strnlen(reinterpret_cast<const char*>(out + 1), 64));
  } else {
    return Usage(o, "unknown key '%s': nmk, dak, nid or dpw", kind.c_str());
  }
  if (o.json) {
    // The JSON object echoes the key kind and the input text next to the derived value.
    Json j = Json::object();
    j["key"] = Text(kind);
    j["input"] = Text(text);
    j["value"] = Text(value);
    PrintJson(j);
  }
  else {
    std::printf("%s\n", value.c_str());
  }
  return kOk;
}

}  // namespace

const Command kKeysCommand = {
    "keys", "Derives an NMK, DAK, NID or device password; needs no adapter.",
    "keys nmk|dak|nid|dpw TEXT [--level N] [--nmk] [--json]",
    "Derives a key in hex without any adapter: nmk (network membership key from a\n"
    "network password), dak (device access key from a device password), nid\n"
    "(network identifier from a network password), dpw (device password from a\n"
    "text such as a MAC address).",
    "  --level N   nid: security level 0-3 (default 0)\n"
    "  --nmk       nid: TEXT is the NMK in hex instead of a password\n",
    {"level", "nmk"}, 2, 2, CmdKeys};

}  // namespace ravctl
