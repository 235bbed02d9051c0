/*
 * Drives the canvas of a device program: mouse, key and timer input changes the model, the scroll
 * position and the hover state, and the result is drawn into an off-screen picture. A second
 * buffer of equal size holds a code colour for the blocks, wires and placed monitors drawn, so a
 * hit test is one pixel read. Handlers mostly just set dirty bits or add rectangles to a region;
 * Refresh then works through tools, monitors, drawing and repaint in that order. The tools come
 * first because blocks, wires and monitors are made over them, and they are given up last. Longer
 * mouse actions are drag processors that change the canvas's own state. In live mode the timer
 * steps through a small cycle that requests values and spreads them over the monitors and blocks.
 */
#include "progeditor/DevProgqnImpl.h"

#include "blocks/FncBlkDef.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "progeditor/GrBlkTools.h"
#include "progeditor/ProqnContents.h"
#include "progeditor/QNMonitor.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Ticks a hover over a register or note part must last before its bubble comes. The counter is
// compared before it is raised, so from 0 the bubble appears on the 26th tick.
constexpr int32_t kTipTicks = 25;

/// Two rectangles of a dirty region are drawn in one pass when that draws
/// at most this many pixels more: a pass costs about as much as filling
/// them, for the objects it visits.
constexpr int64_t kJoinWaste = 20000;

// Saturates instead of wrapping, so a coordinate or height beyond 32 bits stays at the far end of
// its own side.
int32_t CanvasClamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Pairs a block type with the number of the cursor shown while a block of that type waits to be
// placed.
struct PlacementCursor {
  int32_t type;
  int32_t cursor;
};
// Types missing here, such as 16 or 34, get cursor 0 from PlacementCursorOf. Two types may share a
// cursor, as 23 and 24 do.
constexpr PlacementCursor kPlacementCursors[] = {
    {5, 1014},  {6, 1060},  {7, 1067},  {8, 1115},  {9, 1144},  {10, 1092}, {11, 1139}, {12, 1029},
    {13, 1030}, {14, 1151}, {15, 1154}, {17, 187},  {18, 1176}, {19, 192},  {20, 104},  {21, 194},
    {22, 197},  {23, 199},  {24, 199},  {25, 1181}, {26, 1185}, {27, 1177}, {28, 1179}, {29, 1180},
    {30, 1162}, {31, 1183}, {32, 1184}, {33, 1186}, {36, 1188}, {37, 1187}, {38, 1189}, {41, 1190},
};

} // namespace

// ---- drag processors ----

/// Moves the selected blocks with the mouse and drops them on their new
/// places, the highest first, so that inputs moved down one row each take
/// the row under their drag position in that order.
class CanvasBlockMover final : public DragProcessor {
public:
  // Expects the blocks to be selected already: it collects the selection once, here. A block
  // follows the mouse through two things together, its mark in the model and its entry in
  // dragged_, and BlockPosition asks for both.
  CanvasBlockMover(DevProgqnImpl &canvas, int32_t x, int32_t y)
      : canvas_(canvas), model_(canvas.contents_), pressX_(x), pressY_(y) {
    for (int32_t index : model_->ListBlocks(kProqnLogic | kProqnIo, kProqnSelected)) {
      const QPoint at = canvas.BlockPosition(index);
      entries_.push_back({at, at, model_->Block(index)});
      canvas.dragged_[index] = at;
      model_->Mark(index);
    }
  }
  // Works from the press point each time instead of adding up steps, so no error builds up:
  // pressed at x 100 with the mouse now at 130, a block that started at 40 stands at 70.
  void Drag(int32_t x, int32_t y) override {
    // Only what moves is drawn again: where it was and where it goes.
    const std::vector<int32_t> indexes = Indexes();
    // This must come before dragged_ changes, since the areas are worked out from the positions
    // held there. The second call below takes the same blocks and wires at their new places.
    AddArea(indexes);
    // Filled again from nothing because the keys are block indexes, and an edit during the drag
    // may have shifted them.
    canvas_.dragged_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].at = entries_[i].start + QPoint(x - pressX_, y - pressY_);
      if (indexes[i] >= 0)
        canvas_.dragged_[indexes[i]] = entries_[i].at;
    }
    AddArea(indexes);
  }
  void Drop(int32_t x, int32_t y) override {
    // Brings the entries to the release point first, as the sort and the conversion below read
    // their positions.
    Drag(x, y);
    std::vector<std::pair<Entry, int32_t>> drops;
    const std::vector<int32_t> indexes = Indexes();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (indexes[i] >= 0)
        drops.emplace_back(entries_[i], indexes[i]);
    // A smaller y is higher on the canvas. Blocks at equal height keep the order they were
    // collected in.
    std::stable_sort(drops.begin(), drops.end(),
                     [](const auto &a, const auto &b) { return a.first.at.y() < b.first.at.y(); });
    canvas_.dragged_.clear();
    ProqnContents &model = *model_;
    const SizedDrawingTools *tools = canvas_.tools_.get();
    for (const auto &[entry, index] : drops) {
      // Ends the block's part in the drag before it is moved, so BlockPosition gives the model's
      // place again.
      model.Unmark(index);
      ProqnBlock *block = model.Block(index);
      if (!block || !tools)
        continue;
      int32_t tx = 0, ty = 0;
      // Logic blocks take a free position in model units. Inputs and outputs keep to their column,
      // so just the row is worked out and tx stays 0.
      if (block->Kind() == kProqnLogic) {
        tx = tools->UnscaleX(entry.at.x());
        ty = tools->UnscaleY(entry.at.y());
      } else {
        ty = canvas_.RowOf(entry.at.y());
      }
      // A click that ends where it began writes nothing back; otherwise the trip through device
      // pixels could shift the block slightly.
      if (x != pressX_ || y != pressY_)
        model.MoveBlock(index, tx, ty);
      // A block dropped lower can make the program taller than the buffers. Then the tools are
      // built again at a new size; otherwise drawing the picture again is enough.
      if (tools->ScaleY(CanvasClamp(DevProgqnImpl::ProgramHeight(model))) > tools->GetBackHeight())
        canvas_.dirty_ |= kDirtyTools;
      else
        canvas_.dirty_ |= kDirtyRedraw;
    }
  }

private:
  // The block pointer serves as an identity to compare with the model's present blocks. It must
  // not be dereferenced, because the block may have been deleted during the drag.
  struct Entry {
    QPoint start;
    QPoint at;
    const ProqnBlock *block;
  };

  /// Where each dragged block stands in the model now, -1 for one that went.
  /// The model may be edited while the button is held (Delete, the Cut and
  /// Paste keys, the menu's block commands) and the canvas may be given
  /// another model, so a block is found by itself, never by the index it had
  /// at the press. It must still carry the drag's mark: a block made
  /// meanwhile where a deleted one was is not one the user dragged.
  std::vector<int32_t> Indexes() const {
    std::vector<int32_t> out(entries_.size(), -1);
    // With another model on the canvas the old one is not touched at all, as it may no longer
    // exist. Callers then see -1 for each entry and skip it.
    if (canvas_.contents_ != model_)
      return out;
    std::unordered_map<const ProqnBlock *, int32_t> marked;
    for (int32_t index : model_->ListBlocks(kProqnLogic | kProqnIo, kProqnMarked))
      marked.emplace(model_->Block(index), index);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (const auto it = marked.find(entries_[i].block); it != marked.end())
        out[i] = it->second;
    return out;
  }
  // Adds what must be drawn again for the blocks at their current positions: the blocks, the wires
  // at either end of them, the monitors on those wires and the bubble. Entries of -1 are passed
  // over.
  void AddArea(const std::vector<int32_t> &indexes) {
    std::set<const ProqnBlock *> moved;
    for (int32_t index : indexes)
      if (index >= 0) {
        canvas_.region_.Add(canvas_.BlockArea(index));
        moved.insert(model_->Block(index));
      }
    // The wires that follow the blocks.
    std::vector<int32_t> wires;
    // An output stub has no target block, so its far end is tested only when there is one.
    for (int32_t i = 0; !moved.empty() && i < model_->ConnectionCount(); ++i) {
      const ProqnConnection *c = model_->Connection(i);
      if (c && (moved.count(c->from) || (c->to && moved.count(c->to))))
        wires.push_back(i);
    }
    for (int32_t i : wires)
      for (const QRect &r : canvas_.WireArea(i))
        canvas_.region_.Add(r);
    // The monitors stand on the wires; a bubble stands on the hovered
    // block, which may be one that moves.
    for (const QRect &r : canvas_.MonitorsOn(wires))
      canvas_.region_.Add(r);
    canvas_.region_.Add(canvas_.BubbleArea());
  }

  DevProgqnImpl &canvas_;
  /// The model the drag began on.
  ProqnContents *model_;
  // The press point in window coordinates. Only its difference to later mouse points is used, so
  // the scroll position does not come into it.
  int32_t pressX_;
  int32_t pressY_;
  std::vector<Entry> entries_;
};

