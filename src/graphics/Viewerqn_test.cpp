#include "graphics/Viewerqn.h"

#include "base/TextHelpers.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawObjects.h"
#include "graphics/GrLED.h"
#include "graphics/GrPageItems.h"
#include "graphics/GrTrendButtons.h"
#include "graphics/GrValueItems.h"
#include "graphics/SizedDrawingTools.h"
#include "graphics/ValueObjectsTestKit.h"
#include "graphics/ViewerFixtures_test.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace viewerfixtures;

constexpr int32_t kWidth = 1000;
constexpr int32_t kHeight = 800;

FILETIME itemNow = FileTimeFromHalves(0, 0x01DB0000);
FILETIME ItemClock() { return itemNow; }

class ViewerqnTest : public ::testing::Test {
protected:
  ViewerqnTest() {
    ClearCctrlFactories();
    RegisterViewerqn(kViewerqnControlId);
    savedItemClock_ = SetGrItemClock(ItemClock);
    MakeWidget();
  }
  ~ViewerqnTest() override {
    widget.reset();
    SetGrItemClock(savedItemClock_);
    ClearCctrlFactories();
  }

  struct Parent : ViewerqnParent {
    void OpenPage(const char *name) override {
      opened.push_back(name);
      if (onOpen)
        onOpen();
    }
    const char *GetTitle() override { return "Plant"; }
    std::vector<std::string> opened;
    std::function<void()> onOpen;
  };

  /// A new viewer window, which the pointer has not been over.
  void MakeWidget() {
    widget = std::make_unique<CctrlWidget>();
    widget->resize(kWidth, kHeight);
    widget->create(kViewerqnControlId);
    control = widget->control();
    viewer = dynamic_cast<Viewerqn *>(control->getcontrol(&parent));
    control->do_resize(kWidth, kHeight);
  }
  void Show() {
    viewer->SetPage(fixture.page.get());
    viewer->Refresh();
  }
  QPoint Centre(int32_t i) const {
    ViewerPageItem *item = viewer->Item(i);
    return QPoint(item->GetX() + item->GetGraphic()->GetWidth() / 2,
                  item->GetY() + item->GetGraphic()->GetHeight() / 2);
  }
  void Move(QPoint p) { control->mouse(kMouseMove, 0, p.x(), p.y(), 0); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i)
      viewer->Tick();
  }
  static float ValueOf(ViewerPageItem *item) { return dynamic_cast<GrPointItem *>(item->GetGraphic())->GetValue(); }

  FakeServices services;
  PageFixture fixture;
  Parent parent;
  std::unique_ptr<CctrlWidget> widget;
  Cctrl *control = nullptr;
  Viewerqn *viewer = nullptr;

private:
  GrItemClock savedItemClock_ = nullptr;
};

/// A page with an item of every kind, in this order: text, link, numeric,
/// bar graph, LED, graph, image, gauge, horizontal bar graph, group box.
void AddEveryKind(PageFixture &f) {
  f.Add(new TextItemDef(f.page.get(), 2000, 2000, 20000, 5000, 14, true, "Plant Overview"));
  f.Add(new LinkItemDef(f.page.get(), 2000, 90000, 15000, 5000, "Boiler", "Boiler Room"));
  f.AddPoint(kItemNumeric, 5000, 20000, "RS485", 3, "AI1");
  f.AddPoint(kItemBarGraph, 30000, 20000, "RS485", 3, "AI2");
  f.AddPoint(kItemLED, 60000, 20000, "RS485", 3, "DI1");
  auto *graph = new GraphItemDef(f.page.get(), 5000, 50000, 60000, 30000);
  vItemCommon curve;
  curve.PointPath.Set("Main", "RS485", "3", "AI1");
  graph->GetVDef().Curves.push_back(curve);
  f.Add(graph);
  f.Add(new ImgItemDef(f.page.get(), 80000, 50000, 10000, 10000));
  f.AddPoint(kItemGauge, 90000, 20000, "RS485", 3, "AI3");
  f.AddPoint(kItemHBarGraph, 90000, 35000, "RS485", 3, "AI4");
  auto *box = new GroupBoxItemDef(f.page.get(), 70000, 60000, 40000, 30000);
  SafeStrCopy(box->GetVDef().Caption, "Boiler", vPageItemDef::kTextSize);
  f.Add(box);
}

