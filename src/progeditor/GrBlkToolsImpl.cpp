/*
 * Builds the painters of one scale and draws blocks with them. The constructor derives sizes,
 * fonts and pens from the scale, gives each code a plain cell of the strip, then lets the painters
 * draw there in a fixed order. After that DrawFace copies a cell and adds the marker, while
 * DrawLabel hands the texts to the painter of the type, whose rectangles place them. Those
 * rectangles are in strip coordinates, so the label code subtracts rc_ before it adds the block's
 * position.
 */
#include "progeditor/GrBlkPainters.h"

#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"

#include <algorithm>
#include <memory>
#include <cstring>

namespace {

/// The face of a font height pixels high: the large face, or the small
/// bitmap-like one below 8 pixels.
const char *FontFace(int32_t height, const char *large) { return height >= 8 ? large : "Small Fonts"; }

/// The texts of the maker's I/O terminals.
const char *const kChannelNames[] = {
    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "1",   "2",   "3",   "AI1", "AI2",
    "AI3", "AI4", "AI5", "AI6", "AI7", "AI8", "AI9", "AI10", "AO1", "AO2", "AO3", "AO4", "K1",  "K2",  "K3",  "K4",
    "K5",  "K6",  "K7",  "K8",  "K9",  "29",  "30",  "31",  "32",  "33",  "34",  "35",  "36",  "37",  "38",  "39",
    "30",  "31",  "32",  "33",  "34",  "35",  "36",  "37",  "38",  "39",  "40",  "41",  "42"};
// The last index is 60, so channels 160, 1060 and 100060 all end at "42" and one more gives an
// empty text.
static_assert(std::size(kChannelNames) == 61);
const char *const kChannelNamesHigh[] = {
    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",   "",    "",    "",    "",   "",   "",
    "",    "",    "AI1", "AI2", "AI3", "AI4", "AI5", "AI6", "AI7", "AI8", "K3",  "K4",  "K5",  "K1", "K2", "K3",
    "K4",  "K5",  "AO1", "gnd", "AO2", "AO3", "AO4", "36",  "37",  "38",  "39",  "30",  "31",  "32", "33", "34",
    "35",  "36",  "37",  "38",  "39",  "40",  "41",  "42"};
// Reached with channel - 1000000: 1000018 is "AI1" and 1000055 the last entry.
static_assert(std::size(kChannelNamesHigh) == 56);

// N is deduced from the array, so the bound follows the table when entries are added. An index
// outside gives an empty text, which callers take as "no label".
template <size_t N> std::string TableEntry(const char *const (&table)[N], int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(N) ? table[index] : "";
}

enum PainterFlag : uint8_t { kPainterInput = 1, kPainterOutput = 2, kPainterDigital = 4 };
/// The painters' own flags of the codes 0..41. EM counts as digital here.
constexpr uint8_t kPainterFlags[42] = {
    0,                                 // 0
    kPainterInput,                     // AI
    kPainterOutput,                    // AO
    kPainterInput | kPainterDigital,   // DI
    kPainterOutput | kPainterDigital,  // DO
    0,              kPainterDigital,   // AV, DV
    0,              0,                 // FX, PID
    kPainterDigital, kPainterDigital, kPainterDigital, // PWM, LVD, PUL
    0,              0,              0, kPainterDigital, // CTR, SYS, RAV, RDV
    kPainterInput,                     // PIR
    0,              kPainterDigital, kPainterDigital, kPainterDigital, kPainterDigital, kPainterDigital, // SEL..DLY
    0,                                 // TBL
    kPainterOutput,                    // DSP
    kPainterDigital,                   // CLK
    0,              0,              0, 0, // SNP, WV, WFV, TXT
    kPainterDigital, kPainterDigital,  // SCAN, FXD
    0,                                 // RTC
    kPainterDigital,                   // SCH
    kPainterInput,  kPainterInput,     // CI, FI
    0,              kPainterDigital, kPainterDigital, // WAV, WDV, EM
    kPainterOutput | kPainterDigital,  // LCDADMIN
    kPainterOutput,                    // LCDBRIGHTNESS
    0,                                 // STA
};

// Codes outside the table, such as the separators 47 and 48 or a negative type, have no flags and
// so count as neither I/O nor digital.
uint8_t PainterFlags(int32_t type) { return type >= 0 && type < 42 ? kPainterFlags[type] : 0; }

/// Logical units to pixels at the scale.
int32_t Scaled(int64_t length, int32_t scale) { return static_cast<int32_t>((length * scale + 50000) / 100000); }

/// Spaces, commas, tabs, line feeds and carriage returns only.
bool BlankName(const char *name) {
  // Null and the empty string both count as blank; the loop stops before the terminator, which
  // strchr would otherwise find in its list.
  if (!name)
    return true;
  for (const char *p = name; *p; ++p)
    if (!std::strchr(" ,\t\n\r", *p))
      return false;
  return true;
}

/// The one-entry cache: the last set built and its scale.
struct GrBlkToolsCache {
  RefHolder<GrBlkTools> set;
  int32_t scale = 0;
};
GrBlkToolsCache &TheGrBlkToolsCache() {
  // Built on the first call and kept for the process, so the last set stays alive even when no
  // caller holds it.
  static GrBlkToolsCache cache;
  return cache;
}

constexpr GrColor kMarkerOrange(255, 127, 39);

} // namespace

