/*
 * Keeps a file's text and decides by presence and last-write time when to read it again. Text goes
 * through Refresh, which calls Load on first use or when HasChanged sees a difference; do not keep
 * a pointer from Text across either call, since a load lets go of the old text.
 */
#include "base/WatchedTextFile.h"

#include "base/FileServices.h"

#include <sys/stat.h>

namespace {
// The last-write time, or false when the file does not exist. (FileWriteTime
// answers "now" for a missing file, which would read as a change.)
bool WriteTimeOf(const std::string &path, FILETIME &time) {
  if (!FileExists(path.c_str()))
    return false;
  time = FileWriteTime(path.c_str());
  return true;
}
} // namespace

WatchedTextFile::WatchedTextFile(const char *path) : path_(path ? std::string(path).substr(0, 255) : "") {}

void WatchedTextFile::Load() {
  loaded_ = true;
  // A file that exists but cannot be read stays marked as not present, so HasChanged holds and the
  // next Refresh tries again.
  present_ = false;
  writeTime_ = 0;
  text_.reset();
  FILETIME time = 0;
  // Taken before the read, so that a write during the read leaves a newer time on the file and
  // leads to another load.
  if (!WriteTimeOf(path_, time))
    return;
  std::FILE *file = OpenFile(path_.c_str(), "rb");
  if (!file)
    return;
  std::unique_ptr<char[]> text = ReadWholeText(file);
  std::fclose(file);
  if (!text)
    return;
  text_.reset(text.release());
  writeTime_ = time;
  present_ = true;
}

void WatchedTextFile::Refresh() {
  if (!loaded_ || HasChanged())
    Load();
}

const char *WatchedTextFile::Text() {
  Refresh();
  return text_ ? text_.get() : "";
}

bool WatchedTextFile::IsCurrent() const {
  FILETIME time = 0;
  return WriteTimeOf(path_, time) && time == writeTime_;
}

bool WatchedTextFile::HasChanged() const {
  FILETIME time = 0;
  const bool exists = WriteTimeOf(path_, time);
  if (exists != present_)
    return true;
  return exists && time != writeTime_;
}
