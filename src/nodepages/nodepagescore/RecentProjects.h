// RecentProjects: the start page's list of the projects opened before, most
// recent first, and the file that keeps it between runs,
// "veRecentProjects.dat" in the data folder. The file is one tagged record
// (little-endian): u32 type 101, u32 version 101, u32 body length
// (4 + 264 x count), u32 count, then per entry a 256-byte path field (text
// ended by a zero byte, zeros after it) and the 8-byte FILETIME (UTC) of
// its last use, low double word first.
//
// The file is outside input: reading never trusts its count, so the list
// ends at the last entry the bytes hold whole.
#pragma once

#include "base/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kRecentProjectsRecordType = 101;
inline constexpr uint32_t kRecentProjectsRecordVersion = 101;
inline constexpr size_t kRecentPathField = 256;
inline constexpr size_t kRecentEntrySize = kRecentPathField + 8;
inline constexpr size_t kRecentHeaderSize = 16;
/// The longest name a row keeps, and the longest date text.
inline constexpr size_t kRecentNameChars = 63;
inline constexpr size_t kRecentDateChars = 39;

inline constexpr const char *kRecentProjectsFileName = "veRecentProjects.dat";
inline constexpr const char *kFileNotFoundText = "file not found";
inline constexpr const char *kUnknownDateText = "unknown";
inline constexpr const char *kDateErrorText = " ** err ** ";

/// What the file keeps of one project.
struct RecentProjectEntry {
  std::string path;
  FILETIME lastUsed = 0;
};

/// The entries the bytes hold, in their order: a path without a zero byte
/// in its field is taken as its first 255 characters; the entries stop at
/// the count or at the last whole entry, whichever comes first.
std::vector<RecentProjectEntry> ReadRecentProjectEntries(const uint8_t *bytes, size_t size);
/// The file's bytes for the entries (paths cut to 255 characters).
std::vector<uint8_t> RecentProjectEntryBytes(const std::vector<RecentProjectEntry> &entries);

/// The long local date of a UTC FILETIME without the time of day
/// ("dddd, MMMM d, yyyy"), cut to 39 characters; " ** err ** " when it
/// cannot be formatted.
std::string RecentDateText(FILETIME utc);

/// One row of the list, with the texts worked out when it was made.
struct RecentProject {
  std::string path;
  FILETIME lastUsed = 0;
  /// The file's last write time; lastUsed when the file is missing.
  FILETIME lastModified = 0;
  bool found = false;
  /// File name without folder and extension, at most 63 characters.
  std::string name;
  /// The folder of the path when the file exists, else "file not found".
  std::string folderText;
  std::string lastUsedText;
  /// lastModified as a long date, or "unknown" when the file is missing.
  std::string lastModifiedText;
};

/// A row for the path, looked up in the file system now.
std::shared_ptr<const RecentProject> MakeRecentProject(const std::string &path, FILETIME lastUsed);

class RecentProjectList {
public:
  /// Replaces the rows by those of the file's bytes.
  void Load(const uint8_t *bytes, size_t size);
  /// Loads the file at path; a file that cannot be read leaves the list empty.
  void LoadFile(const std::string &path);
  /// Puts the path at the front with lastUsed now, after removing every row
  /// of a file with the same name (extension aside) in the same folder,
  /// both compared without regard to case. A row whose file was missing
  /// when it was made is never removed so.
  void Add(const std::string &path, FILETIME now);
  /// The bytes of the file for the rows.
  std::vector<uint8_t> Bytes() const;
  /// Writes the file at path whole, or not at all; false when it could not.
  bool SaveFile(const std::string &path, std::string *error = nullptr) const;

  size_t Count() const { return rows_.size(); }
  const RecentProject &Row(size_t index) const { return *rows_[index]; }
  /// The row's text for the list view: name, last used, last modified and
  /// folder, tab-separated.
  std::string RowText(size_t index) const;

private:
  std::deque<std::shared_ptr<const RecentProject>> rows_;
};

/// The file's path in the data folder (read anew on every call).
std::string RecentProjectsFilePath();
