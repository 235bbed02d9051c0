#include "progeditor/ConnectionGraphics.h"

#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/ArrowGraphics.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>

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

/// The pixels a wide solid pen with round caps (as a context strokes a line
/// of width 3 or more) puts on a horizontal or vertical run, taken once per
/// width and row order from runs the painter strokes: per row near each end
/// the span it covers, relative to that end, and the body's span between.
/// A run drawn as these few rectangle fills has the very pixels of the
/// stroke at a fraction of its cost: the stroker makes and fills a polygon
/// with curved caps per run, and on a 16-bit image (the pick buffer) the
/// raster engine hands the fill of a long run out to its worker threads,
/// which costs far more than the fill itself. A shape that does not come
/// out as expected (spans that are not one interval a row, ends that reach
/// beyond the reach) is left unused and the runs are stroked.
class WireRunShapes {
public:
  WireRunShapes(int32_t width, bool bottomUp) : reach_(width + 4) {
    for (int32_t d = 0; d < 4; ++d)
      valid_ = valid_ && Take(width, bottomUp, d);
  }
  /// Fills the run from a to b with the painter's pen colour, in the
  /// painter's current (area) coordinates; false, with nothing drawn, for a
  /// run that is not horizontal or vertical or too short for the shapes.
  bool Fill(QPainter &painter, QPoint a, QPoint b) const {
    if (!valid_)
      return false;
    const int32_t d = a.x() == b.x() ? (a.y() < b.y() ? 0 : 1) : a.y() == b.y() ? (a.x() < b.x() ? 2 : 3) : -1;
    if (d < 0)
      return false;
    const int64_t length = d < 2 ? std::abs(int64_t{b.y()} - a.y()) : std::abs(int64_t{b.x()} - a.x());
    if (length < 2 * reach_ + 2)
      return false;
    const Shape &shape = shapes_[static_cast<size_t>(d)];
    const QColor colour = painter.pen().color();
    if (d < 2) {
      const int32_t top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
      for (const QRect &r : shape.first)
        painter.fillRect(r.translated(a.x(), top), colour);
      painter.fillRect(QRect(QPoint(a.x() + shape.bodyLeft, top + reach_),
                             QPoint(a.x() + shape.bodyRight, bottom - reach_)),
                       colour);
      for (const QRect &r : shape.second)
        painter.fillRect(r.translated(a.x(), bottom), colour);
    } else {
      const int32_t left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
      for (const Row &row : shape.rows)
        painter.fillRect(QRect(QPoint(left + row.left, a.y() + row.top), QPoint(right + row.right, a.y() + row.bottom)),
                         colour);
    }
    return true;
  }
  /// Whether the context draws its lines as the shapes know them: a solid
  /// pen of the width with round caps, no antialiasing, and a transform that
  /// only moves and flips rows. A pen of width 2 is left to the stroker:
  /// its filled runs did not all come out as its strokes.
  static bool Fits(DrawContext &hdc, int32_t width, bool &bottomUp) {
    QPainter &p = hdc.painter();
    if (!p.isActive() || p.testRenderHint(QPainter::Antialiasing))
      return false;
    const QPen &pen = p.pen();
    if (pen.style() != Qt::SolidLine || pen.isCosmetic() || pen.width() != width || width < 3 ||
        pen.capStyle() != Qt::RoundCap || pen.brush().style() != Qt::SolidPattern)
      return false;
    const QTransform t = p.worldTransform();
    if (t.type() > QTransform::TxScale || t.m11() != 1 || (t.m22() != 1 && t.m22() != -1) ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
      return false;
    bottomUp = t.m22() < 0;
    return true;
  }

private:
  /// A horizontal run's row: its span from left + left to right + right.
  struct Row {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
  };
  struct Shape {
    /// Vertical runs: the rectangles near the upper end (relative to its
    /// x and y), those near the lower end, and the body's span.
    std::vector<QRect> first, second;
    int32_t bodyLeft = 0, bodyRight = -1;
    /// Horizontal runs: the rows, alike ones joined.
    std::vector<Row> rows;
  };

  /// Strokes a run of direction d (down, up, right, left) and reads its
  /// pixels back.
  bool Take(int32_t width, bool bottomUp, int32_t d) {
    const int32_t length = 4 * reach_ + 8, margin = 2 * reach_ + 4, side = length + 2 * margin;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(0);
    {
      DrawContext dc(&image, nullptr, bottomUp);
      dc.setpen(RGBRef(255, 255, 255), width, kPsSolid);
      const QPoint a(margin, margin), b = d < 2 ? QPoint(margin, margin + length) : QPoint(margin + length, margin);
      if (d % 2 == 0)
        dc.line(a.x(), a.y(), b.x(), b.y());
      else
        dc.line(b.x(), b.y(), a.x(), a.y());
    }
    // Each caller row: its span, one interval or none.
    std::vector<std::pair<int32_t, int32_t>> spans(static_cast<size_t>(side), {0, -1});
    for (int32_t y = 0; y < side; ++y) {
      const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(bottomUp ? side - 1 - y : y));
      int32_t first = -1, last = -1, count = 0;
      for (int32_t x = 0; x < side; ++x)
        if (line[x] & 0xFFFFFF) {
          if (first < 0)
            first = x;
          last = x;
          ++count;
        }
      if (count && count != last - first + 1)
        return false;
      if (count)
        spans[static_cast<size_t>(y)] = {first, last};
    }
    Shape &shape = shapes_[static_cast<size_t>(d)];
    const auto empty = [&spans](int32_t y) { return spans[static_cast<size_t>(y)].second < 0; };
    if (d < 2) {
      const int32_t top = margin, bottom = margin + length;
      const auto body = spans[static_cast<size_t>(top + length / 2)];
      if (body.second < 0)
        return false;
      shape.bodyLeft = body.first - margin;
      shape.bodyRight = body.second - margin;
      for (int32_t y = 0; y < side; ++y) {
        const auto s = spans[static_cast<size_t>(y)];
        if (y >= top + reach_ && y <= bottom - reach_) {
          if (s != body)
            return false;
          continue;
        }
        if (s.second < 0)
          continue;
        const bool upper = y < top + reach_;
        if (upper ? y < top - reach_ : y > bottom + reach_)
          return false;
        std::vector<QRect> &to = upper ? shape.first : shape.second;
        const QRect r(QPoint(s.first - margin, y - (upper ? top : bottom)),
                      QPoint(s.second - margin, y - (upper ? top : bottom)));
        if (!to.empty() && to.back().left() == r.left() && to.back().right() == r.right() &&
            to.back().bottom() + 1 == r.top())
          to.back().setBottom(r.bottom());
        else
          to.push_back(r);
      }
      return true;
    }
    const int32_t left = margin, right = margin + length;
    for (int32_t y = 0; y < side; ++y) {
      if (empty(y))
        continue;
      const auto s = spans[static_cast<size_t>(y)];
      if (y < margin - reach_ || y > margin + reach_ || s.first < left - reach_ || s.first >= left + reach_ ||
          s.second <= right - reach_ || s.second > right + reach_)
        return false;
      const Row row{y - margin, y - margin, s.first - left, s.second - right};
      if (!shape.rows.empty() && shape.rows.back().left == row.left && shape.rows.back().right == row.right &&
          shape.rows.back().bottom + 1 == row.top)
        shape.rows.back().bottom = row.bottom;
      else
        shape.rows.push_back(row);
    }
    return !shape.rows.empty();
  }

