// SPDX-License-Identifier: BSD-3-Clause
#include "archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace station {

// HwVersion leaves the switch and reaches the shared return after it, which also catches any value
// outside the four enumerators.
const char* kindText(FileKind kind) {
  switch (kind) {
    case FileKind::Firmware: return "firmware image";
    case FileKind::Bin: return "bin image";
    case FileKind::Parameter: return "parameter file";
    case FileKind::HwVersion: break;
  }
  return "hardware version file";
}

// Firmware and bin images share the transfer ceiling of 65535 × 512 = 33553920 bytes; a parameter
// file may be 64 KiB, and the hardware version file or any other value gets 4 KiB.
uint64_t maxSizeOf(FileKind kind) {
  switch (kind) {
    case FileKind::Firmware:
    case FileKind::Bin: return kMaxTransferBytes;
    case FileKind::Parameter: return 64 * 1024;
    case FileKind::HwVersion: break;
  }
  return 4 * 1024;
}

// Zero is checked first, so an empty file never reaches the limit test. For example, a parameter
// file of 70000 bytes gives "parameter file is too large (70000 bytes, at most 65536)". An empty
// result means the size is acceptable.
std::string sizeProblem(FileKind kind, uint64_t size) {
  const std::string what = kindText(kind);
  if (size == 0) return what + " is empty";
  if (size > maxSizeOf(kind))
    return what + " is too large (" + std::to_string(size) + " bytes, at most " +
           std::to_string(maxSizeOf(kind)) + ")";
  return std::string();
}

// stat follows symbolic links, so a link to a regular file passes and its target's size is judged.
// When stat fails, the path and errno's text make up the message.
std::string fileProblem(FileKind kind, const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0)
    return std::string(kindText(kind)) + " " + path + ": " + std::strerror(errno);
  if (!S_ISREG(sb.st_mode)) return std::string(kindText(kind)) + " " + path + " is not a regular file";
  return sizeProblem(kind, static_cast<uint64_t>(sb.st_size));
}

// The three sent files and the hardware version file are always wanted. The checked parameter file
// is added only when it differs: RD200v2 CE wants both the _EU file it sends and its _CE file,
// five entries, while every other row wants four.
std::vector<Wanted> packageEntries(const Package& package) {
  std::vector<Wanted> entries = {{kFirmwareFile, FileKind::Firmware},
                                 {kBinFile, FileKind::Bin},
                                 {package.sentParam, FileKind::Parameter},
                                 {kHwVersionFile, FileKind::HwVersion}};
  if (package.checkedParam != package.sentParam) entries.push_back({package.checkedParam, FileKind::Parameter});
  return entries;
}

