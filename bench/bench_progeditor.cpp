// The block painters' work, each beside the plain work it stands on, in one
// run: building the painter set of scales 800, 1600 and 3200 beside one
// solid fill of an image the size of that scale's face strip; 512 blocks
// drawn with their names and channels beside 512 plain copies of one cell.
// Headless (offscreen).
#include "forms/DrawObjects.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/BlkDrawingTools.h"
#include "progeditor/GrBlkPainters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<SizedDrawingTools> ToolsOfScale(int32_t scale) {
  return std::unique_ptr<SizedDrawingTools>(CreateSizedDrawingTools(nullptr, 64, 64, 800.0 / scale));
}

void BM_BuildPainterSet(benchmark::State &state) {
  EnsureFormsApplication();
  auto tools = ToolsOfScale(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    GrBlkToolsImpl set(*tools);
    benchmark::DoNotOptimize(set.CellWidth());
  }
}
BENCHMARK(BM_BuildPainterSet)->Arg(800)->Arg(1600)->Arg(3200)->Unit(benchmark::kMillisecond);

void BM_FillStripSizedImage(benchmark::State &state) {
  EnsureFormsApplication();
  auto tools = ToolsOfScale(static_cast<int32_t>(state.range(0)));
  const int32_t cell = tools->ScaleX(6400);
  QImage image(cell, cell * kGrBlkFaceCount, QImage::Format_RGB32);
  DrawContext dc(&image);
  for (auto _ : state) {
    dc.fillrect(QRect(0, 0, cell, cell * kGrBlkFaceCount), RGBRef(8, 8, 128));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_FillStripSizedImage)->Arg(800)->Arg(1600)->Arg(3200)->Unit(benchmark::kMillisecond);

constexpr int32_t kBlocks = 512;

void BM_Draw512Blocks(benchmark::State &state) {
  EnsureFormsApplication();
  auto tools = ToolsOfScale(800);
  auto blocks = CreateBlkDrawingTools(*tools);
  QImage image(32 * 52, 16 * 52, QImage::Format_RGB32);
  DrawContext dc(&image);
  for (auto _ : state) {
    for (int32_t i = 0; i < kBlocks; ++i) {
      const int32_t type = 1 + i % 41;
      blocks->DrawBlock(&dc, (i % 32) * 52, (i / 32) * 52, type, "Block12", i % 3 == 0 ? 114 : -1, i % 7 == 0,
                        i % 5);
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Draw512Blocks)->Unit(benchmark::kMillisecond);

void BM_Copy512Cells(benchmark::State &state) {
  EnsureFormsApplication();
  QImage cell(51, 51, QImage::Format_RGB32);
  cell.fill(Qt::blue);
  QImage image(32 * 52, 16 * 52, QImage::Format_RGB32);
  DrawContext dc(&image);
  for (auto _ : state) {
    for (int32_t i = 0; i < kBlocks; ++i)
      dc.bitblt((i % 32) * 52, (i / 32) * 52, 51, 51, cell, 0, 0);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Copy512Cells)->Unit(benchmark::kMillisecond);

} // namespace