TEST_F(ViewerqnTest, APageIsBuiltAtTheNextProcessingAndRebuiltOnlyWhenTheSizeOrScaleChanged) {
  AddEveryKind(fixture);
  viewer->SetPage(fixture.page.get());
  EXPECT_TRUE(viewer->Pending() & kViewerPendItems);
  EXPECT_EQ(viewer->ItemCount(), 0);
  EXPECT_EQ(viewer->GetTools(), nullptr);
  viewer->Tick();
  EXPECT_EQ(viewer->Pending(), 0);
  // Seven run-time items: gauges, horizontal bars and images have none.
  ASSERT_EQ(viewer->ItemCount(), 7);
  SizedDrawingTools *tools = viewer->GetTools();
  ASSERT_NE(tools, nullptr);
  EXPECT_DOUBLE_EQ(tools->GetZoom(), 0.75);
  EXPECT_NEAR(tools->GetPageWidth() * 4.0 / tools->GetPageHeight(), 5.0, 0.02);
  EXPECT_EQ(services.data.made, 1);
  EXPECT_EQ(services.data.starts, 1);
  EXPECT_EQ(services.data.maxPoints, 3);
  EXPECT_EQ(services.fetch.made, 1);
  EXPECT_EQ(viewer->Item(6)->GetGraphic()->GetKind(), kGrKindText) << "the group box's caption";

  // The same size again: nothing to do.
  control->do_resize(kWidth, kHeight);
  EXPECT_EQ(viewer->Pending(), 0);
  // A changed scale is noticed by Refresh only.
  fixture.page->SetScale(1.0);
  Ticks(3);
  EXPECT_EQ(viewer->GetTools(), tools);
  viewer->Refresh();
  EXPECT_NE(viewer->GetTools(), tools);
  EXPECT_DOUBLE_EQ(viewer->GetTools()->GetZoom(), 1.0);
  EXPECT_EQ(viewer->Pending(), 0) << "one processing runs every step";
  EXPECT_EQ(viewer->ItemCount(), 7);

  // A link asks the owner for its page.
  dynamic_cast<GrItemParent *>(viewer->Item(1))->ItemEvent(0, kGrEventLink);
  EXPECT_EQ(parent.opened, (std::vector<std::string>{"Boiler Room"}));
}

// Enter on a hovered link, from the window system: the owner shows the
// linked page at once, which drops every item of this one, the link's
// among them; the link's handling has ended by then.
TEST_F(ViewerqnTest, EnterOnALinkOpensItsPageOnceTheLinkHasDone) {
  AddEveryKind(fixture);
  PageFixture boiler;
  boiler.Add(new TextItemDef(boiler.page.get(), 2000, 2000, 20000, 5000, 14, true, "Boiler Room"));
  parent.onOpen = [&] { viewer->SetPage(boiler.page.get()); };
  Show();
  Move(Centre(1));
  ASSERT_EQ(viewer->Hovered(), 1);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(widget.get(), &press);
  EXPECT_EQ(parent.opened, (std::vector<std::string>{"Boiler Room"}));
  EXPECT_EQ(viewer->Hovered(), kViewerNoItem);
  viewer->Tick();
  ASSERT_EQ(viewer->ItemCount(), 1);
  EXPECT_EQ(viewer->Item(0)->GetGraphic()->GetKind(), kGrKindText);
}

TEST_F(ViewerqnTest, TheBannerSitsFivePixelsInsideThePagesCorner) {
  fixture.AddPoint(kItemNumeric, 5000, 20000, "RS485", 3, "AI1");
  Show();
  EXPECT_EQ(viewer->BannerText(), std::string("Plant Viewer ") + kViewerVersionText);
  EXPECT_EQ(viewer->BannerText(), "Plant Viewer V636");
  SizedDrawingTools *t = viewer->GetTools();
  const QRect r = viewer->BannerRect();
  EXPECT_EQ(r.left() + r.width() + 5, t->GetOriginX() + t->GetPageWidth());
  EXPECT_EQ(r.top() + r.height() + 5, t->GetOriginY() + t->GetPageHeight());
  // Drawn in grey.
  bool grey = false;
  for (int32_t y = r.top(); y <= r.bottom() && !grey; ++y)
    for (int32_t x = r.left(); x <= r.right() && !grey; ++x)
      grey = t->GetBackDC()->pixel(x, y) == RGBRef(128, 128, 128);
  EXPECT_TRUE(grey);
}

