#include "webviewer/VSFilesMgr.h"

#include "webviewer/PageFilesSetMgr.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSFixtures_test.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace pagegenfixtures;

// A page source of the pages the test adds, counting the pages it builds;
// every page has the version the test sets (0 as the local site's).
class CountingSource final : public ViewerSiteDEFS {
public:
  /// A page whose items show the points (a read-only one when the name
  /// starts with "ro:"), at the zoom (the revision its file set carries).
  void Add(const std::string &name, int32_t zoom, std::vector<std::string> points) {
    pages_[name] = {zoom, std::move(points)};
  }
  vPageDef *GetPage(const char *name) override {
    const auto found = pages_.find(name);
    if (found == pages_.end())
      return nullptr;
    ++built[name];
    std::vector<vPageItemDef *> items;
    for (const std::string &text : found->second.points) {
      const bool readOnly = text.rfind("ro:", 0) == 0;
      QNPointDef point = vstest::Point(text.c_str() + (readOnly ? 3 : 0));
      items.push_back(PointItem(kItemNumeric, PointCommon(point.Controller(), point.Comm(), point.Device(),
                                                          point.Point(), readOnly)));
    }
    auto *page = new vPageDef(PageOf(items, name));
    page->RevisionCount = found->second.zoom;
    return page;
  }
  int32_t GetPageVersion(const char *) override { return version; }
  const char *GetSiteName() override { return "The Site"; }

  int32_t version = 0;
  std::map<std::string, int> built;

private:
  struct Page {
    int32_t zoom;
    std::vector<std::string> points;
  };
  std::map<std::string, Page> pages_;
};

class VSFilesMgrTest : public ::testing::Test {
protected:
  VSFilesMgrTest()
      : source_(std::make_shared<CountingSource>()), pages_(CreatePageFilesSetMgr(source_)),
        files_(CreateVSFilesMgr(pages_.get())) {}

  ScopedPageSources templates_;
  std::shared_ptr<CountingSource> source_;
  std::unique_ptr<PageFilesSetMgr> pages_;
  std::unique_ptr<VSFilesMgr> files_;
};

TEST_F(VSFilesMgrTest, FilesAndTheirErrors) {
  source_->Add("Plant", 0, {"A.B.1.X"});
  source_->Add("Bare", 0, {});
  VSFilesRsp *r = files_->GetFile("Boiler", "page.html");
  EXPECT_FALSE(r->IsOK());
  EXPECT_STREQ(r->Text(), "Page(Boiler) not found");
  EXPECT_EQ(r->Data(), nullptr);
  EXPECT_EQ(r->Size(), 0);
  r = files_->GetFile("Bare", "page.js");
  EXPECT_FALSE(r->IsOK());
  EXPECT_STREQ(r->Text(), "get_file failed, (File Not Found)");
  r = files_->GetFile("Plant", "page.js");
  ASSERT_TRUE(r->IsOK());
  EXPECT_STREQ(r->Text(), "Success");
  EXPECT_EQ(r->Kind(), 2);
  ASSERT_GT(r->Size(), 0);
  EXPECT_NE(std::string(reinterpret_cast<const char *>(r->Data())).find("X"), std::string::npos);
  r = files_->GetFile("Plant", "page.css");
  EXPECT_TRUE(r->IsOK());
  EXPECT_EQ(r->Kind(), 4);
}

TEST_F(VSFilesMgrTest, ASetIsReusedOnlyWhileItsVersionIsThePages) {
  source_->Add("Zoomed", 100, {"A.B.1.X"});
  source_->Add("Plain", 0, {"A.B.1.X"});
  // A set carries the source's version of the page when it was built, not
  // the page's own counter: each page is built once while that stays.
  files_->GetFile("Zoomed", "page.html");
  files_->GetFile("Zoomed", "page.js");
  EXPECT_EQ(source_->built["Zoomed"], 1);
  files_->GetFile("Plain", "page.html");
  files_->GetFile("Plain", "page.js");
  files_->GetFile("Plain", "page.css");
  EXPECT_EQ(source_->built["Plain"], 1);
  // A new version of the source's pages makes both stale, once.
  source_->version = 100;
  files_->GetFile("Zoomed", "page.html");
  files_->GetFile("Zoomed", "page.css");
  EXPECT_EQ(source_->built["Zoomed"], 2);
  files_->GetFile("Plain", "page.html");
  files_->GetFile("Plain", "page.js");
  EXPECT_EQ(source_->built["Plain"], 2);
}

TEST_F(VSFilesMgrTest, WritablePointsComeFromTheNamedPagesOwnFile) {
  source_->Add("A", 0, {"A.B.1.X", "ro:A.B.1.Y"});
  source_->Add("B", 0, {"C.D.2.Z"});
  source_->Add("None", 0, {"ro:A.B.1.X"});
  EXPECT_TRUE(files_->IsWritable("A", vstest::Point("A.B.1.X")));
  EXPECT_FALSE(files_->IsWritable("A", vstest::Point("A.B.1.Y")));
  EXPECT_FALSE(files_->IsWritable("A", vstest::Point("C.D.2.Z")));
  // The empty token after the last comma gives the empty point.
  EXPECT_TRUE(files_->IsWritable("A", QNPointDef()));
  EXPECT_EQ(source_->built["A"], 1); // loaded once for the page
  // Another page reloads; a second call for it reuses what was loaded.
  EXPECT_TRUE(files_->IsWritable("B", vstest::Point("C.D.2.Z")));
  EXPECT_FALSE(files_->IsWritable("B", vstest::Point("A.B.1.X")));
  EXPECT_EQ(source_->built["B"], 1);
  EXPECT_FALSE(files_->IsWritable("None", vstest::Point("A.B.1.X")));
  EXPECT_FALSE(files_->IsWritable("None", QNPointDef()));
  EXPECT_FALSE(files_->IsWritable("Missing", QNPointDef()));
  // Back on A: loaded again from its cached set.
  EXPECT_TRUE(files_->IsWritable("A", vstest::Point("A.B.1.X")));
  EXPECT_EQ(source_->built["A"], 1);
}

} // namespace