namespace {

// A package holds a handful of files; a long list of entries is no package.
constexpr int kMaxEntries = 256;

// Deleter, so that every return from extractPackage, refusals included, frees the libarchive
// reader.
struct ReadCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReadCloser>;

// libarchive may have no error text set; the fallback keeps the message from being built out of a
// null pointer.
std::string errorOf(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// Names a non-regular entry type for the refusal message; any type not listed, an unknown one
// included, reads as "not a regular file".
const char* typeText(mode_t type) {
  switch (type) {
    case AE_IFDIR: return "a folder";
    case AE_IFLNK: return "a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK: return "a device";
    case AE_IFIFO: return "a FIFO";
    case AE_IFSOCK: return "a socket";
    default: break;
  }
  return "not a regular file";
}

// Walks the path one '/'-separated component at a time and flags only a component that is exactly
// "..", so "..a" or "a.." pass. The loop runs while start <= size so that the part after the last
// slash is examined too. For example, "a/../b" yields "a" and then "..", and is refused.
bool unsafePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// The last part of the path, a trailing slash (a folder entry) ignored.
std::string lastPart(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With no slash left, the whole text is the name, so "fw/x.bin" and "x.bin" both give "x.bin".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Checks the entry's own flags when one is given, then the reader's archive-wide answer. That call
// returns a negative value when the format cannot tell, which counts as not encrypted here.
bool encrypted(struct archive* a, struct archive_entry* e) {
  if (e != nullptr && (archive_entry_is_data_encrypted(e) || archive_entry_is_metadata_encrypted(e)))
    return true;
  return archive_read_has_encrypted_entries(a) > 0;
}

// write may store fewer bytes than asked, so the loop advances past what was written until all of
// it is out. EINTR retries, and a zero return counts as failure so the loop cannot spin.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the current entry's data to fd (or nowhere, fd < 0), stopping once
// it exceeds limit. false with *why on error.
bool copyData(struct archive* a, int fd, uint64_t limit, uint64_t* size, std::string* why) {
  // 64 KiB on the stack; each read returns at most this much of the decompressed entry.
  char buffer[64 * 1024];
  *size = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n == 0) return true;
    // The encryption check runs before the damage message, so an encrypted entry is not reported
    // as damaged.
    if (n < 0) {
      *why = encrypted(a, nullptr) ? "the archive is encrypted" : "damaged archive: " + errorOf(a);
      return false;
    }
    *size += static_cast<uint64_t>(n);
    if (*size > limit) return true;  // the caller refuses it
    if (fd >= 0 && !writeAll(fd, buffer, static_cast<size_t>(n))) {
      *why = std::string("cannot write the unpacked file: ") + std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

// found[i] marks wanted[i] as seen, and written lists each file opened in dir. refuse unlinks all
// of them before reporting, so a failure leaves no unpacked file behind.
bool extractPackage(const std::string& archivePath, const std::vector<Wanted>& wanted,
                    const std::string& dir, std::string* why) {
  std::vector<bool> found(wanted.size(), false);
  std::vector<std::string> written;
  auto refuse = [&](const std::string& text) {
    for (const std::string& path : written) unlink(path.c_str());
    *why = text;
    return false;
  };

  // The Reader owns the handle from here, so every return through refuse also frees it.
  Reader reader(archive_read_new());
  if (!reader) return refuse("out of memory");
  struct archive* a = reader.get();
  // Only the formats firmware packages come in; no "raw" reader, so a plain
  // file is refused rather than taken for a one-entry archive.
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_all(a);
  // 64 * 1024 is the block size libarchive reads the file in.
  if (archive_read_open_filename(a, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    return refuse("not an archive that can be read: " + errorOf(a));

  // Every header is counted, wanted or not, so the cap also bounds archives filled with unrelated
  // entries.
  int entries = 0;
  for (;;) {
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still yields a usable header and is accepted; any other result ends the
    // reading.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      if (encrypted(a, e)) return refuse("the archive is encrypted");
      return refuse("damaged archive: " + errorOf(a));
    }
    if (++entries > kMaxEntries)
      return refuse("the archive holds more than " + std::to_string(kMaxEntries) + " entries");
    // Falls back to the UTF-8 name when the native one is unavailable. When both are null the path
    // is empty, and unsafePath refuses it.
    const char* raw = archive_entry_pathname(e);
    if (raw == nullptr) raw = archive_entry_pathname_utf8(e);
    const std::string path = raw != nullptr ? raw : "";
    if (unsafePath(path)) return refuse("unsafe path in the archive: \"" + path + "\"");
    // Checked after the path, so an unsafe name is reported first; an encrypted entry is refused
    // whether it is wanted or not.
    if (encrypted(a, e)) return refuse("the archive is encrypted");

    const std::string name = lastPart(path);
    size_t index = wanted.size();
    // Only the last path part is compared, so "pkg/x.bin" and "x.bin" both match the name "x.bin".
    for (size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i].name == name) index = i;
    if (index == wanted.size()) {
      // Not needed; it is not written. Skipping may still decompress it,
      // so an entry that says it is huge ends the reading at once.
      if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(kMaxTransferBytes))
        return refuse("the archive holds an entry too large for a package: \"" + path + "\"");
      if (archive_read_data_skip(a) != ARCHIVE_OK) {
        if (encrypted(a, e)) return refuse("the archive is encrypted");
        return refuse("damaged archive: " + errorOf(a));
      }
      continue;
    }
    const Wanted& w = wanted[index];
    const std::string what = std::string(kindText(w.kind)) + " " + w.name;
    // A second entry with the same last part is refused outright, whatever folder it sits in, so
    // the archive cannot offer two candidates for one file.
    if (found[index]) return refuse(what + " is in the archive twice");
    found[index] = true;
    const mode_t type = archive_entry_filetype(e);
    if (archive_entry_hardlink(e) != nullptr) return refuse(what + " is a hard link in the archive");
    if (type != AE_IFREG) return refuse(what + " is " + typeText(type) + " in the archive");
    const uint64_t limit = maxSizeOf(w.kind);
    // A size declared in the header is checked before any data is read. Entries without a declared
    // size rely on the counting in copyData.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(limit))
      return refuse(sizeProblem(w.kind, static_cast<uint64_t>(archive_entry_size(e))));

    // With dir empty, fd stays -1 and copyData reads the data without writing it. This still
    // measures the size and detects damage.
    int fd = -1;
    std::string target;
    if (!dir.empty()) {
      target = dir + "/" + w.name;
      // O_EXCL and O_NOFOLLOW make open fail rather than reuse an existing file or follow a link
      // at the target name; 0600 keeps the file to its owner.
      fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return refuse("cannot write " + target + ": " + std::strerror(errno));
      // Recorded as soon as the file exists, so any later refusal, even one from this entry's own
      // copy, removes it.
      written.push_back(target);
    }
    uint64_t size = 0;
    std::string error;
    const bool copied = copyData(a, fd, limit, &size, &error);
    // The file is closed on every path. A close error is reported only when the copy succeeded;
    // otherwise the copy's own error is returned.
    if (fd >= 0 && close(fd) != 0 && copied) return refuse("cannot write " + target + ": " + std::strerror(errno));
    if (!copied) return refuse(error);
    // Past the limit the count stops early; say only that it is too large.
    if (size > limit)
      return refuse(std::string(kindText(w.kind)) + " is too large (more than " + std::to_string(limit) + " bytes)");
    // Catches an entry whose data turned out empty, which the header check cannot, as that only
    // compares against the upper limit.
    if (const std::string problem = sizeProblem(w.kind, size); !problem.empty()) return refuse(problem);
  }
  // Each wanted name must have appeared; the first missing one, in wanted's order, is named.
  for (size_t i = 0; i < wanted.size(); ++i)
    if (!found[i]) return refuse(wanted[i].name + " missing");
  return true;
}

// --- PrivateFolder ---------------------------------------------------------

namespace {

// The tables have a fixed size because the signal handler cannot allocate. Each slot holds one
// full path, with its NUL, below PATH_MAX bytes.
constexpr int kMaxTracked = 32;
// What the signal handler removes: slots filled before the count that
// publishes them, so the handler never reads a half-written name.
char g_root[PATH_MAX];
char g_tracked[kMaxTracked][PATH_MAX];
std::atomic<int> g_count{0};
// g_active tells the handler whether a folder exists; create also refuses a second folder while it
// is set.
std::atomic<bool> g_active{false};
// The actions in force before create, in kSignals order; remove restores them, or the handler does
// for its own signal.
struct sigaction g_previous[3];
const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Works from the newest slot back, so children, tracked after their parents, go first. unlink
// fails on a folder, which rmdir then removes, and the root goes last. Only unlink and rmdir are
// called, both allowed in a signal handler.
void removeTracked() {
  for (int i = g_count.load() - 1; i >= 0; --i)
    if (unlink(g_tracked[i]) != 0) rmdir(g_tracked[i]);
  rmdir(g_root);
}

// After cleaning up, the handler restores the earlier action and raises the signal again. The
// signal stays blocked while the handler runs, so the raised one is delivered when the handler
// returns, under the earlier action; a default SIGTERM, for example, then ends the process.
void onSignal(int sig) {
  const int saved = errno;  // the interrupted code may still read it
  if (g_active.load()) removeTracked();
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  errno = saved;
  raise(sig);
}

// nftw callback. With FTW_DEPTH a folder is reported as FTW_DP after its contents, so rmdir finds
// it empty; everything else, links included, is unlinked. Returning 0 keeps the walk going past a
// failure.
int removeOne(const char* path, const struct stat*, int flag, struct FTW*) {
  if (flag == FTW_DP) rmdir(path);
  else unlink(path);
  return 0;
}

}  // namespace

// Refuses when this object or any other already owns a folder, because the handler's tables are
// global. $TMPDIR is used only when it is an absolute path. mkdtemp replaces the six X's in place,
// so the template is passed as writable characters.
bool PrivateFolder::create(const std::string& prefix, std::string* why) {
  if (!path_.empty() || g_active.load()) {
    *why = "a temporary folder is already in use";
    return false;
  }
  const char* tmpdir = getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") + "/" + prefix + "-XXXXXX";
  if (tmpl.size() + 2 >= PATH_MAX) {
    *why = "the temporary folder's name is too long";
    return false;
  }
  if (mkdtemp(&tmpl[0]) == nullptr) {
    *why = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  path_ = tmpl;
  // The root is copied before g_active is set, so the handler never sees an active folder with a
  // stale root.
  std::memcpy(g_root, path_.c_str(), path_.size() + 1);
  g_count.store(0);
  g_active.store(true);
  // The current action of each signal is saved into g_previous as it is replaced, so remove and
  // the handler can put it back.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = &onSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
  return true;
}

// Fails when no folder exists, when all 32 slots are used, or when the full path would not fit
// with its NUL. The slot is filled before g_count is raised, so the handler sees it only when it
// is complete.
bool PrivateFolder::track(const std::string& relative) {
  const int n = g_count.load();
  const std::string full = path_ + "/" + relative;
  if (path_.empty() || n >= kMaxTracked || full.size() >= PATH_MAX) return false;
  std::memcpy(g_tracked[n], full.c_str(), full.size() + 1);
  g_count.store(n + 1);
  return true;
}

// Walks depth first, so files go before their folders and the root last. Only after that is the
// handler disarmed and the earlier actions restored, so a signal during the walk still cleans up.
// Without a folder it does nothing, so the destructor also runs after a failed create without
// effect.
void PrivateFolder::remove() {
  if (path_.empty()) return;
  // FTW_PHYS: a link inside is removed as a link, its target left alone.
  nftw(path_.c_str(), &removeOne, 16, FTW_DEPTH | FTW_PHYS);
  g_active.store(false);
  g_count.store(0);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  path_.clear();
}

}  // namespace station
