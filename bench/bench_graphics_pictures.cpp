// The arrow glyphs and the image-bytes item, one run each: 184 arrow glyphs
// built at one scale (the hardware picture's largest set of terminals, every
// kind and direction, whole and head only) beside 184 copies of one built
// glyph; a 2000 × 1500 PNG through the image-bytes item (reading, stretching
// to the item and the black-key mask) beside reading it with Qt's reader
// alone. Headless (offscreen).
#include "base/Blob.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GrArrow.h"
#include "graphics/GrImageItems.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kArrows = 184;

std::unique_ptr<SizedDrawingTools> Tools() {
  EnsureFormsApplication();
  return std::unique_ptr<SizedDrawingTools>(CreatePageDrawingTools(nullptr, 1200, 800, 3, 2, 1));
}

void BM_Build184ArrowGlyphs(benchmark::State &state) {
  auto tools = Tools();
  // The first glyph of a process loads the faces: not measured.
  std::unique_ptr<GrArrow>(CreateGrArrow("DI1", true, 0, 1, false, tools.get(), 4000));
  std::vector<std::unique_ptr<GrArrow>> arrows;
  arrows.reserve(kArrows);
  for (auto _ : state) {
    for (int i = 0; i < kArrows; ++i) {
      const std::string text = (i % 2 ? "AI" : "DO") + std::to_string(i % 32 + 1);
      arrows.emplace_back(CreateGrArrow(text.c_str(), i % 3 == 0, i % 4, i % 7, i % 5 == 0, tools.get(), 4000));
    }
    benchmark::DoNotOptimize(arrows.data());
    state.PauseTiming();
    arrows.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kArrows);
}
BENCHMARK(BM_Build184ArrowGlyphs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Draw184CopiesOfOneGlyph(benchmark::State &state) {
  auto tools = Tools();
  std::unique_ptr<GrArrow> arrow(CreateGrArrow("AI12", true, 1, 1, false, tools.get(), 4000));
  QImage page(1200, 800, QImage::Format_RGB32);
  DrawContext dc(&page);
  for (auto _ : state) {
    for (int i = 0; i < kArrows; ++i)
      arrow->Draw(&dc, 100 + (i * 37) % 1000, 50 + (i * 53) % 700, i % 2 == 0);
    benchmark::DoNotOptimize(page.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kArrows);
}
BENCHMARK(BM_Draw184CopiesOfOneGlyph)->Unit(benchmark::kMillisecond)->Iterations(1);

/// A 2000 × 1500 photograph-like PNG: a smooth field with a black border.
QByteArray LargePng() {
  QImage image(2000, 1500, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      row[x] = x < 40 || y < 40 ? qRgb(0, 0, 0) : qRgb(x / 8 % 256, y / 6 % 256, (x + y) / 14 % 256);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void BM_LargePngThroughTheImageBytesItem(benchmark::State &state) {
  auto tools = Tools();
  const QByteArray png = LargePng();
  BlobWrapper blob(png.constData(), static_cast<int32_t>(png.size()));
  for (auto _ : state) {
    std::unique_ptr<GrItemImageFile> item(CreateGrItemImageFile(tools.get(), &blob, 800, 600, 0, 0, 1, nullptr,
                                                                true, false));
    benchmark::DoNotOptimize(item->GetWidth());
  }
  state.SetBytesProcessed(state.iterations() * png.size());
}
BENCHMARK(BM_LargePngThroughTheImageBytesItem)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LargePngWithQtsReaderAlone(benchmark::State &state) {
  EnsureFormsApplication();
  const QByteArray png = LargePng();
  for (auto _ : state) {
    QImage image;
    image.loadFromData(png);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetBytesProcessed(state.iterations() * png.size());
}
BENCHMARK(BM_LargePngWithQtsReaderAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
