/*
 * Tests how a project handles its pages: naming, copying, links between pages, the images they
 * show, the point formats they take over, and the files they go to and come from. The usual path
 * is to build a project in memory with the small helpers below, write it or one page under the
 * fixture's dir, read that back, and compare item definitions or ProjectImage, the bytes of the
 * whole project. Where the changed flag matters, a save comes first, so that IsChanged speaks only
 * of the step after it. Damaged and old files are put together record by record, or patched byte
 * by byte, and must give an error and leave the project as it was.
 */
#include "project/ProjectMgr.h"

#include "ProjectFileTestKit_test.h"
#include "pages/HistTimeWindow.h"
#include "pages/LegacyPageFixtures_test.h"
#include "base/NameList.h"
#include "blocks/AVFncBlkDef.h"
#include "pages/PageFile.h"
#include "pages/vPageDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace projectfilekit;

namespace {

RefHolder<ProjectMgr> NewPagesProject() { return RefHolder<ProjectMgr>(CreateProjectMgr()); }

// The item is made for the page but not yet put on it; the caller still has to insert it. The
// target fills both text arguments, and the tests read it back as LinkTarget.
RefHolder<PageItemDef> Link(PageDef *page, const char *target) {
  return RefHolder<PageItemDef>(new LinkItemDef(page, 0, 0, 10, 10, target, target));
}

// Only names the image. The project has to be given bytes under that name with SetBlob, or the
// item points at nothing.
RefHolder<PageItemDef> Image(PageDef *page, const char *name) {
  RefHolder<PageItemDef> item(new ImgItemDef(page, 0, 0, 10, 10));
  SafeStrCopy(static_cast<ImgItemDef &>(*item).GetVDef().BlobName, name, vImgItemDef::kTextSize);
  return item;
}

// The names have to be in the definition before the item is built from it. Either one counts as
// showing an image, which the tests below rely on.
RefHolder<PageItemDef> Custom(PageDef *page, const char *first, const char *second) {
  vDigitalImgItemDef def(0, 0, 10, 10, kItemCustomDigital, vItemCommon());
  SafeStrCopy(def.FirstImageName, first, vPageItemDef::kTextSize);
  SafeStrCopy(def.SecondImageName, second, vPageItemDef::kTextSize);
  return RefHolder<PageItemDef>(new DigitalImgItemDef(page, def));
}

// Copies the names into strings, so the result outlives the list and can be compared as a whole,
// order included.
std::vector<std::string> Names(const NameList &list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i)
    names.emplace_back(list.Name(i));
  return names;
}

std::vector<std::string> BlobNames(ProjectMgr &project) {
  // The caller owns the list GetBlobNames returns. It is freed at the end of this function, after
  // Names has copied the strings out.
  std::unique_ptr<MutableNameList> names(project.GetBlobNames());
  return Names(*names);
}

// A viewer page file as the main window exports it: record 0 of the given
// version holding a viewer page record and, from 101, named images.
Bytes ViewerPageFile(uint32_t version, const vPageDef &page,
                     const std::vector<std::pair<std::string, std::string>> &images) {
  return Record(0, version, [&](pStreamW &top) {
    page.Write(top);
    // A version 100 record ends right after the page, so not even a count of zero may follow.
    if (version <= 100)
      return;
    // The count goes first, then each image as its name followed by its bytes.
    top.PutInt32(static_cast<int32_t>(images.size()));
    for (const auto &[name, bytes] : images) {
      top.PutString(name.c_str());
      RefHolder<Blob> blob(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
      top.PutBlob(blob.get());
    }
  });
}

} // namespace

// MakeUniquePageName works on the caller's buffer: it cuts the digits off the end of the text and
// returns the name with a number that is free. "Page5" leaves "Page" in the buffer and gives
// "Page7", because Page5 and Page6 are taken.
TEST_F(ProjectFiles, UniquePageNames) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  for (const char *name : {"Page5", "Page6", "Overview", "P2147483647"})
    project->NewPage(name);
  struct Case {
    const char *text;
    const char *unique;
    const char *textAfter;
  };
  // A free name without digits stays as it is, while one with digits is counted up even when free:
  // "Fresh9" gives "Fresh10". A taken name without digits starts at 2. The number may pass the
  // largest int32_t, as 2147483648 shows, and a text of digits only leaves an empty buffer.
  const Case cases[] = {
      {"Page5", "Page7", "Page"},
      {"Overview", "Overview2", "Overview"},
      {"Fresh", "Fresh", "Fresh"},
      {"Fresh9", "Fresh10", "Fresh"},
      {"P2147483647", "P2147483648", "P"},
      {"", "", ""},
      {"42", "43", ""},
  };
  for (const Case &c : cases) {
    // Each case needs its own writable copy, since the call shortens the text it is given.
    char text[256];
    SafeStrCopy(text, c.text, sizeof text);
    EXPECT_STREQ(project->MakeUniquePageName(text), c.unique) << c.text;
    EXPECT_STREQ(text, c.textAfter) << c.text;
  }
  // At most 98 characters of the text are used.
  char text[256];
  SafeStrCopy(text, std::string(200, 'x').c_str(), sizeof text);
  // No page has this name and it ends in no digit, so nothing is appended and the length shows the
  // cut alone: 200 characters in, 98 out.
  EXPECT_EQ(std::string(project->MakeUniquePageName(text)), std::string(98, 'x'));
}