bool IsPainterIOType(int32_t type) { return (PainterFlags(type) & (kPainterInput | kPainterOutput)) != 0; }
bool IsPainterDigitalType(int32_t type) { return (PainterFlags(type) & kPainterDigital) != 0; }

// The order of the tests matters, since each one relies on the ranges already taken above it.
std::string BlkChannelLabel(int32_t channel) {
  int64_t c = channel;
  if (c < 0)
    return "";
  if (c < 100)
    return std::to_string(c + 1);
  // Channels from 100101 up fold onto the low ranges: 100113 becomes 113 and reads "3". 100100 and
  // below stay, and index the table directly further down: 100014 is "AI1".
  if (c > 100100 && c < 1000000)
    c -= 100000;
  if (c >= 1000000)
    return TableEntry(kChannelNamesHigh, c - 1000000);
  if (c > 100000)
    return TableEntry(kChannelNames, c - 100000);
  if (c > 1000 && c <= 2000)
    return TableEntry(kChannelNames, c - 1000);
  if (c > 2000)
    return "";
  // 113 to 1000 index the table from entry 13, so 113 is "3" and 114 is "AI1"; beyond 160 the text
  // is empty.
  if (c >= 113)
    return TableEntry(kChannelNames, c - 100);
  // Only 100 to 112 are left here, and they read "1" to "13".
  return std::to_string(c - 99);
}

RefHolder<GrBlkTools> GetGrBlkTools(const SizedDrawingTools &tools) {
  GrBlkToolsCache &cache = TheGrBlkToolsCache();
  // Only the scale is compared, not the tools object. Two callers alternating between two scales
  // rebuild the whole set on every call.
  if (!cache.set || cache.scale != tools.GetScale()) {
    cache.set = RefHolder<GrBlkTools>(new GrBlkToolsImpl(tools));
    cache.scale = tools.GetScale();
  }
  return cache.set;
}

// ---- the set ----