TEST_F(ViewerqnTest, TheLaterOfTwoOverlappingItemsGetsThePressTheHoverAndTheKeys) {
  // Two numeric panels and two LEDs, each pair in the same place.
  fixture.AddPoint(kItemNumeric, 20000, 20000, "RS485", 3, "AI1");
  fixture.AddPoint(kItemNumeric, 20000, 20000, "RS485", 3, "AI2");
  fixture.AddPoint(kItemLED, 60000, 20000, "RS485", 3, "DI1");
  fixture.AddPoint(kItemLED, 60000, 20000, "RS485", 3, "DI2");
  Show();
  ASSERT_EQ(viewer->ItemCount(), 4);
  const QPoint both = Centre(1);
  for (int32_t y = 0; y < viewer->Item(0)->GetGraphic()->GetHeight(); ++y)
    for (int32_t x = 0; x < viewer->Item(0)->GetGraphic()->GetWidth(); ++x)
      ASSERT_NE(viewer->ItemAt(viewer->Item(0)->GetX() + x, viewer->Item(0)->GetY() + y), 0);
  EXPECT_EQ(viewer->ItemAt(both.x(), both.y()), 1);
  Move(both);
  EXPECT_EQ(viewer->Hovered(), 1);
  control->character('7');
  auto *first = dynamic_cast<GrValueItem *>(viewer->Item(0)->GetGraphic());
  auto *second = dynamic_cast<GrValueItem *>(viewer->Item(1)->GetGraphic());
  EXPECT_FALSE(first->GetEntry()->IsActive());
  EXPECT_TRUE(second->GetEntry()->IsActive());
  control->character(13);
  EXPECT_EQ(services.data.writes, (std::vector<std::pair<int32_t, float>>{{1, 7.0f}}));

  // Moving to the other pair abandons the entry; a press on the overlap
  // toggles the later LED and writes its point.
  services.data.writes.clear();
  for (int32_t dy = 0; dy < viewer->Item(3)->GetGraphic()->GetHeight() && services.data.writes.empty(); ++dy)
    for (int32_t dx = 0; dx < viewer->Item(3)->GetGraphic()->GetWidth() && services.data.writes.empty(); dx += 2) {
      const QPoint p(viewer->Item(3)->GetX() + dx, viewer->Item(3)->GetY() + dy);
      if (viewer->ItemAt(p.x(), p.y()) != 3)
        continue;
      Move(p);
      control->mouse(kMouseLeft, 1, p.x(), p.y(), kMkLButton);
      control->mouse(kMouseLeft, 0, p.x(), p.y(), 0);
    }
  ASSERT_FALSE(services.data.writes.empty());
  EXPECT_EQ(services.data.writes[0].first, 3);
  EXPECT_FALSE(second->GetEntry()->IsActive());
  EXPECT_EQ(viewer->ItemAt(5, 5), kViewerNoItem);
}

// A click from the window system with no move over the page before it (the
// pointer jumps in, or a finger taps) goes to the item under it: an LED's
// lamp toggles and writes its point, a trend's "1Day" sets its span.
TEST_F(ViewerqnTest, APressGoesToTheItemUnderItWithoutAHoverBeforeIt) {
  fixture.AddPoint(kItemLED, 60000, 20000, "RS485", 3, "DI1");
  auto *graph = new GraphItemDef(fixture.page.get(), 5000, 40000, 90000, 40000);
  vItemCommon curve;
  curve.PointPath.Set("Main", "RS485", "3", "AI1");
  graph->GetVDef().Curves.push_back(curve);
  fixture.Add(graph);
  FormHarness harness;
  for (const char *row : {"LED", "1Day"}) {
    SCOPED_TRACE(row);
    MakeWidget();
    services.data.writes.clear();
    Show();
    widget->show();
    harness.settle();
    ASSERT_EQ(viewer->ItemCount(), 2);
    ASSERT_EQ(viewer->Hovered(), kViewerNoItem);
    auto *trend = dynamic_cast<ViewerPageItemHist *>(viewer->Item(1));
    ASSERT_NE(trend, nullptr);
    QPoint at;
    if (std::string(row) == "LED") {
      std::unique_ptr<GrLED> probe(CreateGrLED("DI1", viewer->GetTools()));
      for (int32_t y = 0; y < probe->GetHeight() && at.isNull(); ++y)
        for (int32_t x = 0; x < probe->GetWidth() && at.isNull(); ++x)
          if (probe->HitButton(x, y))
            at = QPoint(viewer->Item(0)->GetX() + x + 2, viewer->Item(0)->GetY() + y + 2);
      ASSERT_EQ(viewer->ItemAt(at.x(), at.y()), 0);
    } else {
      const GrRect r = trend->GetTrend()->GetButtonRect(kTrendPresetFirst + 1);
      at = QPoint(viewer->Item(1)->GetX() + (r.left + r.right) / 2, viewer->Item(1)->GetY() + (r.top + r.bottom) / 2);
      ASSERT_EQ(viewer->ItemAt(at.x(), at.y()), 1);
    }
    const double span = trend->GetWindow().SpanSeconds();
    ASSERT_TRUE(harness.systemclick(*widget, at));
    if (std::string(row) == "LED") {
      EXPECT_EQ(services.data.writes.size(), 1u);
      EXPECT_EQ(trend->GetWindow().SpanSeconds(), span);
    } else {
      EXPECT_TRUE(services.data.writes.empty());
      EXPECT_EQ(trend->GetWindow().SpanSeconds(), 72000);
    }
  }
}

