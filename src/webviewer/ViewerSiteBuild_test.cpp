#include "webviewer/ViewerSiteBuild.h"

#include "base/Blob.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ViewerSiteBuild, TheSitePageCopiesTheHeaderAndTheItemsInOrder) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Lobby");
  page->SetTitle("Entrance");
  page->SetScale(1.25);
  page->SetViewWidth(800);
  page->SetViewHeight(600);
  page->SetBackColor(1, 2, 3);
  page->SetBackgroundImage("back.png", "PNG!", 4, 2);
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
  EXPECT_EQ(site->Red * 100 + site->Green * 10 + site->Blue, 123);
  EXPECT_STREQ(site->BackgroundImageName, "back.png");
  EXPECT_EQ(site->BackgroundImageKind, 2);
  ASSERT_TRUE(site->BackgroundImage);
  EXPECT_EQ(site->BackgroundImage->Size(), 4);
  ASSERT_EQ(site->ItemCount(), 3);
  EXPECT_EQ(site->Item(0)->Kind, 1);
  EXPECT_EQ(site->Item(1)->Kind, 7);
  EXPECT_STREQ(dynamic_cast<vTextItemDef *>(site->Item(2))->Text, "third");
  // The site page's items are its own: the project page's stay as they are.
  site->Item(0)->X = 99;
  EXPECT_EQ(page->Item(0)->GetVDef().X, 1);
}

TEST(ViewerSiteBuild, AnEmptyPageGivesAnEmptySitePage) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "Empty");
  const std::unique_ptr<vPageDef> site = BuildViewerSitePage(*page);
  EXPECT_EQ(site->ItemCount(), 0);
  EXPECT_STREQ(site->Name, "Empty");
}

} // namespace
