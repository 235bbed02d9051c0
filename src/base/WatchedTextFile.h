// WatchedTextFile: a file's text kept in memory and read again when the file
// changes, appears or goes away.
#pragma once

#include "base/FileTime.h"
#include "base/RefHolder.h"

#include <string>

class WatchedTextFile {
public:
  /// Nothing is read until the first Text or Refresh.
  explicit WatchedTextFile(const char *path);

  /// The current text: "" when the file was missing at the last load. Loads
  /// first when the file changed since (see Refresh).
  const char *Text();
  /// Loads on the first call; later, loads again when the file was present
  /// and is now missing or has another last-write time, or was missing and
  /// now exists.
  void Refresh();
  /// The loaded text's last-write time equals the file's.
  bool IsCurrent() const;
  /// The file's presence or last-write time differs from the loaded state.
  bool HasChanged() const;
  /// The text was read from an existing file.
  bool IsPresent() const { return present_; }

private:
  void Load();

  bool loaded_ = false;
  FILETIME writeTime_ = 0;
  RefHolder<char[]> text_;
  std::string path_;
  bool present_ = false;
};