// The links form loops, A to B to A and B to C to B, so the collecting must notice pages it
// already has or it would not end.
TEST_F(ProjectFiles, LinkedPagesAreCollectedOnceAndRenamed) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *a = project->NewPage("A");
  PageDef *b = project->NewPage("B");
  PageDef *c = project->NewPage("C");
  project->NewPage("Alone");
  // The -1 appends, so items keep the order of these calls: on b, item 0 links to A and item 1 to
  // C; on c, item 1 links to B.
  a->InsertItem(Link(a, "B"), -1);
  b->InsertItem(Link(b, "A"), -1);
  b->InsertItem(Link(b, "C"), -1);
  c->InsertItem(Link(c, "Missing"), -1);
  c->InsertItem(Link(c, "B"), -1);

  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  project->CollectLinkedPages("A", list.get());
  // The start page is in the list itself. "Missing" is not, as no page has that name, and neither
  // is "Alone", which nothing links to.
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"A", "B", "C"}));
  list.reset(CreateMutableNameList());
  // Starting from a name without a page gives an empty list, although a link on C uses that name.
  project->CollectLinkedPages("Missing", list.get());
  EXPECT_EQ(list->Count(), 0);

  const char *error = nullptr;
  // Saving clears the changed flag; without it the check after the renaming would say nothing,
  // because adding the pages had already changed the project.
  ASSERT_TRUE(project->SaveAs((dir / "links.prj").c_str(), &error));
  project->RenamePageLinks("B", "Boiler");
  EXPECT_FALSE(project->IsChanged());
  // Both links to B follow the new name, on whichever page they are, and the link to C stays.
  EXPECT_STREQ(static_cast<LinkItemDef *>(a->Item(0))->GetVDef().LinkTarget, "Boiler");
  EXPECT_STREQ(static_cast<LinkItemDef *>(c->Item(1))->GetVDef().LinkTarget, "Boiler");
  EXPECT_STREQ(static_cast<LinkItemDef *>(b->Item(1))->GetVDef().LinkTarget, "C");
  // No link targets X, so this call has nothing to rename. The next one reaches b's second link
  // and cuts the 300 characters to the 255 that the target holds.
  project->RenamePageLinks("X", std::string(300, 'y').c_str());
  project->RenamePageLinks("C", std::string(300, 'y').c_str());
  EXPECT_EQ(std::strlen(static_cast<LinkItemDef *>(b->Item(1))->GetVDef().LinkTarget), 255u);
}

