// The numeric panel, the static text and the link button: the value text
// written over the panel, the texts' sizes, faces and frames, the link's
// hover, grip and new width, and the resources shared per scale.
#include "graphics/GrTextObjects.h"
#include "graphics/ValueObjectsTestKit.h"

#include <string>

namespace {

/// The numeric panel drawn with a text, beside the same panel drawn without
/// value text and the expected text written by hand where it belongs.
TEST(GrNumericTest, ValueTextIsTheTextABlankAndTheUnits) {
  for (int32_t scale : {700, 1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    std::unique_ptr<GrNumeric> numeric(CreateGrNumeric("degF", "Zone Temp", tools.get()));
    std::unique_ptr<GrNumeric> bare(CreateGrNumeric("", "Zone Temp", tools.get()));
    const int32_t w = numeric->GetWidth(), h = numeric->GetHeight();
    EXPECT_EQ(w, tools->ScaleX(15929));
    EXPECT_EQ(h, tools->ScaleX(8000));
    StripedPage drawn(w + 20, h + 20), expected(w + 20, h + 20), empty(w + 20, h + 20);
    numeric->Draw(&drawn.dc, 10, 10, 21.5f, "21.5", false, false);
    bare->Draw(&empty.dc, 10, 10, 0, "", false, false);
    bare->Draw(&expected.dc, 10, 10, 0, "", false, false);
    const int32_t fh = std::max(tools->ScaleX(3186), 4);
    std::unique_ptr<DrawFont> font(MakeFont(fh > 7 ? "Arial Black" : "Small Fonts", fh, false, false, 0));
    expected.dc.selectobject(font.get());
    expected.dc.settextcolor(StdColorRef(5));
    expected.dc.setbkmode(kBkTransparent);
    expected.dc.textout(10 + tools->ScaleX(2124), 10 + tools->ScaleY(3186), "21.5 degF");
    expected.dc.selectobject(StockBrush(kNullStock)); // lets go of the font
    EXPECT_EQ(drawn.image, expected.image) << scale;
    EXPECT_NE(drawn.image, empty.image) << scale;
    // The value text is written on the page, not through the panel's mask,
    // so a long one runs on past the right edge.
    EXPECT_TRUE(drawn.UntouchedOutside(QRect(10, 10, w + 10, h))) << scale;
    EXPECT_TRUE(empty.UntouchedOutside(QRect(10, 10, w, h))) << scale;
    EXPECT_TRUE(drawn.Untouched(10, 10) && drawn.Untouched(10 + w - 1, 10 + h - 1)) << scale;
    // The name strip is lavender, the value window white at its middle.
    EXPECT_TRUE(ColorNear(drawn.At(10 + w / 2, 10 + tools->ScaleX(3000)), StdColorRef(12), 24))
        << scale << " " << Rgb{drawn.At(10 + w / 2, 10 + tools->ScaleX(3000))};
    // Text and units that do not fit 256 characters write no value text.
    StripedPage overlong(w + 20, h + 20);
    numeric->Draw(&overlong.dc, 10, 10, 0, std::string(252, '8').c_str(), false, false);
    EXPECT_EQ(overlong.image, empty.image) << scale;
    StripedPage fits(w + 20, h + 20);
    numeric->Draw(&fits.dc, 10, 10, 0, std::string(250, '8').c_str(), false, false);
    EXPECT_NE(fits.image, empty.image) << scale;
  }
}

TEST(GrNumericTest, LabelStripFramesAndSharing) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrNumeric> numeric(CreateGrNumeric("%", "Valve", tools.get()));
  const int32_t w = numeric->GetWidth(), strip = tools->ScaleX(3500);
  const struct {
    int32_t x, y;
    bool label;
  } points[] = {{0, 0, true}, {w - 1, strip - 1, true}, {0, strip, false}, {w, 0, false}, {-1, 0, false}};
  for (const auto &p : points)
    EXPECT_EQ(numeric->HitLabel(p.x, p.y), p.label) << p.x << "," << p.y;
  StripedPage page(w + 40, numeric->GetHeight() + 40);
  numeric->Draw(&page.dc, 20, 20, 0, "50.00", true, true);
  EXPECT_EQ(page.At(18, 20 + 40), StdColorRef(9));
  // The navy highlight runs inside the panel's edge.
  const int32_t i = tools->GetThickWidth() / 2;
  EXPECT_EQ(page.At(20 + w / 2, 20 + i), StdColorRef(5));

  std::unique_ptr<GrNumeric> other(CreateGrNumeric("", "", tools.get()));
  EXPECT_EQ(other->SharedResources(), numeric->SharedResources());
  auto tools1200 = ToolsOfScale(1200);
  std::unique_ptr<GrNumeric> larger(CreateGrNumeric("", "", tools1200.get()));
  EXPECT_NE(larger->SharedResources(), numeric->SharedResources());
  std::unique_ptr<GrNumeric> again(CreateGrNumeric("", "", tools.get()));
  EXPECT_NE(again->SharedResources(), numeric->SharedResources());
  StripedPage later(w + 40, numeric->GetHeight() + 40);
  numeric->Draw(&later.dc, 20, 20, 0, "50.00", true, true);
  EXPECT_EQ(later.image, page.image);
}

TEST(GrTextTest, SizeHasMinimumsAndSmallHeightsUseSmallFonts) {
  // At scale 862 size 2 gives a font 5 high, at 1000 one 6 high.
  auto tools862 = ToolsOfScale(862);
  auto tools1000 = ToolsOfScale(1000);
  std::unique_ptr<GrText> five(CreateGrText("Arial", GrColor(0, 0, 0), "Wide enough text", tools862.get(), 2, false,
                                            false));
  std::unique_ptr<GrText> six(CreateGrText("Arial", GrColor(0, 0, 0), "Wide enough text", tools1000.get(), 2, false,
                                           false));
  EXPECT_EQ(five->GetHeight(), 15);
  EXPECT_EQ(six->GetHeight(), 6);
  std::unique_ptr<GrText> narrow(CreateGrText("Arial", GrColor(0, 0, 0), "", tools1000.get(), 10, false, false));
  EXPECT_EQ(narrow->GetWidth(), 10);
  std::unique_ptr<GrText> wide(CreateGrText("Arial", GrColor(0, 0, 0), "Supply air", tools1000.get(), 10, false, false));
  EXPECT_GT(wide->GetWidth(), 10);
  EXPECT_GT(wide->GetHeight(), 15);

  // Whatever the face, a font 7 high or less draws in "Small Fonts".
  auto drawn = [&](const char *face, int32_t size) {
    std::unique_ptr<GrText> text(CreateGrText(face, StdColor(5), "Hall 12", tools1000.get(), size, false, false));
    StripedPage page(200, 60);
    text->Draw(&page.dc, 10, 10, false, false);
    return page.image;
  };
  EXPECT_EQ(drawn("Times New Roman", 2), drawn("Arial", 2));
  EXPECT_NE(drawn("Times New Roman", 8), drawn("Arial", 8));
}

TEST(GrTextTest, FramesFollowSelectionHighlightAndBorder) {
  auto tools = ToolsOfScale(1000);
  const struct {
    bool border, highlight, selected;
    ColorRef frame; ///< at two pixels left of the text; 0 for none
    bool wide;      ///< the two-pixel red pen
  } cases[] = {
      {false, false, true, StdColorRef(9), false}, {true, false, true, StdColorRef(9), false},
      {false, true, true, StdColorRef(9), true},   {true, false, false, RGBRef(255, 255, 255), true},
      {false, true, false, 0, false},              {false, false, false, 0, false},
  };
  for (const auto &c : cases) {
    std::unique_ptr<GrText> text(CreateGrText("Arial", StdColor(5), "Boiler", tools.get(), 10, false, c.border));
    StripedPage page(text->GetWidth() + 40, text->GetHeight() + 40);
    text->Draw(&page.dc, 20, 20, c.highlight, c.selected);
    const int32_t y = 20 + text->GetHeight() / 2;
    if (c.frame) {
      EXPECT_EQ(page.At(18, y), c.frame) << c.border << c.highlight << c.selected;
      EXPECT_EQ(!page.Untouched(19, y), c.wide) << c.border << c.highlight << c.selected;
    } else {
      EXPECT_TRUE(page.Untouched(18, y) && page.Untouched(19, y)) << c.border << c.highlight << c.selected;
    }
    // The text itself is navy, inside the object.
    const QRect ink = InkOf(page.image, page.image.rect(), StdColorRef(5));
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(20, 20, text->GetWidth(), text->GetHeight()).contains(ink));
  }
}

