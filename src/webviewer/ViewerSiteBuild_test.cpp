/*
 * Checks the building of site pages, page versions and whole hosted sites against small projects
 * made in memory. The first group works on single pages from CreatePageDef and needs no open
 * project. The second opens a VSTestProject, fills its pages through the Add helpers and reads the
 * result of BuildViewerSiteDef. The project object has to be alive before a page is added, because
 * pages, images and the builder go through theProjectMgr.
 */
#include "webviewer/ViewerSiteBuild.h"

#include "base/Blob.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "base/RecordBytes_test.h"
#include "base/pStreamRecord.h"
#include "pages/PointItemDef.h"
#include "project/ControllerDef.h"
#include "project/SiteConnectionOf.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSFixtures_test.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ViewerSiteBuild, TheSitePageCopiesTheHeaderAndTheItemsInOrder) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Lobby");
  page->SetTitle("Entrance");
  page->SetScale(1.25);
  page->SetViewWidth(800);
  page->SetViewHeight(600);
  page->SetBackColor(1, 2, 3);
  page->SetBackgroundImage("back.png", "PNG!", 4, 2);
  // The index -1 appends, so the insertion order here is the order expected of the site page
  // below.
  page->InsertItem(RefHolder<PageItemDef>(new TextItemDef(page.get(), 1, 2, 30, 40, 12, false, "first")), -1);
  page->InsertItem(RefHolder<PageItemDef>(new ImgItemDef(page.get(), 5, 6, 7, 8)), -1);
  page->InsertItem(RefHolder<PageItemDef>(new TextItemDef(page.get(), 9, 9, 9, 9, 10, true, "third")), -1);

  const std::unique_ptr<vPageDef> site = BuildViewerSitePage(*page);
  ASSERT_TRUE(site);
  EXPECT_STREQ(site->Name, "Lobby");
  EXPECT_STREQ(site->Title, "Entrance");
  EXPECT_DOUBLE_EQ(site->Scale, 1.25);
  EXPECT_EQ(site->ViewWidth, 800);
  EXPECT_EQ(site->ViewHeight, 600);
  // Packs the three colour parts into one number, 1 * 100 + 2 * 10 + 3 = 123, so that a swapped
  // part shows as well as a wrong one.
  EXPECT_EQ(site->Red * 100 + site->Green * 10 + site->Blue, 123);
  EXPECT_STREQ(site->BackgroundImageName, "back.png");
  EXPECT_EQ(site->BackgroundImageKind, 2);
  ASSERT_TRUE(site->BackgroundImage);
  EXPECT_EQ(site->BackgroundImage->Size(), 4);
  ASSERT_EQ(site->ItemCount(), 3);
  // The two kinds differ, 1 for the text item and 7 for the image item, so a wrong order fails
  // here before the text of the third item is looked at.
  EXPECT_EQ(site->Item(0)->Kind, 1);
  EXPECT_EQ(site->Item(1)->Kind, 7);
  EXPECT_STREQ(dynamic_cast<vTextItemDef *>(site->Item(2))->Text, "third");
  // The site page's items are its own: the project page's stay as they are.
  site->Item(0)->X = 99;
  EXPECT_EQ(page->Item(0)->GetVDef().X, 1);
}

