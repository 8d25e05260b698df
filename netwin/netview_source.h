// SPDX-License-Identifier: BSD-3-Clause
// The window's data from the stations: netview for the network and for the
// changes made on stations (netview/actions.h, shared with ravctl).
#pragma once

#include <memory>

#include "netsource.h"

namespace netwin {

std::unique_ptr<NetSource> makeNetviewSource();

}  // namespace netwin
