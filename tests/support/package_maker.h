// SPDX-License-Identifier: BSD-3-Clause
// Firmware packages for tests, good and hostile, written with libarchive:
// the hostile ones are what an attacker could hand a user as a package.
// Used by the unit tests of the package reader and by the end-to-end runs
// of both front ends (through the ravlink-testpkg program).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "station/packages.h"

namespace testpkg {

// The four kinds of archive writeArchive can produce; TarGz is the same pax tar as Tar with a gzip
// filter added on top.
enum class Format { SevenZip, Zip, Tar, TarGz };

// One archive member as writeArchive writes it: only a regular file (AE_IFREG) gets a size and
// data, and every other type is written with size 0 and its data ignored.
struct Entry {
  // With the defaults a regular file needs only a path and its data, so a brace pair such as
  // {path, data} makes a complete entry.
  Entry(std::string p, std::string d = std::string(), mode_t t = AE_IFREG, std::string l = std::string(),
        int64_t sparse = 0)
      : path(std::move(p)), data(std::move(d)), type(t), link(std::move(l)), sparseSize(sparse) {}
  std::string path;
  std::string data;
  mode_t type;
  std::string link;    // symbolic link target
  int64_t sparseSize;  // > 0: a sparse file of this size, holding only one byte
};

// Deterministic bytes chosen by label: the label is hashed FNV-1a style into a 32-bit seed, then
// each linear congruential step contributes its top byte. Equal labels give equal contents, and
// the files of one package differ from each other. A size of 0 gives an empty string.
inline std::string filler(const std::string& label, size_t size) {
  std::string out;
  out.reserve(size);
  uint32_t x = 2166136261u;
  for (char c : label) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<char>(x >> 24));
  }
  return out;
}

// The files of a good package, in the sizes the simulator's demo uses.
inline std::vector<Entry> goodEntries(const station::Package& p) {
  // Every label starts with model and region, e.g. "RD200v2-NA/fw", so two packages never share
  // image bytes.
  const std::string tag = p.model + "-" + p.region;
  // Firmware is 61517 bytes, not a multiple of 512 or 1024; bin is 8192 bytes, exactly 16 blocks
  // of 512; each parameter file is 3077 bytes.
  std::vector<Entry> e = {{station::kFirmwareFile, filler(tag + "/fw", 60 * 1024 + 77)},
                          {station::kBinFile, filler(tag + "/bin", 16 * 512)},
                          {station::kHwVersionFile, "hardware " + p.model + " " + p.region + "\n"},
                          {p.sentParam, filler(tag + "/param", 3 * 1024 + 5)}};
  // A second parameter entry only when the checked file differs from the sent one, so no path is
  // written twice.
  if (p.checkedParam != p.sentParam) e.push_back({p.checkedParam, filler(tag + "/param-checked", 3 * 1024 + 5)});
  return e;
}

