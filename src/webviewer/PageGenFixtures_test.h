// Test helpers for the page generator: the test templates installed as the
// page sources, site pages with items of every kind, and the generated
// files read back as texts.
#pragma once

#include "base/Blob.h"
#include "base/NameList.h"
#include "base/RefHolder.h"
#include "blocks/FixedText.h"
#include "net/FileSet.h"
#include "pages/vPageDef.h"
#include "pages/vPageItemDef.h"
#include "webviewer/GenerateSitePage.h"
#include "webviewer/PageSources.h"
#include "webviewer/VSPageCollector.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include <memory>
#include <string>
#include <vector>

namespace pagegenfixtures {

inline std::string TemplateFolder() { return std::string(QUILLON_TESTDATA_DIR) + "/webviewer/templates/"; }
inline std::string GoldenFolder() { return std::string(QUILLON_TESTDATA_DIR) + "/webviewer/golden/"; }

/// Installs a folder's file set as the page sources for the scope.
class ScopedPageSources {
public:
  // The installed pointer is shared by the whole process, so these scopes must not nest: an inner
  // one replaces the outer set and leaves none installed when it ends.
  explicit ScopedPageSources(const std::string &folder = TemplateFolder()) : set_(CreateFileSet(folder.c_str())) {
    SetPageSourcesFileSet(set_.get());
  }
  // Runs before set_ is destroyed, so the installed pointer is gone before the file set it points
  // to.
  ~ScopedPageSources() { SetPageSourcesFileSet(nullptr); }
  ScopedPageSources(const ScopedPageSources &) = delete;
  ScopedPageSources &operator=(const ScopedPageSources &) = delete;

private:
  std::unique_ptr<FileSet> set_;
};

// Takes the length from the string, so zero bytes inside survive. The caller owns the result;
// GoldenPage hands each one straight to a reset().
inline Blob *BytesBlob(const std::string &bytes) {
  return CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size()));
}

/// A point's common part: the path, the flags, units "degC", range 0 to 100.
inline vItemCommon PointCommon(const char *controller, const char *comm, const char *device, const char *point,
                               bool readOnly = false, bool noDecoration = false) {
  vItemCommon c;
  // The path and both flags come from the caller; the rest is the same for every point, so a test
  // that needs other values changes the returned copy.
  c.PointPath.Set(controller, comm, device, point);
  SetFixedText(c.Units, "degC");
  c.Decimals = 1;
  c.Minimum = 0.0f;
  c.Maximum = 100.0f;
  c.ReadOnly = readOnly ? 1 : 0;
  c.NoDecoration = noDecoration ? 1 : 0;
  SetFixedText(c.Label, "Label");
  SetFixedText(c.Description, "Description");
  return c;
}

/// The item class that serves a point kind.
inline vPageItemDef *PointItem(int32_t kind, const vItemCommon &common, int32_t x = 1000, int32_t y = 2000,
                               int32_t width = 10000, int32_t height = 5000) {
  // The caller owns the new item. A kind outside these four classes, such as a graph or a group
  // box, gives null, which must not reach PageOf.
  switch (vItemClassOfKind(kind)) {
  case vItemClass::Analog:
    return new vAnalogItemDef(x, y, width, height, common, kind);
  case vItemClass::Digital:
    return new vDigitalItemDef(x, y, width, height, common, kind);
  case vItemClass::DnyText:
    return new vDnyTextItemDef(x, y, width, height, common);
  case vItemClass::DigitalImg:
    // This constructor takes the kind before the common part, the reverse of the analog and
    // digital ones.
    return new vDigitalImgItemDef(x, y, width, height, kind, common);
  default:
    return nullptr;
  }
}

// The page takes over the raw pointers, so callers must not delete them. Their order counts: the
// generator numbers items by position, the first being itemID0000.
inline vPageDef PageOf(std::vector<vPageItemDef *> items, const char *name = "Plant") {
  vPageDef page(name, nullptr);
  page.ViewWidth = 170000;
  page.ViewHeight = 90000;
  for (vPageItemDef *item : items)
    page.Items.emplace_back(item);
  return page;
}

/// The page's files as the collector builds them.
inline std::unique_ptr<VSPageCollectorFileSet> BuildFiles(const vPageDef &page, const char *site = "The Site") {
  // The collector has to be filled by GenerateSitePage before BuildFileSet is called. It is freed
  // on return, while the file set passes to the caller.
  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector(site));
  GenerateSitePage(*collector, page);
  return std::unique_ptr<VSPageCollectorFileSet>(collector->BuildFileSet(page.Name, page.Revision()));
}

/// A file's bytes without the terminating zero of a text file; "" when missing.
inline std::string FileText(FileSet &set, const char *name) {
  const FileLookup file = set.GetFile(name);
  if (file.status != 0 || file.size <= 0)
    return {};
  // Kinds below 100 are text. Only one final zero is dropped: a text file of "ab" and a zero, size
  // 3, reads as "ab", while a binary file that ends in zero keeps it.
  const bool text = file.kind < 100 && file.data[file.size - 1] == 0;
  return std::string(file.data, static_cast<size_t>(file.size - (text ? 1 : 0)));
}

inline std::vector<std::string> Names(FileSet &set) {
  // GetNames hands over a list to free; the names are copied into strings, so they outlast it.
  std::unique_ptr<MutableNameList> names(set.GetNames());
  std::vector<std::string> out;
  for (int32_t i = 0; i < names->Count(); ++i)
    out.emplace_back(names->Name(i));
  return out;
}

