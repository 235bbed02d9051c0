// Pick-buffer bitmaps in one run: pixel reads and hrun sweeps over a
// 1920 x 1080 index section, each beside the same scan over a plain byte
// vector; and 10,000 index-colour rectangles drawn through the DrawContext,
// beside memset of the same rectangles. Headless (offscreen).
#include "forms/DIBSect.h"
#include "forms/testkit/FormHarness.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Measures reading and drawing of an 8-bit index bitmap against the same work on plain bytes.
// Rects supplies one repeatable list of rectangles; Picture draws it into a section once and
// copies the resulting bytes, so the read benchmarks scan identical pixels in both forms. The two
// drawing benchmarks use targets of their own and leave that shared picture unchanged.
constexpr int kWidth = 1920, kHeight = 1080, kRects = 10000;

struct Rect {
  int x, y, w, h;
  uint8_t index;
};

const std::vector<Rect> &Rects() {
  static const std::vector<Rect> rects = [] {
    // The fixed seed gives the same rectangles in each run, which keeps the figures comparable.
    std::mt19937 random(43);
    std::vector<Rect> r;
    for (int i = 0; i < kRects; ++i) {
      // Widths run from 8 to 63 and heights from 8 to 47. The position is drawn below the size
      // left over, so a rectangle stays inside: with w = 63, x is at most 1856 and the right edge
      // at most 1919. The memset benchmark has no clipping and relies on this.
      const int w = 8 + static_cast<int>(random() % 56), h = 8 + static_cast<int>(random() % 40);
      r.push_back({static_cast<int>(random() % (kWidth - w)), static_cast<int>(random() % (kHeight - h)), w, h,
                   static_cast<uint8_t>(1 + random() % 255)});
    }
    return r;
  }();
  return rects;
}

/// A section with the rectangles drawn, and a byte vector of the same pixels.
struct Picture {
  std::unique_ptr<DIBSect> dib;
  std::vector<uint8_t> bytes;
  Picture() {
    EnsureFormsApplication();
    dib = NewDIBSect256(kWidth, kHeight);
    DrawContext &dc = dib->hdc();
    // Rectangles overlap and later ones cover earlier ones, so the order of the list decides the
    // picture and its runs.
    for (const Rect &r : Rects())
      dc.fillrect(QRect(r.x, r.y, r.w, r.h), dib->colorof(r.index));
    // Copies the section's memory as one block, which takes its rows to be exactly kWidth bytes
    // apart; a width that brought row padding would break this.
    bytes.assign(dib->bits(), dib->bits() + static_cast<size_t>(kWidth) * kHeight);
  }
};

Picture &ThePicture() {
  static Picture picture;
  return picture;
}

void BM_PixelReads(benchmark::State &state) {
  const DIBSect &dib = *ThePicture().dib;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        sum += dib.pixel(x, y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixelReads)->Unit(benchmark::kMillisecond);

void BM_PixelReadsPlainVector(benchmark::State &state) {
  const std::vector<uint8_t> &bytes = ThePicture().bytes;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int y = 0; y < kHeight; ++y) {
      // Rows are stored bottom-up: y = 0 starts at byte 1079 * 1920 = 2,071,680 and y = 1079 at
      // byte 0.
      const uint8_t *row = bytes.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth;
      for (int x = 0; x < kWidth; ++x)
        sum += row[x];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixelReadsPlainVector)->Unit(benchmark::kMillisecond);

void BM_HrunSweep(benchmark::State &state) {
  const DIBSect &dib = *ThePicture().dib;
  for (auto _ : state) {
    int64_t runs = 0;
    // Each step jumps to the pixel after the run's inclusive last one, and the loop header counts
    // the run. A row of one colour gives last = 1919, so x becomes 1920 and the row counts as one
    // run.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++runs)
        x = dib.hrun(x, y, dib.pixel(x, y)).last + 1;
    benchmark::DoNotOptimize(runs);
  }
  // Counts pixels, not runs, so the rate can be set beside that of the pixel reads.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HrunSweep)->Unit(benchmark::kMillisecond);

void BM_HrunSweepPlainVector(benchmark::State &state) {
  const std::vector<uint8_t> &bytes = ThePicture().bytes;
  for (auto _ : state) {
    int64_t runs = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t *row = bytes.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth;
      for (int x = 0; x < kWidth; ++runs) {
        int last = x;
        // The bound is tested before the byte is read, so a run ends at the row's edge and does
        // not go on into the neighbouring row.
        while (last + 1 < kWidth && row[last + 1] == row[x])
          ++last;
        x = last + 1;
      }
    }
    benchmark::DoNotOptimize(runs);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HrunSweepPlainVector)->Unit(benchmark::kMillisecond);

void BM_IndexRectanglesThroughDrawContext(benchmark::State &state) {
  EnsureFormsApplication();
  auto dib = NewDIBSect256(kWidth, kHeight);
  DrawContext &dc = dib->hdc();
  for (auto _ : state) {
    for (const Rect &r : Rects()) {
      // Pen and brush get the same colour, so outline and interior carry one index; setting both
      // is part of the timed cost.
      dc.setpen(dib->colorof(r.index));
      dc.setbrush(dib->colorof(r.index));
      dc.rectangle(r.x, r.y, r.x + r.w, r.y + r.h);
    }
    benchmark::DoNotOptimize(dib->bits());
  }
  state.SetItemsProcessed(state.iterations() * kRects);
}
BENCHMARK(BM_IndexRectanglesThroughDrawContext)->Unit(benchmark::kMillisecond);

void BM_IndexRectanglesMemset(benchmark::State &state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    // Filled row by row, since only the bytes within one row of a rectangle are contiguous.
    for (const Rect &r : Rects())
      for (int y = r.y; y < r.y + r.h; ++y)
        std::memset(bytes.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth + r.x, r.index,
                    static_cast<size_t>(r.w));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kRects);
}
BENCHMARK(BM_IndexRectanglesMemset)->Unit(benchmark::kMillisecond);

} // namespace
