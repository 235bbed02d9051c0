// The trend graph item over parameters answering the history test data:
// the value scale it shows, hovering before and after a draw, curves brought
// to the top with their scale, the digital lanes, annotations pinned and
// closed through their close box, the pan by dragging and its one report,
// a live window that does not drag, the buttons' actions, presses that
// act on what lies under them whatever the last hover, and a headless
// picture of three analog and two digital curves written for review, whose
// hit map is read back under each curve's points and each button.
#include "graphics/GrHistItem.h"
#include "graphics/GrTrendButtons.h"
#include "graphics/ValueObjectsTestKit.h"
#include "testkit/ReviewFolder.h"

#include "history/HistTestData_test.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

class Owner final : public GrHistItemParent {
public:
  bool ItemEvent(int32_t, int32_t code) override {
    redraws += code == 0;
    return true;
  }
  void WindowChanged(int32_t, HistTimeWindow window) override {
    windows.push_back(window);
  }
  int32_t redraws = 0;
  std::vector<HistTimeWindow> windows;
};

/// A parameter whose history is records every dt seconds over [from, to]
/// with value f(seconds from "from").
class TrendParm final : public HistqnParm {
public:
  TrendParm(std::string name, int32_t index, bool analog, float min, float max, const char *units,
            float (*f)(double), int32_t block = 7)
      : name_(std::move(name)), index_(index), scale_(ValueFormat(units, 1, min, max), analog), f_(f) {
    cord_.Set("NC1", "COM1", 3, name_.c_str());
    (void)block;
  }
  void GetCord(Cord &out) const override { out = cord_; }
  const char *Name() const override { return name_.c_str(); }
  int32_t Index() const override { return index_; }
  HistqnScale *Scale() const override { return const_cast<PointHistqnScale *>(&scale_); }
  ParmHistData *GetData(HistTime start, HistTime end, int32_t records) const override {
    ++fetches;
    VectorHistData data({"P"});
    data.segments.emplace_back();
    const int64_t span = end.Ticks() - start.Ticks();
    const int32_t n = std::max(records, 2);
    for (int32_t i = 0; i <= n; ++i) {
      const HistTime t(start.Ticks() + span * i / n);
      const float v = f_(static_cast<double>(span) * i / n / 1e7);
      data.segments.back().records.push_back({t, {{v, v - 2, v + 2}}});
    }
    return new ParmHistDataImpl(data);
  }
  mutable int32_t fetches = 0;

private:
  std::string name_;
  int32_t index_;
  PointHistqnScale scale_;
  float (*f_)(double);
  Cord cord_;
};

float Flat50(double) { return 50; }
float Rising(double s) { return static_cast<float>(10 + s / 3600 * 80); }
float Wave(double s) { return static_cast<float>(50 + 40 * std::sin(s / 600)); }
float OnOff(double s) { return std::fmod(s, 1200) < 600 ? 1.0f : 0.0f; }
float OffOn(double s) { return std::fmod(s, 900) < 450 ? 0.0f : 1.0f; }

constexpr FILETIME kEnd = 133500000000000000ull;

struct Trend {
  explicit Trend(int32_t mode = 0, int32_t labelLevel = 4)
      : tools(ToolsOfScale(1000)),
        item(CreateGrHistItem(tools.get(), 900, 500, HistTimeWindow(mode, kEnd, 3600), 0, &owner, labelLevel)) {}
  void Draw(StripedPage &page) { item->Draw(&page.dc, 0, 0, false, false); }
  std::unique_ptr<SizedDrawingTools> tools;
  Owner owner;
  std::unique_ptr<GrHistItem> item;
};

/// The first point of the plot where the hit map holds the code.
QPoint FindCode(const GrHistItem &item, uint32_t code) {
  const GrRect p = item.GetPlot();
  for (int32_t x = p.left; x < p.right; x += 2)
    for (int32_t y = p.top; y < p.bottom; ++y)
      if (item.HitCode(x, y) == code)
        return {x, y};
  return {-1, -1};
}