TEST_F(ViewerqnTest, EveryItemOfAPageOf300IsToldApart) {
  std::unique_ptr<SizedDrawingTools> probeTools(CreatePageDrawingTools(nullptr, kWidth, kHeight, 5, 4, 0.75));
  std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, "", 0, 0, 100, nullptr));
  std::unique_ptr<GrValueItem> probe(CreateGrItemLedSmall(probeTools.get(), "", fmt.get(), 0, nullptr));
  const int32_t step = probeTools->UnscaleX(std::max(probe->GetWidth(), probe->GetHeight()) + 3);
  ASSERT_LT(20 * probeTools->ScaleX(step), probeTools->GetPageWidth());
  for (int32_t i = 0; i < 300; ++i) {
    PointItemDef *def = fixture.AddPoint(kItemLED, 2000 + (i % 20) * step, 2000 + (i / 20) * step, "RS485", 3,
                                         ("DI" + std::to_string(i)).c_str());
    def->GetVDef().Common.Label[0] = 0;
  }
  Show();
  ASSERT_EQ(viewer->ItemCount(), 300);
  for (int32_t i = 0; i < 300; ++i)
    ASSERT_EQ(viewer->ItemAt(Centre(i).x(), Centre(i).y()), i);
  // The pointer over the last item routes its press and the write to it.
  Move(Centre(299));
  EXPECT_EQ(viewer->Hovered(), 299);
  control->mouse(kMouseLeft, 1, Centre(299).x(), Centre(299).y(), kMkLButton);
  control->mouse(kMouseLeft, 0, Centre(299).x(), Centre(299).y(), 0);
  ASSERT_EQ(services.data.writes.size(), 1u);
  EXPECT_EQ(services.data.writes[0].first, 299);
}

TEST_F(ViewerqnTest, PointsAreReadEveryFiveSecondsAndOneItemTakesItsValuePerTick) {
  for (int i = 0; i < 3; ++i)
    fixture.AddPoint(kItemNumeric, 5000 + i * 30000, 20000, "RS485", 3, ("AI" + std::to_string(i)).c_str());
  services.data.values = {1, 2, 3};
  Show();
  int ticks = 0;
  while (viewer->PointTriggers() == 0 && ticks < 10) {
    viewer->Tick();
    ++ticks;
  }
  ASSERT_EQ(viewer->PointTriggers(), 1) << "the first read goes without waiting";
  // One value per tick, in page order.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(ValueOf(viewer->Item(i)), PointItemDataMgr::kUnsetValue) << i;
    viewer->Tick();
    EXPECT_FLOAT_EQ(ValueOf(viewer->Item(i)), static_cast<float>(i + 1)) << i;
  }
  Ticks(20);
  services.Advance(4.9);
  Ticks(20);
  EXPECT_EQ(viewer->PointTriggers(), 1);
  services.Advance(0.2);
  Ticks(6);
  EXPECT_EQ(viewer->PointTriggers(), 2);
}

