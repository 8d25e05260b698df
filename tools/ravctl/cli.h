// SPDX-License-Identifier: BSD-3-Clause
// ravctl's command line: parsed into Options, dispatched to its command,
// failures turned into the exit status (and with --json into the error
// object). The program's main only installs the library table and calls
// Main; tests call it over the fake.
#pragma once

#include "core.h"

namespace ravctl {

// Splits argv into the command, its arguments and the options, which may
// stand anywhere ("--" ends them). Returns kOk or kUsage.
int ParseCommandLine(int argc, char** argv, Options* o);
// Parses, checks the options against the command and runs it.
int Run(int argc, char** argv, Options& o);
// Run, and with --json the failure as an object on standard output.
int Main(int argc, char** argv);

}  // namespace ravctl