// An image lives as long as an item shows it. Items that go away or change to another image take
// the old one with them, unless another item still shows it.
TEST_F(ProjectFiles, ImagesNobodyShowsAreDropped) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *page = project->NewPage("Main");
  // Each image gets five bytes, the start of its own name. The content does not matter here, only
  // whether the image is there.
  for (const char *name : {"a.png", "b.png", "c.png", "d.png", "unused.png"})
    project->SetBlob(name, CreateBlobCopy(name, 5));
  page->InsertItem(Image(page, "a.png"), -1);
  page->InsertItem(Custom(page, "b.png", "c.png"), -1);
  page->InsertItem(Image(page, "d.png"), -1);

  // Blank and null names are refused with false, the same answer as for an image still in use.
  EXPECT_FALSE(project->DropBlobIfUnused(""));
  EXPECT_FALSE(project->DropBlobIfUnused(nullptr));
  EXPECT_FALSE(project->DropBlobIfUnused("c.png")); // the custom item's second image
  // True means no item shows the name; it does not mean that an image was there to drop.
  EXPECT_TRUE(project->DropBlobIfUnused("not-there.png"));
  // No call in this test asks for unused.png to be dropped, yet it is gone from the list and can
  // no longer be fetched.
  EXPECT_EQ(BlobNames(*project), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
  EXPECT_EQ(project->GetBlob("unused.png"), nullptr);

  // The last item showing d.png goes: so does the image.
  page->RemoveItem(2);
  EXPECT_EQ(BlobNames(*project), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(project->GetBlob("d.png"), nullptr);

  // Replacing: a blank old name changes nothing.
  vImgItemDef replacement(0, 0, 1, 1);
  // Name, path and kind are what the replaced item must take over; all three are checked below.
  SafeStrCopy(replacement.BlobName, "new.png", vImgItemDef::kTextSize);
  SafeStrCopy(replacement.Path, "/pictures/new.png", vImgItemDef::kTextSize);
  replacement.ImageKind = 2;
  // Comparing the whole project's bytes also catches a change to an item or image that the test
  // does not look at by name.
  const Bytes before = ProjectImage(*project);
  EXPECT_TRUE(project->ReplaceImageItems("", replacement));
  EXPECT_TRUE(project->ReplaceImageItems(nullptr, replacement));
  EXPECT_EQ(ProjectImage(*project), before);

  project->SetBlob("new.png", CreateBlobCopy("new", 3));
  // Page item 0 was the only one showing a.png, so the replacement also removes that image and the
  // call returns true.
  EXPECT_TRUE(project->ReplaceImageItems("a.png", replacement));
  const auto &shown = static_cast<ImgItemDef *>(page->Item(0))->GetVDef();
  EXPECT_STREQ(shown.BlobName, "new.png");
  EXPECT_STREQ(shown.Path, "/pictures/new.png");
  EXPECT_EQ(shown.ImageKind, 2);
  EXPECT_EQ(project->GetBlob("a.png"), nullptr);

  // The custom item's images: each of the two follows its own counterpart.
  vDigitalImgItemDef pair(0, 0, 1, 1, kItemCustomDigital, vItemCommon());
  // Both halves of the pair are filled, so a replacement that touched the wrong half would show up
  // in the checks.
  SafeStrCopy(pair.FirstImageName, "first.png", vPageItemDef::kTextSize);
  SafeStrCopy(pair.SecondImageName, "second.png", vPageItemDef::kTextSize);
  pair.FirstImageKind = 3;
  pair.SecondImageKind = 4;
  EXPECT_TRUE(project->ReplaceCustomItemImages("", pair));
  // Only the second name of the item is c.png. It takes second.png and kind 4, while the first
  // stays b.png although the pair offers first.png.
  EXPECT_TRUE(project->ReplaceCustomItemImages("c.png", pair));
  const auto &custom = static_cast<DigitalImgItemDef *>(page->Item(1))->GetVDef();
  EXPECT_STREQ(custom.FirstImageName, "b.png");
  EXPECT_STREQ(custom.SecondImageName, "second.png");
  EXPECT_EQ(custom.SecondImageKind, 4);
  EXPECT_EQ(project->GetBlob("c.png"), nullptr);
  // An image another item still shows is replaced on this one but kept.
  page->InsertItem(Image(page, "b.png"), -1);
  // False goes with the old image staying in the project: the image item just added still shows
  // b.png.
  EXPECT_FALSE(project->ReplaceCustomItemImages("b.png", pair));
  EXPECT_NE(project->GetBlob("b.png"), nullptr);
}

// Copying a page must mark the project changed, and calls with an index out of range must do
// nothing at all.
TEST_F(ProjectFiles, PagesCopiedAndIndexesChecked) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *main = project->NewPage("Main");
  // One item of each kind from 1 to 22, so kind n sits at index n - 1.
  for (int32_t kind = 1; kind <= 22; ++kind)
    main->InsertItem(pagefixtures::BusyItem(main, kind), -1);
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs((dir / "p.prj").c_str(), &error));

  PageDef *copy = project->CopyPage(0, "Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(project->PageCount(), 2);
  EXPECT_STREQ(copy->GetName(), "Copy");
  EXPECT_EQ(copy->ItemCount(), 22);
  // Index 21 is the last item, kind 22; its stored bytes must match the original's.
  EXPECT_EQ(pagefixtures::StoredItem(*copy->Item(21)), pagefixtures::StoredItem(*main->Item(21)));

  // The copy has set the changed flag. Saving clears it, so the check after the loop tells whether
  // a refused index changed anything.
  ASSERT_TRUE(project->Save(&error));
  // With two pages, 2 is the first index past the end. The project has no users, so each of these
  // is out of range for them as well.
  for (int32_t index : {-1, 2, 1000, INT32_MIN}) {
    EXPECT_EQ(project->CopyPage(index, "X"), nullptr);
    EXPECT_EQ(project->GetPage(index), nullptr);
    EXPECT_EQ(project->GetUser(index), nullptr);
    project->DeletePage(index);
    project->DeleteUser(index);
    EXPECT_FALSE(project->SavePageFile((dir / "x.vpg").c_str(), index, &error));
    EXPECT_STREQ(error, "No such page");
  }
  EXPECT_FALSE(project->IsChanged());
  EXPECT_EQ(project->PageCount(), 2);
  // The index has to be refused before the file is created, or an empty x.vpg would be left
  // behind.
  EXPECT_FALSE(fs::exists(dir / "x.vpg"));
}