// false with a message on standard error.
inline bool writeArchive(const std::string& path, Format format, const std::vector<Entry>& entries,
                         const char* passphrase = nullptr) {
  // The writer is freed at the end whatever happens, since the function has only one return.
  struct archive* a = archive_write_new();
  switch (format) {
    case Format::SevenZip: archive_write_set_format_7zip(a); break;
    case Format::Zip: archive_write_set_format_zip(a); break;
    case Format::Tar: archive_write_set_format_pax_restricted(a); break;
    case Format::TarGz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_gzip(a);
      break;
  }
  // makeHostile passes a passphrase only together with Format::Zip, which is the format this zip
  // option applies to.
  if (passphrase != nullptr) {
    archive_write_set_options(a, "zip:encryption=zipcrypt");
    archive_write_set_passphrase(a, passphrase);
  }
  // Once ok turns false, the loop stops before the next entry and the close is skipped, so the
  // message printed comes from the call that failed.
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const Entry& e : entries) {
    if (!ok) break;
    struct archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.path.c_str());
    archive_entry_set_filetype(ae, e.type);
    archive_entry_set_perm(ae, e.type == AE_IFDIR ? 0755 : 0644);
    // A fixed modification time makes the same entries give the same archive on every run.
    archive_entry_set_mtime(ae, 1700000000, 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(ae, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(ae, makedev(1, 5));  // /dev/zero
    // A sparse size wins over the data; a non-regular entry is written with size 0.
    const int64_t size = e.sparseSize > 0 ? e.sparseSize : static_cast<int64_t>(e.data.size());
    archive_entry_set_size(ae, e.type == AE_IFREG ? size : 0);
    // The sparse map holds one data byte at the last offset, e.g. for a 3221225472-byte entry one
    // byte at 3221225471, so the header announces the full size while a single byte of data
    // follows.
    if (e.sparseSize > 0) archive_entry_sparse_add_entry(ae, e.sparseSize - 1, 1);
    ok = archive_write_header(a, ae) == ARCHIVE_OK;
    if (ok && e.type == AE_IFREG) {
      // For a sparse entry only that one zero byte is written, matching the map.
      const std::string data = e.sparseSize > 0 ? std::string(1, '\0') : e.data;
      // Data goes out in pieces of at most 1 MiB: 40 MiB takes 40 writes, empty data none. A short
      // write counts as failure.
      for (size_t at = 0; ok && at < data.size(); at += 1 << 20) {
        const size_t n = std::min<size_t>(1 << 20, data.size() - at);
        ok = archive_write_data(a, data.data() + at, n) == static_cast<la_ssize_t>(n);
      }
    }
    // The entry is freed on each turn, failed or not, because the loop only breaks at the top of
    // the next turn.
    archive_entry_free(ae);
  }
  // Closing flushes the compressor and the archive's end, so a failure there also fails the write.
  if (ok) ok = archive_write_close(a) == ARCHIVE_OK;
  if (!ok) std::fprintf(stderr, "writing %s: %s\n", path.c_str(), archive_error_string(a));
  archive_write_free(a);
  return ok;
}

// A name makeHostile accepts, paired with part of the refusal text the tests look for.
struct HostileCase {
  const char* name;
  const char* reason;  // what the refusal says (a part of it)
};

// Every way a package is refused, each made by makeHostile().
inline const std::vector<HostileCase>& hostileCases() {
  // Built once on first call and kept for the whole program. The sizes in the two bomb messages
  // are 3 << 30 and 40 << 20, as makeHostile writes them.
  static const std::vector<HostileCase> cases = {
      {"encrypted-zip", "the archive is encrypted"},
      {"encrypted-7z", "the archive is encrypted"},
      {"dotdot-path", "unsafe path in the archive: \"../"},
      {"absolute-path", "unsafe path in the archive: \"/tmp/"},
      {"symlink", "is a symbolic link in the archive"},
      {"device-node", "is a device in the archive"},
      {"fifo", "is a FIFO in the archive"},
      {"directory-entry", "is a folder in the archive"},
      {"bomb-3gib", "firmware image is too large (3221225472 bytes"},
      {"bomb-zip", "firmware image is too large (41943040 bytes, at most 33553920)"},
      {"empty-firmware", "firmware image is empty"},
      {"empty-bin", "bin image is empty"},
      {"empty-parameter", "parameter file is empty"},
      {"missing-parameter", " missing"},
      {"truncated", "damaged archive"},
      {"not-an-archive", "not an archive that can be read"},
  };
  return cases;
}

