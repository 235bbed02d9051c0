/*
 * Builds, loads and stores the items of a page, and keeps the table that ties a kind number to its
 * name and class. An item is a run of sibling records in its parent: a base record whose type is
 * the kind, then one for each derived layer with stored fields of its own. The reading
 * constructors run base first, so each layer finds its record next in line, just as Write laid
 * them out. A change to the order of records or fields on one side needs the same change on the
 * other.
 */
#include "pages/vPageItemDef.h"

#include "base/pStreamRecord.h"
#include "pages/CountedText.h"
#include "blocks/FixedText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// One row of the kind table. It does not hold the kind number, which is the row's position.
struct KindEntry {
  const char *name;
  vItemClass itemClass;
};

// Indexed by kind, 0 to 22, so rows must not be reordered or left out. A row missing at the end
// would still compile but leave a null name, which the strcmp in PageItemKindFromName cannot take.
constexpr std::array<KindEntry, kPageItemKindCount> kKinds = {{
    {"NULL", vItemClass::None},
    {"TEXT", vItemClass::Text},
    {"LINK", vItemClass::Link},
    {"Numeric", vItemClass::Analog},
    {"BarGraph", vItemClass::Analog},
    {"LED", vItemClass::Digital},
    {"Graph", vItemClass::HistGraph},
    {"IMAGE", vItemClass::Image},
    {"Gauge", vItemClass::Analog},
    {"Horizontal BarGraph", vItemClass::Analog},
    {"GroupBox", vItemClass::GroupBox},
    {"On/Off Switch", vItemClass::Digital},
    {"Valve", vItemClass::Digital},
    {"Spinner", vItemClass::Analog},
    {"Fan", vItemClass::Digital},
    {"Heat", vItemClass::Digital},
    {"Cool", vItemClass::Digital},
    {"Alarm", vItemClass::Digital},
    {"Pump", vItemClass::Digital},
    {"Vertical Valve", vItemClass::Digital},
    {"dnytext", vItemClass::DnyText},
    {"Small Graph", vItemClass::Analog},
    {"Custom Digital Item", vItemClass::DigitalImg},
}};

// An image holder read from a record: never empty afterwards.
RefHolder<Blob> GetImage(pStreamReader &r) {
  // The result of GetBlob is not looked at: whatever blob it leaves passes to the holder, and null
  // is replaced by a new empty blob.
  Blob *blob = nullptr;
  r.GetBlob(&blob);
  return RefHolder<Blob>(blob ? blob : CreateBlob(0));
}

} // namespace

// ---------------------------------------------------------------- kinds

vItemClass vItemClassOfKind(int32_t kind) {
  // Checked before the cast to size_t, which would turn -1 into a huge index. Kinds such as -1 and
  // 23 get the same answer as kind 0.
  if (kind < 0 || kind >= kPageItemKindCount)
    return vItemClass::None;
  return kKinds[static_cast<size_t>(kind)].itemClass;
}

// Decides by class, so a new kind of one of these classes needs no change here. Small Graph (21)
// is analog and counts as a point item; Graph (6) does not, although each of its curves holds a
// vItemCommon.
bool IsPointItemKind(int32_t kind) {
  switch (vItemClassOfKind(kind)) {
  case vItemClass::Analog:
  case vItemClass::Digital:
  case vItemClass::DnyText:
  case vItemClass::DigitalImg:
    return true;
  default:
    return false;
  }
}

const char *PageItemKindName(int32_t kind) {
  // An unknown kind gives an empty text, not null, so the result can be used as a string
  // unchecked. Kind 0 gives the text "NULL".
  if (kind < 0 || kind >= kPageItemKindCount)
    return "";
  return kKinds[static_cast<size_t>(kind)].name;
}

// The comparison is exact, including case: "LED" gives 5 and "led" gives -1. The name "NULL" gives
// 0, so callers must tell 0 from the -1 for not found.
int32_t PageItemKindFromName(const char *name) {
  if (!name)
    return -1;
  for (int32_t kind = 0; kind < kPageItemKindCount; ++kind)
    if (std::strcmp(kKinds[static_cast<size_t>(kind)].name, name) == 0)
      return kind;
  return -1;
}

