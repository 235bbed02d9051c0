/*
 * Tests the file services against real files, and with them the folder listings, the watched text
 * file and the line splitter. Tests that need files make them in a TempFolder, where "temp / name"
 * gives a path as a string, and compare contents, permission bits and folder entries afterwards.
 * Many run a table of cases in one loop, with SCOPED_TRACE or a message naming the case that
 * failed. Values that depend on the machine, such as the umask, the volume label or the clock, are
 * read at run time or only bounded.
 */
#include "base/DirFiles.h"
#include "base/FileServices.h"
#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/TextLines.h"
#include "base/WatchedTextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Copies the names into strings while the list is held, so callers can pass a new list straight
// in. It also checks for each list that asking one past the last name gives null.
std::vector<std::string> Names(NameList *list) {
  RefHolder<NameList> held(list);
  std::vector<std::string> out;
  for (int32_t i = 0; i < list->Count(); ++i)
    out.emplace_back(list->Name(i));
  EXPECT_EQ(list->Name(list->Count()), nullptr);
  return out;
}

// Sets the file's last-write time to a whole second after 1970.
void SetWriteTime(const std::string &path, time_t seconds) {
  // utimensat takes the access time first and the write time second; both are set alike.
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileServices, ExistenceAndSize) {
  TempFolder temp;
  temp.Write("five", "12345");
  temp.Write("empty", "");
  struct Case {
    std::string path;
    bool exists, folder;
    int64_t size;
  };
  // A folder's size differs between file systems, so that case takes its expected value from
  // FileSize itself; the other sizes are fixed.
  const Case cases[] = {
      {temp / "five", true, false, 5},
      {temp / "empty", true, false, 0},
      {temp.Path(), true, true, FileSize(temp.Path().c_str())},
      {temp / "missing", false, false, 0},
      {"", false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path.c_str()), c.exists);
    EXPECT_EQ(IsFolder(c.path.c_str()), c.folder);
    EXPECT_EQ(FileSize(c.path.c_str()), c.size);
  }
  // Apart from the table, because a std::string path cannot be null.
  EXPECT_FALSE(FileExists(nullptr));
}

TEST(FileServices, WriteTimes) {
  TempFolder temp;
  temp.Write("f", "x");
  SetWriteTime(temp / "f", 1577934245); // 2020-01-02 03:04:05 UTC
  // The time was set with no nanoseconds, so the result must match to the tick.
  const FILETIME expected = (1577934245LL + kUnixEpochSeconds) * kFileTimeTicksPerSecond;
  EXPECT_EQ(FileWriteTime((temp / "f").c_str()), expected);
  SYSTEMTIME st, local;
  FileWriteTimeST(st, (temp / "f").c_str());
  FileTimeToLocalSystemTime(local, expected);
  // Both sides go through the same conversion to local time, so the test holds in any time zone.
  EXPECT_EQ(std::memcmp(&st, &local, sizeof st), 0);

  // A missing file gives the local time now.
  const FILETIME before = LocalFileTimeNow();
  const FILETIME missing = FileWriteTime((temp / "none").c_str());
  // The clock is read before and after the call, and the answer must lie between the two.
  EXPECT_GE(missing, before);
  EXPECT_LE(missing, LocalFileTimeNow());
  FileCreationTime(st, (temp / "f").c_str());
  // utimensat cannot set a birth time, and the file was made a moment ago, so only a lower bound
  // on the year is checked.
  EXPECT_GE(st.wYear, 2020);
}

TEST(FileServices, VolumeFacts) {
  TempFolder temp;
  EXPECT_GT(DiskFreeBytes(temp.Path().c_str()), 0);
  EXPECT_EQ(DiskFreeBytes((temp / "missing/").c_str()), 0);
  char label[64];
  // Filled without a closing zero, so the strlen check below shows that VolumeLabel wrote one. The
  // label of "/" itself depends on the machine.
  std::memset(label, 'x', sizeof label);
  VolumeLabel(label, sizeof label, "/");
  EXPECT_LT(std::strlen(label), sizeof label);
  // The buffer may still hold a label from the call before; a path that cannot be looked at must
  // clear it.
  EXPECT_STREQ(VolumeLabel(label, sizeof label, (temp / "missing").c_str()), "");
  std::vector<std::string> drives = Names(LogicalDrives());
  // ASSERT and not EXPECT, since drives[0] on an empty list would be undefined.
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0], "/");
  for (const std::string &d : drives)
    EXPECT_EQ(d.back(), '/');
}

