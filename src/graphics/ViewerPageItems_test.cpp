/*
 * Checks the run-time items of a viewer page against scripted data and parameter managers and a
 * clock that stands still until a test moves it. Items are made through the public factories and
 * driven either as the control would, by mouse, key and draw calls, or as their graphic would, by
 * calling the parent interfaces directly. What happened is read back from the shared pending word,
 * the dirty flag and the scripts of the fakes. The fetch decision is also tested alone, on plain
 * times, around the edges of its margin.
 */
#include "graphics/ViewerPageItems.h"

#include "base/TextHelpers.h"
#include "graphics/GrValueItems.h"
#include "graphics/SizedDrawingTools.h"
#include "graphics/ViewerFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace viewerfixtures;

// Member order matters: services comes first and so is destroyed last, after the data manager that
// writes to its script. Items are locals of the tests and go before the tools and the manager they
// point to.
class ViewerItemsTest : public ::testing::Test {
protected:
  ViewerItemsTest() : tools(CreatePageDrawingTools(nullptr, 1000, 800, 5, 4, 0.75)) {
    dataMgr = std::make_unique<FakeDataMgr>(services.data);
  }

  // Picks the factory by the definition's kind, with numeric as the fallback. All items of a test
  // share one pending word, so it has to be cleared before each check.
  std::unique_ptr<ViewerPageItemPoint> Point(PageItemDef *def, int32_t level = 4) {
    switch (def->Kind()) {
    case kItemBarGraph:
      return std::unique_ptr<ViewerPageItemPoint>(
          CreateViewerPageItemBargraph(dataMgr.get(), def, tools.get(), &pending, level));
    case kItemLED:
      return std::unique_ptr<ViewerPageItemPoint>(
          CreateViewerPageItemLed(dataMgr.get(), def, tools.get(), &pending, level));
    default:
      return std::unique_ptr<ViewerPageItemPoint>(
          CreateViewerPageItemNumeric(dataMgr.get(), def, tools.get(), &pending, level));
    }
  }
  // A cast across the object, from one base to another that is unrelated to it. It lets a test
  // send events as the graphic would, and gives null for an item without that interface.
  static GrItemParent *Owner(ViewerPageItem *item) { return dynamic_cast<GrItemParent *>(item); }
  static GrValueItem *Value(ViewerPageItem *item) { return dynamic_cast<GrValueItem *>(item->GetGraphic()); }

  FakeServices services;
  PageFixture fixture;
  std::unique_ptr<SizedDrawingTools> tools;
  std::unique_ptr<FakeDataMgr> dataMgr;
  int32_t pending = 0;
};

TEST_F(ViewerItemsTest, PointItemsRegisterTheirPointAndNameItFromTheCommonLevel) {
  PointItemDef *def = fixture.AddPoint(kItemNumeric, 20000, 10000, "RS485", 3, "AI1");
  const struct {
    int32_t level;
    const char *name;
  } cases[] = {{1, "Main.RS485.Dev(3).AI1"}, {2, "RS485.Dev(3).AI1"}, {3, "Dev(3).AI1"}, {4, "AI1"}};
  int32_t slot = 0;
  for (const auto &c : cases) {
    auto item = Point(def, c.level);
    EXPECT_STREQ(item->GetName(), c.name) << c.level;
    // The same definition is registered again in each round. The fake manager only counts upwards,
    // so the slots run 0, 1, 2, 3 although each earlier item is already gone.
    EXPECT_EQ(item->GetPointIndex(), slot++);
    // The device position of the definition's logical one.
    EXPECT_EQ(item->GetX(), tools->ToDeviceX(20000));
    EXPECT_EQ(item->GetY(), tools->ToDeviceY(10000));
    EXPECT_TRUE(item->IsDirty());
  }

  // A block the project lacks: no slot, no name, no label, 0..100 without units.
  PointItemDef *missing = fixture.AddPoint(kItemNumeric, 0, 0, "RS485", 4, "Gone", false, true);
  auto lost = Point(missing, 1);
  EXPECT_EQ(lost->GetPointIndex(), -1);
  EXPECT_STREQ(lost->GetName(), "");
  // Shows that the item without a block still has a working graphic and format. The Refresh after
  // it asks the fake for slot -1, which answers the unset value, shown as an empty text.
  lost->SetValue(100);
  EXPECT_EQ(Value(lost.get())->GetShownText(), "100");
  lost->Refresh();
  EXPECT_FLOAT_EQ(Value(lost.get())->GetValue(), PointItemDataMgr::kUnsetValue);
  EXPECT_EQ(Value(lost.get())->GetShownText(), "");
}

