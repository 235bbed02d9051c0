#include "graphics/CanvasBase.h"

#include "forms/Cctrl.h"

#include <algorithm>
#include <cstdlib>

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

void CanvasDirtyRegion::Add(const QRect &rect) {
  if (!all_ && rect.isValid() && !rect.isEmpty())
    region_ += rect;
}

std::vector<QRect> CanvasDirtyRegion::Rects(const QRect &bounds, int32_t most) const {
  std::vector<QRect> rects;
  if (all_)
    return rects;
  const QRegion inside = region_.intersected(bounds);
  if (inside.rectCount() > most) {
    rects.push_back(inside.boundingRect());
    return rects;
  }
  for (const QRect &r : inside)
    rects.push_back(r);
  return rects;
}

void CanvasGesture::Dispatch(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags,
                             const Handlers &handlers) {
  if (kind == kMouseLeft && state == 1) {
    moved_ = false;
    pressX_ = x;
    pressY_ = y;
    if (handlers.press)
      handlers.press(x, y, flags);
  } else if (kind == kMouseLeft && state == 0) {
    if (handlers.release)
      handlers.release(x, y);
  } else if (kind == kMouseLeft && state == 2) {
    if (handlers.doubleClick)
      handlers.doubleClick(x, y);
  } else if (kind == kMouseMove) {
    if (drag_) {
      if (std::abs(pressX_ - x) > 1 || std::abs(pressY_ - y) > 1)
        moved_ = true;
      drag_->Drag(x, y);
    } else if (handlers.hover) {
      handlers.hover(x, y);
    }
  }
}

void CanvasGesture::Drop(int32_t x, int32_t y) {
  if (!drag_)
    return;
  // The drop may start nothing new: the processor goes once it returns.
  std::unique_ptr<DragProcessor> drag = std::move(drag_);
  drag->Drop(x, y);
}

void CanvasKeeper::Release() {
  // Taken out first: a destructor may hand over more.
  std::vector<Kept> kept = std::move(kept_);
  kept_.clear();
  std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.rank < b.rank; });
  for (Kept &k : kept)
    k.object.reset();
}