// Writes the case's archive for package p to path; false on failure.
inline bool makeHostile(const std::string& name, const station::Package& p, const std::string& path) {
  // Each case starts from the good package and changes it in the one way its name says.
  std::vector<Entry> e = goodEntries(p);
  // Overwrites every entry with that path; a path not in the package leaves e as it is.
  auto replace = [&](const std::string& file, Entry with) {
    for (Entry& x : e)
      if (x.path == file) x = with;
  };
  const std::string fw = station::kFirmwareFile;
  unlink(path.c_str());  // 7-Zip would add to an archive already there
  if (name == "encrypted-zip") return writeArchive(path, Format::Zip, e, "secret");
  if (name == "encrypted-7z") {
    // libarchive cannot write encrypted 7z; 7-Zip itself makes the one the
    // tester made (headers encrypted too).
    const std::string stage = path + ".stage";
    const std::string plain = stage + "/plain.tar";
    // mkdir fails when the staging folder already exists, and the case then fails without writing
    // the package.
    if (mkdir(stage.c_str(), 0700) != 0 || !writeArchive(plain, Format::Tar, e)) return false;
    // Needs the 7z program on PATH; only its exit status counts, its output is thrown away. The
    // staging tar and folder are removed whether it succeeded or not.
    const std::string cmd = "7z a -t7z -psecret -mhe=on -bd '" + path + "' '" + plain + "' >/dev/null";
    const bool ok = std::system(cmd.c_str()) == 0;
    unlink(plain.c_str());
    rmdir(stage.c_str());
    return ok;
  }
  if (name == "dotdot-path") {
    // The traversing entry comes after all the good ones, while absolute-path puts its entry
    // first.
    e.push_back({"../" + fw, "x"});
    return writeArchive(path, Format::Tar, e);
  }
  if (name == "absolute-path") {
    e.insert(e.begin(), {"/tmp/" + fw, "x"});
    return writeArchive(path, Format::Tar, e);
  }
  if (name == "symlink") {
    // The firmware becomes a symbolic link under the same path; writeArchive gives it size 0.
    replace(fw, {fw, "", AE_IFLNK, "/etc/passwd"});
    return writeArchive(path, Format::Tar, e);
  }
  if (name == "device-node") {
    replace(fw, {fw, "", AE_IFCHR});
    return writeArchive(path, Format::Tar, e);
  }
  if (name == "fifo") {
    replace(p.sentParam, {p.sentParam, "", AE_IFIFO});
    return writeArchive(path, Format::Tar, e);
  }
  if (name == "directory-entry") {
    // The trailing slash and AE_IFDIR turn the firmware path into a folder entry.
    replace(fw, {fw + "/", "", AE_IFDIR});
    return writeArchive(path, Format::Tar, e);
  }
  if (name == "bomb-3gib") {
    // 3 << 30 = 3221225472 bytes declared with one byte stored; gzip on top shrinks the zero
    // padding of the tar.
    replace(fw, {fw, "", AE_IFREG, "", int64_t(3) << 30});
    return writeArchive(path, Format::TarGz, e);
  }
  if (name == "bomb-zip") {
    // Zeros deflate to almost nothing.
    replace(fw, {fw, std::string((40u << 20), '\0')});
    // 40u << 20 = 41943040 zero bytes, above the 33553920 bytes named in this case's refusal.
    return writeArchive(path, Format::Zip, e);
  }
  // These cases only edit e and fall through to the 7z write below.
  if (name == "empty-firmware") replace(fw, {fw, ""});
  if (name == "empty-bin") replace(station::kBinFile, {station::kBinFile, ""});
  if (name == "empty-parameter") replace(p.sentParam, {p.sentParam, ""});
  // Drops every entry named p.sentParam; a checked parameter file with another name stays.
  if (name == "missing-parameter") {
    std::vector<Entry> kept;
    for (const Entry& x : e)
      if (x.path != p.sentParam) kept.push_back(x);
    e = kept;
  }
  // rfind(x, 0) == 0 is a prefix test, so every name starting with "empty-" is written here as 7z,
  // and truncated is first written whole.
  if (name == "truncated" || name.rfind("empty-", 0) == 0 || name == "missing-parameter") {
    if (!writeArchive(path, Format::SevenZip, e)) return false;
    if (name == "truncated") {
      struct stat sb;
      // Cutting to half the size ends the archive mid-stream, e.g. 70000 bytes become 35000; a
      // failed stat or truncate fails the case.
      return stat(path.c_str(), &sb) == 0 && truncate(path.c_str(), sb.st_size / 2) == 0;
    }
    return true;
  }
  if (name == "not-an-archive") {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    // Plain text, with nothing that makes it an archive.
    std::fputs("This is a firmware package, honestly.\n", f);
    return std::fclose(f) == 0;
  }
  // A name none of the branches above takes writes nothing and fails.
  return false;
}

}  // namespace testpkg
