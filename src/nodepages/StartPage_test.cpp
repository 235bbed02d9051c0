// The start page over the recent-projects file of the data folder: the rows
// it shows, what it asks its owner to open, and the file it writes at
// shutdown.
#include "nodepages/NodePages.h"

#include "base/FileServices.h"
#include "base/FileTime.h"
#include "base/ProgramFolders.h"
#include "nodepages/NodePageFixtures_test.h"
#include "nodepagescore/RecentProjects.h"

#include <gtest/gtest.h>

#include <QHeaderView>

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using nodepages::RecordingOwner;

// Control ids of the page's list and button, given as plain numbers so that the test does not
// depend on the script's names.
constexpr int32_t kList = 1237;
constexpr int32_t kOpen = 1239;
// A FILETIME counts steps of 100 nanoseconds, so kUsed - 1 and kUsed - 2 below are distinct times
// for the file yet practically the same moment.
constexpr FILETIME kUsed = 133540000000000000; // March 2024

class StartPageTest : public nodepages::NodePageTest {
protected:
  void SetUp() override {
    // The page loads this file in its constructor, so one left by another test would show up as
    // rows.
    std::remove(RecentProjectsFilePath().c_str());
    // Only these two exist on disk. Gone.prj is never created, which makes it the missing project
    // of the tests.
    for (const char *name : {"Boiler.prj", "Chiller.prj"}) {
      const std::string path = DataFolder() + name;
      if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fputs("project", f);
        std::fclose(f);
      }
      // A fixed modification time makes the "Last Modified" column predictable.
      utimbuf times{1700000000, 1700000000};
      utime(path.c_str(), &times);
    }
  }
  void TearDown() override {
    // The page is a child form of the host, so it goes before the base class tears down.
    page.reset();
    std::remove(RecentProjectsFilePath().c_str());
    NodePageTest::TearDown();
  }

  /// The file with Boiler, the missing Gone and Chiller, in that order.
  void WriteThreeProjects() {
    const std::vector<uint8_t> bytes = RecentProjectEntryBytes(
        {{DataFolder() + "Boiler.prj", kUsed}, {DataFolder() + "Gone.prj", kUsed - 1}, {DataFolder() + "Chiller.prj", kUsed - 2}});
    ASSERT_TRUE(WriteWholeFile(RecentProjectsFilePath().c_str(), bytes.data(), bytes.size()));
  }

  // Call it after WriteThreeProjects, because the list is read only while the page is constructed.
  // Placing the page also fills and shows it.
  void Make() {
    page.reset(NewStartPageEditor(*host, owner));
    // The three pointers are views of one object that page alone owns; form and editor are invalid
    // once page is reset.
    form = dynamic_cast<Form *>(page.get());
    editor = dynamic_cast<StartPageEditor *>(page.get());
    ASSERT_NE(form, nullptr);
    ASSERT_NE(editor, nullptr);
    page->place(10, 20, 700, 500);
  }

  RecordingOwner owner;
  std::unique_ptr<AppPage> page;
  Form *form = nullptr;
  StartPageEditor *editor = nullptr;
};

TEST_F(StartPageTest, AFirstRunShowsNothingAndShutdownWritesTheOneProjectOpened) {
  Make();
  EXPECT_EQ(Rows(*form, kList), std::vector<std::string>{});
  auto *tree = dynamic_cast<QTreeWidget *>(harness.widget(*form, kList));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->columnCount(), 4);
  EXPECT_EQ(tree->headerItem()->text(0).trimmed().toStdString(), "Project Name");
  EXPECT_EQ(tree->headerItem()->text(3).trimmed().toStdString(), "Path");

  const std::string boiler = DataFolder() + "Boiler.prj";
  // A lower bound for the time the page will stamp on the entry, checked after the file is read
  // back.
  const FILETIME before = UtcFileTimeNow();
  editor->AddRecentProject(boiler.c_str());
  const std::vector<std::string> rows = Rows(*form, kList);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 7), "Boiler\t");
  EXPECT_NE(rows[0].find("\t" + RecentDateText(UtcFileTimeNow()) + "\t"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[0].substr(rows[0].rfind('\t') + 1), DataFolder());

  page->shutdown();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(RecentProjectsFilePath().c_str(), bytes));
  // A header of 16 bytes and one record of 264: 256 for the path and 8 for the time.
  ASSERT_EQ(bytes.size(), 16u + 264u);
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 16);
  // Compared byte for byte, so a change of the layout fails here even if writer and reader change
  // together.
  EXPECT_EQ(header, (std::vector<uint8_t>{101, 0, 0, 0, 101, 0, 0, 0, 12, 1, 0, 0, 1, 0, 0, 0}));
  const std::vector<RecentProjectEntry> back = ReadRecentProjectEntries(bytes.data(), bytes.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].path, boiler);
  EXPECT_GE(back[0].lastUsed, before);
  // The rest of the path field must be zero, not leftovers of memory.
  for (size_t i = 16 + boiler.size(); i < 16 + 256; ++i)
    ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(StartPageTest, ShowsTheRecentProjectsOfTheDataFolderInTheirOrder) {
  WriteThreeProjects();
  Make();
  const std::string used0 = RecentDateText(kUsed), used1 = RecentDateText(kUsed - 1);
  // Unix time counts from 1970 and FILETIME from 1601, 11644473600 seconds earlier. The sum,
  // 13344473600 seconds, times ten million gives the 100-nanosecond steps.
  const std::string modified = RecentDateText(FILETIME(1700000000 + 11644473600ULL) * 10000000ULL);
  // The rows keep the order of the file, and a missing project stays listed with texts in place of
  // its date and folder.
  EXPECT_EQ(Rows(*form, kList), (std::vector<std::string>{
                                    "Boiler\t" + used0 + "\t" + modified + "\t" + DataFolder(),
                                    "Gone\t" + used1 + "\tunknown\tfile not found",
                                    "Chiller\t" + RecentDateText(kUsed - 2) + "\t" + modified + "\t" + DataFolder(),
                                }));
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("start_page")));
}

