// The recent-projects file and list: the file's bytes as an independent
// reader sees them, reading files that lie about their count, and the list's
// rules for adding a project over real files.
#include "nodepagescore/RecentProjects.h"

#include "base/FileTime.h"
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr FILETIME kMarch2024 = 133540000000000000; // 2024-03-07 around noon UTC

uint32_t U32(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Builds the header with its own shifts, not with the code under test. A length of 0 stands for
// the matching body length, so Header(3) says 796 whether or not entries follow; a test that wants
// another length passes it.
Bytes Header(uint32_t count, uint32_t length = 0) {
  Bytes b;
  for (uint32_t v : {101u, 101u, length ? length : 4 + 264 * count, count})
    for (int s = 0; s < 32; s += 8)
      b.push_back(static_cast<uint8_t>(v >> s));
  return b;
}

void AddEntry(Bytes &b, const std::string &path, FILETIME when, bool terminated = true) {
  uint8_t field[256];
  std::memset(field, 'j', sizeof field); // bytes after the terminator carry no meaning
  std::memcpy(field, path.data(), std::min<size_t>(path.size(), 256));
  // For "/a.prj" the zero goes to index 6 and the filler stays from 7 on, so a reader that runs
  // past the terminator shows up. A path of 255 characters or more gets its zero in the last byte.
  if (terminated)
    field[std::min<size_t>(path.size(), 255)] = 0;
  b.insert(b.end(), field, field + 256);
  // Eight bytes, lowest first, are the same as the low double word followed by the high one.
  for (int s = 0; s < 64; s += 8)
    b.push_back(static_cast<uint8_t>(when >> s));
}

/// A file in the test's data folder with its last write time set.
std::string MakeFile(const std::string &name, time_t modified = 1700000000) {
  const std::string path = DataFolder() + name;
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fputs("project", f);
    std::fclose(f);
  }
  // The times are set after the file is closed, since writing the buffered text out later would
  // change them again.
  utimbuf times{modified, modified};
  utime(path.c_str(), &times);
  return path;
}

// Marks missing rows, so that the expected lists can tell two rows of the same name apart.
std::vector<std::string> Names(const RecentProjectList &list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.Count(); ++i)
    out.push_back(list.Row(i).name + (list.Row(i).found ? "" : " (missing)"));
  return out;
}

TEST(RecentProjectsFileTest, OneEntryIsAHeaderAndTwoHundredSixtyFourBytesWithZerosAfterThePath) {
  RecentProjectList list;
  // Only the path and the time reach the bytes, so it makes no difference here whether the project
  // exists.
  list.Add("/srv/plants/Boiler.prj", kMarch2024);
  const Bytes b = list.Bytes();
  ASSERT_EQ(b.size(), 16u + 264u);
  EXPECT_EQ(U32(b, 0), 101u);
  EXPECT_EQ(U32(b, 4), 101u);
  EXPECT_EQ(U32(b, 8), 268u);
  EXPECT_EQ(U32(b, 12), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[16])), "/srv/plants/Boiler.prj");
  // The path has 22 characters, so its terminator and padding run from byte 38 to byte 271; the
  // time follows at 272.
  for (size_t i = 16 + 22; i < 16 + 256; ++i)
    ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(U32(b, 16 + 256), FileTimeLow(kMarch2024));
  EXPECT_EQ(U32(b, 16 + 260), FileTimeHigh(kMarch2024));
}

