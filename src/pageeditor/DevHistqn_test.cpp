// The device history trend control over a scripted trend item that records
// what the control asks of it: resizes that change nothing, one Update that
// rebuilds, draws and invalidates, presses the item does or does not take
// and the capture, a window alone keeping the old curves, the item's events
// reaching the owner, the owner's parameters left alone, and the order in
// which destruction releases its parts. Then the real trend item over
// generated history, drawn headless for review.
#include "pageeditor/DevHistqn.h"

#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GrHistItem.h"
#include "graphics/SizedDrawingTools.h"
#include "history/HistTestData_test.h"
#include "testkit/ReviewFolder.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

/// What happened, in order, across the fake items and the owner.
std::vector<std::string> journal;

class FakeTrend final : public GrHistItem {
public:
  FakeTrend(SizedDrawingTools *tools, int32_t width, int32_t height, const HistTimeWindow &window)
      : tools(tools), width(width), height(height), window(window) {
    journal.push_back("item made");
  }
  ~FakeTrend() override { journal.push_back("item gone"); }

  int32_t GetKind() const override { return kGrKindTrend; }
  void Create(SizedDrawingTools *) override {}
  void Draw(DrawContext *, int32_t, int32_t, bool, bool selected) override {
    ++draws;
    drawnSelected |= selected;
    drawnWindow = window;
    drawnRefreshes = refreshes;
  }
  void Erase(DrawContext *, int32_t, int32_t, DrawBrush *) override {}
  bool LButtonDown(int32_t x, int32_t y, int32_t) override {
    calls.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    return takePress;
  }
  void MouseMove(int32_t x, int32_t y) override { calls.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void LButtonUp(int32_t x, int32_t y) override { calls.push_back("up " + std::to_string(x) + "," + std::to_string(y)); }
  bool MouseHover(int32_t x, int32_t y) override {
    calls.push_back("hover " + std::to_string(x) + "," + std::to_string(y));
    return hoverChanges;
  }
  int32_t GetWidth() const override { return width; }
  int32_t GetHeight() const override { return height; }

  void SetCurves(std::vector<HistqnParm *> parameters) override { curves = std::move(parameters); }
  void RefreshData() override { ++refreshes; }
  void SetTimeWindow(HistTimeWindow w) override { window = w; }
  void ExportCSV() override {}
  const HistTimeWindow &GetTimeWindow() const override { return window; }
  const TrendScaleInfo &GetScaleInfo() const override { return scale; }
  const TrendHoverTarget &GetHover() const override { return hover; }
  GrRect GetPlot() const override { return {}; }
  std::vector<const HistqnParm *> GetCurveOrder() const override { return {curves.begin(), curves.end()}; }
  int32_t GetAnnotationCount(int32_t) const override { return 0; }
  QPoint GetAnnotationPosition(int32_t, int32_t) const override { return {}; }
  uint32_t HitCode(int32_t, int32_t) const override { return 0; }
  bool GetShowHiLo() const override { return false; }
  bool IsButtonActive(int32_t) const override { return false; }
  GrRect GetButtonRect(int32_t) const override { return {}; }
  const std::string &GetExportPath() const override { return exportPath; }

  SizedDrawingTools *tools;
  int32_t width;
  int32_t height;
  HistTimeWindow window;
  HistTimeWindow drawnWindow;
  std::vector<HistqnParm *> curves;
  int32_t refreshes = 0;
  int32_t drawnRefreshes = -1;
  int32_t draws = 0;
  bool drawnSelected = false;
  bool takePress = false;
  bool hoverChanges = false;
  std::vector<std::string> calls;
  TrendScaleInfo scale;
  TrendHoverTarget hover;
  std::string exportPath;
};

struct Owner final : DevHistqnParent {
  void ControlResized() override { ++resizes; }
  void TimeWindowChanged(HistTimeWindow *window) override { windows.push_back(*window); }
  int32_t resizes = 0;
  std::vector<HistTimeWindow> windows;
};

/// A parameter that only counts its fetches and notes its end.
class CountingParm final : public HistqnParm {
public:
  explicit CountingParm(const char *name) : name_(name), scale_(ValueFormat("C", 1, 0, 100), true) {}
  ~CountingParm() override { journal.push_back(std::string("parameter gone ") + name_); }
  void GetCord(Cord &out) const override { out.Set("NC1", "COM1", 3, name_); }
  const char *Name() const override { return name_; }
  int32_t Index() const override { return 0; }
  HistqnScale *Scale() const override { return const_cast<PointHistqnScale *>(&scale_); }
  ParmHistData *GetData(HistTime, HistTime, int32_t) const override { return nullptr; }

private:
  const char *name_;
  PointHistqnScale scale_;
};

struct Control {
  Control() {
    made = 0;
    control.reset(CreateDevHistqn(nullptr, [this](SizedDrawingTools *tools, int32_t width, int32_t height,
                                                  const HistTimeWindow &window, int32_t id, GrHistItemParent *parent,
                                                  int32_t labelLevel) {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(labelLevel, 4);
      itemParent = parent;
      ++made;
      item = new FakeTrend(tools, width, height, window);
      item->takePress = takePress;
      return item;
    }));
    histqn = dynamic_cast<DevHistqn *>(control->getcontrol(&owner));
  }
  void Built(int32_t w = 640, int32_t h = 360) {
    control->do_resize(w, h);
    histqn->Update();
  }

