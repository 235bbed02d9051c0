/*
 * Checks path splitting and the functions built on it, mostly with tables of input and expected
 * parts. Text functions are compared directly, while the folder tests work on the real file system
 * inside a TempFolder. Pointers from Part and ModulePath are short-lived, so results are compared
 * at once or copied into a string where they are needed later.
 */
#include "base/FilePath.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FilePath, SplitsIntoParts) {
  struct Case {
    const char *path;
    const char *drive, *folder, *name, *extension, *lastFolder;
  };
  const Case cases[] = {
      {"C:\\Data\\Site\\page.txt", "C:", "/Data/Site/", "page", ".txt", "Site"},
      {"C:/Data\\Site/page.txt", "C:", "/Data/Site/", "page", ".txt", "Site"}, // both separators
      {"/home/user/file.tar.gz", "", "/home/user/", "file.tar", ".gz", "user"},
      {"relative/name", "", "relative/", "name", "", "relative"},
      {"name.", "", "", "name", ".", ""},
      {"/etc/.bashrc", "", "/etc/", "", ".bashrc", "etc"},
      {"/", "", "/", "", "", ""},
      {"", "", "", "", "", ""},
      {"C:\\a\\\\b\\c.txt", "C:", "/a//b/", "c", ".txt", "b"}, // doubled separator inside: not a network path
      {"1:\\x.y", "", "1:/", "x", ".y", "1:"},                 // only a letter makes a drive
  };
  for (const Case &c : cases) {
    // Names the path in the failure message, as the checks in the loop are the same for every row.
    SCOPED_TRACE(c.path);
    FilePath p(c.path);
    EXPECT_FALSE(p.IsNetwork());
    EXPECT_STREQ(p.Part(kPathDrive), c.drive);
    EXPECT_STREQ(p.Part(kPathFolder), c.folder);
    EXPECT_STREQ(p.Part(kPathName), c.name);
    EXPECT_STREQ(p.Part(kPathExtension), c.extension);
    EXPECT_STREQ(p.Part(kPathLastFolder), c.lastFolder);
  }
}

TEST(FilePath, CommonSelections) {
  FilePath p("C:\\Data\\Site\\page.txt");
  // The numbers are sums of the part flags: 3 is drive and folder, 12 name and extension, 14 all
  // but the drive, 15 all four parts; 16 is the last folder alone.
  EXPECT_STREQ(p.Part(3), "C:/Data/Site/");
  EXPECT_STREQ(p.Part(12), "page.txt");
  EXPECT_STREQ(p.Part(14), "/Data/Site/page.txt");
  EXPECT_STREQ(p.Part(15), "C:/Data/Site/page.txt");
  EXPECT_STREQ(p.Part(16), "Site");
  EXPECT_STREQ(p.Part(0), "");
  // Eight bytes hold seven characters and the terminator, which is just "C:/Data".
  char small[8];
  EXPECT_STREQ(p.Part(15, small, sizeof small), "C:/Data");
}