// ---------------------------------------------------------------- base

int32_t ItemSizeFromFile(int32_t stored) { return std::clamp(stored, 0, kItemSizeMax); }

// Takes the sizes as given; the clamping to 0 and kItemSizeMax applies only to sizes read from a
// record.
vPageItemDef::vPageItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind)
    : X(x), Y(y), Width(width), Height(height), Kind(kind) {}

vPageItemDef::vPageItemDef(pStreamReader &parent) {
  // Takes one record from the parent and leaves the parent at the next, where a derived
  // constructor goes on.
  pStreamReader r(&parent);
  r.GetInt32(&X);
  r.GetInt32(&Y);
  r.GetInt32(&Width);
  r.GetInt32(&Height);
  // A stored width of -5 becomes 0 and one above the limit becomes kItemSizeMax. X and Y are kept
  // as read, negative ones too.
  Width = ItemSizeFromFile(Width);
  Height = ItemSizeFromFile(Height);
  // The stored kind repeats the record type. The type chose the class, so a
  // kind that disagrees with it gives way: written back it would make a
  // record no reader takes for this class.
  int32_t stored = 0;
  // The value is dropped, but it has to be read to reach the flag behind it.
  r.GetInt32(&stored);
  Kind = static_cast<int32_t>(r.Type());
  if (r.Version() >= kFlagVersion)
    r.GetByte(&Flag);
}

// Kind serves as the record type and is also stored inside. On reading, the type decides the
// item's class, so Kind must stay one that belongs to the class of this object.
void vPageItemDef::WriteBase(pStreamW &parent) const {
  pStreamWChild w(parent, static_cast<uint32_t>(Kind), kBaseRecordVersion);
  w.PutInt32(X);
  w.PutInt32(Y);
  w.PutInt32(Width);
  w.PutInt32(Height);
  w.PutInt32(Kind);
  w.PutByte(Flag);
}

void vPageItemDef::Write(pStreamW &parent) const { WriteBase(parent); }

// The new object is a plain vPageItemDef with the base fields only.
vPageItemDef *vPageItemDef::Copy() const { return new vPageItemDef(*this); }

// ---------------------------------------------------------------- text

vTextItemDef::vTextItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fontSize, uint8_t bold,
                           const char *text)
    : vPageItemDef(x, y, width, height, kItemText), FontSize(fontSize), Bold(bold) {
  SetFixedText(Text, text);
}

vTextItemDef::vTextItemDef(pStreamReader &parent) : vPageItemDef(parent) {
  // The base constructor has already taken the base record, so the next one in the parent is the
  // text record.
  pStreamReader r(&parent);
  r.ExpectType(kRecordType);
  GetCountedText(r, Text);
  r.GetInt32(&FontSize);
  r.GetByte(&Bold);
  r.GetInt32(&Red);
  r.GetInt32(&Green);
  r.GetInt32(&Blue);
}

void vTextItemDef::Write(pStreamW &parent) const {
  // The base record has to come first: its type tells the reader which class to build.
  WriteBase(parent);
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  PutCountedText(w, Text);
  w.PutInt32(FontSize);
  w.PutByte(Bold);
  w.PutInt32(Red);
  w.PutInt32(Green);
  w.PutInt32(Blue);
}

// ---------------------------------------------------------------- link

vLinkItemDef::vLinkItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const char *linkName,
                           const char *linkTarget)
    : vPageItemDef(x, y, width, height, kItemLink) {
  SetFixedText(LinkName, linkName);
  SetFixedText(LinkTarget, linkTarget);
}

vLinkItemDef::vLinkItemDef(pStreamReader &parent) : vPageItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kRecordType);
  // Name first, then target: both are plain texts, so a swap on one side only would go unnoticed
  // and exchange them.
  GetCountedText(r, LinkName);
  GetCountedText(r, LinkTarget);
}

void vLinkItemDef::Write(pStreamW &parent) const {
  WriteBase(parent);
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  PutCountedText(w, LinkName);
  PutCountedText(w, LinkTarget);
}

// ---------------------------------------------------------------- history graph

