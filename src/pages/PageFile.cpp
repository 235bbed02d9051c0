// PageFile: page-definition files and viewer page files.
#include "pages/PageFile.h"

#include "base/ErrorHandler.h"
#include "base/FileServices.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "pages/vPageDef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace {

// Smallest stored image pair: an empty name's count and an empty blob's size.
constexpr int32_t kMinImageBytes = 8;

// The error for bytes that hold no whole top-level record: a page file cut
// short when its header names one of the page-file roots.
const char *NoRecordError(const uint8_t *bytes, int64_t size, bool viewerRootToo) {
  if (!bytes || size < kRecordHeaderSize)
    return kNotPageFile;
  const uint32_t type = pStreamHeader::Decode(bytes).type;
  return type == kPageFileRecordType || (viewerRootToo && type == kViewerPageFileRecordType) ? kPageFileDamaged
                                                                                            : kNotPageFile;
}

// Greatest common divisor of two positive numbers.
int32_t CommonDivisor(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

template <class Item, class Def> RefHolder<PageItemDef> MakeItem(PageDef *page, const vPageItemDef &def) {
  if (const auto *typed = dynamic_cast<const Def *>(&def))
    return RefHolder<PageItemDef>(new Item(page, *typed));
  return {};
}

// The page item of the class the viewer item's kind selects.
RefHolder<PageItemDef> ItemFromViewerItem(PageDef *page, const vPageItemDef &def) {
  switch (vItemClassOfKind(def.Kind)) {
  case vItemClass::Text:
    return MakeItem<TextItemDef, vTextItemDef>(page, def);
  case vItemClass::Link:
    return MakeItem<LinkItemDef, vLinkItemDef>(page, def);
  case vItemClass::Analog:
    return MakeItem<AnalogItemDef, vAnalogItemDef>(page, def);
  case vItemClass::Digital:
    return MakeItem<DigitalItemDef, vDigitalItemDef>(page, def);
  case vItemClass::HistGraph:
    return MakeItem<GraphItemDef, vHistGraphItemDef>(page, def);
  case vItemClass::Image:
    return MakeItem<ImgItemDef, vImgItemDef>(page, def);
  case vItemClass::GroupBox:
    return MakeItem<GroupBoxItemDef, vGroupBoxItemDef>(page, def);
  case vItemClass::DnyText:
    return MakeItem<DnyTextItemDef, vDnyTextItemDef>(page, def);
  case vItemClass::DigitalImg:
    return MakeItem<DigitalImgItemDef, vDigitalImgItemDef>(page, def);
  case vItemClass::None:
    break;
  }
  return {};
}

// The named images after a page: all of them, or none when any is damaged.
bool ReadImages(pStreamReader &top, std::map<std::string, RefHolder<Blob>> &images) {
  images.clear();
  int32_t count = 0;
  if (top.Remaining() == 0)
    return true; // a file that ends after its page carries no images
  if (top.GetInt32(&count) != 4 || count < 0 || count > top.Remaining() / kMinImageBytes)
    return false;
  for (int32_t i = 0; i < count; ++i) {
    char name[vPageHeader::kTextSize] = {};
    int32_t size = 0;
    if (!top.GetString(name, vPageHeader::kTextSize) || top.Remaining() < 4)
      return false;
    std::memcpy(&size, top.Next(), sizeof size);
    if (size < 0 || size > top.Remaining() - 4)
      return false;
    Blob *blob = nullptr;
    top.GetBlob(&blob);
    images[name] = RefHolder<Blob>(blob);
  }
  return true;
}

// Watches a page file's root record while it is read, as the project
// reader watches its own: any record of the page that does not read whole
// and consistent (a record that overruns the one holding it, a field past
// its record's end, a count of items that are not there) makes the file
// damaged. A page record of a newer program may hold records of types this
// one does not know.
class PageFileWatch {
public:
  PageFileWatch(pStreamReader &top, uint32_t newestKnownVersion) : top_(top) {
    watch_.allTypesKnown =
        top.NextRecordFits() && pStreamHeader::Decode(top.Next()).version <= newestKnownVersion;
    top_.Watch(&watch_);
  }
  ~PageFileWatch() { top_.Watch(nullptr); }
  PageFileWatch(const PageFileWatch &) = delete;
  PageFileWatch &operator=(const PageFileWatch &) = delete;

  bool Damaged() const { return watch_.Damaged(); }

private:
  pStreamReader &top_;
  RecordWatch watch_;
};

} // namespace