/// Selects the blocks wholly inside a rubber band.
class CanvasBandSelect final : public DragProcessor {
public:
  // Without Control the old selection is dropped at the press already; with Control the band adds
  // to it.
  CanvasBandSelect(DevProgqnImpl &canvas, int32_t x, int32_t y, int32_t flags) : canvas_(canvas) {
    canvas.band_.Start(x, y, canvas.scroll_.x, canvas.scroll_.y);
    ProqnContents &model = *canvas.contents_;
    if (!(flags & kMkControl) && !model.ListBlocks(kProqnLogic | kProqnIo, kProqnSelected).empty()) {
      model.DeselectAll();
      canvas.dirty_ |= kDirtyRedraw;
    }
  }
  void Drag(int32_t x, int32_t y) override {
    canvas_.band_.Follow(x, y, canvas_.scroll_.x, canvas_.scroll_.y);
    canvas_.dirty_ |= kDirtyRepaint;
    // The width in which the program is visible: the window's, or less when the buffer ends before
    // the window does. The auto-scroll directions are judged against this edge.
    const int32_t visibleW = canvas_.tools_
                                 ? std::min(canvas_.clientWidth_, canvas_.tools_->GetBackWidth() - canvas_.scroll_.x)
                                 : canvas_.clientWidth_;
    const int32_t visibleH = canvas_.tools_
                                 ? std::min(canvas_.clientHeight_, canvas_.tools_->GetBackHeight() - canvas_.scroll_.y)
                                 : canvas_.clientHeight_;
    canvas_.autoScroll_ = AutoScrollDirections(x, y, visibleW, visibleH);
  }
  // The band lives in window coordinates and the blocks in canvas coordinates, so it is moved by
  // the scroll position before the two are compared.
  void Drop(int32_t x, int32_t y) override {
    canvas_.band_.Follow(x, y, canvas_.scroll_.x, canvas_.scroll_.y);
    const QRect band = canvas_.band_.Pixels().translated(canvas_.scroll_.x, canvas_.scroll_.y);
    ProqnContents &model = *canvas_.contents_;
    std::vector<int32_t> inside;
    if (canvas_.blocks_) {
      for (int32_t i = 0; i < model.BlockCount(); ++i) {
        ProqnBlock *block = model.Block(i);
        if (!block)
          continue;
        // The width is used for both sides, so each block is tested as a square whatever its real
        // height.
        const int32_t side = canvas_.blocks_->Width(block->Type());
        const QPoint at = canvas_.ModelPosition(i);
        const QRect square(at.x(), at.y(), side, side);
        // The intersection equals the square only when the whole square is inside. A band ending
        // at x 100 cuts a block of 30 starting at 80 down to 20, so that block is not selected.
        if (band.intersected(square) == square) {
          model.Select(i);
          inside.push_back(i);
        }
      }
    }
    // Raised after the loop, because bringing blocks to the front changes indexes, and the loop
    // still counts by them.
    if (!inside.empty())
      model.BringAllToFront(inside);
    // The hovered index may now belong to another block, so the next mouse move has to find the
    // hit again.
    canvas_.hover_ = CanvasHit();
    canvas_.autoScroll_ = 0;
    canvas_.dirty_ |= kDirtyRedraw;
    canvas_.band_.Hide();
  }

private:
  DevProgqnImpl &canvas_;
};

/// Pans the view: the canvas point under the press stays under the mouse.
class CanvasPan final : public DragProcessor {
public:
  // Stores the canvas point under the press. Pressed at 100 with scroll 50 this is 150; with the
  // mouse at 80 the scroll becomes 70, and 150 is under the mouse again.
  CanvasPan(DevProgqnImpl &canvas, int32_t x, int32_t y)
      : canvas_(canvas), startX_(x + canvas.scroll_.x), startY_(y + canvas.scroll_.y) {}
  void Drag(int32_t x, int32_t y) override {
    canvas_.Scroll(canvas_.scroll_.x, startX_ - x, canvas_.scroll_.maxX);
    canvas_.Scroll(canvas_.scroll_.y, startY_ - y, canvas_.scroll_.maxY);
  }
  void Drop(int32_t, int32_t) override {}

private:
  DevProgqnImpl &canvas_;
  int32_t startX_;
  int32_t startY_;
};

/// Hands the drag to a monitor's item.
class CanvasMonitorDrag final : public DragProcessor {
public:
  // Keeps the monitor's index and looks it up at each event, since the monitors may be rebuilt
  // while the button is held. An index that no longer exists gives null and the event is dropped.
  // Monitors are given canvas coordinates, hence the added scroll.
  CanvasMonitorDrag(DevProgqnImpl &canvas, int32_t x, int32_t y, int32_t flags, int32_t index)
      : canvas_(canvas), index_(index) {
    if (QNMonitor *m = canvas.Monitor(index))
      m->ButtonDown(x + canvas.scroll_.x, y + canvas.scroll_.y, flags);
  }
  void Drag(int32_t x, int32_t y) override {
    if (QNMonitor *m = canvas_.Monitor(index_))
      m->MouseMove(x + canvas_.scroll_.x, y + canvas_.scroll_.y);
  }
  void Drop(int32_t x, int32_t y) override {
    if (QNMonitor *m = canvas_.Monitor(index_))
      m->ButtonUp(x + canvas_.scroll_.x, y + canvas_.scroll_.y);
  }

private:
  DevProgqnImpl &canvas_;
  int32_t index_;
};

// ---- the canvas ----

DevProgqnImpl::DevProgqnImpl(CctrlWidget *window)
    : Cctrl(window), MsgBase("DevProgqnImpl"), contents_(&EmptyProqnContents()) {
  // Without a window the client size keeps its initial value. RebuildTools builds nothing for a
  // width of 0 or less, and the drawing methods return while there are no tools.
  if (window) {
    clientWidth_ = window->width();
    clientHeight_ = window->height();
  }
}

DevProgqnImpl::~DevProgqnImpl() = default;

// A parent of another kind leaves parent_ null, which is why each use of it is tested.
FormControl *DevProgqnImpl::getcontrol(FormControlParent *parent) {
  parent_ = dynamic_cast<DevProgqnParent *>(parent);
  return static_cast<DevProgqn *>(this);
}

// The shared empty model stands in when none is set, so contents_ can be used without a null test;
// this tells the two cases apart.
bool DevProgqnImpl::HasContents() const { return contents_ && contents_ != &EmptyProqnContents(); }

void DevProgqnImpl::Refresh() {
  // A full redraw covers the dirty region.
  static constexpr CanvasStep<DevProgqnImpl> kSteps[] = {
      {kDirtyTools, kDirtyMonitors | kDirtyRedraw, false, &DevProgqnImpl::RebuildTools},
      {kDirtyMonitors, kDirtyRedraw, false, &DevProgqnImpl::RebuildMonitors},
      {kDirtyRedraw, kDirtyRepaint, false, &DevProgqnImpl::RedrawBack},
      {kDirtyRegion, kDirtyRepaint, false, &DevProgqnImpl::RedrawRegion},
      {kDirtyRepaint, 0, false, &DevProgqnImpl::Repaint},
  };
  // Handlers add rectangles without setting a bit; the bit is set here, once, before the steps
  // run.
  if (!region_.Empty())
    dirty_ |= kDirtyRegion;
  RunPending<DevProgqnImpl>(*this, dirty_, kSteps);
  // Cleared whichever way the picture was drawn, since after a full redraw the rectangles have
  // nothing left to say.
  region_.Clear();
}