TEST(FileServices, ReadFileBlobAppendsAZeroByte) {
  TempFolder temp;
  temp.Write("empty", "");
  temp.Write("abc", "abc");
  // Longer than one 65536-byte read: three full chunks make 196608 bytes and the fourth brings the
  // last 3392. The pattern runs through every byte value, zero included, so a reader that stops at
  // a zero would be caught.
  std::string big(200000, 0);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  temp.Write("big", big);

  RefHolder<Blob> empty(ReadFileBlob((temp / "empty").c_str()));
  ASSERT_TRUE(empty);
  // An empty file gives a blob of one byte, the added zero, and not null.
  ASSERT_EQ(empty->Size(), 1);
  EXPECT_EQ(empty->Data()[0], 0);
  RefHolder<Blob> abc(ReadFileBlob((temp / "abc").c_str()));
  ASSERT_TRUE(abc);
  // The length 4 is given on both sides so that the zero byte is compared too; a plain C string
  // would end before it.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(abc->Data()), 4), std::string("abc\0", 4));
  RefHolder<Blob> large(ReadFileBlob((temp / "big").c_str()));
  ASSERT_TRUE(large);
  ASSERT_EQ(large->Size(), 200001);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(large->Data()), 200000), big);

  EXPECT_EQ(ReadFileBlob((temp / "missing").c_str()), nullptr);
  // A path of spaces counts as blank and is turned away before any file is opened.
  EXPECT_EQ(ReadFileBlob("  "), nullptr);
  EXPECT_EQ(ReadFileBlob(nullptr), nullptr);
  EXPECT_EQ(ReadFileBlob(temp.Path().c_str()), nullptr); // a folder cannot be read
}

TEST(FileServices, ReadFileBytesTakesEveryByteOrLeavesTheOutputAlone) {
  TempFolder temp;
  temp.Write("empty", "");
  temp.Write("zeros", std::string("a\0b\0", 4));
  std::string big(200000, 0);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  temp.Write("big", big);
  struct Case {
    const char *name;
    bool read;
    std::string bytes;
  } cases[] = {
      {"empty", true, ""},
      {"zeros", true, std::string("a\0b\0", 4)},
      {"big", true, big},
      {"missing", false, "old"},
      {"", false, "old"}, // the folder itself cannot be read
  };
  for (const Case &c : cases) {
    // The old content serves both outcomes: after a failure it must still be there, and after a
    // success it must be gone, even for the empty file, so the bytes are replaced and not added
    // to.
    std::vector<uint8_t> bytes = {'o', 'l', 'd'};
    EXPECT_EQ(c.read, ReadFileBytes((temp / c.name).c_str(), bytes)) << c.name;
    EXPECT_EQ(c.bytes, std::string(bytes.begin(), bytes.end())) << c.name;
  }
}

TEST(FileServices, ReadWholeTextOfAnOpenFile) {
  TempFolder temp;
  temp.Write("t", "line one\nline two");
  std::FILE *f = OpenFile((temp / "t").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fgetc(f); // reading starts from the start whatever the position
  auto text = ReadWholeText(f);
  std::fclose(f);
  ASSERT_TRUE(text);
  EXPECT_STREQ(text.get(), "line one\nline two");
  EXPECT_EQ(OpenFile((temp / "missing").c_str(), "rb"), nullptr);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempFolder temp;
  const std::string path = temp / "settings.ini";
  std::string error;
  ASSERT_TRUE(WriteWholeFile(path.c_str(), "first", 5, &error)) << error;
  EXPECT_EQ(temp.Read("settings.ini"), "first");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to some value and put straight back.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask); // an ordinary new file, not mkstemp's 0600

  // 0640 differs from what a new file gets under the common umask 022, which is 0644, so the check
  // below shows the bits were taken over from the old file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteWholeFile(path.c_str(), "second, longer", 14, &error)) << error;
  EXPECT_EQ(temp.Read("settings.ini"), "second, longer");
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u); // kept
  // The exact list proves that neither of the two writes left its temporary file behind.
  EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"settings.ini"});
}