GrBlkToolsImpl::GrBlkToolsImpl(const SizedDrawingTools &tools) : scale_(tools.GetScale()) {
  // Lengths round to the nearest pixel. At scale 800 the cell is 51 (51.2), the body 38 (38.4),
  // the bevel 51 / 18 = 2, half of it rounded up 1, and the pens 2 wide.
  size_ = Scaled(6400, scale_);
  cellWidth_ = cellHeight_ = size_;
  body_ = body2_ = Scaled(4800, scale_);
  bevel_ = std::max(1, size_ / 18);
  halfBevel_ = (bevel_ + 1) / 2;
  const int32_t penWidth = std::max(1, size_ / 19);
  arrows_ = CreateArrowGraphics(static_cast<int32_t>((size_ / 5) * 0.9));

  // The lower limits keep fonts from vanishing at tiny scales. At cell 51 the title is 12 high and
  // the small text 8; at cell 26 the title is 6, which selects "Small Fonts".
  const int32_t title = std::max(4, size_ / 4), bigDigit = std::max(4, static_cast<int32_t>(size_ / 3.5)),
                small = std::max(2, size_ / 6), heavy = std::max(2, size_ / 5), formula = size_ * 7 / 16;
  fonts_[kMarkerFont].Reset(MakeFont(FontFace(title, "Arial"), Scaled(1300, scale_), true, false, 0));
  fonts_[kTitleFont].Reset(MakeFont(FontFace(title, "Arial"), title, true, false, 0));
  fonts_[kBigDigitFont].Reset(MakeFont("Times New Roman", bigDigit, true, false, 0));
  fonts_[kSmallTextFont].Reset(MakeFont(FontFace(small, "Arial"), small, false, false, 0));
  fonts_[kHeavyFont].Reset(MakeFont(FontFace(heavy, "Arial Black"), heavy, true, false, 0));
  fonts_[kChannelFont].Reset(MakeFont(FontFace(title, "Arial"), title, false, false, 0));
  fonts_[kFormulaFont].Reset(MakeFont("Times New Roman", formula, true, true, 0));
  bluePen_.Reset(new DrawPen(kPsSolid, penWidth, StandardPalette[5].ToColorRef()));
  redPen_.Reset(new DrawPen(kPsSolid, penWidth, StandardPalette[8].ToColorRef()));
  yellowPen_.Reset(new DrawPen(kPsSolid, 1, StandardPalette[11].ToColorRef()));

  dc_.Reset(new DrawContext);
  // At cell 51 the strip is 51 wide and 51 * 51 = 2601 high; cell i starts at y = i * size_.
  strip_.Reset(new DrawBitmap(size_, size_ * kGrBlkFaceCount));
  DrawContext *dc = dc_.Get();
  dc->selectobject(strip_.Get());
  dc->selectobject(fonts_[kTitleFont].Get());
  dc->settextalign(kTaLeft | kTaTop);
  // Four capitals give an average character width in the title font. The same text in the channel
  // font gives labelReserve_, the room of two characters, and then the title font is selected
  // again for the painters.
  const QSize abcd = dc->textextent("ABCD");
  charWidth_ = abcd.width() / 4;
  lineHeight_ = abcd.height();
  DrawFont *before = dc->selectobject(fonts_[kChannelFont].Get());
  labelReserve_ = dc->textextent("ABCD").width() / 2;
  dc->selectobject(before);

  // Every code first gets a plain Blk covering its whole cell. Codes missing from the order below,
  // such as 0 and 43, keep it and so report the full cell size.
  for (int32_t i = 0; i < kGrBlkFaceCount; ++i)
    painters_[static_cast<size_t>(i)] = RefHolder<Blk>(new Blk(this, {0, i * size_, size_, (i + 1) * size_}));
  // Later faces copy pixels of earlier ones: this order is required.
  static constexpr int32_t kOrder[] = {42, 49, 50, 2,  4,  48, 1,  3,  47, 5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 26, 33, 34, 35,
                                       36, 37, 38, 39, 40, 41};
  for (int32_t type : kOrder) {
    RefHolder<Blk> &entry = painters_[static_cast<size_t>(type)];
    // Each face draws inside its own cell only: a bevel's outer dark ring
    // lies one pixel beyond the cell it frames.
    const int32_t level = dc->save();
    const GrRect &cell = entry->StripRect();
    dc->setcliprect(QRect(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top));
    RefHolder<Blk> painter(MakeBlkPainter(type, *entry, *this));
    dc->restore(level);
    // The plain Blk is replaced last, because the new painter is made from it and cell refers into
    // it. Without a new painter it stays.
    if (painter)
      entry = painter;
  }
  dc->selectobject(fonts_[kTitleFont].Get());
}

GrBlkToolsImpl::~GrBlkToolsImpl() {
  // The painters before the context they drew with.
  for (RefHolder<Blk> &p : painters_)
    p.reset();
}