// ---------------------------------------------------------------- whole files

bool ReplacePageFileBytes(const char *path, const uint8_t *bytes, size_t count, const char **error) {
  if (IsBlankText(path))
    return FailWithText(error, kPageFileCantOpen);
  AtomicFile file(path);
  if (!file.File())
    return FailWithText(error, kPageFileCantOpen);
  if (!file.Write(bytes, count) || !file.Commit())
    return FailWithText(error, kPageFileCantWrite);
  return true;
}

std::unique_ptr<uint8_t[]> LoadPageFileBytes(const char *path, int64_t &size) {
  size = 0;
  if (IsBlankText(path))
    return nullptr;
  std::FILE *file = OpenFile(path, "rb");
  if (!file)
    return nullptr;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(file, size);
  std::fclose(file);
  return bytes;
}

// ---------------------------------------------------------------- page-definition file

bool WritePageFile(const char *path, const PageDef &page, const char **error) {
  if (IsBlankText(path))
    return FailWithText(error, kPageFileCantOpen);
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  bool written = false;
  {
    pStreamWriter top(stream.get(), kPageFileRecordType, kPageFileRecordVersion);
    written = page.Write(top);
    top.Flush();
    written = written && !top.Failed();
  }
  if (!written)
    return FailWithText(error, kPageFileCantWrite);
  return ReplacePageFileBytes(path, stream->Data(), static_cast<size_t>(stream->StreamSize()), error);
}

bool ReadPageFileBytes(const uint8_t *bytes, int64_t size, PageDefParent *parent, RefHolder<PageDef> &page,
                       const char **error) {
  pStreamReader top = TopLevelRecord(bytes, size);
  if (top.IsEmpty())
    return FailWithText(error, NoRecordError(bytes, size, false));
  if (top.Type() != kPageFileRecordType)
    return FailWithText(error, kNotPageFile);
  // Every version is read the same way; the body must hold the page record.
  if (!top.NextRecordFits())
    return FailWithText(error, kPageFileDamaged);
  PageFileWatch watch(top, PageDef::kRecordVersion);
  RefHolder<PageDef> read = ReadPageDef(parent, top);
  if (watch.Damaged())
    return FailWithText(error, kPageFileDamaged);
  page = read;
  return true;
}

bool ReadPageFile(const char *path, PageDefParent *parent, RefHolder<PageDef> &page, const char **error) {
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = LoadPageFileBytes(path, size);
  if (!bytes)
    return FailWithText(error, kPageFileCantOpen);
  return ReadPageFileBytes(bytes.get(), size, parent, page, error);
}

// ---------------------------------------------------------------- page files of either body

bool WriteViewerPageFile(const char *path, const vPageDef &page, const std::vector<PageFileImage> &images,
                         const char **error) {
  if (IsBlankText(path))
    return FailWithText(error, kPageFileCantOpen);
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  bool written = false;
  {
    pStreamWriter top(stream.get(), kViewerPageFileRecordType, kViewerPageFileRecordVersion);
    page.Write(top);
    top.PutInt32(static_cast<int32_t>(images.size()));
    for (const PageFileImage &image : images) {
      top.PutString(image.first.c_str());
      top.PutBlob(image.second);
    }
    top.Flush();
    written = !top.Failed();
  }
  if (!written)
    return FailWithText(error, kPageFileCantWrite);
  return ReplacePageFileBytes(path, stream->Data(), static_cast<size_t>(stream->StreamSize()), error);
}