vHistGraphItemDef::vHistGraphItemDef(int32_t x, int32_t y, int32_t width, int32_t height)
    : vPageItemDef(x, y, width, height, kItemGraph) {}

vHistGraphItemDef::vHistGraphItemDef(pStreamReader &parent) : vPageItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kRecordType);
  r.GetDouble(&Span);
  int32_t count = 0;
  // A record that ends before the count gives a graph with no curves and an empty title.
  if (!r.GetInt32(&count))
    return;
  // Each curve is a whole nested record: a count the record does not hold
  // that many of is corrupt, and nothing after the curves can be trusted.
  if (count < 0 || count > r.Remaining() / kRecordHeaderSize) {
    // The read position is just past the count, so going back by its 4 bytes points the report at
    // the count itself.
    r.ReportDamage(RecordDamage::BadCount, r.Offset() - 4);
    return;
  }
  // The check above bounds this allocation by the data at hand: a count of 2147483647 would need
  // that many record headers in the rest of the record.
  Curves.resize(static_cast<size_t>(count));
  for (vItemCommon &curve : Curves) {
    // One unreadable curve discards them all and skips the title, since the position of what
    // follows is no longer known. The span read earlier stays.
    if (!curve.Read(r)) {
      Curves.clear();
      return;
    }
  }
  GetCountedText(r, Title);
  if (r.Version() >= kLiveVersion) {
    r.GetByte(&Live);
    GetCountedText(r, StaticTime);
  }
}

void vHistGraphItemDef::Write(pStreamW &parent) const {
  WriteBase(parent);
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  w.PutDouble(Span);
  // The count comes from the same vector as the loop below, so the two agree, as the reader
  // requires.
  w.PutInt32(CurveCount());
  for (const vItemCommon &curve : Curves)
    curve.Write(w);
  PutCountedText(w, Title);
  w.PutByte(Live);
  PutCountedText(w, StaticTime);
}

// The pointer leads into the vector, so it is no longer valid once Curves is cleared or grows
// beyond its capacity.
vItemCommon *vHistGraphItemDef::Curve(int32_t i) {
  return i >= 0 && i < CurveCount() ? &Curves[static_cast<size_t>(i)] : nullptr;
}

const vItemCommon *vHistGraphItemDef::Curve(int32_t i) const {
  return i >= 0 && i < CurveCount() ? &Curves[static_cast<size_t>(i)] : nullptr;
}

// ---------------------------------------------------------------- image

vImgItemDef::vImgItemDef(int32_t x, int32_t y, int32_t width, int32_t height)
    : vPageItemDef(x, y, width, height, kItemImage), Image(CreateBlob(0)) {}

vImgItemDef::vImgItemDef(pStreamReader &parent) : vPageItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kRecordType);
  // GetImage gives at least an empty blob, so a loaded item has an image to ask for its size even
  // when the record held none.
  Image = GetImage(r);
  GetCountedText(r, Path);
  r.GetInt32(&ImageKind);
  r.GetByte(&TrackChanges);
  r.GetByte(&KeepAspect);
  r.GetByte(&KeepSize);
  // The name was added at the end of the record, so older records are read the same way up to here
  // and leave it at its default.
  if (r.Version() >= kBlobNameVersion)
    GetCountedText(r, BlobName);
}

void vImgItemDef::Write(pStreamW &parent) const {
  WriteBase(parent);
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  w.PutBlob(Image.get());
  PutCountedText(w, Path);
  w.PutInt32(ImageKind);
  w.PutByte(TrackChanges);
  w.PutByte(KeepAspect);
  w.PutByte(KeepSize);
  PutCountedText(w, BlobName);
}

// ---------------------------------------------------------------- group box

vGroupBoxItemDef::vGroupBoxItemDef(int32_t x, int32_t y, int32_t width, int32_t height)
    : vPageItemDef(x, y, width, height, kItemGroupBox) {}

vGroupBoxItemDef::vGroupBoxItemDef(pStreamReader &parent) : vPageItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kRecordType);
  GetCountedText(r, Caption);
}

void vGroupBoxItemDef::Write(pStreamW &parent) const {
  WriteBase(parent);
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  PutCountedText(w, Caption);
}

// ---------------------------------------------------------------- point items