TEST(AtomicFile, OwnerOnlyFilesAreNeverReadableByOthers) {
  // New or replacing a file others could read, the result is 0600; while it
  // is written the temporary file is 0600 already.
  TempFolder temp;
  const std::string path = temp / "secret.dat";
  struct stat info {};
  // A mode of 0 stands for no earlier file; the other two rounds replace a file that others could
  // read.
  for (const mode_t before : {mode_t{0}, mode_t{0644}, mode_t{0666}}) {
    SCOPED_TRACE(before);
    if (before) {
      temp.Write("secret.dat", "old");
      ASSERT_EQ(chmod(path.c_str(), before), 0);
    }
    {
      // The inner block ends the AtomicFile before the result is looked at, so its destructor has
      // run and must not have undone the commit.
      AtomicFile file(path.c_str(), true);
      ASSERT_NE(file.File(), nullptr);
      // Asks the open descriptor before any byte is written, which shows that the mode is narrow
      // from the start and not only after Commit.
      ASSERT_EQ(fstat(fileno(file.File()), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      ASSERT_TRUE(file.Write("password", 8));
      ASSERT_TRUE(file.Commit()) << file.Error();
    }
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(temp.Read("secret.dat"), "password");
    // Removed so that the next round, and the WriteWholeFile call after the loop, do not meet this
    // round's 0600 file.
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  std::string error;
  ASSERT_TRUE(WriteWholeFile(path.c_str(), "x", 1, &error, true)) << error;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AtomicFile, AFailureLeavesTheOldFileAlone) {
  TempFolder temp;
  temp.Write("keep", "old content");
  {
    // The block's end runs the destructor, which has to delete the half-written file.
    AtomicFile file((temp / "keep").c_str());
    ASSERT_NE(file.File(), nullptr);
    ASSERT_TRUE(file.Write("half", 4));
    // Dropped without Commit: as if the program stopped while writing.
  }
  EXPECT_EQ(temp.Read("keep"), "old content");
  EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"keep"});

  // Renaming onto a folder fails: reported, nothing left behind.
  ASSERT_EQ(mkdir((temp / "dir").c_str(), 0755), 0);
  std::string error;
  // The temporary file is made and written beside "dir" without trouble; only the rename in Commit
  // fails, so this covers the clean-up after a late failure.
  EXPECT_FALSE(WriteWholeFile((temp / "dir").c_str(), "x", 1, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(IsFolder((temp / "dir").c_str()));

  error.clear();
  // Here the constructor already fails, as no temporary file can be made in a missing folder. The
  // reason must still come through Write's refusal.
  EXPECT_FALSE(WriteWholeFile((temp / "no/such/folder/f").c_str(), "x", 1, &error));
  EXPECT_FALSE(error.empty());
  // A null path ends as an empty one and is refused. Leaving out the error argument checks that
  // null is accepted there.
  EXPECT_FALSE(WriteWholeFile(nullptr, "x", 1));

  auto entries = FolderEntries(temp.Path());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"dir", "keep"}));
}

TEST(AtomicFile, WriteErrorsAreReported) {
  // The temporary file's descriptor is swapped for /dev/full: every write
  // then fails as on a full disk.
  TempFolder temp;
  AtomicFile file((temp / "f").c_str());
  ASSERT_NE(file.File(), nullptr);
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // dup2 puts /dev/full under the stream's own descriptor number, so the FILE goes on writing
  // without noticing the change.
  ASSERT_EQ(dup2(full, fileno(file.File())), fileno(file.File()));
  close(full);
  std::string big(100000, 'x');
  // The result is not checked, because the stream's buffering decides whether the error shows here
  // or in Commit. Commit must report it in both cases.
  file.Write(big.data(), big.size());
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(file.Error().empty());
  EXPECT_FALSE(FileExists((temp / "f").c_str()));
}