TEST_F(ViewerqnTest, TheTrendCycleWaitsOnTheFirstUnfinishedFetchWhilePointsGoOn) {
  fixture.AddPoint(kItemNumeric, 5000, 5000, "RS485", 3, "AI1");
  for (int i = 0; i < 2; ++i) {
    auto *graph = new GraphItemDef(fixture.page.get(), 5000 + i * 55000, 30000, 50000, 30000);
    vItemCommon curve;
    curve.PointPath.Set("Main", "RS485", "3", "AI1");
    graph->GetVDef().Curves.push_back(curve);
    fixture.Add(graph);
  }
  Show();
  Ticks(40);
  ASSERT_EQ(services.fetch.readies.size(), 2u);
  EXPECT_EQ(viewer->TrendIndex(), 0);
  const int32_t cycles = viewer->TrendCycles();
  const int32_t triggers = viewer->PointTriggers();
  for (int i = 0; i < 3; ++i) {
    services.Advance(6);
    Ticks(10);
  }
  EXPECT_EQ(viewer->TrendIndex(), 0);
  EXPECT_EQ(viewer->TrendCycles(), cycles);
  EXPECT_EQ(viewer->PointTriggers(), triggers + 3) << "point reads go on meanwhile";

  services.fetch.readies[0]->store(true);
  Ticks(6);
  EXPECT_EQ(viewer->TrendIndex(), 1);
  EXPECT_EQ(viewer->TrendCycles(), cycles);
  services.fetch.readies[1]->store(true);
  Ticks(10);
  EXPECT_EQ(viewer->TrendCycles(), cycles + 1);
}

TEST_F(ViewerqnTest, ToolTipsSitRightOfTheItemAndAboveIt) {
  fixture.AddPoint(kItemLED, 30000, 40000, "RS485", 3, "DI1");
  fixture.AddPoint(kItemLED, 70000, 0, "RS485", 4, "DI2");
  Show();
  SizedDrawingTools *t = viewer->GetTools();
  std::unique_ptr<GrLED> led(CreateGrLED("DI1", t));
  for (int32_t i : {0, 1}) {
    ViewerPageItem *item = viewer->Item(i);
    // A place of the label that the hit map gives to the item.
    QPoint label(-1, -1);
    for (int32_t y = 0; y < led->GetHeight() && label.x() < 0; ++y)
      for (int32_t x = 0; x < led->GetWidth(); ++x)
        if (led->HitLabel(x, y) && viewer->ItemAt(item->GetX() + x, item->GetY() + y) == i) {
          label = QPoint(x, y);
          break;
        }
    ASSERT_GE(label.x(), 0);
    Move(QPoint(item->GetX() + label.x(), item->GetY() + label.y()));
    viewer->Tick();
    itemNow = FileTimeAddSeconds(itemNow, 2);
    viewer->Tick();
    // Points of two devices on one comm: named from the device on.
    EXPECT_EQ(viewer->ToolTipText(), i == 0 ? "Dev(3).DI1" : "Dev(4).DI2");
    std::unique_ptr<GrItem> tip(CreateGrItemQNToolTip(t, viewer->ToolTipText().c_str(), 0, 0));
    EXPECT_EQ(viewer->ToolTipPlace().x(), item->GetX() + t->ScaleX(1500));
    const int32_t y = item->GetY() - tip->GetHeight() * 2 / 3;
    EXPECT_EQ(viewer->ToolTipPlace().y(), y > 0 ? y : 0);
  }
  EXPECT_EQ(viewer->ToolTipPlace().y(), 0);
  Move(QPoint(2, 2));
  EXPECT_EQ(viewer->ToolTipText(), "");
}

/// A cluster of items of every run-time kind laid over one another and over
/// a trend, two LEDs near the top so that their tool tips are held there
/// and cover other items.
void AddOverlappingKinds(PageFixture &f) {
  auto *graph = new GraphItemDef(f.page.get(), 5000, 30000, 60000, 30000);
  vItemCommon curve;
  curve.PointPath.Set("Main", "RS485", "3", "AI1");
  graph->GetVDef().Curves.push_back(curve);
  f.Add(graph);
  f.Add(new TextItemDef(f.page.get(), 10000, 27000, 30000, 5000, 14, true, "Plant Overview"));
  f.AddPoint(kItemNumeric, 20000, 38000, "RS485", 3, "AI1");
  f.AddPoint(kItemBarGraph, 30000, 42000, "RS485", 3, "AI2");
  f.AddPoint(kItemLED, 55000, 34000, "RS485", 3, "DI1");
  f.Add(new LinkItemDef(f.page.get(), 28000, 56000, 15000, 5000, "Boiler", "Boiler Room"));
  auto *box = new GroupBoxItemDef(f.page.get(), 50000, 55000, 40000, 30000);
  SafeStrCopy(box->GetVDef().Caption, "Boiler", vPageItemDef::kTextSize);
  f.Add(box);
  f.AddPoint(kItemLED, 8000, 1000, "RS485", 4, "DI2");
  f.AddPoint(kItemNumeric, 14000, 2000, "RS485", 4, "AI9");
}

