/*
 * Shows the live value of a wire on the program canvas as a small display item joined to the wire
 * by a stalk. CreateMonitor picks the class by the block the wire starts at, and that class's
 * constructor makes the item with the monitor as its parent, so the item's events come back
 * through ItemEvent. Positions are not stored: Anchor finds the point on the wire, ItemOrigin
 * places the item from it, and drawing, mouse input and Area work from these two. Mouse points
 * arrive in canvas coordinates and are passed on relative to the item's corner.
 */
#include "progeditor/QNMonitor.h"

#include "progeditor/DevProgqnImpl.h"

#include <algorithm>

namespace {

/// A bar graph, large or small by the record's flag; the other size on the
/// item's asking.
class AnalogMonitor final : public QNMonitor {
public:
  AnalogMonitor(DevProgqnImpl &canvas, const MonitorRecord &record, int32_t stalk) : QNMonitor(canvas, record, stalk) {
    MakeBar();
  }
  bool ItemEvent(int32_t itemId, int32_t code) override {
    if (QNMonitor::ItemEvent(itemId, code))
      return true;
    if (code != kGrEventSmallForm && code != kGrEventLargeForm)
      return false;
    // The flag is set before MakeBar runs, because MakeBar chooses the bar's size from it;
    // UpdateMonitor hands the same choice to the contents.
    record_.flag = code == kGrEventSmallForm ? 1 : 0;
    canvas_.Contents().UpdateMonitor(record_);
    // The item asking is replaced: it goes once the event is over.
    canvas_.Retire(std::move(item_));
    MakeBar();
    canvas_.MarkDirty(kDirtyRedraw);
    return true;
  }

private:
  void MakeBar() {
    SizedDrawingTools *tools = canvas_.MutableTools();
    // Without tools no bar is made, so the methods that use item_ test it for null first.
    if (!tools)
      return;
    item_.reset(record_.flag ? CreateGrItemQNBarGraphSmall(tools, format_.get(), 0, this)
                             : CreateGrItemQNBarGraph(tools, format_.get(), 0, this));
  }
};

class DigitalMonitor final : public QNMonitor {
public:
  DigitalMonitor(DevProgqnImpl &canvas, const MonitorRecord &record, int32_t stalk) : QNMonitor(canvas, record, stalk) {
    if (SizedDrawingTools *tools = canvas_.MutableTools())
      item_.reset(CreateGrItemLedSmall(tools, "", format_.get(), 0, this));
  }
};

} // namespace

// The initialisers rely on the order of the members in the class: source_ comes before format_,
// which is made from it. On destruction item_ goes before format_, whose raw pointer it was given.
QNMonitor::QNMonitor(DevProgqnImpl &canvas, const MonitorRecord &record, int32_t stalk)
    : canvas_(canvas), record_(record), source_(record.connection ? record.connection->from : nullptr),
      format_(source_ ? source_->MakeFormatter() : nullptr), stalk_(stalk) {}

QNMonitor::~QNMonitor() = default;

// The offset is a fraction of the segment's length: 0.25 of a length of 80 gives 20 pixels from
// the start. Segment 3 is measured backwards from the wire's end. Without wire ends or graphics
// the result is the point 0, 0.
QPoint QNMonitor::Anchor() const {
  WirePoint start, end;
  if (!canvas_.WireEndsOf(record_.connection, start, end) || !canvas_.WireGraphics())
    return {};
  const int32_t length = canvas_.WireGraphics()->SegmentLength(start, end, record_.segment);
  const auto a = static_cast<int32_t>(length * record_.offset);
  if (record_.segment == 3)
    return {end.x - a, end.y};
  return {start.x + a, start.y};
}

QPoint QNMonitor::ItemOrigin() const {
  const QPoint anchor = Anchor();
  if (!item_)
    return anchor;
  const int32_t x = anchor.x() - item_->GetWidth() / 2;
  const int32_t height = item_->GetHeight();
  // On its stalk above the wire; below it where the canvas has no room
  // above, so that the item with its close cross stays on the canvas; at
  // the canvas's foot where it has no room below either.
  const int32_t above = anchor.y() - (height + stalk_);
  if (above >= 0 || !canvas_.Tools())
    return {x, above};
  // With the anchor at y 30, a height of 40 and a stalk of 10, above is -20, so the item goes to y
  // 40. On a canvas 70 high it moves up to 30, and the outer max keeps it from going above 0.
  const int32_t below = anchor.y() + stalk_;
  return {x, std::max(std::min(below, canvas_.Tools()->GetBackHeight() - height), 0)};
}