// RefreshPagePoints starts at a page, follows its links and copies the format of each point's
// block into the items that ask for it. Here Start links to Next, and nothing links to Other.
TEST_F(ProjectFiles, PointsTakeTheirBlocksFormatOnLinkedPages) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelMBDev, "Room", 5, 0);
  RefHolder<FncBlkDef> temp(new AVFncBlkDef("Temp"));
  // Units, decimals, minimum and maximum, the four values the item called follows must show
  // afterwards.
  temp->Format.Set("degC", 2, -20.0f, 60.0f);
  device->AddBlock(temp);
  RefHolder<FncBlkDef> pump(CreateFncBlkDef(kBlkDV, "Pump", 0));
  device->AddBlock(pump);
  comm->InsertDevice(device, -1);
  project->AddController(controller);

  Cord tempCord;
  // The names and the device address 5 must match the controller, comm, device and block built
  // above, or the point finds no block.
  tempCord.Set("Plant", "bus", 5, "Temp");
  Cord pumpCord;
  pumpCord.Set("Plant", "bus", 5, "Pump");
  // Makes an item whose units and range differ from the block's, so a refresh that reached it can
  // be told from one that did not. The local holder ends at the return, so the pointer stays good
  // only while the page keeps the item.
  auto analog = [&](PageDef *page, const Cord &cord, uint8_t useFormat) {
    vItemCommon common;
    common.PointPath.SetByAddress(cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(), cord.GetBlockName());
    common.UseBlockFormat = useFormat;
    std::strcpy(common.Units, "old");
    common.Minimum = 1;
    common.Maximum = 2;
    RefHolder<PageItemDef> item(new AnalogItemDef(page, vAnalogItemDef(0, 0, 5, 5, common, 3)));
    page->InsertItem(item, -1);
    return &static_cast<AnalogItemDef *>(item.get())->GetVDef().Common;
  };
  PageDef *start = project->NewPage("Start");
  PageDef *next = project->NewPage("Next");
  PageDef *other = project->NewPage("Other");
  start->InsertItem(Link(start, "Next"), -1);
  vItemCommon *follows = analog(start, tempCord, 1);
  vItemCommon *keeps = analog(start, tempCord, 0);
  vItemCommon *digital = analog(next, pumpCord, 1);
  vItemCommon *unlinked = analog(other, tempCord, 1);
  RefHolder<PageItemDef> graph(new GraphItemDef(next, 0, 0, 50, 50));
  // The reference is taken before the item goes on the page and read after the refresh, so it
  // relies on the page keeping this very item. The vector must not be resized again once the
  // curves are in use.
  auto &curves = static_cast<GraphItemDef &>(*graph).GetVDef().Curves;
  curves.resize(3);
  // Three cases: a curve without a label, one with a label of its own, and one whose block does
  // not exist.
  curves[0].PointPath.SetByAddress("Plant", "bus", 5, "Temp");
  curves[1].PointPath.SetByAddress("Plant", "bus", 5, "Temp");
  std::strcpy(curves[1].Label, "Supply");
  curves[2].PointPath.SetByAddress("Plant", "bus", 5, "Gone");
  next->InsertItem(graph, -1);

  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs((dir / "points.prj").c_str(), &error));
  project->RefreshPagePoints("Start");
  // Taking over formats does not count as a change to the project, so viewing a page leaves
  // nothing to save.
  EXPECT_FALSE(project->IsChanged());

  EXPECT_STREQ(follows->Units, "degC");
  EXPECT_EQ(follows->Decimals, 2);
  EXPECT_EQ(follows->Minimum, -20.0f);
  EXPECT_EQ(follows->Maximum, 60.0f);
  EXPECT_EQ(follows->Digital, 0);
  // The point has a block, but its UseBlockFormat is 0, so the item's own units stay.
  EXPECT_STREQ(keeps->Units, "old");
  // The pump is a DV block: its item becomes digital, and the maximum of 2 set above drops to 1.
  EXPECT_EQ(digital->Digital, 1);
  EXPECT_EQ(digital->Maximum, 1.0f);
  EXPECT_STREQ(unlinked->Units, "old");
  // A curve without a label gets the block's name and one with a label keeps it, but both take
  // units and range. The curve of the unknown block stays blank.
  EXPECT_STREQ(curves[0].Label, "Temp");
  EXPECT_STREQ(curves[0].Units, "degC");
  EXPECT_STREQ(curves[1].Label, "Supply");
  EXPECT_EQ(curves[1].Maximum, 60.0f);
  EXPECT_STREQ(curves[2].Label, "");
  // A name without a page must simply return.
  project->RefreshPagePoints("Nowhere");
}