/// The back buffer as it stands.
QImage BackOf(Viewerqn *viewer) {
  return viewer->GetTools()->GetBackDC()->bitmap()->image().convertToFormat(QImage::Format_RGB32);
}

/// The pixels the item's draw reaches on the back buffer, cleared first to a
/// colour no item paints, so that painting the face counts too.
QRect DrawnArea(Viewerqn *viewer, int32_t item, bool highlight) {
  SizedDrawingTools *t = viewer->GetTools();
  DrawContext *dc = t->GetBackDC();
  dc->fillrect(QRect(0, 0, t->GetBackWidth(), t->GetBackHeight()), RGBRef(1, 254, 3));
  const QImage blank = BackOf(viewer);
  viewer->Item(item)->Draw(dc, highlight);
  const QImage drawn = BackOf(viewer);
  QRect reached;
  for (int32_t y = 0; y < drawn.height(); ++y)
    for (int32_t x = 0; x < drawn.width(); ++x)
      if (drawn.pixel(x, y) != blank.pixel(x, y))
        reached |= QRect(x, y, 1, 1);
  return reached;
}

/// The first pixel where the pictures differ, or "" when none does.
std::string Difference(const QImage &a, const QImage &b) {
  if (a.size() != b.size())
    return "sizes differ";
  if (a == b)
    return "";
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "?";
}

