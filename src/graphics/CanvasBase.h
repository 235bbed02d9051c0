// CanvasBase: what the drawn canvases share. A canvas draws its picture
// into a back buffer and every object it can hit into a pick buffer in a
// code colour; painting copies the visible part of the back buffer, a hit
// test reads one pick pixel. The parts here:
//  - the pick buffer and its encoding: a pick code holds the kind of what
//    was drawn in its low bits and the object's index above them, 0 for
//    nothing;
//  - the scroll position, held within the part of the buffer the client
//    area cannot show;
//  - the dirty region: the rectangles of the buffers to draw again before
//    the next paint, or the whole of them;
//  - the gesture of the left button: a press may start a drag processor
//    that follows the mouse until the release;
//  - the keeper of objects an event may let go of while one of them is
//    still on the call stack: the owner hands its handle over and the
//    object lives until the canvas's next event begins;
//  - the pending work: a canvas's bits and the one loop that runs them,
//    step by step from the largest;
//  - the rubber band a selection drag shows, and the face colour around
//    the page;
//  - the names every canvas reads its input by: hit kinds, keys, mouse
//    states, auto-scroll directions and edges.
// A canvas made over these keeps only what it draws and what its objects
// do (docs/canvas.md).
#pragma once

#include "forms/DIBSect.h"
#include "graphics/GrObject.h"

#include <QRect>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// ---- names ----

/// What a pick code's kind says was drawn there.
enum CanvasHitKind : int32_t {
  kHitNothing = 0,
  kHitBlock = 1,   ///< a program block
  kHitWire = 2,    ///< a program wire
  kHitMonitor = 3, ///< a monitor on a wire
  kHitItem = 4,    ///< a page item
};

/// The state of a Cctrl::mouse button event.
enum CanvasMouseState : int32_t { kMouseUp = 0, kMouseDown = 1, kMouseDoubleClick = 2 };

/// The virtual keys of Cctrl::key the canvases answer.
enum CanvasKey : int32_t {
  kVkTab = 0x09,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkDelete = 0x2E,
  kVkC = 0x43,
  kVkV = 0x56,
  kVkX = 0x58,
};

// ---- pick encoding ----

/// A pick buffer's pixel holds 24 bits: the kind in the low ones, the index
/// in those above them.
inline constexpr uint32_t kPickCodeBits = 24;
inline constexpr uint32_t kPickKindBits = 3;
inline constexpr uint32_t kPickKindMask = (1u << kPickKindBits) - 1;
/// The largest index a pick code holds (21 bits): more than a canvas draws.
inline constexpr int32_t kMaxPickIndex = (1 << (kPickCodeBits - kPickKindBits)) - 1;

/// The code of object index of a kind (1 to 7).
constexpr uint32_t PickCode(int32_t kind, int32_t index) {
  return (static_cast<uint32_t>(index) << kPickKindBits) | (static_cast<uint32_t>(kind) & kPickKindMask);
}
constexpr int32_t PickKind(uint32_t code) { return static_cast<int32_t>(code & kPickKindMask); }
constexpr int32_t PickIndex(uint32_t code) { return static_cast<int32_t>(code >> kPickKindBits); }
/// Whether an index has a code of its own (larger ones are left out of the
/// pick buffer).
constexpr bool Pickable(int32_t index) { return index >= 0 && index <= kMaxPickIndex; }
/// The index of a code of that kind; -1 for a code of another kind or none.
constexpr int32_t PickIndexOf(uint32_t code, int32_t kind) {
  return code != 0 && PickKind(code) == kind ? PickIndex(code) : -1;
}

/// The code of no object, in every pick buffer.
inline constexpr uint32_t kPickNothing = 0;

/// A new pick buffer of that size, all kPickNothing (a 32-bit bitmap, whose
/// colours hold every code); null for a size the bitmap refuses.
std::unique_ptr<DIBSect> NewPickBuffer(int32_t width, int32_t height);
/// The code at a point of the buffer; kPickNothing outside it or without one.
inline uint32_t PickAt(const DIBSect *pick, int32_t x, int32_t y) { return pick ? pick->pixel(x, y) : kPickNothing; }

// ---- scrolling ----

/// The scroll position of a client area over a buffer.
struct CanvasScroll {
  int32_t x = 0;
  int32_t y = 0;
  int32_t maxX = 0;
  int32_t maxY = 0;

  /// Sets the limits for a buffer and a client area of these sizes and
  /// holds the position within them.
  void Limit(int32_t bufferWidth, int32_t bufferHeight, int32_t clientWidth, int32_t clientHeight);
  /// Back to the top left with no room to scroll.
  void Reset() { x = y = maxX = maxY = 0; }
  /// Moves one coordinate toward to, held within [0, most]; true when it
  /// moved.
  static bool Move(int32_t &scroll, int32_t to, int32_t most);
};

// ---- auto-scroll ----

/// The directions a drag held near an edge of the client area scrolls in.
enum CanvasAutoScroll : int32_t { kScrollUp = 1, kScrollDown = 2, kScrollLeft = 4, kScrollRight = 8 };
/// How near an edge the mouse starts it: at most this many pixels from the
/// left or top, fewer than this many from the right or bottom.
inline constexpr int32_t kAutoScrollEdge = 10;

/// The directions for the mouse at (x, y) over a visible area of this size
/// (vertical and horizontal each one way at most).
int32_t AutoScrollDirections(int32_t x, int32_t y, int32_t visibleWidth, int32_t visibleHeight);
/// Moves the scroll position one step in the directions, held within its
/// limits; true when it moved.
bool AutoScrollStep(CanvasScroll &scroll, int32_t directions, int32_t step);

// ---- dirty region ----

