// The tool tip's size and pointer in both forms, and what it paints; the
// info bubble's placement, wrapping and frame colours, read back from what
// it drew.
#include "graphics/GrToolTip.h"
#include "graphics/ValueObjectsTestKit.h"

#include <memory>
#include <string>

namespace {

/// Width and height of the text one line in the balloon's font (bold Arial,
/// or Small Fonts below 8 pixels).
QSize OneLineExtent(const std::string &text, int32_t fontHeight) {
  QImage image(4, 4, QImage::Format_RGB32);
  DrawContext dc(&image);
  std::unique_ptr<DrawFont> font(MakeFont(fontHeight >= 8 ? "Arial" : "Small Fonts", fontHeight, true, false, 0));
  dc.selectobject(font.get());
  return dc.textextent(text);
}

// Works the expected sizes out again from the measured text and the scaled margins, then compares
// them with both forms at several scales.
TEST(GrToolTipTest, SizeIsTheTextExtentPlusMarginsAndPointerOnEitherSide) {
  const std::string longText(300, 'w');
  const struct {
    int32_t scale;
    std::string text;
  } cases[] = {{1000, "Supply Air Temp"}, {400, "Supply Air Temp"}, {2500, "Pump 2 run hours"},
               {1000, ""},                {1000, longText}};
  for (const auto &c : cases) {
    auto tools = ToolsOfScale(c.scale);
    const int32_t m = tools->ScaleX(1000), t = tools->ScaleX(1500), s = t;
    // The 300-character case is longer than the limit, so size and text must both come from its
    // first 255 characters.
    const std::string held = c.text.substr(0, 255);
    const QSize extent = OneLineExtent(held, tools->ScaleX(3000));
    std::unique_ptr<GrToolTip> down(CreateGrToolTip(c.text.c_str(), true, tools.get(), tools->GetBackDC()));
    // One tip measures in the back context it is handed, the other gets null and falls back to
    // that same context; equal sizes show the two ways agree.
    std::unique_ptr<GrToolTip> up(CreateGrToolTip(c.text.c_str(), false, tools.get(), nullptr));
    EXPECT_EQ(down->GetText(), held);
    for (const GrToolTip *tip : {down.get(), up.get()}) {
      EXPECT_EQ(tip->GetWidth(), extent.width() + 2 * m) << c.scale << " " << c.text.size();
      EXPECT_EQ(tip->GetHeight(), extent.height() + m + t) << c.scale << " " << c.text.size();
    }
    const int32_t h = down->GetHeight();
    const std::array<QPoint, 3> bottom = {QPoint(s, h - 3), QPoint(s - t, h - 3 - t), QPoint(s + t, h - 3 - t)};
    const std::array<QPoint, 3> top = {QPoint(s, 0), QPoint(s + t, t), QPoint(s - t, t)};
    EXPECT_EQ(down->GetPointer(), bottom);
    EXPECT_EQ(up->GetPointer(), top);
  }
  // A null text is the empty one.
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrToolTip> none(CreateGrToolTip(nullptr, true, tools.get(), nullptr));
  EXPECT_STREQ(none->GetText(), "");
  EXPECT_EQ(CreateGrToolTip("x", true, nullptr, nullptr), nullptr);
}

TEST(GrToolTipTest, PaintsANavyBalloonWhiteTextAndOnlyThePointerDiffers) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrToolTip> down(CreateGrToolTip("Mixed air damper", true, tools.get(), nullptr));
  std::unique_ptr<GrToolTip> up(CreateGrToolTip("Mixed air damper", false, tools.get(), nullptr));
  const int32_t w = down->GetWidth(), h = down->GetHeight(), t = tools->ScaleX(1500);
  StripedPage a(w + 40, h + 40), b(w + 40, h + 40);
  down->Draw(&a.dc, 20, 20);
  up->Draw(&b.dc, 20, 20);
  // The pointer's tip lies at row h - 3, inside the height; one extra column is allowed at the
  // right.
  const QRect balloon(20, 20, w + 1, h);
  EXPECT_TRUE(a.UntouchedOutside(balloon));
  EXPECT_TRUE(b.UntouchedOutside(balloon));
  const ColorRef navy = StdColorRef(5), white = StdColorRef(1);
  // The body is navy, the text white inside it.
  EXPECT_EQ(a.At(20 + w - 2, 22), navy);
  EXPECT_FALSE(InkOf(a.image, QRect(20, 20, w, h - t), white).isEmpty());
  // The same ink rectangle in both forms shows that the side of the pointer does not move the
  // text.
  EXPECT_EQ(InkOf(a.image, QRect(20, 20, w, h - t), white), InkOf(b.image, QRect(20, 20, w, h - t), white));
  // Below the body only the bottom pointer reaches; the top one lies in the
  // body's upper-left corner, where only it fills the rounding.
  EXPECT_EQ(a.At(20 + t, 20 + h - 5), navy);
  for (int32_t y = 20 + h - t + 1; y < 20 + h; ++y)
    for (int32_t x = 20; x <= 20 + w; ++x)
      ASSERT_TRUE(b.Untouched(x, y)) << x << "," << y;
  EXPECT_EQ(b.At(20 + t, 20), navy);
  EXPECT_TRUE(a.Untouched(20, 20));
  // The state of the target is put back.
  EXPECT_EQ(a.dc.settextcolor(0), ColorRef{0});
  EXPECT_EQ(a.dc.setbkmode(kBkOpaque), kBkOpaque);
}

