// SPDX-License-Identifier: BSD-3-Clause
// Golden fixture shared by the ravctl tests.
#pragma once

namespace {

// A backup file as ravctl wrote it before its JSON came from nlohmann/json
// (name "K\xFCche 2" in Latin-1, LED off): every such file must restore.
const char kOldBackup[] =
    "{\n"
    "  \"format\": \"ravctl-backup\",\n"
    "  \"version\": 1,\n"
    "  \"station\": \"02:00:00:00:00:01\",\n"
    "  \"firmware\": \"V0.2.0.5RD200v2-NA-SIM\",\n"
    "  \"name\": \"K\\u00FCche 2\",\n"
    "  \"nid\": \"01020304050607\",\n"
    "  \"nmk\": \"00112233445566778899AABBCCDDEEFF\",\n"
    "  \"identity\": \"56302E322E302E35524432303076322D4E412D53494D2020202020202020202020202020202020204BFC63686520320000000000000000000000000000000000\",\n"
    "  \"options\": 4194305\n"
    "}\n";

}  // namespace
