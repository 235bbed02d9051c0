// Generating a viewer page and building its files, as the local web viewer
// does on every page request: a page of 200 items of every kind over a
// 2 MB background image, beside the Base64 of the same image bytes alone,
// which the page build cannot be faster than.
#include "base/Base64.h"
#include "base/Blob.h"
#include "blocks/FixedText.h"
#include "net/FileSet.h"
#include "pages/vPageDef.h"
#include "pages/vPageItemDef.h"
#include "webviewer/GenerateSitePage.h"
#include "webviewer/PageSources.h"
#include "webviewer/VSPageCollector.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Both benchmarks report their bytes per second against this size. Its Base64 text takes 4
// characters for every 3 bytes begun: 699,051 * 4 = 2,796,204 characters.
constexpr size_t kImageSize = 2 * 1024 * 1024;

// The fixed seed makes both benchmarks encode identical bytes. They are plain random values, not a
// picture that could be decoded.
std::vector<uint8_t> ImageBytes() {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(kImageSize);
  for (uint8_t &b : bytes)
    b = static_cast<uint8_t>(random());
  return bytes;
}

// Builds the page once for the whole run. The background takes the full image, and the items cycle
// through the kinds so that each branch of the page generator that depends on them gets its share.
vPageDef BenchPage(const std::vector<uint8_t> &image) {
  vPageDef page("Bench", nullptr);
  page.ViewWidth = 192000;
  page.ViewHeight = 108000;
  page.BackgroundImage.reset(CreateBlobCopy(image.data(), static_cast<int32_t>(image.size())));
  page.BackgroundImageKind = 1;
  for (int i = 0; i < 200; ++i) {
    // Runs from 1 to 22 and starts again: i = 21 gives 22, i = 22 gives 1. Over 200 items, kinds 1
    // and 2 come up ten times and the others nine.
    const int32_t kind = 1 + i % 22;
    vItemCommon common;
    common.PointPath.SetByAddress("Plant", "RS485", 1 + i % 30, ("AI" + std::to_string(i)).c_str());
    SetFixedText(common.Units, "degC");
    SetFixedText(common.Description, "Supply air temperature");
    SetFixedText(common.AlarmLabels, "High\nLow");
    // Twenty columns by ten rows; the last item starts at x = 171000, y = 81000, inside the view
    // set above.
    const int32_t x = (i % 20) * 9000;
    const int32_t y = (i / 20) * 9000;
    vPageItemDef *item = nullptr;
    switch (vItemClassOfKind(kind)) {
    case vItemClass::Text:
      item = new vTextItemDef(x, y, 8000, 2000, 12, 0, "Boiler room");
      break;
    case vItemClass::Link:
      item = new vLinkItemDef(x, y, 8000, 2000, "Upstairs", "Floor2");
      break;
    case vItemClass::Analog:
      item = new vAnalogItemDef(x, y, 8000, 4000, common, kind);
      break;
    case vItemClass::Digital:
      item = new vDigitalItemDef(x, y, 3000, 3000, common, kind);
      break;
    case vItemClass::HistGraph: {
      auto *graph = new vHistGraphItemDef(x, y, 60000, 30000);
      // All four curves name the same point.
      for (int c = 0; c < 4; ++c)
        graph->Curves.push_back(common);
      item = graph;
      break;
    }
    case vItemClass::Image: {
      auto *picture = new vImgItemDef(x, y, 3200, 2400);
      // Only the first 4096 bytes, so the small pictures add little beside the 2 MB background.
      picture->Image.reset(CreateBlobCopy(image.data(), 4096));
      item = picture;
      break;
    }
    case vItemClass::GroupBox:
      item = new vGroupBoxItemDef(x, y, 40000, 20000);
      break;
    case vItemClass::DnyText: {
      auto *dny = new vDnyTextItemDef(x, y, 20000, 8000, common);
      SetFixedText(dny->StateTexts, "0,Off\r\n1,On\r\n2,Fault");
      item = dny;
      break;
    }
    case vItemClass::DigitalImg:
      item = new vDigitalImgItemDef(x, y, 3200, 3200, kind, common);
      break;
    case vItemClass::None:
      break;
    }
    // A kind of class None leaves item null and adds nothing to the page.
    if (item)
      page.Items.emplace_back(item);
  }
  return page;
}

} // namespace

static void BM_GenerateAndBuildPage(benchmark::State &state) {
  std::unique_ptr<FileSet> templates(
      CreateFileSet((std::string(QUILLON_TESTDATA_DIR) + "/webviewer/templates/").c_str()));
  // Registered as a plain pointer, so it has to be set before the first page is generated and
  // cleared before templates is destroyed at the end of the function.
  SetPageSourcesFileSet(templates.get());
  const std::vector<uint8_t> image = ImageBytes();
  const vPageDef page = BenchPage(image);
  for (auto _ : state) {
    // A new collector each pass keeps one page's output from piling up on the last. Creating and
    // freeing the collector and the files is part of the measured time.
    std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector("The Site"));
    GenerateSitePage(*collector, page);
    std::unique_ptr<VSPageCollectorFileSet> files(collector->BuildFileSet("Bench", 0));
    benchmark::DoNotOptimize(files.get());
  }
  SetPageSourcesFileSet(nullptr);
  // Counts the image's bytes, not those of the files built, so the rate compares directly with the
  // Base64 benchmark below.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kImageSize));
}
BENCHMARK(BM_GenerateAndBuildPage)->Unit(benchmark::kMillisecond);

static void BM_Base64OfTheImageAlone(benchmark::State &state) {
  const std::vector<uint8_t> image = ImageBytes();
  for (auto _ : state) {
    // The text is allocated and freed on each pass, so this floor includes the cost of its memory.
    std::unique_ptr<char[]> text = Base64Encode(image.data(), image.size());
    benchmark::DoNotOptimize(text.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kImageSize));
}
BENCHMARK(BM_Base64OfTheImageAlone)->Unit(benchmark::kMillisecond);
