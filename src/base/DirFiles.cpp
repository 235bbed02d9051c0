/*
 * Lists a folder once, in the constructor, and serves the result as a sorted snapshot; later
 * changes on disk don't show. Each entry passes the name tests before the costlier stat. The bare
 * names are stored, and Name puts the prefix in front on request.
 */
#include "base/DirFiles.h"

#include "base/FilePath.h"
#include "base/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

class DirFilesImpl : public NameList {
public:
  DirFilesImpl(const char *folderOrPattern, int partFlags, const char *excluded, bool folders)
      : path_(folderOrPattern) {
    prefix_ = path_.Part(partFlags & ~(kPathName | kPathExtension | kPathLastFolder));
    std::string folder = path_.Part(kPathDrive | kPathFolder);
    std::string pattern = path_.Part(kPathName | kPathExtension);
    // (assign rather than "=" of a literal: g++ 12 warns wrongly on that)
    if (IsBlankText(path_.Name().c_str()) || pattern == "*.*")
      pattern.assign(1, '*');
    // An empty folder part means the current directory, which is also where stat looks up the bare
    // name below.
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
      return;
    while (dirent *entry = readdir(dir)) {
      const char *name = entry->d_name;
      // This drops "." and ".." along with the hidden entries.
      if (name[0] == '.')
        continue;
      if (excluded && *excluded && std::strstr(name, excluded))
        continue;
      if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) != 0)
        continue;
      struct stat info {};
      // Follows symbolic links, so a link whose target is gone fails here and is left out.
      if (stat((folder + name).c_str(), &info) != 0)
        continue;
      if (folders ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        continue;
      names_.emplace_back(name);
    }
    closedir(dir);
    // Names equal but for case fall back to byte order, "A" before "a", so the order readdir
    // delivers them in has no effect.
    std::sort(names_.begin(), names_.end(), [](const std::string &a, const std::string &b) {
      int c = strcasecmp(a.c_str(), b.c_str());
      return c != 0 ? c < 0 : a < b;
    });
  }

  int32_t Count() const override { return static_cast<int32_t>(names_.size()); }

  const char *Name(int32_t index) const override {
    if (index < 0 || index >= Count())
      return nullptr;
    // The returned pointer holds until the next Name call on this list, which reuses the buffer.
    buffer_ = prefix_ + names_[static_cast<size_t>(index)];
    return buffer_.c_str();
  }

private:
  FilePath path_;
  std::string prefix_;
  std::vector<std::string> names_;
  mutable std::string buffer_;
};

} // namespace

NameList *CreateDirFiles(const char *folderOrPattern, int partFlags, const char *excluded) {
  return new DirFilesImpl(folderOrPattern, partFlags, excluded, false);
}

NameList *CreateDirFolders(const char *folderOrPattern, int partFlags, const char *excluded) {
  return new DirFilesImpl(folderOrPattern, partFlags, excluded, true);
}
