// SPDX-License-Identifier: BSD-3-Clause
// Reading firmware packages in-process, and the private folder their files
// are unpacked into. An archive is untrusted input: only the entries asked
// for are written, each a regular file of bounded size, under a name this
// program chooses, into a folder nobody else can write to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packages.h"

namespace station {

// The three files a package sends and the one only checked for presence.
enum class FileKind { Firmware, Bin, Parameter, HwVersion };

// "firmware image", "bin image", "parameter file", "hardware version file".
const char* kindText(FileKind kind);

// The most one transfer carries: 65535 blocks of 512 bytes.
constexpr uint64_t kMaxTransferBytes = 0xFFFFull * 512;

// Largest plausible size of a file of this kind; a parameter file or the
// hardware version note far above it is some other file.
uint64_t maxSizeOf(FileKind kind);

// Why a file of this kind and size must not be sent ("firmware image is
// empty", "parameter file is too large (... bytes, at most ...)"); empty
// when it may.
std::string sizeProblem(FileKind kind, uint64_t size);

// The same for a file on disk: it must also be a regular file (a FIFO or a
// device would block or never end). Links to a regular file are followed.
std::string fileProblem(FileKind kind, const std::string& path);

struct Wanted {
  std::string name;  // entry name, no folder
  FileKind kind;
};

// The entries a package must hold: the three files it sends and the ones
// only checked for presence.
std::vector<Wanted> packageEntries(const Package& package);

// Unpacks the wanted entries of the archive (7z, RAR, zip or tar, also
// compressed) into dir, under their names. An entry counts as the wanted
// one when the last part of its path is the name; the archive is refused
// as a whole when any entry's path is absolute or holds "..", when a wanted
// entry is missing, appears twice, is not a regular file, is empty or too
// large for its kind, or when the archive is encrypted, damaged or no
// archive at all. With dir empty nothing is written: the archive is only
// checked. On refusal *why says why, and files already written are removed.
bool extractPackage(const std::string& archive, const std::vector<Wanted>& wanted,
                    const std::string& dir, std::string* why);

// A folder made with mkdtemp (mode 0700) under $TMPDIR or /tmp, removed with
// everything in it when the object goes, and on SIGINT, SIGTERM and SIGHUP
// as well: paths inside it are announced with track() before they are made,
// so that the signal handler, which may only unlink names it already has,
// can remove them. One such folder exists at a time per process.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() { remove(); }

  // prefix: the folder's name before the random part, e.g. "ravctl".
  bool create(const std::string& prefix, std::string* why);
  const std::string& path() const { return path_; }
  // relative: a file or folder inside, parents before children. false when
  // the table is full; the path must then not be made.
  bool track(const std::string& relative);
  // Removes the folder and everything in it without following links.
  void remove();

 private:
  std::string path_;
};

}  // namespace station