// The width comes from the painter's own rectangle, which may be smaller than the cell: an AI face
// is 35 wide in a cell of 51.
int32_t GrBlkToolsImpl::BlockWidth(int32_t type) const {
  if (type < 0 || type >= kGrBlkFaceCount)
    return 0;
  const GrRect &r = Painter(type).StripRect();
  return r.right - r.left;
}

int32_t GrBlkToolsImpl::BlockHeight(int32_t type) const {
  if (type < 0 || type >= kGrBlkFaceCount)
    return 0;
  const GrRect &r = Painter(type).StripRect();
  return r.bottom - r.top;
}

void GrBlkToolsImpl::DrawFace(DrawContext *hdc, int32_t x, int32_t y, int32_t type, int32_t marker) const {
  if (!hdc || type < 0 || type >= kGrBlkFaceCount)
    return;
  const GrRect &r = Painter(type).StripRect();
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  // A context that has an image takes the pixels straight from the strip at the cell's offset. Any
  // other gets the face as a separate picture, hence the source origin 0, 0.
  if (hdc->image())
    hdc->bitblt(x, y, w, h, *dc_.Get(), r.left, r.top);
  else
    hdc->bitblt(x, y, w, h, FacePicture(type), 0, 0);
  if (marker < 1 || marker > 4)
    return;
  const GrColor colour = marker == 4 ? kMarkerOrange : IsPainterDigitalType(type) ? StandardPalette[8] : StandardPalette[5];
  // The margin m keeps the marker clear of the bevel. For a face of 51 by 51 with bevel 2, m =
  // max(3, 1 + 2) = 3, the width c = 25 - 3 = 22 and the height d = 20 - 3 = 17.
  const int32_t m = std::max(bevel_ + 1, w / 32 + bevel_);
  const int32_t c = w / 2 - m;
  const int32_t d = static_cast<int32_t>(h * 0.4) - m;
  GrRect mark;
  switch (marker) {
  case 1: mark = {x + m + c, y + m, x + m + 2 * c, y + m + d}; break;
  case 2: mark = {x + m, y + m, x + m + c, y + m + d}; break;
  default:
    // The lower right corner, measured from the width on both axes.
    mark = {x + w - c - m, y + w - d - m, x + w - m, y + w - m};
    break;
  }
  FillDiagonalGradient(hdc, mark, StandardPalette[1], colour);
  if (marker < 3)
    return;
  const bool io = IsPainterIOType(type);
  // The narrower I/O faces get one letter in the small font, the others a word.
  const char *tag = io ? (marker == 3 ? "A" : "M") : (marker == 3 ? "Auto" : "Man");
  DrawFont *before = hdc->selectobject(fonts_[io ? kSmallTextFont : kMarkerFont].Get());
  // The old text state is kept and put back below, so the tag leaves the caller's context as it
  // was.
  const ColorRef text = hdc->settextcolor(StandardPalette[0].ToColorRef());
  const int32_t mode = hdc->setbkmode(kBkTransparent);
  const uint32_t align = hdc->settextalign(kTaLeft | kTaTop);
  // The tag starts a little inside the marker: at width 51 it is drawn at x + 28, while the marker
  // begins at x + 26.
  hdc->textout(x + w - c - c / 12, y + w - d - c / 12, tag);
  hdc->settextalign(align);
  hdc->setbkmode(mode);
  hdc->settextcolor(text);
  hdc->selectobject(before);
}

