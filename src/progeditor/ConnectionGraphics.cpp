#include "progeditor/ConnectionGraphics.h"

#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/ArrowGraphics.h"

#include <algorithm>
#include <array>

namespace {

bool IsOneDir(int32_t dir) { return dir == kWireLeft || dir == kWireRight || dir == kWireDown || dir == kWireUp; }

int32_t Half(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); }

/// What one routing step does: a stub of end A or end B that then turns,
/// or one of the final polylines.
enum class RouteAct : uint8_t { kStubA, kStubB, kMidX, kBend, kMidY, kNone };
struct RouteStep {
  RouteAct act = RouteAct::kNone;
  int32_t turn = 0;
};

constexpr RouteStep A(int32_t turn) { return {RouteAct::kStubA, turn}; }
constexpr RouteStep B(int32_t turn) { return {RouteAct::kStubB, turn}; }
constexpr RouteStep kMidX{RouteAct::kMidX, 0};
constexpr RouteStep kBend{RouteAct::kBend, 0};
constexpr RouteStep kMidY{RouteAct::kMidY, 0};

/// The step for a combination of directions, by whether A lies left of B
/// and B above A: {no no, no yes, yes no, yes yes}. A is the end of the
/// named direction (for equal ones the first end), B the other.
struct RouteRow {
  int32_t combo;
  int32_t dirOfA;
  std::array<RouteStep, 4> steps;
};
constexpr std::array<RouteRow, 10> kRouteTable{{
    {1, kWireLeft, {B(kWireUp), B(kWireDown), A(kWireDown), A(kWireUp)}},
    {2, kWireRight, {A(kWireDown), A(kWireUp), B(kWireUp), B(kWireDown)}},
    {3, kWireRight, {A(kWireDown), A(kWireUp), kMidX, kMidX}},
    {4, kWireDown, {B(kWireRight), A(kWireLeft), B(kWireLeft), A(kWireRight)}},
    {5, kWireDown, {B(kWireUp), A(kWireLeft), kBend, A(kWireRight)}},
    {6, kWireDown, {kBend, A(kWireLeft), B(kWireUp), B(kWireDown)}},
    {8, kWireUp, {A(kWireLeft), B(kWireRight), A(kWireRight), B(kWireLeft)}},
    {9, kWireUp, {A(kWireLeft), B(kWireDown), A(kWireRight), kBend}},
    {10, kWireUp, {A(kWireLeft), kBend, B(kWireUp), B(kWireDown)}},
    {12, kWireUp, {A(kWireLeft), kMidY, A(kWireRight), kMidY}},
}};

const RouteRow *RowOf(int32_t combo) {
  for (const RouteRow &row : kRouteTable)
    if (row.combo == combo)
      return &row;
  return nullptr;
}

/// A is the end facing dir (p when both do), B the other.
void PickEnds(const WirePoint &p, const WirePoint &q, int32_t dir, WirePoint &a, WirePoint &b) {
  const bool pIsA = p.dir == dir;
  a = pIsA ? p : q;
  b = pIsA ? q : p;
}

WirePoint Moved(WirePoint w, int32_t length) {
  switch (w.dir) {
  case kWireLeft:
    w.x -= length;
    break;
  case kWireRight:
    w.x += length;
    break;
  case kWireDown:
    w.y += length;
    break;
  case kWireUp:
    w.y -= length;
    break;
  default:
    break;
  }
  return w;
}

/// Draws the path into a context with its current pen. Each run is a line
/// of its own, so a run whose pixels (within margin of it) stay outside
/// within can be left out without changing a pixel inside.
class ContextPath final : public WirePath {
public:
  explicit ContextPath(DrawContext &hdc, const QRect *within = nullptr, int32_t margin = 0)
      : hdc_(hdc), within_(within), margin_(margin) {}
  void MoveTo(int32_t x, int32_t y) override {
    hdc_.moveto(x, y);
    at_ = QPoint(x, y);
  }
  void LineTo(int32_t x, int32_t y) override {
    const QPoint to(x, y);
    if (within_ &&
        !QRect(at_, to).normalized().adjusted(-margin_, -margin_, margin_ + 1, margin_ + 1).intersects(*within_))
      hdc_.moveto(x, y);
    else
      hdc_.lineto(x, y);
    at_ = to;
  }

private:
  DrawContext &hdc_;
  const QRect *within_;
  int32_t margin_;
  QPoint at_;
};

/// Collects the runs of the path, each widened on every side.
class AreaPath final : public WirePath {
public:
  explicit AreaPath(int32_t margin) : margin_(margin) {}
  void MoveTo(int32_t x, int32_t y) override { at_ = QPoint(x, y); }
  void LineTo(int32_t x, int32_t y) override {
    const QPoint to(x, y);
    area_.push_back(QRect(at_, to).normalized().adjusted(-margin_, -margin_, margin_ + 1, margin_ + 1));
    at_ = to;
  }
  std::vector<QRect> &Area() { return area_; }

private:
  int32_t margin_;
  QPoint at_;
  std::vector<QRect> area_;
};

