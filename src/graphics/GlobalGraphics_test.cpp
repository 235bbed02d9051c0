/*
 * Checks the shared drawing functions pixel by pixel and the sharing of size-keyed resource sets.
 * Small pictures are painted on a blue image, turned into rows of letters and compared with the
 * rows written in a table; gradients and fonts are checked by value. The sharing test uses a small
 * lamp object whose resources count their own construction. That counter and the lamp slot outlive
 * a single test, so the test resets both before it starts and empties the slot at the end.
 */
#include "graphics/GlobalGraphics.h"

#include "forms/testkit/FormHarness.h"
#include "graphics/SizedRes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 16;
// Must equal the blue the table test fills its image with, and no drawing in the table may use it,
// or painted pixels would read as untouched ones.
constexpr ColorRef kBack = RGBRef(0, 0, 255);

/// The image as rows of letters from the legend ('?' for other colours,
/// '.' for the background), trailing background cut off.
std::vector<std::string> Letters(const QImage &image, const std::map<ColorRef, char> &legend) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string line;
    for (int x = 0; x < image.width(); ++x) {
      // Image pixels hold red in the high byte while a ColorRef is a different type, so they are
      // converted before the lookup.
      const ColorRef c = RefOfRgb(image.pixel(x, y));
      const auto it = legend.find(c);
      line += c == kBack ? '.' : it == legend.end() ? '?' : it->second;
    }
    // For a row of background only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of('.') + 1);
    rows.push_back(line);
  }
  // Only empty rows at the end go; those at the top stay as empty strings, so a row's position in
  // the list is still its y. An untouched image gives an empty list.
  while (!rows.empty() && rows.back().empty())
    rows.pop_back();
  return rows;
}

// The seven greys are the bevel pens, so a wrong ring order shows up as swapped letters; red and
// green serve the gradient and masked-copy cases.
const std::map<ColorRef, char> kBevelLegend = {
    {RGBRef(255, 255, 255), 'w'}, {RGBRef(240, 240, 240), 'a'}, {RGBRef(224, 224, 224), 'b'},
    {RGBRef(64, 64, 64), 'D'},    {RGBRef(128, 128, 128), 'M'}, {RGBRef(160, 160, 160), 'S'},
    {RGBRef(200, 200, 200), 'L'}, {RGBRef(255, 0, 0), 'r'},     {RGBRef(0, 255, 0), 'g'}};

struct Drawing {
  const char *name;
  std::function<void(DrawContext &)> draw;
  std::vector<std::string> pixels;
};