  FormHarness harness;
  Owner owner;
  std::unique_ptr<Cctrl> control;
  DevHistqn *histqn = nullptr;
  FakeTrend *item = nullptr;
  GrHistItemParent *itemParent = nullptr;
  int32_t made = 0;
  bool takePress = false;
};

TEST(DevHistqnTest, ResizeAndOneUpdateRebuildDrawAndInvalidate) {
  journal.clear();
  Control c;
  ASSERT_NE(c.histqn, nullptr);
  EXPECT_EQ(c.histqn->Pending(), kHistPendTools);
  // The first size equal to the initial 0 × 0 is no change.
  c.control->do_resize(0, 0);
  EXPECT_EQ(c.owner.resizes, 0);
  c.control->do_resize(640, 360);
  EXPECT_EQ(c.owner.resizes, 1);
  EXPECT_EQ(c.made, 0) << "the owner decides when to build";
  c.histqn->Update();
  EXPECT_EQ(c.histqn->Pending(), 0u);
  ASSERT_EQ(c.made, 1);
  ASSERT_NE(c.histqn->GetTools(), nullptr);
  EXPECT_EQ(c.histqn->GetTools()->GetBackWidth(), 640);
  EXPECT_EQ(c.histqn->GetTools()->GetBackHeight(), 360);
  EXPECT_EQ(c.item->tools, c.histqn->GetTools());
  EXPECT_EQ(c.item->width, 640);
  EXPECT_EQ(c.item->height, 360);
  EXPECT_EQ(c.item->refreshes, 1);
  EXPECT_EQ(c.item->draws, 1);
  EXPECT_FALSE(c.item->drawnSelected);
  EXPECT_EQ(c.itemParent, dynamic_cast<GrHistItemParent *>(c.control.get()));

  // The same size again: no flag, nobody called, nothing rebuilt.
  c.control->do_resize(640, 360);
  EXPECT_EQ(c.histqn->Pending(), 0u);
  EXPECT_EQ(c.owner.resizes, 1);
  c.histqn->Update();
  EXPECT_EQ(c.made, 1);
  EXPECT_EQ(c.item->draws, 1);

  // Another size: new tools and a new item, the old one released.
  c.control->do_resize(500, 300);
  EXPECT_EQ(c.histqn->Pending(), kHistPendTools);
  c.histqn->Update();
  EXPECT_EQ(c.made, 2);
  EXPECT_EQ(c.item->width, 500);
  EXPECT_EQ(c.histqn->Pending(), 0u);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "item gone"), 1);
}

TEST(DevHistqnTest, PressesTheItemTakesDragAndReleaseThroughIt) {
  journal.clear();
  Control c;
  c.Built();
  // Not taken: no drag, no capture, the release ignored.
  c.control->mouse(kMouseLeft, 1, 10, 20, kMkLButton);
  EXPECT_FALSE(c.histqn->Dragging());
  EXPECT_FALSE(c.histqn->Capturing());
  c.control->mouse(kMouseMove, 0, 15, 25, kMkLButton);
  c.control->mouse(kMouseLeft, 0, 30, 40, 0);
  EXPECT_EQ(c.item->calls, (std::vector<std::string>{"down 10,20", "hover 15,25"}));
  EXPECT_EQ(c.item->draws, 1) << "nothing changed, nothing drawn";

  // Taken: the moves drag, the release drops, both through the item.
  c.item->calls.clear();
  c.item->takePress = true;
  c.control->mouse(kMouseLeft, 1, 100, 50, kMkLButton);
  EXPECT_TRUE(c.histqn->Dragging());
  EXPECT_TRUE(c.histqn->Capturing());
  EXPECT_EQ(c.item->draws, 2) << "a taken press redraws";
  c.control->mouse(kMouseMove, 0, 120, 50, kMkLButton);
  c.control->mouse(kMouseLeft, 0, 140, 52, 0);
  EXPECT_FALSE(c.histqn->Dragging());
  EXPECT_FALSE(c.histqn->Capturing());
  EXPECT_EQ(c.item->calls, (std::vector<std::string>{"down 100,50", "move 120,50", "up 140,52"}));
  // A hover that changes the item redraws it.
  c.item->hoverChanges = true;
  c.control->mouse(kMouseMove, 0, 5, 5, 0);
  EXPECT_EQ(c.item->draws, 3);
  // Right button, enter and leave do nothing of their own.
  c.control->mouse(kMouseRight, 1, 5, 5, 0);
  c.control->mouse(kMouseLeave, 0, 5, 5, 0);
  EXPECT_EQ(c.item->calls.back(), "hover 5,5");
  EXPECT_EQ(c.histqn->Pending(), 0u);
}