TEST_F(ViewerItemsTest, ABlankLabelGivesTheSmallLed) {
  const struct {
    const char *label;
    int32_t kind;
  } cases[] = {{"Fan", kGrKindLed}, {"", kGrKindLedSmall}, {"   ", kGrKindLedSmall}, {" ,\t", kGrKindLedSmall}};
  int32_t n = 0;
  for (const auto &c : cases) {
    // Each round gets a block name of its own, DI1 to DI4, so the cords in the fixture stay
    // distinct.
    PointItemDef *def = fixture.AddPoint(kItemLED, 0, 0, "RS485", 3, ("DI" + std::to_string(++n)).c_str());
    // The label has to be changed before the item is made, since the item reads it only in its
    // constructor.
    SafeStrCopy(def->GetVDef().Common.Label, c.label, vItemCommon::kLabelSize);
    auto item = Point(def);
    EXPECT_EQ(item->GetGraphic()->GetKind(), c.kind) << '"' << c.label << '"';
  }
}

TEST_F(ViewerItemsTest, RefreshAlwaysRedrawsAndValuesComeFromTheDataManager) {
  auto item = Point(fixture.AddPoint(kItemNumeric, 0, 0, "RS485", 3, "AI1"));
  services.data.values = {72.5f};
  // The second pass delivers the same 72.5 again. An item that skipped unchanged values would stay
  // clean there and fail.
  for (int pass = 0; pass < 2; ++pass) {
    item->Draw(tools->GetBackDC(), false);
    // Drawing cleans the item but leaves the shared word alone, so the bits are cleared by hand.
    pending = 0;
    EXPECT_FALSE(item->IsDirty());
    item->Refresh(); // the same value the second time
    EXPECT_TRUE(item->IsDirty()) << pass;
    EXPECT_EQ(pending, kViewerPendDirty) << pass;
    EXPECT_FLOAT_EQ(Value(item.get())->GetValue(), 72.5f);
  }
}

TEST_F(ViewerItemsTest, GraphicEventsByItemKind) {
  auto point = Point(fixture.AddPoint(kItemNumeric, 0, 0, "RS485", 3, "AI1"));
  auto *linkDef = new LinkItemDef(fixture.page.get(), 0, 0, 10000, 4000, "Boiler", "Boiler Room");
  fixture.Add(linkDef);
  // Declared before the link item that keeps a pointer to it, so it is destroyed after that item.
  struct Links : PageItemLinkParent {
    void FollowLink(const char *name) override { followed.push_back(name); }
    std::vector<std::string> followed;
  } links;
  std::unique_ptr<ViewerPageItem> link(CreateViewerPageItemLink(&links, linkDef, tools.get(), &pending));
  auto *textDef = new TextItemDef(fixture.page.get(), 0, 0, 10000, 4000, 12, false, "Plant");
  fixture.Add(textDef);
  std::unique_ptr<ViewerPageItem> text(CreateViewerPageItemText(textDef, tools.get(), &pending));

  // Each row gives an event and the expected answer, pending bits and dirty flag. Codes 4 and 5
  // ask for a whole redraw while the point itself stays clean, and code 3 is handled by the link
  // but refused by point and text.
  const struct {
    ViewerPageItem *item;
    int32_t code;
    bool handled;
    int32_t pending;
    bool dirty;
  } cases[] = {
      {point.get(), 0, true, kViewerPendDirty, true},       {point.get(), 1, true, kViewerPendDirty, true},
      {point.get(), 2, true, kViewerPendDirty, true},       {point.get(), 4, true, kViewerPendRedrawAll, false},
      {point.get(), 5, true, kViewerPendRedrawAll, false},  {point.get(), 3, false, 0, false},
      {point.get(), 50, false, 0, false},                   {text.get(), 0, true, kViewerPendDirty, true},
      {text.get(), 3, false, 0, false},                     {link.get(), 3, true, 0, false},
      {link.get(), 0, false, 0, false},
  };
  // Gives the graphic a value for code 2 to write. Setting it on the graphic directly does not go
  // through the data manager.
  Value(point.get())->SetValue(41);
  for (const auto &c : cases) {
    c.item->Draw(tools->GetBackDC(), false);
    pending = 0;
    EXPECT_EQ(Owner(c.item)->ItemEvent(0, c.code), c.handled) << c.code;
    EXPECT_EQ(pending, c.pending) << c.code;
    EXPECT_EQ(c.item->IsDirty(), c.dirty) << c.code;
  }
  // Code 2 wrote the point's value through the manager, code 3 followed the link.
  EXPECT_EQ(services.data.writes, (std::vector<std::pair<int32_t, float>>{{0, 41.0f}}));
  EXPECT_EQ(links.followed, (std::vector<std::string>{"Boiler Room"}));
}