TEST(SharedDrawingTest, PrimitivesSetExactlyTheirPixels) {
  EnsureFormsApplication();
  const std::vector<Drawing> table = {
      {"raised bevel, n = 2: light rings left and top, dark ones right and bottom",
       [](DrawContext &dc) { EXPECT_EQ(DrawRaisedBevel(&dc, {2, 2, 14, 14}, 2), (GrRect{4, 4, 12, 12})); },
       {"", "", "..aaaaaaaaaaaaD", "..awwwwwwwwwwMD", "..aw........SMD", "..aw........SMD", "..aw........SMD",
        "..aw........SMD", "..aw........SMD", "..aw........SMD", "..aw........SMD", "..aw........SMD",
        "..awSSSSSSSSSMD", "..aMMMMMMMMMMMD", "..DDDDDDDDDDDDD"}},
      {"sunken bevel, n = 2: dark rings left and top",
       [](DrawContext &dc) { EXPECT_EQ(DrawSunkenBevel(&dc, {2, 2, 14, 14}, 2), (GrRect{5, 5, 12, 12})); },
       {"", "", "..SSSSSSSSSSSSw", "..SMMMMMMMMMMaw", "..SMDDDDDDDD.aw", "..SMD........aw", "..SMD........aw",
        "..SMD........aw", "..SMD........aw", "..SMD........aw", "..SMD........aw", "..SMD........aw",
        "..SM.........aw", "..Saaaaaaaaaaaw", "..wwwwwwwwwwwww"}},
      {"raised bevel, n = 0: one dark ring",
       [](DrawContext &dc) { DrawRaisedBevel(&dc, {1, 1, 4, 4}, 0); },
       {"", "....D", "....D", "....D", ".DDDD"}},
      {"diagonal gradient of one pixel is the from colour",
       [](DrawContext &dc) { FillDiagonalGradient(&dc, {3, 3, 4, 4}, GrColor(255, 0, 0), GrColor(0, 255, 0)); },
       {"", "", "", "...r"}},
      {"diagonal gradient of no width draws nothing",
       [](DrawContext &dc) { FillDiagonalGradient(&dc, {3, 3, 3, 9}, GrColor(255, 0, 0), GrColor(0, 255, 0)); },
       {}},
      {"diagonal gradient turned inside out draws nothing",
       [](DrawContext &dc) { FillDiagonalGradient(&dc, {5, 5, 2, 9}, GrColor(255, 0, 0), GrColor(0, 255, 0)); },
       {}},
      {"masked copy: the key colour leaves the target",
       [](DrawContext &dc) {
         // The green strip is six pixels wide and one high. The picture is placed at x = 1 with
         // red in its columns 1 and 2, so red lands on columns 2 and 3, and the key columns leave
         // green at 1 and 4.
         dc.fillrect(QRect(0, 0, 6, 1), RGBRef(0, 255, 0));
         GrMaskedImage picture(4, 3, RGBRef(192, 192, 192), [](DrawContext &p) {
           p.fillrect(QRect(1, 0, 2, 3), RGBRef(255, 0, 0));
         });
         picture.Draw(&dc, 1, 0);
       },
       {"ggrrgg", "..rr", "..rr"}},
  };
  for (const Drawing &d : table) {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    {
      // The inner block ends the context's life before the image is read.
      DrawContext dc(&image);
      d.draw(dc);
    }
    EXPECT_EQ(Letters(image, kBevelLegend), d.pixels) << d.name;
  }
}