TEST(GrHistItemTest, ScaleInfoHoverAndCurveOrder) {
  Trend t;
  TrendParm flat("Flat", 1, true, 0, 200, "kPa", Flat50), digital("Pump", 2, false, 0, 1, "", OnOff);
  TrendParm rising("Rising", 3, true, -50, 50, "C", Rising);
  EXPECT_EQ(t.item->GetKind(), 10);
  EXPECT_EQ(t.item->GetScaleInfo().units, "");
  EXPECT_EQ(t.item->GetScaleInfo().max, 100);
  EXPECT_EQ(t.item->GetScaleInfo().divisions, 10);
  t.item->SetCurves({&flat, &digital, &rising});
  t.item->RefreshData();
  EXPECT_EQ(flat.fetches, 1);
  EXPECT_FALSE(t.item->MouseHover(400, 200)) << "before the first draw";
  StripedPage page(900, 500);
  t.Draw(page);
  // Hover the flat curve: it goes to the end and its scale is shown.
  const QPoint onFlat = FindCode(*t.item, TrendCurveCode(0));
  ASSERT_GE(onFlat.x(), 0);
  EXPECT_TRUE(t.item->MouseHover(onFlat.x(), onFlat.y()));
  EXPECT_EQ(t.item->GetCurveOrder().back(), &flat);
  EXPECT_EQ(t.item->GetScaleInfo().units, "kPa");
  EXPECT_EQ(t.item->GetScaleInfo().max, 200);
  EXPECT_EQ(t.item->GetHover().kind, 1);
  EXPECT_FALSE(t.item->MouseHover(onFlat.x(), onFlat.y())) << "the order changed: ignored until drawn";
  t.Draw(page);
  EXPECT_FALSE(t.item->MouseHover(onFlat.x(), onFlat.y())) << "the same curve at the same x";
  const int32_t before = t.owner.redraws;
  EXPECT_TRUE(t.item->MouseHover(onFlat.x() + 6, onFlat.y())) << "the read-out follows";
  EXPECT_EQ(t.owner.redraws, before + 1);
  // The digital curve: to the top, the scale stays the analog one.
  const QPoint onPump = FindCode(*t.item, TrendCurveCode(0));
  ASSERT_GE(onPump.x(), 0);
  EXPECT_TRUE(t.item->MouseHover(onPump.x(), onPump.y()));
  EXPECT_EQ(t.item->GetCurveOrder().back(), &digital);
  EXPECT_EQ(t.item->GetScaleInfo().units, "kPa");
  // The digital lane comes from its ordinal: its points lie near the bottom.
  const GrRect plot = t.item->GetPlot();
  EXPECT_GT(onPump.y(), plot.bottom - 3 * std::max(2, (plot.bottom - plot.top) / 40));
}

