// GrObject: the small pieces every drawing class stands on: the drawing
// base with its size, the rectangle of the drawing code, the owning holders
// of drawing objects and memory contexts, the mouse-drag interface and the
// callbacks through which page items report to their owner.
#pragma once

#include "forms/DrawContext.h"
#include "forms/DrawObjects.h"
#include "forms/GrColor.h"
#include "pages/HistTimeWindow.h"

#include <cstdint>

/// A rectangle as the drawing code passes it: right and bottom lie outside.
struct GrRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend constexpr bool operator==(const GrRect &, const GrRect &) = default;
};

/// Base of every drawing primitive; subclasses set the size when they build
/// their picture.
class GrObject {
public:
  virtual ~GrObject() = default;
  /// Fills the rectangle (x, y) to (x + width, y + height) with the brush
  /// and no pen (so the filled area is one pixel smaller on the right and
  /// bottom), leaving the context's pen and brush as they were. The caller
  /// owns the brush.
  virtual void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush);

protected:
  int32_t width = 0;
  int32_t height = 0;
};

/// Owns one drawing object (pen, brush, font or bitmap) and deletes it with
/// DeleteObject. Not copied: an owner keeps exactly one holder per object.
template <typename T> class GdiHandle {
public:
  GdiHandle() = default;
  explicit GdiHandle(T *handle) : handle_(handle) {}
  ~GdiHandle() { DeleteObject(handle_); }
  GdiHandle(const GdiHandle &) = delete;
  GdiHandle &operator=(const GdiHandle &) = delete;
  /// Deletes what is held, then holds handle (null allowed).
  void Reset(T *handle) {
    if (handle == handle_)
      return;
    DeleteObject(handle_);
    handle_ = handle;
  }
  T *Get() const { return handle_; }

private:
  T *handle_ = nullptr;
};

/// Owns one memory context and deletes it.
class DCHandle {
public:
  DCHandle() = default;
  explicit DCHandle(DrawContext *dc) : dc_(dc) {}
  ~DCHandle() { delete dc_; }
  DCHandle(const DCHandle &) = delete;
  DCHandle &operator=(const DCHandle &) = delete;
  void Reset(DrawContext *dc) {
    if (dc == dc_)
      return;
    delete dc_;
    dc_ = dc;
  }
  DrawContext *Get() const { return dc_; }

private:
  DrawContext *dc_ = nullptr;
};

/// Receives the mouse positions of one drag, from the button-down that made
/// it to the button-up. Owners hold it in a RefHolder<DragProcessor>, which
/// deletes it through this interface: hence the virtual destructor.
class DragProcessor {
public:
  virtual ~DragProcessor() = default;
  /// The mouse moved while the button is held.
  virtual void Drag(int32_t x, int32_t y) = 0;
  /// The button was released.
  virtual void Drop(int32_t x, int32_t y) = 0;
};

/// What a page item reports to its owner.
enum GrItemEventCode : int32_t {
  kGrEventAbandoned = 0,   ///< a typed entry was abandoned
  kGrEventChanging = 1,    ///< the value is changing, or a redraw is due during an interaction
  kGrEventEntered = 2,     ///< the user entered a value; the owner reads it from the item
  kGrEventLink = 3,        ///< a link item was activated
  kGrEventShowTip = 4,     ///< the item's tool tip is to be shown
  kGrEventHideTip = 5,     ///< the item's tool tip is to be hidden
  kGrEventClose = 50,      ///< the close cross of a monitor graphic was clicked
  kGrEventSmallForm = 100, ///< a monitor graphic asks for its small form
  kGrEventLargeForm = 101, ///< a monitor graphic asks for its large form
};

/// The owner of a page item.
class GrItemParent {
public:
  virtual ~GrItemParent() = default;
  /// itemId is the number the owner gave the item; true when handled.
  virtual bool ItemEvent(int32_t itemId, int32_t code) = 0;
};

/// The owner of a trend graph item.
class GrHistItemParent : public GrItemParent {
public:
  /// The user chose another time window with the item's buttons.
  virtual void WindowChanged(int32_t itemId, HistTimeWindow window) = 0;
};
