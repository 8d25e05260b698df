// SPDX-License-Identifier: BSD-3-Clause
// ravlink-testpkg: writes the test packages of package_maker.h for the
// end-to-end scripts.
//   ravlink-testpkg list                          case names and reasons, tab-separated
//   ravlink-testpkg make CASE MODEL REGION PATH   a hostile package
//   ravlink-testpkg good MODEL REGION PATH        a good one (7z)
#include <cstdio>
#include <cstring>
#include <string>

#include "station/packages.h"
#include "support/package_maker.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
    for (const testpkg::HostileCase& c : testpkg::hostileCases()) std::printf("%s\t%s\n", c.name, c.reason);
    return 0;
  }
  const bool make = argc == 6 && std::strcmp(argv[1], "make") == 0;
  const bool good = argc == 5 && std::strcmp(argv[1], "good") == 0;
  if (!make && !good) {
    std::fprintf(stderr, "usage: ravlink-testpkg list | make CASE MODEL REGION PATH | good MODEL REGION PATH\n");
    return 2;
  }
  const int at = make ? 3 : 2;
  const station::Package* p = station::findPackage(argv[at], argv[at + 1]);
  if (p == nullptr) {
    std::fprintf(stderr, "ravlink-testpkg: no package for %s %s\n", argv[at], argv[at + 1]);
    return 2;
  }
  const bool ok = make ? testpkg::makeHostile(argv[2], *p, argv[5])
                       : testpkg::writeArchive(argv[4], testpkg::Format::SevenZip, testpkg::goodEntries(*p));
  return ok ? 0 : 1;
}
