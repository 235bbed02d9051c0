// The trend graph in one run: 20 curves of 2000 records rendered into their
// masks, then 100 pan frames drawn by reusing the rendered images and 1000
// hit tests, beside 20 copies of plot-size masks alone; then one pan frame
// and one hover read-out (the mouse moving along a curve: the hit test and
// the drawing it asks for) on their own, in CPU time, beside a plain copy of
// the item's pixels. Headless (offscreen).
#include "forms/testkit/FormHarness.h"
#include "graphics/GrHistItem.h"
#include "history/ParmHistData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds a trend item with computed sine waves in place of recorded history and drives it through
// the calls a mouse would cause. BenchParm hands out a wave and a scale for one curve, and the
// item is given its curves, refreshed and drawn before any drag or hit test. BenchTrend does that
// setup outside the timed loop for the single-frame benchmarks, while the full run times the
// refresh and first draw too. The copy benchmarks work on bare images and masks as a yardstick.
constexpr int kCurves = 20;
constexpr int kRecords = 2000;
constexpr FILETIME kEnd = 133500000000000000ull;

class BenchScale final : public HistqnScale {
public:
  bool IsAnalog() const override { return true; }
  char *ValueText(char *buffer, int32_t size, float value) const override {
    std::snprintf(buffer, static_cast<size_t>(size), "%.1f", static_cast<double>(value));
    return buffer;
  }
  const char *Units() const override { return "C"; }
  float Min() const override { return 0; }
  float Max() const override { return 100; }
  int32_t MajorDivisions() const override { return 10; }
  int32_t MinorDivisions() const override { return 5; }
};

/// 2000 records of a wave over the asked window.
class BenchData final : public ParmHistData {
public:
  BenchData(HistTime start, HistTime end, int phase) {
    const int64_t span = end.Ticks() - start.Ticks();
    for (int i = 0; i < kRecords; ++i) {
      // Swings between 10 and 90, and the companions at 3 below and above stay within the scale's
      // 0 to 100. A full wave takes about 503 records (80 * 2 pi), so some four waves fit in the
      // window. The phase is the curve's index in radians, which keeps the curves apart.
      const float v = static_cast<float>(50 + 40 * std::sin(i / 80.0 + phase));
      // Dividing by kRecords - 1 puts record 0 at the start and record 1999 exactly at the end.
      // Multiplying before dividing keeps the rounding below one tick instead of letting it grow
      // with i.
      records_.push_back({HistTime(start.Ticks() + span * i / (kRecords - 1)), {v, v - 3, v + 3}});
    }
  }
  int32_t SegmentCount() const override { return 1; }
  int32_t RecordCount(int32_t) const override { return kRecords; }
  // The address holds for the life of this object, because records_ is filled in the constructor
  // and not changed afterwards. The index is not checked.
  const ParmHistRecord *Record(int32_t, int32_t rec) const override { return &records_[static_cast<size_t>(rec)]; }

private:
  std::vector<ParmHistRecord> records_;
};

class BenchParm final : public HistqnParm {
public:
  explicit BenchParm(int index) : index_(index), name_("Point " + std::to_string(index)) {}
  void GetCord(Cord &) const override {}
  const char *Name() const override { return name_.c_str(); }
  int32_t Index() const override { return index_; }
  HistqnScale *Scale() const override { return &scale_; }
  // Each call allocates a new wave and keeps no pointer to it, so the caller has to delete it.
  // There are 2000 records however long the window is.
  ParmHistData *GetData(HistTime start, HistTime end, int32_t) const override {
    return new BenchData(start, end, index_);
  }

private:
  int index_;
  std::string name_;
  // Mutable because the const Scale() returns a non-const pointer to it; that pointer is good as
  // long as this object lives.
  mutable BenchScale scale_;
};

class BenchOwner final : public GrHistItemParent {
public:
  bool ItemEvent(int32_t, int32_t) override { return true; }
  void WindowChanged(int32_t, HistTimeWindow) override {}
};

void BM_Render20CurvesPan100FramesHit1000(benchmark::State &state) {
  EnsureFormsApplication();
  std::unique_ptr<SizedDrawingTools> tools(CreatePageDrawingTools(nullptr, 1000, 1000, 1, 1, 1));
  BenchOwner owner;
  std::unique_ptr<GrHistItem> item(CreateGrHistItem(tools.get(), 2200, 600, HistTimeWindow(0, kEnd, 3600), 0, &owner, 4));
  // Owns the curves, while list holds plain pointers to them. Each curve has its own heap
  // allocation, so those pointers stay good when this vector grows.
  std::vector<std::unique_ptr<BenchParm>> parms;
  std::vector<HistqnParm *> list;
  for (int i = 0; i < kCurves; ++i) {
    parms.push_back(std::make_unique<BenchParm>(i));
    list.push_back(parms.back().get());
  }
  item->SetCurves(list);
  QImage page(2200, 600, QImage::Format_RGB32);
  DrawContext dc(&page);
  uint32_t codes = 0;
  for (auto _ : state) {
    item->RefreshData();
    item->Draw(&dc, 0, 0, false, false);
    const GrRect plot = item->GetPlot();
    item->LButtonDown(1000, plot.top + 2, 0);
    // The drag goes 3 pixels left per frame, from x = 997 to x = 700, where the button is then
    // released.
    for (int frame = 1; frame <= 100; ++frame) {
      item->MouseMove(1000 - frame * 3, 0);
      item->Draw(&dc, 0, 0, false, false);
    }
    item->LButtonUp(700, 0);
    // The strides 37 and 53 scatter the points, and the remainders keep them inside the plot,
    // which must not be empty since its width and height are the divisors. Summing the codes gives
    // the hit tests a result that is used after the loop.
    for (int i = 0; i < 1000; ++i)
      codes += item->HitCode(plot.left + (i * 37) % (plot.right - plot.left), plot.top + (i * 53) % (plot.bottom - plot.top));
  }
  benchmark::DoNotOptimize(codes);
}
BENCHMARK(BM_Render20CurvesPan100FramesHit1000)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The item of the benchmarks above with its 20 curves rendered and drawn.
struct BenchTrend {
  BenchTrend() {
    for (int i = 0; i < kCurves; ++i) {
      parms.push_back(std::make_unique<BenchParm>(i));
      list.push_back(parms.back().get());
    }
    item->SetCurves(list);
    item->RefreshData();
    item->Draw(&dc, 0, 0, false, false);
  }
  // Relies on members being initialized in declaration order: this must stay above tools, item and
  // page. Likewise tools must precede item, and page must precede dc, since each is passed to the
  // later one.
  bool application = (EnsureFormsApplication(), true); // before anything that draws
  std::unique_ptr<SizedDrawingTools> tools{CreatePageDrawingTools(nullptr, 1000, 1000, 1, 1, 1)};
  BenchOwner owner;
  std::unique_ptr<GrHistItem> item{
      CreateGrHistItem(tools.get(), 2200, 600, HistTimeWindow(0, kEnd, 3600), 0, &owner, 4)};
  std::vector<std::unique_ptr<BenchParm>> parms;
  std::vector<HistqnParm *> list;
  QImage page{2200, 600, QImage::Format_RGB32};
  DrawContext dc{&page};
};

