/*
 * Does the arithmetic and bookkeeping behind a canvas's input and repainting. A mouse event goes
 * through CanvasGesture, whose press handler may start a drag; moves then go to that drag until
 * Drop or Cancel ends it. AutoScrollDirections gives a bit mask that AutoScrollStep turns into a
 * bounded move of CanvasScroll, and the rubber band is corrected by the scroll offset it is given.
 * Changed rectangles gather in CanvasDirtyRegion until Rects turns them into a short list to
 * redraw.
 */
#include "graphics/CanvasBase.h"

#include "forms/Cctrl.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

std::unique_ptr<DIBSect> NewPickBuffer(int32_t width, int32_t height) { return NewDIBSect16M(width, height); }

// A buffer of 1000 under a client of 300 gives a limit of 700; a buffer of 200 gives 0, since a
// negative limit would break clamp. The position is clamped last, so a shrunk buffer pulls it
// back.
void CanvasScroll::Limit(int32_t bufferWidth, int32_t bufferHeight, int32_t clientWidth, int32_t clientHeight) {
  maxX = std::max(bufferWidth - std::min(clientWidth, bufferWidth), 0);
  maxY = std::max(bufferHeight - std::min(clientHeight, bufferHeight), 0);
  x = std::clamp(x, 0, maxX);
  y = std::clamp(y, 0, maxY);
}

bool CanvasScroll::Move(int32_t &scroll, int32_t to, int32_t most) {
  const int32_t next = std::max(std::min(to, most), 0);
  if (next == scroll)
    return false;
  scroll = next;
  return true;
}

int32_t AutoScrollDirections(int32_t x, int32_t y, int32_t visibleWidth, int32_t visibleHeight) {
  int32_t directions = 0;
  // With a width of 200, x from 190 scrolls right and x up to 10 scrolls left. Where the two zones
  // overlap in a narrow area, right wins, as down does below.
  if (x >= visibleWidth - kAutoScrollEdge)
    directions |= kScrollRight;
  else if (x <= kAutoScrollEdge)
    directions |= kScrollLeft;
  if (y >= visibleHeight - kAutoScrollEdge)
    directions |= kScrollDown;
  else if (y <= kAutoScrollEdge)
    directions |= kScrollUp;
  return directions;
}

// The axes are handled apart, so a diagonal drag still moves along one when the other is at its
// limit.
bool AutoScrollStep(CanvasScroll &scroll, int32_t directions, int32_t step) {
  bool moved = false;
  if (directions & kScrollUp)
    moved |= CanvasScroll::Move(scroll.y, scroll.y - step, scroll.maxY);
  else if (directions & kScrollDown)
    moved |= CanvasScroll::Move(scroll.y, scroll.y + step, scroll.maxY);
  if (directions & kScrollLeft)
    moved |= CanvasScroll::Move(scroll.x, scroll.x - step, scroll.maxX);
  else if (directions & kScrollRight)
    moved |= CanvasScroll::Move(scroll.x, scroll.x + step, scroll.maxX);
  return moved;
}

void CanvasDirtyRegion::Add(const QRect &rect) {
  if (!all_ && rect.isValid() && !rect.isEmpty())
    region_ += rect;
}

namespace {

int64_t AreaOf(const QRect &r) { return r.isEmpty() ? 0 : int64_t{r.width()} * r.height(); }

} // namespace