TEST(DevHistqnTest, WindowParametersAndTheItemsEvents) {
  journal.clear();
  Control c;
  CountingParm a("A"), b("B");
  const HistTimeWindow early(HistTimeWindow::kModeEnding, 133500000000000000ull, 7200);
  // Before the item exists both are only stored; the item is built with them.
  c.histqn->SetTimeWindow(early);
  c.histqn->SetTrendParms({&a});
  c.Built();
  EXPECT_EQ(c.item->window.GetTime(), early.GetTime());
  EXPECT_EQ(c.item->curves, (std::vector<HistqnParm *>{&a}));
  EXPECT_EQ(c.item->refreshes, 1);

  // A window alone: drawn, with the curves of the earlier fetch.
  const HistTimeWindow later(HistTimeWindow::kModeEnding, 133500000000000000ull + 36000000000ull, 7200);
  c.histqn->SetTimeWindow(later);
  EXPECT_EQ(c.histqn->Pending(), kHistPendRedraw);
  c.histqn->Update();
  EXPECT_EQ(c.item->drawnWindow.GetTime(), later.GetTime());
  EXPECT_EQ(c.item->drawnRefreshes, 1) << "no fetch for a window alone";
  c.histqn->RefreshCurves();
  c.histqn->UpdateNow();
  EXPECT_EQ(c.item->drawnRefreshes, 2);
  c.histqn->SetTrendParms({&a, &b});
  c.histqn->Update();
  EXPECT_EQ(c.item->curves, (std::vector<HistqnParm *>{&a, &b}));
  EXPECT_EQ(c.item->drawnRefreshes, 3);

  // The item's events: a look change redraws; other codes are not ours.
  EXPECT_TRUE(c.itemParent->ItemEvent(0, 0));
  EXPECT_EQ(c.histqn->Pending(), kHistPendRedraw);
  EXPECT_FALSE(c.itemParent->ItemEvent(0, 2));
  c.histqn->Update();
  // A window chosen in the item goes up to the owner and is kept.
  c.itemParent->WindowChanged(0, early);
  ASSERT_EQ(c.owner.windows.size(), 1u);
  EXPECT_EQ(c.owner.windows[0].GetTime(), early.GetTime());
  EXPECT_EQ(c.histqn->GetTimeWindow().GetTime(), early.GetTime());
  EXPECT_EQ(c.histqn->Pending(), kHistPendRedraw);
}

TEST(DevHistqnTest, DestructionReleasesDragThenItemAndLeavesTheParameters) {
  journal.clear();
  {
    CountingParm a("A");
    {
      Control c;
      c.takePress = true;
      c.histqn->SetTrendParms({&a});
      c.Built();
      c.control->mouse(kMouseLeft, 1, 10, 10, kMkLButton);
      ASSERT_TRUE(c.histqn->Dragging());
      journal.clear();
    }
    // The item went with the control while a drag into it was open; the
    // owner's parameter is still whole (ASan would see a second delete).
    EXPECT_EQ(journal, (std::vector<std::string>{"item gone"}));
    EXPECT_STREQ(a.Name(), "A");
  }
  EXPECT_EQ(journal.back(), "parameter gone A");
}

