// SPDX-License-Identifier: BSD-3-Clause
// Connection primitives (vendor management messages); their rows are in
// the wire catalogue.
#pragma once

#include "core/n3/n3.h"