TEST(SharedDrawingTest, DiagonalGradientStepsAlongTheAntiDiagonals) {
  EnsureFormsApplication();
  QImage image(kSide, kSide, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  FillDiagonalGradient(&dc, {2, 5, 6, 8}, GrColor(0, 0, 0), GrColor(240, 0, 0));
  // Six diagonals on 4 × 3: red 0, 40, ... 200, one step short of 240.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dc.pixel(2 + x, 5 + y), RGBRef(40 * (x + y), 0, 0)) << x << "," << y;
  EXPECT_EQ(dc.pixel(6, 5), RGBRef(255, 255, 255));
  EXPECT_EQ(dc.pixel(2, 8), RGBRef(255, 255, 255));
  // Falling channels and an origin.
  dc.setorigin(1, 1);
  // Three diagonals on 2 × 2: green drops by 66.67 each, giving 200, 133.33 and 66.67, and the
  // shift cuts the fractions to 133 and 66. Blue goes 100, 66, 33 in the same way.
  FillDiagonalGradient(&dc, {0, 0, 2, 2}, GrColor(0, 200, 100), GrColor(0, 0, 0));
  EXPECT_EQ(dc.pixel(0, 0), RGBRef(0, 200, 100));
  EXPECT_EQ(dc.pixel(1, 0), RGBRef(0, 133, 66));
  EXPECT_EQ(dc.pixel(1, 1), RGBRef(0, 66, 33));
  // A rectangle reaching far outside the image fills what shows.
  dc.setorigin(0, 0);
  // The rectangle has 200000 pixels a side, so this passes in reasonable time and memory only
  // because the fill is clipped to the image first.
  FillDiagonalGradient(&dc, {-100000, -100000, 100000, 100000}, GrColor(0, 0, 0), GrColor(0, 0, 0));
  EXPECT_EQ(dc.pixel(15, 15), RGBRef(0, 0, 0));
}

TEST(SharedDrawingTest, MakeFontTurnsAndCutsTheFace) {
  EnsureFormsApplication();
  std::unique_ptr<DrawFont> font(MakeFont("Arial", 12, true, true, 900));
  EXPECT_EQ(font->escapement, 900);
  EXPECT_EQ(font->font.weight(), QFont::Bold);
  EXPECT_TRUE(font->font.italic());
  EXPECT_LE(QFontMetrics(font->font).height(), 12);
  // Longer than the 32-byte name buffer, so 31 characters must survive beside the terminator.
  const std::string longFace(40, 'x');
  std::unique_ptr<DrawFont> cut(MakeFont(longFace.c_str(), 10, false, false, 0));
  EXPECT_EQ(cut->font.family().size(), 31);
  EXPECT_EQ(cut->font.weight(), QFont::Normal);
}

/// A resource set of the cache's kind, counting how many were built.
int builtSets = 0;
// Members are initialised in the order declared, and the picture's size and drawing function both
// use radius, so radius must stay declared before picture.
struct LampRes {
  explicit LampRes(const SizedDrawingTools &tools)
      : scale(tools.GetScale()), radius(tools.ScaleX(4000)),
        picture(2 * radius, 2 * radius, RGBRef(192, 192, 192), [this](DrawContext &dc) {
          // Without a pen the disc has no outline. What it does not cover keeps the key colour,
          // and so shows the target when drawn.
          dc.setpen(0, 1, kPsNull);
          dc.setbrush(RGBRef(200, 40, 40));
          dc.ellipse(0, 0, 2 * radius, 2 * radius);
        }) {
    ++builtSets;
  }
  int32_t scale;
  int32_t radius;
  GrMaskedImage picture;
};

SizedResSlot<LampRes> &LampSlot() {
  static SizedResSlot<LampRes> slot;
  return slot;
}

// Holds its own reference to the set it was built with, so a later change of the slot does not
// alter its size or picture.
class Lamp : public GrObject {
public:
  explicit Lamp(const SizedDrawingTools &tools)
      : res_(LampSlot().GetSizedRes(tools, [](const SizedDrawingTools &t) { return new LampRes(t); })) {
    width = height = 2 * res_->radius;
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y) const { res_->picture.Draw(dc, x, y); }
  const LampRes *Res() const { return res_.get(); }

private:
  RefHolder<LampRes> res_;
};

TEST(SharedDrawingTest, SizeKeyedSetsAreSharedPerScale) {
  EnsureFormsApplication();
  // Both are reset because the counts below are absolute: a set left in the slot at scale 300
  // would make the first count 0.
  builtSets = 0;
  LampSlot().Release();
  std::unique_ptr<SizedDrawingTools> small(CreatePageDrawingTools(nullptr, 300, 300, 1, 1, 1));
  std::unique_ptr<SizedDrawingTools> again(CreatePageDrawingTools(nullptr, 300, 400, 1, 1, 1));
  std::unique_ptr<SizedDrawingTools> large(CreatePageDrawingTools(nullptr, 500, 500, 1, 1, 1));
  auto first = std::make_unique<Lamp>(*small);
  Lamp second(*again);
  EXPECT_EQ(first->Res(), second.Res()) << "one scale, one set";
  EXPECT_EQ(builtSets, 1);
  const auto render = [](const Lamp &lamp) {
    QImage image(kSide * 3, kSide * 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    DrawContext dc(&image);
    lamp.Draw(&dc, 2, 2);
    return image;
  };
  const QImage before = render(*first);
  // Another scale replaces the set in the slot, but the old one lives on through the references
  // held by first and second.
  Lamp third(*large);
  EXPECT_NE(third.Res(), first->Res());
  EXPECT_EQ(third.Res()->scale, 500);
  EXPECT_EQ(builtSets, 2);
  EXPECT_EQ(render(*first), before) << "older objects keep their set and their picture";
  // The key colour shows the target; the lamp's own colour is exact.
  EXPECT_EQ(before.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(before.pixel(2 + 12, 2 + 12) & 0xFFFFFF, 0xC82828u);
  // Back at the first scale a new set is made, the slot holding one only.
  first.reset();
  // The lamp named second still holds a set for scale 300, yet the slot knows only its current
  // one, of scale 500, so a third set is built.
  Lamp fourth(*small);
  EXPECT_EQ(builtSets, 3);
  EXPECT_EQ(fourth.Res()->scale, 300);
  LampSlot().Release();
}

} // namespace
