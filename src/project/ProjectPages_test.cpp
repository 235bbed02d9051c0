#include "project/ProjectMgr.h"

#include "ProjectFileTestKit_test.h"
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

RefHolder<PageItemDef> Link(PageDef *page, const char *target) {
  return RefHolder<PageItemDef>(new LinkItemDef(page, 0, 0, 10, 10, target, target));
}

RefHolder<PageItemDef> Image(PageDef *page, const char *name) {
  RefHolder<PageItemDef> item(new ImgItemDef(page, 0, 0, 10, 10));
  SafeStrCopy(static_cast<ImgItemDef &>(*item).GetVDef().BlobName, name, vImgItemDef::kTextSize);
  return item;
}

RefHolder<PageItemDef> Custom(PageDef *page, const char *first, const char *second) {
  vDigitalImgItemDef def(0, 0, 10, 10, kItemCustomDigital, vItemCommon());
  SafeStrCopy(def.FirstImageName, first, vPageItemDef::kTextSize);
  SafeStrCopy(def.SecondImageName, second, vPageItemDef::kTextSize);
  return RefHolder<PageItemDef>(new DigitalImgItemDef(page, def));
}

std::vector<std::string> Names(const NameList &list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i)
    names.emplace_back(list.Name(i));
  return names;
}

std::vector<std::string> BlobNames(ProjectMgr &project) {
  std::unique_ptr<MutableNameList> names(project.GetBlobNames());
  return Names(*names);
}

// A viewer page file as the main window exports it: record 0 of the given
// version holding a viewer page record and, from 101, named images.
Bytes ViewerPageFile(uint32_t version, const vPageDef &page,
                     const std::vector<std::pair<std::string, std::string>> &images) {
  return Record(0, version, [&](pStreamW &top) {
    page.Write(top);
    if (version <= 100)
      return;
    top.PutInt32(static_cast<int32_t>(images.size()));
    for (const auto &[name, bytes] : images) {
      top.PutString(name.c_str());
      RefHolder<Blob> blob(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
      top.PutBlob(blob.get());
    }
  });
}

} // namespace

TEST_F(ProjectFiles, UniquePageNames) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  for (const char *name : {"Page5", "Page6", "Overview", "P2147483647"})
    project->NewPage(name);
  struct Case {
    const char *text;
    const char *unique;
    const char *textAfter;
  };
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
    char text[256];
    SafeStrCopy(text, c.text, sizeof text);
    EXPECT_STREQ(project->MakeUniquePageName(text), c.unique) << c.text;
    EXPECT_STREQ(text, c.textAfter) << c.text;
  }
  // At most 98 characters of the text are used.
  char text[256];
  SafeStrCopy(text, std::string(200, 'x').c_str(), sizeof text);
  EXPECT_EQ(std::string(project->MakeUniquePageName(text)), std::string(98, 'x'));
}

TEST_F(ProjectFiles, LinkedPagesAreCollectedOnceAndRenamed) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *a = project->NewPage("A");
  PageDef *b = project->NewPage("B");
  PageDef *c = project->NewPage("C");
  project->NewPage("Alone");
  a->InsertItem(Link(a, "B"), -1);
  b->InsertItem(Link(b, "A"), -1);
  b->InsertItem(Link(b, "C"), -1);
  c->InsertItem(Link(c, "Missing"), -1);
  c->InsertItem(Link(c, "B"), -1);

  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  project->CollectLinkedPages("A", list.get());
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"A", "B", "C"}));
  list.reset(CreateMutableNameList());
  project->CollectLinkedPages("Missing", list.get());
  EXPECT_EQ(list->Count(), 0);

  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs((dir / "links.prj").c_str(), &error));
  project->RenamePageLinks("B", "Boiler");
  EXPECT_FALSE(project->IsChanged());
  EXPECT_STREQ(static_cast<LinkItemDef *>(a->Item(0))->GetVDef().LinkTarget, "Boiler");
  EXPECT_STREQ(static_cast<LinkItemDef *>(c->Item(1))->GetVDef().LinkTarget, "Boiler");
  EXPECT_STREQ(static_cast<LinkItemDef *>(b->Item(1))->GetVDef().LinkTarget, "C");
  project->RenamePageLinks("X", std::string(300, 'y').c_str());
  project->RenamePageLinks("C", std::string(300, 'y').c_str());
  EXPECT_EQ(std::strlen(static_cast<LinkItemDef *>(b->Item(1))->GetVDef().LinkTarget), 255u);
}