TEST(ViewerSiteBuild, ThePageVersionStaysWhileThePageDoesAndMovesWithEveryChange) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Lobby");
  page->SetBackgroundImage("back.png", "PNG!", 4, 2);
  int32_t version = ViewerSitePageVersion(*page);
  EXPECT_EQ(ViewerSitePageVersion(*page), version);
  RefHolder<PageDef> twin = CreatePageDef(nullptr, "Lobby");
  twin->SetBackgroundImage("back.png", "PNG!", 4, 2);
  // The twin has the same name and went through the same calls, so a version made from the name or
  // the edit count alone would be equal here.
  EXPECT_NE(ViewerSitePageVersion(*twin), version) << "another page of the same name and edits";
  // The changes add up on one page and run in this order. The last two depend on it: "image"
  // changes the bytes under an unchanged name, and "image name" then changes the name over
  // unchanged bytes.
  const std::vector<std::pair<const char *, std::function<void()>>> changes = {
      {"item", [&] { page->InsertItem(RefHolder<PageItemDef>(new ImgItemDef(page.get(), 5, 6, 7, 8)), -1); }},
      {"name", [&] { page->SetName("Hall"); }},
      {"title", [&] { page->SetTitle("Entrance"); }},
      {"scale", [&] { page->SetScale(1.25); }},
      {"view", [&] { page->SetViewWidth(800); }},
      {"size", [&] { page->SetSize(640, 480); }},
      {"order", [&] {
         page->InsertItem(RefHolder<PageItemDef>(new ImgItemDef(page.get(), 1, 1, 2, 2)), -1);
         // The insertion just above is a change of its own. Taking the version again after it
         // makes the loop's comparison depend on the move alone.
         version = ViewerSitePageVersion(*page);
         // The page holds two items by now, one from the "item" step and the one just inserted, so
         // this moves the second to the front and really alters the order.
         page->MoveItem(page->Item(1), 0);
       }},
      {"colour", [&] { page->SetBackColor(1, 2, 3); }},
      {"image", [&] { page->SetBackgroundImage("back.png", "GIF!", 4, 2); }},
      {"image name", [&] { page->SetBackgroundImage("front.png", "GIF!", 4, 2); }},
  };
  for (const auto &[what, change] : changes) {
    change();
    const int32_t now = ViewerSitePageVersion(*page);
    EXPECT_NE(now, version) << what;
    // A second reading without a change between must agree, which shows that asking for the
    // version does not itself move it.
    EXPECT_EQ(ViewerSitePageVersion(*page), now) << what;
    version = now;
  }
}

TEST(ViewerSiteBuild, AnEmptyPageGivesAnEmptySitePage) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Empty");
  const std::unique_ptr<vPageDef> site = BuildViewerSitePage(*page);
  EXPECT_EQ(site->ItemCount(), 0);
  EXPECT_STREQ(site->Name, "Empty");
}

} // namespace

// ------------------------------------------------------------ hosted site

