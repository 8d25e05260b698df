// SPDX-License-Identifier: BSD-3-Clause
// APFW_GET_PARAM: reads one station parameter as an array of values.
#define RVL_MODULE "core/n3/apfw_get_param"
#include "core/n3/n3.h"

extern "C" {

void Exec_APFW_GET_PARAM(unsigned short ParamId, tS_APFW_GET_PARAM_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_GET_PARAM);
  req.Add_Body(ParamId);
  // ValueSize (1), NumValues (2), then NumValues values of ValueSize bytes.
  n3::Execute(n3::APFW_GET_PARAM, req, result, [](n3::Confirmation& c, tS_APFW_GET_PARAM_Result& r) {
    if (c.size() <= 2) return false;
    const uint8_t width = c.u8();
    const uint16_t count = c.u16();
    std::unique_ptr<unsigned int[]> values;
    // A zero count is a valid empty answer: no array. A count needs a width
    // of 1 to 4 and the values themselves, or callers would loop over
    // values that are not there.
    if (count != 0) {
      if (width < 1 || width > 4 || c.remaining() < static_cast<size_t>(count) * width) return false;
      values.reset(N3_NEW_ARRAY(unsigned int, count));
      for (unsigned i = 0; i < count; ++i) {
        switch (width) {
          case 1: values[i] = c.u8(); break;
          case 2: values[i] = c.u16(); break;
          case 3: values[i] = c.u24(); break;
          default: values[i] = c.u32(); break;
        }
      }
      if (!c.ok()) return false;
    }
    r.cnf.ValueSize = width;
    r.cnf.NumValues = count;
    r.cnf.Values = values.release();
    return true;
  });
}

void Free_APFW_GET_PARAM_CNF(tS_APFW_GET_PARAM_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->NumValues != 0 && cnf->Values != nullptr) {
    delete[] cnf->Values;
    cnf->Values = nullptr;
    cnf->NumValues = 0;
  }
}

}  // extern "C"