TEST_F(ProjectFiles, ImagesNobodyShowsAreDropped) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *page = project->NewPage("Main");
  for (const char *name : {"a.png", "b.png", "c.png", "d.png", "unused.png"})
    project->SetBlob(name, CreateBlobCopy(name, 5));
  page->InsertItem(Image(page, "a.png"), -1);
  page->InsertItem(Custom(page, "b.png", "c.png"), -1);
  page->InsertItem(Image(page, "d.png"), -1);

  EXPECT_FALSE(project->DropBlobIfUnused(""));
  EXPECT_FALSE(project->DropBlobIfUnused(nullptr));
  EXPECT_FALSE(project->DropBlobIfUnused("c.png")); // the custom item's second image
  EXPECT_TRUE(project->DropBlobIfUnused("not-there.png"));
  EXPECT_EQ(BlobNames(*project), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
  EXPECT_EQ(project->GetBlob("unused.png"), nullptr);

  // The last item showing d.png goes: so does the image.
  page->RemoveItem(2);
  EXPECT_EQ(BlobNames(*project), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(project->GetBlob("d.png"), nullptr);

  // Replacing: a blank old name changes nothing.
  vImgItemDef replacement(0, 0, 1, 1);
  SafeStrCopy(replacement.BlobName, "new.png", vImgItemDef::kTextSize);
  SafeStrCopy(replacement.Path, "/pictures/new.png", vImgItemDef::kTextSize);
  replacement.ImageKind = 2;
  const Bytes before = ProjectImage(*project);
  EXPECT_TRUE(project->ReplaceImageItems("", replacement));
  EXPECT_TRUE(project->ReplaceImageItems(nullptr, replacement));
  EXPECT_EQ(ProjectImage(*project), before);

  project->SetBlob("new.png", CreateBlobCopy("new", 3));
  EXPECT_TRUE(project->ReplaceImageItems("a.png", replacement));
  const auto &shown = static_cast<ImgItemDef *>(page->Item(0))->GetVDef();
  EXPECT_STREQ(shown.BlobName, "new.png");
  EXPECT_STREQ(shown.Path, "/pictures/new.png");
  EXPECT_EQ(shown.ImageKind, 2);
  EXPECT_EQ(project->GetBlob("a.png"), nullptr);

  // The custom item's images: each of the two follows its own counterpart.
  vDigitalImgItemDef pair(0, 0, 1, 1, kItemCustomDigital, vItemCommon());
  SafeStrCopy(pair.FirstImageName, "first.png", vPageItemDef::kTextSize);
  SafeStrCopy(pair.SecondImageName, "second.png", vPageItemDef::kTextSize);
  pair.FirstImageKind = 3;
  pair.SecondImageKind = 4;
  EXPECT_TRUE(project->ReplaceCustomItemImages("", pair));
  EXPECT_TRUE(project->ReplaceCustomItemImages("c.png", pair));
  const auto &custom = static_cast<DigitalImgItemDef *>(page->Item(1))->GetVDef();
  EXPECT_STREQ(custom.FirstImageName, "b.png");
  EXPECT_STREQ(custom.SecondImageName, "second.png");
  EXPECT_EQ(custom.SecondImageKind, 4);
  EXPECT_EQ(project->GetBlob("c.png"), nullptr);
  // An image another item still shows is replaced on this one but kept.
  page->InsertItem(Image(page, "b.png"), -1);
  EXPECT_FALSE(project->ReplaceCustomItemImages("b.png", pair));
  EXPECT_NE(project->GetBlob("b.png"), nullptr);
}

TEST_F(ProjectFiles, PagesCopiedAndIndexesChecked) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *main = project->NewPage("Main");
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
  EXPECT_EQ(pagefixtures::StoredItem(*copy->Item(21)), pagefixtures::StoredItem(*main->Item(21)));

  ASSERT_TRUE(project->Save(&error));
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
  EXPECT_FALSE(fs::exists(dir / "x.vpg"));
}