void FitViewSizeToPage(vPageHeader &header, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0)
    return;
  const int32_t divisor = CommonDivisor(width, height);
  const int64_t w = width / divisor, h = height / divisor;
  const int64_t shorter = std::min(w, h);
  const int64_t held = header.ViewWidth > 0 && header.ViewHeight > 0 ? std::min(header.ViewWidth, header.ViewHeight)
                                                                    : std::min(width, height);
  const int64_t most = std::numeric_limits<int32_t>::max() / std::max(w, h);
  const int64_t factor = std::clamp<int64_t>((held + shorter / 2) / shorter, 1, most);
  header.ViewWidth = static_cast<int32_t>(w * factor);
  header.ViewHeight = static_cast<int32_t>(h * factor);
}

RefHolder<PageDef> PageDefFromViewerPage(PageDefParent *parent, const vPageDef &viewer) {
  RefHolder<PageDef> page = CreatePageDef(parent, viewer.Name);
  if (viewer.ViewWidth > 0 && viewer.ViewHeight > 0) {
    const int32_t divisor = CommonDivisor(viewer.ViewWidth, viewer.ViewHeight);
    page->SetSize(viewer.ViewWidth / divisor, viewer.ViewHeight / divisor);
  }
  page->SetScale(viewer.Scale);
  page->SetTitle(viewer.Title);
  Blob *image = viewer.BackgroundImage.get();
  page->SetBackgroundImage(viewer.BackgroundImageName, image ? image->Data() : nullptr, image ? image->Size() : 0,
                           viewer.BackgroundImageKind);
  page->SetBackColor(viewer.Red, viewer.Green, viewer.Blue);
  for (const RefHolder<vPageItemDef> &def : viewer.Items)
    if (def)
      if (RefHolder<PageItemDef> item = ItemFromViewerItem(page.get(), *def))
        page->InsertItem(item, -1);
  return page;
}

bool ReadPageFileAnyBodyBytes(const uint8_t *bytes, int64_t size, PageDefParent *parent, PageFileContents &contents,
                              const char **error) {
  pStreamReader top = TopLevelRecord(bytes, size);
  if (top.IsEmpty())
    return FailWithText(error, NoRecordError(bytes, size, true));
  if (!top.NextRecordFits())
    return FailWithText(error, kPageFileDamaged);
  const uint32_t body = pStreamHeader::Decode(top.Next()).type;
  if (body != PageDef::kRecordType && body != vPageDef::kRecordType)
    return FailWithText(error, kNotPageFile);

  PageFileContents read;
  read.RootVersion = top.Version();
  read.ViewerBody = body == vPageDef::kRecordType;
  PageFileWatch watch(top, read.ViewerBody ? vPageDef::kRecordVersion : PageDef::kRecordVersion);
  // Reading a page record reports nothing to the parent; making a page of
  // a viewer page does, so that waits until the whole file has proved sound.
  vPageDef viewer;
  bool whole = true;
  if (read.ViewerBody)
    whole = viewer.Read(top); // false for an item the page record does not hold
  else
    read.Page = ReadPageDef(parent, top);
  if (!whole || watch.Damaged())
    return FailWithText(error, kPageFileDamaged);
  if (read.RootVersion > kPageFileImagesAfter && !ReadImages(top, read.Images))
    return FailWithText(error, kPageFileDamaged);
  if (read.ViewerBody)
    read.Page = PageDefFromViewerPage(parent, viewer);
  contents = std::move(read);
  return true;
}

bool ReadPageFileAnyBody(const char *path, PageDefParent *parent, PageFileContents &contents, const char **error) {
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = LoadPageFileBytes(path, size);
  if (!bytes)
    return FailWithText(error, kPageFileCantOpen);
  return ReadPageFileAnyBodyBytes(bytes.get(), size, parent, contents, error);
}