// A write through a symbolic link replaces the file behind it, with a
// temporary file beside that file, and leaves every link as it was. Each
// case runs plain and owner-only: the file behind the link keeps its mode
// (0640) or takes 0600, a new one is an ordinary new file.
TEST(AtomicFile, WritesThroughLinksToTheFileBehindThem) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links; // at, points to ("@" the folder's path)
    const char *lands;                                      // the file written; null: the write fails
    std::vector<std::string> realAfter;                     // the names in real/ afterwards
  };
  // In the chain, "target" counts from real/, where hop lies, and not from home/. The loop must
  // end with an error instead of running on. The link to a folder fails at the rename, as a file
  // cannot replace a folder.
  const Case cases[] = {
      {"relative link into another folder", {{"home/f", "../real/target"}}, "real/target", {"target"}},
      {"absolute link", {{"home/f", "@real/target"}}, "real/target", {"target"}},
      {"each link of a chain counts from its own folder",
       {{"home/f", "../real/hop"}, {"real/hop", "target"}},
       "real/target",
       {"hop", "target"}},
      {"a missing file behind the link is made", {{"home/f", "../real/new"}}, "real/new", {"new", "target"}},
      {"a missing folder behind the link is not", {{"home/f", "../gone/new"}}, nullptr, {"target"}},
      {"links in a loop", {{"home/f", "g"}, {"home/g", "f"}}, nullptr, {"target"}},
      {"a link to a folder", {{"home/f", "../real"}}, nullptr, {"target"}},
  };
  const mode_t mask = umask(022);
  umask(mask);
  for (const Case &c : cases) {
    for (const bool ownerOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (ownerOnly ? ", owner-only" : ""));
      // A new folder for each run, so the plain write cannot affect the owner-only one.
      TempFolder temp;
      temp.Write("real/target", "old");
      ASSERT_EQ(chmod((temp / "real/target").c_str(), 0640), 0);
      ASSERT_EQ(mkdir((temp / "home").c_str(), 0755), 0);
      std::vector<std::string> homeAfter;
      for (const auto &[at, to] : c.links) {
        // "@real/target" becomes the absolute path of real/target; the folder's path is not known
        // when the table is written.
        const std::string text = to[0] == '@' ? temp / to.substr(1) : to;
        ASSERT_EQ(symlink(text.c_str(), (temp / at).c_str()), 0) << at;
        // Collects the names of the links in home/, which must be its only entries afterwards: a
        // temporary file belongs beside the target, not beside the link.
        if (at.rfind("home/", 0) == 0)
          homeAfter.push_back(at.substr(5));
      }
      // Asked before the write, since afterwards the file exists either way and the expected mode
      // depends on it.
      const bool existed = c.lands && FileExists((temp / c.lands).c_str());

      std::string error;
      const bool written = WriteWholeFile((temp / "home/f").c_str(), "new", 3, &error, ownerOnly);

      for (const auto &[at, to] : c.links)
        EXPECT_EQ(LinkText(temp / at), to[0] == '@' ? temp / to.substr(1) : to) << at << " is still the link";
      EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"home", "real"})) << "no temporary file";
      EXPECT_EQ(FolderEntries(temp / "home"), homeAfter);
      EXPECT_EQ(FolderEntries(temp / "real"), c.realAfter);
      if (!c.lands) {
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.empty());
        // A failed write must not have touched the file in real/ either.
        EXPECT_EQ(temp.Read("real/target"), "old");
        continue;
      }
      ASSERT_TRUE(written) << error;
      EXPECT_EQ(temp.Read(c.lands), "new");
      struct stat info {};
      ASSERT_EQ(stat((temp / c.lands).c_str(), &info), 0);
      // Owner-only wins over everything. Otherwise a replaced file keeps 0640 and a new one gets
      // 0666 less the umask, for example 0644 under 022.
      EXPECT_EQ(info.st_mode & 0777, ownerOnly ? 0600u : existed ? 0640u : 0666u & ~mask);
    }
  }
}

class DirFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The names mix upper and lower case, a name with two dots, a hidden file and a hidden folder,
    // and files inside folders, so that each listing has something it must leave out.
    for (const char *name : {"zz.htm", "a.txt", "B.txt", "c.bak.txt", ".hidden", "sub/inner.txt", "Other/x",
                             ".hiddenfolder/y"})
      temp.Write(name, "x");
  }
  TempFolder temp;
};