/// The hit map read through ItemAt.
std::vector<int32_t> HitsOf(Viewerqn *viewer) {
  std::vector<int32_t> hits;
  hits.reserve(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      hits.push_back(viewer->ItemAt(x, y));
  return hits;
}

TEST_F(ViewerqnTest, EveryItemDrawsInsideItsArea) {
  AddOverlappingKinds(fixture);
  services.data.values = {12.5f, 40, 1, 0, 7};
  Show();
  Ticks(30);
  ASSERT_EQ(viewer->ItemCount(), 9);
  for (int32_t i = 0; i < viewer->ItemCount(); ++i)
    for (bool highlight : {false, true}) {
      const QRect reached = DrawnArea(viewer, i, highlight);
      EXPECT_FALSE(reached.isEmpty()) << i;
      EXPECT_TRUE(viewer->ItemArea(i).contains(reached)) << i << " highlight " << highlight << ": drawn "
                                                         << reached.left() << "," << reached.top() << " "
                                                         << reached.width() << "x" << reached.height();
    }
  EXPECT_TRUE(viewer->ItemArea(-1).isEmpty());
  EXPECT_TRUE(viewer->ItemArea(kViewerNoItem).isEmpty());
}

// A value wider than its numeric item is cut at the item's area, which
// every redraw of the item clears: no digit of it stands right of the item,
// neither while it shows nor after a narrower value replaced it, whichever
// way the page is drawn.
TEST_F(ViewerqnTest, AValueWiderThanItsItemLeavesNoDigitBesideIt) {
  fixture.AddPoint(kItemNumeric, 5000, 20000, "RS485", 3, "AI1");
  services.data.values = {4e9f};
  Show();
  const auto shows = [&](float value) {
    for (int ticks = 0; ticks < 40 && ValueOf(viewer->Item(0)) != value; ++ticks)
      viewer->Tick();
    return ValueOf(viewer->Item(0)) == value;
  };
  ASSERT_TRUE(shows(4e9f));
  const QRect area = viewer->ItemArea(0);
  ASSERT_FALSE(area.isEmpty());
  // The pixels right of the item, up to a point of the bare page further right.
  const auto beside = [&](const std::string &what) {
    const QImage back = BackOf(viewer);
    const QRgb face = back.pixel(area.right() + 400, area.center().y());
    for (int32_t y = area.top(); y <= area.bottom(); ++y)
      for (int32_t x = area.right() + 1; x < area.right() + 400; ++x)
        if (back.pixel(x, y) != face) {
          ADD_FAILURE() << what << ": drawn at " << x << "," << y << " right of the item's area ending at "
                        << area.right();
          return;
        }
  };
  beside("4,000,000,000 as it arrived");
  viewer->Redraw();
  beside("4,000,000,000 drawn with the page");
  services.data.values = {5};
  services.Advance(5.1);
  ASSERT_TRUE(shows(5));
  beside("5 after 4,000,000,000");
  Move(Centre(0));
  ASSERT_EQ(viewer->Hovered(), 0);
  beside("5 under the pointer");
  Move(QPoint(kWidth - 2, kHeight - 2));
  beside("5 the pointer gone");
}

// What the viewer's numeric and bar graph items show of each value that
// arrives: the value in a form that fits the item (its decimals while they
// fit, else a shorter form of the same number or marks that read as none),
// so that drawn with nothing to cut it the item stays in its area.
TEST_F(ViewerqnTest, EveryValueIsShownInAFormThatFitsItsItem) {
  fixture.AddPoint(kItemNumeric, 5000, 20000, "RS485", 3, "AI1");
  fixture.AddPoint(kItemBarGraph, 30000, 20000, "RS485", 3, "AI2");
  // Without units, which follow the value and may be cut at the item's edge.
  for (auto &entry : fixture.blocks)
    entry.second->Format.SetUnits("");
  Show();
  viewer->Tick();
  ASSERT_EQ(viewer->ItemCount(), 2);
  for (float value : {5.0f, -12.5f, 123456.0f, 4e9f, -4e9f, 1e38f, 1.5e-7f, kGrBlankValue}) {
    services.data.values = {value, value};
    services.Advance(5.1);
    for (int ticks = 0; ticks < 40 && (ValueOf(viewer->Item(0)) != value || ValueOf(viewer->Item(1)) != value);
         ++ticks)
      viewer->Tick();
    for (int32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(ValueOf(viewer->Item(i)), value) << i;
      const std::string text = dynamic_cast<GrValueItem *>(viewer->Item(i)->GetGraphic())->GetShownText();
      const std::string what = std::to_string(value) + " in item " + std::to_string(i) + " shown as " + text;
      if (value == kGrBlankValue)
        EXPECT_EQ(text, "") << what;
      else
        EXPECT_TRUE(ReadsAsValue(text, value)) << what;
      if (value == 5 || value == -12.5f || value == 1.5e-7f) {
        // These fit with the decimals of the point's format.
        std::unique_ptr<GrItemFmt> format(CreateGrItemFmt(false, fixture.blocks[i].second->Format));
        char formatted[64];
        EXPECT_EQ(text, format->Format(formatted, sizeof formatted, value, false)) << what;
      }
      if (value == 4e9f || value == 1e38f)
        EXPECT_NE(text.find('e'), std::string::npos) << what;
      const QRect reached = DrawnArea(viewer, i, false);
      EXPECT_TRUE(viewer->ItemArea(i).contains(reached)) << what;
    }
    if (value == 4e9f || value == 1e38f) {
      viewer->Redraw();
      const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
      ASSERT_TRUE(QDir().mkpath(folder));
      const QRect both = viewer->ItemArea(0) | viewer->ItemArea(1);
      EXPECT_TRUE(BackOf(viewer).copy(both.adjusted(-10, -10, 10, 10))
                      .save(folder + (value == 4e9f ? "/viewer_value_4e9.png" : "/viewer_value_1e38.png")));
    }
  }
}

TEST_F(ViewerqnTest, HoverAndToolTipsRedrawTheirPartAsAFullRedrawWouldDrawIt) {
  AddOverlappingKinds(fixture);
  services.data.values = {12.5f, 40, 1, 0, 7};
  Show();
  Ticks(30);
  viewer->Redraw();
  const std::vector<int32_t> hits = HitsOf(viewer);
  int32_t checked = 0, tips = 0, answers = 0;
  std::vector<bool> hovered(static_cast<size_t>(viewer->ItemCount()), false);
  // After a step: the back buffer equals a full redraw of the same state,
  // and no step drew the whole page.
  const auto expectAsFullRedraw = [&](const std::string &what) {
    const QImage partial = BackOf(viewer);
    const std::string tip = viewer->ToolTipText();
    const int32_t redraws = viewer->Redraws(), partials = viewer->PartialRedraws();
    viewer->Redraw();
    ASSERT_EQ(viewer->Redraws(), redraws + 1);
    ASSERT_EQ(viewer->PartialRedraws(), partials);
    EXPECT_EQ(viewer->ToolTipText(), tip) << what;
    EXPECT_EQ(Difference(partial, BackOf(viewer)), "") << what;
    ++checked;
  };
  // Rows across the cluster and the tips above it, each step onto the next
  // item or along one; point items are given the time to show their tip.
  for (int32_t y = 4; y < 360; y += 11) {
    for (int32_t x = 4; x < 560; x += 9) {
      const int32_t before = viewer->Hovered();
      const int32_t full = viewer->Redraws() - viewer->PartialRedraws();
      const int32_t partials = viewer->PartialRedraws();
      const std::string what = std::to_string(x) + "," + std::to_string(y);
      Move(QPoint(x, y));
      const int32_t now = viewer->Hovered();
      if (now < viewer->ItemCount())
        hovered[static_cast<size_t>(now)] = true;
      EXPECT_EQ(viewer->Redraws() - viewer->PartialRedraws(), full) << what;
      if (now != before)
        EXPECT_EQ(viewer->PartialRedraws(), partials + 1) << what;
      else if (viewer->PartialRedraws() != partials)
        ++answers;
      if (viewer->PartialRedraws() != partials)
        expectAsFullRedraw("move to " + what);
      if (now >= viewer->ItemCount() || !viewer->ToolTipText().empty())
        continue;
      const int32_t shown = viewer->PartialRedraws();
      const int32_t fullBefore = viewer->Redraws() - viewer->PartialRedraws();
      viewer->Tick();
      itemNow = FileTimeAddSeconds(itemNow, 2);
      viewer->Tick();
      EXPECT_EQ(viewer->Redraws() - viewer->PartialRedraws(), fullBefore) << what;
      if (!viewer->ToolTipText().empty()) {
        ++tips;
        EXPECT_GT(viewer->PartialRedraws(), shown) << what;
        expectAsFullRedraw("tip at " + what);
      }
    }
    if (y % 4 == 0) {
      // The hover left the hit map as it was.
      Move(QPoint(kWidth - 2, kHeight - 2));
      EXPECT_TRUE(HitsOf(viewer) == hits) << y;
    }
  }
  Move(QPoint(kWidth - 2, kHeight - 2));
  expectAsFullRedraw("off");
  for (size_t i = 0; i < hovered.size(); ++i)
    EXPECT_TRUE(hovered[i]) << i;
  EXPECT_GE(tips, 5) << "the tips of all five point items";
  EXPECT_GT(answers, 0) << "an item answered a move over it";
  EXPECT_GT(checked, 30);
}

TEST_F(ViewerqnTest, NoCycleOutlivesItsItemsOrItsDataManager) {
  AddEveryKind(fixture);
  services.data.holdReads = true;
  Show();
  Ticks(8);
  ASSERT_EQ(services.data.triggers, 1);
  // Resizes during a held read: each rebuild stops the old manager (its
  // read ends) and registers the points with a fresh one.
  for (int i = 1; i <= 5; ++i) {
    services.data.Hold();
    control->do_resize(kWidth - 10 * i, kHeight - 10 * i);
    Ticks(8);
    EXPECT_EQ(services.data.made, i + 1);
    EXPECT_EQ(services.data.deleted, i);
    EXPECT_EQ(services.data.maxPoints, 3);
    EXPECT_EQ(services.data.triggers, i + 1);
  }
  // No page: the items and the manager go, ticks and input find nothing.
  viewer->SetPage(nullptr);
  EXPECT_EQ(viewer->ItemCount(), 0);
  EXPECT_EQ(viewer->GetDataMgr(), nullptr);
  EXPECT_EQ(services.data.deleted, services.data.made);
  Ticks(10);
  Move(QPoint(100, 100));
  control->character('1');

  // Destroyed while a read is held.
  services.data.Hold();
  Show();
  Ticks(8);
  EXPECT_EQ(services.data.triggers, 7);
  widget.reset();
  EXPECT_EQ(services.data.deleted, services.data.made);
}

} // namespace