TEST(GrHistItemTest, AReadOutMovedAlongACurveDrawsAsAFreshDrawWould) {
  TrendParm wave("Wave", 1, true, 0, 100, "C", Wave), rising("Rising", 3, true, 0, 100, "C", Rising);
  Trend moved, fresh;
  StripedPage movedPage(920, 520), freshPage(920, 520);
  for (Trend *t : {&moved, &fresh}) {
    t->item->SetCurves({&wave, &rising});
    t->item->RefreshData();
  }
  moved.item->Draw(&movedPage.dc, 10, 10, false, false);
  fresh.item->Draw(&freshPage.dc, 10, 10, false, false);
  const QPoint first = FindCode(*moved.item, TrendCurveCode(0));
  ASSERT_GE(first.x(), 0);
  ASSERT_TRUE(moved.item->MouseHover(first.x(), first.y()));
  moved.item->Draw(&movedPage.dc, 10, 10, false, false);
  // Further along the same curve, now on top.
  const uint32_t top = TrendCurveCode(1);
  QPoint second(-1, -1);
  const GrRect plot = moved.item->GetPlot();
  for (int32_t x = first.x() + 40; x < plot.right && second.x() < 0; ++x)
    for (int32_t y = plot.top; y < plot.bottom; ++y)
      if (moved.item->HitCode(x, y) == top) {
        second = {x, y};
        break;
      }
  ASSERT_GE(second.x(), 0);
  const uint32_t hitsBefore = moved.item->HitCode(first.x(), first.y());
  ASSERT_TRUE(moved.item->MouseHover(second.x(), second.y()));
  moved.item->Draw(&movedPage.dc, 10, 10, false, false);
  EXPECT_EQ(moved.item->HitCode(first.x(), first.y()), hitsBefore);
  // The other item goes the same way, then draws everything anew (fresh
  // data from the same history).
  ASSERT_TRUE(fresh.item->MouseHover(first.x(), first.y()));
  StripedPage scratch(920, 520);
  fresh.item->Draw(&scratch.dc, 10, 10, false, false);
  ASSERT_TRUE(fresh.item->MouseHover(second.x(), second.y()));
  fresh.item->RefreshData();
  fresh.item->Draw(&freshPage.dc, 10, 10, false, false);
  EXPECT_EQ(movedPage.image, freshPage.image);
  EXPECT_TRUE(movedPage.UntouchedOutside(QRect(9, 5, 901, 505)));

  // A new window is drawn anew: the read-out's item pans like the other.
  for (Trend *t : {&moved, &fresh}) {
    HistTimeWindow w = t->item->GetTimeWindow();
    w.Shift(-600);
    t->item->SetTimeWindow(w);
  }
  moved.item->Draw(&movedPage.dc, 10, 10, false, false);
  fresh.item->Draw(&freshPage.dc, 10, 10, false, false);
  EXPECT_EQ(movedPage.image, freshPage.image);
}

TEST(GrHistItemTest, AnnotationsPinAndClose) {
  Trend t;
  TrendParm wave("Wave", 1, true, 0, 100, "C", Wave);
  t.item->SetCurves({&wave});
  t.item->RefreshData();
  StripedPage page(900, 500);
  t.Draw(page);
  const QPoint on = FindCode(*t.item, TrendCurveCode(0));
  ASSERT_GE(on.x(), 0);
  ASSERT_TRUE(t.item->MouseHover(on.x(), on.y()));
  EXPECT_FALSE(t.item->LButtonDown(on.x(), on.y(), 0)) << "pinning captures nothing";
  ASSERT_EQ(t.item->GetAnnotationCount(0), 1);
  EXPECT_EQ(t.item->GetHover().kind, 2);
  t.Draw(page);
  const QPoint label = t.item->GetAnnotationPosition(0, 0);
  EXPECT_EQ(t.item->HitCode(label.x() + 5, label.y() + 40), TrendAnnotationCode(0, 0));
  // A press on the label outside its close box does nothing; on the box it
  // removes the label.
  EXPECT_FALSE(t.item->MouseHover(label.x() + 5, label.y() + 40)) << "the same annotation";
  EXPECT_FALSE(t.item->LButtonDown(label.x() + 5, label.y() + 40, 0));
  EXPECT_EQ(t.item->GetAnnotationCount(0), 1);
  // The close box at the label's top right: at scale 1000 the balloon's
  // factor is 80 / ScaleX(10000) = 0.8, so W = X(10400), B = X(1440) and the
  // margin X(400).
  const int32_t W = t.tools->ScaleX(10400), B = std::max(t.tools->ScaleX(1440), 5),
                m = std::max(t.tools->ScaleX(400), 1);
  const QPoint box(label.x() + W - m - B / 2, label.y() + m + B / 2);
  EXPECT_FALSE(t.item->LButtonDown(box.x(), box.y(), 0));
  EXPECT_EQ(t.item->GetAnnotationCount(0), 0);
  EXPECT_EQ(t.item->GetHover().kind, 0);
  // The ninth annotation has the code of the first.
  EXPECT_EQ(TrendAnnotationCode(0, 8), TrendAnnotationCode(0, 0));
  EXPECT_EQ(DecodeTrendCode(TrendAnnotationCode(5, 3)).index, 5);
  EXPECT_EQ(DecodeTrendCode(TrendAnnotationCode(5, 3)).annotation, 3);
  EXPECT_EQ(DecodeTrendCode(TrendButtonCode(9)).kind, 3);
}