TEST_F(ProjectFiles, PointsTakeTheirBlocksFormatOnLinkedPages) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelMBDev, "Room", 5, 0);
  RefHolder<FncBlkDef> temp(new AVFncBlkDef("Temp"));
  temp->Format.Set("degC", 2, -20.0f, 60.0f);
  device->AddBlock(temp);
  RefHolder<FncBlkDef> pump(CreateFncBlkDef(kBlkDV, "Pump", 0));
  device->AddBlock(pump);
  comm->InsertDevice(device, -1);
  project->AddController(controller);

  Cord tempCord;
  tempCord.Set("Plant", "bus", 5, "Temp");
  Cord pumpCord;
  pumpCord.Set("Plant", "bus", 5, "Pump");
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
  auto &curves = static_cast<GraphItemDef &>(*graph).GetVDef().Curves;
  curves.resize(3);
  curves[0].PointPath.SetByAddress("Plant", "bus", 5, "Temp");
  curves[1].PointPath.SetByAddress("Plant", "bus", 5, "Temp");
  std::strcpy(curves[1].Label, "Supply");
  curves[2].PointPath.SetByAddress("Plant", "bus", 5, "Gone");
  next->InsertItem(graph, -1);

  const char *error = nullptr;
  ASSERT_TRUE(project->SaveAs((dir / "points.prj").c_str(), &error));
  project->RefreshPagePoints("Start");
  EXPECT_FALSE(project->IsChanged());

  EXPECT_STREQ(follows->Units, "degC");
  EXPECT_EQ(follows->Decimals, 2);
  EXPECT_EQ(follows->Minimum, -20.0f);
  EXPECT_EQ(follows->Maximum, 60.0f);
  EXPECT_EQ(follows->Digital, 0);
  EXPECT_STREQ(keeps->Units, "old");
  EXPECT_EQ(digital->Digital, 1);
  EXPECT_EQ(digital->Maximum, 1.0f);
  EXPECT_STREQ(unlinked->Units, "old");
  EXPECT_STREQ(curves[0].Label, "Temp");
  EXPECT_STREQ(curves[0].Units, "degC");
  EXPECT_STREQ(curves[1].Label, "Supply");
  EXPECT_EQ(curves[1].Maximum, 60.0f);
  EXPECT_STREQ(curves[2].Label, "");
  project->RefreshPagePoints("Nowhere");
}

TEST_F(ProjectFiles, PageFilesOfBothBodiesImport) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  PageDef *main = project->NewPage("Main");
  for (int32_t kind = 1; kind <= 22; ++kind)
    main->InsertItem(pagefixtures::BusyItem(main, kind), -1);
  const char *error = nullptr;
  const fs::path vpg = dir / "main.vpg";
  ASSERT_TRUE(project->SavePageFile(vpg.c_str(), 0, &error)) << error;
  ASSERT_TRUE(project->SaveAs((dir / "p.prj").c_str(), &error));

  // The page-definition file as written here.
  PageDef *imported = project->ImportPageFile(vpg.c_str(), &error);
  ASSERT_NE(imported, nullptr) << error;
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(project->GetPage(1), imported);
  EXPECT_STREQ(imported->GetName(), "Main2");
  ASSERT_EQ(imported->ItemCount(), 22);
  for (int32_t i = 0; i < 22; ++i)
    EXPECT_EQ(pagefixtures::StoredItem(*imported->Item(i)), pagefixtures::StoredItem(*main->Item(i))) << i;

  // The viewer page file the main window exports, with and without images.
  vPageDef viewer("Big", nullptr);
  viewer.ViewWidth = 1700;
  viewer.ViewHeight = 900;
  viewer.Scale = 0.5;
  std::strcpy(viewer.Title, "Big title");
  for (int32_t i = 0; i < main->ItemCount(); ++i)
    viewer.Items.push_back(CopyViewerItemDef(*main->Item(i)));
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
  project->SetBlob("logo.png", CreateBlobCopy("old", 3));
  ASSERT_NE(project->ImportPageFile(without.c_str(), &error), nullptr);
  EXPECT_EQ(project->GetBlob("logo.png")->Size(), 3);
  EXPECT_EQ(project->PageCount(), 5);

  // What cannot be opened or read adds nothing.
  EXPECT_EQ(project->ImportPageFile((dir / "none.vpg").c_str(), &error), nullptr);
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

TEST_F(ProjectFiles, ViewerFilesRoundTripThroughTheProject) {
  RefHolder<ProjectMgr> project = NewPagesProject();
  FillProject(*project);
  const fs::path prv = dir / "site.prv";
  const char *error = nullptr;
  ASSERT_TRUE(project->SaveViewerFile(prv.c_str(), "Main.htm", 0x1122334455667788ull, 7, &error)) << error;
  const Bytes image = ProjectImage(*project);

  RefHolder<ProjectMgr> viewer = NewPagesProject();
  viewer->AddController(CreateControllerDef(kControllerNetwork, false, "Before"));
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
  ControllerRT *runTime = viewer->GetControllerRT(ControllerAt("Plant"));
  EXPECT_FALSE(viewer->LoadViewerFile(junk.c_str(), home, &value, &flag, &error));
  EXPECT_EQ(std::string(error).rfind("Error: ", 0), 0u) << error;
  EXPECT_NE(std::string(error).find(", Loading Viewer file " + junk.string() + "."), std::string::npos) << error;
  EXPECT_STREQ(viewer->GetPath(), prv.c_str());
  EXPECT_EQ(viewer->GetControllerRT(ControllerAt("Plant")), runTime);
  EXPECT_EQ(ProjectImage(*viewer), image);
  EXPECT_FALSE(viewer->LoadViewerFile((dir / "none.prv").c_str(), home, &value, &flag, &error));
  EXPECT_FALSE(viewer->LoadViewerFile("", home, &value, &flag, &error));
  EXPECT_EQ(ProjectImage(*viewer), image);
}
