// SPDX-License-Identifier: BSD-3-Clause
#include "packages.h"

namespace station {

const char kFirmwareFile[] = "fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin";
const char kBinFile[] = "bin_upgrade.2_3_1.MERID.bin";
const char kHwVersionFile[] = "hw_version.txt";

// Built once on the first call and kept for the program's life, so the reference returned, and
// pointers into it from findPackage and packageForArchive, stay valid. Each row holds model,
// region, archive, checked parameter file and sent parameter file. RD100 reuses the RD200v2 US
// files, and RD300v2 the RD400v2 EU ones.
const std::vector<Package>& packageTable() {
  // RD200v2 CE: the archive's own parameter file ends in _CE, but the one
  // sent is the _EU file it also holds.
  static const std::vector<Package> rows = {
      {"RD200v2", "NA",
       "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 NA).kvr",
       "paramconfig.2_3_1.RD200v2_US.bin", "paramconfig.2_3_1.RD200v2_US.bin"},
      {"RD200v2", "CE",
       "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).kvr",
       "paramconfig.2_3_1.RD200v2_CE.bin", "paramconfig.2_3_1.RD200v2_EU.bin"},
      {"RD100", "NA",
       "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD100 NA).kvr",
       "paramconfig.2_3_1.RD200v2_US.bin", "paramconfig.2_3_1.RD200v2_US.bin"},
      {"RD400v2", "CE",
       "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD400v2 CE).kvr",
       "paramconfig.2_3_1.RD400v2_EU.bin", "paramconfig.2_3_1.RD400v2_EU.bin"},
      {"RD400v2", "NA",
       "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_US(RD400v2 NA).kvr",
       "paramconfig.2_3_1.RD400v2_US.bin", "paramconfig.2_3_1.RD400v2_US.bin"},
      {"RD300v2", "CE",
       "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD300v2 CE).kvr",
       "paramconfig.2_3_1.RD400v2_EU.bin", "paramconfig.2_3_1.RD400v2_EU.bin"},
  };
  return rows;
}

// Returns the first row matching both texts exactly, case included; no model and region pair
// occurs twice in the table.
const Package* findPackage(const std::string& model, const std::string& region) {
  for (const Package& p : packageTable())
    if (p.model == model && p.region == region) return &p;
  return nullptr;
}

// The rar name is the kvr name with its last three characters replaced, so "...(RD100 NA).kvr"
// becomes "...(RD100 NA).rar". The comparison is exact, so a name that still carries a folder
// never matches.
const Package* packageForArchive(const std::string& fileName) {
  for (const Package& p : packageTable()) {
    if (fileName == p.archive) return &p;
    const std::string rar = p.archive.substr(0, p.archive.size() - 3) + "rar";
    if (fileName == rar) return &p;
  }
  return nullptr;
}

// Gives the same file as the table's sentParam column. Any region other than "NA", "CE" or an
// unknown one, selects the EU file, and RD100 and RD300v2 ignore the region.
std::string sentParameterFile(const std::string& model, const std::string& region) {
  const bool na = region == "NA";
  if (model == "RD200v2")
    return na ? "paramconfig.2_3_1.RD200v2_US.bin" : "paramconfig.2_3_1.RD200v2_EU.bin";
  if (model == "RD100") return "paramconfig.2_3_1.RD200v2_US.bin";
  if (model == "RD400v2")
    return na ? "paramconfig.2_3_1.RD400v2_US.bin" : "paramconfig.2_3_1.RD400v2_EU.bin";
  if (model == "RD300v2") return "paramconfig.2_3_1.RD400v2_EU.bin";
  return std::string();
}

std::string targetVersion(const std::string& model) {
  if (model == "RD200v2" || model == "RD100") return "V0.2.0.9";
  if (model == "RD400v2" || model == "RD300v2") return "V0.2.0.8";
  return std::string();
}

bool runsTargetVersion(const std::string& version) {
  const std::string target = targetVersion(modelFromVersion(version));
  return !target.empty() && version.compare(0, target.size(), target) == 0;
}

std::string modelFromVersion(const std::string& version) {
  const std::string::size_type dash = version.find('-');
  if (version.empty() || dash == std::string::npos || dash < 8) return std::string();
  return version.substr(8, dash - 8);
}

// "NA" counts wherever it appears in the text; every other non-empty version reads as CE.
std::string regionFromVersion(const std::string& version) {
  if (version.empty()) return std::string();
  return version.find("NA") != std::string::npos ? "NA" : "CE";
}

}  // namespace station