float NoNumber(double) { return std::numeric_limits<float>::quiet_NaN(); }
float Bottom(double) { return 0; }
float Infinite(double) { return std::numeric_limits<float>::infinity(); }

// A history file or a point's scale may hold any float. A value or scale
// that gives no number puts the read-out and a pinned label on the bottom
// line, where the curve itself is drawn, as for a value at the scale's
// minimum.
TEST(GrHistItemTest, LabelsOfValuesOrScalesThatAreNoNumberLieOnTheBottomLine) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *what;
    float min, max;
    float (*f)(double);
  };
  const Case cases[] = {{"a value that is no number", 0, 100, NoNumber},
                        {"a scale minimum that is no number", kNaN, 100, Flat50},
                        {"a scale maximum that is no number", 0, kNaN, Flat50},
                        {"an infinite value on an infinite scale", 0, kInf, Infinite}};
  // Hovers the curve, pins a label where the mouse is and draws both;
  // gives the pinned label's place.
  const auto pinned = [](Trend &t, const QPoint &at) {
    StripedPage page(900, 500);
    EXPECT_TRUE(t.item->MouseHover(at.x(), at.y()));
    t.Draw(page);
    t.item->MouseHover(at.x() + 4, at.y());
    t.Draw(page);
    EXPECT_FALSE(t.item->LButtonDown(at.x() + 4, at.y(), 0));
    EXPECT_EQ(t.item->GetAnnotationCount(0), 1);
    t.Draw(page);
    return t.item->GetAnnotationPosition(0, 0);
  };
  Trend reference;
  TrendParm bottom("Bottom", 1, true, 0, 100, "C", Bottom);
  reference.item->SetCurves({&bottom});
  reference.item->RefreshData();
  StripedPage referencePage(900, 500);
  reference.Draw(referencePage);
  const QPoint onBottom = FindCode(*reference.item, TrendCurveCode(0));
  ASSERT_GE(onBottom.x(), 0);
  const QPoint expected = pinned(reference, onBottom);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Trend t;
    TrendParm parm("Odd", 1, true, c.min, c.max, "C", c.f);
    t.item->SetCurves({&parm});
    t.item->RefreshData();
    StripedPage page(900, 500);
    t.Draw(page);
    const QPoint on = FindCode(*t.item, TrendCurveCode(0));
    ASSERT_EQ(on, onBottom) << "the curve lies on the bottom line";
    EXPECT_EQ(pinned(t, on), expected);
  }
}

TEST(GrHistItemTest, DraggingPansAndReportsOnce) {
  Trend centred(0);
  TrendParm wave("Wave", 1, true, 0, 100, "C", Wave);
  centred.item->SetCurves({&wave});
  centred.item->RefreshData();
  StripedPage page(900, 500);
  centred.Draw(page);
  const GrRect plot = centred.item->GetPlot();
  const int32_t pw = plot.right - plot.left;
  const FILETIME before = centred.item->GetTimeWindow().GetTime();
  // A press on the background (hover kind 0) of a centred window drags.
  ASSERT_EQ(centred.item->GetHover().kind, 0);
  EXPECT_TRUE(centred.item->LButtonDown(400, plot.top + 3, 0));
  const int32_t redraws = centred.owner.redraws;
  centred.item->MouseMove(400 - pw / 5, 0);
  centred.item->MouseMove(400 - pw / 5, 0);
  EXPECT_EQ(centred.owner.redraws, redraws + 1) << "two moves to one x: one redraw";
  const double moved = FileTimeDiffSeconds(before, centred.item->GetTimeWindow().GetTime());
  EXPECT_NEAR(moved, 3600.0 * (pw / 5) / pw, 0.01) << "later times for a move left";
  centred.item->LButtonUp(400 - pw / 5, 0);
  ASSERT_EQ(centred.owner.windows.size(), 1u);
  EXPECT_EQ(centred.owner.windows[0].GetTime(), centred.item->GetTimeWindow().GetTime());
  // A live window is not dragged.
  Trend live(1);
  live.item->SetCurves({&wave});
  StripedPage page2(900, 500);
  live.Draw(page2);
  EXPECT_FALSE(live.item->LButtonDown(400, plot.top + 3, 0));
}

