/*
 * Answers questions about paths, volumes and whole files, and replaces files so that a reader sees
 * either the old or the new content. The time, size and existence queries build on one stat helper
 * and turn a failure into a default value. The whole-file readers share one loop and differ in how
 * they open the file and hand over the bytes. AtomicFile resolves links, writes a temporary file
 * beside the target, and on Commit flushes, syncs and renames it; without a successful Commit its
 * destructor removes the temporary file. The first error recorded is the one reported.
 */
#include "base/FileServices.h"

#include "base/FilePath.h"
#include "base/SymTable.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Moves the seconds to the FILETIME epoch and adds the fraction in 100 ns ticks, rounding down:
// 250 ns gives 2 ticks.
FILETIME ToFileTime(const struct timespec &t) {
  return static_cast<FILETIME>(t.tv_sec + kUnixEpochSeconds) * kFileTimeTicksPerSecond +
         static_cast<FILETIME>(t.tv_nsec / 100);
}

// stat follows links, so a link to a folder counts as a folder and a link whose target is missing
// counts as missing. Null and empty paths fail before the call.
bool StatPath(const char *path, struct stat &info) { return path && *path && stat(path, &info) == 0; }

std::string SystemText(int code) {
  char buffer[256];
  // This strerror_r returns the text's address, which need not be buffer, so the result is used
  // and not buffer itself.
  return strerror_r(code, buffer, sizeof buffer);
}

// Undoes the "\x20" escapes udev writes into label link names.
std::string UnescapeLabel(const char *name) {
  std::string out;
  for (const char *p = name; *p; ++p) {
    // The tests run left to right and stop at the terminating zero, so a name ending in a
    // backslash is not read past its end. An incomplete escape is copied as it stands.
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
        std::isxdigit(static_cast<unsigned char>(p[3]))) {
      out += static_cast<char>(std::strtol(std::string(p + 2, 2).c_str(), nullptr, 16));
      // With the loop's own step this passes the four characters of the escape: "My\x20Disk"
      // becomes "My Disk".
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

} // namespace

bool IsFolder(const char *path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool FileExists(const char *path) {
  struct stat info {};
  return StatPath(path, info);
}

int64_t FileSize(const char *path) {
  struct stat info {};
  return StatPath(path, info) ? static_cast<int64_t>(info.st_size) : 0;
}

FILETIME FileWriteTime(const char *path) {
  struct stat info {};
  return StatPath(path, info) ? ToFileTime(info.st_mtim) : LocalFileTimeNow();
}

void FileWriteTimeST(SYSTEMTIME &out, const char *path) {
  struct stat info {};
  if (StatPath(path, info))
    FileTimeToLocalSystemTime(out, ToFileTime(info.st_mtim));
  else
    LocalSystemTimeNow(out);
}

void FileCreationTime(SYSTEMTIME &out, const char *path) {
  struct statx info {};
  if (path && *path && statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_CTIME, &info) == 0) {
    // stx_mask tells which fields the file system really filled in; stx_btime means nothing
    // without its bit.
    const struct statx_timestamp &t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    FileTimeToLocalSystemTime(out, ToFileTime({static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)}));
  } else {
    LocalSystemTimeNow(out);
  }
}

int64_t DiskFreeBytes(const char *folder) {
  struct statvfs info {};
  if (!folder || statvfs(folder, &info) != 0)
    return 0;
  // f_bfree counts units of f_frsize, not of f_bsize. Both are widened before multiplying so that
  // large volumes do not overflow.
  return static_cast<int64_t>(info.f_bfree) * static_cast<int64_t>(info.f_frsize);
}

char *VolumeLabel(char *out, int size, const char *root) {
  // Emptied first, so that each early return below leaves a valid empty label.
  CopyText(out, "", size);
  struct stat volume {};
  if (!StatPath(root, volume))
    return out;
  DIR *labels = opendir("/dev/disk/by-label");
  if (!labels)
    return out;
  while (dirent *entry = readdir(labels)) {
    if (entry->d_name[0] == '.')
      continue;
    std::string link = std::string("/dev/disk/by-label/") + entry->d_name;
    struct stat device {};
    // stat goes through the link to the device node. Its st_rdev is the device the node stands
    // for, while the folder's st_dev is the device it lives on; equal numbers mean the same
    // volume.
    if (stat(link.c_str(), &device) == 0 && S_ISBLK(device.st_mode) && device.st_rdev == volume.st_dev) {
      CopyText(out, UnescapeLabel(entry->d_name).c_str(), size);
      break;
    }
  }
  closedir(labels);
  return out;
}