// ImportPageFile takes two kinds of file, the page definition written by SavePageFile and the
// viewer page exported by the main window. Either way the page is appended and renamed if its name
// is taken.
TEST_F(ProjectFiles, PageFilesOfBothBodiesImport) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *main = project->NewPage("Main");
  for (int32_t kind = 1; kind <= 22; ++kind)
    main->InsertItem(pagefixtures::BusyItem(main, kind), -1);
  const char *error = nullptr;
  const fs::path vpg = dir / "main.vpg";
  ASSERT_TRUE(project->SavePageFile(vpg.c_str(), 0, &error)) << error;
  // Clears the changed flag, so the check below shows that the import sets it.
  ASSERT_TRUE(project->SaveAs((dir / "p.prj").c_str(), &error));

  // The page-definition file as written here.
  PageDef *imported = project->ImportPageFile(vpg.c_str(), &error);
  ASSERT_NE(imported, nullptr) << error;
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(project->GetPage(1), imported);
  // "Main" is taken by the page the file was made from, so the import counts on to "Main2".
  EXPECT_STREQ(imported->GetName(), "Main2");
  ASSERT_EQ(imported->ItemCount(), 22);
  for (int32_t i = 0; i < 22; ++i)
    EXPECT_EQ(pagefixtures::StoredItem(*imported->Item(i)), pagefixtures::StoredItem(*main->Item(i))) << i;

  // The viewer page file the main window exports, with and without images.
  vPageDef viewer("Big", nullptr);
  // The page's size comes back as the proportions of the view: 1700 by 900 gives 17 by 9.
  viewer.ViewWidth = 1700;
  viewer.ViewHeight = 900;
  viewer.Scale = 0.5;
  std::strcpy(viewer.Title, "Big title");
  for (int32_t i = 0; i < main->ItemCount(); ++i)
    viewer.Items.push_back(CopyViewerItemDef(*main->Item(i)));
  // Three bytes against the eight of "new logo" in the file: the size alone tells which image the
  // project holds after the import.
  project->SetBlob("logo.png", CreateBlobCopy("old", 3));
  const fs::path with = dir / "with.vpg";
  PutFile(with, ViewerPageFile(101, viewer, {{"logo.png", "new logo"}, {"extra.png", "extra"}}));
  PageDef *big = project->ImportPageFile(with.c_str(), &error);
  ASSERT_NE(big, nullptr) << error;
  EXPECT_STREQ(big->GetName(), "Big");
  EXPECT_STREQ(big->GetTitle(), "Big title");
  int32_t width = 0, height = 0;
  big->GetSize(width, height);
  EXPECT_EQ(width, 17);
  EXPECT_EQ(height, 9);
  EXPECT_EQ(big->ItemCount(), 22);
  ASSERT_NE(project->GetBlob("logo.png"), nullptr);
  EXPECT_EQ(project->GetBlob("logo.png")->Size(), 8);
  EXPECT_NE(project->GetBlob("extra.png"), nullptr);

  // The same file again gives another name.
  PageDef *again = project->ImportPageFile(with.c_str(), &error);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->GetName(), "Big2");

  // Version 100 brings no images.
  const fs::path without = dir / "without.vpg";
  PutFile(without, ViewerPageFile(100, viewer, {}));
  // Puts the three-byte image back, so that a size of 3 afterwards shows the import left it alone.
  project->SetBlob("logo.png", CreateBlobCopy("old", 3));
  ASSERT_NE(project->ImportPageFile(without.c_str(), &error), nullptr);
  EXPECT_EQ(project->GetBlob("logo.png")->Size(), 3);
  // Main, Main2 and three imports of Big.
  EXPECT_EQ(project->PageCount(), 5);

  // What cannot be opened or read adds nothing.
  EXPECT_EQ(project->ImportPageFile((dir / "none.vpg").c_str(), &error), nullptr);
  // A file that cannot be opened gives just this word; for one that opens but makes no sense, the
  // test asks only for some message.
  EXPECT_STREQ(error, "Error");
  const fs::path junk = dir / "junk.vpg";
  PutFile(junk, {1, 2, 3});
  EXPECT_EQ(project->ImportPageFile(junk.c_str(), &error), nullptr);
  EXPECT_STRNE(error, "");
  EXPECT_EQ(project->PageCount(), 5);

  // The saved project round-trips with the imported pages.
  const Bytes image = ProjectImage(*project);
  RefHolder<ProjectMgr> loaded = NewPagesProject();
  ASSERT_TRUE(loaded->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error));
  EXPECT_EQ(ProjectImage(*loaded), image);
}

TEST_F(ProjectFiles, ExportedPageFilesOfEitherViewSizeImport) {
  // A page as the main window exports it: its items and header, with the
  // view size the editor's canvas left (the page's 17 : 9 rounded to the
  // canvas's pixels), and the project's images. Files written before the
  // export fitted the view size to the page's size still import, with the
  // proportions their view size gives; a fitted one gives the page's own.
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *main = project->NewPage("Main");
  for (int32_t kind = 1; kind <= 22; ++kind)
    main->InsertItem(pagefixtures::BusyItem(main, kind), -1);
  // The two numbers have no common divisor, so they come back as they are, close to 17 : 9 (1.8895
  // against 1.8889) but not equal to it.
  main->SetViewWidth(252088);
  main->SetViewHeight(133415);
  RefHolder<Blob> logo(CreateBlobCopy("logo", 4));
  struct Case {
    const char *what;
    bool fitted;
    int32_t width, height;
  };
  const Case cases[] = {
      {"written before", false, 252088, 133415},
      {"fitted to the page", true, 17, 9},
  };
  for (const Case &c : cases) {
    vPageDef::ItemList items;
    for (int32_t i = 0; i < main->ItemCount(); ++i)
      items.push_back(CopyViewerItemDef(*main->Item(i)));
    vPageDef site(items, main->Header());
    // Only the exported copy is fitted. The page in the project keeps its view size, so the order
    // of the cases does not matter.
    if (c.fitted)
      FitViewSizeToPage(site, 1700, 900);
    const fs::path file = dir / "Main.vpd";
    const char *error = nullptr;
    ASSERT_TRUE(WriteViewerPageFile(file.c_str(), site, {{"logo.png", logo.get()}}, &error)) << error;
    // Set again for each case, as the import before has replaced it; size 4 then proves that this
    // file brought its image.
    project->SetBlob("logo.png", CreateBlobCopy("old", 3));
    PageDef *imported = project->ImportPageFile(file.c_str(), &error);
    ASSERT_NE(imported, nullptr) << c.what << ": " << error;
    // The lookup by name must give the last index. Had the import kept the name "Main", it would
    // find the first page instead.
    EXPECT_EQ(project->FindPage(imported->GetName()), project->PageCount() - 1) << c.what;
    int32_t width = 0, height = 0;
    imported->GetSize(width, height);
    EXPECT_EQ(width, c.width) << c.what;
    EXPECT_EQ(height, c.height) << c.what;
    ASSERT_EQ(imported->ItemCount(), 22) << c.what;
    for (int32_t i = 0; i < 22; ++i)
      EXPECT_EQ(pagefixtures::StoredItem(*imported->Item(i)), pagefixtures::StoredItem(*main->Item(i))) << c.what;
    ASSERT_NE(project->GetBlob("logo.png"), nullptr);
    EXPECT_EQ(project->GetBlob("logo.png")->Size(), 4) << c.what;
  }
}

