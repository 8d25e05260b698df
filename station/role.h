// SPDX-License-Identifier: BSD-3-Clause
// A station's role in its network, as network information reports it.
#pragma once

#include <string>

namespace station {

constexpr unsigned kRoleSta = 0;
constexpr unsigned kRolePco = 1;  // proxy coordinator
constexpr unsigned kRoleCco = 2;  // the network's central coordinator

// "STA", "PCO", "CCO", or the number for any other value.
std::string roleText(unsigned role);

}  // namespace station
