// ConnectionGraphics: the wires of a device program. A wire joins a point on
// one side of its source block to a point on one side of the block that
// reads it; the router turns the two end points into a path of horizontal
// and vertical lines, which is drawn with the pen of the signal kind and an
// arrowhead where it enters, or painted into a pick buffer in a code colour.
// It also answers which monitorable run of a wire lies under a point and how
// long that run is. The canvas and program printing each make one over their
// own drawing tools.
#pragma once

#include "forms/DrawContext.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class SizedDrawingTools;

/// The direction in which a wire leaves its block at one end: the block's
/// outward side. Directions combine as bits.
enum WireDir : int32_t { kWireLeft = 1, kWireRight = 2, kWireDown = 4, kWireUp = 8 };

/// One end of a wire in device units.
struct WirePoint {
  int32_t dir = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WirePoint &) const = default;
};

/// Where a routed path goes: each stub and each final polyline starts with
/// a move to its first point.
class WirePath {
public:
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  virtual void LineTo(int32_t x, int32_t y) = 0;

protected:
  ~WirePath() = default;
};

/// The most stubs a route takes (the router never needs more; a route that
/// would is cut off there).
inline constexpr int32_t kMaxWireStubs = 8;

/// Routes from p to q with stubs of length stub: answers the number of
/// stubs taken, -1 when the route did not end within kMaxWireStubs, and 0
/// with nothing drawn for the combinations that cannot occur (three
/// directions in one).
int32_t RouteWire(WirePoint p, WirePoint q, int32_t stub, WirePath &path);

/// The end point on the side (1 left, 2 right, 4 bottom, 8 top) of a block
/// whose top-left corner is (x0, y0) and device size w × h, at the fraction
/// p along the side; products truncate toward zero. Other sides give the
/// top-left corner with direction 0.
WirePoint WirePointOnBlock(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t side, double p);

/// The far end of an output stub starting at start: the scaled 3200 to the
/// right, entering from the left.
WirePoint StubEndOf(const WirePoint &start, const SizedDrawingTools &tools);

class ConnectionGraphics {
public:
  virtual ~ConnectionGraphics() = default;
  /// Draws the wire with the analog or digital pen (the highlighted one when
  /// set). With manual set the end moves outward by the scaled 1000 and no
  /// arrowhead is drawn; otherwise, with arrow set, the head is filled with
  /// the null pen and the arrow brush of the wire's colour, which stay
  /// selected, as does the wire's pen.
  /// With within set, the runs that cannot reach into that rectangle are
  /// left out (the picture inside it is the same).
  virtual void Draw(DrawContext *hdc, uint8_t analog, WirePoint start, WirePoint end, uint8_t highlighted,
                    uint8_t arrow, uint8_t manual, const QRect *within = nullptr) const = 0;
  /// The same path with a solid pen of the thick line width in the colour;
  /// the pen selected before is put back.
  virtual void DrawPick(DrawContext *hdc, WirePoint start, WirePoint end, ColorRef colour,
                        const QRect *within = nullptr) const = 0;
  /// The device length of the horizontal run: 1 the whole stub (end x less
  /// start x), 2 the run leaving a right-facing start, other segments the run
  /// entering a left-facing end.
  virtual int32_t SegmentLength(WirePoint start, WirePoint end, int32_t segment) const = 0;
  /// 2 when (x, y) lies on the run leaving a right-facing start, 3 on the run
  /// entering a left-facing end, within the thick line width; else 0.
  virtual int32_t SegmentAt(WirePoint start, WirePoint end, int32_t x, int32_t y) const = 0;
  /// Where Draw (with the same manual) and DrawPick may put pixels: each
  /// run of the path widened by the thick line width and the arrowhead's
  /// reach.
  virtual std::vector<QRect> Area(WirePoint start, WirePoint end, uint8_t manual) const = 0;
};

/// Wires over the tools, which must outlive them: stubs of half the tools'
/// unit, arrowheads of a third of it.
std::unique_ptr<ConnectionGraphics> CreateConnectionGraphics(const SizedDrawingTools &tools);