TEST_F(StartPageTest, OpensTheChosenRowThroughItsOwnerAndNeverAddsItItself) {
  WriteThreeProjects();
  Make();
  const std::vector<std::string> rows = Rows(*form, kList);
  // The cases share one page and run in order; the one with nothing selected has to come first,
  // since a chosen row stays chosen.
  struct Case {
    const char *what;
    std::function<bool()> act;
    std::vector<std::string> opened;
  } cases[] = {
      {"the button with nothing selected", [&] { return harness.press(*form, kOpen); }, {}},
      {"the button after choosing a row",
       [&] { return ClickRow(*form, kList, 2) && harness.press(*form, kOpen); },
       {DataFolder() + "Chiller.prj"}},
      {"a missing project opens all the same",
       [&] { return ClickRow(*form, kList, 1) && harness.press(*form, kOpen); },
       {DataFolder() + "Gone.prj"}},
      {"a double-click on a row", [&] { return ClickRow(*form, kList, 0, true); },
       {DataFolder() + "Boiler.prj"}},
  };
  for (const Case &c : cases) {
    // The recorder collects over its whole life, so it is emptied before each action.
    owner.opened.clear();
    ASSERT_TRUE(c.act()) << c.what;
    EXPECT_EQ(owner.opened, c.opened) << c.what;
    EXPECT_EQ(Rows(*form, kList), rows) << c.what << ": the page adds nothing itself";
  }

  // Refilling the list forgets the row chosen: the button then opens nothing
  // rather than what came to stand in that row.
  ASSERT_TRUE(ClickRow(*form, kList, 2));
  // Chiller moves to the front, so row 2 now holds Gone. A selection kept by its number would open
  // the wrong project.
  editor->AddRecentProject((DataFolder() + "Chiller.prj").c_str());
  owner.opened.clear();
  ASSERT_TRUE(harness.press(*form, kOpen));
  EXPECT_EQ(owner.opened, std::vector<std::string>{});
  // Showing the page again refills it as well, so a row has to be clicked anew before placing is
  // tested.
  page->hide();
  page->show();
  ASSERT_TRUE(ClickRow(*form, kList, 0));
  page->place(0, 0, 500, 400);
  ASSERT_TRUE(harness.press(*form, kOpen));
  EXPECT_EQ(owner.opened, std::vector<std::string>{}) << "placing refills the list too";
}

TEST_F(StartPageTest, ReopeningMovesTheRowToTheFrontWithTodaysDate) {
  WriteThreeProjects();
  Make();
  editor->AddRecentProject((DataFolder() + "Chiller.prj").c_str());
  const std::vector<std::string> rows = Rows(*form, kList);
  ASSERT_EQ(rows.size(), 3u);
  // "Chiller" and its tab take 8 characters, so the search from position 8 finds the tab that ends
  // the date.
  EXPECT_EQ(rows[0].substr(0, rows[0].find('\t', 8) + 1), "Chiller\t" + RecentDateText(UtcFileTimeNow()) + "\t");
  EXPECT_EQ(rows[1].substr(0, 7), "Boiler\t");
  EXPECT_EQ(rows[2].substr(0, 5), "Gone\t");
  page->shutdown();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(RecentProjectsFilePath().c_str(), bytes));
  const std::vector<RecentProjectEntry> back = ReadRecentProjectEntries(bytes.data(), bytes.size());
  // Still three: adding a known path moves its entry instead of making a second one.
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].path, DataFolder() + "Chiller.prj");
  // Only the reopened project gets a new time; the others keep the one from the file.
  EXPECT_EQ(back[1].lastUsed, kUsed);
  EXPECT_EQ(back[2].path, DataFolder() + "Gone.prj");
}

TEST_F(StartPageTest, TheListFollowsThePagesSizeAndTheButtonItsBottom) {
  Make();
  page->place(0, 0, 900, 700);
  const QRect list = harness.geometry(*form, kList), button = harness.geometry(*form, kOpen);
  page->place(0, 0, 1100, 900);
  // The page takes 2 off the width and 10 off the height it is given, which cancels out in a
  // difference: 1100 - 900 and 900 - 700 both leave 200.
  EXPECT_EQ(harness.geometry(*form, kList).width() - list.width(), 200);
  EXPECT_EQ(harness.geometry(*form, kList).height() - list.height(), 200);
  EXPECT_EQ(harness.geometry(*form, kOpen).top() - button.top(), 200);
  // The button is anchored to the bottom alone, so widening the page must not shift it.
  EXPECT_EQ(harness.geometry(*form, kOpen).left(), button.left());
}

} // namespace
