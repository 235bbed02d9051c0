// The files a user keeps, each reached through a symbolic link from where
// the program looks for it: a write changes the file behind the link, the
// link stays, and the value is found again through it.
#include "base/LogNameMgr.h"
#include "base/RecordFiles.h"
#include "base/RegKey.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class KeptFilesThroughLinks : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((temp / "home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((temp / "real").c_str(), 0755), 0);
  }

  TempFolder temp;
  ScopedEnv homeVariable{"QUILLON_HOME", temp / "home/"};
};

TEST_F(KeptFilesThroughLinks, EveryWriterKeepsTheLinkAndWritesTheFileBehindIt) {
  struct Writer {
    const char *what;
    std::function<std::string()> path; // where the program keeps the file
    std::function<void()> write;       // stores "33"
    std::function<std::string()> read; // the value, read through the link
    mode_t mode;                       // the file's mode afterwards (it was 0640)
  };
  const std::string iniPath = temp / "home/pellow_config.txt";
  const Writer writers[] = {
      {"record file", [] { return RecFilePath("SimNV.p1.k1"); },
       [] {
         const char *error = nullptr;
         EXPECT_TRUE(WriteRecFile("SimNV.p1.k1", "33", 2, &error)) << error;
       },
       [] {
         char bytes[8] = {};
         const int64_t got = ReadRecFile("SimNV.p1.k1", bytes, sizeof bytes, nullptr);
         return got < 0 ? std::string("<unreadable>") : std::string(bytes, static_cast<size_t>(got));
       },
       0640},
      {"settings store", [] { return RegKey::StorePath(); },
       [] { RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\Brennic").PutString("Value", "33"); },
       [] {
         std::string value;
         return RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\Brennic").GetString("Value", value) ? value
                                                                                                   : "<none>";
       },
       0600}, // it holds saved logins: owner-only, whatever the file allowed
      {"name and value file", [&iniPath] { return iniPath; },
       [&iniPath] {
         std::unique_ptr<LogNameMgr> store(CreateLogNameMgr());
         store->Set("Value", "33");
         EXPECT_TRUE(store->Save(iniPath.c_str()));
       },
       [&iniPath] {
         std::unique_ptr<LogNameMgr> store(CreateLogNameMgrFromFile(iniPath.c_str()));
         return std::string(store->Get("Value"));
       },
       0640},
  };
  for (const Writer &writer : writers) {
    SCOPED_TRACE(writer.what);
    const std::string link = writer.path();
    const std::string name = link.substr(link.find_last_of('/') + 1);
    const std::string behind = temp / ("real/" + name);
    temp.Write("real/" + name, "");
    ASSERT_EQ(chmod(behind.c_str(), 0640), 0);
    ASSERT_EQ(symlink(("../real/" + name).c_str(), link.c_str()), 0);

    writer.write();

    EXPECT_EQ(LinkText(link), "../real/" + name);
    EXPECT_NE(temp.Read("real/" + name).find("33"), std::string::npos) << temp.Read("real/" + name);
    EXPECT_EQ(writer.read(), "33");
    struct stat info {};
    ASSERT_EQ(stat(behind.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, writer.mode);
    EXPECT_EQ(FolderEntries(temp / "real"), std::vector<std::string>{name}) << "no temporary file";
    for (const std::string &entry : FolderEntries(temp / "home"))
      EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
    ASSERT_EQ(unlink(behind.c_str()), 0);
  }
}

// The settings store's file sits behind a link in a folder that may not be
// written, though the link's folder and the file itself may: no change can
// be made there, so keys open read-only, as for a store in a read-only
// folder, and the link and the file stay as they are. Root may write
// anywhere, so the check runs in a child that becomes "nobody".
TEST_F(KeptFilesThroughLinks, ASettingsStoreBehindALinkInAReadOnlyFolderOpensReadOnly) {
  const std::string behind = temp / "real/registry.ini";
  ASSERT_EQ(symlink("../real/registry.ini", RegKey::StorePath().c_str()), 0);
  RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora").PutString("Installed", "yes");
  const std::string before = temp.Read("real/registry.ini");
  ASSERT_NE(before.find("yes"), std::string::npos);
  ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((temp / "home").c_str(), 0777), 0);
  ASSERT_EQ(chmod(behind.c_str(), 0666), 0);
  ASSERT_EQ(chmod((temp / "real").c_str(), 0555), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(10);
    try {
      RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
      if (!key.IsReadOnly())
        _exit(11);
      std::string value;
      if (!key.GetString("Installed", value) || value != "yes")
        _exit(12);
      try {
        key.PutString("Installed", "no");
        _exit(13);
      } catch (const RegistryError &) {
      }
    } catch (...) {
      _exit(14);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod((temp / "real").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(LinkText(RegKey::StorePath()), "../real/registry.ini");
  EXPECT_EQ(temp.Read("real/registry.ini"), before);
}

} // namespace