TEST_F(ViewerItemsTest, AReadOnlyPointIgnoresPressesAndKeysAndMouseLeaveAbandonsAnEntry) {
  auto locked = Point(fixture.AddPoint(kItemNumeric, 0, 0, "RS485", 3, "AI1", true));
  auto open = Point(fixture.AddPoint(kItemNumeric, 0, 0, "RS485", 3, "AI2"));
  const int32_t w = locked->GetGraphic()->GetWidth(), h = locked->GetGraphic()->GetHeight();
  // Tries the whole graphic on a grid of 3 pixels, because the test does not know which part would
  // take a press.
  for (int32_t y = 0; y < h; y += 3)
    for (int32_t x = 0; x < w; x += 3)
      EXPECT_EQ(locked->LButtonDown(locked->GetX() + x, locked->GetY() + y, 0), nullptr);
  EXPECT_FALSE(locked->KeyChar('5'));
  EXPECT_FALSE(locked->KeyDown(0x26));
  EXPECT_FALSE(Value(locked.get())->GetEntry()->IsActive()) << "the graphic was not called";

  // The counterpart to the locked item: the same key is accepted here, so the refusals above come
  // from the read-only mark and not from the key.
  EXPECT_TRUE(open->KeyChar('5'));
  EXPECT_TRUE(Value(open.get())->GetEntry()->IsActive());
  // Cleans the item first, so that the dirty flag checked below can only come from MouseLeave.
  open->Draw(tools->GetBackDC(), false);
  open->MouseLeave();
  EXPECT_FALSE(Value(open.get())->GetEntry()->IsActive());
  EXPECT_TRUE(open->IsDirty());
  // An abandoned entry must not reach the data manager, although a digit had been typed.
  EXPECT_TRUE(services.data.writes.empty());
}

TEST_F(ViewerItemsTest, TheDragProcessorKeepsTheOriginOfThePress) {
  // Placed away from the page's origin, so a drag that forgot to subtract the item's position
  // would give other values than the reference.
  PointItemDef *def = fixture.AddPoint(kItemBarGraph, 30000, 20000, "RS485", 3, "AI1");
  auto item = Point(def);
  std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, def->GetBlock()->Format));
  // A bar graph of the same look, driven in its own coordinates.
  std::unique_ptr<GrValueItem> reference(CreateGrItemBarGraph(tools.get(), "AI1", fmt.get(), 0, nullptr));
  const int32_t w = reference->GetWidth(), h = reference->GetHeight();
  // The -1 marks that no place is found yet; it also ends the outer loop, as the break leaves only
  // the inner one.
  QPoint press(-1, -1);
  for (int32_t y = h / 2; y < h && press.x() < 0; y += 2)
    for (int32_t x = 0; x < w; x += 2) {
      // A fresh graphic for each try keeps earlier presses from affecting the next, and leaves the
      // reference untouched until the real press.
      std::unique_ptr<GrValueItem> probe(CreateGrItemBarGraph(tools.get(), "AI1", fmt.get(), 0, nullptr));
      if (probe->LButtonDown(x, y, 0)) {
        press = QPoint(x, y);
        break;
      }
    }
  ASSERT_GE(press.x(), 0) << "no place of the bar takes the mouse";
  ASSERT_TRUE(reference->LButtonDown(press.x(), press.y(), 0));
  std::unique_ptr<DragProcessor> drag(item->LButtonDown(item->GetX() + press.x(), item->GetY() + press.y(), 0));
  ASSERT_NE(drag, nullptr);
  // Each offset counts from the press, not from the previous step, and the signs change so that
  // the value is compared after moves in both directions.
  for (int32_t dy : {-h / 4, h / 5, -h / 3}) {
    reference->MouseMove(press.x(), press.y() + dy);
    drag->Drag(item->GetX() + press.x(), item->GetY() + press.y() + dy);
    EXPECT_FLOAT_EQ(Value(item.get())->GetValue(), reference->GetValue()) << dy;
  }
  reference->LButtonUp(press.x(), press.y() - h / 6);
  drag->Drop(item->GetX() + press.x(), item->GetY() + press.y() - h / 6);
  EXPECT_FLOAT_EQ(Value(item.get())->GetValue(), reference->GetValue());
}