/// The horizontal run leaving a right-facing start p toward q.
int32_t FirstRun(const WirePoint &p, const WirePoint &q, int32_t stub) {
  WirePoint a, b;
  PickEnds(p, q, kWireRight, a, b);
  const bool left = a.x < b.x;
  switch (p.dir | q.dir) {
  case 2:
    return left ? q.x + stub - p.x : stub;
  case 3:
    return left ? Half(p.x, q.x) - p.x : stub;
  case 6:
  case 10:
    return left ? q.x - p.x : stub;
  default:
    return 0;
  }
}

/// The horizontal run entering a left-facing end q from p.
int32_t LastRun(const WirePoint &p, const WirePoint &q, int32_t stub) {
  WirePoint a, b;
  PickEnds(p, q, kWireLeft, a, b);
  const bool left = a.x < b.x;
  switch (p.dir | q.dir) {
  case 1:
    return left ? stub : q.x - (p.x - stub);
  case 3:
    return left ? stub : q.x - Half(p.x, q.x);
  case 5:
  case 9:
    return left ? stub : q.x - p.x;
  default:
    return 0;
  }
}

/// length × p truncated toward zero; a fraction that is not a number gives
/// 0 and products beyond 32 bits stop at its limits.
int32_t Along(int32_t length, double p) {
  const double v = length * p;
  if (!(v == v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

bool Between(int32_t v, int32_t a, int32_t b) { return a <= b ? a <= v && v <= b : b <= v && v <= a; }

class ConnectionGraphicsImpl final : public ConnectionGraphics {
public:
  explicit ConnectionGraphicsImpl(const SizedDrawingTools &tools)
      : stub_(tools.GetUnit() / 2), arrows_(CreateArrowGraphics(tools.GetUnit() / 3)), tools_(tools),
        analogPen_(tools.GetLavenderPen()), digitalPen_(tools.GetRosePen()), analogPenHot_(tools.GetNavyPen()),
        digitalPenHot_(tools.GetMaroonPen()), analogBrush_(tools.GetLavenderBrush()),
        digitalBrush_(tools.GetRoseBrush()), analogBrushHot_(tools.GetNavyBrush()),
        digitalBrushHot_(tools.GetMaroonBrush()) {}

  void Draw(DrawContext *hdc, uint8_t analog, WirePoint start, WirePoint end, uint8_t highlighted, uint8_t arrow,
            uint8_t manual, const QRect *within) const override {
    if (!hdc)
      return;
    if (analog)
      hdc->selectobject(highlighted ? analogPenHot_ : analogPen_);
    else
      hdc->selectobject(highlighted ? digitalPenHot_ : digitalPen_);
    if (manual)
      end = Moved(end, tools_.ScaleX(1000));
    ContextPath path(*hdc, within, tools_.GetThickWidth() + 2);
    RouteWire(start, end, stub_, path);
    if (!arrow || manual)
      return;
    hdc->selectobject(GetGlobalGraphics()->GetNullPen());
    if (analog)
      hdc->selectobject(highlighted ? analogBrushHot_ : analogBrush_);
    else
      hdc->selectobject(highlighted ? digitalBrushHot_ : digitalBrush_);
    // The head, a third of the unit, around its point; left out when it
    // cannot reach into within.
    const auto head = [&](int32_t kind, int32_t x, int32_t y) {
      const int32_t m = 2 * (tools_.GetUnit() / 3) + 2;
      if (within && !QRect(x - m, y - m, 2 * m + 1, 2 * m + 1).intersects(*within))
        return;
      arrows_->Draw(hdc, kind, x, y);
    };
    switch (end.dir) {
    case kWireLeft:
      head(5, end.x + tools_.ScaleX(400), end.y);
      break;
    case kWireRight:
      head(6, end.x - tools_.ScaleX(400), end.y);
      break;
    case kWireDown:
      head(7, end.x, end.y - tools_.ScaleY(300));
      break;
    case kWireUp:
      head(8, end.x, end.y + tools_.ScaleY(300));
      break;
    default:
      break;
    }
  }

  void DrawPick(DrawContext *hdc, WirePoint start, WirePoint end, ColorRef colour,
                const QRect *within) const override {
    if (!hdc)
      return;
    auto *pen = new DrawPen(kPsSolid, tools_.GetThickWidth(), colour);
    DrawPen *before = hdc->selectobject(pen);
    ContextPath path(*hdc, within, tools_.GetThickWidth() + 2);
    RouteWire(start, end, stub_, path);
    hdc->selectobject(before);
    DeleteObject(pen);
  }

  int32_t SegmentLength(WirePoint start, WirePoint end, int32_t segment) const override {
    if (segment == 1)
      return end.x - start.x;
    if (segment == 2)
      return FirstRun(start, end, stub_);
    return LastRun(start, end, stub_);
  }

  int32_t SegmentAt(WirePoint start, WirePoint end, int32_t x, int32_t y) const override {
    const int32_t t = tools_.GetThickWidth();
    if (start.dir == kWireRight) {
      const int32_t top = start.y - t / 2;
      if (y >= top && y <= top + t && Between(x, start.x, start.x + FirstRun(start, end, stub_)))
        return 2;
    }
    if (end.dir == kWireLeft) {
      const int32_t top = end.y - t / 2;
      if (y >= top && y <= top + t && Between(x, end.x - LastRun(start, end, stub_), end.x))
        return 3;
    }
    return 0;
  }

  std::vector<QRect> Area(WirePoint start, WirePoint end, uint8_t manual) const override {
    if (manual)
      end = Moved(end, tools_.ScaleX(1000));
    // The pens are at most the thick width; the head (of a third of the
    // unit) reaches less than twice that around a point the scaled 400 (300
    // down or up) off the end.
    const int32_t head = 2 * (tools_.GetUnit() / 3) + std::max(tools_.ScaleX(400), tools_.ScaleY(300));
    AreaPath path(tools_.GetThickWidth() + head + 2);
    RouteWire(start, end, stub_, path);
    return std::move(path.Area());
  }

private:
  int32_t stub_;
  RefHolder<ArrowGraphics> arrows_;
  const SizedDrawingTools &tools_;
  DrawPen *analogPen_;
  DrawPen *digitalPen_;
  DrawPen *analogPenHot_;
  DrawPen *digitalPenHot_;
  DrawBrush *analogBrush_;
  DrawBrush *digitalBrush_;
  DrawBrush *analogBrushHot_;
  DrawBrush *digitalBrushHot_;
};

} // namespace

int32_t RouteWire(WirePoint p, WirePoint q, int32_t stub, WirePath &path) {
  if (!IsOneDir(p.dir) || !IsOneDir(q.dir))
    return 0;
  // Each step either ends the route with a polyline or takes one stub; the
  // end with the stub becomes the first end of the next step.
  for (int32_t stubs = 0; stubs <= kMaxWireStubs; ++stubs) {
    const RouteRow *row = RowOf(p.dir | q.dir);
    if (!row)
      return 0;
    WirePoint a, b;
    PickEnds(p, q, row->dirOfA, a, b);
    const bool left = a.x < b.x, above = b.y < a.y;
    const RouteStep step = row->steps[(left ? 2 : 0) + (above ? 1 : 0)];
    switch (step.act) {
    case RouteAct::kMidX: {
      const int32_t midX = Half(p.x, q.x);
      path.MoveTo(a.x, a.y);
      path.LineTo(midX, a.y);
      path.LineTo(midX, b.y);
      path.LineTo(b.x, b.y);
      return stubs;
    }
    case RouteAct::kBend:
      path.MoveTo(a.x, a.y);
      path.LineTo(a.x, b.y);
      path.LineTo(b.x, b.y);
      return stubs;
    case RouteAct::kMidY: {
      const int32_t midY = Half(p.y, q.y);
      path.MoveTo(a.x, a.y);
      path.LineTo(a.x, midY);
      path.LineTo(b.x, midY);
      path.LineTo(b.x, b.y);
      return stubs;
    }
    case RouteAct::kStubA:
    case RouteAct::kStubB: {
      if (stubs == kMaxWireStubs)
        return -1;
      const WirePoint from = step.act == RouteAct::kStubA ? a : b;
      WirePoint to = Moved(from, stub);
      to.dir = step.turn;
      path.MoveTo(from.x, from.y);
      path.LineTo(to.x, to.y);
      q = step.act == RouteAct::kStubA ? b : a;
      p = to;
      break;
    }
    case RouteAct::kNone:
      return 0;
    }
  }
  return -1;
}

WirePoint WirePointOnBlock(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t side, double p) {
  switch (side) {
  case kWireLeft:
    return {side, x0, y0 + Along(h, p)};
  case kWireRight:
    return {side, x0 + w, y0 + Along(h, p)};
  case kWireDown:
    return {side, x0 + Along(w, p), y0 + h};
  case kWireUp:
    return {side, x0 + Along(w, p), y0};
  default:
    return {0, x0, y0};
  }
}

WirePoint StubEndOf(const WirePoint &start, const SizedDrawingTools &tools) {
  return {kWireLeft, start.x + tools.ScaleX(3200), start.y};
}

std::unique_ptr<ConnectionGraphics> CreateConnectionGraphics(const SizedDrawingTools &tools) {
  return std::make_unique<ConnectionGraphicsImpl>(tools);
}