NameList *LogicalDrives() {
  auto *table = new SymTable;
  // Added before the mount table is opened, so the list holds the root even when that fails.
  table->Add("/");
  std::FILE *mounts = OpenFile("/proc/self/mounts", "r");
  if (!mounts)
    return table;
  char line[4096];
  while (std::fgets(line, sizeof line, mounts)) {
    char source[1024], target[1024];
    // The widths leave room for the terminating zero in the 1024-byte buffers. Sources outside
    // /dev/, such as proc or tmpfs, are no device mounts and are passed over.
    if (std::sscanf(line, "%1023s %1023s", source, target) != 2 || std::strncmp(source, "/dev/", 5) != 0)
      continue;
    std::string root = UnescapeLabel(target); // mount points escape spaces as \040, rarely met
    if (root.back() != '/')
      root += '/';
    table->Add(root.c_str());
  }
  std::fclose(mounts);
  return table;
}

std::FILE *OpenFile(const char *path, const char *mode) {
  if (!path || !*path || !mode)
    return nullptr;
  // The C library takes "e" as close-on-exec, so "rb" becomes "rbe" and child programs do not
  // inherit the descriptor.
  std::string withCloexec = std::string(mode) + "e";
  return std::fopen(path, withCloexec.c_str());
}

/// Everything from the start of an open file into bytes; false when it
/// cannot be read.
static bool ReadOpenFileBytes(std::FILE *file, std::vector<uint8_t> &bytes) {
  // A stream that cannot seek, such as a pipe, is refused here.
  if (!file || std::fseek(file, 0, SEEK_SET) != 0)
    return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart. Bytes read
  // before an error stay in the vector, so callers must look at the result.
  return !std::ferror(file);
}

std::unique_ptr<uint8_t[]> ReadWholeFile(std::FILE *file, int64_t &size) {
  size = 0;
  std::vector<uint8_t> bytes;
  if (!ReadOpenFileBytes(file, bytes))
    return nullptr;
  // The extra byte holds a closing zero that size does not count. An empty file thus still gives a
  // non-null result.
  std::unique_ptr<uint8_t[]> out(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty())
    std::memcpy(out.get(), bytes.data(), bytes.size());
  out[bytes.size()] = 0;
  size = static_cast<int64_t>(bytes.size());
  return out;
}

bool ReadFileBytes(const char *path, std::vector<uint8_t> &bytes) {
  std::FILE *file = OpenFile(path, "rb");
  if (!file)
    return false;
  // Read into a separate vector, so that a failure halfway leaves the caller's bytes alone.
  std::vector<uint8_t> read;
  const bool ok = ReadOpenFileBytes(file, read);
  std::fclose(file);
  if (!ok)
    return false;
  bytes = std::move(read);
  return true;
}

std::unique_ptr<char[]> ReadWholeText(std::FILE *file) {
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(file, size);
  if (!bytes)
    return nullptr;
  // ReadWholeFile already leaves one zero byte behind the data.
  return std::unique_ptr<char[]>(reinterpret_cast<char *>(bytes.release()));
}

Blob *ReadFileBlob(const char *path) {
  std::vector<uint8_t> bytes;
  // The size must still fit int32_t after the zero byte is added, so the largest file taken has
  // INT32_MAX - 1 bytes.
  if (IsBlankText(path) || !ReadFileBytes(path, bytes) || bytes.size() >= static_cast<size_t>(INT32_MAX))
    return nullptr;
  bytes.push_back(0);
  return CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void AtomicFile::Fail(int code) {
  // Keeps the first reason: when the constructor has failed, the EBADF of a later Write does not
  // hide why. A code of 0 becomes EIO, so a failure never looks like success in ErrorCode.
  if (code_ == 0) {
    code_ = code ? code : EIO;
    error_ = SystemText(code_);
  }
  failed_ = true;
}

int FileBehindLinks(const char *path, std::string &out) {
  // As many links as the kernel follows in one path.
  constexpr int kMaxLinks = 40;
  std::string at = path ? path : "";
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (at.empty() || lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      break;
    // Forty links are followed; a forty-first ends the search, which is how a loop is caught.
    if (followed == kMaxLinks)
      return ELOOP;
    // One byte more than the link's length, so that a result filling the whole buffer means it may
    // have been cut short.
    std::string to(static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) + 1, '\0');
    ssize_t length;
    while ((length = readlink(at.c_str(), to.data(), to.size())) >= static_cast<ssize_t>(to.size()))
      to.resize(to.size() * 2); // the link grew since lstat
    if (length < 0) {
      if (errno == EINVAL)
        break; // no longer a link
      return errno;
    }
    to.resize(static_cast<size_t>(length));
    if (to.empty())
      return ENOENT;
    // From "home/f", the text "../real/target" becomes "home/../real/target".
    if (to.front() != '/')
      to.insert(0, at, 0, at.find_last_of('/') + 1); // npos + 1: no folder, nothing inserted
    at = std::move(to);
  }
  out = std::move(at);
  return 0;
}