// A viewer file carries the whole project plus a home page, a 64-bit value and a flag. Loading
// replaces what the project held before, but only once the file has proved readable.
TEST_F(ProjectFiles, ViewerFilesRoundTripThroughTheProject) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  FillProject(*project);
  const fs::path prv = dir / "site.prv";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveViewerFile(prv.c_str(), "Main.htm", 0x1122334455667788ull, 7, &error)) << error;
  const Bytes image = ProjectImage(*project);

  RefHolder<ProjectMgr> viewer = NewPagesProject();
  // This controller is not in the file, so its run time must be gone after the load.
  viewer->AddController(CreateControllerDef(kControllerNetwork, false, "Before"));
  // The outputs start with values other than the expected ones, so a load that failed to fill them
  // is noticed.
  char home[256] = "x";
  uint64_t value = 0;
  uint8_t flag = 0;
  ASSERT_TRUE(viewer->LoadViewerFile(prv.c_str(), home, &value, &flag, &error)) << error;
  EXPECT_STREQ(home, "Main.htm");
  EXPECT_EQ(value, 0x1122334455667788ull);
  EXPECT_EQ(flag, 7);
  EXPECT_STREQ(viewer->GetPath(), prv.c_str());
  EXPECT_EQ(ProjectImage(*viewer), image);
  EXPECT_NE(viewer->GetControllerRT(ControllerAt("Plant")), nullptr);
  EXPECT_EQ(viewer->GetControllerRT(ControllerAt("Before")), nullptr);

  // A failed load keeps the project, its path and its run times.
  const fs::path junk = dir / "junk.prv";
  PutFile(junk, Bytes(300, 0xFF));
  // Kept to compare the pointer itself: a failed load must leave the same run time object in
  // place, not build an equal one.
  ControllerRT *runTime = viewer->GetControllerRT(ControllerAt("Plant"));
  EXPECT_FALSE(viewer->LoadViewerFile(junk.c_str(), home, &value, &flag, &error));
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the prefix.
  EXPECT_EQ(std::string(error).rfind("Error: ", 0), 0u) << error;
  EXPECT_NE(std::string(error).find(", Loading Viewer file " + junk.string() + "."), std::string::npos) << error;
  EXPECT_STREQ(viewer->GetPath(), prv.c_str());
  EXPECT_EQ(viewer->GetControllerRT(ControllerAt("Plant")), runTime);
  EXPECT_EQ(ProjectImage(*viewer), image);
  EXPECT_FALSE(viewer->LoadViewerFile((dir / "none.prv").c_str(), home, &value, &flag, &error));
  EXPECT_FALSE(viewer->LoadViewerFile("", home, &value, &flag, &error));
  EXPECT_EQ(ProjectImage(*viewer), image);
}

namespace {

// A page of three text items in a page file of either body: the record 6500
// of the page-definition file, or the viewer page record 8014 of an export
// of version 100 (nothing after the page).
Bytes ThreeTextPageFile(bool viewerBody) {
  if (viewerBody) {
    vPageDef viewer("Three", nullptr);
    for (int32_t i = 0; i < 3; ++i)
      viewer.Items.emplace_back(new vTextItemDef(100 * i, 0, 5000, 3000, 12, 0, "Boiler room supply temperature"));
    return Record(0, 100, [&](pStreamW &top) { viewer.Write(top); });
  }
  // The page belongs to no project here; it is only needed to write its record.
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Three");
  for (int32_t i = 0; i < 3; ++i)
    page->InsertItem(RefHolder<PageItemDef>(new TextItemDef(page.get(), 100 * i, 0, 5000, 3000, 12, false,
                                                            "Boiler room supply temperature")),
                     -1);
  return Record(kPageFileRecordType, kPageFileRecordVersion, [&](pStreamW &top) { page->Write(top); });
}

// Goes through memcpy because the offset need not be aligned for an int32_t. The four bytes from
// at must lie inside the buffer.
void AddToU32(Bytes &bytes, size_t at, int32_t delta) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  value += delta;
  std::memcpy(bytes.data() + at, &value, 4);
}

// The page's last bytes cut off, the root's and the page record's lengths
// lowered to match: every record still fits the one holding it.
Bytes CutPage(Bytes bytes, int32_t n) {
  bytes.resize(bytes.size() - static_cast<size_t>(n));
  // A record's length is 8 bytes into its header. The page record starts directly after the root's
  // header, so its length is one header further on.
  AddToU32(bytes, 8, -n);
  AddToU32(bytes, kRecordHeaderSize + 8, -n);
  return bytes;
}

// The page's item count, which follows the header record inside the page
// record, set to count.
Bytes PageCounting(Bytes bytes, int32_t count) {
  // Three headers come first: root, page and the page's header record, whose length is read from
  // the third. The count follows that record's content; with a length of 40 it would be 40 bytes
  // past the third header.
  uint32_t headerLength = 0;
  std::memcpy(&headerLength, bytes.data() + 2 * kRecordHeaderSize + 8, 4);
  std::memcpy(bytes.data() + 3 * kRecordHeaderSize + headerLength, &count, 4);
  return bytes;
}

} // namespace