// Cut from the strip on first use and kept, so the strip must not change afterwards. The type
// indexes the array unchecked; DrawFace tests its range first.
const QImage &GrBlkToolsImpl::FacePicture(int32_t type) const {
  QImage &face = faces_[static_cast<size_t>(type)];
  if (face.isNull()) {
    const GrRect &r = Painter(type).StripRect();
    face = dc_.Get()->image()->copy(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  }
  return face;
}

void GrBlkToolsImpl::DrawLabel(DrawContext *hdc, int32_t x, int32_t y, int32_t type, const char *name,
                               int32_t channel) const {
  if (hdc && type >= 0 && type < kGrBlkFaceCount)
    Painter(type).DrawLabel(hdc, x, y, name, channel);
}

// ---- labels ----

void Blk::DrawLabel(DrawContext *hdc, int32_t x, int32_t y, const char *name, int32_t /*channel*/) const {
  // Returns before hdc is touched. For an I/O face the channel is still drawn afterwards.
  if (BlankName(name))
    return;
  DrawFont *title = set_->Font(GrBlkToolsImpl::kTitleFont);
  hdc->selectobject(title);
  QSize t = hdc->textextent(name);
  const GrRect f = FaceRect(), n = NameRect();
  const int32_t fw = f.right - f.left, fh = f.bottom - f.top, nw = n.right - n.left;
  // White ink beyond the face would vanish on paper and under a neighbour
  // drawn later: a name wider than the face is set smaller until it fits.
  // It is centred over the face itself, clear of the bevel around it.
  std::unique_ptr<DrawFont> fitted;
  const int32_t room = nw - 2;
  // Shrinks the height in proportion to the room, by at least one pixel a round, so the loop ends.
  // With height 12, room 45 and a text 90 wide the next height is min(11, 6) = 6, which also
  // switches to the small face. It stops at height 1 even if the name is still too wide.
  for (int32_t height = title->font.pixelSize(); t.width() > nw && room > 0 && height > 1;) {
    height = std::max<int32_t>(1, std::min<int64_t>(height - 1, int64_t{height} * room / t.width()));
    fitted.reset(MakeFont(FontFace(height, "Arial"), -height, true, false, title->escapement));
    hdc->selectobject(fitted.get());
    t = hdc->textextent(name);
  }
  // A shrunk name is centred in the name rectangle, any other over the face width and then
  // clamped. The clamp's upper bound is never below its lower one, as std::clamp requires.
  int32_t dx = fitted ? n.left - rc_.left + (nw - t.width()) / 2 : std::max(0, (fw - t.width()) / 2);
  // A name that fits as it is keeps its place, moved inside the face when
  // it would reach the bevel.
  if (!fitted)
    dx = std::clamp(dx, n.left - rc_.left, std::max(n.left - rc_.left, n.right - rc_.left - t.width()));
  // Centres the text in the upper half of the face: with a face 51 high and a text 12 high, 12 - 6
  // = 6. A text too high for that starts at the top edge.
  const int32_t dy = std::max(0, (fh / 2) / 2 - t.height() / 2);
  hdc->settextcolor(StandardPalette[1].ToColorRef());
  hdc->settextalign(kTaLeft | kTaTop);
  hdc->setbkmode(kBkTransparent);
  hdc->textout(x + dx, y + dy, name);
  // The fitted font is destroyed on return, so it must not stay selected in hdc.
  if (fitted)
    hdc->selectobject(title);
}

// The painter's saved_ rectangle moved from strip coordinates to ones relative to the block's
// upper left corner.
GrRect IO_Blk::ClientRect() const {
  return {saved_.left - rc_.left, saved_.top - rc_.top, saved_.right - rc_.left, saved_.bottom - rc_.top};
}

// Name and channel are independent: a blank name does not suppress the channel, nor a missing
// channel the name.
void IO_Blk::DrawLabel(DrawContext *hdc, int32_t x, int32_t y, const char *name, int32_t channel) const {
  Blk::DrawLabel(hdc, x, y, name, channel);
  if (channel < 0)
    return;
  const std::string label = BlkChannelLabel(channel).substr(0, 19);
  if (label.empty())
    return;
  hdc->selectobject(set_->Font(GrBlkToolsImpl::kChannelFont));
  const QSize t = hdc->textextent(label);
  hdc->settextcolor(StandardPalette[0].ToColorRef());
  hdc->settextalign(kTaLeft | kTaTop);
  hdc->setbkmode(kBkTransparent);
  // The text box ends exactly at the lower right corner of saved_, so longer labels grow to the
  // left.
  hdc->textout(x + saved_.right - rc_.left - t.width(), y + saved_.bottom - rc_.top - t.height(), label);
}