AtomicFile::AtomicFile(const char *path, bool ownerOnly) {
  // Through a link, the file behind it is replaced and the link kept.
  if (const int code = FileBehindLinks(path, path_)) {
    Fail(code);
    return;
  }
  if (path_.empty() || path_.back() == '/') {
    Fail(EINVAL);
    return;
  }
  FilePath split(path_.c_str());
  const std::string stem =
      split.Text(kPathDrive | kPathFolder) + "." + split.Text(kPathName | kPathExtension) + ".tmp";
  // Like mkstemp, but the new file gets 0666 less the umask, as any new file
  // would; a replaced file keeps its permission bits. An owner-only file is
  // never readable by others, not even while it is written.
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    uint64_t noise = 0;
    if (getentropy(&noise, sizeof noise) != 0)
      noise = static_cast<uint64_t>(getpid()) * 2654435761u + static_cast<uint64_t>(attempt);
    char suffix[17];
    // Sixteen hex digits and the closing zero fill suffix exactly. For settings.ini the name is
    // ".settings.ini.tmp" and those digits, in the target's folder because rename cannot cross
    // file systems.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(noise));
    temporary_ = stem + suffix;
    fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    // Only a name already taken is worth another try. O_EXCL makes open fail then, so an existing
    // file is never written into.
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    Fail(errno);
    // After a failed open the name may belong to someone else's file; cleared, it keeps the
    // destructor from deleting that.
    temporary_.clear();
    return;
  }
  struct stat old {};
  if (ownerOnly) {
    // The umask can take bits away from open's mode; fchmod sets exactly 0600.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
      Fail(errno);
      close(fd);
      unlink(temporary_.c_str());
      temporary_.clear();
      return;
    }
  } else if (stat(path_.c_str(), &old) == 0) {
    fchmod(fd, old.st_mode & 07777);
  }
  file_ = fdopen(fd, "wb");
  // Until fdopen succeeds nothing owns the descriptor, so it is closed by hand. Fail comes first
  // because close and unlink may change errno.
  if (!file_) {
    Fail(errno);
    close(fd);
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

AtomicFile::~AtomicFile() {
  if (file_)
    std::fclose(file_);
  // Also covers a Commit that failed, at the rename for example.
  if (!committed_ && !temporary_.empty())
    unlink(temporary_.c_str());
}

bool AtomicFile::Write(const void *bytes, size_t count) {
  if (!file_) {
    Fail(EBADF);
    return false;
  }
  // The stream buffers, so a full disk may show only in Commit. A count of 0 succeeds even with
  // null bytes, but an earlier failure still makes the result false.
  if (count && std::fwrite(bytes, 1, count, file_) != count)
    Fail(errno);
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!file_) {
    Fail(EBADF);
    return false;
  }
  // Cleared so that a failure noticed without a system call, such as an earlier stream error, does
  // not pick up a stale errno.
  errno = 0;
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  bool ok = !failed_ && !std::ferror(file_) && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  int code = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    code = errno;
  }
  // fclose ends the stream even when it fails, so the destructor must not close it again. A second
  // Commit fails with EBADF.
  file_ = nullptr;
  if (ok && rename(temporary_.c_str(), path_.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    Fail(code);
    return false;
  }
  committed_ = true;
  // Make the rename itself durable.
  std::string folder = FilePath(path_.c_str()).Part(kPathDrive | kPathFolder);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool WriteWholeFile(const char *path, const void *bytes, size_t count, std::string *error, bool ownerOnly) {
  AtomicFile file(path, ownerOnly);
  // The constructor needs no check of its own: without a stream Write returns false, and Error
  // still holds the constructor's reason.
  if (file.Write(bytes, count) && file.Commit())
    return true;
  if (error)
    *error = file.Error();
  return false;
}
