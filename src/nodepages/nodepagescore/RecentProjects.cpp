/*
 * Turns the recent-projects record into rows ready for display and back. Loading decodes the bytes
 * into path and time pairs and then makes a row from each, which looks the file up on disk; saving
 * goes the other way and keeps only those pairs, so the texts are worked out again at the next
 * load. Adding drops matching rows and puts the new one in front, so the order of the rows is the
 * order of use and no sorting takes place. Paths are cut to the width of the record's field before
 * they are looked up, so a row describes the same path that will be saved.
 */
#include "nodepagescore/RecentProjects.h"

#include "base/FilePath.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

uint32_t ReadU32(const uint8_t *p) {
  // Each byte is widened before its shift, since a byte of 128 or more shifted by 24 as a plain
  // int would reach the sign bit. The bytes 08 01 00 00 give 264.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

// The last write time of the file, when there is one.
bool LastWriteTime(const std::string &path, FILETIME &out) {
  struct stat info {};
  // A folder counts as no file, so a row whose path names one is shown as missing.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
    return false;
  constexpr int64_t kUnixEpochSeconds = 11644473600LL;
  // Moves the count from 1970 to the FILETIME start in 1601: 1700000000 becomes 13344473600
  // seconds, or 133444736000000000 ticks of 100 ns.
  const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kUnixEpochSeconds;
  if (seconds < 0)
    return false;
  out = static_cast<FILETIME>(seconds) * kFileTimeTicksPerSecond +
        static_cast<FILETIME>(info.st_mtim.tv_nsec / 100);
  return true;
}

std::string Cut(std::string text, size_t chars) {
  if (text.size() > chars)
    text.resize(chars);
  return text;
}

} // namespace

std::vector<RecentProjectEntry> ReadRecentProjectEntries(const uint8_t *bytes, size_t size) {
  std::vector<RecentProjectEntry> entries;
  // The size test must come before the subtraction below, which is unsigned and would wrap to a
  // huge number for fewer than 16 bytes.
  if (!bytes || size < kRecentHeaderSize)
    return entries;
  const uint32_t count = ReadU32(bytes + 12);
  const size_t whole = (size - kRecentHeaderSize) / kRecentEntrySize;
  // With 644 bytes and a count of 5, (644 - 16) / 264 gives 2 whole entries, so 2 are taken. The
  // reserve below is thereby bound by the real size as well.
  const size_t take = std::min<size_t>(count, whole);
  entries.reserve(take);
  for (size_t i = 0; i < take; ++i) {
    const uint8_t *entry = bytes + kRecentHeaderSize + i * kRecentEntrySize;
    const auto *text = reinterpret_cast<const char *>(entry);
    RecentProjectEntry e;
    e.path.assign(text, strnlen(text, kRecentPathField - 1));
    e.lastUsed = FileTimeFromHalves(ReadU32(entry + kRecentPathField), ReadU32(entry + kRecentPathField + 4));
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<uint8_t> RecentProjectEntryBytes(const std::vector<RecentProjectEntry> &entries) {
  std::vector<uint8_t> out;
  out.reserve(kRecentHeaderSize + entries.size() * kRecentEntrySize);
  PutU32(out, kRecentProjectsRecordType);
  PutU32(out, kRecentProjectsRecordVersion);
  // The body length includes the count word itself: 268 for one entry, 532 for two.
  PutU32(out, static_cast<uint32_t>(4 + kRecentEntrySize * entries.size()));
  PutU32(out, static_cast<uint32_t>(entries.size()));
  for (const RecentProjectEntry &e : entries) {
    // A freshly zeroed field for each entry supplies both terminator and padding; the copy stops
    // at 255 bytes, so the last byte stays zero.
    uint8_t field[kRecentPathField] = {};
    std::memcpy(field, e.path.data(), std::min(e.path.size(), kRecentPathField - 1));
    out.insert(out.end(), field, field + kRecentPathField);
    PutU32(out, FileTimeLow(e.lastUsed));
    PutU32(out, FileTimeHigh(e.lastUsed));
  }
  return out;
}

std::string RecentDateText(FILETIME utc) {
  SYSTEMTIME local;
  FileTimeToLocalSystemTime(local, utc);
  char text[128];
  if (!FormatDatePicture(text, sizeof text, local, "dddd, MMMM d, yyyy"))
    return kDateErrorText;
  return Cut(text, kRecentDateChars);
}

std::shared_ptr<const RecentProject> MakeRecentProject(const std::string &path, FILETIME lastUsed) {
  auto row = std::make_shared<RecentProject>();
  row->path = Cut(path, kRecentPathField - 1);
  row->lastUsed = lastUsed;
  const FilePath parts(row->path.c_str());
  row->name = Cut(parts.Text(kPathName), kRecentNameChars);
  row->lastUsedText = RecentDateText(lastUsed);
  // lastModified is filled in only on success; the other branch below has to set it.
  row->found = LastWriteTime(row->path, row->lastModified);
  if (row->found) {
    row->lastModifiedText = RecentDateText(row->lastModified);
    row->folderText = parts.Text(kPathDrive | kPathFolder);
  } else {
    row->lastModified = lastUsed;
    row->lastModifiedText = kUnknownDateText;
    row->folderText = kFileNotFoundText;
  }
  return row;
}

void RecentProjectList::Load(const uint8_t *bytes, size_t size) {
  rows_.clear();
  for (const RecentProjectEntry &e : ReadRecentProjectEntries(bytes, size))
    rows_.push_back(MakeRecentProject(e.path, e.lastUsed));
}

void RecentProjectList::LoadFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path.c_str(), bytes)) {
    rows_.clear();
    return;
  }
  Load(bytes.data(), bytes.size());
}

void RecentProjectList::Add(const std::string &path, FILETIME now) {
  // This is a copy, so a caller may pass the path of one of the rows even though the erase below
  // can drop that row.
  const std::string kept = Cut(path, kRecentPathField - 1);
  const FilePath parts(kept.c_str());
  // Stored names are cut, so the new one is compared cut as well: a long
  // name then finds its own row.
  const std::string name = Cut(parts.Text(kPathName), kRecentNameChars);
  const std::string folder = parts.Text(kPathDrive | kPathFolder);
  // The found test comes first because folderText of a missing row holds a message, not a folder
  // to compare with.
  std::erase_if(rows_, [&](const std::shared_ptr<const RecentProject> &row) {
    return row->found && strcasecmp(row->name.c_str(), name.c_str()) == 0 &&
           strcasecmp(row->folderText.c_str(), folder.c_str()) == 0;
  });
  rows_.push_front(MakeRecentProject(kept, now));
}

std::vector<uint8_t> RecentProjectList::Bytes() const {
  std::vector<RecentProjectEntry> entries;
  entries.reserve(rows_.size());
  for (const auto &row : rows_)
    entries.push_back({row->path, row->lastUsed});
  return RecentProjectEntryBytes(entries);
}

bool RecentProjectList::SaveFile(const std::string &path, std::string *error) const {
  const std::vector<uint8_t> bytes = Bytes();
  return WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), error);
}

std::string RecentProjectList::RowText(size_t index) const {
  // The index is not checked here; it must be below Count().
  const RecentProject &row = *rows_[index];
  return Cut(row.name + "\t" + row.lastUsedText + "\t" + row.lastModifiedText + "\t" + row.folderText, 2047);
}

std::string RecentProjectsFilePath() { return DataFolder() + kRecentProjectsFileName; }