/// The part of the buffers to draw again.
class CanvasDirtyRegion {
public:
  /// Adds a rectangle (an empty one adds nothing).
  void Add(const QRect &rect);
  /// The whole buffers.
  void AddAll() { all_ = true; }
  bool All() const { return all_; }
  bool Empty() const { return !all_ && region_.isEmpty(); }
  /// The rectangles to draw, within the bounds, that cover the region: its
  /// own (which do not overlap), with two joined while their bounding
  /// rectangle takes at most waste pixels more than they do (one pass over
  /// the objects instead of two; joined ones may overlap others); when more
  /// than most remain, their bounding rectangle alone. Empty with All set.
  std::vector<QRect> Rects(const QRect &bounds, int32_t most = 16, int64_t waste = 0) const;
  void Clear() {
    all_ = false;
    region_ = QRegion();
  }

private:
  bool all_ = false;
  QRegion region_;
};

// ---- pending work ----

/// One step of a canvas's pending work: when its bit is set, run is called
/// and the pending word becomes then. A step that may ask for more work
/// (a rebuild that marks what it rebuilt) takes its word before it runs, so
/// that the requests it makes are kept; one whose work covers what was
/// asked meanwhile takes it after.
template <typename Canvas> struct CanvasStep {
  int32_t bit;
  int32_t then;
  bool thenFirst;
  void (Canvas::*run)();
};

/// The refresh loop every canvas runs after an event: the steps in their
/// order, the largest work first.
template <typename Canvas>
void RunPending(Canvas &canvas, int32_t &pending, std::span<const CanvasStep<Canvas>> steps) {
  for (const CanvasStep<Canvas> &step : steps) {
    if (!(pending & step.bit))
      continue;
    if (step.thenFirst)
      pending = step.then;
    (canvas.*step.run)();
    if (!step.thenFirst)
      pending = step.then;
  }
}

// ---- rubber band ----

/// The band a selection drag shows from the press to the mouse. The press
/// is held in buffer coordinates (client plus scroll), so that the band
/// stays on what it started on while the canvas scrolls under it.
class CanvasRubberBand {
public:
  /// A new band at the client point over the scroll position, not shown.
  void Start(int32_t x, int32_t y, int32_t scrollX = 0, int32_t scrollY = 0);
  /// Follows the mouse at the client point; shown from the first move.
  void Follow(int32_t x, int32_t y, int32_t scrollX = 0, int32_t scrollY = 0);
  void Hide() { shown_ = false; }
  bool Shown() const { return shown_; }
  /// In client coordinates, from pixel to pixel: both corners inside.
  QRect Pixels() const;
  /// In client coordinates, as far as the mouse went: the press's corner
  /// inside, the mouse's outside (empty for a click).
  QRect Span() const;
  /// Draws a band's outline (red, dashed) over the client area.
  static void Draw(DrawContext &dc, const QRect &band);

private:
  int32_t startX_ = 0; // buffer coordinates
  int32_t startY_ = 0;
  int32_t pressX_ = 0; // client coordinates of the press at the last move
  int32_t pressY_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
  bool shown_ = false;
};

/// The colour around the page: the button face of the application palette.
ColorRef CanvasFace();

// ---- gestures ----

/// The left button's gesture on a canvas: press, moves, release, double
/// click. The canvas answers the press with the drag processor that
/// follows the mouse (or none); moves without one are hover moves.
class CanvasGesture {
public:
  /// What the canvas does with each event of the gesture.
  struct Handlers {
    std::function<void(int32_t x, int32_t y, int32_t flags)> press;
    std::function<void(int32_t x, int32_t y)> release;
    std::function<void(int32_t x, int32_t y)> doubleClick;
    std::function<void(int32_t x, int32_t y)> hover;
  };
  /// Hands an event of Cctrl::mouse on: a move to the running drag, or
  /// without one to hover. False for the events of no gesture (the right
  /// button, enter, leave).
  bool Dispatch(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags, const Handlers &handlers);

  /// The drag running now, started by the press handler.
  void Start(std::unique_ptr<DragProcessor> drag) { drag_ = std::move(drag); }
  /// Drops the running drag at the point and ends it.
  void Drop(int32_t x, int32_t y);
  /// Ends a running drag without a drop.
  void Cancel() { drag_.reset(); }
  bool Dragging() const { return drag_ != nullptr; }
  /// Whether the mouse moved more than a pixel from the press.
  bool Moved() const { return moved_; }

private:
  std::unique_ptr<DragProcessor> drag_;
  int32_t pressX_ = 0;
  int32_t pressY_ = 0;
  bool moved_ = false;
};

// ---- object lifetime ----

/// Holds the objects a canvas let go of while one of them may still be on
/// the call stack (an item replaced while it reports an event, a monitor
/// dropped from its own callback): the canvas frees them at the start of its
/// next event, when none of them can be running. Lower ranks go first, so
/// that what others were made over (drawing tools) goes last.
class CanvasKeeper {
public:
  CanvasKeeper() = default;
  CanvasKeeper(const CanvasKeeper &) = delete;
  CanvasKeeper &operator=(const CanvasKeeper &) = delete;
  ~CanvasKeeper() { Release(); }

  /// Takes the object over (null does nothing).
  template <typename T> void Keep(std::unique_ptr<T> object, int32_t rank = 0) {
    if (object)
      kept_.push_back({rank, std::shared_ptr<void>(std::move(object))});
  }
  /// Frees what it holds, rank by rank, each rank in the order handed over.
  void Release();
  /// How many objects wait to be freed.
  int32_t Waiting() const { return static_cast<int32_t>(kept_.size()); }

private:
  struct Kept {
    int32_t rank;
    std::shared_ptr<void> object;
  };
  std::vector<Kept> kept_;
};
