// A settings store that a test breaks for a scope, as a user's system may
// have it: unreadable (a folder stands where the store's file belongs) or
// read-only (neither the file nor its folder may be written). Root may
// write anywhere, so a root test process runs the read-only scope as
// "nobody" (real and effective ids; root stays the saved id and is taken
// back at the end). The store's file is put back as it was.
#pragma once

#include "base/ProgramFolders.h"
#include "base/RegKey.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class BrokenSettingsStore {
public:
  enum Kind { kUnreadable, kReadOnly };

  explicit BrokenSettingsStore(Kind kind) : kind_(kind), store_(RegKey::StorePath()), folder_(ConfigFolder()) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (kind_ == kUnreadable) {
      hadStore_ = fs::exists(store_);
      if (hadStore_)
        fs::rename(store_, store_ + ".kept", error);
      fs::create_directory(store_, error);
      EXPECT_TRUE(fs::is_directory(store_)) << store_;
      return;
    }
    // Something to read: a key of its own makes the file.
    RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\StoreCheck").PutString("Made", "1");
    Chmod(store_, 0444);
    Chmod(folder_, 0555);
    if (getuid() != 0)
      return;
    // "nobody" must reach the folder: every folder above it is opened for
    // others to pass through while the scope lasts.
    const fs::path folder = fs::path(store_).parent_path();
    for (fs::path at = folder.parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path())
      Chmod(at.string(), Mode(at.string()) | 0001);
    asNobody_ = setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
    EXPECT_TRUE(asNobody_) << "cannot run as nobody";
  }

  ~BrokenSettingsStore() {
    namespace fs = std::filesystem;
    std::error_code error;
    if (asNobody_) {
      EXPECT_EQ(0, setresuid(0, 0, 0));
      EXPECT_EQ(0, setresgid(0, 0, 0));
    }
    // Modes back in the reverse order they were changed.
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it)
      ::chmod(it->first.c_str(), it->second);
    if (kind_ == kUnreadable) {
      fs::remove(store_, error);
      if (hadStore_)
        fs::rename(store_ + ".kept", store_, error);
    } else {
      RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora").DeleteKey("StoreCheck");
    }
  }
  BrokenSettingsStore(const BrokenSettingsStore &) = delete;
  BrokenSettingsStore &operator=(const BrokenSettingsStore &) = delete;

private:
  static mode_t Mode(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  void Chmod(const std::string &path, mode_t mode) {
    modes_.emplace_back(path, Mode(path));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode)) << path;
  }

  Kind kind_;
  std::string store_;
  std::string folder_;
  bool hadStore_ = false;
  bool asNobody_ = false;
  std::vector<std::pair<std::string, mode_t>> modes_;
};