void DevProgqnImpl::Repaint() {
  if (window)
    window->update();
}

// For edits made by key, as key and character do not end with a Refresh of their own. Monitors are
// included because the model's wires may have changed.
void DevProgqnImpl::Redraw() {
  dirty_ |= kDirtyMonitors | kDirtyRedraw;
  Refresh();
}

// Leaves drawing to the next Refresh and just marks what is due. The drag and the monitors must go
// before contents_ changes, as both refer to the old model.
void DevProgqnImpl::SetContents(ProqnContents *contents) {
  if (window)
    window->setFocus();
  // A drag ends with the model it began on; a model that goes is not asked
  // anything, the same one given again lets go of the drag's marks.
  if (gesture_.Dragging() && contents == contents_)
    for (int32_t index : contents_->ListBlocks(kProqnLogic | kProqnIo, kProqnMarked))
      contents_->Unmark(index);
  gesture_.Cancel();
  dragged_.clear();
  // The monitors stand on the wires of the model that goes.
  RetireMonitors();
  // Starts the live cycle over, so that an answer awaited for the old model does not hold up the
  // new one.
  livePhase_ = 0;
  contents_ = contents ? contents : &EmptyProqnContents();
  readOnly_ = contents_->IsReadOnly();
  // The hover holds an index into the old model and would name some other block or wire in the new
  // one.
  hover_ = CanvasHit();
  scroll_.x = scroll_.y = 0;
  dirty_ |= kDirtyMonitors | kDirtyRedraw;
  const int32_t zoom = contents_->Zoom(), pageWidth = contents_->PageWidth();
  if (zoom != lastZoom_ || pageWidth != lastPageWidth_)
    dirty_ |= kDirtyTools;
  lastZoom_ = zoom;
  lastPageWidth_ = pageWidth;
}

void DevProgqnImpl::SetView(int32_t zoom, int32_t pageWidth) {
  scroll_.x = scroll_.y = 0;
  contents_->SetPageWidth(pageWidth);
  contents_->SetZoom(zoom);
  dirty_ |= kDirtyTools;
}

void DevProgqnImpl::SetLiveMode() {
  if (mode_ == kCanvasLive)
    return;
  mode_ = kCanvasLive;
  dirty_ |= kDirtyMonitors;
  setsyscursor(kIdcArrow);
}

// Must be called while mode_ is still live, since it returns at once otherwise; the callers set
// the new mode right after it. The list of monitors is kept, but DrawScene passes over it in the
// other modes, so the redraw also takes the monitors out of the pick buffer.
void DevProgqnImpl::LeaveLiveMode() {
  if (mode_ != kCanvasLive)
    return;
  // What only live mode shows goes from the picture at once: the monitors
  // with the wires they highlight, the pending monitor and the switch
  // marker under the mouse.
  if (hover_.kind == kHitMonitor)
    hover_ = CanvasHit();
  else if (hover_.kind == kHitBlock && hover_.part == kPartSwitch)
    hover_.part = kPartBody;
  if (pending_) {
    keeper_.Keep(std::move(pending_));
    contents_->SetExtraPosition(0);
  }
  dirty_ |= kDirtyRedraw;
}

void DevProgqnImpl::SetPanMode() {
  LeaveLiveMode();
  mode_ = kCanvasPan;
  setsyscursor(kIdcHand);
}

void DevProgqnImpl::SetEditMode() {
  if (mode_ == kCanvasEdit)
    return;
  LeaveLiveMode();
  mode_ = kCanvasEdit;
  dirty_ |= kDirtyRedraw;
  setsyscursor(kIdcArrow);
}

// The type is kept for the next press, which adds the block at the mouse.
void DevProgqnImpl::SetPlaceMode(int32_t blockType) {
  LeaveLiveMode();
  mode_ = kCanvasPlace;
  placeType_ = blockType;
  setcursor(PlacementCursorOf(blockType));
}

// The answer to RequestLiveValues. It only moves the cycle on from waiting; the values themselves
// are read in the ticks that follow.
void DevProgqnImpl::LiveValuesReady() {
  livePhase_ = 2;
  monitorCursor_ = 0;
}

// Gives up the buffers and all that was made over them. The dirty bit makes the next Refresh build
// them again.
void DevProgqnImpl::Detach() {
  // The model is not asked anything here: the device it shows may be gone
  // already (the page is bound again before it is shown).
  dirty_ |= kDirtyTools;
  gesture_.Cancel();
  dragged_.clear();
  ReleaseTools();
}

void DevProgqnImpl::RetireMonitors() {
  // A monitor may be reporting an event now: it goes at the next event.
  for (auto &m : monitors_)
    keeper_.Keep(std::move(m));
  // The moved-from entries are null, and the loops over the monitors do not test for that, so the
  // list is emptied at once.
  monitors_.clear();
  keeper_.Keep(std::move(pending_));
}

void DevProgqnImpl::ReleaseTools() {
  // Monitors are made over the tools.
  RetireMonitors();
  // These work over the tools, so they go before the tools are handed on below.
  bubble_.reset();
  wires_.reset();
  blocks_.reset();
  pick_.reset();
  // Monitors, then items, then the tools they were made over.
  keeper_.Keep(std::move(tools_), 2);
}

// Called first thing in the mouse, key, character and tick handlers, before the event reaches a
// monitor, so nothing is destroyed while one of its own methods is running there.
void DevProgqnImpl::ReleaseRetired() { keeper_.Release(); }

void DevProgqnImpl::Retire(std::unique_ptr<GrValueItem> item) { keeper_.Keep(std::move(item), 1); }

// Hover and drag keep plain indexes that can outlive the list, so one out of range gives null for
// the caller to test.
QNMonitor *DevProgqnImpl::Monitor(int32_t index) const {
  return index >= 0 && index < MonitorCount() ? monitors_[static_cast<size_t>(index)].get() : nullptr;
}

void DevProgqnImpl::RebuildMonitors() {
  // The monitors are rebuilt after the model's wires were: the pending one
  // stands on a wire that may be gone, so it goes with the others and
  // comes back at the next mouse move.
  RetireMonitors();
  contents_->SetExtraPosition(0);
  if (mode_ != kCanvasLive || !tools_)
    return;
  // A record for which no monitor can be made is left out. An index into monitors_ therefore need
  // not be the record's index in the model.
  for (const MonitorRecord &record : contents_->Monitors())
    if (std::unique_ptr<QNMonitor> m = CreateMonitor(*this, record))
      monitors_.push_back(std::move(m));
}

int32_t DevProgqnImpl::ConnectionIndex(const ProqnConnection *connection) const {
  for (int32_t i = 0; i < contents_->ConnectionCount(); ++i)
    if (contents_->Connection(i) == connection)
      return i;
  return -1;
}

// For callers that hold the connection itself and not its index. It gives false when the model no
// longer has that connection.
bool DevProgqnImpl::WireEndsOf(const ProqnConnection *connection, WirePoint &start, WirePoint &end) const {
  const int32_t index = ConnectionIndex(connection);
  return index >= 0 && WireEnds(index, start, end);
}

// Turns a canvas point on a wire into the record of a monitor there, or nothing when the point is
// on no run that can carry one.
std::optional<MonitorRecord> DevProgqnImpl::RecordAt(int32_t wire, int32_t x, int32_t y) const {
  const ProqnConnection *c = contents_->Connection(wire);
  WirePoint start, end;
  if (!c || !wires_ || !WireEnds(wire, start, end))
    return std::nullopt;
  // A wire without a target is one straight stub, so its whole length counts as segment 1.
  const int32_t segment = c->to ? wires_->SegmentAt(start, end, x, y) : 1;
  if (segment == 0)
    return std::nullopt;
  // A run of length 0 has no fraction to keep.
  const int32_t length = wires_->SegmentLength(start, end, segment);
  if (length == 0)
    return std::nullopt;
  // Segment 3 is measured back from the end, the others forward from the start. On a last run of
  // length 100 ending at 300, x 250 gives 50 / 100 = 0.5. As a fraction the place holds at other
  // magnifications too.
  const double along = segment == 3 ? end.x - x : x - start.x;
  const double offset = along / length;
  MonitorRecord record;
  record.connection = c;
  record.segment = segment;
  record.offset = offset;
  return record;
}

