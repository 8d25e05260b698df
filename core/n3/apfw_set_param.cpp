// SPDX-License-Identifier: BSD-3-Clause
// APFW_SET_PARAM: writes one station parameter; four entry points differ only
// in the element type of the caller's values.
#define RVL_MODULE "core/n3/apfw_set_param"
#include "core/n3/n3.h"

namespace {

TTxPacket InitPayload(const tS_APFW_SET_COMMON_PARAM_REQ& p) {
  RVL_ASSERT(p.NumValues != 0);
  TTxPacket req = n3::Request(n3::APFW_SET_PARAM);
  req.Add_Body(p.ParamId);
  req.Add_Body(p.ValueSize);
  req.Add_Body(p.NumValues);
  return req;
}

void Exec_APFW_SET_PARAM(TTxPacket req, tS_APFW_SET_PARAM_Result* result) {
  n3::Execute(n3::APFW_SET_PARAM, req, result, [](n3::Confirmation& c, tS_APFW_SET_PARAM_Result& r) {
    return n3::DecodeResultCode(c, 1, &r.ResultCode);
  });
}

// wire_width: bytes each element takes in the request (a stream holds at
// most 65535 bytes, so larger requests are refused as misuse).
template <class T>
void SetParam(const tS_APFW_SET_COMMON_PARAM_REQ& p, const T* values, size_t wire_width,
              tS_APFW_SET_PARAM_Result* result) {
  RVL_ASSERT(result != nullptr);
  RVL_ASSERT(values != nullptr);
  TTxPacket req = InitPayload(p);
  RVL_ASSERT(req.size() + static_cast<size_t>(p.NumValues) * wire_width <= 0xFFFF);
  for (unsigned i = 0; i < p.NumValues; ++i) req.Add_Body(values[i]);
  Exec_APFW_SET_PARAM(req, result);
}

}  // namespace

extern "C" {

void Exec_APFW_SET_U8_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req, const unsigned char* values,
                            tS_APFW_SET_PARAM_Result* result) {
  SetParam(req, values, 1, result);
}

void Exec_APFW_SET_U16_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req, const unsigned short* values,
                             tS_APFW_SET_PARAM_Result* result) {
  SetParam(req, values, 2, result);
}

// 24-bit values travel in four bytes, like 32-bit ones.
void Exec_APFW_SET_U24_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req, const unsigned int* values,
                             tS_APFW_SET_PARAM_Result* result) {
  SetParam(req, values, 4, result);
}

void Exec_APFW_SET_U32_PARAM(tS_APFW_SET_COMMON_PARAM_REQ req, const unsigned int* values,
                             tS_APFW_SET_PARAM_Result* result) {
  SetParam(req, values, 4, result);
}

}  // extern "C"
