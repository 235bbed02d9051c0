/*
 * Checks the record file calls against real files in a temporary folder, which the fixture makes
 * the data folder through the environment. The tests put files there directly and read them
 * through the calls, or the other way round, so both sides of the format are checked. Failures are
 * provoked with real obstacles: a missing file, a folder in the way, a file that delivers less
 * than its size says.
 */
#include "base/RecordFiles.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RecordFiles : public ::testing::Test {
protected:
  TempFolder temp;
  // Declared after temp because its initialiser needs temp.Path(); members are built in order of
  // declaration and destroyed in reverse, so the variable is let go before the folder.
  ScopedEnv home{"QUILLON_HOME", temp.Path()};
};

TEST_F(RecordFiles, PathIsTheDataFolderNameAndBin) {
  EXPECT_EQ(RecFilePath("NVValues"), temp / "NVValues.bin");
}

TEST_F(RecordFiles, ExistsAndSize) {
  temp.Write("empty.bin", "");
  temp.Write("full.bin", std::string(100, 'r'));
  // An empty file has a size of 0 but does not count as existing, which asks for at least one
  // byte.
  EXPECT_FALSE(RecFileExists("empty"));
  EXPECT_EQ(RecFileSize("empty"), 0);
  EXPECT_TRUE(RecFileExists("full"));
  EXPECT_EQ(RecFileSize("full"), 100);
  EXPECT_FALSE(RecFileExists("missing"));
  EXPECT_EQ(RecFileSize("missing"), -1);
}

TEST_F(RecordFiles, ReadIsLimitedToTheMaximum) {
  std::string content(100, 0);
  // Each byte differs from the others, so a read from the wrong offset would show.
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i);
  temp.Write("values.bin", content);
  char buffer[128];
  const char *error = nullptr;
  EXPECT_EQ(ReadRecFile("values", buffer, 40, &error), 40);
  EXPECT_EQ(std::string(buffer, 40), content.substr(0, 40));
  EXPECT_EQ(ReadRecFile("values", buffer, sizeof buffer, &error), 100);
  EXPECT_EQ(std::string(buffer, 100), content);
  // Successful calls leave the error pointer alone, so it is still null after both reads.
  EXPECT_EQ(error, nullptr);

  EXPECT_EQ(ReadRecFile("missing", buffer, 40, &error), -1);
  EXPECT_STREQ(error, "Cannot open file for reading");
}

TEST_F(RecordFiles, AShortReadIsAFailure) {
  // A file whose size says more than reading delivers: the files of /sys
  // announce a page and hold a line.
  const char *source = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat info {};
  // More than 64 announced bytes is taken as a sign that the size is a page and not the length of
  // the line.
  if (stat(source, &info) != 0 || info.st_size <= 64) {
    source = "/sys/class/net/lo/address";
    if (stat(source, &info) != 0 || info.st_size <= 64)
      GTEST_SKIP() << "no file here announces more than it holds";
  }
  // Opening follows the link, so the size check sees the regular file behind it.
  ASSERT_EQ(symlink(source, (temp / "short.bin").c_str()), 0);
  char buffer[8192];
  const char *error = nullptr;
  // The buffer is larger than a usual 4096-byte page, so the announced size and not the maximum
  // decides how many bytes are expected.
  EXPECT_EQ(ReadRecFile("short", buffer, sizeof buffer, &error), -1);
  EXPECT_STREQ(error, "Error reading file");
}

TEST_F(RecordFiles, WriteReplacesWholeAndDeleteRemoves) {
  const char *error = nullptr;
  ASSERT_TRUE(WriteRecFile("RecList", "first version", 13, &error));
  EXPECT_EQ(temp.Read("RecList.bin"), "first version");
  ASSERT_TRUE(WriteRecFile("RecList", "v2", 2, &error));
  EXPECT_EQ(temp.Read("RecList.bin"), "v2");
  ASSERT_TRUE(WriteRecFile("Empty", "", 0, &error));
  EXPECT_EQ(RecFileSize("Empty"), 0);
  // Nothing but the two files is left in the folder.
  int entries = 0;
  // Counts entries not starting with a dot; a temporary file left under a plain name would raise
  // the count above 2.
  DIR *dir = opendir(temp.Path().c_str());
  while (dirent *e = readdir(dir))
    entries += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(entries, 2);

  EXPECT_TRUE(DeleteRecFile("RecList", &error));
  EXPECT_FALSE(RecFileExists("RecList"));
  EXPECT_FALSE(DeleteRecFile("RecList", &error));
  EXPECT_STREQ(error, "Error deleting file");
}

TEST_F(RecordFiles, AFailedWriteKeepsTheOldFile) {
  temp.Write("keep.bin", "good");
  const char *error = nullptr;
  // A folder in the way of the rename.
  ASSERT_EQ(mkdir((temp / "dir.bin").c_str(), 0755), 0);
  // The bytes can be written beside the target, but a file cannot be renamed over a folder, so the
  // failure is a write error and not an opening error.
  EXPECT_FALSE(WriteRecFile("dir", "x", 1, &error));
  EXPECT_STREQ(error, "Error writing file");
  // A data folder that cannot take files.
  {
    // The path runs through a regular file, so no folder can be made there and opening fails.
    ScopedEnv elsewhere("QUILLON_HOME", temp / "keep.bin/");
    EXPECT_FALSE(WriteRecFile("keep", "bad", 3, &error));
    EXPECT_STREQ(error, "Cannot open file for writing");
  }
  EXPECT_EQ(temp.Read("keep.bin"), "good");
}

TEST_F(RecordFiles, NamesWithSeparatorsAreRefused) {
  const char *error = nullptr;
  for (const char *name : {"../escape", "sub/name", "a\\b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(WriteRecFile(name, "x", 1, &error));
    EXPECT_STREQ(error, "Cannot open file for writing");
    EXPECT_EQ(RecFileSize(name), -1);
    char buffer[4];
    EXPECT_EQ(ReadRecFile(name, buffer, 4, &error), -1);
    EXPECT_FALSE(DeleteRecFile(name, &error));
  }
  struct stat info {};
  EXPECT_NE(stat((temp.Path() + "../escape.bin").c_str(), &info), 0);
}

TEST_F(RecordFiles, WholeFileReaders) {
  const char *error = nullptr;
  std::unique_ptr<uint8_t[]> bytes;
  // Starts at a value other than 0 to show that a failed read clears it.
  int64_t length = 5;
  EXPECT_FALSE(ReadControllerDefFile(bytes, length, &error));
  EXPECT_STREQ(error, "Cannot open file for reading");
  EXPECT_EQ(length, 0);

  ASSERT_TRUE(WriteControllerDefFile("controller record", 17, &error));
  ASSERT_TRUE(ReadControllerDefFile(bytes, length, &error));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes.get()), static_cast<size_t>(length)), "controller record");

  ASSERT_TRUE(WriteRecListFile("", 0, &error));
  // An empty file is a successful read of length 0, not a failure.
  ASSERT_TRUE(ReadRecListFile(bytes, length, &error));
  EXPECT_EQ(length, 0);
}

} // namespace