// The buffers are sized by the client area, so a new size means new tools.
void DevProgqnImpl::do_resize(int32_t width, int32_t height) {
  clientWidth_ = width;
  clientHeight_ = height;
  dirty_ |= kDirtyTools;
  if (parent_)
    parent_->CanvasResized();
}

// ---- layout ----

void DevProgqnImpl::RebuildTools() {
  // Released before the checks below, so that a canvas that cannot be built has null members and
  // not buffers of the old size.
  ReleaseTools();
  if (clientWidth_ <= 0)
    return;
  ProqnContents &model = *contents_;
  // Room for the rightmost block and a cell of each I/O column, at least the page width. The sum
  // is made in 64 bits so it cannot overflow, and the final 1 keeps the divisions below from
  // dividing by zero.
  const int64_t logicalW = std::max<int64_t>(
      std::max<int64_t>(int64_t{model.MaxBlockX()} + BlockCellSize(kBlkAV) + BlockCellSize(kBlkAO), model.PageWidth()),
      1);
  const int64_t logicalH = std::max<int64_t>(ProgramHeight(model), 1);
  const int32_t zoom = model.Zoom();
  // 0 fits the width, -1 width and height; other values below 1 fit the
  // width as 0 does.
  const bool fitBoth = zoom == -1;
  const bool fit = zoom < 1;
  double factor = 0;
  double width = 0;
  // The same scale as the magnified case: 800 / 100000 is 1 / 125. A program 100000 wide in a
  // window 800 wide gives factor 1, just as zoom 100 gives factor 1 and width 800.
  const double widthFactor = static_cast<double>(logicalW) / 100000 * 800;
  if (fit) {
    width = clientWidth_;
    factor = widthFactor / width;
    // A larger factor draws smaller, so the greater of the two lets both directions fit. With a
    // height of 200000 and a client height of 400 the second value is 4, which wins over a width
    // factor of 1.
    if (fitBoth && clientHeight_ > 0)
      factor = std::max(factor, static_cast<double>(logicalH) / 100000 * 800 / clientHeight_);
  } else {
    // Zoom 200 gives factor 0.5, so a program 100000 wide becomes 1600 pixels wide.
    factor = 100.0 / zoom;
    width = (1 / factor) * static_cast<double>(logicalW) / 125;
  }
  // Keeps the program's proportions, but the picture is at least as high as the window.
  const double height = std::max(width * static_cast<double>(logicalH) / static_cast<double>(logicalW),
                                 static_cast<double>(clientHeight_));
  int64_t w = 0, h = 0;
  // The side limits shrink in proportion, but the pixel count falls with the square of the scale,
  // hence the root: four times too many pixels means half of each side.
  if (width > kMaxCanvasSide || height > kMaxCanvasSide || width * height > static_cast<double>(kMaxCanvasPixels)) {
    // A magnification whose buffers would be larger than the limit is drawn
    // at the largest that fits.
    const double shrink = std::min({kMaxCanvasSide / width, kMaxCanvasSide / height,
                                    std::sqrt(static_cast<double>(kMaxCanvasPixels) / (width * height))});
    w = std::max<int64_t>(static_cast<int64_t>(width * shrink), 1);
    // The contents must shrink with the buffer: at half the size, a factor of 0.25 becomes 0.5.
    factor /= shrink;
    h = std::min<int64_t>(std::max<int64_t>(w * logicalH / logicalW, std::min(clientHeight_, kMaxCanvasSide)),
                          kMaxCanvasSide);
  } else {
    w = static_cast<int64_t>(width);
    // Taken from the truncated width, so that both sides have the same ratio as the program.
    h = std::max<int64_t>(w * logicalH / logicalW, clientHeight_);
  }
  if (w < 1 || h < 1)
    return;
  pick_ = NewPickBuffer(static_cast<int32_t>(w), static_cast<int32_t>(h));
  // Made before the tools, so on failure tools_ stays null and painting and drawing return early.
  if (!pick_) {
    Msg(kLogErr, "No pick buffer of %lld x %lld", static_cast<long long>(w), static_cast<long long>(h));
    return;
  }
  tools_.reset(CreateSizedDrawingTools(nullptr, static_cast<int32_t>(w), static_cast<int32_t>(h), factor));
  blocks_ = CreateBlkDrawingTools(*tools_);
  wires_ = CreateConnectionGraphics(*tools_);
  const int32_t aow = blocks_->Width(kBlkAO);
  // The field between the two I/O columns, one output block's width in from each edge. Its right
  // edge is also where the output column begins.
  area_ = GrRect{aow, 0, tools_->GetBackWidth() - aow, tools_->GetBackHeight()};
  analogStalk_ = tools_->ScaleX(1500);
  digitalStalk_ = tools_->ScaleX(1000);
  ClampScroll();
}

// The taller of the two parts decides: the lowest logic block with its cell and margin, or the
// last I/O row with one row's height below the column top.
int64_t DevProgqnImpl::ProgramHeight(ProqnContents &model) {
  return std::max<int64_t>(int64_t{model.MaxBlockY()} + kLogicBlockCell + kBelowLowestBlock,
                           int64_t{model.MaxIoRow()} * kIoRowHeight + kIoColumnTop + kIoRowHeight);
}

void DevProgqnImpl::ClampScroll() {
  if (!tools_) {
    scroll_.Reset();
    return;
  }
  scroll_.Limit(tools_->GetBackWidth(), tools_->GetBackHeight(), clientWidth_, clientHeight_);
}

// Takes one axis of scroll_ by reference. A repaint is enough, since the buffers hold the whole
// program and paint copies the visible part.
void DevProgqnImpl::Scroll(int32_t &scroll, int32_t to, int32_t most) {
  if (CanvasScroll::Move(scroll, to, most))
    dirty_ |= kDirtyRepaint;
}

// RowOf undoes this, so both must use the same top offset and row height.
int32_t DevProgqnImpl::RowY(int32_t row) const {
  return CanvasClamp(int64_t{tools_->ScaleX(kIoColumnTop)} + int64_t{row} * blocks_->Height(kBlkAO));
}

// Half a row is added before truncating, so the nearest row wins. With the column top at 30 and
// rows of 20, y 79 gives 59 / 20, row 2, and y 80 gives row 3. Points far enough above the column
// give negative rows.
int32_t DevProgqnImpl::RowOf(int32_t y) const {
  const int32_t h = blocks_ ? blocks_->Height(kBlkAO) : 0;
  if (h <= 0)
    return 0;
  return static_cast<int32_t>((y - tools_->ScaleX(kIoColumnTop) + h / 2.0) / h);
}

// The place the model gives, without regard to a drag. Y is a coordinate for logic blocks but a
// row number for inputs and outputs, whose x comes from their column.
QPoint DevProgqnImpl::ModelPosition(int32_t index) const {
  ProqnBlock *block = contents_->Block(index);
  if (!block || !tools_ || !blocks_)
    return {};
  switch (block->Kind()) {
  case kProqnLogic:
    return {tools_->ToDeviceX(block->X()), tools_->ToDeviceY(block->Y())};
  case kProqnInput:
    return {tools_->ScaleX(150), RowY(block->Y())};
  default:
    return {area_.right, RowY(block->Y())};
  }
}

QPoint DevProgqnImpl::BlockPosition(int32_t index) const {
  QPoint at = ModelPosition(index);
  ProqnBlock *block = contents_->Block(index);
  if (!block || !block->IsMarked())
    return at;
  // Both the mark and the entry are needed: an edit during a drag can give a dragged index to
  // another block.
  const auto it = dragged_.find(index);
  if (it == dragged_.end())
    return at;
  // Logic blocks follow the mouse in both directions; inputs and outputs slide up and down in
  // their column.
  if (block->Kind() == kProqnLogic)
    return it->second;
  at.setY(it->second.y());
  return at;
}

