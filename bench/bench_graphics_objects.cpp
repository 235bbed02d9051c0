// The value drawing objects' cost of being built beside what drawing them
// costs, in one run: 200 bar graphs and 200 LEDs built at scale 1200 (one
// shared resource set each) beside 400 copies of one pre-rendered picture
// and 400 draws of built objects; then the same 400 objects built with the
// scale alternating between 1200 and 1000, so that each class's one-slot
// resource cache builds a new set for every object. Headless (offscreen).
#include "forms/DrawObjects.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GrBarGraph.h"
#include "graphics/GrLED.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kEach = 200;

/// Tools of a canvas of 800 x 800 at the zoom that gives the scale.
std::unique_ptr<SizedDrawingTools> ToolsAt(int scale) {
  EnsureFormsApplication();
  return std::unique_ptr<SizedDrawingTools>(CreatePageDrawingTools(nullptr, 800, 800, 1, 1, scale / 800.0));
}

void BuildObjects(SizedDrawingTools *first, SizedDrawingTools *second, benchmark::State &state) {
  std::vector<std::unique_ptr<GrBarGraph>> bars;
  std::vector<std::unique_ptr<GrLED>> leds;
  bars.reserve(kEach);
  leds.reserve(kEach);
  // The first drawings of a process load faces and start Qt's helpers: not
  // part of what is measured.
  for (SizedDrawingTools *tools : {first, second}) {
    std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("Supply Air", "oC", "0.0", "100.0", tools));
    std::unique_ptr<GrLED> led(CreateGrLED("Fan Status", tools));
  }
  for (auto _ : state) {
    for (int i = 0; i < kEach; ++i) {
      SizedDrawingTools *tools = i % 2 ? second : first;
      bars.emplace_back(CreateGrBarGraph("Supply Air", "oC", "0.0", "100.0", tools));
      leds.emplace_back(CreateGrLED("Fan Status", tools));
    }
    benchmark::DoNotOptimize(bars.data());
    state.PauseTiming();
    bars.clear();
    leds.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kEach);
}

void BM_Build200BarGraphsAnd200LEDsAt1200(benchmark::State &state) {
  auto tools = ToolsAt(1200);
  BuildObjects(tools.get(), tools.get(), state);
}
BENCHMARK(BM_Build200BarGraphsAnd200LEDsAt1200)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Copy400PreRenderedPictures(benchmark::State &state) {
  auto tools = ToolsAt(1200);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("Supply Air", "oC", "0.0", "100.0", tools.get()));
  // One picture of the bar graph's size, rendered once.
  DrawBitmap picture(bar->GetWidth(), bar->GetHeight());
  DrawContext pictureDC;
  pictureDC.selectobject(&picture);
  bar->Draw(&pictureDC, 0, 0, 0.5f, "50.0", false, false);
  QImage page(800, 800, QImage::Format_RGB32);
  DrawContext dc(&page);
  for (auto _ : state) {
    for (int i = 0; i < 2 * kEach; ++i)
      dc.bitblt((i * 37) % 600, (i * 53) % 500, bar->GetWidth(), bar->GetHeight(), pictureDC, 0, 0);
    benchmark::DoNotOptimize(page.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kEach);
}
BENCHMARK(BM_Copy400PreRenderedPictures)->Unit(benchmark::kMillisecond);

void BM_Draw200BarGraphsAnd200LEDs(benchmark::State &state) {
  auto tools = ToolsAt(1200);
  std::unique_ptr<GrBarGraph> bar(CreateGrBarGraph("Supply Air", "oC", "0.0", "100.0", tools.get()));
  std::unique_ptr<GrLED> led(CreateGrLED("Fan Status", tools.get()));
  QImage page(800, 800, QImage::Format_RGB32);
  DrawContext dc(&page);
  for (auto _ : state) {
    for (int i = 0; i < kEach; ++i) {
      bar->Draw(&dc, (i * 37) % 600, (i * 53) % 500, 0.5f, "50.0", false, false);
      led->Draw(&dc, (i * 41) % 500, (i * 29) % 700, static_cast<float>(i % 2), false, false);
    }
    benchmark::DoNotOptimize(page.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kEach);
}
BENCHMARK(BM_Draw200BarGraphsAnd200LEDs)->Unit(benchmark::kMillisecond);

void BM_Build200BarGraphsAnd200LEDsAlternatingScale(benchmark::State &state) {
  auto first = ToolsAt(1200);
  auto second = ToolsAt(1000);
  BuildObjects(first.get(), second.get(), state);
}
BENCHMARK(BM_Build200BarGraphsAnd200LEDsAlternatingScale)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