TEST(RecentProjectsFileTest, ReadingNeverTrustsTheCount) {
  // 256 characters fill the field exactly and leave no room for a zero byte.
  const std::string longPath = "/" + std::string(255, 'p');
  struct Case {
    const char *what;
    Bytes bytes;
    std::vector<std::string> paths;
  } cases[] = {
      {"empty", {}, {}},
      {"shorter than the header", Bytes{101, 0, 0, 0, 101, 0, 0}, {}},
      {"the header alone, count 0", Header(0), {}},
      {"the header alone, count 3", Header(3), {}},
      {"two entries, count 2", [] { Bytes b = Header(2); AddEntry(b, "/a.prj", 1); AddEntry(b, "/b.prj", 2); return b; }(),
       {"/a.prj", "/b.prj"}},
      {"count 5, two whole entries and a piece",
       [] {
         Bytes b = Header(5);
         AddEntry(b, "/a.prj", 1);
         AddEntry(b, "/b.prj", 2);
         // 100 bytes are less than an entry of 264, so the third entry is not given even though
         // the count promises five.
         b.insert(b.end(), 100, 'x');
         return b;
       }(),
       {"/a.prj", "/b.prj"}},
      {"count 1 of two entries", [] { Bytes b = Header(1); AddEntry(b, "/a.prj", 1); AddEntry(b, "/b.prj", 2); return b; }(),
       {"/a.prj"}},
      {"a count near 2^32", [] { Bytes b = Header(0xFFFFFFFF, 4); AddEntry(b, "/a.prj", 1); return b; }(), {"/a.prj"}},
      {"a path without terminator is cut to 255",
       [&] { Bytes b = Header(1); AddEntry(b, longPath, 1, false); return b; }(), {longPath.substr(0, 255)}},
      {"type and version are not checked",
       [] { Bytes b = Header(1); b[0] = 7; b[4] = 9; AddEntry(b, "/a.prj", 1); return b; }(), {"/a.prj"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> paths;
    for (const RecentProjectEntry &e : ReadRecentProjectEntries(c.bytes.data(), c.bytes.size()))
      paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths) << c.what;
  }
  // A size of 100 would pass the header check, so this reaches the test for a null pointer alone.
  EXPECT_TRUE(ReadRecentProjectEntries(nullptr, 100).empty());
}

TEST(RecentProjectsFileTest, WhatIsWrittenReadsBackWithItsTimes) {
  // The third path has 301 characters, to be cut on writing, and a time with every bit set, which
  // shows that neither half loses or smears bits on the way.
  const std::vector<RecentProjectEntry> entries = {
      {"/srv/a.prj", kMarch2024}, {"/srv/b.prj", 1}, {"/" + std::string(300, 'q'), 0xFFFFFFFFFFFFFFFFull}};
  const Bytes b = RecentProjectEntryBytes(entries);
  const std::vector<RecentProjectEntry> back = ReadRecentProjectEntries(b.data(), b.size());
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].path, "/srv/a.prj");
  EXPECT_EQ(back[0].lastUsed, kMarch2024);
  EXPECT_EQ(back[1].lastUsed, 1u);
  EXPECT_EQ(back[2].path, "/" + std::string(254, 'q')) << "a path keeps 255 characters and its terminator";
  EXPECT_EQ(back[2].lastUsed, 0xFFFFFFFFFFFFFFFFull);
}

TEST(RecentProjectsFileTest, AFileThatCannotBeReadGivesAnEmptyList) {
  RecentProjectList list;
  // The list starts with a row, so an empty list afterwards proves that the failed load cleared
  // it.
  list.Add("/srv/a.prj", kMarch2024);
  list.LoadFile(DataFolder() + "no such file.dat");
  EXPECT_EQ(list.Count(), 0u);
  list.LoadFile(DataFolder());
  EXPECT_EQ(list.Count(), 0u) << "a folder";
}

TEST(RecentProjectsFileTest, AnIndependentReaderReadsOurFileAndWeReadItsFile) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  const std::string script = std::string(QUILLON_TESTDATA_DIR) + "/nodepages/recent_projects.py";
  const std::string ours = DataFolder() + "ours.dat";
  RecentProjectList list;
  // The older project is added first, and the expected output below lists it last.
  list.Add("/srv/plants/Chiller.prj", kMarch2024 - 1);
  list.Add("/srv/plants/Boiler House.prj", kMarch2024);
  ASSERT_TRUE(list.SaveFile(ours));
  // The body is 4 + 2 x 264 = 532 bytes and the file 16 + 528 = 544. Comparing with the peer's
  // result also fails when the peer gave none.
  EXPECT_EQ(RunPeer("python3 '" + script + "' read '" + ours + "'"),
            "header 101 101 532 2 size 544\n"
            "/srv/plants/Boiler House.prj|" + std::to_string(kMarch2024) + "|zeros\n"
            "/srv/plants/Chiller.prj|" + std::to_string(kMarch2024 - 1) + "|zeros\n");

  const std::string theirs = DataFolder() + "theirs.dat";
  ASSERT_TRUE(RunPeer("python3 '" + script + "' write '" + theirs + "'").has_value());
  list.LoadFile(theirs);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Row(0).path, "/srv/plants/Boiler House.prj");
  EXPECT_EQ(list.Row(0).lastUsed, 133500000000000000u);
  EXPECT_EQ(list.Row(1).name, "Chiller");
  // The slash and 254 more characters make 255, the longest path the field can hold with its
  // terminator.
  EXPECT_EQ(list.Row(2).path, "/" + std::string(254, 'x'));
  EXPECT_EQ(list.Row(2).lastUsed, 133300000000000000u);
  EXPECT_EQ(list.Row(2).folderText, "file not found");
}