// Works from BlockPosition, so wires follow a block while it is dragged. Gives false, leaving
// nothing to draw or hit, when the tools are missing or an end block is not in the model.
bool DevProgqnImpl::WireEnds(int32_t index, WirePoint &start, WirePoint &end) const {
  const ProqnConnection *c = contents_->Connection(index);
  if (!c || !c->from || !blocks_ || !tools_)
    return false;
  auto pin = [this](ProqnBlock &block, int32_t blockIndex, int32_t side, double p) {
    const QPoint at = BlockPosition(blockIndex);
    return WirePointOnBlock(at.x(), at.y(), blocks_->Width(block.Type()), blocks_->Height(block.Type()), side, p);
  };
  const int32_t from = IndexOf(c->from);
  if (from < 0)
    return false;
  // A wire that leads nowhere leaves the middle of the source's right side as a stub of fixed
  // length.
  if (!c->to) {
    start = pin(*c->from, from, kWireRight, 0.5);
    end = StubEndOf(start, *tools_);
    return true;
  }
  const int32_t to = IndexOf(c->to);
  if (to < 0)
    return false;
  start = pin(*c->from, from, c->fromSide, c->fromOffset);
  end = pin(*c->to, to, c->toSide, c->toOffset);
  return true;
}

int32_t DevProgqnImpl::IndexOf(const ProqnBlock *block) const {
  // The map is filled only for the length of a drawing pass, where each wire needs two lookups. It
  // must be empty again afterwards, or an edit of the model would leave it giving old indexes.
  if (!indexes_.empty()) {
    const auto it = indexes_.find(block);
    return it == indexes_.end() ? -1 : it->second;
  }
  for (int32_t i = 0; i < contents_->BlockCount(); ++i)
    if (contents_->Block(i) == block)
      return i;
  return -1;
}

int32_t DevProgqnImpl::IoNumber(int32_t channel, int32_t modelCode) { return IoBlockNumber(channel, modelCode); }

// ---- drawing ----

std::set<int32_t> DevProgqnImpl::HotSetOf(const CanvasHit &hover) const {
  const ProqnConnection *c = nullptr;
  if (hover.kind == kHitWire)
    c = contents_->Connection(hover.index);
  else if (hover.kind == kHitMonitor && Monitor(hover.index))
    c = Monitor(hover.index)->Record().connection;
  if (!c || !c->from)
    return {};
  // All wires from the same source block light up together, not just the one under the mouse.
  return contents_->ConnectionsFrom(c->from);
}

QRect DevProgqnImpl::BlockArea(int32_t index) const {
  ProqnBlock *block = contents_->Block(index);
  if (!block || !blocks_ || !tools_)
    return {};
  const QPoint at = BlockPosition(index);
  QRect area(at.x(), at.y(), blocks_->Width(block->Type()), blocks_->Height(block->Type()));
  // An I/O block may have its column's separator strip right above it.
  if (block->Kind() == kProqnInput)
    area.setTop(area.top() - blocks_->Height(kFaceInputSeparator));
  else if (block->Kind() == kProqnOutput)
    area.setTop(area.top() - blocks_->Height(kFaceOutputSeparator));
  // Bevels and frames may reach a line's width beyond the cell.
  const int32_t m = tools_->GetThickWidth() + 2;
  return area.adjusted(-m, -m, m, m);
}

std::vector<QRect> DevProgqnImpl::WireArea(int32_t index) const {
  WirePoint start, end;
  if (!wires_ || !WireEnds(index, start, end))
    return {};
  const ProqnConnection *c = contents_->Connection(index);
  // Has to be the condition DrawWire uses: a manual end is drawn at another place, and a different
  // answer would leave old pixels outside the area.
  const bool manual = mode_ == kCanvasLive && c->to && c->to->ManualState();
  return wires_->Area(start, end, manual);
}

QRect DevProgqnImpl::BubbleArea() const {
  if (!bubble_ || hover_.kind != kHitBlock)
    return {};
  ProqnBlock *block = contents_->Block(hover_.index);
  if (!block || !blocks_)
    return {};
  const QPoint at = BlockPosition(hover_.index);
  // Must match the point DrawScene gives the bubble: the middle of the block's top edge for a
  // register, its top-left corner for a note.
  const int32_t dx = hover_.part == kPartRegister ? blocks_->Width(block->Type()) / 2 : 0;
  const QPoint point(at.x() + dx, at.y());
  const GrRect body = bubble_->BodyRectAt(point.x(), point.y());
  // The body and its pointer down to the point.
  const QRect area = QRect(QPoint(body.left, body.top), QPoint(body.right, body.bottom)).normalized() |
                     QRect(point, point + QPoint(1, 1));
  const int32_t m = tools_->GetThickWidth() + 2;
  return area.adjusted(-m, -m, m, m);
}

QRegion DevProgqnImpl::HoverArea(const CanvasHit &hover) const {
  QRegion area;
  for (int32_t i : HotSetOf(hover))
    for (const QRect &r : WireArea(i))
      area += r;
  if (hover.kind == kHitBlock && hover.part != kPartBody)
    area += BlockArea(hover.index);
  // The monitors of the hovered wire (or monitor) are drawn highlighted.
  const ProqnConnection *hot = nullptr;
  if (hover.kind == kHitWire)
    hot = contents_->Connection(hover.index);
  else if (hover.kind == kHitMonitor && Monitor(hover.index))
    hot = Monitor(hover.index)->Record().connection;
  if (hot && mode_ == kCanvasLive) {
    for (const auto &m : monitors_)
      if (m->Record().connection == hot)
        area += m->Area();
    if (pending_ && pending_->Record().connection == hot)
      area += pending_->Area();
  }
  return area;
}

QRegion DevProgqnImpl::MonitorsOn(const std::vector<int32_t> &wires) const {
  QRegion area;
  if (mode_ != kCanvasLive)
    return area;
  std::set<const ProqnConnection *> on;
  for (int32_t i : wires)
    on.insert(contents_->Connection(i));
  for (const auto &m : monitors_)
    if (on.count(m->Record().connection))
      area += m->Area();
  if (pending_ && on.count(pending_->Record().connection))
    area += pending_->Area();
  return area;
}

// Clears both buffers together, so that no code of the old scene is left where the new one draws
// nothing.
void DevProgqnImpl::RedrawBack() {
  if (!tools_ || !pick_ || !blocks_ || !wires_)
    return;
  ++redraws_;
  tools_->ClearBack();
  pick_->fill(kPickNothing);
  for (int32_t i = 0; i < contents_->BlockCount(); ++i)
    indexes_.emplace(contents_->Block(i), i);
  DrawScene(nullptr);
  indexes_.clear();
}

void DevProgqnImpl::RedrawRegion() {
  if (!tools_ || !pick_ || !blocks_ || !wires_)
    return;
  // The rectangles are cut to the buffer, and near ones are joined as far as the waste limit
  // allows.
  const std::vector<QRect> rects = region_.Rects(QRect(0, 0, tools_->GetBackWidth(), tools_->GetBackHeight()), 64, kJoinWaste);
  if (rects.empty())
    return;
  ++redraws_;
  ++partialRedraws_;
  DrawContext *back = tools_->GetBackDC();
  DrawContext &pick = pick_->hdc();
  const ColorRef face = CanvasFace();
  // Where each block and each wire is, once for all the rectangles.
  for (int32_t i = 0; i < contents_->BlockCount(); ++i)
    indexes_.emplace(contents_->Block(i), i);
  wireRuns_.clear();
  // Holds one entry more than there are wires: the runs of wire i lie from entry i up to entry i +
  // 1. Wires of 3 runs and 1 run give 0, 3, 4.
  wireRunStart_.assign(1, 0);
  for (int32_t i = 0; i < contents_->ConnectionCount(); ++i) {
    const std::vector<QRect> runs = WireArea(i);
    wireRuns_.insert(wireRuns_.end(), runs.begin(), runs.end());
    wireRunStart_.push_back(wireRuns_.size());
  }
  for (const QRect &r : rects) {
    // Both buffers are clipped alike, so a block or wire crossing the edge leaves the finished
    // picture outside untouched. Inside, the background is laid first and the scene drawn over it
    // in its usual order.
    back->setcliprect(r);
    pick.setcliprect(r);
    back->fillrect(r, face);
    pick.fillrect(r, pick_->colorof(kPickNothing));
    DrawScene(&r);
  }
  back->clearclip();
  pick.clearclip();
  wireRuns_.clear();
  wireRunStart_.clear();
  indexes_.clear();
}

