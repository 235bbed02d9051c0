// The hardware picture control. It draws the device's template and terminal
// strips into the back buffer of its drawing tools, only when its pending
// work asks for it, and copies that buffer in its paint. Terminal states
// come from the device's physical I/O blocks when a device is bound; the
// clicks then change blocks and states together.
#include "nodepages/DevTmplqn.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/GrArrow.h"
#include "graphics/SizedDrawingTools.h"
#include "nodepages/DevTmpl.h"
#include "nodepages/ThermostatDialogs.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <QApplication>
#include <QPalette>

#include <memory>

namespace {
namespace devtmplqn {

constexpr int32_t kZozuv6 = 17;
constexpr int32_t kMarloE = 31;
constexpr int32_t kCO2Index = 28;
// On model 17 the block of terminal 28 sits on this channel instead of on the terminal's own
// index. Resync maps -19 back to 28, and ChangeKind creates and deletes on -19.
constexpr int32_t kCO2Channel = -19;
constexpr int32_t kTintChannel = -3;
constexpr const char kTintName[] = "Tint";
constexpr int32_t kTintRegister = 101;
// An output's switch is stored as two DI blocks on offset channels: output 3 uses 103 and 1003.
// Resync recognises the pair by the one at 1000 and above.
constexpr int32_t kSwitchOnOffset = 100;
constexpr int32_t kSwitchOffOffset = 1000;
constexpr int32_t kDirections = 4;

ColorRef ButtonFace() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  return RGBRef(face.red(), face.green(), face.blue());
}

// Right and bottom edges are outside, so a point on the border of two neighbouring cells belongs
// to one of them.
bool InRect(const GrRect &r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A negative d shrinks the rectangle, which DrawStrip uses to fill the inside of a switch box.
GrRect Inflated(const GrRect &r, int32_t d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

/// The arrow direction of a terminal: inputs point into the device.
int32_t ArrowDirection(int32_t side, bool input) {
  // An output gets the opposite of the input's direction: 0 and 1 swap on the side strips, 2 and 3
  // above and below. The result also indexes glyphs_, so it must stay below kDirections.
  switch (side) {
  case kStripAbove:
    return input ? 3 : 2;
  case kStripBelow:
    return input ? 2 : 3;
  case kStripLeft:
    return input ? 1 : 0;
  default:
    return input ? 0 : 1;
  }
}

/// The device's physical I/O block at index, or null.
IOFncBlkDef *PhysicalIO(DeviceDef &device, int32_t index) {
  // The holder lets go of its reference on return, so the raw pointer depends on the device still
  // holding the block. Don't use it after that block is removed.
  RefHolder<FncBlkDef> block = device.GetBlock(index);
  if (!block.get() || !(block->TypeFlags() & kBlkPhysicalMask))
    return nullptr;
  return dynamic_cast<IOFncBlkDef *>(block.get());
}

/// The index of the first physical I/O block on the channel, or -1.
int32_t FindPhysicalOnChannel(DeviceDef &device, int32_t channel) {
  for (int32_t i = 0; i < device.BlockCount(63); ++i)
    if (IOFncBlkDef *io = PhysicalIO(device, i); io && io->Channel == channel)
      return i;
  return -1;
}

// Removes at most one block, the first on the channel, and does nothing when there is none. A
// caller that must empty a channel has to loop.
void DeleteOnChannel(DeviceDef &device, int32_t channel) {
  if (const int32_t i = FindPhysicalOnChannel(device, channel); i >= 0)
    device.RemoveBlock(i);
}

// What a terminal shows. kindIndex is a position in that terminal's own kinds list, not a kind
// code, so 0 means the first kind the terminal offers.
struct TerminalState {
  int32_t kindIndex = 0;
  bool switchOn = false;
};

// Work is queued as bits in pending_ and done by Update, where a rebuild or a resync leads to a
// repaint and a repaint to a window update. Hover and terminal states are kept as strip and
// terminal positions in the current template's table, so they mean nothing without it.
class DevTmplqnImpl final : public DevTmplqn, public Cctrl {
public:
  explicit DevTmplqnImpl(CctrlWidget *w) : Cctrl(w), width_(w->width()), height_(w->height()) {}

  // ---- DevTmplqn ----
  void SetDevice(DeviceDef *device) override {
    device_ = device;
    // Without a device the old template and buffer stay, so paint goes on copying them while mouse
    // and Update return early.
    if (!device_)
      return;
    readOnly_ = device_->IsCopy();
    // The resync is needed besides the rebuild because states_ still describes the device bound
    // before.
    pending_ = kWorkRebuild | kWorkResync;
    Update();
  }
  void Refresh() override { Update(); }
  void Release() override {
    // No resync is asked for: states_ is kept, and the same device gets its template again. Until
    // the next Update, paint and HitTest find no tools and return.
    pending_ |= kWorkRebuild;
    template_.reset();
    tools_.reset();
    largeFont_.Reset(nullptr);
    largeFontHeight_ = 0;
    for (auto &byHead : glyphs_)
      for (auto &byDirection : byHead)
        for (auto &glyph : byDirection)
          glyph.reset();
  }

  // ---- Cctrl ----
  void attach(Form *form, intptr_t) override { owner_ = form; }
  void do_resize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
    // The rebuild waits for the owner to call Refresh. A paint before that copies the buffer made
    // for the old size.
    pending_ |= kWorkRebuild;
    if (parent_)
      parent_->NeedsRefresh();
  }
  void paint(DrawContext &dc) override {
    if (!tools_ || !template_)
      return;
    // The drawn page need not cover the whole control, so the background is filled first and the
    // page is then copied to its place in it.
    dc.fillrect(QRect(0, 0, width_, height_), ButtonFace());
    DrawContext *back = tools_->GetBackDC();
    if (back && back->bitmap())
      dc.bitblt(tools_->ToDeviceX(0), tools_->ToDeviceY(0), tools_->GetPageWidth(), tools_->GetPageHeight(), *back,
                0, 0);
  }
  void key(int32_t, int32_t, int32_t) override {}
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t) override {
    // A device that is a copy gets no hover frame either, since nothing on its picture can be
    // changed.
    if (readOnly_ || !device_)
      return;
    // The framework reports the first move inside the window as the entry.
    if (kind == kMouseMove || kind == kMouseEnter) {
      HitTest(x, y);
    } else if ((kind == kMouseLeft || kind == kMouseRight) && (state == 1 || state == 2)) {
      // The press acts on what lies under it, also when no move came since
      // a rebuild forgot the hover.
      HitTest(x, y);
      // Left steps forward through a terminal's kinds and right steps back. On the display and on
      // a switch box both buttons do the same.
      Click(kind == kMouseLeft);
    }
    // Runs even if the event changed nothing, so work still pending, such as the rebuild after
    // Release, is done here too.
    Update();
  }
  FormControl *getcontrol(FormControlParent *parent) override {
    // A parent of another type gives null, and do_resize then tells nobody.
    parent_ = dynamic_cast<DevTmplqnParent *>(parent);
    return static_cast<DevTmplqn *>(this);
  }

  // ---- for the tests ----
  DevTmplqnView View() const {
    DevTmplqnView v;
    v.pending = pending_;
    v.tools = tools_.get();
    v.hasTemplate = template_ != nullptr;
    v.cell = cell_;
    v.halfCell = halfCell_;
    v.largeFontHeight = largeFont_.Get() ? largeFontHeight_ : 0;
    v.smallFontHeight = smallFont_.Get() ? smallFontHeight_ : 0;
    v.readOnly = readOnly_;
    v.displayHovered = displayHovered_;
    v.hoveredStrip = hoverStrip_;
    v.hoveredTerminal = hoverTerminal_;
    v.hoveredSwitchStrip = hoverSwitchStrip_;
    v.hoveredSwitchTerminal = hoverSwitchTerminal_;
    for (const auto &byHead : glyphs_)
      for (const auto &byDirection : byHead)
        for (const auto &glyph : byDirection)
          v.glyphCount += glyph != nullptr;
    v.rebuilds = rebuilds_;
    v.resyncs = resyncs_;
    v.repaints = repaints_;
    return v;
  }
  // Neither index is checked: the caller must stay within the dimensions of states_.
  const TerminalState &State(int32_t strip, int32_t terminal) const { return states_[strip][terminal]; }

private:
  int32_t Model() const { return device_ ? device_->GetModelType() : -1; }

  void Update() {
    if (!device_)
      return;
    // The order of the steps matters: Resync looks terminals up in the template that Rebuild
    // makes, and the repaint draws the states that Resync sets.
    if (pending_ & kWorkRebuild) {
      ++rebuilds_;
      Rebuild();
      // The hover holds positions in the old template's table and would point at the wrong
      // terminal, or past the end, in a new one.
      ClearHover();
      pending_ |= kWorkRepaint;
    }
    if (pending_ & kWorkResync) {
      ++resyncs_;
      Resync();
      pending_ |= kWorkRepaint;
    }
    if (pending_ & kWorkRepaint) {
      ++repaints_;
      // A window of no pixels has nothing to draw on.
      if (tools_->GetBackWidth() > 0 && tools_->GetBackHeight() > 0) {
        tools_->ClearBack();
        DrawContext *dc = tools_->GetBackDC();
        template_->Draw(dc);
        const TmplTerminalTable &table = template_->Terminals();
        for (int32_t s = 0; s < table.count; ++s)
          DrawStrip(dc, s, table.strips[s]);
        DrawHover(dc);
      }
      // Rebuild and resync are done by now, so overwriting the bits loses nothing and leaves the
      // window update to do.
      pending_ = kWorkInvalidate;
    }
    if (pending_ & kWorkInvalidate) {
      // This queues a paint and does not draw at once; the paint event then copies the finished
      // buffer.
      window->update();
      pending_ = 0;
    }
  }

  void Rebuild() {
    const TmplGeometryRow geometry = TmplGeometryOf(Model());
    // The tools come first because the cell sizes, fonts, template and glyphs below are all scaled
    // by them.
    tools_.reset(CreatePageDrawingTools(nullptr, width_, height_, geometry.aspectWidth, geometry.aspectHeight, 1.0));
    cellUnits_ = geometry.cellUnits;
    cell_ = tools_->ScaleX(cellUnits_);
    halfCell_ = tools_->ScaleX(cellUnits_ / 2);
    // Multiplying before dividing keeps the integer result close: 1000 units give 700, while 7 /
    // 10 taken first would be 0.
    largeFontHeight_ = tools_->ScaleX(cellUnits_ * 7 / 10);
    smallFontHeight_ = tools_->ScaleX(cellUnits_ * 5 / 10);
    // Below 8 pixels the bitmap-style "Small Fonts" face replaces Arial: a height of 7 takes it, 8
    // does not.
    largeFont_.Reset(MakeFont(largeFontHeight_ < 8 ? "Small Fonts" : "Arial", largeFontHeight_, false, false, 0));
    smallFont_.Reset(MakeFont(smallFontHeight_ < 8 ? "Small Fonts" : "Arial", smallFontHeight_, false, false, 0));
    template_.reset(NewDevTmpl(device_, tools_.get()));
    // Glyph returns whatever is cached, so glyphs made for the former tools and cell size must go
    // before it is called again.
    for (auto &byHead : glyphs_)
      for (auto &byDirection : byHead)
        for (auto &glyph : byDirection)
          glyph.reset();
    const TmplTerminalTable &table = template_->Terminals();
    // Makes the glyphs for every kind a terminal can be switched to, not just the current ones, so
    // that a later click finds its arrow ready.
    for (int32_t s = 0; s < table.count; ++s) {
      const TmplStrip &strip = table.strips[s];
      for (int32_t t = 0; t < strip.count; ++t)
        for (int32_t k = 0; k < strip.terminals[t].kinds->count; ++k)
          Glyph(strip, strip.terminals[t].kinds->codes[k]);
    }
  }

  /// The shared glyph of a kind on the strip, made when missing.
  GrArrow *Glyph(const TmplStrip &strip, int32_t kind) {
    const TerminalKind &k = TerminalKinds[kind];
    const int32_t direction = ArrowDirection(strip.side, k.direction == kTdInput);
    // Strips that agree on head style, direction and kind share one glyph. The cell size needs no
    // place in the key because Rebuild empties the cache when it changes.
    std::unique_ptr<GrArrow> &glyph = glyphs_[strip.headOnly ? 1 : 0][direction][kind];
    if (!glyph)
      glyph.reset(CreateGrArrow(k.label, k.direction != kTdInput, direction, k.arrowKind, strip.headOnly != 0,
                                tools_.get(), cellUnits_));
    return glyph.get();
  }

  /// The terminal a channel names: the first with that index, strips in order.
  bool FindTerminal(int32_t index, int32_t &strip, int32_t &terminal) {
    // Both outputs are left untouched when no terminal has the index.
    const TmplTerminalTable &table = template_->Terminals();
    for (int32_t s = 0; s < table.count; ++s)
      for (int32_t t = 0; t < table.strips[s].count; ++t)
        if (table.strips[s].terminals[t].index == index) {
          strip = s;
          terminal = t;
          return true;
        }
    return false;
  }

  void Resync() {
    // Back to the first kind and switch off, which is what a terminal without a block goes on
    // showing.
    for (auto &byStrip : states_)
      for (TerminalState &state : byStrip)
        state = {};
    const TmplTerminalTable &table = template_->Terminals();
    for (int32_t i = 0; i < device_->BlockCount(63); ++i) {
      const IOFncBlkDef *io = PhysicalIO(*device_, i);
      if (!io)
        continue;
      const int32_t channel = io->Channel;
      int32_t s = 0, t = 0;
      // Channel 1003 turns on the switch of terminal 3. Its partner at 103 is handled as an
      // ordinary channel below and has no effect unless a terminal has that index.
      if (channel >= kSwitchOffOffset) {
        if (FindTerminal(channel - kSwitchOffOffset, s, t))
          states_[s][t].switchOn = true;
        continue;
      }
      int32_t index = channel;
      // Other negative channels have no terminal on the picture and are skipped, among them the -3
      // that ChangeKind uses.
      if (channel == kCO2Channel && Model() == kZozuv6)
        index = kCO2Index;
      else if (channel < 0)
        continue;
      if (!FindTerminal(index, s, t))
        continue;
      // CI and FI blocks have kind codes of their own. The other block types are compared with the
      // kind codes as they are, so those two sets of numbers must agree.
      int32_t kind = io->GetType();
      if (kind == kBlkCI)
        kind = kTkCI;
      else if (kind == kBlkFI)
        kind = kTkFI;
      const TmplKindList &kinds = *table.strips[s].terminals[t].kinds;
      // A block whose kind the terminal doesn't offer is shown as the first kind. If two blocks
      // share a terminal, the later one decides.
      int32_t position = 0;
      for (int32_t k = 0; k < kinds.count; ++k)
        if (kinds.codes[k] == kind) {
          position = k;
          break;
        }
      states_[s][t].kindIndex = position;
    }
  }

  /// A cell in page pixels.
  GrRect Cell(const TmplStrip &strip, int32_t i) const {
    // Row cells grow upwards from y0, and column cells start one cell right of x0. With x0 100, y0
    // 50 and c 20, cell 2 is 140,30 to 160,50 in a row and 120,90 to 140,110 in a column.
    const int32_t x0 = tools_->ScaleX(strip.x), y0 = tools_->ScaleY(strip.y), c = cell_;
    if (strip.side == kStripAbove || strip.side == kStripBelow)
      return {x0 + i * c, y0 - c, x0 + (i + 1) * c, y0};
    return {x0 + c, y0 + i * c, x0 + 2 * c, y0 + (i + 1) * c};
  }
  GrRect SwitchBox(const TmplStrip &strip, int32_t i) const {
    // The box is centred in the free column left of its cell. With x0 100, y0 50, a cell of 20 and
    // a half cell of 10, box 2 spans 105,95 to 115,105.
    const int32_t x0 = tools_->ScaleX(strip.x), y0 = tools_->ScaleY(strip.y), h = halfCell_;
    const int32_t left = x0 + h / 2, top = y0 + i * cell_ + h / 2;
    return {left, top, left + h, top + h};
  }
  static bool HasSwitchBox(const TmplStrip &strip, int32_t i) {
    return strip.side == kStripRight && strip.terminals[i].sw != 0;
  }

  void DrawStrip(DrawContext *dc, int32_t s, const TmplStrip &strip) {
    DrawFont *labelFont = IsProgrammableDeviceType2(Model()) ? smallFont_.Get() : largeFont_.Get();
    dc->selectobject(labelFont);
    dc->settextalign(kTaLeft | kTaTop);
    dc->settextcolor(StandardPalette[0].ToColorRef());
    // With the null brush the outlines and boxes leave the template picture under them visible.
    dc->selectobject(StockBrush(kNullStock));
    dc->selectobject(StockPen(kBlackStock));
    const int32_t x0 = tools_->ScaleX(strip.x), y0 = tools_->ScaleY(strip.y), c = cell_, n = strip.count;
    const bool row = strip.side == kStripAbove || strip.side == kStripBelow;
    if (row) {
      dc->moveto(x0, y0);
      dc->lineto(x0, y0 - c);
      dc->lineto(x0 + n * c, y0 - c);
      dc->moveto(x0, y0);
      dc->lineto(x0 + n * c, y0);
      dc->lineto(x0 + n * c, y0 - c);
      for (int32_t i = 0; i < n; ++i)
        dc->line(x0 + i * c, y0 - 1, x0 + i * c, y0 - c);
    } else {
      dc->moveto(x0 + c, y0);
      dc->lineto(x0 + 2 * c, y0);
      dc->lineto(x0 + 2 * c, y0 + n * c);
      dc->moveto(x0 + c, y0);
      dc->lineto(x0 + c, y0 + n * c);
      for (int32_t i = 0; i < n; ++i)
        dc->line(x0 + c, y0 + i * c + c, x0 + 2 * c, y0 + i * c + c);
    }
    for (int32_t i = 0; i < n; ++i)
      if (HasSwitchBox(strip, i)) {
        const GrRect box = SwitchBox(strip, i);
        dc->rectangle(box.left, box.top, box.right, box.bottom);
      }
    for (int32_t i = 0; i < n; ++i) {
      const TmplTerminal &terminal = strip.terminals[i];
      if (!terminal.label[0])
        continue;
      // This one label is drawn in the small font. The strip's font is selected again afterwards,
      // because the next label is measured and drawn with whatever is selected.
      const bool co2 = Model() == kZozuv6 && terminal.index == kCO2Index;
      if (co2)
        dc->selectobject(smallFont_.Get());
      const QSize size = dc->textextent(terminal.label);
      const GrRect cell = Cell(strip, i);
      dc->textout(cell.left + (c - size.width()) / 2, cell.top + (c - size.height()) / 2, terminal.label);
      if (co2)
        dc->selectobject(labelFont);
    }
    for (int32_t i = 0; i < n; ++i) {
      const TmplKindList &kinds = *strip.terminals[i].kinds;
      // kindIndex must be valid for this terminal's list. Resync and ChangeKind both keep it below
      // the list's count.
      const int32_t kind = kinds.codes[states_[s][i].kindIndex];
      if (TerminalKinds[kind].direction == kTdNone)
        continue;
      // The anchor lies outside the cell, on the side away from the strip's neighbours. With c 20,
      // a row above puts it 5 pixels over the cell, a left column at x0 + 15 where the cell begins
      // at x0 + 20, and a right column at x0 + 44 where the cell ends at x0 + 40.
      int32_t ax = 0, ay = 0;
      switch (strip.side) {
      case kStripAbove:
        ax = x0 + i * c + c / 2;
        ay = y0 - c - c / 4;
        break;
      case kStripBelow:
        ax = x0 + i * c + c / 2;
        ay = y0 + c / 4;
        break;
      case kStripLeft:
        ax = static_cast<int32_t>(x0 + c / 1.3);
        ay = static_cast<int32_t>(y0 + i * c + c / 2.2);
        break;
      default:
        ax = static_cast<int32_t>(x0 + c * 2.2);
        ay = static_cast<int32_t>(y0 + i * c + c / 2.2);
        break;
      }
      Glyph(strip, kind)->Draw(dc, ax, ay, strip.side == kStripBelow || strip.side == kStripRight);
    }
    // The negative size makes Inflated shrink the box, so the fill stays inside its outline.
    const int32_t shrink = tools_->ScaleX(-500);
    for (int32_t i = 0; i < n; ++i)
      if (HasSwitchBox(strip, i) && states_[s][i].switchOn) {
        const GrRect r = Inflated(SwitchBox(strip, i), shrink);
        DrawBrush *before = dc->selectobject(GetGlobalGraphics()->GetPaletteBrush(8));
        dc->fillrect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        dc->selectobject(before);
      }
  }

  void DrawHover(DrawContext *dc) {
    GrRect r;
    const TmplTerminalTable &table = template_->Terminals();
    if (displayHovered_)
      r = template_->DisplayRect();
    else if (hoverSwitchStrip_ >= 0)
      r = SwitchBox(table.strips[hoverSwitchStrip_], hoverSwitchTerminal_);
    else if (hoverStrip_ >= 0)
      r = Cell(table.strips[hoverStrip_], hoverTerminal_);
    else
      return;
    // The frame is drawn 3 pixels outside the target. It goes into the back buffer, so moving it
    // takes a full repaint to wipe the old one.
    r = Inflated(r, 3);
    dc->selectobject(tools_->GetRedPen());
    dc->selectobject(StockBrush(kNullStock));
    dc->rectangle(r.left, r.top, r.right, r.bottom);
  }

  // HitTest calls this before setting a new target, so at most one of display, terminal and switch
  // is hovered. That is why DrawHover and Click may test them in different orders.
  void ClearHover() {
    displayHovered_ = false;
    hoverStrip_ = hoverTerminal_ = -1;
    hoverSwitchStrip_ = hoverSwitchTerminal_ = -1;
  }
  bool AnyHover() const { return displayHovered_ || hoverStrip_ >= 0 || hoverSwitchStrip_ >= 0; }

  void HitTest(int32_t mx, int32_t my) {
    if (!tools_ || !template_)
      return;
    // Cells, boxes and the display are in page pixels, so the page's origin is taken off the mouse
    // position first.
    const int32_t x = mx - tools_->GetOriginX(), y = my - tools_->GetOriginY();
    if (InRect(template_->DisplayRect(), x, y)) {
      if (!displayHovered_) {
        ClearHover();
        displayHovered_ = true;
        pending_ = kWorkRepaint;
      }
      return;
    }
    const TmplTerminalTable &table = template_->Terminals();
    for (int32_t s = 0; s < table.count; ++s)
      for (int32_t t = 0; t < table.strips[s].count; ++t)
        if (table.strips[s].terminals[t].kinds->count > 1 && InRect(Cell(table.strips[s], t), x, y)) {
          // Moves within the same cell ask for no repaint.
          if (hoverStrip_ != s || hoverTerminal_ != t) {
            ClearHover();
            hoverStrip_ = s;
            hoverTerminal_ = t;
            pending_ = kWorkRepaint;
          }
          return;
        }
    for (int32_t s = 0; s < table.count; ++s)
      for (int32_t t = 0; t < table.strips[s].count; ++t)
        if (HasSwitchBox(table.strips[s], t) && InRect(SwitchBox(table.strips[s], t), x, y)) {
          if (hoverSwitchStrip_ != s || hoverSwitchTerminal_ != t) {
            ClearHover();
            hoverSwitchStrip_ = s;
            hoverSwitchTerminal_ = t;
            pending_ = kWorkRepaint;
          }
          return;
        }
    if (AnyHover()) {
      ClearHover();
      pending_ = kWorkRepaint;
    }
  }

  void Click(bool next) {
    if (!template_)
      return;
    if (displayHovered_) {
      // The dialogs need the owning form, which is unknown until attach.
      if (!owner_)
        return;
      if (Model() == kMarloE)
        EditMarloEDisplay(*device_, *owner_);
      else
        EditDeviceDisplay(*device_, *owner_);
    } else if (hoverStrip_ >= 0) {
      ChangeKind(hoverStrip_, hoverTerminal_, next);
    } else if (hoverSwitchStrip_ >= 0) {
      ToggleSwitch(hoverSwitchStrip_, hoverSwitchTerminal_);
    }
  }

  void ChangeKind(int32_t s, int32_t t, bool next) {
    const TmplTerminal &terminal = template_->Terminals().strips[s].terminals[t];
    const int32_t a = terminal.index, model = Model();
    const bool co2 = model == kZozuv6 && a == kCO2Index;
    if (co2) {
      // Terminal 28 of model 17 leaves a block on channel -3 while it is not an AI. It is added
      // here if missing and removed again below when the new kind turns out to be kTkAI.
      if (FindPhysicalOnChannel(*device_, kTintChannel) < 0) {
        auto *tint = new AIFncBlkDef(kTintName, kTintChannel, 777);
        tint->Register = kTintRegister;
        device_->AddBlock(RefHolder<FncBlkDef>(tint));
      }
      DeleteOnChannel(*device_, kCO2Channel);
    } else {
      DeleteOnChannel(*device_, a);
    }
    const int32_t count = terminal.kinds->count;
    // A reference into states_, so the picture follows the click without a resync.
    int32_t &index = states_[s][t].kindIndex;
    // Wraps at both ends: with 3 kinds, forward goes 0, 1, 2, 0 and back goes from 0 to 2.
    index = next ? (index + 1) % count : (index - 1 < 0 ? count - 1 : index - 1);
    const int32_t kind = terminal.kinds->codes[index];
    auto name = [&](int32_t type) { return device_->MakeIOBlockName(model, type, a, -1); };
    FncBlkDef *block = nullptr;
    switch (kind) {
    case kTkAI:
      if (co2) {
        auto *ai = new AIFncBlkDef(name(kBlkAI), kCO2Channel, 256);
        ai->Format.SetUnits("PPM");
        ai->Format.SetRange(ai->Format.GetMin(), 1600);
        ai->InputKind = 8;
        // DeleteOnChannel takes one block at a time, so the loop clears duplicates too.
        while (FindPhysicalOnChannel(*device_, kTintChannel) >= 0)
          DeleteOnChannel(*device_, kTintChannel);
        block = ai;
      } else {
        block = new AIFncBlkDef(name(kBlkAI), a, 3855);
      }
      break;
    case kTkAO:
      block = new AOFncBlkDef(name(kBlkAO), a);
      break;
    case kTkDI:
      block = new DIFncBlkDef(name(kBlkDI), a);
      break;
    case kTkDO:
      block = new DOFncBlkDef(name(kBlkDO), a);
      break;
    case kTkCI:
      block = new CIFncBlkDef(name(kBlkCI), a);
      break;
    case kTkFI:
      block = new FIFncBlkDef(name(kBlkFI), a);
      break;
    // A kind without a case creates no block, and the terminal stays without one after the
    // deletion above.
    default:
      break;
    }
    if (block)
      device_->AddBlock(RefHolder<FncBlkDef>(block));
    pending_ = kWorkRepaint;
  }

  void ToggleSwitch(int32_t s, int32_t t) {
    const int32_t a = template_->Terminals().strips[s].terminals[t].index, model = Model();
    // Both blocks go in either direction of the toggle, so switching on cannot leave a second pair
    // beside an old one.
    DeleteOnChannel(*device_, a + kSwitchOnOffset);
    DeleteOnChannel(*device_, a + kSwitchOffOffset);
    bool &on = states_[s][t].switchOn;
    on = !on;
    if (on) {
      auto *onBlock = new DIFncBlkDef(device_->MakeIOBlockName(model, kBlkDI, a, 1), a + kSwitchOnOffset);
      onBlock->NormallyOpen = 1;
      device_->AddBlock(RefHolder<FncBlkDef>(onBlock));
      auto *offBlock = new DIFncBlkDef(device_->MakeIOBlockName(model, kBlkDI, a, 0), a + kSwitchOffOffset);
      offBlock->NormallyOpen = 1;
      device_->AddBlock(RefHolder<FncBlkDef>(offBlock));
    }
    pending_ = kWorkRepaint;
  }

  Form *owner_ = nullptr;
  DevTmplqnParent *parent_ = nullptr;
  DeviceDef *device_ = nullptr;
  std::unique_ptr<DevTmpl> template_;
  bool readOnly_ = false;
  int32_t width_;
  int32_t height_;
  std::unique_ptr<SizedDrawingTools> tools_;
  GdiHandle<DrawFont> largeFont_;
  GdiHandle<DrawFont> smallFont_;
  int32_t largeFontHeight_ = 0;
  int32_t smallFontHeight_ = 0;
  int32_t cellUnits_ = 0;
  int32_t cell_ = 0;
  int32_t halfCell_ = 0;
  // Indexed by head-only style, arrow direction and kind code; null until Glyph makes the entry.
  std::unique_ptr<GrArrow> glyphs_[2][kDirections][kTerminalKindCount];
  // Indexed like the template's terminal table, and kept through a rebuild; Resync refills it from
  // the device.
  TerminalState states_[kMaxTmplStrips][kMaxStripTerminals];
  bool displayHovered_ = false;
  int32_t hoverStrip_ = -1, hoverTerminal_ = -1;
  int32_t hoverSwitchStrip_ = -1, hoverSwitchTerminal_ = -1;
  // Starting with a rebuild guarantees that tools_ and template_ exist before Update resyncs or
  // repaints.
  int32_t pending_ = kWorkRebuild;
  int32_t rebuilds_ = 0;
  int32_t resyncs_ = 0;
  int32_t repaints_ = 0;
};

class DevTmplqnFactory final : public CctrlFactory {
public:
  explicit DevTmplqnFactory(int32_t id) : id_(id) {}
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t) override {
    return id == id_ ? new DevTmplqnImpl(window) : nullptr;
  }

private:
  int32_t id_;
};

// The cast is unchecked, so the control must be one that DevTmplqnFactory created.
DevTmplqnImpl &Impl(DevTmplqn &control) { return static_cast<DevTmplqnImpl &>(control); }

} // namespace devtmplqn
} // namespace

void RegisterDevTmplqnFactory(int32_t id) {
  // Static because the registry is given its address. The id of the first call sticks: a later
  // call with another id would register a factory that returns null for it.
  static devtmplqn::DevTmplqnFactory factory(id);
  RegisterCctrlFactory(&factory, id);
}

DevTmplqnView ViewOfDevTmplqn(DevTmplqn &control) { return devtmplqn::Impl(control).View(); }
int32_t TerminalKindIndex(DevTmplqn &control, int32_t strip, int32_t terminal) {
  return devtmplqn::Impl(control).State(strip, terminal).kindIndex;
}
bool TerminalSwitchOn(DevTmplqn &control, int32_t strip, int32_t terminal) {
  return devtmplqn::Impl(control).State(strip, terminal).switchOn;
}
