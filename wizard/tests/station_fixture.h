// SPDX-License-Identifier: BSD-3-Clause
// Three stations behind one adapter (remote, CCo, local; two models, both
// regions) and a package folder with their archives.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fake_ravlink.h"
#include "packages.h"
#include "station/packages.h"
#include "support/package_maker.h"
#include "wizard_state.h"

namespace fixture {

inline const char kAdapter[] = "02:00:00:00:00:AA";

inline FakeStation makeStation(unsigned char last, unsigned char kind, const std::string& version,
                               const std::string& name) {
  FakeStation s;
  s.adapterMac = kAdapter;
  const unsigned char mac[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, last};
  std::copy(mac, mac + 6, s.mac);
  s.kind = kind;
  s.setVersion(version);
  s.setName(name);
  for (int i = 0; i < 16; ++i) s.nmk[i] = static_cast<uint32_t>((i * 37 + last) & 0xFF);
  for (int i = 0; i < 7; ++i) s.nid[i] = static_cast<uint32_t>((i * 11 + last) & 0xFF);
  return s;
}

// Remote 00:1F:84:00:00:01 (RD400v2 CE, "Living room", keys with zero
// bytes, LED off), CCo ...:02 (RD200v2 NA, LED on), local ...:03 (RD100 NA,
// no name).
inline void threeStations() {
  FakeNetwork& net = FakeNetwork::get();
  net.reset();
  net.adapters = {kAdapter};
  FakeStation remote = makeStation(1, 2, "A1B2C3D4RD400v2-2.3.0-EU", "Living room");
  remote.nmk[0] = 0;
  remote.nmk[15] = 0;
  remote.nid[6] = 0;  // security level 0 and hash nibble 0
  remote.options = 0x00400010;
  remote.ccoMac = "00:1F:84:00:00:02";
  remote.newVersion = "A1B2C3D4RD400v2-2.3.1-EU";
  FakeStation cco = makeStation(2, 2, "A1B2C3D4RD200v2-2.3.0-NA", "Office");
  cco.options = 0x00200000;
  cco.ccoMac = "00:1F:84:00:00:02";
  cco.newVersion = "A1B2C3D4RD200v2-2.3.1-NA";
  FakeStation local = makeStation(3, 1, "A1B2C3D4RD100-2.3.0-NA", "");
  local.ccoMac = "00:1F:84:00:00:02";
  local.newVersion = "A1B2C3D4RD100-2.3.1-NA";
  net.stations = {remote, cco, local};
}

inline void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(path.toUtf8());
}

// The archive of one package row under its kvr name (7z, as the vendor
// ships them), with testpkg::goodEntries' files.
inline bool writePackage(const QString& root, const packages::Row& row) {
  const station::Package& p = *station::findPackage(row.model, row.region);
  return testpkg::writeArchive(QFile::encodeName(packages::kvrPath(root, row)).toStdString(),
                               testpkg::Format::SevenZip, testpkg::goodEntries(p));
}

// Every package row's archive.
inline bool packageArchives(const QString& root) {
  bool ok = true;
  for (const packages::Row& row : packages::table()) ok = writePackage(root, row) && ok;
  return ok;
}

// The bytes of a file of the row's package, as goodEntries made them.
inline std::string packageFile(const char* model, const char* region, const std::string& name) {
  for (const testpkg::Entry& e : testpkg::goodEntries(*station::findPackage(model, region)))
    if (e.path == name) return e.data;
  return std::string();
}

}  // namespace fixture