bool DevProgqnImpl::WireMeets(int32_t index, const QRect &rect) const {
  const auto i = static_cast<size_t>(index);
  // Without the table, which exists only during RedrawRegion, the wire counts as met and is drawn.
  if (i + 1 >= wireRunStart_.size())
    return true;
  for (size_t k = wireRunStart_[i]; k < wireRunStart_[i + 1]; ++k)
    if (wireRuns_[k].intersects(rect))
      return true;
  return false;
}

// The order here is the stacking order, in the picture and in the pick buffer alike: what is drawn
// later covers what came before, and its code is the one a hit test finds. Hot wires are held back
// until after the blocks so that they show on top. With a clip, things wholly outside it are
// passed over.
void DevProgqnImpl::DrawScene(const QRect *clip) {
  DrawContext *back = tools_->GetBackDC();
  const auto meets = [clip](const QRect &area) { return !clip || area.intersects(*clip); };
  const auto wireMeets = [this, clip](int32_t i) { return !clip || WireMeets(i, *clip); };
  DrawSunkenBevel(back, area_, tools_->GetThinWidth());
  const std::set<int32_t> hot = HotSet();
  for (int32_t i = 0; i < contents_->ConnectionCount(); ++i)
    if (!hot.count(i) && wireMeets(i))
      DrawWire(i, false, clip);
  DrawColumn(kProqnInput, kFaceInputSeparator, tools_->ScaleX(150), clip);
  DrawColumn(kProqnOutput, kFaceOutputSeparator, area_.right, clip);
  for (int32_t index : contents_->ListBlocks(kProqnLogic, 0)) {
    if (!meets(BlockArea(index)))
      continue;
    const QPoint at = BlockPosition(index);
    DrawOneBlock(index, at.x(), at.y());
  }
  for (int32_t i : hot)
    if (wireMeets(i))
      DrawWire(i, true, clip);
  if (mode_ == kCanvasLive) {
    for (int32_t i = 0; i < MonitorCount(); ++i) {
      QNMonitor &m = *monitors_[static_cast<size_t>(i)];
      m.Draw(back, HotMonitor(m.Record()));
      // An index too large for a pick code is still drawn but cannot be hit.
      if (!Pickable(i))
        continue;
      auto *brush = new DrawBrush(pick_->colorof(PickCode(kHitMonitor, i)));
      m.PaintPick(&pick_->hdc(), brush);
      DeleteObject(brush);
    }
    // The pending monitor gets no pick code, so the hit under the mouse stays the wire, which
    // Press needs in order to place it.
    if (pending_)
      pending_->Draw(back, HotMonitor(pending_->Record()));
  }
  if (bubble_ && hover_.kind == kHitBlock) {
    if (ProqnBlock *block = contents_->Block(hover_.index)) {
      const QPoint at = BlockPosition(hover_.index);
      const int32_t dx = hover_.part == kPartRegister ? blocks_->Width(block->Type()) / 2 : 0;
      bubble_->Draw(back, at.x() + dx, at.y());
    }
  }
}

bool DevProgqnImpl::HotMonitor(const MonitorRecord &record) const {
  if (hover_.kind == kHitWire)
    return contents_->Connection(hover_.index) == record.connection;
  if (hover_.kind == kHitMonitor && Monitor(hover_.index))
    return Monitor(hover_.index)->Record().connection == record.connection;
  return false;
}

void DevProgqnImpl::DrawWire(int32_t index, bool hot, const QRect *clip) {
  WirePoint start, end;
  if (!WireEnds(index, start, end))
    return;
  // WireEnds has succeeded, so neither the connection nor its source block is null here.
  const ProqnConnection *c = contents_->Connection(index);
  const bool manual = mode_ == kCanvasLive && c->to && c->to->ManualState();
  wires_->Draw(tools_->GetBackDC(), c->from->IsAnalog(), start, end, hot, 1, manual, clip);
  // An index the pick buffer cannot tell apart is left out of it.
  if (Pickable(index))
    wires_->DrawPick(&pick_->hdc(), start, end, pick_->colorof(PickCode(kHitWire, index)), clip);
}

void DevProgqnImpl::DrawColumn(int32_t kind, int32_t separator, int32_t x, const QRect *clip) {
  // The whole column is listed even with a clip, because whether a block gets a separator depends
  // on its neighbours outside it.
  const std::vector<int32_t> indexes = contents_->ListBlocks(kind, 0);
  // The row flags: a row taken already flags the nearest free row above.
  bool flags[100] = {};
  for (int32_t index : indexes) {
    int32_t row = std::clamp(contents_->Block(index)->Y(), 0, 99);
    if (flags[row]) {
      while (row > 0 && flags[row])
        --row;
      // The search reached row 0 and found that taken as well, so this block flags nothing.
      if (flags[row])
        continue;
    }
    flags[row] = true;
  }
  const int32_t strip = blocks_->Height(separator);
  for (int32_t index : indexes) {
    if (clip && !BlockArea(index).intersects(*clip))
      continue;
    ProqnBlock *block = contents_->Block(index);
    const int32_t row = block->Y();
    const QPoint at(x, BlockPosition(index).y());
    // A separator goes above a block whose row above is not flagged. For rows 3, 3 and 5 the flags
    // are 3, 2 and 5: the blocks in row 3 get none, the one in row 5 does. The row is the model's,
    // while the drawn height follows a drag.
    if (row <= 0 || !flags[std::min(row - 1, 99)])
      blocks_->DrawBlock(tools_->GetBackDC(), at.x(), at.y() - strip, separator, "", 0, 0, 0);
    DrawOneBlock(index, at.x(), at.y());
  }
}

void DevProgqnImpl::DrawOneBlock(int32_t index, int32_t x, int32_t y) {
  ProqnBlock *block = contents_->Block(index);
  if (!block)
    return;
  int32_t mark = hover_.kind == kHitBlock && hover_.index == index ? hover_.part : 0;
  // Manual state outranks the hovered part, so its mark stays while the mouse moves over the
  // block.
  if (mode_ == kCanvasLive && block->ManualState())
    mark = 4;
  int32_t number = 0;
  if (block->Kind() != kProqnLogic)
    number = IoNumber(block->Channel(), parent_ ? parent_->DeviceModelCode() : 0);
  blocks_->DrawBlock(tools_->GetBackDC(), x, y, block->Type(), block->Name(), number, block->IsSelected(), mark);
  if (!Pickable(index))
    return;
  auto *brush = new DrawBrush(pick_->colorof(PickCode(kHitBlock, index)));
  // The shape is filled with one code for the whole block; HitTest works out the part from the
  // position within it.
  blocks_->FillBlockArea(&pick_->hdc(), x, y, block->Type(), brush);
  DeleteObject(brush);
}

void DevProgqnImpl::paint(DrawContext &dc) {
  if (!tools_)
    return;
  // The part of the window the picture covers. With a client width of 800 and 700 pixels of buffer
  // left, w is 700 and the strip of 100 beside it gets the background colour.
  const int32_t w = std::min(clientWidth_, tools_->GetBackWidth() - scroll_.x);
  const int32_t h = std::min(clientHeight_, tools_->GetBackHeight() - scroll_.y);
  dc.bitblt(0, 0, w, h, *tools_->GetBackDC(), scroll_.x, scroll_.y);
  const ColorRef face = CanvasFace();
  if (w < clientWidth_)
    dc.fillrect(QRect(w, 0, clientWidth_ - w, clientHeight_), face);
  if (h < clientHeight_)
    dc.fillrect(QRect(0, h, w, clientHeight_ - h), face);
  // The band is drawn straight on the window and not into the buffer, so moving it needs no more
  // than a repaint.
  if (band_.Shown())
    CanvasRubberBand::Draw(dc, band_.Pixels());
}