std::vector<QRect> CanvasDirtyRegion::Rects(const QRect &bounds, int32_t most, int64_t waste) const {
  std::vector<QRect> rects;
  // An empty list also comes back when nothing dirty lies within the bounds, so callers need All()
  // to tell the two apart.
  if (all_)
    return rects;
  const QRegion inside = region_.intersected(bounds);
  for (const QRect &r : inside)
    rects.push_back(r);
  // Join the cheapest pair while the join adds little: the region's
  // horizontal bands cut one shape into many slivers.
  while (waste > 0 && rects.size() > 1) {
    // Two 10 by 10 squares side by side with a gap of 2 join into 22 by 10: 220 - 200 = 20 pixels
    // extra, accepted from waste 20. Each join is judged alone, so the total can exceed waste.
    size_t best = 0, with = 0;
    int64_t least = -1;
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        // What the joined rectangle covers beyond the two.
        const int64_t extra = AreaOf(rects[i] | rects[j]) - AreaOf(rects[i]) - AreaOf(rects[j]) +
                              AreaOf(rects[i] & rects[j]);
        if (least < 0 || extra < least) {
          least = extra;
          best = i;
          with = j;
        }
      }
    if (least > waste)
      break;
    rects[best] = rects[best] | rects[with];
    // with is above best, so erasing it leaves best pointing at the joined rectangle.
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(with));
    // A joined rectangle may now overlap others: those go inside it.
    for (size_t k = 0; k < rects.size();)
      if (k != best && rects[best].contains(rects[k])) {
        // Erasing moves the next rectangle into place k, so k stays; best moves down when the
        // erased one stood before it.
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(k));
        if (k < best)
          --best;
      } else {
        ++k;
      }
  }
  if (static_cast<int32_t>(rects.size()) > most) {
    rects.assign(1, inside.boundingRect());
    return rects;
  }
  return rects;
}

bool CanvasGesture::Dispatch(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags,
                             const Handlers &handlers) {
  if (kind == kMouseLeft && state == kMouseDown) {
    moved_ = false;
    pressX_ = x;
    pressY_ = y;
    if (handlers.press)
      handlers.press(x, y, flags);
  } else if (kind == kMouseLeft && state == kMouseUp) {
    if (handlers.release)
      handlers.release(x, y);
  } else if (kind == kMouseLeft && state == kMouseDoubleClick) {
    if (handlers.doubleClick)
      handlers.doubleClick(x, y);
  } else if (kind == kMouseMove) {
    if (drag_) {
      // Stays set until the next press, even if the mouse comes back to where it started.
      if (std::abs(pressX_ - x) > 1 || std::abs(pressY_ - y) > 1)
        moved_ = true;
      drag_->Drag(x, y);
    } else if (handlers.hover) {
      handlers.hover(x, y);
    }
  } else {
    return false;
  }
  return true;
}

void CanvasGesture::Drop(int32_t x, int32_t y) {
  if (!drag_)
    return;
  // The drop may start nothing new: the processor goes once it returns.
  std::unique_ptr<DragProcessor> drag = std::move(drag_);
  // Dragging() is already false here, so a second Drop from inside does nothing.
  drag->Drop(x, y);
}

void CanvasKeeper::Release() {
  // Taken out first: a destructor may hand over more.
  std::vector<Kept> kept = std::move(kept_);
  // A moved-from vector has no promised content; from here kept_ gathers what the destructors
  // below hand over, for the next Release.
  kept_.clear();
  std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.rank < b.rank; });
  for (Kept &k : kept)
    k.object.reset();
}

void CanvasRubberBand::Start(int32_t x, int32_t y, int32_t scrollX, int32_t scrollY) {
  startX_ = x + scrollX;
  startY_ = y + scrollY;
  pressX_ = x_ = x;
  pressY_ = y_ = y;
  shown_ = false;
}

void CanvasRubberBand::Follow(int32_t x, int32_t y, int32_t scrollX, int32_t scrollY) {
  // Pressed at client 50 with scroll 100, the start is 150; at scroll 130 the press now lies at
  // client 20.
  pressX_ = startX_ - scrollX;
  pressY_ = startY_ - scrollY;
  x_ = x;
  y_ = y;
  shown_ = true;
}

QRect CanvasRubberBand::Pixels() const { return QRect(QPoint(pressX_, pressY_), QPoint(x_, y_)).normalized(); }

QRect CanvasRubberBand::Span() const {
  return QRect(std::min(pressX_, x_), std::min(pressY_, y_), std::abs(x_ - pressX_), std::abs(y_ - pressY_));
}

void CanvasRubberBand::Draw(DrawContext &dc, const QRect &band) {
  dc.setpen(RGBRef(255, 0, 0), 1, kPsDash);
  dc.setnullbrush();
  // The far edges come from width and height because QRect::right() is left + width - 1.
  dc.rectangle(band.left(), band.top(), band.left() + band.width(), band.top() + band.height());
}

ColorRef CanvasFace() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  return RGBRef(face.red(), face.green(), face.blue());
}