void BM_PanFrame(benchmark::State &state) {
  BenchTrend trend;
  const GrRect plot = trend.item->GetPlot();
  // Pressed once, outside the loop, so all the timed moves belong to one drag.
  trend.item->LButtonDown(1000, plot.top + 2, 0);
  int frame = 0;
  for (auto _ : state) {
    // Back and forth within the rendered window, so every frame draws all.
    frame = frame % 100 + 1;
    trend.item->MouseMove(1000 - frame * 3, 0);
    trend.item->Draw(&trend.dc, 0, 0, false, false);
  }
  trend.item->LButtonUp(700, 0);
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);

void BM_HoverReadOut(benchmark::State &state) {
  BenchTrend trend;
  const GrRect plot = trend.item->GetPlot();
  // Onto a curve in the middle of the plot, which brings it to the top.
  const int x0 = (plot.left + plot.right) / 2;
  int y0 = -1;
  // Scans one pixel column downwards and stops at the first curve; y0 stays -1 when there is none,
  // and the test below then skips the hover call.
  for (int y = plot.top; y < plot.bottom && y0 < 0; ++y)
    if (DecodeTrendCode(trend.item->HitCode(x0, y)).kind == 1)
      y0 = y;
  if (y0 < 0 || !trend.item->MouseHover(x0, y0)) {
    state.SkipWithError("no curve under the mouse");
    return;
  }
  trend.item->Draw(&trend.dc, 0, 0, false, false);
  // The points along the same curve, to the right.
  const uint32_t code = trend.item->HitCode(x0, y0);
  std::vector<QPoint> along;
  // Takes the topmost matching pixel of each of 200 columns; a column without one adds nothing.
  // Column x0 matches at least at y0, so the list is not empty and the remainder in the timed loop
  // has a valid divisor.
  for (int x = x0; x < x0 + 200; ++x)
    for (int y = plot.top; y < plot.bottom; ++y)
      if (trend.item->HitCode(x, y) == code) {
        along.emplace_back(x, y);
        break;
      }
  size_t i = 0;
  for (auto _ : state) {
    const QPoint p = along[i++ % along.size()];
    // Draws just when the hover call asks for it, so a move that changes nothing costs the hit
    // test alone.
    if (trend.item->MouseHover(p.x(), p.y()))
      trend.item->Draw(&trend.dc, 0, 0, false, false);
  }
  if (trend.item->GetHover().kind != 1)
    state.SkipWithError("the mouse left the curve");
}
BENCHMARK(BM_HoverReadOut)->Unit(benchmark::kMillisecond);

void BM_CopyItemPixels(benchmark::State &state) {
  QImage from(2200, 600, QImage::Format_RGB32), to(2200, 600, QImage::Format_RGB32);
  from.fill(0x808080);
  for (auto _ : state) {
    // Both images have the same size and format, so one byte count fits both: 2200 * 600 * 4 =
    // 5,280,000.
    std::memcpy(to.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyItemPixels)->Unit(benchmark::kMillisecond);

void BM_Copy20PlotSizeMasks(benchmark::State &state) {
  EnsureFormsApplication();
  DrawBitmap mask(2100, 500, true);
  DrawContext maskDC;
  maskDC.selectobject(&mask);
  maskDC.fillrect(QRect(0, 0, 2100, 500), 0);
  maskDC.setpen(0xFFFFFF, 3);
  // A sawtooth of 300 short lines between y = 150 and about 350: the first runs from 150 to 157,
  // and the one at x = 196 drops from 346 to 153. It is drawn once, before the timing.
  for (int x = 0; x < 2100; x += 7)
    maskDC.line(x, 250 + (x % 200) - 100, x + 7, 250 + ((x + 7) % 200) - 100);
  QImage page(2200, 600, QImage::Format_RGB32);
  DrawContext dc(&page);
  dc.setbrush(0x0000E1);
  // One iteration covers 20 * 2100 * 500 = 21 million pixels.
  for (auto _ : state)
    for (int i = 0; i < kCurves; ++i)
      dc.brushblt(0, 0, 2100, 500, mask, 0, 0, DrawContext::kRopBrushUnderMask);
  benchmark::DoNotOptimize(page.constBits());
}
BENCHMARK(BM_Copy20PlotSizeMasks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
