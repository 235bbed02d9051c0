// The LEDs: the lamp's three looks at three scales over a striped page, the
// renders an unchanged value saves, the hit areas, the small LED's cross
// beyond its reported width, and the resources shared per scale.
#include "graphics/GrLED.h"
#include "graphics/ValueObjectsTestKit.h"

#include <limits>

namespace {

struct LampCase {
  float value;
  int32_t inner; ///< palette entry at the lamp's centre
};
const LampCase kLampCases[] = {{kGrBlankValue, 3}, {0, 16}, {1, 14}};

TEST(GrLEDTest, LampLooksAtEachScaleOverAStripedPage) {
  for (int32_t scale : {700, 1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    std::unique_ptr<GrLED> led(CreateGrLED("Fan Status", tools.get()));
    const int32_t w = led->GetWidth(), h = led->GetHeight();
    EXPECT_EQ(w, tools->ScaleX(24500));
    EXPECT_EQ(h, tools->ScaleY(4300));
    // The lamp button's centre.
    const int32_t cx = (tools->ScaleX(15000) + tools->ScaleX(22000)) / 2;
    const int32_t cy = (tools->ScaleY(900) + tools->ScaleY(3400)) / 2;
    for (const auto &c : kLampCases) {
      StripedPage page(w + 20, h + 20);
      led->Draw(&page.dc, 10, 10, c.value, false, false);
      EXPECT_EQ(LampLookAt(page.At(10 + cx, 10 + cy)), c.inner)
          << scale << " " << c.value << " " << Rgb{page.At(10 + cx, 10 + cy)};
      EXPECT_TRUE(page.UntouchedOutside(QRect(10, 10, w, h))) << scale;
      // Outside the rounded corners the page shows through; the body's
      // middle is painted.
      EXPECT_TRUE(page.Untouched(10, 10) && page.Untouched(10 + w - 1, 10 + h - 1)) << scale;
      EXPECT_FALSE(page.Untouched(10 + w / 4, 10 + h - 3)) << scale;
    }
  }
}

TEST(GrLEDTest, OnlyAChangedValueRendersTheLamp) {
  auto tools = ToolsOfScale(1000);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    float value;
    int32_t renders;
  } const steps[] = {{0, 1},    {0, 1},   {kGrBlankValue, 2}, {kGrBlankValue, 2}, {-5e36f, 3},
                     {-1e36f, 4}, {1, 5}, {1, 5},             {nan, 6},           {nan, 7},
                     {7, 8},      {0, 9}};
  std::unique_ptr<GrLED> led(CreateGrLED("x", tools.get()));
  std::unique_ptr<GrQNLED> small(CreateGrQNLED("x", tools.get()));
  // A new LED rendered its off state once, when it was made.
  EXPECT_EQ(led->GetRenderCount(), 1);
  EXPECT_EQ(small->GetRenderCount(), 1);
  StripedPage page(300, 60);
  for (const auto &s : steps) {
    led->Draw(&page.dc, 0, 0, s.value, false, false);
    small->Draw(&page.dc, 260, 0, s.value, false, false);
    EXPECT_EQ(led->GetRenderCount(), s.renders) << s.value;
    EXPECT_EQ(small->GetRenderCount(), s.renders) << s.value;
  }
  // Values at or below the blank limit are grey, NaN is on.
  const int32_t cx = 185, cy = 21;
  const int32_t sx = 260 + 10, sy = 8;
  const struct {
    float value;
    int32_t inner;
  } looks[] = {{-1e36f, 3}, {-2e36f, 3}, {-9.9e35f, 14}, {nan, 14}, {0, 16}};
  for (const auto &l : looks) {
    led->Draw(&page.dc, 0, 0, l.value, false, false);
    small->Draw(&page.dc, 260, 0, l.value, false, false);
    EXPECT_EQ(LampLookAt(page.At(cx, cy)), l.inner) << l.value << " " << Rgb{page.At(cx, cy)};
    EXPECT_EQ(LampLookAt(page.At(sx, sy)), l.inner) << l.value << " " << Rgb{page.At(sx, sy)};
  }
}

TEST(GrLEDTest, HitAreasAndFrames) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrLED> led(CreateGrLED("Pump", tools.get()));
  ASSERT_EQ(led->GetWidth(), 245);
  ASSERT_EQ(led->GetHeight(), 43);
  // The label is the left half; the button (150, 9, 220, 34).
  const struct {
    int32_t x, y;
    bool label, button;
  } points[] = {{0, 0, true, false},     {121, 42, true, false},  {122, 0, false, false}, {0, 43, false, false},
                {150, 9, false, true},   {219, 33, false, true},  {220, 20, false, false},
                {180, 34, false, false}, {149, 20, false, false}, {180, 8, false, false}};
  for (const auto &p : points) {
    EXPECT_EQ(led->HitLabel(p.x, p.y), p.label) << p.x << "," << p.y;
    EXPECT_EQ(led->HitButton(p.x, p.y), p.button) << p.x << "," << p.y;
  }
  // Selected: the tools' red pen two pixels outside; highlighted: the dark
  // red pen just inside the body.
  StripedPage page(285, 83);
  led->Draw(&page.dc, 20, 20, 1, false, true);
  EXPECT_EQ(page.At(18, 40), StdColorRef(9));
  EXPECT_TRUE(page.Untouched(16, 40));
  led->Draw(&page.dc, 20, 20, 1, true, false);
  EXPECT_EQ(page.At(20 + 120, 22), RGBRef(80, 0, 0));
  // Erasing clears the body with the brush, the page outside stays.
  DrawBrush white(RGBRef(255, 255, 255));
  led->Erase(&page.dc, 20, 20, &white);
  EXPECT_EQ(page.At(20 + 120, 20 + 20), RGBRef(255, 255, 255));
  EXPECT_EQ(page.At(20 + 185, 20 + 21), RGBRef(255, 255, 255));
  EXPECT_TRUE(page.UntouchedOutside(QRect(16, 16, 253, 51)));
}

