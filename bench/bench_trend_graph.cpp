// The trend graph in one run: 20 curves of 2000 records rendered into their
// masks, then 100 pan frames drawn by reusing the rendered images and 1000
// hit tests, beside 20 copies of plot-size masks alone. Headless (offscreen).
#include "forms/testkit/FormHarness.h"
#include "graphics/GrHistItem.h"
#include "history/ParmHistData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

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
      const float v = static_cast<float>(50 + 40 * std::sin(i / 80.0 + phase));
      records_.push_back({HistTime(start.Ticks() + span * i / (kRecords - 1)), {v, v - 3, v + 3}});
    }
  }
  int32_t SegmentCount() const override { return 1; }
  int32_t RecordCount(int32_t) const override { return kRecords; }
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
  ParmHistData *GetData(HistTime start, HistTime end, int32_t) const override {
    return new BenchData(start, end, index_);
  }

private:
  int index_;
  std::string name_;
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
    for (int frame = 1; frame <= 100; ++frame) {
      item->MouseMove(1000 - frame * 3, 0);
      item->Draw(&dc, 0, 0, false, false);
    }
    item->LButtonUp(700, 0);
    for (int i = 0; i < 1000; ++i)
      codes += item->HitCode(plot.left + (i * 37) % (plot.right - plot.left), plot.top + (i * 53) % (plot.bottom - plot.top));
  }
  benchmark::DoNotOptimize(codes);
}
BENCHMARK(BM_Render20CurvesPan100FramesHit1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Copy20PlotSizeMasks(benchmark::State &state) {
  EnsureFormsApplication();
  DrawBitmap mask(2100, 500, true);
  DrawContext maskDC;
  maskDC.selectobject(&mask);
  maskDC.fillrect(QRect(0, 0, 2100, 500), 0);
  maskDC.setpen(0xFFFFFF, 3);
  for (int x = 0; x < 2100; x += 7)
    maskDC.line(x, 250 + (x % 200) - 100, x + 7, 250 + ((x + 7) % 200) - 100);
  QImage page(2200, 600, QImage::Format_RGB32);
  DrawContext dc(&page);
  dc.setbrush(0x0000E1);
  for (auto _ : state)
    for (int i = 0; i < kCurves; ++i)
      dc.brushblt(0, 0, 2100, 500, mask, 0, 0, DrawContext::kRopBrushUnderMask);
  benchmark::DoNotOptimize(page.constBits());
}
BENCHMARK(BM_Copy20PlotSizeMasks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
