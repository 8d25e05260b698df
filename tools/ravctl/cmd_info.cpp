// SPDX-License-Identifier: BSD-3-Clause
// info: what the wizard's list shows of a station, and its networks.
#include <cstdio>

#include "commands.h"
#include "station/packages.h"
#include "station/role.h"
#include "station_text.h"
#include "targets.h"
#include "station/text.h"

namespace ravctl {
namespace {

int InfoOf(const Options& o, const Station& st) {
  {
    Param p;
    // Reads the identity parameter whole, using the shape that station::shapeOf gives for it, then
    // copies the values into a byte vector for identityForDisplay.
    if (const int rc = ReadWhole(st, *station::shapeOf(station::kParamIdentity), &p)) return rc;
    std::vector<uint8_t> raw(p.values.begin(), p.values.end());
    const station::Identity shown = station::identityForDisplay(raw.data(), raw.size());
    const std::string version = station::versionOf(shown);
    const std::string name = station::nameOf(shown);
    // Model and region are both derived from the version text alone.
    const std::string model = station::modelFromVersion(version);
    const std::string region = station::regionFromVersion(version);
    uint32_t options = 0;
    // Any failed read returns its code, so no partial report is printed; only the bridge request
    // below has a failure that is tolerated.
    if (const int rc = ReadWord(st, station::kParamOptions, &options, 4)) return rc;
    const bool led = station::ledStateFromWord(options) == 1;

    const client::Station handle(st);
    std::vector<client::Network> nws;
    if (const int rc = Exit(handle.readNetworks(&nws))) return rc;
    // Whether it is attached to this PC only a discovery says.
    int attached = CurrentTarget() != nullptr ? CurrentTarget()->attached : -1;
    // Only while attachment is still unknown is a discovery run on the station's adapter, which
    // costs the default discovery time; a station that does not answer stays at -1.
    if (attached < 0)
      for (const client::Discovered& d : client::discoverNodes(st.adapter, kDefaultDiscoveryMs))
        if (d.mac.text() == st.mac) attached = d.local ? 1 : 0;
    // The CCo role is reported regardless of attachment; otherwise the role is local or remote
    // according to the attachment, and null when that is unknown.
    const auto role = [&](unsigned r) -> Json {
      if (r == station::kRoleCco) return "cco";
      if (attached < 0) return nullptr;
      return attached == 1 ? "local" : "remote";
    };
    Json networks = Json::array();
    std::string nw_text;
    for (const client::Network& n : nws) {
      Json j = Json::object();
      j["nid"] = Hex(n.nid.data(), n.nid.size());
      j["snid"] = n.snid;
      // TEI 0 is no TEI: the station has none in that network yet.
      j["tei"] = n.tei != 0 ? Json(n.tei) : Json(nullptr);
      j["role"] = role(n.role);
      // A CCo equal to a default MacAddress becomes null in JSON, while the text line prints it as
      // it is.
      j["cco"] = n.cco == client::MacAddress() ? Json(nullptr) : Json(n.cco.text());
      networks.push_back(j);
      // snprintf cuts the line at 159 characters instead of writing past the buffer.
      char line[160];
      // The text line reuses the role just stored in JSON and prints "-" where that role is null.
      const Json r = j["role"];
      std::snprintf(line, sizeof line, "network   NID %s  SNID %u  TEI %s  role %s  CCo %s\n",
                    Hex(n.nid.data(), n.nid.size()).c_str(), n.snid, n.tei != 0 ? std::to_string(n.tei).c_str() : "-",
                    r.is_string() ? r.get<std::string>().c_str() : "-", n.cco.text().c_str());
      nw_text += line;
    }

    client::Bridge br;
    const client::Result bridge_read = handle.readBridge(&br);
    // Stations without bridge information refuse the request; the rest of
    // the report stands.
    const bool bridge_known = bridge_read.ok();
    // Any other failure of the bridge read ends the report with its exit code.
    if (!bridge_known && bridge_read.failure != client::Failure::kErrorConfirmation) return Exit(bridge_read);
    Json bridged = Json::array();
    std::string bridged_text;
    for (const client::MacAddress& b : br.addresses) {
      bridged.push_back(b.text());
      bridged_text += " " + b.text();
    }
    const bool bridging = br.bridging;
    const unsigned btei = br.btei;

    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["adapter"] = AdapterJsonOf(st.adapter);
      j["firmware"] = Text(version);
      j["name"] = Text(name);
      j["model"] = Text(model);
      j["region"] = Text(region);
      j["led"] = led;
      j["options"] = options;
      j["attached"] = attached < 0 ? Json(nullptr) : Json(attached == 1);
      // The station's role is taken from its first network, and is null when it has none.
      j["role"] = networks.empty() ? Json(nullptr) : networks[0]["role"];
      j["networks"] = networks;
      // Json() is null too, so bridging is null when the station refused the request, and btei is
      // filled only when bridging is true.
      j["bridging"] = bridge_known ? Json(bridging) : Json();
      j["btei"] = bridging ? Json(btei) : Json(nullptr);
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
  }
}

int CmdInfo(const Options& o) {
  std::vector<Target> targets;
  if (const int rc = ResolveTargets(o, o.args, true, &targets)) return rc;
  bool first = true;
  return ForEachTarget(o, targets, [&](const Target& t) {
    // In text mode a blank line separates the reports of consecutive stations; JSON output gets
    // none.
    if (!first && !o.json) std::printf("\n");
    first = false;
    return WithTarget(o, t, [&](const Station& st) { return InfoOf(o, st); });
  });
}

}  // namespace

const Command kInfoCommand = {
    "info", "Shows a station's firmware, name, model, region, LED, networks and bridged MACs.",
    "info STATION... [--json]",
    "Shows a station's firmware version, device name, model and region (derived\n"
    "from the version as the upgrade wizard does), LED state, networks (NID, SNID,\n"
    "TEI, role, CCo MAC) and bridged addresses.",
    "", {}, 1, 1000, CmdInfo};

}  // namespace ravctl
