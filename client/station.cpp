// SPDX-License-Identifier: BSD-3-Clause
#include "client/station.h"

#include <cstdio>
#include <cstring>

#include "client/api.h"
#include "client/clock.h"
#include "client/session.h"
#include "station/identity.h"

namespace client {

// open_by_mac returns zero when it fails. The adapter, station MAC and password are passed as C
// strings.
Result Station::open(const std::string& password) const {
  if (!api().open_by_mac(address_.adapter.c_str(), address_.mac.c_str(), password.c_str()))
    return Result::fail(Failure::kOpenFailed, "cannot open adapter " + address_.adapter);
  return Result::success();
}

// Only an encrypted address can get a hint, and only when its MAC parses and the station still
// answers a discovery on its adapter. Otherwise the result is empty, so the failure message stays
// as it was.
std::string Station::passwordHint() const {
  if (!address_.encrypted) return "";
  bool seen = false;
  MacAddress mac;
  if (!MacAddress::parse(address_.mac, &mac)) return "";
  // seen stays true once any discovered address equals the station's.
  for (const MacAddress& m : discoverStations(address_.adapter, kDefaultDiscoveryMs)) seen = seen || m == mac;
  if (!seen) return "";
  return "; " + address_.mac + " answers discovery, so the device password is probably wrong (--password)";
}

namespace {

// The reasons an error confirmation's first byte gives, as the stations
// send them.
constexpr uint8_t kErrUnsupported = 1;   // no such request type
constexpr uint8_t kErrMalformed = 2;     // the request's payload does not fit its type
constexpr uint8_t kErrUnknownParam = 3;  // no such parameter

// Masking to 16 bits keeps the text within four hex digits, so it fits t: 0x1A2 gives "01A2".
std::string hex4(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%04X", v & 0xFFFF);
  return t;
}

// What an error confirmation means in words; empty for a reason nobody
// documented.
std::string errorMeaning(const tS_APL2C_ERROR_CNF& e, int paramId) {
  // Octet0 gives the reason. For reasons 1 and 2, Word2 is shown as the message type. A paramId
  // below 0 means the parameter is not known here.
  switch (e.Octet0) {
    case kErrUnsupported: return "the station does not support this request (message type 0x" + hex4(e.Word2) + ")";
    case kErrMalformed: return "the station found the request malformed (message type 0x" + hex4(e.Word2) + ")";
    case kErrUnknownParam:
      return paramId >= 0 ? "the station does not know parameter " + std::to_string(paramId)
                          : "the station does not know the parameter asked for";
    default: return "";
  }
}

// Size 2 and count 3 give "3 16-bit values"; size 4 and count 1 give "one 32-bit value".
std::string valueShape(unsigned size, size_t count) {
  const std::string bits = std::to_string(size * 8) + "-bit";
  return count == 1 ? "one " + bits + " value" : std::to_string(count) + " " + bits + " values";
}

}  // namespace

Result Station::statusFailure(const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e) const {
  // Passes -1 as the id, so an unknown-parameter reply is told without a number.
  return statusFailure(what, status, e, -1);
}

Result Station::statusFailure(const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e,
                              int paramId) const {
  const std::string& mac = address_.mac;
  // Maps the library's status to a Failure: no confirmation gives kNoAnswer plus any password
  // hint, an error confirmation gives kErrorConfirmation, and 3 gives kRejected. Any other status
  // is also kRejected, with its number.
  switch (status) {
    case RAVLINK_STATUS_NO_CNF:
      return Result::fail(Failure::kNoAnswer, what + ": no answer from " + mac + " (status 0)" + passwordHint());
    case RAVLINK_STATUS_ERROR_CNF: {
      const std::string meaning = errorMeaning(e, paramId);
      if (!meaning.empty())
        return Result::fail(Failure::kErrorConfirmation, what + ": " + meaning + " (error confirmation from " + mac + ")");
      // Used when errorMeaning has no words for the reason. The raw octets and word are shown
      // instead.
      char word[8];
      std::snprintf(word, sizeof word, "%04X", e.Word2);
      return Result::fail(Failure::kErrorConfirmation, what + ": status 2, error confirmation from " + mac +
                                                           ": code " + std::to_string(e.Octet0) + ", " +
                                                           std::to_string(e.Octet1) + ", word 0x" + word);
    }
    case RAVLINK_STATUS_REJECTED:
      return Result::fail(Failure::kRejected,
                          what + ": status 3, unexpected confirmation from " + mac + " (wrong type, length or value)");
    default: return Result::fail(Failure::kRejected, what + ": status " + std::to_string(status));
  }
}

Result Station::refusal(const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e,
                        unsigned code) const {
  // A status other than decoded goes to statusFailure. A decoded answer with a nonzero result code
  // is kRefused, and code 0 is success.
  if (status != RAVLINK_STATUS_DECODED) return statusFailure(what, status, e);
  if (code != 0)
    return Result::fail(Failure::kRefused,
                        what + ": " + address_.mac + " refused it (result code " + std::to_string(code) + ")");
  return Result::success();
}

Result Station::read(uint16_t id, Param* out) const {
  tS_APFW_GET_PARAM_Result r;
  // Zeroed so that whatever the library does not fill reads as null or 0, here and at the release.
  std::memset(&r, 0, sizeof r);
  api().get_param(id, &r);
  if (r.status != RAVLINK_STATUS_DECODED) {
    // A rejected value width may leave an array behind; the zeroed record
    // makes the release a no-op otherwise.
    api().free_get_param(&r.cnf);
    return statusFailure("reading parameter " + std::to_string(id), r.status, r.error_cnf, id);
  }
  // A nonzero count without an array is treated as rejected and reported with the status 3 text.
  if (r.cnf.NumValues > 0 && r.cnf.Values == nullptr)
    return statusFailure("reading parameter " + std::to_string(id), RAVLINK_STATUS_REJECTED, r.error_cnf);
  // The values are copied into out before the library's array is released. The width comes from
  // the answer, not from the caller.
  out->size = r.cnf.ValueSize;
  out->values.clear();
  if (r.cnf.Values != nullptr) out->values.assign(r.cnf.Values, r.cnf.Values + r.cnf.NumValues);
  api().free_get_param(&r.cnf);
  return Result::success();
}

namespace {
std::string paramText(uint16_t id) {
  // An id without a shape is named by its number only.
  const station::ParamShape* shape = station::shapeOf(id);
  return "parameter " + std::to_string(id) + (shape != nullptr ? std::string(" (") + shape->shortName + ")" : "");
}

}  // namespace

Result Station::readWhole(const station::ParamShape& shape, Param* out) const {
  if (Result r = read(shape.id, out); !r.ok()) return r;
  // The read succeeded, but the size and count are checked against the shape. The expected text
  // reads "one of 4 bytes" for count 1 and width 4, and "6 of 1 byte" for count 6 and width 1.
  if (station::isWhole(shape, out->size, out->values.size())) return Result::success();
  const std::string expected = shape.count == 1 ? "one of " + std::to_string(shape.width) + " bytes"
                                                : std::to_string(shape.count) + " of " + std::to_string(shape.width) +
                                                      (shape.width == 1 ? " byte" : " bytes");
  return Result::fail(Failure::kWrongShape, paramText(shape.id) + ": " + std::to_string(out->values.size()) +
                                                " value(s) of " + std::to_string(out->size) + " byte(s) from " +
                                                address_.mac + ", expected " + expected);
}

Result Station::readWord(uint16_t id, uint32_t* out, unsigned width) const {
  Param p;
  if (Result r = read(id, &p); !r.ok()) return r;
  // Exactly one value is required. A width of 0 accepts any value size, and the message adds "of 4
  // bytes" only when width is 4.
  if (p.values.size() != 1 || (width != 0 && p.size != width))
    return Result::fail(Failure::kWrongShape, paramText(id) + ": " + std::to_string(p.values.size()) +
                                                  " value(s) of " + std::to_string(p.size) + " byte(s) from " +
                                                  address_.mac + ", expected one" +
                                                  (width == 4 ? " of 4 bytes" : ""));
  *out = p.values[0];
  return Result::success();
}

Result Station::write(uint16_t id, unsigned size, const std::vector<uint32_t>& values) const {
  tS_APFW_SET_COMMON_PARAM_REQ req;
  req.ParamId = id;
  req.ValueSize = static_cast<unsigned char>(size);
  req.NumValues = static_cast<unsigned short>(values.size());
  tS_APFW_SET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  // The values are narrowed to the width's type: 1 gives unsigned char, 2 gives unsigned short,
  // and anything else 32 bits. At width 1, 300 is sent as 44.
  if (size == 1) {
    std::vector<unsigned char> v(values.begin(), values.end());
    api().set_u8_param(req, v.data(), &r);
  } else if (size == 2) {
    std::vector<unsigned short> v(values.begin(), values.end());
    api().set_u16_param(req, v.data(), &r);
  } else {
    std::vector<unsigned int> v(values.begin(), values.end());
    api().set_u32_param(req, v.data(), &r);
  }
  const std::string what = "writing parameter " + std::to_string(id);
  if (r.status != RAVLINK_STATUS_DECODED) return statusFailure(what, r.status, r.error_cnf, id);
  // On a nonzero result code, the parameter is read again to explain the refusal. With no
  // explanation, the generic refusal below reports the code.
  if (r.ResultCode != 0) {
    const std::string why = writeRefusalText(id, size, values.size());
    if (!why.empty())
      return Result::fail(Failure::kRefused, what + ": " + why + " (" + address_.mac + " refused it, result code " +
                                                 std::to_string(r.ResultCode) + ")");
  }
  // The status here is decoded, so refusal gives kRefused for a nonzero code or success for 0.
  return refusal(what, r.status, r.error_cnf, r.ResultCode);
}

// Uses an unknown-parameter reply, or a decoded answer of width 1 to 4, to say what does not fit.
// Width is compared first, so a count mismatch is told only when the widths agree. Example: one
// 8-bit value written to a parameter holding one 16-bit value gives "width 1 does not fit
// parameter N, which holds one 16-bit value". Otherwise the result is empty.
std::string Station::writeRefusalText(uint16_t id, unsigned size, size_t count) const {
  tS_APFW_GET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  api().get_param(id, &r);
  std::string why;
  if (r.status == RAVLINK_STATUS_ERROR_CNF && r.error_cnf.Octet0 == kErrUnknownParam) {
    why = "the station does not know parameter " + std::to_string(id);
  } else if (r.status == RAVLINK_STATUS_DECODED && r.cnf.ValueSize >= 1 && r.cnf.ValueSize <= 4) {
    const std::string holds =
        "parameter " + std::to_string(id) + ", which holds " + valueShape(r.cnf.ValueSize, r.cnf.NumValues);
    if (r.cnf.ValueSize != size)
      why = "width " + std::to_string(size) + " does not fit " + holds;
    else if (r.cnf.NumValues != count)
      why = valueShape(size, count) + (count == 1 ? " does" : " do") + " not fit " + holds;
  }
  // Released on every path, as in read.
  api().free_get_param(&r.cnf);
  return why;
}

// Writes, reads back with the shape checks, and compares the whole vectors as 32-bit numbers. A
// value narrowed by write therefore reads back different and gives kNotStored.
Result Station::writeAndReadBack(const station::ParamShape& shape, const std::vector<uint32_t>& values) const {
  if (Result r = write(shape.id, shape.width, values); !r.ok()) return r;
  Param back;
  if (Result r = readWhole(shape, &back); !r.ok()) return r;
  if (back.values != values)
    return Result::fail(Failure::kNotStored, paramText(shape.id) + ": " + address_.mac +
                                                 " accepted the write but reads back other values");
  return Result::success();
}

Result Station::readSettings(station::Settings* s) const {
  // Reads the saved parameters in order and stops at the first failure, leaving s with the earlier
  // ones stored. shapeOf is dereferenced, so every saved id needs a shape.
  for (const uint16_t id : station::kSavedParams) {
    const station::ParamShape& shape = *station::shapeOf(id);
    Param p;
    if (Result r = readWhole(shape, &p); !r.ok()) return r;
    station::storeParam(s, id, p.size, p.values);
  }
  return Result::success();
}

Result Station::writeSetting(uint16_t id, const station::Settings& s) const {
  // The width comes from the shape and the values from the settings; as in readSettings, the id
  // needs a shape.
  return write(id, station::shapeOf(id)->width, station::paramValues(s, id));
}

Result Station::readNetworks(std::vector<Network>* out) const {
  tS_APCM_NW_INFO_Result r;
  std::memset(&r, 0, sizeof r);
  api().nw_info(0, 1, &r);
  if (r.status != RAVLINK_STATUS_DECODED) return statusFailure("network information", r.status, r.error_cnf);
  // out is cleared only after a decoded answer, so a failure leaves the previous list in place.
  out->clear();
  for (const ts_NWInfo* n = r.cnf.NWInfo; n != nullptr; n = n->next) {
    Network w;
    // Copies as many NID bytes as w.nid holds.
    std::memcpy(w.nid.data(), n->NID, w.nid.size());
    w.snid = n->SNID;
    w.tei = n->TEI;
    w.role = n->StationRole;
    w.cco = MacAddress(n->CCoMACAddr);
    out->push_back(w);
  }
  api().free_nw_info(&r.cnf);
  return Result::success();
}

Result Station::readBridge(Bridge* out) const {
  tS_APCM_BRG_INFO_Result r;
  std::memset(&r, 0, sizeof r);
  api().brg_info(&r);
  if (r.status != RAVLINK_STATUS_DECODED) return statusFailure("bridge information", r.status, r.error_cnf);
  // BSF of 1 means bridging. The BTEI is kept only then, and is 0 otherwise.
  out->bridging = r.cnf.BSF == 1;
  out->btei = out->bridging ? r.cnf.BTEI : 0;
  out->addresses.clear();
  for (const ts_BDA* b = r.cnf.BDA; b != nullptr; b = b->next) out->addresses.emplace_back(b->MACAddr);
  api().free_brg_info(&r.cnf);
  return Result::success();
}

// Only the status of a read matters here. The values are released unread.
unsigned Station::readStatus(uint16_t id) const {
  tS_APFW_GET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  api().get_param(id, &r);
  api().free_get_param(&r.cnf);
  return r.status;
}

bool Station::transfer(const std::string& path, unsigned type, tS_UpgradeErrorInfo* info,
                       ravlink_upgrade_progress progress, void* user) const {
  // info is zeroed so that fields the library leaves alone read as 0. Success is a return of
  // exactly 1.
  std::memset(info, 0, sizeof *info);
  return api().upgrade_ex(path.c_str(), type, info, progress, user) == 1;
}

Result Station::restart() const {
  tS_APCM_STA_RESTART_Result r;
  std::memset(&r, 0, sizeof r);
  api().sta_restart(&r);
  // The restart request's status and result code decide the Result, as for any other request.
  return refusal("restart", r.status, r.error_cnf, r.ResultCode);
}

// Reads the identity parameter again and again until it decodes, until a status other than no
// answer comes back, or until the deadline passes. The deadline is checked only after an
// unanswered read, so at least one read happens even with wait_ms 0.
Result Station::waitUntilBack(uint32_t wait_ms, std::string* version) const {
  const int64_t deadline = clock().nowMs() + wait_ms;
  for (;;) {
    tS_APFW_GET_PARAM_Result r;
    std::memset(&r, 0, sizeof r);
    api().get_param(station::kParamIdentity, &r);
    if (r.status == RAVLINK_STATUS_DECODED) {
      std::vector<uint8_t> raw;
      // Only the low byte of each value goes into the identity bytes from which the version is
      // taken.
      for (unsigned i = 0; r.cnf.Values != nullptr && i < r.cnf.NumValues; ++i)
        raw.push_back(static_cast<uint8_t>(r.cnf.Values[i] & 0xFF));
      api().free_get_param(&r.cnf);
      *version = station::versionOf(station::identityForDisplay(raw.data(), raw.size()));
      return Result::success();
    }
    api().free_get_param(&r.cnf);
    // Only "no answer" keeps the wait going. An error confirmation or a rejection ends it at once.
    if (r.status != RAVLINK_STATUS_NO_CNF)
      return statusFailure("reading the version after the restart", r.status, r.error_cnf);
    if (clock().nowMs() >= deadline)
      return Result::fail(Failure::kNotBack, address_.mac + " did not come back after restart (no answer within " +
                                                 std::to_string(wait_ms) + " ms)");
  }
}

}  // namespace client