TEST(FilePath, NetworkPaths) {
  struct Case {
    const char *path;
    const char *server, *share;
    int port;
    const char *root, *folder, *file;
  };
  // The expected root leaves out the port, and it ends in '/' when there is no share, as for
  // "//srv".
  const Case cases[] = {
      {"\\\\srv:8080\\share\\dir\\a.b", "srv", "share", 8080, "//srv/share", "/dir/", "a.b"},
      {"//srv/share/dir/sub/", "srv", "share", 0, "//srv/share", "/dir/sub/", ""},
      {"\\\\ my srv \\ sh are \\x.txt", "mysrv", "share", 0, "//mysrv/share", "/", "x.txt"}, // spaces dropped
      {"\\\\srv\\share", "srv", "share", 0, "//srv/share", "", ""}, // nothing after the share
      {"//srv", "srv", "", 0, "//srv/", "", ""},
      // A port that is no plain number from 0 to 65535 counts as none.
      {"//srv:65535/share", "srv", "share", 65535, "//srv/share", "", ""},
      {"//srv:65536/share", "srv", "share", 0, "//srv/share", "", ""},
      {"//srv:99999999999/share", "srv", "share", 0, "//srv/share", "", ""},
      {"//srv:80x/share", "srv", "share", 0, "//srv/share", "", ""},
      {"//srv:-80/share", "srv", "share", 0, "//srv/share", "", ""},
      {"//srv:/share", "srv", "share", 0, "//srv/share", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    FilePath p(c.path, true); // a network path is never expanded
    EXPECT_TRUE(p.IsNetwork());
    EXPECT_STREQ(p.Server(), c.server);
    EXPECT_STREQ(p.Share(), c.share);
    EXPECT_EQ(p.Port(), c.port);
    EXPECT_STREQ(p.Part(kPathDrive), c.root);
    EXPECT_STREQ(p.Part(kPathFolder), c.folder);
    EXPECT_STREQ(p.Part(kPathName | kPathExtension), c.file);
  }
}

TEST(FilePath, MakeFullResolvesAgainstTheCurrentFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // At the root the prefix becomes empty, so that adding "/b/c.txt" does not give a doubled
  // separator.
  const std::string here = std::string(cwd) == "/" ? "" : cwd;
  struct Case {
    const char *path;
    std::string full;
  };
  // Only the first and the last row depend on the current folder; the others are absolute already,
  // the drive path included.
  const Case cases[] = {
      {"a/../b/./c.txt", here + "/b/c.txt"},
      {"/x/y/../../../z", "/z"},
      {"/x/./y/", "/x/y/"},
      {"C:\\a\\..\\b", "C:/b"},
      {"", here + "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FilePath(c.path, true).Part(15), c.full);
  }
}

TEST(FilePath, CopiesAreIndependent) {
  FilePath a("/one/two.txt");
  FilePath b = a;
  // fromA points into a's own buffer. The call on b that follows must leave it intact, which would
  // fail if copies shared the buffer.
  const char *fromA = a.Part(15);
  EXPECT_STREQ(b.Part(4), "two");
  EXPECT_STREQ(fromA, "/one/two.txt");
  b = FilePath("/three/four");
  EXPECT_STREQ(a.Part(15), "/one/two.txt");
  EXPECT_STREQ(b.Part(15), "/three/four");
}

TEST(PathFunctions, RelativePath) {
  struct Case {
    const char *from, *to, *relative;
  };
  // The last component of from counts as a file name and is dropped, so "/data/p/q/a" starts from
  // "/data/p/q/" and needs two steps up to reach "/data/".
  const Case cases[] = {
      {"/data/pages/a.vpg", "/data/images/x.png", "../images/x.png"},
      {"/data/a.vpg", "/data/x.png", "x.png"},
      {"/data/p/q/a", "/data/x/y.png", "../../x/y.png"},
      {"/data/pages/a", "/data/pagesX/y", "../pagesX/y"}, // folders compared whole, not by characters
      {"C:\\data\\p\\a.prj", "C:\\data\\img\\b.png", "../img/b.png"},
      {"/data/a", "/data/sub/deeper/f", "sub/deeper/f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.to);
    char out[256];
    EXPECT_STREQ(RelativePath(c.from, c.to, out, sizeof out), c.relative);
  }
  // The full result "../x/y" has six characters; the buffer has room for five and the terminator.
  char tiny[6];
  EXPECT_STREQ(RelativePath("/a/b/c", "/a/x/y", tiny, sizeof tiny), "../x/");
}

TEST(PathFunctions, ShortPathText) {
  struct Case {
    const char *path;
    int max;
    const char *shortened;
  };
  // With a limit of 20, a text of up to 17 characters after the drive stays as it is, like the 14
  // of "/aaaa/file.txt". Longer ones keep a tail of at most 18 characters: "rylongfilename.txt" is
  // exactly that and holds no separator to cut at.
  const Case cases[] = {
      {"/aaaa/bbbb/cccc/dddd/file.txt", 20, "/.../dddd/file.txt"},
      {"C:\\aaaa\\bbbb\\cccc\\dddd\\file.txt", 20, "C:/.../dddd/file.txt"},
      {"/aaaa/file.txt", 20, "/aaaa/file.txt"}, // short enough: unchanged
      {"/aaaa/bbbb/averyveryverylongfilename.txt", 20, "/...rylongfilename.txt"}, // no separator in the tail
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    EXPECT_STREQ(ShortPathText(out, sizeof out, c.path, c.max), c.shortened);
  }
}

TEST(PathFunctions, SameRootAndConcatBounded) {
  EXPECT_TRUE(SameRoot("C:\\a", "c:/b"));
  EXPECT_FALSE(SameRoot("C:\\a", "D:\\a"));
  // Case and the kind of separator make no difference to a network root, but the share does, as
  // the next check shows.
  EXPECT_TRUE(SameRoot("//srv/sh/x", "\\\\SRV\\SH\\y"));
  EXPECT_FALSE(SameRoot("//srv/sh/x", "//srv/other/x"));
  // Neither path has a drive, so two empty texts are compared.
  EXPECT_TRUE(SameRoot("/a", "/b"));

  char out[256];
  EXPECT_STREQ(ConcatBounded(out, "text", "pre-"), "pre-text");
  // The limit for the whole is 254 - 1 = 253 characters, and the prefix has used one of them.
  ConcatBounded(out, std::string(300, 't').c_str(), "p");
  EXPECT_EQ(std::string(out), "p" + std::string(252, 't')); // the whole stays below 255 - 1
  ConcatBounded(out, "text", std::string(252, 'p').c_str());
  EXPECT_STREQ(out, "te"); // a prefix over 251 characters is dropped; the text may fill 255 - 252 - 1
}

TEST(PathFunctions, ModulePathIsTheRunningProgram) {
  // Copied into a string, because the next ModulePath call overwrites the buffer.
  std::string folder = ModulePath(3);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Ties the test to the name of the executable: renaming the test program means changing it here
  // and below.
  EXPECT_STREQ(ModulePath(12), "base_tests");
  struct stat info {};
  EXPECT_EQ(stat((folder + "base_tests").c_str(), &info), 0);
}

TEST(PathFunctions, MakeFoldersCreatesOnlyWhatIsMissing) {
  TempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  // "A" is there beforehand, so the walk has to pass an existing folder before it creates "B".
  ASSERT_EQ(mkdir((temp / "A").c_str(), 0755), 0);
  EXPECT_TRUE(MakeFolders((temp / "A/B/file.txt").c_str()));
  struct stat info {};
  ASSERT_EQ(stat((temp / "A/B").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_NE(stat((temp / "A/B/file.txt").c_str(), &info), 0); // the name part is not made

  EXPECT_TRUE(MakeFolders((temp / "x/y/z/").c_str()));
  EXPECT_EQ(stat((temp / "x/y/z").c_str(), &info), 0);
  EXPECT_TRUE(MakeFolders((temp / "x/y/z/").c_str())); // all there already

  // "plain" exists but is no folder, so the walk stops there and nothing is created below it.
  temp.Write("plain", "file");
  EXPECT_FALSE(MakeFolders((temp / "plain/sub/").c_str()));
}

TEST(PathFunctions, MakeFoldersWithARelativePath) {
  TempFolder temp;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The current folder belongs to the whole process, so the outcome is stored first and the old
  // folder is restored before it is checked. Otherwise later tests would run in a folder that may
  // be gone.
  ASSERT_EQ(chdir(temp.Path().c_str()), 0);
  const bool made = MakeFolders("rel/sub/");
  struct stat info {};
  // Looks through the absolute path, which shows that the relative one was created under the
  // current folder and not at the root.
  const bool there = stat((temp / "rel/sub").c_str(), &info) == 0;
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(made);
  EXPECT_TRUE(there);
}

} // namespace