TEST(GrHistItemTest, ButtonsActOnTheWindow) {
  Trend t(0);
  TrendParm wave("Wave", 1, true, 0, 100, "C", Wave);
  t.item->SetCurves({&wave});
  t.item->RefreshData();
  StripedPage page(900, 500);
  t.Draw(page);
  const auto press = [&](int32_t b) {
    const GrRect r = t.item->GetButtonRect(b);
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(t.item->HitCode(at.x(), at.y()), TrendButtonCode(b)) << b;
    t.item->MouseHover(at.x(), at.y());
    EXPECT_TRUE(t.item->LButtonDown(at.x(), at.y(), 0)) << b;
    t.item->LButtonUp(at.x(), at.y());
    t.Draw(page);
  };
  const int32_t levels[] = {10, 15, 18, 19, 24};
  for (int32_t i = 0; i < 5; ++i) {
    press(kTrendPresetFirst + i);
    EXPECT_EQ(t.item->GetTimeWindow().SpanIndex(), levels[i]);
    EXPECT_FALSE(t.item->IsButtonActive(kTrendPresetFirst + i));
  }
  const size_t reports = t.owner.windows.size();
  EXPECT_EQ(reports, 5u);
  press(kTrendZoomIn);
  EXPECT_EQ(t.item->GetTimeWindow().SpanIndex(), 23);
  press(kTrendZoomOut);
  EXPECT_EQ(t.item->GetTimeWindow().SpanIndex(), 24);
  // Live: mode 1 at about now, then back to a centred window over the same
  // interval.
  press(kTrendLive);
  EXPECT_EQ(t.item->GetTimeWindow().GetMode(), 1);
  EXPECT_TRUE(t.item->IsButtonActive(kTrendLive));
  const FILETIME liveEnd = t.item->GetTimeWindow().EndTime();
  EXPECT_LT(std::abs(FileTimeDiffSeconds(UtcFileTimeNow(), liveEnd)), 120);
  press(kTrendLive);
  EXPECT_EQ(t.item->GetTimeWindow().GetMode(), 0);
  EXPECT_EQ(t.item->GetTimeWindow().EndTime(), liveEnd);
  // Hi/lo toggles the band and fetches again.
  const int32_t fetches = wave.fetches;
  press(kTrendHiLo);
  EXPECT_FALSE(t.item->GetShowHiLo());
  EXPECT_TRUE(t.item->IsButtonActive(kTrendHiLo));
  EXPECT_EQ(wave.fetches, fetches + 1);
  // Export: a file in the per-user folder.
  press(kTrendExport);
  EXPECT_FALSE(t.item->GetExportPath().empty());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(t.item->GetExportPath())));
}