TEST(GrTextTest, KeepsItsOwnCopyOfTheText) {
  auto tools = ToolsOfScale(1000);
  std::string caller = "Chiller plant";
  std::unique_ptr<GrText> text(CreateGrText("Arial", StdColor(0), caller.c_str(), tools.get(), 10, false, false));
  std::unique_ptr<GrLink> link(CreateGrLink("Arial", 5, caller.c_str(), 200, tools.get()));
  StripedPage before(420, 80);
  text->Draw(&before.dc, 5, 5, false, false);
  link->Draw(&before.dc, 210, 5, false, false);
  caller.assign(caller.size(), 'X');
  caller.clear();
  caller.shrink_to_fit();
  StripedPage after(420, 80);
  text->Draw(&after.dc, 5, 5, false, false);
  link->Draw(&after.dc, 210, 5, false, false);
  EXPECT_EQ(before.image, after.image);
}

TEST(GrLinkTest, HoverEntersAndLeavesOnce) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrLink> link(CreateGrLink("", 5, "Floor 2", 245, tools.get()));
  const int32_t cx = link->GetWidth() / 2, cy = link->GetHeight() / 2;
  EXPECT_FALSE(link->TrackHover(2, 2));
  EXPECT_TRUE(link->TrackHover(cx, cy));
  EXPECT_FALSE(link->TrackHover(cx + 1, cy));
  EXPECT_TRUE(link->TrackHover(cx, link->GetHeight() - 1));
  EXPECT_FALSE(link->TrackHover(1, 1));
  EXPECT_TRUE(link->TrackHover(cx, cy));
}