QPoint QNMonitor::StalkEnd() const {
  const QPoint anchor = Anchor();
  const QPoint origin = ItemOrigin();
  if (!item_)
    return anchor;
  // The stalk reaches the item's near edge.
  return {anchor.x(), origin.y() < anchor.y() ? origin.y() + item_->GetHeight() : origin.y()};
}

void QNMonitor::Draw(DrawContext *hdc, bool highlighted) {
  if (!item_ || !canvas_.WireGraphics() || !source_)
    return;
  const auto [from, to] = Stalk();
  canvas_.WireGraphics()->Draw(hdc, source_->IsAnalog(), from, to, highlighted, 0, 0);
  const QPoint origin = ItemOrigin();
  item_->Draw(hdc, origin.x(), origin.y(), highlighted, false);
}

std::pair<WirePoint, WirePoint> QNMonitor::Stalk() const {
  const QPoint anchor = Anchor();
  const QPoint end = StalkEnd();
  // The direction at either end points towards the other end.
  if (end.y() < anchor.y())
    return {{kWireUp, anchor.x(), anchor.y()}, {kWireDown, end.x(), end.y()}};
  return {{kWireDown, anchor.x(), anchor.y()}, {kWireUp, end.x(), end.y()}};
}

QRect QNMonitor::Area() const {
  if (!item_ || !canvas_.WireGraphics() || !source_)
    return {};
  const QPoint origin = ItemOrigin();
  const auto [from, to] = Stalk();
  QRect stalk;
  for (const QRect &r : canvas_.WireGraphics()->Area(from, to, 0))
    stalk |= r;
  const int32_t m = canvas_.Tools() ? canvas_.Tools()->GetThickWidth() + 4 : 4;
  return stalk | QRect(origin, QSize(item_->GetWidth(), item_->GetHeight())).adjusted(-m, -m, m, m);
}

void QNMonitor::PaintPick(DrawContext *hdc, DrawBrush *brush) {
  if (!item_)
    return;
  const QPoint origin = ItemOrigin();
  item_->Erase(hdc, origin.x(), origin.y(), brush);
}

void QNMonitor::ButtonDown(int32_t x, int32_t y, int32_t flags) {
  if (!item_)
    return;
  const QPoint origin = ItemOrigin();
  item_->LButtonDown(x - origin.x(), y - origin.y(), flags);
}

void QNMonitor::MouseMove(int32_t x, int32_t y) {
  if (!item_)
    return;
  const QPoint origin = ItemOrigin();
  item_->MouseMove(x - origin.x(), y - origin.y());
}

void QNMonitor::ButtonUp(int32_t x, int32_t y) {
  if (!item_)
    return;
  const QPoint origin = ItemOrigin();
  item_->LButtonUp(x - origin.x(), y - origin.y());
}

bool QNMonitor::KeyDown(int32_t virtualKey) { return item_ && item_->KeyDown(virtualKey); }

void QNMonitor::KeyChar(int32_t ch) {
  if (item_)
    item_->KeyChar(static_cast<char>(ch));
}

bool QNMonitor::SetValue(float value) { return item_ && item_->SetValue(value); }

int32_t QNMonitor::LivePosition() const { return source_ ? source_->Position() : -1; }

// The base handles the codes common to both kinds; false tells AnalogMonitor that the code is
// still open.
bool QNMonitor::ItemEvent(int32_t /*itemId*/, int32_t code) {
  switch (code) {
  case 0:
  case 1:
    canvas_.MarkDirty(kDirtyRedraw);
    canvas_.Refresh();
    return true;
  case 2:
    canvas_.StopTyping();
    if (item_)
      canvas_.Contents().SetValue(LivePosition(), item_->GetValue());
    canvas_.MarkDirty(kDirtyRedraw);
    canvas_.Refresh();
    return true;
  case kGrEventClose:
    canvas_.ClearHover();
    // The lines after this still use canvas_, so the monitor must outlive the call to
    // RemoveMonitor.
    canvas_.Contents().RemoveMonitor(record_);
    canvas_.MarkDirty(kDirtyMonitors);
    return true;
  default:
    return false;
  }
}

std::unique_ptr<QNMonitor> CreateMonitor(DevProgqnImpl &canvas, const MonitorRecord &record) {
  if (!record.connection || !record.connection->from)
    return nullptr;
  if (record.connection->from->IsAnalog())
    return std::make_unique<AnalogMonitor>(canvas, record, canvas.AnalogStalk());
  return std::make_unique<DigitalMonitor>(canvas, record, canvas.DigitalStalk());
}