TEST(GrInfoBubbleTest, StandsAboveThePointInsideThePageTopAndRightEdge) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrInfoBubble> bubble(CreateGrToolInfoBubble("Reg #: 12", 8, tools.get(), nullptr));
  const int32_t w = bubble->GetWidth(), h = bubble->GetHeight(), lift = tools->ScaleX(1500);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const int32_t maxLeft = tools->GetPageWidth() - w;
  // The second case is the exact limit: y = h + lift gives a top of 0, and one less would give -1,
  // which is held at 0. Across the page maxLeft is the same kind of limit, with maxLeft + 1 pulled
  // back by one.
  const struct {
    int32_t x, y;
    int32_t left, top;
  } cases[] = {
      {100, 400, 100, 400 - h - lift},
      {100, h + lift, 100, 0},
      {100, h + lift - 1, 100, 0}, // nearer the top than its height and the lift
      {100, 0, 100, 0},
      {maxLeft, 300, maxLeft, 300 - h - lift},
      {maxLeft + 1, 300, maxLeft, 300 - h - lift},
      {5000, 300, maxLeft, 300 - h - lift},
      {-40, 300, -40, 300 - h - lift}, // a negative x is kept
  };
  const int32_t d = tools->ScaleX(1000);
  for (const auto &c : cases) {
    EXPECT_EQ(bubble->TextRectAt(c.x, c.y), (GrRect{c.left, c.top, c.left + w, c.top + h})) << c.x << "," << c.y;
    // The body follows the held text area, so with the text at row 0 it is expected to start at
    // -d, above the page.
    EXPECT_EQ(bubble->BodyRectAt(c.x, c.y), (GrRect{c.left - d, c.top - d, c.left + w + d, c.top + h + d}));
  }
}

TEST(GrInfoBubbleTest, ALongTextWrapsAndTheBubbleGrowsInHeight) {
  auto tools = ToolsOfScale(1000);
  const int32_t wrap = tools->ScaleX(35000);
  // The newline forces a first break and the sentence after it has to wrap, which is why at least
  // three lines' height is expected.
  const std::string longText =
      "Reg #: 40\nOutdoor air reset of the heating water supply temperature, limited by the boiler's low fire "
      "setting and the night setback schedule";
  std::unique_ptr<GrInfoBubble> shortOne(CreateGrToolInfoBubble("Reg #: 40", 5, tools.get(), nullptr));
  std::unique_ptr<GrInfoBubble> longOne(CreateGrToolInfoBubble(longText.c_str(), 5, tools.get(), nullptr));
  EXPECT_LT(shortOne->GetWidth(), wrap);
  EXPECT_LE(longOne->GetWidth(), wrap);
  // The width is that of the widest line, not the wrap width itself; wrapping at blanks should
  // still fill over three quarters of it.
  EXPECT_GT(longOne->GetWidth(), wrap * 3 / 4);
  EXPECT_GE(longOne->GetHeight(), 3 * shortOne->GetHeight());
  // Cut to 255 characters.
  const std::string huge(400, 'x');
  std::unique_ptr<GrInfoBubble> cut(CreateGrToolInfoBubble(huge.c_str(), 5, tools.get(), nullptr));
  EXPECT_EQ(std::string(cut->GetText()), huge.substr(0, 255));
  // A word longer than the wrap width widens the bubble.
  EXPECT_GT(cut->GetWidth(), wrap);
}

TEST(GrInfoBubbleTest, FrameColoursByIndexAsDrawn) {
  auto tools = ToolsOfScale(1000);
  // Entries 5 and 8 have outer colours of their own, 2 and 12 take the common one, and -7 and 99
  // are brought to 0 and 19.
  const struct {
    int32_t index;
    GrColor outer, inner;
  } cases[] = {
      {5, GrColor(120, 120, 185), StdColor(5)}, {8, GrColor(185, 120, 120), StdColor(8)},
      {2, StdColor(3), StdColor(2)},            {12, StdColor(3), StdColor(12)},
      {-7, StdColor(3), StdColor(0)},           {99, StdColor(3), StdColor(19)},
  };
  for (const auto &c : cases) {
    std::unique_ptr<GrInfoBubble> bubble(CreateGrToolInfoBubble("Reg #: 7", c.index, tools.get(), nullptr));
    EXPECT_EQ(bubble->GetOuterColor().ToColorRef(), c.outer.ToColorRef()) << c.index;
    EXPECT_EQ(bubble->GetInnerColor().ToColorRef(), c.inner.ToColorRef()) << c.index;
    StripedPage page(400, 200);
    bubble->Draw(&page.dc, 60, 150);
    const GrRect body = bubble->BodyRectAt(60, 150);
    const int32_t midX = (body.left + body.right) / 2, midY = (body.top + body.bottom) / 2;
    // The middle of the top row is on the frame's outer edge; a tolerance of 8 leaves room for the
    // gradient.
    EXPECT_TRUE(ColorNear(page.At(midX, body.top), c.outer.ToColorRef(), 8))
        << c.index << " " << Rgb{page.At(midX, body.top)};
    // The frame is drawn X(800) wide and the text begins X(1000) in, so a point X(900) from the
    // left is past the gradient and still before the text.
    EXPECT_TRUE(ColorNear(page.At(body.left + tools->ScaleX(900), midY), c.inner.ToColorRef(), 8))
        << c.index << " " << Rgb{page.At(body.left + tools->ScaleX(900), midY)};
    // QRect takes these corners as inclusive, so this allows one column and one row past the
    // body's exclusive right and bottom.
    EXPECT_TRUE(page.UntouchedOutside(QRect(QPoint(body.left, body.top), QPoint(body.right, body.bottom))));
    EXPECT_FALSE(InkOf(page.image, QRect(QPoint(body.left, body.top), QPoint(body.right, body.bottom)),
                       StdColorRef(1))
                     .isEmpty());
  }
}

} // namespace