namespace {

// A point item of the kind on the project page, showing a point of the controller.
void AddPointItem(PageDef &page, int32_t kind, const char *controller) {
  // The fixture picks the definition class for the kind, and the casts below find the item class
  // that goes with it.
  std::unique_ptr<vPageItemDef> def(
      pagegenfixtures::PointItem(kind, pagegenfixtures::PointCommon(controller, "Bus", "1", "P")));
  RefHolder<PageItemDef> item;
  if (auto *analog = dynamic_cast<vAnalogItemDef *>(def.get()))
    item.reset(new AnalogItemDef(&page, *analog));
  else if (auto *digital = dynamic_cast<vDigitalItemDef *>(def.get()))
    item.reset(new DigitalItemDef(&page, *digital));
  else if (auto *text = dynamic_cast<vDnyTextItemDef *>(def.get()))
    item.reset(new DnyTextItemDef(&page, *text));
  else if (auto *image = dynamic_cast<vDigitalImgItemDef *>(def.get()))
    item.reset(new DigitalImgItemDef(&page, *image));
  // A kind of some other class leaves the item null. The assertion then returns from this helper
  // alone, so the calling test is marked as failed but runs on.
  ASSERT_TRUE(item) << kind;
  page.InsertItem(item, -1);
}

void AddLink(PageDef &page, const char *target) {
  page.InsertItem(RefHolder<PageItemDef>(new LinkItemDef(&page, 1, 1, 10, 10, target, target)), -1);
}

void AddGraph(PageDef &page, const char *controller) {
  vHistGraphItemDef def(1, 1, 100, 100);
  // A null controller makes a graph without curves, the case in which the builder has no first
  // curve to read.
  if (controller)
    def.Curves.push_back(pagegenfixtures::PointCommon(controller, "Bus", "1", "P"));
  page.InsertItem(RefHolder<PageItemDef>(new GraphItemDef(&page, def)), -1);
}

// Takes over the list it is given, so a caller can pass the result of PageNames() and its like
// directly.
std::vector<std::string> Names(MutableNameList *list) {
  std::unique_ptr<MutableNameList> owned(list);
  std::vector<std::string> names;
  for (int32_t i = 0; i < owned->Count(); ++i)
    names.emplace_back(owned->Name(i));
  return names;
}

std::vector<uint8_t> SiteBytes(const vSiteDef &site) {
  return RecordBytes([&](pStreamW &p) { site.Write(p); });
}

TEST(BuildViewerSiteDef, LinkedPagesTheirConnectionsAndTheImages) {
  vstest::VSTestProject project({"C1", "C2", "C3", "C4"});
  PageDef *home = theProjectMgr->NewPage("Home");
  PageDef *other = theProjectMgr->NewPage("Other");
  PageDef *unlinked = theProjectMgr->NewPage("Unlinked");
  AddLink(*home, "Other");
  // The link back to Home closes a circle, and the expected names below hold Home just once.
  AddLink(*other, "Home");
  // No page has this name, so the link must add nothing to the site.
  AddLink(*other, "Nowhere");
  AddPointItem(*home, kItemNumeric, "C1");
  AddPointItem(*other, kItemLED, "C1"); // the same controller on another page
  AddPointItem(*other, kItemGauge, "Ghost"); // not in the project
  // These kinds show a point but are not among those ItemController picks. All of them use C2, so
  // one kind taken by mistake would bring C2 into the connections.
  for (int32_t kind : {kItemOnOffSwitch, kItemValve, kItemSpinner, kItemAlarm, kItemCustomDigital})
    AddPointItem(*other, kind, "C2");
  AddGraph(*other, nullptr);
  AddGraph(*home, "C3");
  AddPointItem(*other, kItemDnyText, "C4");
  // The kind would count, but no link leads to this page. C2 must therefore stay out for this
  // reason too.
  AddPointItem(*unlinked, kItemNumeric, "C2");
  theProjectMgr->SetBlob("IMG.png", CreateBlobCopy("PNG", 3));
  // An image item shows it, so the project keeps it.
  vImgItemDef image(1, 1, 10, 10);
  std::strcpy(image.BlobName, "IMG.png");
  home->InsertItem(RefHolder<PageItemDef>(new ImgItemDef(home, image)), -1);

  const FILETIME before = UtcFileTimeNow();
  const std::unique_ptr<vSiteDef> site = BuildViewerSiteDef("Home");
  const FILETIME after = UtcFileTimeNow();
  ASSERT_TRUE(site);
  EXPECT_EQ(Names(site->PageNames()), (std::vector<std::string>{"Home", "Other"}));
  // The order follows the pages and then their items. Home gives C1 and C3; on Other, C1 is known
  // already, Ghost is not found, the C2 items and the empty graph do not count, and C4 comes last.
  EXPECT_EQ(Names(site->ConnectionNames()), (std::vector<std::string>{"C1", "C3", "C4"}));
  for (const vSiteConnection &connection : site->Connections) {
    ControllerDef *controller = theProjectMgr->GetController(theProjectMgr->FindController(connection.name));
    const vSiteConnection expected = SiteConnectionOf(*controller);
    EXPECT_EQ(RecordBytes([&](pStreamW &p) { connection.Write(p); }),
              RecordBytes([&](pStreamW &p) { expected.Write(p); }));
  }
  EXPECT_EQ(Names(site->ImageNames()), (std::vector<std::string>{"IMG.png"}));
  ASSERT_TRUE(site->Image("IMG.png"));
  EXPECT_NE(site->Image("IMG.png"), theProjectMgr->GetBlob("IMG.png")); // a copy
  EXPECT_EQ(std::string(reinterpret_cast<char *>(site->Image("IMG.png")->Data()), 3), "PNG");
  // The build stamp: the low half of the UTC FILETIME (it wraps every ~7 minutes).
  const uint32_t stamp = static_cast<uint32_t>(site->Header().id);
  // Unsigned differences from the start stay right when the low half wraps. With before at
  // 0xFFFFFFF0, the stamp at 0x10 and after at 0x20, this compares 0x20 with 0x30, where comparing
  // the stamps themselves would fail.
  EXPECT_LE(stamp - FileTimeLow(before), FileTimeLow(after) - FileTimeLow(before));
  EXPECT_EQ(site->Page("Other")->ItemCount(), other->ItemCount());

  // Written and read back, the site is the same.
  const std::vector<uint8_t> bytes = SiteBytes(*site);
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  vSiteDef read(parent);
  EXPECT_TRUE(read.Complete());
  // Comparing the written bytes covers every field the record holds without naming them one by
  // one.
  EXPECT_EQ(SiteBytes(read), bytes);
}

TEST(BuildViewerSiteDef, AnUnknownHomePageGivesAnEmptySite) {
  vstest::VSTestProject project({"C1"});
  // The project is open but has no such page, so this goes through the name lookup and not through
  // the early return for a missing project.
  const std::unique_ptr<vSiteDef> site = BuildViewerSiteDef("Nowhere");
  EXPECT_TRUE(site->Pages.empty());
  EXPECT_TRUE(site->Connections.empty());
}

} // namespace
