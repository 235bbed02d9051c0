// The viewer page editor's canvas, in one run: a redraw of 250 items of the
// viewer graphics at 1920 × 1080 into the back buffer and the hit map,
// beside one plain copy of a 1920 × 1080 image; a full rebuild of a page
// with a 5 MB PNG background, beside decoding that PNG alone. Headless
// (offscreen).
#include "forms/testkit/FormHarness.h"
#include "pageeditor/ViewEditorqnImpl.h"
#include "pages/ImageKind.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// The page is created with a pointer to its owner, so each benchmark declares the Owner before the
// page and thereby destroys it after. No item here is bound to a block, so answering null for
// every cord is enough.
class Owner : public PageDefParent {
public:
  void PageDefChanged() override {}
  FncBlkDef *GetBlockByCord(const Cord &) override { return nullptr; }
};

/// 250 items of four kinds on a grid of the default page.
RefHolder<PageDef> PageOf250(Owner &owner) {
  RefHolder<PageDef> page = CreatePageDef(&owner, "Bench");
  const Cord none;
  const int32_t kinds[] = {kItemNumeric, kItemLED, kItemBarGraph, kItemText};
  for (int32_t i = 0; i < 250; ++i) {
    // Row-major grid of 25 columns by 10 rows: item 27 lands at x = 2000 + 2 * 6400 = 14800, y =
    // 2000 + 1 * 8500 = 10500. The 30000 by 22000 items are larger than a grid step, so neighbours
    // overlap.
    const int32_t x = 2000 + (i % 25) * 6400, y = 2000 + (i / 25) * 8500;
    RefHolder<PageItemDef> item;
    // The kinds take turns, so 250 items give 63 numeric, 63 LED, 62 bar graph and 62 text items.
    switch (kinds[i % 4]) {
    case kItemNumeric:
      item.reset(new AnalogItemDef(page.get(), x, y, 30000, 22000, nullptr, none, true, kItemNumeric));
      break;
    case kItemBarGraph:
      item.reset(new AnalogItemDef(page.get(), x, y, 30000, 22000, nullptr, none, true, kItemBarGraph));
      break;
    case kItemLED:
      item.reset(new DigitalItemDef(page.get(), x, y, 0, 0, nullptr, none, true, false, kItemLED));
      break;
    default:
      item.reset(new TextItemDef(page.get(), x, y, 0, 0, 12, false, "Supply air"));
      break;
    }
    page->InsertItem(item, -1);
  }
  return page;
}

// The application must exist before the first widget. The canvas is sized, given its page and
// refreshed here, so the callers' timed loops start after the first build. It gets the page by
// plain pointer, hence callers declare the page first.
std::unique_ptr<ViewEditorqnImpl> CanvasOn(PageDef &page) {
  EnsureFormsApplication();
  auto canvas = std::make_unique<ViewEditorqnImpl>(nullptr);
  canvas->do_resize(1920, 1080);
  canvas->SetPage(&page);
  canvas->Refresh();
  return canvas;
}

void BM_RedrawOf250Items(benchmark::State &state) {
  Owner owner;
  RefHolder<PageDef> page = PageOf250(owner);
  std::unique_ptr<ViewEditorqnImpl> canvas = CanvasOn(*page);
  for (auto _ : state)
    canvas->ItemChanged(); // nothing hovered: a redraw of every item
  state.counters["items"] = canvas->Model()->Count();
  state.counters["redraws"] = canvas->Redraws();
}
BENCHMARK(BM_RedrawOf250Items)->Unit(benchmark::kMillisecond);

// Source and target share size and format, so the copy needs no scaling or pixel conversion: 1920
// * 1080 * 4 = 8,294,400 bytes per pass.
void BM_PlainCopyOf1920x1080(benchmark::State &state) {
  EnsureFormsApplication();
  QImage source(1920, 1080, QImage::Format_RGB32);
  source.fill(Qt::darkCyan);
  QImage target(source.size(), source.format());
  DrawContext dc(&target);
  for (auto _ : state) {
    dc.bitblt(0, 0, source.width(), source.height(), source, 0, 0);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PlainCopyOf1920x1080)->Unit(benchmark::kMillisecond);

/// A PNG of noise of about 5 MB.
const QByteArray &BigPng() {
  // Built once, on the first call, and then shared, so the rebuild and the decode benchmark work
  // on the same bytes. Both call it before their timed loop.
  static const QByteArray bytes = [] {
    QImage image(1320, 1320, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run. Noise hardly compresses, so the PNG
    // stays near its raw colour data: 1320 * 1320 * 3 = 5,227,200 bytes.
    std::mt19937 noise(7);
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        line[x] = 0xFF000000u | (noise() & 0xFFFFFFu);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
  }();
  return bytes;
}

void BM_RebuildWith5MBBackground(benchmark::State &state) {
  Owner owner;
  RefHolder<PageDef> page = PageOf250(owner);
  const QByteArray &png = BigPng();
  // Set before the canvas is made, so its first build already includes the background.
  page->SetBackgroundImage("back.png", png.constData(), static_cast<int32_t>(png.size()), kImagePng);
  std::unique_ptr<ViewEditorqnImpl> canvas = CanvasOn(*page);
  for (auto _ : state) {
    // Setting the same page again on each pass puts SetPage inside the timing, which the redraw
    // benchmark leaves out.
    canvas->SetPage(page.get());
    canvas->Refresh();
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_RebuildWith5MBBackground)->Unit(benchmark::kMillisecond);

void BM_DecodeOf5MBPng(benchmark::State &state) {
  const QByteArray &png = BigPng();
  for (auto _ : state) {
    // A new image each pass, so the decode starts from the PNG bytes every time and the cost of
    // freeing the pixels is counted too.
    QImage image;
    image.loadFromData(png);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_DecodeOf5MBPng)->Unit(benchmark::kMillisecond);

} // namespace