vPointItemDef::vPointItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind,
                             const vItemCommon &common, uint8_t pointFlag)
    : vPageItemDef(x, y, width, height, kind), Common(common), PointFlag(pointFlag) {}

vPointItemDef::vPointItemDef(pStreamReader &parent) : vPageItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kRecordType);
  // The result is not needed: a failed read leaves Common at its defaults, and the item still
  // loads.
  Common.Read(r);
  r.GetByte(&PointFlag);
}

// Kept apart from the base record. The common record is nested inside the point record, whereas
// base and point records stand side by side in the parent.
void vPointItemDef::WritePoint(pStreamW &parent) const {
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  Common.Write(w);
  w.PutByte(PointFlag);
}

void vPointItemDef::Write(pStreamW &parent) const {
  WriteBase(parent);
  WritePoint(parent);
}

// One class serves several kinds, such as Numeric (3) and Gauge (8), so the caller names the kind;
// it is not checked against the table. The point flag starts at 1.
vAnalogItemDef::vAnalogItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const vItemCommon &common,
                               int32_t kind)
    : vPointItemDef(x, y, width, height, kind, common, 1) {}

vDigitalItemDef::vDigitalItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const vItemCommon &common,
                                 int32_t kind)
    : vPointItemDef(x, y, width, height, kind, common, 1) {}

// ---------------------------------------------------------------- dynamic text

vDnyTextItemDef::vDnyTextItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const vItemCommon &common)
    : vPointItemDef(x, y, width, height, kItemDnyText, common, 1) {}

// Reads the third record of the item, after the base and point records taken by the constructors
// below it.
vDnyTextItemDef::vDnyTextItemDef(pStreamReader &parent) : vPointItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kTextRecordType);
  GetCountedText(r, StateTexts);
  r.GetInt32(&FontSize);
  r.GetByte(&Bold);
  // The item's own colour, stored separately from the value colour in Common; the two can differ.
  r.GetInt32(&Red);
  r.GetInt32(&Green);
  r.GetInt32(&Blue);
}

void vDnyTextItemDef::Write(pStreamW &parent) const {
  // Writes two records, base and point, and the text record must follow them directly.
  vPointItemDef::Write(parent);
  pStreamWChild w(parent, kTextRecordType, kTextRecordVersion);
  PutCountedText(w, StateTexts);
  w.PutInt32(FontSize);
  w.PutByte(Bold);
  w.PutInt32(Red);
  w.PutInt32(Green);
  w.PutInt32(Blue);
}

// ---------------------------------------------------------------- digital image

vDigitalImgItemDef::vDigitalImgItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind,
                                       const vItemCommon &common)
    : vPointItemDef(x, y, width, height, kind, common, 1), FirstImage(CreateBlob(0)),
      SecondImage(CreateBlob(0)) {}

vDigitalImgItemDef::vDigitalImgItemDef(pStreamReader &parent) : vPointItemDef(parent) {
  pStreamReader r(&parent);
  r.ExpectType(kImageRecordType);
  // Two separate statements fix the order: both calls read from the same stream, so the first
  // image stored must be the first one taken.
  FirstImage = GetImage(r);
  SecondImage = GetImage(r);
  // A record older than this version holds just the two images; names and kinds then keep their
  // defaults.
  if (r.Version() >= kNamesVersion) {
    GetCountedText(r, FirstImageName);
    GetCountedText(r, SecondImageName);
    r.GetInt32(&FirstImageKind);
    r.GetInt32(&SecondImageKind);
  }
}

void vDigitalImgItemDef::Write(pStreamW &parent) const {
  vPointItemDef::Write(parent);
  pStreamWChild w(parent, kImageRecordType, kImageRecordVersion);
  // An empty holder stores as an empty image, as a new empty blob would.
  w.PutBlob(FirstImage.get());
  w.PutBlob(SecondImage.get());
  // Both names come before both kinds, not in pairs by image; the reader takes them in this same
  // order.
  PutCountedText(w, FirstImageName);
  PutCountedText(w, SecondImageName);
  w.PutInt32(FirstImageKind);
  w.PutInt32(SecondImageKind);
}