TEST(ViewerTrendFetch, FetchDecisionsAfterAnHourWasFetched) {
  const FILETIME end0 = FileTimeFromHalves(0, 0x01DB0000);
  const FILETIME start0 = FileTimeSubSeconds(end0, 3600);
  const struct {
    int32_t span;
    int32_t startMove;
    bool fetch;
  } cases[] = {
      // Longer and shorter windows from the same start: the margin is 1 % of the new span.
      {3600, 0, false}, {3637, 0, true}, {3636, 0, false}, {3564, 0, true}, {3565, 0, false},
      // The same length moved forward, and a window that starts earlier.
      {3600, 36, false}, {3600, 37, true}, {3600, -1, true}, {7200, 0, true},
  };
  for (const auto &c : cases) {
    // The end is derived from the moved start, so a startMove of 37 with an unchanged span shifts
    // the end by 37 s too and tests the end rule alone.
    const FILETIME start = FileTimeAddSeconds(start0, c.startMove);
    const FILETIME end = FileTimeAddSeconds(start, c.span);
    EXPECT_EQ(TrendNeedsFetch(start, end, start0, end0), c.fetch) << c.span << " " << c.startMove;
  }
}

class ViewerTrendTest : public ViewerItemsTest {
protected:
  // The curve and the span are filled in before the item is made, because its constructor reads
  // them. The page takes a hold on the definition, which keeps it alive for the item.
  std::unique_ptr<ViewerPageItemHist> Trend() {
    auto *def = new GraphItemDef(fixture.page.get(), 10000, 10000, 60000, 40000);
    vItemCommon curve;
    curve.PointPath.Set("Main", "RS485", "3", "AI1");
    def->GetVDef().Curves.push_back(curve);
    def->GetVDef().Span = 3600;
    fixture.Add(def);
    return std::unique_ptr<ViewerPageItemHist>(CreateViewerPageItemHist(dataMgr.get(), def, tools.get(), &pending, 4));
  }
};

TEST_F(ViewerTrendTest, TheTrendIsBuiltWithItsGraphAndFetcherAndFetchesOnlyWhatChanged) {
  auto trend = Trend();
  ASSERT_NE(trend->GetTrend(), nullptr);
  EXPECT_EQ(trend->GetTrend()->GetWidth(), tools->ScaleX(60000));
  // The fetcher is made together with the item, before any fetch is asked for.
  ASSERT_EQ(services.fetch.points.size(), 1u);
  EXPECT_TRUE(services.fetch.points[0].at(0).Equals(PageFixture::CordOf("RS485", 3, "AI1")));

  // The first fetch always goes; the window follows the clock.
  trend->FollowLive();
  EXPECT_EQ(trend->GetWindow().EndTime(), services.now);
  trend->StartFetch();
  ASSERT_EQ(services.fetch.requests.size(), 1u);
  EXPECT_EQ(services.fetch.polls, 1);
  EXPECT_EQ(services.fetch.requests[0].second, HistTime(static_cast<int64_t>(services.now)));
  EXPECT_TRUE(trend->IsFetching());
  // Asked twice to show that polling an unfinished fetch changes nothing.
  EXPECT_FALSE(trend->Poll());
  EXPECT_FALSE(trend->Poll());
  // The test plays the worker here and sets the flag the item handed over with its request.
  services.fetch.ready->store(true);
  pending = 0;
  EXPECT_TRUE(trend->Poll());
  EXPECT_FALSE(trend->IsFetching());
  EXPECT_EQ(pending, kViewerPendDirty);

  // 36 s on: within the margin of an hour; 37 s: fetched again.
  services.Advance(36);
  trend->FollowLive();
  trend->StartFetch();
  EXPECT_EQ(services.fetch.requests.size(), 1u);
  // The clock now stands 73 s past the fetched end, since the step of 36 s caused no request and
  // left that end where it was.
  services.Advance(37);
  trend->FollowLive();
  trend->StartFetch();
  EXPECT_EQ(services.fetch.requests.size(), 2u);
  services.fetch.ready->store(true);
  EXPECT_TRUE(trend->Poll());

  // A window the user picks is fetched at once.
  HistTimeWindow other(HistTimeWindow::kModeEnding, services.now, 7200);
  // Called as the graph would after the user's choice. The 7200 s window starts earlier than the
  // fetched one, so the request goes out without a StartFetch from the test.
  dynamic_cast<GrHistItemParent *>(trend.get())->WindowChanged(0, other);
  EXPECT_EQ(services.fetch.requests.size(), 3u);
  EXPECT_TRUE(trend->IsFetching());
  // Destroyed while its fetch runs: the fetcher ends before the flag goes.
}

TEST_F(ViewerTrendTest, ARefusedRequestLeavesTheItemIdle) {
  services.fetch.accept = false;
  auto trend = Trend();
  trend->StartFetch();
  // The fake records a request before it refuses it, so the count shows that the item did ask.
  EXPECT_EQ(services.fetch.requests.size(), 1u);
  EXPECT_FALSE(trend->IsFetching());
  EXPECT_TRUE(trend->Poll()) << "the cycle moves on";
  EXPECT_FALSE(trend->TakeRedraw());
}

} // namespace