CanvasHit DevProgqnImpl::HitTest(int32_t x, int32_t y) const {
  if (!pick_)
    return {};
  const uint32_t code = pick_->pixel(x + scroll_.x, y + scroll_.y);
  CanvasHit hit{PickKind(code), PickIndex(code), kPartBody};
  if (hit.kind != kHitBlock)
    return hit.kind != kHitNothing ? hit : CanvasHit();
  ProqnBlock *block = contents_->Block(hit.index);
  if (!block)
    return {};
  // Half the width divides the block into quarters both ways. With a width of 40, dx 30 and dy 5
  // is the upper right, the register. The lower left and the middle lines themselves count as the
  // body, as does a quarter whose feature the block lacks.
  const int32_t w = blocks_->Width(block->Type()), half = w / 2;
  const QPoint at = BlockPosition(hit.index);
  const int32_t dx = x + scroll_.x - at.x(), dy = y + scroll_.y - at.y();
  if (dy < half && dx > half) {
    if (block->Register() > 0 && block->Register() != static_cast<int32_t>(0x80000002))
      hit.part = kPartRegister;
  } else if (dy < half && dx < half) {
    if (block->Description() && *block->Description())
      hit.part = kPartNote;
  } else if (dy > half && dx > half) {
    if (mode_ == kCanvasLive && block->AllowsManual())
      hit.part = kPartSwitch;
  }
  return hit;
}

// ---- input ----

void DevProgqnImpl::HoverUpdate(int32_t x, int32_t y) {
  const CanvasHit hit = HitTest(x, y);
  if (hit == hover_)
    return;
  // The monitor being typed into is told with a character of 0 that the mouse has left, before
  // hover_ stops naming it.
  if (hover_.kind == kHitMonitor && monitorTyping_) {
    if (QNMonitor *m = Monitor(hover_.index))
      m->KeyChar(0);
    monitorTyping_ = false;
  }
  // Only a hovered wire or monitor (and the wires hot with it), a marked
  // part of a block and a bubble on show are in the picture: a hover that
  // changes none of them leaves the buffers as they are, one that does
  // draws again where they were and where they come.
  const auto pictured = [](const CanvasHit &h) {
    return h.kind == kHitWire || h.kind == kHitMonitor || (h.kind == kHitBlock && h.part != kPartBody);
  };
  const bool redraw = pictured(hover_) || pictured(hit) || bubble_;
  if (redraw) {
    for (const QRect &r : HoverArea(hover_))
      region_.Add(r);
    for (const QRect &r : HoverArea(hit))
      region_.Add(r);
    // The area depends on the present bubble and hover, so it is taken before both are replaced.
    region_.Add(BubbleArea());
  }
  bubble_.reset();
  // The wait for a bubble starts anew on each part entered.
  hoverTicks_ = 0;
  hover_ = hit;
}

void DevProgqnImpl::Press(int32_t x, int32_t y, int32_t flags) {
  if (window)
    window->setFocus();
  // Everything below decides by hover_, which must therefore match the press point even if no move
  // came before it.
  HoverUpdate(x, y);
  ProqnContents &model = *contents_;
  gesture_.Cancel();
  if (mode_ == kCanvasPan) {
    gesture_.Start(std::make_unique<CanvasPan>(*this, x, y));
    return;
  }
  if (mode_ == kCanvasPlace) {
    if (readOnly_ || !tools_)
      return;
    const int32_t lx = tools_->UnscaleX(x) + tools_->UnscaleX(scroll_.x);
    const int32_t ly = tools_->UnscaleY(y) + tools_->UnscaleY(scroll_.y);
    dirty_ |= kDirtyMonitors | kDirtyRedraw;
    model.DeselectAll();
    // Cleared before the model changes; if no block can be added, nothing stays hovered.
    hover_ = CanvasHit();
    const int32_t index = model.AddBlock(placeType_, lx, ly);
    if (index < 0)
      return;
    hover_ = {kHitBlock, index, kPartBody};
    setsyscursor(kIdcArrow);
    if (parent_)
      parent_->BlockPlaced();
    // Bringing a block to the front gives it a new index, and the old one must not be used after
    // this.
    hover_.index = model.BringToFront(index);
    model.Select(hover_.index);
    // The new block is dragged on from here with the same press. The mover collects the selection
    // when made, so the block has to be selected first.
    gesture_.Start(std::make_unique<CanvasBlockMover>(*this, x, y));
    return;
  }
  if (flags & kMkShift) {
    gesture_.Start(std::make_unique<CanvasPan>(*this, x, y));
    return;
  }
  switch (hover_.kind) {
  case kHitBlock: {
    if (readOnly_)
      return;
    ProqnBlock *block = model.Block(hover_.index);
    if (!block)
      return;
    // Control on a selected block takes it out of the selection. Without Control a press on a
    // selected block keeps the others selected, so the whole group can be dragged.
    if (block->IsSelected() && (flags & kMkControl)) {
      model.Deselect(hover_.index);
      dirty_ |= kDirtyRedraw;
      return;
    }
    if (!block->IsSelected() && !(flags & kMkControl))
      model.DeselectAll();
    hover_.index = model.BringToFront(hover_.index);
    model.Select(hover_.index);
    dirty_ |= kDirtyRedraw;
    gesture_.Start(std::make_unique<CanvasBlockMover>(*this, x, y));
    return;
  }
  case kHitWire:
    // Turns the preview into a placed monitor: its record goes into the model and a second monitor
    // is made from it for the list, while the preview is retired.
    if (pending_) {
      contents_->AddMonitor(pending_->Record());
      monitors_.push_back(CreateMonitor(*this, pending_->Record()));
      // The list must not hold a null, as drawing and the live cycle use its entries without a
      // test.
      if (!monitors_.back())
        monitors_.pop_back();
      keeper_.Keep(std::move(pending_));
      contents_->SetExtraPosition(0);
      dirty_ |= kDirtyRedraw;
    }
    return;
  case kHitMonitor:
    gesture_.Start(std::make_unique<CanvasMonitorDrag>(*this, x, y, flags, hover_.index));
    return;
  default:
    if (!readOnly_)
      gesture_.Start(std::make_unique<CanvasBandSelect>(*this, x, y, flags));
    return;
  }
}

void DevProgqnImpl::Release(int32_t x, int32_t y) {
  // Tested before Drop ends the gesture. Only a click without movement acts on a part of a block.
  if (!gesture_.Moved() && hover_.kind == kHitBlock) {
    if (hover_.part == kPartRegister || hover_.part == kPartNote) {
      // Puts the counter at the limit, so the bubble comes at the next tick instead of after the
      // full wait.
      hoverTicks_ = kTipTicks;
    } else if (hover_.part == kPartSwitch) {
      // Takes the switch marker away after the click; it returns when the hover next enters that
      // part.
      hover_.part = kPartBody;
      if (ProqnBlock *block = contents_->Block(hover_.index)) {
        const int32_t position = block->Position();
        const uint8_t state = contents_->IsManual(position) ? 0 : 1;
        // The block and the model's record are set to the same state, as the live cycle later
        // copies the record back into the block.
        block->SetManualState(state);
        contents_->SetManual(position, state);
        dirty_ |= kDirtyRedraw;
      }
    }
  }
  gesture_.Drop(x, y);
}

void DevProgqnImpl::DoubleClick(int32_t x, int32_t y) {
  HoverUpdate(x, y);
  if (readOnly_ || hover_.kind != kHitBlock || !contents_->Block(hover_.index))
    return;
  hover_.index = contents_->BringToFront(hover_.index);
  contents_->Select(hover_.index);
  dirty_ |= kDirtyRedraw;
  // The position is in canvas coordinates; the parent is given it relative to the window.
  const QPoint at = BlockPosition(hover_.index);
  if (parent_)
    parent_->EditBlock(at.x() - scroll_.x, at.y() - scroll_.y, hover_.index);
}

void DevProgqnImpl::mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) {
  ReleaseRetired();
  CanvasGesture::Handlers handlers;
  handlers.press = [this](int32_t px, int32_t py, int32_t f) { Press(px, py, f); };
  handlers.release = [this](int32_t px, int32_t py) { Release(px, py); };
  handlers.doubleClick = [this](int32_t px, int32_t py) { DoubleClick(px, py); };
  // FollowWire reads the hover, so it runs after the hover has been brought up to date.
  handlers.hover = [this](int32_t px, int32_t py) {
    HoverUpdate(px, py);
    FollowWire(px, py);
  };
  gesture_.Dispatch(kind, state, x, y, flags, handlers);
  // Draws once for all that the event changed.
  Refresh();
}