TEST(GrQNLEDTest, CrossBeyondTheReportedWidthIsDrawnAndErased) {
  for (int32_t scale : {700, 1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    std::unique_ptr<GrQNLED> led(CreateGrQNLED("DO 1", tools.get()));
    EXPECT_EQ(led->GetWidth(), tools->ScaleX(3000) - tools->ScaleX(1000));
    EXPECT_EQ(led->GetHeight(), tools->ScaleY(1375));
    const int32_t full = tools->ScaleX(3000), h = led->GetHeight();
    StripedPage page(full + 20, h + 20);
    led->Draw(&page.dc, 10, 10, 1, false, false);
    // A pixel on the cross's falling diagonal, right of the reported width.
    const int32_t l = tools->ScaleX(2200), t = 0, r = tools->ScaleX(2900);
    const int32_t m = (r - l) / 2;
    EXPECT_EQ(page.At(10 + l + m, 10 + t + m), StdColorRef(17)) << scale;
    EXPECT_GE(l + m, led->GetWidth());
    // The lamp's centre is on; the corner above the lamp shows the page.
    const int32_t cy = (tools->ScaleX(375) + h) / 2;
    EXPECT_EQ(LampLookAt(page.At(10 + tools->ScaleX(1000), 10 + cy)), 14) << scale;
    EXPECT_TRUE(page.Untouched(10, 10)) << scale;
    EXPECT_TRUE(page.UntouchedOutside(QRect(10, 10, full, h))) << scale;
    DrawBrush white(RGBRef(255, 255, 255));
    led->Erase(&page.dc, 10, 10, &white);
    EXPECT_EQ(page.At(10 + l + m, 10 + t + m), RGBRef(255, 255, 255)) << scale;
  }
}

TEST(GrQNLEDTest, HitAreasAndFrames) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrQNLED> led(CreateGrQNLED("x", tools.get()));
  // Body (0, 4, 20, 14) at 1000 (375 rounds to 4); cross (22, 0, 29, 7).
  const struct {
    int32_t x, y;
    bool body, cross;
  } points[] = {{0, 4, true, false},    {19, 13, true, false},  {20, 10, false, false}, {0, 3, false, false},
                {10, 14, false, false}, {22, 0, false, true},   {28, 6, false, true},   {29, 3, false, false},
                {25, 7, false, false}};
  for (const auto &p : points) {
    EXPECT_EQ(led->HitBody(p.x, p.y), p.body) << p.x << "," << p.y;
    EXPECT_EQ(led->HitCross(p.x, p.y), p.cross) << p.x << "," << p.y;
  }
  StripedPage page(70, 50);
  led->Draw(&page.dc, 20, 20, 0, true, true);
  // Highlight: the maroon pen on the lamp's outline; selected: the palette
  // red pen two pixels outside the reported size.
  EXPECT_EQ(page.At(20 + 10, 20 + 4), StdColorRef(8));
  EXPECT_EQ(page.At(18, 25), StdColorRef(9));
  EXPECT_EQ(page.At(20 + 20 + 1, 25), StdColorRef(9));
}

TEST(GrLEDTest, ResourcesAreSharedPerScale) {
  auto tools1000 = ToolsOfScale(1000);
  auto tools1200 = ToolsOfScale(1200);
  std::unique_ptr<GrLED> a(CreateGrLED("a", tools1000.get()));
  std::unique_ptr<GrLED> b(CreateGrLED("b", tools1000.get()));
  std::unique_ptr<GrQNLED> qa(CreateGrQNLED("a", tools1000.get()));
  std::unique_ptr<GrQNLED> qb(CreateGrQNLED("b", tools1000.get()));
  EXPECT_EQ(a->SharedResources(), b->SharedResources());
  EXPECT_EQ(qa->SharedResources(), qb->SharedResources());
  StripedPage before(260, 50);
  a->Draw(&before.dc, 5, 5, 1, false, false);
  std::unique_ptr<GrLED> c(CreateGrLED("c", tools1200.get()));
  std::unique_ptr<GrQNLED> qc(CreateGrQNLED("c", tools1200.get()));
  EXPECT_NE(c->SharedResources(), a->SharedResources());
  EXPECT_NE(qc->SharedResources(), qa->SharedResources());
  EXPECT_EQ(c->GetWidth(), tools1200->ScaleX(24500));
  // Back at the first scale the slot builds a new set; the old objects keep
  // theirs and draw as before.
  std::unique_ptr<GrLED> d(CreateGrLED("d", tools1000.get()));
  EXPECT_NE(d->SharedResources(), a->SharedResources());
  EXPECT_NE(d->SharedResources(), c->SharedResources());
  StripedPage after(260, 50);
  a->Draw(&after.dc, 5, 5, 1, false, false);
  EXPECT_EQ(before.image, after.image);
}

} // namespace
