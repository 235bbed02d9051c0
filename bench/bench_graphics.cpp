// The viewer graphics' pixel work, each beside the plain work it stands on,
// in one run: the diagonal gradient over 1000 x 1000 beside a solid fill of
// the same rectangle; the key-colour mask of a 400 x 300 picture beside a
// memcpy of its bytes; 1000 masked copies of a 160 x 240 picture beside 1000
// plain copies. Headless (offscreen).
#include "forms/DrawObjects.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GlobalGraphics.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr ColorRef kKey = RGBRef(192, 192, 192);

/// A memory context over a picture of that size: the key colour with a
/// filled ellipse on it, as the drawing objects render theirs.
struct Picture {
  Picture(int width, int height) : bitmap(width, height) {
    dc.selectobject(&bitmap);
    dc.fillrect(QRect(0, 0, width, height), kKey);
    dc.setbrush(RGBRef(200, 40, 40));
    dc.ellipse(4, 4, width - 4, height - 4);
  }
  DrawBitmap bitmap;
  DrawContext dc;
};

void BM_DiagonalGradient1000(benchmark::State &state) {
  EnsureFormsApplication();
  QImage image(1000, 1000, QImage::Format_RGB32);
  DrawContext dc(&image);
  for (auto _ : state) {
    FillDiagonalGradient(&dc, {0, 0, 1000, 1000}, GrColor(0, 0, 0), GrColor(240, 120, 60));
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}
BENCHMARK(BM_DiagonalGradient1000)->Unit(benchmark::kMillisecond);

void BM_SolidFill1000(benchmark::State &state) {
  EnsureFormsApplication();
  QImage image(1000, 1000, QImage::Format_RGB32);
  DrawContext dc(&image);
  for (auto _ : state) {
    dc.fillrect(QRect(0, 0, 1000, 1000), RGBRef(240, 120, 60));
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}
BENCHMARK(BM_SolidFill1000)->Unit(benchmark::kMillisecond);

void BM_KeyMask400x300(benchmark::State &state) {
  EnsureFormsApplication();
  Picture picture(400, 300);
  for (auto _ : state) {
    std::unique_ptr<DrawBitmap> mask(NewKeyMask(picture.dc, 400, 300, kKey));
    benchmark::DoNotOptimize(mask.get());
  }
  state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(BM_KeyMask400x300)->Unit(benchmark::kMicrosecond);

void BM_Memcpy400x300(benchmark::State &state) {
  EnsureFormsApplication();
  Picture picture(400, 300);
  const QImage &bits = picture.bitmap.image();
  std::vector<uchar> copy(static_cast<size_t>(bits.sizeInBytes()));
  for (auto _ : state) {
    std::memcpy(copy.data(), bits.constBits(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(BM_Memcpy400x300)->Unit(benchmark::kMicrosecond);

void BM_MaskedCopies1000(benchmark::State &state) {
  EnsureFormsApplication();
  Picture picture(160, 240);
  std::unique_ptr<DrawBitmap> mask(NewKeyMask(picture.dc, 160, 240, kKey));
  QImage image(1000, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      dc.maskblt((i * 37) % 840, (i * 53) % 560, 160, 240, picture.dc, 0, 0, *mask, 0, 0);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MaskedCopies1000)->Unit(benchmark::kMillisecond);

void BM_PlainCopies1000(benchmark::State &state) {
  EnsureFormsApplication();
  Picture picture(160, 240);
  QImage image(1000, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      dc.bitblt((i * 37) % 840, (i * 53) % 560, 160, 240, picture.dc, 0, 0);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainCopies1000)->Unit(benchmark::kMillisecond);

} // namespace
