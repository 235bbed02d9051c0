// Small file services: existence, size and time queries, volume facts,
// whole-file reads, and the replacing write (temporary file in the same
// folder, then rename) through which every file a user keeps is written.
// A replacing write through a symbolic link writes the file the link points
// to and leaves the link as it was.
//
// The queries report failure only through their results (false, 0, empty).
#pragma once

#include "base/Blob.h"
#include "base/FileTime.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class NameList;

/// The path exists and is a folder.
bool IsFolder(const char *path);
/// The path exists (file or folder).
bool FileExists(const char *path);
/// The file's size; 0 when it does not exist.
int64_t FileSize(const char *path);
/// The last-write time (UTC); the current local time when the file does not
/// exist.
FILETIME FileWriteTime(const char *path);
/// The last-write time as local calendar fields; the local time now when the
/// file does not exist.
void FileWriteTimeST(SYSTEMTIME &out, const char *path);
/// The creation time (the last status change where the file system keeps no
/// birth time) as local calendar fields; the local time now when missing.
void FileCreationTime(SYSTEMTIME &out, const char *path);
/// Free bytes of the volume holding the folder; 0 when it cannot be read.
int64_t DiskFreeBytes(const char *folder);
/// The label of the volume holding root, "" when it has none or it cannot be
/// read. Returns out.
char *VolumeLabel(char *out, int size, const char *root);
/// The roots of the mounted volumes: "/" first, then the mount point, with a
/// trailing '/', of every file system mounted from a device. A new SymTable.
NameList *LogicalDrives();

/// fopen with close-on-exec; null when the file cannot be opened.
std::FILE *OpenFile(const char *path, const char *mode);
/// Everything from the start of an open file; size receives the count. Null
/// (size 0) when reading fails.
std::unique_ptr<uint8_t[]> ReadWholeFile(std::FILE *file, int64_t &size);
/// The bytes of the file at path into bytes; false, bytes untouched, when it
/// cannot be opened or read.
bool ReadFileBytes(const char *path, std::vector<uint8_t> &bytes);
/// The same with one zero byte appended.
std::unique_ptr<char[]> ReadWholeText(std::FILE *file);
/// A new blob of the file's bytes followed by one zero byte (size = file size
/// + 1); null for a blank path or a file that cannot be read.
Blob *ReadFileBlob(const char *path);

/// The file path names once the symbolic links of its last part are
/// followed to their end: path itself when it is no link (or cannot be
/// looked at), else the file the last link points to, which need not exist
/// yet. A relative link counts from the folder holding it. Returns 0, or the
/// errno of a link that cannot be read, ELOOP for links without an end.
int FileBehindLinks(const char *path, std::string &out);

/// Writes a file through a temporary file in the same folder which is
/// flushed to disk and renamed over the target, so the target holds either
/// its old or its new content, never a part of it. When the path is a
/// symbolic link the target is the file behind it (FileBehindLinks), written
/// through a temporary file in that file's folder: the link stays, and a
/// link whose file is missing gets it, provided its folder exists. A
/// replaced file keeps its permission bits, unless the file is owner-only:
/// then it is readable and writable by its owner alone (0600) from the
/// temporary file's creation on, whatever the old file allowed (for files
/// that hold passwords).
class AtomicFile {
public:
  explicit AtomicFile(const char *path, bool ownerOnly = false);
  /// Discards the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  /// The temporary file to write into; null when it could not be made (see
  /// Error).
  std::FILE *File() const { return file_; }
  /// Writes bytes; false (and the commit refused) when not all were stored.
  bool Write(const void *bytes, size_t count);
  /// Flushes, syncs and renames; false with Error set when any step failed,
  /// and the target is then left as it was.
  bool Commit();
  const std::string &Error() const { return error_; }
  /// The temporary file's path (empty when it could not be made), for a
  /// writer that opens the file by name; Commit still flushes and renames it.
  const std::string &TemporaryPath() const { return temporary_; }
  /// The errno of the first failure (0 when none).
  int ErrorCode() const { return code_; }

private:
  void Fail(int code);

  std::string path_;
  std::string temporary_;
  std::FILE *file_ = nullptr;
  bool failed_ = false;
  bool committed_ = false;
  std::string error_;
  int code_ = 0;
};

/// Replaces (or creates) the file with exactly these bytes through an
/// AtomicFile (owner-only when asked); false with the reason in error when
/// given.
bool WriteWholeFile(const char *path, const void *bytes, size_t count, std::string *error = nullptr,
                    bool ownerOnly = false);
