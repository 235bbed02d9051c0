/*
 * Works out the outlines of eight arrow shapes from one size at construction, then draws them by
 * shifting the stored points. Shapes 1 to 4 are arrows with a shaft, 5 to 8 plain triangles, and 0
 * is empty but has a size. After construction the table is only read.
 */
#include "progeditor/ArrowGraphics.h"

#include "forms/DrawContext.h"

#include <QPoint>

#include <array>

namespace {

// Filled by position below, so height must stay before width.
struct ArrowShape {
  int32_t count = 0;
  std::array<QPoint, 7> points{};
  int32_t height = 0;
  int32_t width = 0;
};

class ArrowGraphicsImpl final : public ArrowGraphics {
public:
  explicit ArrowGraphicsImpl(int32_t s) {
    // Integer arithmetic truncating toward zero throughout.
    const int32_t a = (s - 1) / 2, b = 2 * a, c = 2 * a + 1;
    int32_t t = 2 * ((a - 1) / 3) + 1;
    if (t < 1)
      t = 1;
    // For s = 16: a = 7, c = 15, t = 5, f = 2, d = 19 and e = 26, so shape 1 is 26 wide and 15
    // high.
    const int32_t f = t / 2, d = a * 19 / 7, e = a + d;
    shapes_[0] = {0, {}, c, e};
    shapes_[1] = {7, {{{0, f}, {d, f}, {d, a}, {e, 0}, {d, -a}, {d, -f}, {0, -f}}}, c, e};
    shapes_[2] = {7, {{{0, 0}, {a, a}, {a, f}, {e, f}, {e, -f}, {a, -f}, {a, -a}}}, c, e};
    shapes_[3] = {7, {{{f, 0}, {f, d}, {a, d}, {0, e}, {-a, d}, {-f, d}, {-f, 0}}}, e, c};
    shapes_[4] = {7, {{{0, 0}, {a, a}, {f, a}, {f, e}, {-f, e}, {-f, a}, {-a, a}}}, e, c};
    shapes_[5] = {3, {{{0, 0}, {-a, -a}, {-a, a}}}, b, b};
    shapes_[6] = {3, {{{0, 0}, {a, a}, {a, -a}}}, b, b};
    shapes_[7] = {3, {{{0, 0}, {a, a}, {-a, a}}}, b, b};
    shapes_[8] = {3, {{{0, 0}, {-a, -a}, {a, -a}}}, b, b};
  }

  void Draw(DrawContext *hdc, int32_t shape, int32_t x, int32_t y) const override {
    // Shape 0 is valid for measuring but draws nothing.
    if (!hdc || shape < 1 || shape > 8)
      return;
    const ArrowShape &s = shapes_[static_cast<size_t>(shape)];
    std::array<QPoint, 7> moved;
    for (int32_t i = 0; i < s.count; ++i)
      moved[static_cast<size_t>(i)] = s.points[static_cast<size_t>(i)] + QPoint(x, y);
    hdc->polygon(moved.data(), s.count);
  }
  int32_t Width(int32_t shape) const override { return Valid(shape) ? shapes_[static_cast<size_t>(shape)].width : 0; }
  int32_t Height(int32_t shape) const override { return Valid(shape) ? shapes_[static_cast<size_t>(shape)].height : 0; }

private:
  static bool Valid(int32_t shape) { return shape >= 0 && shape <= 8; }
  std::array<ArrowShape, 9> shapes_;
};

} // namespace

RefHolder<ArrowGraphics> CreateArrowGraphics(int32_t s) { return RefHolder<ArrowGraphics>(new ArrowGraphicsImpl(s)); }
