// SPDX-License-Identifier: BSD-3-Clause
// The firmware package set: which archive serves which model and region,
// the files inside it, the version a station reaches with it, and how model
// and region are read from a station's version text. Shared by the wizard
// and ravctl, so that both flash the same files for the same station.
#pragma once

#include <string>
#include <vector>

namespace station {

// Files every archive holds besides its parameter files.
extern const char kFirmwareFile[];   // sent to section binimage
extern const char kBinFile[];        // sent to section microcode
extern const char kHwVersionFile[];  // only checked for presence

struct Package {
  std::string model;
  std::string region;
  std::string archive;        // kvr form; the rar form differs only in its extension
  std::string checkedParam;   // parameter file looked for after unpacking
  std::string sentParam;      // parameter file sent to section paramconfig00
};

// The six packages, in unpacking order.
const std::vector<Package>& packageTable();

// The package of exactly this model and region, or nullptr.
const Package* findPackage(const std::string& model, const std::string& region);

// The package whose archive has this file name (kvr or rar form, no folder),
// or nullptr.
const Package* packageForArchive(const std::string& fileName);

// The parameter file sent to a station of this model and region: the region
// only matters for RD200v2 and RD400v2 ("NA" or any other). Empty for a
// model without packages.
std::string sentParameterFile(const std::string& model, const std::string& region);

// "V0.2.0.9" (RD200v2, RD100), "V0.2.0.8" (RD400v2, RD300v2), else empty.
std::string targetVersion(const std::string& model);

// Whether a station reporting this version already runs what its model's
// package brings: the version number (the text before the model) equals
// the target version. False for a model without packages.
bool runsTargetVersion(const std::string& version);

// The model is the text from byte 8 to the first '-' (empty when the dash
// comes earlier or is missing); the region is "NA" when the text holds "NA"
// anywhere, else "CE". Both are empty for an empty version.
std::string modelFromVersion(const std::string& version);
std::string regionFromVersion(const std::string& version);

}  // namespace station