// A press acts on what lies under it at that moment: a button, a curve (a
// label is pinned) or a pinned label's close mark. The last hover may have
// named nothing, another element, or one the hover's reordering has since
// moved, with no draw after it; live or centred alike.
TEST(GrHistItemTest, APressActsOnWhatLiesUnderItWhateverTheLastHover) {
  enum Before { kNoHover, kBackground, kButton, kOtherCurve };
  enum Target { kDayButton, kWave, kCloseMark };
  const struct {
    const char *what;
    int32_t mode;
    Before before;
    Target target;
    const char *seen;
  } rows[] = {
      {"1Day, no hover", 0, kNoHover, kDayButton, "72000 s, wave 0, rising 0"},
      {"1Day, live, the last hover on a curve", 1, kOtherCurve, kDayButton, "72000 s, wave 0, rising 0"},
      {"a curve, no hover", 0, kNoHover, kWave, "3600 s, wave 1, rising 0"},
      {"a curve, live, the last hover on a button", 1, kButton, kWave, "3600 s, wave 1, rising 0"},
      {"a curve, the curves reordered since", 0, kOtherCurve, kWave, "3600 s, wave 1, rising 0"},
      {"a close mark, the last hover on the background", 0, kBackground, kCloseMark, "3600 s, wave 0, rising 0"},
      {"a close mark, live, the curves reordered since", 1, kOtherCurve, kCloseMark, "3600 s, wave 0, rising 0"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    Trend t(row.mode);
    // The wave on top: hovering the rising curve reorders them.
    TrendParm rising("Rising", 3, true, 0, 100, "C", Rising), wave("Wave", 1, true, 0, 100, "C", Wave);
    t.item->SetCurves({&rising, &wave});
    t.item->RefreshData();
    StripedPage page(900, 500);
    t.Draw(page);
    const GrRect plot = t.item->GetPlot();
    const auto indexOf = [&](const TrendParm &p) {
      const std::vector<const HistqnParm *> order = t.item->GetCurveOrder();
      return static_cast<int32_t>(std::find(order.begin(), order.end(), &p) - order.begin());
    };
    // The wave's crest, a quarter into the hour, lies far above the rising
    // curve: so does a label pinned there.
    QPoint onWave(-1, -1);
    const int32_t x = plot.left + (plot.right - plot.left) * 942 / 3600;
    for (int32_t y = plot.top; y < plot.bottom && onWave.x() < 0; ++y)
      if (t.item->HitCode(x, y) == TrendCurveCode(indexOf(wave)))
        onWave = {x, y};
    ASSERT_GE(onWave.x(), 0);
    const QPoint onRising = FindCode(*t.item, TrendCurveCode(indexOf(rising)));
    ASSERT_GE(onRising.x(), 0);
    QPoint at;
    if (row.target == kCloseMark) {
      ASSERT_TRUE(t.item->MouseHover(onWave.x(), onWave.y()));
      t.item->LButtonDown(onWave.x(), onWave.y(), 0);
      ASSERT_EQ(t.item->GetAnnotationCount(indexOf(wave)), 1);
      t.Draw(page);
      const QPoint label = t.item->GetAnnotationPosition(indexOf(wave), 0);
      const int32_t W = t.tools->ScaleX(10400), B = std::max(t.tools->ScaleX(1440), 5),
                    m = std::max(t.tools->ScaleX(400), 1);
      at = QPoint(label.x() + W - m - B / 2, label.y() + m + B / 2);
      ASSERT_EQ(t.item->HitCode(at.x(), at.y()), TrendAnnotationCode(indexOf(wave), 0));
    } else if (row.target == kWave) {
      at = onWave;
    } else {
      const GrRect r = t.item->GetButtonRect(kTrendPresetFirst + 1);
      at = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    switch (row.before) {
    case kNoHover: break;
    case kBackground:
      ASSERT_EQ(t.item->HitCode(plot.left + 5, plot.bottom - 5), 0u);
      t.item->MouseHover(plot.left + 5, plot.bottom - 5);
      t.Draw(page);
      break;
    case kButton: {
      const GrRect r = t.item->GetButtonRect(kTrendZoomOut);
      t.item->MouseHover((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      t.Draw(page);
      break;
    }
    case kOtherCurve:
      // No draw follows: the hit map is the one of the former order.
      ASSERT_TRUE(t.item->MouseHover(onRising.x(), onRising.y()));
      ASSERT_EQ(t.item->GetCurveOrder().back(), &rising);
      break;
    }
    t.item->LButtonDown(at.x(), at.y(), 0);
    t.item->LButtonUp(at.x(), at.y());
    EXPECT_EQ(std::to_string(static_cast<int64_t>(t.item->GetTimeWindow().SpanSeconds())) + " s, wave " +
                  std::to_string(t.item->GetAnnotationCount(indexOf(wave))) + ", rising " +
                  std::to_string(t.item->GetAnnotationCount(indexOf(rising))),
              row.seen);
  }
}

TEST(GrHistItemTest, LanesPathTextZoomEndsAndSmallItems) {
  // Three digital curves keep their lanes when hovering reorders them.
  Trend t(0, 4);
  TrendParm a("A", 2, false, 0, 1, "", OnOff), b("B", 6, false, 0, 1, "", OnOff), c("C", 9, false, 0, 1, "", OnOff);
  t.item->SetCurves({&a, &b, &c});
  t.item->RefreshData();
  StripedPage page(900, 500);
  t.Draw(page);
  const GrRect plot = t.item->GetPlot();
  const int32_t row = std::max(2, (plot.bottom - plot.top) / 40), half = row / 2;
  const auto laneOf = [&](const StripedPage &drawn, const TrendParm &p) {
    // The lowest row where the curve's colour shows.
    for (int32_t y = plot.bottom; y > plot.top; --y)
      for (int32_t x = plot.left; x < plot.right; x += 3)
        if (drawn.At(x, y) == TrendDarkColor(p.Index()))
          return y;
    return -1;
  };
  const int32_t lanes[3] = {laneOf(page, a), laneOf(page, b), laneOf(page, c)};
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_EQ(lanes[k], plot.bottom - (half + row) * k - half) << k;
  const QPoint onA = FindCode(*t.item, TrendCurveCode(0));
  ASSERT_TRUE(t.item->MouseHover(onA.x(), onA.y()));
  EXPECT_EQ(t.item->GetCurveOrder().back(), &a);
  StripedPage again(900, 500);
  t.item->Draw(&again.dc, 0, 0, false, false);
  EXPECT_EQ(laneOf(again, a), lanes[0]) << "the lane comes from the ordinal";
  // Label level 4 writes no path above the hovered curve; level 3 does.
  for (int32_t level : {4, 3}) {
    Trend l(0, level);
    TrendParm flat("Supply", 1, true, 0, 100, "C", Flat50);
    l.item->SetCurves({&flat});
    l.item->RefreshData();
    StripedPage p(900, 500);
    l.Draw(p);
    const QPoint on = FindCode(*l.item, TrendCurveCode(0));
    ASSERT_TRUE(l.item->MouseHover(on.x(), on.y()));
    StripedPage q(900, 500);
    l.Draw(q);
    const QRect ink = InkOf(q.image, QRect(plot.left + 10, 10, 300, 30), RGBRef(0, 0, 0));
    EXPECT_EQ(ink.isEmpty(), level == 4) << level;
  }
  // Zoom at the ends keeps the level but still reports the window.
  for (int32_t button : {kTrendZoomOut, kTrendZoomIn}) {
    Trend z(0);
    z.item->SetTimeWindow(HistTimeWindow(0, kEnd, button == kTrendZoomOut ? 1e12 : 0));
    const int32_t level = z.item->GetTimeWindow().SpanIndex();
    StripedPage p(900, 500);
    z.Draw(p);
    const GrRect r = z.item->GetButtonRect(button);
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    z.item->MouseHover(at.x(), at.y());
    z.item->LButtonDown(at.x(), at.y(), 0);
    z.item->LButtonUp(at.x(), at.y());
    EXPECT_EQ(z.item->GetTimeWindow().SpanIndex(), level);
    EXPECT_EQ(level, button == kTrendZoomOut ? 27 : 0);
    EXPECT_EQ(z.owner.windows.size(), 1u);
  }
  // An item smaller than its scales: a plot of no width draws no curve and
  // a drag shifts nothing; a huge one draws nothing at all.
  auto tools = ToolsOfScale(1000);
  Owner owner;
  std::unique_ptr<GrHistItem> small(CreateGrHistItem(tools.get(), 60, 300, HistTimeWindow(0, kEnd, 3600), 0, &owner, 4));
  TrendParm flat("Supply", 1, true, 0, 100, "C", Flat50);
  small->SetCurves({&flat});
  small->RefreshData();
  StripedPage p(80, 320);
  small->Draw(&p.dc, 0, 0, false, false);
  const FILETIME before = small->GetTimeWindow().GetTime();
  small->LButtonDown(30, 100, 0);
  small->MouseMove(0, 0);
  EXPECT_EQ(small->GetTimeWindow().GetTime(), before);
  std::unique_ptr<GrHistItem> huge(CreateGrHistItem(tools.get(), 100000, 100000, HistTimeWindow(0, kEnd, 3600), 0,
                                                    &owner, 4));
  StripedPage none(20, 20);
  huge->Draw(&none.dc, 0, 0, false, false);
  EXPECT_TRUE(none.UntouchedOutside(QRect()));
}

TEST(GrHistItemTest, APictureOfFiveCurvesForReview) {
  Trend t(0, 3);
  TrendParm flat("Supply Air", 1, true, 0, 100, "C", Flat50), rising("Return Air", 3, true, 0, 100, "C", Rising);
  TrendParm wave("Zone Temp", 5, true, 0, 100, "C", Wave);
  TrendParm pump("Pump", 2, false, 0, 1, "", OnOff), fan("Fan", 6, false, 0, 1, "", OffOn);
  t.item->SetCurves({&flat, &pump, &rising, &fan, &wave});
  t.item->RefreshData();
  StripedPage page(900, 500);
  t.Draw(page);
  // Each curve's code lies under one of its points.
  const GrRect plot = t.item->GetPlot();
  const std::vector<const HistqnParm *> order = t.item->GetCurveOrder();
  for (int32_t c = 0; c < 5; ++c)
    EXPECT_GE(FindCode(*t.item, TrendCurveCode(c)).x(), 0) << order[static_cast<size_t>(c)]->Name();
  // The lanes: the pump's and the fan's baselines one and a half rows apart.
  const int32_t row = std::max(2, (plot.bottom - plot.top) / 40);
  const int32_t half = row / 2;
  const int32_t pumpBase = plot.bottom - half, fanBase = plot.bottom - (half + row) - half;
  const ColorRef pumpColour = TrendDarkColor(2), fanColour = TrendDarkColor(6);
  int32_t pumpAt = 0, fanAt = 0;
  for (int32_t x = plot.left; x < plot.right; ++x) {
    pumpAt += page.At(x, pumpBase) == pumpColour || page.At(x, pumpBase - row) == pumpColour;
    fanAt += page.At(x, fanBase) == fanColour || page.At(x, fanBase - row) == fanColour;
  }
  EXPECT_GT(pumpAt, (plot.right - plot.left) / 2);
  EXPECT_GT(fanAt, (plot.right - plot.left) / 2);
  // Hover the wave, pin two labels, hover one, and draw the read-out.
  const QPoint on = FindCode(*t.item, TrendCurveCode(4));
  ASSERT_GE(on.x(), 0);
  ASSERT_TRUE(t.item->MouseHover(on.x(), on.y()));
  t.item->LButtonDown(on.x(), on.y(), 0);
  t.Draw(page);
  const QPoint other = FindCode(*t.item, TrendCurveCode(0));
  if (other.x() >= 0 && t.item->MouseHover(other.x(), other.y())) {
    t.Draw(page);
    t.item->MouseHover(other.x() + 4, other.y());
  }
  t.Draw(page);
  // Buttons in the hit map.
  for (int32_t b = 0; b < kTrendButtons; ++b) {
    const GrRect r = t.item->GetButtonRect(b);
    EXPECT_EQ(t.item->HitCode((r.left + r.right) / 2, (r.top + r.bottom) / 2), TrendButtonCode(b)) << b;
  }
  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(page.image.save(folder + "/graphics_trend.png"));
}

} // namespace
