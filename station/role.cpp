// SPDX-License-Identifier: BSD-3-Clause
#include "role.h"

namespace station {

std::string roleText(unsigned role) {
  switch (role) {
    case kRoleSta: return "STA";
    case kRolePco: return "PCO";
    case kRoleCco: return "CCO";
    // An unknown role still prints distinctly, as its decimal number: role 3 gives "3".
    default: return std::to_string(role);
  }
}

}  // namespace station