  int32_t reach_;
  bool valid_ = true;
  std::array<Shape, 4> shapes_;
};

/// Draws the path into a context with its current pen. Each run is a line
/// of its own, so a run whose pixels (within margin of it) stay outside
/// within can be left out without changing a pixel inside. With shapes, a
/// run they know is filled as its pixels instead of stroked.
class ContextPath final : public WirePath {
public:
  explicit ContextPath(DrawContext &hdc, const QRect *within = nullptr, int32_t margin = 0,
                       const WireRunShapes *shapes = nullptr)
      : hdc_(hdc), within_(within), margin_(margin), shapes_(shapes) {}
  void MoveTo(int32_t x, int32_t y) override {
    hdc_.moveto(x, y);
    at_ = QPoint(x, y);
  }
  void LineTo(int32_t x, int32_t y) override {
    const QPoint to(x, y);
    if (within_ &&
        !QRect(at_, to).normalized().adjusted(-margin_, -margin_, margin_ + 1, margin_ + 1).intersects(*within_))
      hdc_.moveto(x, y);
    else if (shapes_ && shapes_->Fill(hdc_.painter(), at_, to))
      hdc_.moveto(x, y);
    else
      hdc_.lineto(x, y);
    at_ = to;
  }

private:
  DrawContext &hdc_;
  const QRect *within_;
  int32_t margin_;
  const WireRunShapes *shapes_;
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
    ContextPath path(*hdc, within, tools_.GetThickWidth() + 2, ShapesFor(*hdc));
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
    ContextPath path(*hdc, within, tools_.GetThickWidth() + 2, ShapesFor(*hdc));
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
  /// The run shapes of the thick width for the context, when it draws
  /// lines as they know them.
  const WireRunShapes *ShapesFor(DrawContext &hdc) const {
    bool bottomUp = false;
    const int32_t width = tools_.GetThickWidth();
    if (!WireRunShapes::Fits(hdc, width, bottomUp))
      return nullptr;
    std::unique_ptr<WireRunShapes> &slot = shapes_[{width, bottomUp}];
    if (!slot)
      slot = std::make_unique<WireRunShapes>(width, bottomUp);
    return slot.get();
  }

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
  /// By width and whether the context's rows run bottom-up.
  mutable std::map<std::pair<int32_t, bool>, std::unique_ptr<WireRunShapes>> shapes_;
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
