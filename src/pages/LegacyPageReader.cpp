// LegacyPageReader: old-layout pages of project files 5002 to 5505.
#include "pages/LegacyPageReader.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "pages/HistTimeWindow.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "pages/vItemCommon.h"
#include "pages/vPageItemDef.h"
#include "defs/Cord.h"

#include <cstring>

namespace {

// The old item kind codes.
constexpr int32_t kLegacyBarGraph = 1;
constexpr int32_t kLegacyLED = 2;
constexpr int32_t kLegacyFirstText = 4;
constexpr int32_t kLegacyLastText = 6;
constexpr int32_t kLegacyLink = 7;
constexpr int32_t kLegacyNumeric = 8;
constexpr int32_t kLegacyGraph = 9;

// The point record version from which label and description are stored,
// and the graph record version from which the time window is.
constexpr uint32_t kPointLabelVersion = 103;
constexpr uint32_t kGraphWindowVersion = 101;

constexpr int32_t kRawTextSize = 256;
constexpr double kOldGraphSpan = 600.0;
constexpr const char kGraphTitle[] = "Graph_Label";

// Text item sizes by the old style code.
constexpr int32_t kNewTextFontSize = 16;

// A nested record that must be there.
bool OpenRecord(pStreamReader &parent, pStreamReader &record) {
  if (!parent.NextRecordFits())
    return false;
  record = pStreamReader(&parent);
  return true;
}

// A nested record whose fields all have defaults: the parent may end before
// it (record stays empty), but bytes that do not make a record are damage.
bool OpenOptionalRecord(pStreamReader &parent, pStreamReader &record) {
  if (parent.Remaining() == 0) {
    record = pStreamReader();
    return true;
  }
  return OpenRecord(parent, record);
}

bool ReadI32(pStreamReader &reader, int32_t &value) { return reader.GetInt32(&value) == 4; }

// A raw 256-byte text: kept at its default when the record ends before it,
// damage when it ends inside it; cut to 255 characters when the field holds
// no terminator.
bool ReadRawText(pStreamReader &reader, char *text) {
  if (reader.Remaining() <= 0)
    return true;
  char field[kRawTextSize];
  if (reader.Read(field, kRawTextSize) != kRawTextSize)
    return false;
  field[kRawTextSize - 1] = 0;
  std::memcpy(text, field, kRawTextSize);
  return true;
}

// A counted string with a default: missing at the end of the record is
// fine, a string that does not fit its record is not.
bool ReadOptionalString(pStreamReader &reader, char *text, int32_t size) {
  if (reader.Remaining() <= 0)
    return true;
  return reader.GetString(text, size) != 0;
}

// A count of entries of at least minBytes each that the reader's remaining
// bytes can hold.
bool ReadCount(pStreamReader &reader, int32_t minBytes, int32_t &count) {
  return ReadI32(reader, count) && count >= 0 && count <= reader.Remaining() / minBytes;
}

// ---------------------------------------------------------------- item parts

bool ReadLegacyGeometry(PageItemDef &item, PageDef & /*page*/, pStreamReader &reader) {
  pStreamReader record;
  if (!OpenRecord(reader, record))
    return false;
  int32_t x = 0, y = 0, width = 0, height = 0;
  if (!ReadI32(record, x) || !ReadI32(record, y) || !ReadI32(record, width) || !ReadI32(record, height))
    return false;
  item.SetLeft(x);
  item.SetTop(y);
  item.SetWidth(ItemSizeFromFile(width));
  item.SetHeight(ItemSizeFromFile(height));
  return true;
}

bool ReadLegacyPointPart(PointItemDef &item, PageDef & /*page*/, pStreamReader &reader) {
  pStreamReader record;
  if (!OpenRecord(reader, record))
    return false;
  // The read-only byte follows the address, so the address must be there.
  Cord cord;
  if (!record.NextRecordFits())
    return false;
  cord.Read(record);
  item.SetPointRef(cord);
  vItemCommon &common = item.GetVDef().Common;
  if (record.GetByte(&common.ReadOnly) != 1)
    return false;
  if (record.Version() >= kPointLabelVersion) {
    if (!ReadOptionalString(record, common.Label, vItemCommon::kLabelSize))
      return false;
    if (!ReadOptionalString(record, common.Description, vItemCommon::kDescriptionSize))
      return false;
  } else {
    SafeStrCopy(common.Label, cord.GetBlockName(), vItemCommon::kLabelSize);
    common.Description[0] = 0;
  }
  return true;
}

// ---------------------------------------------------------------- items

RefHolder<PageItemDef> ReadLegacyAnalogItem(PageDef &page, pStreamReader &reader, int32_t kind) {
  auto *item = new AnalogItemDef(&page, vAnalogItemDef(0, 0, 0, 0, vItemCommon(), kind));
  RefHolder<PageItemDef> holder(item);
  if (!ReadLegacyGeometry(*item, page, reader) || !ReadLegacyPointPart(*item, page, reader))
    return {};
  return holder;
}

RefHolder<PageItemDef> ReadLegacyDigitalItem(PageDef &page, pStreamReader &reader) {
  auto *item = new DigitalItemDef(&page, vDigitalItemDef(0, 0, 0, 0, vItemCommon(), kItemLED));
  RefHolder<PageItemDef> holder(item);
  if (!ReadLegacyGeometry(*item, page, reader) || !ReadLegacyPointPart(*item, page, reader))
    return {};
  return holder;
}

RefHolder<PageItemDef> ReadLegacyTextItem(PageDef &page, pStreamReader &reader) {
  auto *item = new TextItemDef(&page, vTextItemDef(0, 0, 0, 0, kNewTextFontSize, 0, ""));
  RefHolder<PageItemDef> holder(item);
  if (!ReadLegacyGeometry(*item, page, reader))
    return {};
  pStreamReader record;
  int32_t style = 0;
  if (!OpenRecord(reader, record) || !ReadI32(record, style))
    return {};
  vTextItemDef &def = item->GetVDef();
  switch (style) {
  case 0:
    def.FontSize = 12;
    def.Bold = 0;
    break;
  case 2:
    def.FontSize = 8;
    def.Bold = 0;
    break;
  default:
    def.FontSize = 18;
    def.Bold = 1;
    break;
  }
  if (!ReadRawText(record, def.Text))
    return {};
  return holder;
}

RefHolder<PageItemDef> ReadLegacyLinkItem(PageDef &page, pStreamReader &reader) {
  auto *item = new LinkItemDef(&page, vLinkItemDef(0, 0, 0, 0, "", ""));
  RefHolder<PageItemDef> holder(item);
  if (!ReadLegacyGeometry(*item, page, reader))
    return {};
  // The old reader put a fixed 24648 into a link's width here; the stored
  // width is the one that fits the page, so it stays.
  pStreamReader record;
  if (!OpenOptionalRecord(reader, record))
    return {};
  vLinkItemDef &def = item->GetVDef();
  if (!ReadRawText(record, def.LinkName) || !ReadRawText(record, def.LinkTarget))
    return {};
  return holder;
}

RefHolder<PageItemDef> ReadLegacyGraphItem(PageDef &page, pStreamReader &reader) {
  auto *item = new GraphItemDef(&page, vHistGraphItemDef(0, 0, 0, 0));
  RefHolder<PageItemDef> holder(item);
  if (!ReadLegacyGeometry(*item, page, reader))
    return {};
  pStreamReader record;
  int32_t count = 0;
  if (!OpenRecord(reader, record) || !ReadCount(record, kRecordHeaderSize, count))
    return {};
  vHistGraphItemDef &def = item->GetVDef();
  for (int32_t i = 0; i < count; ++i) {
    if (!record.NextRecordFits())
      return {};
    Cord cord;
    cord.Read(record);
    vItemCommon curve;
    curve.PointPath.SetByAddress(cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(),
                                 cord.GetBlockName());
    def.Curves.push_back(curve);
  }
  if (record.Version() >= kGraphWindowVersion) {
    if (record.Remaining() > 0 && !record.NextRecordFits())
      return {};
    // A record that ends after its curves keeps the window's defaults: the
    // window is then read from no record at all, not from a missing one.
    pStreamReader none;
    def.Span = HistTimeWindow(record.Remaining() > 0 ? record : none).SpanSeconds();
  } else {
    def.Span = HistTimeWindow(HistTimeWindow::kModeEnding, UtcFileTimeNow(), kOldGraphSpan).SpanSeconds();
  }
  SafeStrCopy(def.Title, kGraphTitle, vHistGraphItemDef::kTextSize);
  def.Live = 1;
  def.StaticTime[0] = 0;
  return holder;
}

// One item of the old kind; an empty holder and ok false for damage, an
// empty holder and ok true for a kind that makes no item.
RefHolder<PageItemDef> ReadLegacyItem(PageDef &page, pStreamReader &reader, int32_t legacyKind, bool &ok) {
  RefHolder<PageItemDef> item;
  switch (legacyKind) {
  case kLegacyBarGraph:
    item = ReadLegacyAnalogItem(page, reader, kItemBarGraph);
    break;
  case kLegacyNumeric:
    item = ReadLegacyAnalogItem(page, reader, kItemNumeric);
    break;
  case kLegacyLED:
    item = ReadLegacyDigitalItem(page, reader);
    break;
  case kLegacyLink:
    item = ReadLegacyLinkItem(page, reader);
    break;
  case kLegacyGraph:
    item = ReadLegacyGraphItem(page, reader);
    break;
  default:
    if (legacyKind >= kLegacyFirstText && legacyKind <= kLegacyLastText) {
      item = ReadLegacyTextItem(page, reader);
      break;
    }
    // Kind 3 and unknown kinds: nothing follows the code.
    ok = true;
    return {};
  }
  ok = static_cast<bool>(item);
  return item;
}

} // namespace

