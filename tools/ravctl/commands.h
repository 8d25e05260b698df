// SPDX-License-Identifier: BSD-3-Clause
// The commands, one source file each (or per family), in the order the
// command list shows them.
#pragma once

#include "core.h"

namespace ravctl {

extern const Command kAdaptersCommand;   // cmd_adapters.cpp
extern const Command kDiscoverCommand;   // cmd_adapters.cpp
extern const Command kInfoCommand;       // cmd_info.cpp
extern const Command kGetParamCommand;   // cmd_param.cpp
extern const Command kSetParamCommand;   // cmd_param.cpp
extern const Command kBackupCommand;     // cmd_backup.cpp
extern const Command kRestoreCommand;    // cmd_backup.cpp
extern const Command kUpgradeCommand;    // cmd_upgrade.cpp
extern const Command kRestartCommand;    // cmd_restart.cpp
extern const Command kKeysCommand;       // cmd_keys.cpp
extern const Command kQosCommand;        // cmd_qos.cpp
extern const Command kNetworkCommand;    // cmd_network.cpp
extern const Command kRatesCommand;      // cmd_network.cpp
extern const Command kStatsCommand;      // cmd_network.cpp
extern const Command kTonemapCommand;    // cmd_network.cpp
extern const Command kMonitorCommand;    // cmd_monitor.cpp
extern const Command kSetNetworkPasswordCommand;  // cmd_actions.cpp
extern const Command kLedCommand;                 // cmd_actions.cpp
extern const Command kRenameCommand;              // cmd_actions.cpp
extern const Command kFactoryResetCommand;        // cmd_tasks.cpp
extern const Command kCheckPasswordCommand;       // cmd_tasks.cpp
extern const Command kIdentifyCommand;            // cmd_tasks.cpp

}  // namespace ravctl