// A page file that is cut or miscounts its items must be refused as a whole; a page with only some
// of its items would be lost data that nobody notices.
TEST_F(ProjectFiles, DamagedPageFilesImportNothing) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  project->NewPage("Main");
  const char *error = nullptr;
  for (const bool viewerBody : {false, true}) {
    SCOPED_TRACE(viewerBody ? "viewer page body" : "page record body");
    const Bytes whole = ThreeTextPageFile(viewerBody);
    // The file as written imports whole.
    const fs::path sound = dir / "sound.vpg";
    // The undamaged bytes go first, so a refusal below can only come from the damage done to them.
    PutFile(sound, whole);
    PageDef *page = project->ImportPageFile(sound.c_str(), &error);
    ASSERT_NE(page, nullptr) << error;
    EXPECT_EQ(page->ItemCount(), 3);
    // Taken after the good import, as each pass adds one page: 2 in the first pass, 3 in the
    // second.
    const int32_t pages = project->PageCount();

    struct Case {
      const char *what;
      Bytes bytes;
    };
    // The lowered lengths make the records agree with each other, so only reading the page itself
    // can reveal the cut. A count of 4 is the closest case, one item more than there is.
    const Case cases[] = {
        {"cut by 120 bytes, lengths lowered to match", CutPage(whole, 120)},
        {"cut by 8 bytes: the page's size", CutPage(whole, 8)},
        {"item count 9 over 3 items", PageCounting(whole, 9)},
        {"item count 4 over 3 items", PageCounting(whole, 4)},
    };
    for (const Case &c : cases) {
      const fs::path path = dir / "damaged.vpg";
      PutFile(path, c.bytes);
      // Cleared so that a message left from the case before cannot pass for this one's.
      error = nullptr;
      EXPECT_EQ(project->ImportPageFile(path.c_str(), &error), nullptr) << c.what;
      EXPECT_STREQ(error, kPageFileDamaged) << c.what;
      EXPECT_EQ(project->PageCount(), pages) << c.what;
    }
  }
}

// Widths and heights read from a file are kept between 0 and kItemSizeMax: 3000000 comes down to
// the limit and -5 up to 0, while values in range stay.
TEST_F(ProjectFiles, ItemSizesFromFilesAreHeldToWhatAPageShows) {
  struct Case {
    int32_t stored, kept;
  };
  const Case cases[] = {
      {24000, 24000}, {kItemSizeMax, kItemSizeMax}, {3000000, kItemSizeMax}, {INT32_MAX, kItemSizeMax}, {-5, 0},
  };
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Links");
  for (const Case &c : cases)
    page->InsertItem(RefHolder<PageItemDef>(new LinkItemDef(page.get(), 0, 0, c.stored, c.stored, "Next", "Next")),
                     -1);
  const fs::path vpg = dir / "links.vpg";
  const char *error = nullptr;
  ASSERT_TRUE(WritePageFile(vpg.c_str(), *page, &error)) << error;
  RefHolder<ProjectMgr> project = NewPagesProject();
  ASSERT_NE(project->ImportPageFile(vpg.c_str(), &error), nullptr) << error;
  // Saving and opening once more checks that sizes already limited by the import are not altered a
  // second time.
  ASSERT_TRUE(project->SaveAs((dir / "links.prj").c_str(), &error)) << error;
  RefHolder<ProjectMgr> opened = NewPagesProject();
  ASSERT_TRUE(opened->OpenProject((dir / "links.prj").c_str(), 0, &error)) << error;

  // The sizes as stored, through the project file as well as the page file.
  RefHolder<PageDef> stored = CreatePageDef(nullptr, "Links");
  for (const Case &c : cases)
    stored->InsertItem(RefHolder<PageItemDef>(new LinkItemDef(stored.get(), 0, 0, c.stored, c.stored, "N", "N")), -1);
  // A project record written by hand around the one page, so that no ProjectMgr handles the sizes
  // before OpenProject reads them.
  const Bytes unbounded = Record(kProjectRecordType, kProjectRecordVersion, [&](pStreamW &top) {
    top.PutString(kProjectSavedBy);
    top.PutInt32(0);
    top.PutInt32(1);
    stored->Write(top);
    top.PutInt32(0);
    top.PutString("");
    top.PutInt32(0);
  });
  PutFile(dir / "unbounded.prj", unbounded);
  RefHolder<ProjectMgr> straight = NewPagesProject();
  ASSERT_TRUE(straight->OpenProject((dir / "unbounded.prj").c_str(), 0, &error)) << error;

  // Three ways in: a page file, a project saved after that import, and the project record written
  // by hand. All must end with the same sizes.
  for (ProjectMgr *read : {project.get(), opened.get(), straight.get()}) {
    const PageDef *links = read->GetPage(0);
    ASSERT_EQ(links->ItemCount(), static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
      const vPageItemDef &def = links->Item(static_cast<int32_t>(i))->GetVDef();
      EXPECT_EQ(def.Width, cases[i].kept) << cases[i].stored;
      EXPECT_EQ(def.Height, cases[i].kept) << cases[i].stored;
    }
  }
}