TEST(DevHistqnTest, FactoryMakesTheControlForItsId) {
  FormHarness harness;
  ClearCctrlFactories();
  RegisterDevHistqnFactory(kDevHistqnControlId);
  EXPECT_EQ(RegisteredCctrlIds(), (std::vector<int32_t>{kDevHistqnControlId}));
  CctrlWidget window;
  window.resize(300, 200);
  window.create(kDevHistqnControlId);
  ASSERT_NE(window.control(), nullptr);
  Owner owner;
  auto *histqn = dynamic_cast<DevHistqn *>(window.control()->getcontrol(&owner));
  ASSERT_NE(histqn, nullptr);
  window.control()->do_resize(300, 200);
  histqn->Update();
  ASSERT_NE(histqn->GetItem(), nullptr);
  EXPECT_EQ(histqn->GetItem()->GetKind(), kGrKindTrend);
  ClearCctrlFactories();
}

// ------------------------------------------------- the real trend item

/// A parameter answering generated history: f(seconds from the start).
class GeneratedParm final : public HistqnParm {
public:
  GeneratedParm(const char *name, float min, float max, float (*f)(double))
      : name_(name), scale_(ValueFormat("C", 1, min, max), true), f_(f) {}
  void GetCord(Cord &out) const override { out.Set("NC1", "COM1", 3, name_); }
  const char *Name() const override { return name_; }
  int32_t Index() const override { return 0; }
  HistqnScale *Scale() const override { return const_cast<PointHistqnScale *>(&scale_); }
  ParmHistData *GetData(HistTime start, HistTime end, int32_t records) const override {
    ++fetches;
    VectorHistData data({"P"});
    data.segments.emplace_back();
    const int64_t span = end.Ticks() - start.Ticks();
    const int32_t n = std::max(records, 2);
    for (int32_t i = 0; i <= n; ++i) {
      const float v = f_(static_cast<double>(span) * i / n / 1e7);
      data.segments.back().records.push_back({HistTime(start.Ticks() + span * i / n), {{v, v - 1, v + 1}}});
    }
    return new ParmHistDataImpl(data);
  }
  mutable int32_t fetches = 0;

private:
  const char *name_;
  PointHistqnScale scale_;
  float (*f_)(double);
};

float Wave(double s) { return static_cast<float>(50 + 30 * std::sin(s / 500)); }
float Ramp(double s) { return static_cast<float>(10 + s / 3600 * 60); }

TEST(DevHistqnTest, RealTrendItemWithTwoCurvesForReview) {
  FormHarness harness;
  CctrlWidget window;
  window.resize(800, 420);
  std::unique_ptr<Cctrl> control(CreateDevHistqn(&window));
  Owner owner;
  auto *histqn = dynamic_cast<DevHistqn *>(control->getcontrol(&owner));
  GeneratedParm wave("Supply", 0, 100, Wave), ramp("Return", 0, 100, Ramp);
  const HistTimeWindow hour(HistTimeWindow::kModeEnding, 133500000000000000ull, 3600);
  histqn->SetTimeWindow(hour);
  histqn->SetTrendParms({&wave, &ramp});
  control->do_resize(800, 420);
  EXPECT_EQ(owner.resizes, 1);
  histqn->Update();
  ASSERT_NE(histqn->GetItem(), nullptr);
  EXPECT_EQ(histqn->GetItem()->GetCurveOrder().size(), 2u);
  EXPECT_EQ(histqn->GetItem()->GetTimeWindow().GetTime(), hour.GetTime());
  EXPECT_EQ(histqn->GetItem()->GetTimeWindow().SpanIndex(), hour.SpanIndex());
  EXPECT_GE(wave.fetches, 1);
  EXPECT_GE(ramp.fetches, 1);
  EXPECT_EQ(histqn->Pending(), 0u);

  // Painting copies the back buffer: the plot has ink of its own.
  QImage shot(800, 420, QImage::Format_RGB32);
  shot.fill(Qt::magenta);
  {
    DrawContext dc(&shot);
    control->paint(dc);
  }
  int32_t magenta = 0;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7)
      magenta += shot.pixel(x, y) == QColor(Qt::magenta).rgb();
  EXPECT_EQ(magenta, 0) << "the whole control is covered by the buffer";
  const GrRect plot = histqn->GetItem()->GetPlot();
  bool curveInk = false;
  for (int32_t x = plot.left; x < plot.right && !curveInk; x += 3)
    for (int32_t y = plot.top; y < plot.bottom && !curveInk; ++y)
      curveInk = histqn->GetItem()->HitCode(x, y) == TrendCurveCode(0);
  EXPECT_TRUE(curveInk) << "the first curve is drawn in the plot";
#ifdef QUILLON_REVIEW_DIR
  shot.save(QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR)) + "/device_history_trend.png");
#endif
}

} // namespace