RefHolder<PageDef> ReadLegacyPage(PageDefParent *parent, pStreamReader &reader, const char **error) {
  auto fail = [error]() {
    if (error)
      *error = kLegacyPageDamaged;
    return RefHolder<PageDef>();
  };
  pStreamReader record;
  if (!OpenRecord(reader, record))
    return fail();

  double scale = PageDef::kDefaultScale;
  if (record.Remaining() > 0 && record.GetDouble(&scale) != 8)
    return fail();
  char name[kRawTextSize] = {};
  if (!ReadRawText(record, name))
    return fail();
  // Every item takes at least its kind code.
  int32_t count = 0;
  if (!ReadCount(record, 4, count))
    return fail();

  RefHolder<PageDef> page = CreatePageDef(parent, name);
  page->SetTitle("");
  page->SetScale(scale);
  page->SetSize(PageDef::kDefaultWidth, PageDef::kDefaultHeight);
  page->SetBackColor(PageDef::kDefaultBackColor, PageDef::kDefaultBackColor, PageDef::kDefaultBackColor);

  for (int32_t i = 0; i < count; ++i) {
    int32_t legacyKind = 0;
    if (!ReadI32(record, legacyKind))
      return fail();
    bool ok = false;
    RefHolder<PageItemDef> item = ReadLegacyItem(*page, record, legacyKind, ok);
    if (!ok)
      return fail();
    if (item)
      page->InsertItem(item, -1);
  }

  char title[kRawTextSize] = {};
  if (!ReadRawText(record, title))
    return fail();
  page->SetTitle(title);
  return page;
}
