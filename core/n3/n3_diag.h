// SPDX-License-Identifier: BSD-3-Clause
// Diagnostics and security primitives; their rows are in the wire
// catalogue.
#pragma once

#include "core/n3/n3.h"