// Each way of failing has its own message, which also names what was being loaded. The project
// must come through all of them unchanged.
TEST_F(ProjectFiles, WhatCannotBeReadOrIsCutSaysSo) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  FillProject(*project);
  const fs::path prv = dir / "site.prv";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveViewerFile(prv.c_str(), "Main.htm", 1, 2, &error)) << error;
  const Bytes viewer = FileBytes(prv);
  const Bytes image = ProjectImage(*project);

  // A folder opens but cannot be read: no project file is there at all.
  const fs::path folder = dir / "folder.prj";
  fs::create_directories(folder);
  EXPECT_FALSE(project->OpenProject(folder.c_str(), 0, &error));
  EXPECT_EQ(std::string(error), "Error: Can't open file, Loading Project file " + folder.string() + ".");
  // The home page, value and flag are passed as null, so the failure must be reported without
  // writing to them.
  EXPECT_FALSE(project->LoadViewerFile(folder.c_str(), nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(std::string(error), "Error: Can't open file, Loading Viewer file " + folder.string() + ".");
  // An empty file is read, and is no project.
  const fs::path empty = dir / "empty.prj";
  PutFile(empty, {});
  EXPECT_FALSE(project->OpenProject(empty.c_str(), 0, &error));
  EXPECT_EQ(std::string(error), "Error: File is not a Quillon Project file, Loading Project file " + empty.string() +
                                    ".");

  // A viewer file cut inside its project record says where in the file it
  // ends, as a cut project file does.
  for (const size_t end : {size_t{300}, viewer.size() - 40}) {
    const fs::path cut = dir / "cut.prv";
    PutFile(cut, Bytes(viewer.begin(), viewer.begin() + static_cast<std::ptrdiff_t>(end)));
    EXPECT_FALSE(project->LoadViewerFile(cut.c_str(), nullptr, nullptr, nullptr, &error));
    const std::string text = error;
    // The byte named is the size of the cut file, so for the first cut the text says byte 300.
    EXPECT_EQ(text.rfind("Error: The project file is damaged: it ends at byte " + std::to_string(end) + ", inside ", 0),
              0u)
        << text;
  }
  EXPECT_EQ(ProjectImage(*project), image);
}

TEST_F(ProjectFiles, AnOldGraphWithoutItsTimeWindowOpensWithTheDefaultWindow) {
  using namespace legacyfixtures;
  const Cord supply = OldCord("Plant", "line", 5, "Supply");
  // A graph record of version 101 that ends after its curves.
  const Part noWindow = [supply](pStreamW &page) {
    // An item is its kind, then its geometry, then a child record; here that record holds one
    // curve and stops.
    page.PutInt32(kOldGraph);
    PutGeometry(page, {10, 20, 3000, 2000});
    pStreamWChild r(page, 5, 101);
    r.PutInt32(1);
    supply.Write(r);
  };
  const Part withWindow = GraphItem({10, 20, 3000, 2000}, 101, {supply}, 13);
  // The text item after the graph is the real probe: it is read correctly only if the reader stops
  // exactly where the graph ends.
  auto file = [](const Part &graph) {
    return Record(kProjectRecordType, 5404, OldBody(5404, "V540", [graph](pStreamW &top) {
                    top.PutInt32(1);
                    OldPage page;
                    page.items = {graph, TextItem(kOldText, {0, 0, 100, 100}, 0, "After the graph")};
                    PageRecord(page)(top);
                  }));
  };
  // A window built from a reader with nothing in it takes the default span, so the expected value
  // follows that default instead of repeating it.
  pStreamReader none;
  struct Case {
    const char *what;
    Part graph;
    double span;
  };
  // Both graphs are of version 101 and differ only in the window record. Row 13 stands for 21600
  // seconds, which is six hours.
  const Case cases[] = {
      {"no window record", noWindow, HistTimeWindow(none).SpanSeconds()},
      {"a window of row 13", withWindow, 21600.0},
  };
  for (const Case &c : cases) {
    const fs::path path = dir / "old.prj";
    PutFile(path, file(c.graph));
    RefHolder<ProjectMgr> project = NewPagesProject();
    const char *error = nullptr;
    ASSERT_TRUE(project->OpenProject(path.c_str(), 0, &error)) << c.what << ": " << error;
    ASSERT_EQ(project->PageCount(), 1) << c.what;
    const PageDef *page = project->GetPage(0);
    ASSERT_EQ(page->ItemCount(), 2) << c.what;
    // The old graph must arrive as a history graph; the cast gives null for another type, and the
    // test stops before using it.
    const auto *graph = dynamic_cast<const vHistGraphItemDef *>(&page->Item(0)->GetVDef());
    ASSERT_NE(graph, nullptr) << c.what;
    EXPECT_EQ(graph->Span, c.span) << c.what;
    ASSERT_EQ(graph->Curves.size(), 1u) << c.what;
    EXPECT_STREQ(static_cast<const vTextItemDef &>(page->Item(1)->GetVDef()).Text, "After the graph") << c.what;
  }
  // A window record that does not fit what is left of the graph record is
  // still damage.
  const Part brokenWindow = [](pStreamW &page) {
    page.PutInt32(kOldGraph);
    PutGeometry(page, {});
    pStreamWChild r(page, 5, 101);
    // No curves, then only the type that starts a window record. Something is left to read, so the
    // default window does not apply, but four bytes are too few for the record.
    r.PutInt32(0);
    r.PutInt32(HistTimeWindow::kRecordType);
  };
  const fs::path path = dir / "broken.prj";
  PutFile(path, file(brokenWindow));
  RefHolder<ProjectMgr> project = NewPagesProject();
  const char *error = nullptr;
  EXPECT_FALSE(project->OpenProject(path.c_str(), 0, &error));
  EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << error;
}