TEST_F(DirFilesTest, ListsFilesWithoutHiddenOnesInNameOrder) {
  // "B.txt" comes between "a.txt" and "c.bak.txt", so the order ignores case; by byte value the
  // capital would come first.
  EXPECT_EQ(Names(CreateDirFiles(temp.Path().c_str(), 0)),
            (std::vector<std::string>{"a.txt", "B.txt", "c.bak.txt", "zz.htm"}));
  // The third argument leaves out names that contain it, here c.bak.txt.
  EXPECT_EQ(Names(CreateDirFiles(temp.Path().c_str(), 0, "bak")),
            (std::vector<std::string>{"a.txt", "B.txt", "zz.htm"}));
  // The pattern matches without regard to case: "*.TXT" finds the .txt files.
  EXPECT_EQ(Names(CreateDirFiles((temp / "*.TXT").c_str(), 0)),
            (std::vector<std::string>{"a.txt", "B.txt", "c.bak.txt"}));
  EXPECT_EQ(Names(CreateDirFiles((temp / "*.*").c_str(), 0)).size(), 4u);
  // "?" stands for exactly one character, which rules out c.bak.txt. With 3 as the second argument
  // the names come with their folder, while 0 gives bare names.
  EXPECT_EQ(Names(CreateDirFiles((temp / "?.txt").c_str(), 3)),
            (std::vector<std::string>{temp / "a.txt", temp / "B.txt"}));
  EXPECT_EQ(Names(CreateDirFiles((temp / "zz.htm").c_str(), 15)), std::vector<std::string>{temp / "zz.htm"});
}

TEST_F(DirFilesTest, ListsFolders) {
  EXPECT_EQ(Names(CreateDirFolders(temp.Path().c_str(), 0)), (std::vector<std::string>{"Other", "sub"}));
  // "th" occurs in "Other", so only sub remains.
  EXPECT_EQ(Names(CreateDirFolders(temp.Path().c_str(), 3, "th")), std::vector<std::string>{temp / "sub"});
  // A missing folder gives an empty list and not null; Names would fail on a null one.
  EXPECT_EQ(Names(CreateDirFiles((temp / "missing/").c_str(), 0)).size(), 0u);
}

TEST(WatchedTextFile, FollowsTheFile) {
  TempFolder temp;
  const std::string path = temp / "vars.txt";
  // Watching starts before the file exists; that counts as empty text and not as a change.
  WatchedTextFile watched(path.c_str());
  EXPECT_STREQ(watched.Text(), "");
  EXPECT_FALSE(watched.IsPresent());
  EXPECT_FALSE(watched.HasChanged());

  temp.Write("vars.txt", "A=1");
  SetWriteTime(path, 1600000000);
  EXPECT_TRUE(watched.HasChanged());
  EXPECT_STREQ(watched.Text(), "A=1");
  EXPECT_TRUE(watched.IsPresent());
  EXPECT_TRUE(watched.IsCurrent());
  // Once the text has been taken, the same state is no longer reported as a change.
  EXPECT_FALSE(watched.HasChanged());

  temp.Write("vars.txt", "A=2");
  SetWriteTime(path, 1600000000); // same time: not seen as a change
  EXPECT_STREQ(watched.Text(), "A=1");
  // One second more is enough for the new content to be picked up, although its length is the same
  // as before.
  SetWriteTime(path, 1600000001);
  EXPECT_FALSE(watched.IsCurrent());
  EXPECT_STREQ(watched.Text(), "A=2");

  std::remove(path.c_str());
  // Removing the file is a change as well, and the old text is not kept.
  EXPECT_TRUE(watched.HasChanged());
  EXPECT_STREQ(watched.Text(), "");
  EXPECT_FALSE(watched.IsPresent());
}

TEST(TextLines, SkipsEmptyLines) {
  // Mixes "\r\n", "\n" and a lone "\r", with empty lines between them, and ends without a line
  // break, so the last line must be found by the size alone.
  const std::string text = "one\r\ntwo\n\n\rthree";
  TextLines lines(text.data(), text.size());
  std::vector<std::string> seen;
  const char *line = nullptr;
  while (lines.NextLine(line))
    seen.emplace_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
  // Asking again after the end stays false until Rewind.
  EXPECT_FALSE(lines.NextLine(line));
  lines.Rewind();
  ASSERT_TRUE(lines.NextLine(line));
  EXPECT_STREQ(line, "one");

  // Null text with size 0 is allowed and has no lines.
  TextLines none(nullptr, 0);
  EXPECT_FALSE(none.NextLine(line));
  // Text made of nothing but line breaks has no lines either.
  TextLines blank("\n\r\n", 3);
  EXPECT_FALSE(blank.NextLine(line));
}

} // namespace