// Makes the preview monitor anew at each move: the old one goes, its area marked for drawing, and
// another is made at the new point when a wire is hovered in live mode.
void DevProgqnImpl::FollowWire(int32_t x, int32_t y) {
  if (pending_) {
    region_.Add(pending_->Area());
    keeper_.Keep(std::move(pending_));
    contents_->SetExtraPosition(0);
  }
  if (hover_.kind != kHitWire || mode_ != kCanvasLive)
    return;
  const std::optional<MonitorRecord> record = RecordAt(hover_.index, x + scroll_.x, y + scroll_.y);
  if (!record)
    return;
  // Where a monitor with this very record already stands, no preview is shown over it.
  for (const MonitorRecord &placed : contents_->Monitors())
    if (placed == *record)
      return;
  pending_ = CreateMonitor(*this, *record);
  if (!pending_)
    return;
  // Tells the model which further position the preview needs a live value for; 0 is set when there
  // is no preview.
  contents_->SetExtraPosition(pending_->LivePosition());
  region_.Add(pending_->Area());
}

void DevProgqnImpl::key(int32_t virtualKey, int32_t pressed, int32_t /*flags*/) {
  ReleaseRetired();
  // Handled before the test for releases, because the key going up must be seen too.
  if (virtualKey == kVkControl) {
    controlHeld_ = pressed != 0;
    return;
  }
  if (!pressed)
    return;
  if (virtualKey == kVkDelete && mode_ != kCanvasLive) {
    if (!readOnly_ && contents_->DeleteSelected())
      Redraw();
    return;
  }
  // The hovered monitor is offered the key first, and a key it takes does not scroll the canvas.
  if (hover_.kind == kHitMonitor) {
    if (QNMonitor *m = Monitor(hover_.index); m && m->KeyDown(virtualKey))
      return;
  }
  // In live mode Delete belongs to the monitors only.
  if (virtualKey == kVkDelete)
    return;
  // One step is a twentieth of the window, or all of it with Control: 40 or 800 pixels at a width
  // of 800. Scrolling here sets the repaint bit, which takes effect at the next Refresh, such as a
  // mouse event or a tick brings.
  const int32_t stepX = controlHeld_ ? clientWidth_ : clientWidth_ / 20;
  const int32_t stepY = controlHeld_ ? clientHeight_ : clientHeight_ / 20;
  switch (virtualKey) {
  case kVkPrior:
    Scroll(scroll_.y, scroll_.y - clientHeight_, scroll_.maxY);
    break;
  case kVkNext:
    Scroll(scroll_.y, scroll_.y + clientHeight_, scroll_.maxY);
    break;
  case kVkEnd:
    Scroll(scroll_.x, scroll_.maxX, scroll_.maxX);
    break;
  case kVkHome:
    Scroll(scroll_.x, 0, scroll_.maxX);
    break;
  case kVkLeft:
    Scroll(scroll_.x, scroll_.x - stepX, scroll_.maxX);
    break;
  case kVkRight:
    Scroll(scroll_.x, scroll_.x + stepX, scroll_.maxX);
    break;
  case kVkUp:
    Scroll(scroll_.y, scroll_.y - stepY, scroll_.maxY);
    break;
  case kVkDown:
    Scroll(scroll_.y, scroll_.y + stepY, scroll_.maxY);
    break;
  default:
    break;
  }
}

void DevProgqnImpl::character(int32_t character) {
  ReleaseRetired();
  const char typed = ItemKeyChar(character);
  if (hover_.kind == kHitMonitor && typed) {
    if (QNMonitor *m = Monitor(hover_.index)) {
      // Set first, so that a character that enters the value clears it.
      monitorTyping_ = true;
      m->KeyChar(typed);
    }
  }
  if (!controlHeld_ || readOnly_)
    return;
  // The control characters of Ctrl+C, Ctrl+V and Ctrl+X, which are the letters' places in the
  // alphabet.
  switch (character) {
  case 3:
    contents_->Copy();
    break;
  case 22:
    if (contents_->Paste())
      Redraw();
    break;
  case 24:
    if (contents_->Cut())
      Redraw();
    break;
  default:
    break;
  }
}

void DevProgqnImpl::Tick() {
  ReleaseRetired();
  if (!HasContents())
    return;
  if (tools_ && autoScroll_ && AutoScrollStep(scroll_, autoScroll_, tools_->ScaleX(2500)))
    dirty_ |= kDirtyRepaint;
  if (hover_.kind == kHitBlock && (hover_.part == kPartRegister || hover_.part == kPartNote) && tools_) {
    if (ProqnBlock *block = contents_->Block(hover_.index)) {
      // Compared first and raised after, so a counter set to the limit by a click matches at once.
      // It restarts from 0 below, so the bubble is made again after a further full wait.
      if (hoverTicks_++ == kTipTicks) {
        std::string text;
        if (hover_.part == kPartRegister) {
          char reg[32];
          std::snprintf(reg, sizeof reg, "Reg #: %d", block->Register());
          text = reg;
        } else {
          text = std::string(block->Description() ? block->Description() : "").substr(0, 1024);
        }
        bubble_.reset(CreateGrToolInfoBubble(text.c_str(), block->IsDigital() ? 8 : 5, tools_.get(),
                                             tools_->GetBackDC()));
        hoverTicks_ = 0;
        dirty_ |= kDirtyRedraw;
      }
    }
  }
  if (mode_ == kCanvasLive) {
    // Takes one phase per tick: ask, wait for the answer, the preview's value, the placed
    // monitors, the blocks' manual states, then a tick that returns to the start.
    switch (livePhase_.load()) {
    case 0:
      // Set before asking. Should the answer come within the call, it moves the phase to 2, and
      // setting 1 afterwards would undo that and leave the cycle waiting.
      livePhase_ = 1;
      if (parent_)
        parent_->RequestLiveValues();
      break;
    case 1:
      break;
    case 2:
      if (pending_ && pending_->SetValue(contents_->LiveValue(pending_->LivePosition())))
        region_.Add(pending_->Area());
      monitorCursor_ = 0;
      livePhase_ = 3;
      break;
    case 3:
      for (int32_t i = monitorCursor_.load(); i < MonitorCount(); ++i) {
        QNMonitor &m = *monitors_[static_cast<size_t>(i)];
        // Only a monitor whose SetValue reports true is drawn again, which keeps the region small.
        if (m.SetValue(contents_->LiveValue(m.LivePosition())))
          region_.Add(m.Area());
      }
      livePhase_ = 4;
      break;
    case 4:
      for (int32_t i = 0; i < contents_->BlockCount(); ++i)
        if (ProqnBlock *block = contents_->Block(i))
          block->SetManualState(contents_->IsManual(block->Position()));
      // The manual state changes how blocks and the ends of their wires are drawn, so the whole
      // picture is done again.
      dirty_ |= kDirtyRedraw;
      livePhase_ = 5;
      break;
    default:
      livePhase_ = 0;
      break;
    }
  }
  Refresh();
}

// ---- factory ----

Cctrl *DevProgqnFactory::create(int32_t id, CctrlWidget *window, intptr_t /*createData*/) {
  return id == kProgramCanvasId ? new DevProgqnImpl(window) : nullptr;
}

void RegisterDevProgqnFactory() {
  // The table is given a pointer to this object, so it is static and stays valid after the
  // function returns.
  static DevProgqnFactory factory;
  // Once: the table of factories is small.
  const std::vector<int32_t> ids = RegisteredCctrlIds();
  if (std::find(ids.begin(), ids.end(), kProgramCanvasId) == ids.end())
    RegisterCctrlFactory(&factory, kProgramCanvasId);
}

// Gives 0 for a type the table does not list.
int32_t PlacementCursorOf(int32_t blockType) {
  for (const PlacementCursor &p : kPlacementCursors)
    if (p.type == blockType)
      return p.cursor;
  return 0;
}
