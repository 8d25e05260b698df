// SPDX-License-Identifier: BSD-3-Clause
// info: what the wizard's list shows of a station, and its networks.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "station/packages.h"
#include "station_text.h"
#include "station/text.h"

namespace ravctl {
namespace {

int CmdInfo(const Options& o) {
  return WithStation(o, o.args[0], [&](const Station& st) {
    Param p;
    if (const int rc = ReadWhole(st, *station::shapeOf(station::kParamIdentity), &p)) return rc;
    std::vector<uint8_t> raw(p.values.begin(), p.values.end());
    const station::Identity shown = station::identityForDisplay(raw.data(), raw.size());
    const std::string version = station::versionOf(shown);
    const std::string name = station::nameOf(shown);
    const std::string model = station::modelFromVersion(version);
    const std::string region = station::regionFromVersion(version);
    uint32_t options = 0;
    if (const int rc = ReadWord(st, station::kParamOptions, &options, 4)) return rc;
    const bool led = station::ledStateFromWord(options) == 1;

    tS_APCM_NW_INFO_Result nw;
    std::memset(&nw, 0, sizeof nw);
    client::api().nw_info(0, 1, &nw);
    if (nw.status != RAVLINK_STATUS_DECODED) return StatusExit(st, "network information", nw.status, nw.error_cnf);
    Json networks = Json::array();
    std::string nw_text;
    for (const ts_NWInfo* n = nw.cnf.NWInfo; n != nullptr; n = n->next) {
      Json j = Json::object();
      j["nid"] = Hex(n->NID, sizeof n->NID);
      j["snid"] = static_cast<unsigned>(n->SNID);
      j["tei"] = static_cast<unsigned>(n->TEI);
      j["role"] = RoleText(n->StationRole);
      j["cco"] = MacText(n->CCoMACAddr);
      networks.push_back(j);
      char line[160];
      std::snprintf(line, sizeof line, "network   NID %s  SNID %u  TEI %u  role %s  CCo %s\n",
                    Hex(n->NID, sizeof n->NID).c_str(), n->SNID, n->TEI, RoleText(n->StationRole).c_str(),
                    MacText(n->CCoMACAddr).c_str());
      nw_text += line;
    }
    client::api().free_nw_info(&nw.cnf);

    tS_APCM_BRG_INFO_Result br;
    std::memset(&br, 0, sizeof br);
    client::api().brg_info(&br);
    // Stations without bridge information refuse the request; the rest of
    // the report stands.
    const bool bridge_known = br.status == RAVLINK_STATUS_DECODED;
    if (!bridge_known && br.status != RAVLINK_STATUS_ERROR_CNF)
      return StatusExit(st, "bridge information", br.status, br.error_cnf);
    Json bridged = Json::array();
    std::string bridged_text;
    for (const ts_BDA* b = br.cnf.BDA; b != nullptr; b = b->next) {
      bridged.push_back(MacText(b->MACAddr));
      bridged_text += " " + MacText(b->MACAddr);
    }
    const bool bridging = br.cnf.BSF == 1;
    const unsigned btei = br.cnf.BTEI;
    client::api().free_brg_info(&br.cnf);

    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["adapter"] = Text(st.adapter);
      j["firmware"] = Text(version);
      j["name"] = Text(name);
      j["model"] = Text(model);
      j["region"] = Text(region);
      j["led"] = led;
      j["options"] = options;
      j["networks"] = networks;
      j["bridging"] = bridge_known ? Json(bridging) : Json();
      if (bridging) j["btei"] = btei;
      j["bridged"] = bridged;
      PrintJson(j);
    } else {
      std::printf("station   %s\nadapter   %s\nfirmware  %s\nname      %s\nmodel     %s\nregion    %s\n"
                  "led       %s\noptions   0x%08X\n%s",
                  st.mac.c_str(), st.adapter.c_str(), station::terminalText(version).c_str(),
                  station::terminalText(name).c_str(), station::terminalText(model).c_str(), region.c_str(),
                  led ? "on" : "off", options, nw_text.c_str());
      if (!bridge_known)
        std::printf("bridging  unknown (the station refused the request)\n");
      else if (bridging)
        std::printf("bridging  yes, BTEI %u, addresses:%s\n", btei, bridged_text.empty() ? " none" : bridged_text.c_str());
      else
        std::printf("bridging  no\n");
    }
    return kOk;
  });
}

}  // namespace

const Command kInfoCommand = {
    "info", "Shows a station's firmware, name, model, region, LED, networks and bridged MACs.", "info STATION [--json]",
    "Shows a station's firmware version, device name, model and region (derived\n"
    "from the version as the upgrade wizard does), LED state, networks (NID, SNID,\n"
    "TEI, role, CCo MAC) and bridged addresses.",
    "", {}, 1, 1, CmdInfo};

}  // namespace ravctl
