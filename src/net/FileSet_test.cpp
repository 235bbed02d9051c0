/*
 * Runs file sets over temporary folders and compares their answers with what was written there.
 * The cases cover loading with kinds and sizes, names that are not in the set, reloading after a
 * change, and readers running beside a writer. Tests that change a file also move its write time
 * with Touch, because GetFile reloads only when that time differs from the stored one.
 */
#include "net/FileSet.h"

#include "base/NameList.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives the file a last-write time of its own, so a change is seen whatever
// the clock's resolution.
void Touch(const TempFolder &folder, const std::string &name, int seconds) {
  std::filesystem::last_write_time(folder / name,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

TEST(FileSet, LoadsEveryFileWithItsKind) {
  TempFolder folder;
  // The length is given because the text holds zero bytes, at which a plain literal would end.
  std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  folder.Write("index.html", "<html></html>");
  folder.Write("data.json", "{}");
  folder.Write("style.css", "a{}");
  folder.Write("logo.png", png);
  folder.Write("readme", "");
  // A file in a subfolder must not show up in the list below.
  folder.Write("sub/inner.htm", "no");
  std::unique_ptr<FileSet> set(CreateFileSet(folder.Path().c_str()));
  EXPECT_EQ(set->GetId(), 101);
  std::unique_ptr<MutableNameList> names(set->GetNames());
  std::vector<std::string> listed;
  for (int32_t i = 0; i < names->Count(); ++i)
    listed.push_back(names->Name(i));
  EXPECT_EQ(listed, (std::vector<std::string>{"data.json", "index.html", "logo.png", "readme", "style.css"}));

  struct Case {
    const char *name;
    std::string content;
    int32_t kind;
  } cases[] = {{"index.html", "<html></html>", 1}, {"data.json", "{}", 2}, // ".js" occurs in the name
               {"style.css", "a{}", 4},            {"logo.png", png, 101},  {"readme", "", 0}};
  for (const Case &c : cases) {
    FileLookup found = set->GetFile(c.name);
    EXPECT_EQ(found.status, 0) << c.name;
    EXPECT_EQ(found.message, "") << c.name;
    EXPECT_EQ(found.kind, c.kind) << c.name;
    ASSERT_EQ(found.size, static_cast<int32_t>(c.content.size()) + 1) << c.name;
    EXPECT_EQ(std::string(found.data, c.content.size()), c.content) << c.name;
    if (c.kind < 100) {
      EXPECT_EQ(found.data[c.content.size()], 0) << c.name;
    }
  }
}

// The file behind "../secret.txt" does exist on disk, so this shows that a name is looked up in
// the set and not opened as a path.
TEST(FileSet, NamesOutsideTheSetAreNotFound) {
  TempFolder folder;
  folder.Write("pages/index.htm", "x");
  folder.Write("secret.txt", "s");
  std::unique_ptr<FileSet> set(CreateFileSet((folder.Path() + "pages/").c_str()));
  for (const char *name : {"missing.htm", "../secret.txt", "/etc/passwd", "", "index.htm/", "INDEX.htm"}) {
    FileLookup found = set->GetFile(name);
    EXPECT_EQ(found.status, 1) << name;
    EXPECT_EQ(found.message, "File Not Found") << name;
    EXPECT_STREQ(found.data, "") << name;
    EXPECT_EQ(found.size, 0) << name;
    EXPECT_EQ(found.kind, 0) << name;
  }
  EXPECT_EQ(set->GetFile(nullptr).status, 1);
}

TEST(FileSet, ChangedFilesAreReadAgainNewOnesNever) {
  TempFolder folder;
  folder.Write("a.js", "old");
  std::unique_ptr<FileSet> set(CreateFileSet(folder.Path().c_str()));
  FileLookup before = set->GetFile("a.js");
  folder.Write("a.js", "new content");
  Touch(folder, "a.js", 5);
  folder.Write("b.js", "late");
  FileLookup after = set->GetFile("a.js");
  EXPECT_EQ(std::string(after.data), "new content");
  // 11 characters and the zero byte.
  EXPECT_EQ(after.size, 12);
  EXPECT_EQ(std::string(before.data), "old"); // still held by the earlier answer
  EXPECT_EQ(set->GetFile("b.js").status, 1);
  // A file that went away keeps its last content.
  std::filesystem::remove(folder / "a.js");
  // The reload fails here, which leaves the stored entry as it was.
  EXPECT_EQ(std::string(set->GetFile("a.js").data), "new content");
}

TEST(FileSet, ReadersWhileAFileIsReloaded) {
  TempFolder folder;
  const std::string a(5000, 'a'), b(7000, 'b');
  folder.Write("page.htm", a);
  std::unique_ptr<FileSet> set(CreateFileSet(folder.Path().c_str()));
  // Declared after the set, so the threads are joined before the set is deleted, even on an early
  // exit.
  std::vector<std::jthread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        FileLookup found = set->GetFile("page.htm");
        // The size counts the added zero byte, so it is at least 1 for a found file and the
        // subtraction cannot go below zero.
        std::string content(found.data, static_cast<size_t>(found.size - 1));
        // One version (possibly caught while the writer was at it), never
        // freed or mixed bytes.
        EXPECT_EQ(content.find_first_not_of(content.empty() ? 'a' : content[0]), std::string::npos);
      }
    });
  for (int i = 0; i < 40; ++i) {
    folder.Write("page.htm", i % 2 ? a : b);
    // Each round sets a later time than the one before, so each rewrite is noticed.
    Touch(folder, "page.htm", i + 1);
    set->GetFile("page.htm");
  }
  // All threads are told to stop before the first join, so they wind down together.
  for (std::jthread &t : readers)
    t.request_stop();
  for (std::jthread &t : readers)
    t.join();
}

} // namespace