TEST(GrLinkTest, NewWidthKeepsTheHeightAndRecentresTheText) {
  for (int32_t scale : {700, 1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    std::unique_ptr<GrLink> link(CreateGrLink("", 5, "Air handler", tools->ScaleX(24500), tools.get()));
    const int32_t h = link->GetHeight();
    EXPECT_EQ(h, tools->ScaleY(4300));
    for (int32_t w : {tools->ScaleX(24500), tools->ScaleX(40000)}) {
      link->SetSize(w, 3);
      EXPECT_EQ(link->GetWidth(), w);
      EXPECT_EQ(link->GetHeight(), h);
      StripedPage page(w + 20, h + 20);
      link->Draw(&page.dc, 10, 10, false, false);
      const QRect ink = InkOf(page.image, page.image.rect(), StdColorRef(5));
      ASSERT_FALSE(ink.isEmpty()) << scale << " " << w;
      // Centred across within a few pixels (glyph bearings differ).
      EXPECT_LE(std::abs((ink.left() - 10) - (10 + w - 1 - ink.right())), 4) << scale << " " << w;
      EXPECT_TRUE(page.UntouchedOutside(QRect(10, 10, w, h))) << scale;
      EXPECT_TRUE(page.Untouched(10, 10) && page.Untouched(10 + w - 1, 10 + h - 1)) << scale;
      // The button face shows between the text and the edge.
      EXPECT_EQ(page.At(10 + w / 8, 10 + h / 2), RGBRef(220, 220, 220)) << scale;
    }
  }
}

TEST(GrLinkTest, GripIsDrawnOnlyWhenSelected) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrLink> link(CreateGrLink("", 5, "Back", 245, tools.get()));
  const int32_t w = link->GetWidth(), h = link->GetHeight();
  const int32_t g = (tools->ScaleX(7000) + 5) / 6;
  const struct {
    int32_t x, y;
    bool grip;
  } points[] = {{w - 2 * g, h - 2 * g, true}, {w + 1, h + 1, true}, {w + 2, h, false}, {w - 2 * g - 1, h, false}};
  for (const auto &p : points)
    EXPECT_EQ(link->HitGrip(p.x, p.y), p.grip) << p.x << "," << p.y;
  // A point of the double arrow's short vertical stroke at the grip's
  // upper left.
  const int32_t b = tools->ScaleX(750);
  const int32_t ax = 20 + w - 2 * g + b, ay = 20 + h - 2 * g + b + 1;
  for (bool selected : {false, true}) {
    StripedPage page(w + 40, h + 40);
    link->Draw(&page.dc, 20, 20, false, selected);
    EXPECT_EQ(page.At(ax, ay) == StdColorRef(9), selected);
    EXPECT_EQ(page.At(18, 20 + h / 2) == StdColorRef(9), selected);
    if (!selected)
      EXPECT_TRUE(page.UntouchedOutside(QRect(20, 20, w, h)));
  }
  std::unique_ptr<GrLink> other(CreateGrLink("", 1, "Other", 100, tools.get()));
  EXPECT_EQ(other->SharedResources(), link->SharedResources());
  // Another scale builds a new set, and so does the first scale after it;
  // the older link keeps its own and draws as before.
  StripedPage before(w + 40, h + 40);
  link->Draw(&before.dc, 20, 20, false, true);
  auto tools1200 = ToolsOfScale(1200);
  std::unique_ptr<GrLink> larger(CreateGrLink("", 1, "Other", 100, tools1200.get()));
  EXPECT_NE(larger->SharedResources(), link->SharedResources());
  std::unique_ptr<GrLink> again(CreateGrLink("", 1, "Other", 100, tools.get()));
  EXPECT_NE(again->SharedResources(), link->SharedResources());
  StripedPage after(w + 40, h + 40);
  link->Draw(&after.dc, 20, 20, false, true);
  EXPECT_EQ(before.image, after.image);
}

} // namespace
