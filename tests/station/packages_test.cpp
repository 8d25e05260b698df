// SPDX-License-Identifier: BSD-3-Clause
#include "station/packages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Holds the model and region expected from one version text.
struct VersionCase {
  const char* version;
  const char* model;
  const char* region;
};

// Versions as stations report them, and the texts that sit at the rule's
// edges: the dash at byte 8 or before it, no dash, "NA" outside the region field.
const VersionCase kVersions[] = {
    {"V0.2.0.5RD200v2-NA-2_0_5", "RD200v2", "NA"},
    {"V0.2.0.8RD400v2-EU-2_3_1", "RD400v2", "CE"},
    {"V0.2.0.9RD100-US-2_3_1", "RD100", "CE"},
    {"V0.2.0.5RD300v2-CE-SIM", "RD300v2", "CE"},
    {"V0.2.0.5RD200v2-EU-NAME", "RD200v2", "NA"},
    {"V0.2.0.5-NA", "", "NA"},
    {"V0.2.0.5X-CE", "X", "CE"},
    {"V0.2.0.5", "", "CE"},
    {"V1-RD200v2-NA", "", "NA"},
    {"V0.2.0.5RD200v2-NA-SIM", "RD200v2", "NA"},
    {"V0.2.0.9RD400v2-EU", "RD400v2", "CE"},
    {"ABCDEFGH-x", "", "CE"},             // hyphen at 8: empty model
    {"V0.2.0-RD200v2-NA", "", "NA"},      // first hyphen before 8
    {"xxxxxxxxRD100-zzNAzz", "RD100", "NA"},
    {"xxxxxxxxRD200v2-na", "RD200v2", "CE"},  // "NA" is case-sensitive
    {"", "", ""},
};

TEST(StationVersionRule, ModelAndRegionFromVersionText) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(station::modelFromVersion(c.version), c.model);
    EXPECT_EQ(station::regionFromVersion(c.version), c.region);
  }
}

// An empty sent name means the model has no parameter file.
struct ParamCase {
  const char* model;
  const char* region;
  const char* sent;
};

// RD100 always gets the RD200v2 US file, and RD300v2 always gets the RD400v2 EU file. RD200v2 with
// an unknown region falls back to EU, and model names are case-sensitive.
const ParamCase kSent[] = {
    {"RD200v2", "NA", "paramconfig.2_3_1.RD200v2_US.bin"},
    {"RD200v2", "CE", "paramconfig.2_3_1.RD200v2_EU.bin"},
    {"RD200v2", "XX", "paramconfig.2_3_1.RD200v2_EU.bin"},
    {"RD100", "NA", "paramconfig.2_3_1.RD200v2_US.bin"},
    {"RD100", "CE", "paramconfig.2_3_1.RD200v2_US.bin"},
    {"RD400v2", "NA", "paramconfig.2_3_1.RD400v2_US.bin"},
    {"RD400v2", "CE", "paramconfig.2_3_1.RD400v2_EU.bin"},
    {"RD300v2", "NA", "paramconfig.2_3_1.RD400v2_EU.bin"},
    {"RD300v2", "CE", "paramconfig.2_3_1.RD400v2_EU.bin"},
    {"RD500", "NA", ""},
    {"rd200v2", "NA", ""},
    {"", "", ""},
};

TEST(StationPackages, ParameterFileSentPerModelAndRegion) {
  for (const ParamCase& c : kSent) {
    SCOPED_TRACE(std::string(c.model) + " " + c.region);
    EXPECT_EQ(station::sentParameterFile(c.model, c.region), c.sent);
  }
}

// Every table entry must be reachable by both lookups, and the lookups must return that same entry
// by address. The rules must also agree with the entry's sent file and target version, and exactly
// six unique archive names must exist.
TEST(StationPackages, EveryPackageIsConsistentWithTheRules) {
  std::set<std::string> archives;
  for (const station::Package& p : station::packageTable()) {
    SCOPED_TRACE(p.archive);
    // The archive names its model and region, and every name is unique.
    EXPECT_NE(p.archive.find("(" + p.model + " " + p.region + ").kvr"), std::string::npos);
    EXPECT_TRUE(archives.insert(p.archive).second);
    // What is sent is what the per-model rule sends.
    EXPECT_EQ(p.sentParam, station::sentParameterFile(p.model, p.region));
    EXPECT_FALSE(station::targetVersion(p.model).empty());
    EXPECT_EQ(station::findPackage(p.model, p.region), &p);
    EXPECT_EQ(station::packageForArchive(p.archive), &p);
    // Removes the four characters ".kvr" and appends ".rar", so both spellings of the archive map
    // to the same package.
    const std::string rar = p.archive.substr(0, p.archive.size() - 4) + ".rar";
    EXPECT_EQ(station::packageForArchive(rar), &p);
  }
  EXPECT_EQ(archives.size(), 6u);
}

// Pins the exact vendor file names, so a change to any one of them fails here.
TEST(StationPackages, GoldenNamesOfTheVendorSet) {
  const station::Package* ce = station::findPackage("RD200v2", "CE");
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->archive,
            "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).kvr");
  // The file looked for after unpacking is not the one sent.
  EXPECT_EQ(ce->checkedParam, "paramconfig.2_3_1.RD200v2_CE.bin");
  EXPECT_EQ(ce->sentParam, "paramconfig.2_3_1.RD200v2_EU.bin");
  const station::Package* rd300 = station::findPackage("RD300v2", "CE");
  ASSERT_NE(rd300, nullptr);
  EXPECT_EQ(rd300->archive,
            "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD300v2 CE).kvr");
  EXPECT_STREQ(station::kFirmwareFile, "fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin");
  EXPECT_STREQ(station::kBinFile, "bin_upgrade.2_3_1.MERID.bin");
  EXPECT_STREQ(station::kHwVersionFile, "hw_version.txt");
  EXPECT_EQ(station::targetVersion("RD100"), "V0.2.0.9");
  EXPECT_EQ(station::targetVersion("RD400v2"), "V0.2.0.8");
}

// RD100 CE has a sent-file rule but no package, so a rule existing does not mean a package is
// listed.
TEST(StationPackages, UnknownOnesAreNotFound) {
  EXPECT_EQ(station::findPackage("RD100", "CE"), nullptr);
  EXPECT_EQ(station::findPackage("RD300v2", "NA"), nullptr);
  EXPECT_EQ(station::findPackage("", ""), nullptr);
  EXPECT_EQ(station::packageForArchive("firmware.kvr"), nullptr);
  EXPECT_EQ(station::packageForArchive(""), nullptr);
  // A path is not a file name: callers strip the folder first.
  EXPECT_EQ(station::packageForArchive(
                "/tmp/upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 NA).kvr"),
            nullptr);
  EXPECT_EQ(station::targetVersion("RD500"), "");
}

}  // namespace