/// The background image of the golden page.
inline std::string BackgroundBytes() { return std::string("\x89PNG\r\n\x1a\n\0\x01" "background", 20); }

/// A page with items of every kind 1 to 22 (both variants where a bare
/// template exists), images with and without bytes, a graph of analog and
/// digital curves, a background image; the group box stored after others.
inline vPageDef GoldenPage() {
  std::vector<vPageItemDef *> items;
  auto *text = new vTextItemDef(500, 600, 20000, 3000, 14, 1, "Boiler room");
  text->Red = 10;
  text->Green = 20;
  text->Blue = 30;
  items.push_back(text);
  items.push_back(new vLinkItemDef(700, 800, 12000, 2500, "Upstairs", "Floor2"));
  // Counts the point items alone and is raised before use. It sets each one's device, place and
  // size: the third has device "3", x 300, y 600, width 30300, height 12300, and is read-only.
  int n = 0;
  for (int32_t kind = 3; kind <= 22; ++kind) {
    // PointItem cannot make these three, so they are added by hand in the block for kind 5. That
    // kind must not be one of them, or the block would be skipped too.
    if (kind == kItemGraph || kind == kItemImage || kind == kItemGroupBox)
      continue;
    // The inner loop runs once for the two kinds without a bare template and twice for the others,
    // where the second pass sets NoDecoration and adds "b" to the point name.
    const bool hasBare = kind != kItemAlarm && kind != kItemCustomDigital;
    for (int bare = 0; bare <= (hasBare ? 1 : 0); ++bare) {
      ++n;
      const std::string point = "P" + std::to_string(kind) + (bare ? "b" : "");
      // Every third point is read-only.
      vItemCommon common = PointCommon("Plant", "RS485", std::to_string(n).c_str(), point.c_str(), n % 3 == 0, bare);
      common.Colors = {0xFF0000, 0x00FF00, 0x0000FF, 20.0f, 80.0f};
      common.Red = 1;
      common.Green = 2;
      common.Blue = 3;
      common.Span = 900.0f;
      SetFixedText(common.AlarmLabels, "High\r\nLow\r\nFault");
      // Each kind that gets here must be one PointItem serves: the casts below let a null pass
      // quietly, and it would be stored in the page.
      vPageItemDef *item = PointItem(kind, common, 100 * n, 200 * n, 30000 + 100 * n, 12000 + 100 * n);
      if (auto *dny = dynamic_cast<vDnyTextItemDef *>(item)) {
        // The third label is quoted because it holds a comma itself, the character that parts
        // state from label.
        SetFixedText(dny->StateTexts, "0,Off\r\n1,On\r\n2,\"Fault, latched\"");
        dny->FontSize = 12;
        dny->Bold = 1;
      }
      if (auto *digital = dynamic_cast<vDigitalImgItemDef *>(item)) {
        // The length 9 keeps the zero byte in the middle; a plain literal would end at "off".
        digital->FirstImage.reset(BytesBlob(std::string("off\0image", 9)));
        SetFixedText(digital->FirstImageName, "off.png");
        digital->SecondImage.reset(BytesBlob("on image bytes"));
        SetFixedText(digital->SecondImageName, "on.png");
      }
      items.push_back(item);
    }
    // Places the graph, image and group box in the middle of the list, right after the items of
    // kind 5, so later items are numbered after them.
    if (kind == 5) {
      auto *graph = new vHistGraphItemDef(1000, 30000, 60000, 30000);
      graph->Curves.push_back(PointCommon("Plant", "RS485", "4", "Supply"));
      vItemCommon fan = PointCommon("Plant", "RS485", "4", "Fan");
      // PointCommon leaves Digital alone, so it is set on a local copy before the curve is added.
      // Analog and digital curves alternate: Supply, Fan, Return, Pump.
      fan.Digital = 1;
      graph->Curves.push_back(fan);
      graph->Curves.push_back(PointCommon("Plant", "RS485", "5", "Return"));
      vItemCommon pump = PointCommon("Plant", "RS485", "5", "Pump");
      pump.Digital = 1;
      graph->Curves.push_back(pump);
      graph->Span = 3600.0;
      SetFixedText(graph->Title, "Temperatures");
      items.push_back(graph);
      auto *image = new vImgItemDef(4000, 5000, 6400, 4800);
      image->Image.reset(BytesBlob(std::string("\x89PNG\r\n\x1a\n\0\xff" "image", 15)));
      SetFixedText(image->BlobName, "ABCDEF.png");
      items.push_back(image);
      auto *box = new vGroupBoxItemDef(100, 100, 80000, 40000);
      SetFixedText(box->Caption, "Air handler");
      items.push_back(box);
    }
  }
  // Has a name but no bytes, unlike the image above, so it covers the image item without embedded
  // data.
  auto *linked = new vImgItemDef(9000, 9000, 3200, 2400);
  SetFixedText(linked->BlobName, "0123ABCD.jpg");
  items.push_back(linked);
  vPageDef page = PageOf(items, "Plant");
  SetFixedText(page.Title, "Plant overview");
  page.BackgroundImage.reset(BytesBlob(BackgroundBytes()));
  page.BackgroundImageKind = 1;
  page.Red = 250;
  page.Green = 251;
  page.Blue = 252;
  return page;
}

} // namespace pagegenfixtures