TEST(RecentProjectRowTest, AFileFoundShowsItsFolderAndDatesAMissingOneSaysSo) {
  const std::string path = MakeFile("Pump Station.prj", 1700000000); // 2023-11-14 UTC
  const auto found = MakeRecentProject(path, kMarch2024);
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->name, "Pump Station");
  // The folder text keeps its closing separator, as DataFolder() does; the tests append file names
  // to it directly.
  EXPECT_EQ(found->folderText, DataFolder());
  // utime sets whole seconds, so the expected value has no part below a second.
  EXPECT_EQ(found->lastModified, FILETIME(1700000000 + 11644473600ULL) * 10000000ULL);
  EXPECT_EQ(found->lastModifiedText, RecentDateText(found->lastModified));
  EXPECT_EQ(found->lastUsedText, RecentDateText(kMarch2024));

  const auto missing = MakeRecentProject(DataFolder() + "Gone.prj", kMarch2024);
  EXPECT_FALSE(missing->found);
  EXPECT_EQ(missing->folderText, "file not found");
  EXPECT_EQ(missing->lastModifiedText, "unknown");
  // The time falls back to that of the last use, while the text beside it still says unknown.
  EXPECT_EQ(missing->lastModified, kMarch2024);

  RecentProjectList list;
  list.Add(path, kMarch2024);
  EXPECT_EQ(list.RowText(0), "Pump Station\t" + found->lastUsedText + "\t" + found->lastModifiedText + "\t" +
                                 DataFolder());
}

TEST(RecentProjectRowTest, DatesAreLongDatesWithoutTimeOrTheErrorText) {
  const std::string text = RecentDateText(kMarch2024);
  // Only month and year are looked for, because the day shown depends on the local time zone.
  EXPECT_NE(text.find("March"), std::string::npos) << text;
  EXPECT_NE(text.find("2024"), std::string::npos) << text;
  // A colon would mean that a time of day had slipped into the text.
  EXPECT_EQ(text.find(':'), std::string::npos) << text;
  EXPECT_LE(text.size(), 39u);
  EXPECT_EQ(RecentDateText(0xFFFFFFFFFFFFFFFFull), " ** err ** ");
}

TEST(RecentProjectListTest, AddingFollowsTheListsRules) {
  const std::string folder = DataFolder();
  // Longer than the 63 characters a row keeps, so the A and B added to it in the last case fall
  // outside the cut and both names become equal.
  const std::string longName = std::string(70, 'L');
  struct Case {
    const char *what;
    std::vector<std::string> before; // files opened before, oldest first ("-" marks a missing one)
    std::string added;
    std::vector<std::string> rows; // names, newest first
  } cases[] = {
      {"a first project", {}, "Boiler.prj", {"Boiler"}},
      {"re-opening moves the row to the front", {"Boiler.prj", "Chiller.prj"}, "Boiler.prj", {"Boiler", "Chiller"}},
      {"a name differing in case replaces the row", {"Boiler.prj", "Chiller.prj"}, "BOILER.prj",
       {"BOILER", "Chiller"}},
      {"a name differing in extension replaces the row", {"Boiler.prj", "Chiller.prj"}, "Boiler.bak",
       {"Boiler", "Chiller"}},
      {"another folder is another row", {"Boiler.prj"}, "sub/Boiler.prj", {"Boiler", "Boiler"}},
      {"a row whose file was missing is never matched", {"-Boiler.prj"}, "Boiler.prj",
       {"Boiler", "Boiler (missing)"}},
      {"a long name finds its own row", {longName + ".prj", "Chiller.prj"}, longName + ".prj",
       {longName.substr(0, 63), "Chiller"}},
      {"long names equal in their first 63 characters are one row", {longName + "A.prj"}, longName + "B.prj",
       {longName.substr(0, 63)}},
  };
  for (const Case &c : cases) {
    RecentProjectList list;
    // The earlier projects get times just below the added one's, rising by one tick, though the
    // order of the rows comes from the calls alone.
    FILETIME when = kMarch2024 - 1000;
    for (const std::string &name : c.before) {
      const bool missing = name[0] == '-';
      const std::string file = missing ? name.substr(1) : name;
      // The file has to be gone before Add, since a row settles whether its file exists when it is
      // made. Creating the file later leaves that row marked missing.
      if (missing)
        std::remove((folder + file).c_str());
      else
        MakeFile(file);
      list.Add(folder + file, when++);
    }
    // fopen creates no folders, and MakeFile passes over a failed open, so the subfolder must
    // exist before the file is made.
    std::filesystem::create_directories(folder + "sub");
    MakeFile(c.added);
    list.Add(folder + c.added, kMarch2024);
    EXPECT_EQ(Names(list), c.rows) << c.what;
    // The name may be cut to 63 characters, but the path may not: the one with 70 letters is kept
    // to its end.
    EXPECT_EQ(list.Row(0).path, folder + c.added) << c.what << ": the full path";
    EXPECT_EQ(list.Row(0).lastUsed, kMarch2024) << c.what;
    // The cases share one folder and reuse names, so each removes its files before the next
    // starts.
    for (const std::string &name : c.before)
      std::remove((folder + (name[0] == '-' ? name.substr(1) : name)).c_str());
    std::remove((folder + c.added).c_str());
  }
}

} // namespace
