// Wire routing and drawing beside the plain lines they stand on, in one run:
// 10,000 wires between random end pairs (all four directions at each end)
// routed and drawn with their arrowheads, routed only, and 10,000 straight
// lines between the same points. Headless (offscreen).
#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/ConnectionGraphics.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Measures how long wires take to route and paint, with straight lines as the yardstick. The three
// benchmarks get their end pairs from RandomEnds, and the two that paint do so on a Canvas, while
// the routing one hands its strokes to a path that only does arithmetic. Each reports kWires items
// per iteration, so their rates compare per wire.
constexpr int32_t kWires = 10000;

struct WireEnds {
  WirePoint start, end;
};

// The fixed seed makes every call return the same list, so the benchmarks work on identical
// points.
std::vector<WireEnds> RandomEnds() {
  std::mt19937 random(91);
  std::uniform_int_distribution<int32_t> x(50, 1550), y(50, 1150), d(0, 3);
  std::vector<WireEnds> ends(kWires);
  for (WireEnds &e : ends) {
    // The shift turns 0 to 3 into a single direction bit: 1, 2, 4 or 8. Braces evaluate left to
    // right, which keeps the order of the draws fixed.
    e.start = {1 << d(random), x(random), y(random)};
    e.end = {1 << d(random), x(random), y(random)};
  }
  return ends;
}

struct Canvas {
  Canvas() : image(1600, 1200, QImage::Format_RGB32), dc(&image) {
    EnsureFormsApplication();
    image.fill(Qt::white);
    tools.reset(CreateSizedDrawingTools(nullptr, 0, 0, 1.0));
    wires = CreateConnectionGraphics(*tools);
  }
  // Order matters: dc is built on image's address, and wires, made from tools, must be destroyed
  // before them.
  QImage image;
  DrawContext dc;
  std::unique_ptr<SizedDrawingTools> tools;
  std::unique_ptr<ConnectionGraphics> wires;
};

void BM_DrawRoutedWires(benchmark::State &state) {
  Canvas c;
  const std::vector<WireEnds> ends = RandomEnds();
  const auto analog = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    for (const WireEnds &e : ends)
      c.wires->Draw(&c.dc, analog, e.start, e.end, 0, 1, 0);
    benchmark::DoNotOptimize(c.image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kWires);
}
BENCHMARK(BM_DrawRoutedWires)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// Counts the strokes: the routing alone.
class CountingPath final : public WirePath {
public:
  // Folding the coordinates into sum gives each stroke a visible effect, so the compiler cannot
  // drop the routing.
  void MoveTo(int32_t x, int32_t y) override { sum += x + y; }
  void LineTo(int32_t x, int32_t y) override { sum += x - y; }
  int64_t sum = 0;
};

void BM_RouteOnly(benchmark::State &state) {
  const std::vector<WireEnds> ends = RandomEnds();
  for (auto _ : state) {
    CountingPath path;
    for (const WireEnds &e : ends)
      RouteWire(e.start, e.end, 25, path);
    benchmark::DoNotOptimize(path.sum);
  }
  state.SetItemsProcessed(state.iterations() * kWires);
}
BENCHMARK(BM_RouteOnly)->Unit(benchmark::kMillisecond);

void BM_DrawStraightLines(benchmark::State &state) {
  Canvas c;
  const std::vector<WireEnds> ends = RandomEnds();
  // The pen is set once, outside the timed loop; argument 1 selects the thick width, 0 a width of
  // 1.
  c.dc.setpen(RGBRef(128, 128, 192), state.range(0) ? c.tools->GetThickWidth() : 1);
  for (auto _ : state) {
    for (const WireEnds &e : ends)
      c.dc.line(e.start.x, e.start.y, e.end.x, e.end.y);
    benchmark::DoNotOptimize(c.image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kWires);
}
BENCHMARK(BM_DrawStraightLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
