// The window's data from the stations: netview for the network, the
// exported parameter functions for the changes made on stations.
#pragma once

#include <memory>

#include "netsource.h"

namespace netwin {

std::unique_ptr<NetSource> makeNetviewSource();

}  // namespace netwin
