/*
 * Checks page fitting, unit conversions, minimum sizes, shared resources and the back buffer
 * through the public interface of the tools, then the pens and brushes of GlobalGraphics. The
 * tests choose a scale indirectly: a square page at zoom 1 has its side as the scale, and zoom
 * multiplies that. The factories get a null window context throughout, and each result goes into a
 * unique_ptr because the caller owns it. Expected numbers are written out by hand, so a change in
 * rounding shows up as a failure.
 */
#include "graphics/SizedDrawingTools.h"

#include "forms/testkit/FormHarness.h"
#include "graphics/GlobalGraphics.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SizedDrawingToolsTest : public ::testing::Test {
protected:
  // Runs before each test of the fixture, as Qt fonts and palettes need an application object.
  void SetUp() override { EnsureFormsApplication(); }
};

TEST_F(SizedDrawingToolsTest, PagesFitTheCanvas) {
  // The inputs of one fitting, then the results expected from it.
  struct Case {
    int32_t width, height, aspectWidth, aspectHeight;
    double zoom;
    int32_t scale, pageWidth, pageHeight, originX;
  };
  // The zoom row shows 800 × 1.5 = 1200 with the page unchanged. In the 0:-3 row both values count
  // as 1, so a 700 × 700 page sits at (1000 - 700) / 2 = 150. The last row has 700 × 0.0001 =
  // 0.07, which is raised to 1.
  const Case cases[] = {
      {1000, 700, 5, 4, 1, 700, 875, 700, 62},   // fitted to the height
      {1000, 900, 5, 4, 1, 800, 1000, 800, 0},   // fitted to the width
      {1000, 900, 5, 4, 1.5, 1200, 1000, 800, 0}, // zoom scales, not the page
      {1000, 700, 4, 5, 1, 560, 560, 700, 220},  // upright page, centred
      {300, 1000, 4, 5, 1, 300, 300, 375, 0},    // upright page fitted to the width
      {1000, 700, 0, -3, 1, 700, 700, 700, 150}, // aspect values below 1 taken as 1
      {0, 0, 5, 4, 1, 1, 0, 0, 0},               // no canvas: scale 1
      {1000, 700, 5, 4, 0.0001, 1, 875, 700, 62}, // a scale below 1 becomes 1
  };
  for (const Case &c : cases) {
    std::unique_ptr<SizedDrawingTools> t(
        CreatePageDrawingTools(nullptr, c.width, c.height, c.aspectWidth, c.aspectHeight, c.zoom));
    // Tells which row failed, as all rows run through the same expectations.
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                             std::to_string(c.aspectWidth) + ":" + std::to_string(c.aspectHeight);
    EXPECT_EQ(t->GetScale(), c.scale) << name;
    EXPECT_EQ(t->GetPageWidth(), c.pageWidth) << name;
    EXPECT_EQ(t->GetPageHeight(), c.pageHeight) << name;
    EXPECT_EQ(t->GetOriginX(), c.originX) << name;
    EXPECT_EQ(t->GetOriginY(), 0) << name;
    // Exact comparison works because the zoom is handed back as given, even where the scale was
    // raised to 1.
    EXPECT_EQ(t->GetZoom(), c.zoom) << name;
    EXPECT_EQ(t->GetBackWidth(), c.width) << name;
  }
  std::unique_ptr<SizedDrawingTools> canvas(CreateSizedDrawingTools(nullptr, 640, 480, 2));
  EXPECT_EQ(canvas->GetScale(), 400);
  EXPECT_EQ(canvas->GetPageWidth(), 640);
  EXPECT_EQ(canvas->GetPageHeight(), 480);
  EXPECT_EQ(canvas->GetOriginX(), 0);
  // 800 / 3 is 266.67, truncated and not rounded.
  canvas.reset(CreateSizedDrawingTools(nullptr, 10, 10, 3));
  EXPECT_EQ(canvas->GetScale(), 266);
  // Zoom 0 must not reach the division; it gives the minimum scale.
  canvas.reset(CreateSizedDrawingTools(nullptr, 10, 10, 0));
  EXPECT_EQ(canvas->GetScale(), 1);
}

TEST_F(SizedDrawingToolsTest, ConversionsRoundAndHoldLargeProducts) {
  // The scales come from the zoom, on small canvases.
  std::unique_ptr<SizedDrawingTools> t49999(CreatePageDrawingTools(nullptr, 100, 100, 1, 1, 499.99));
  std::unique_ptr<SizedDrawingTools> t50000(CreatePageDrawingTools(nullptr, 100, 100, 1, 1, 500));
  // Stops the test if a scale is off, as the next expectations hold for exactly these two. They
  // lie on either side of the point where one logical unit becomes a pixel: (49999 + 50000) /
  // 100000 is 0, (50000 + 50000) / 100000 is 1.
  ASSERT_EQ(t49999->GetScale(), 49999);
  ASSERT_EQ(t50000->GetScale(), 50000);
  EXPECT_EQ(t49999->ScaleX(1), 0);
  EXPECT_EQ(t50000->ScaleX(1), 1);
  EXPECT_EQ(t50000->ScaleX(-1), 0);
  EXPECT_EQ(t50000->ScaleY(1), 1);
  std::unique_ptr<SizedDrawingTools> t700(CreatePageDrawingTools(nullptr, 1000, 700, 5, 4, 1));
  // (5 × 100000 + 350) / 700 = 714.
  EXPECT_EQ(t700->UnscaleX(5), 714);
  EXPECT_EQ(t700->UnscaleY(5), 714);
  // A pixel covers about 142 logical units at scale 700, so a round trip is only good to about a
  // pixel, and the tolerance is 143. For example 99 scales to 1, which unscales to 143, 44 away.
  for (int32_t a : {0, 1, 99, 1000, 64000, 100000})
    EXPECT_NEAR(t700->UnscaleX(t700->ScaleX(a)), a, 100000 / 700 + 1) << a;
  // 700 scaled pixels plus the origin of 62; the vertical conversion below adds nothing.
  EXPECT_EQ(t700->ToDeviceX(100000), 762);
  EXPECT_EQ(t700->ToDeviceY(100000), 700);
  EXPECT_EQ(t700->ToLogicalX(762), 100000);
  // 125000 × 20000 is above 2^31: it converts in 64 bits.
  std::unique_ptr<SizedDrawingTools> big(CreatePageDrawingTools(nullptr, 100, 100, 1, 1, 200));
  ASSERT_EQ(big->GetScale(), 20000);
  EXPECT_EQ(big->ScaleX(125000), 25000);
  EXPECT_EQ(big->UnscaleX(25000), 125000);
  // (-2500000000 + 50000) / 100000 is -24999.5, so the negative value ends one short of the
  // mirrored 25000.
  EXPECT_EQ(big->ScaleY(-125000), -24999) << "truncated toward zero";
}

TEST_F(SizedDrawingToolsTest, DerivedSizesKeepTheirMinimums) {
  // Scale 156: unit = (6400 × 156 + 50000) / 100000 = 10.
  std::unique_ptr<SizedDrawingTools> small(CreatePageDrawingTools(nullptr, 156, 156, 1, 1, 1));
  // With unit 10 the divisions by 20, 12, 18 and 28 all give 0, so the widths below are purely the
  // minimums.
  EXPECT_EQ(small->GetUnit(), 10);
  EXPECT_EQ(small->GetThinWidth(), 1);
  EXPECT_EQ(small->GetThickWidth(), 2);
  EXPECT_EQ(small->GetMediumWidth(), 1);
  EXPECT_EQ(small->GetFineRedPen()->width, 1);
  EXPECT_EQ(small->GetFontHeight(), 5);
  // QFontInfo reports the font Qt really uses, not the one asked for, so this expectation depends
  // on the fonts set up for the tests.
  EXPECT_EQ(QFontInfo(small->GetFont()->font).family(), "DejaVu Sans") << "Small Fonts";
  std::unique_ptr<SizedDrawingTools> tiny(CreatePageDrawingTools(nullptr, 50, 50, 1, 1, 1));
  EXPECT_EQ(tiny->GetFontHeight(), 4) << "a font height below 4 becomes 4";
  std::unique_ptr<SizedDrawingTools> t(CreatePageDrawingTools(nullptr, 1000, 800, 5, 4, 1));
  // Scale 800: unit 51, font height 24.
  EXPECT_EQ(t->GetUnit(), 51);
  // From unit 51: 51 / 20 = 2, 51 / 12 = 4, 51 / 18 = 2 and 51 / 28 = 1.
  EXPECT_EQ(t->GetThinWidth(), 2);
  EXPECT_EQ(t->GetThickWidth(), 4);
  EXPECT_EQ(t->GetMediumWidth(), 2);
  EXPECT_EQ(t->GetFineRedPen()->width, 1);
  EXPECT_EQ(t->GetFontHeight(), 24);
  EXPECT_EQ(QFontInfo(t->GetFont()->font).family(), "Liberation Sans");
  // The pens and brushes, made once and handed out each time.
  struct Pen {
    DrawPen *pen;
    int32_t width;
    ColorRef color;
  };
  // Lavender and navy take the thick width and maroon the medium one, while red and grey are 2 and
  // rose is 1 at every scale.
  const Pen pens[] = {{t->GetRedPen(), 2, RGBRef(255, 8, 8)},        {t->GetGreyPen(), 2, RGBRef(128, 128, 128)},
                      {t->GetLavenderPen(), 4, RGBRef(128, 128, 192)}, {t->GetRosePen(), 1, RGBRef(192, 128, 128)},
                      {t->GetNavyPen(), 4, RGBRef(8, 8, 128)},         {t->GetMaroonPen(), 2, RGBRef(128, 8, 8)},
                      {t->GetFineRedPen(), 1, RGBRef(255, 8, 8)}};
  for (const Pen &p : pens) {
    EXPECT_EQ(p.pen->width, p.width);
    EXPECT_EQ(p.pen->color, p.color);
    EXPECT_EQ(p.pen->style, kPsSolid);
  }
  // Compares pointers: a second call must return the same object, not an equal copy.
  EXPECT_EQ(t->GetRedPen(), t->GetRedPen());
  EXPECT_EQ(t->GetFont(), t->GetFont());
  EXPECT_EQ(t->GetLavenderBrush()->color, RGBRef(128, 128, 192));
  EXPECT_EQ(t->GetRoseBrush()->color, RGBRef(192, 128, 128));
  EXPECT_EQ(t->GetNavyBrush()->color, RGBRef(8, 8, 128));
  EXPECT_EQ(t->GetMaroonBrush()->color, RGBRef(128, 8, 8));
  EXPECT_EQ(t->GetMaskKeyBrush()->color, RGBRef(192, 192, 192));
}

TEST_F(SizedDrawingToolsTest, TheBackBufferClearsToTheButtonFace) {
  std::unique_ptr<SizedDrawingTools> t(CreateSizedDrawingTools(nullptr, 30, 20, 1));
  DrawContext *back = t->GetBackDC();
  ASSERT_NE(back, nullptr);
  // Another colour goes in first, so that the checks prove ClearBack painted the buffer.
  back->fillrect(QRect(0, 0, 30, 20), RGBRef(1, 2, 3));
  t->ClearBack();
  const QColor face = QApplication::palette().color(QPalette::Button);
  const ColorRef faceRef = RGBRef(face.red(), face.green(), face.blue());
  EXPECT_EQ(back->pixel(0, 0), faceRef);
  EXPECT_EQ(back->pixel(29, 19), faceRef);
  // Column 30 is the first one past a width of 30, and 0xFFFFFFFF is the answer expected for a
  // pixel off the buffer.
  EXPECT_EQ(back->pixel(30, 19), 0xFFFFFFFFu) << "the buffer is the canvas size";
  // A canvas of no pixels has a context that draws nothing.
  std::unique_ptr<SizedDrawingTools> none(CreateSizedDrawingTools(nullptr, 0, 20, 1));
  ASSERT_NE(none->GetBackDC(), nullptr);
  // With a width of 0 these calls must simply return without drawing; the final pixel check
  // confirms that there is still nothing to read.
  none->ClearBack();
  none->GetBackDC()->fillrect(QRect(0, 0, 5, 5), 0);
  none->GetBackDC()->textout(0, 0, "x");
  none->GetBackDC()->selectobject(none->GetRedPen());
  none->GetBackDC()->selectobject(none->GetFont());
  none->GetBackDC()->setantialias(true);
  none->GetBackDC()->clearclip();
  DrawRaisedBevel(none->GetBackDC(), {0, 0, 5, 5}, 2);
  EXPECT_EQ(none->GetBackDC()->pixel(0, 0), 0xFFFFFFFFu);
}

TEST(GlobalGraphicsTest, PensAndBrushesOfTheBevelsAndThePalette) {
  GlobalGraphics *gg = GetGlobalGraphics();
  ASSERT_EQ(gg, GetGlobalGraphics());
  struct Case {
    DrawPen *pen;
    ColorRef color;
  };
  // Some rows use unusual arguments: -3 must give the same dark colour as 0, and 7 has a colour of
  // its own in the dark set.
  const Case cases[] = {
      {gg->GetLightBevelPen(0, 1), RGBRef(255, 255, 255)}, {gg->GetLightBevelPen(0, 2), RGBRef(240, 240, 240)},
      {gg->GetLightBevelPen(0, 5), RGBRef(224, 224, 224)}, {gg->GetLightBevelPen(7, 2), RGBRef(255, 255, 255)},
      {gg->GetDarkBevelPen(0, 2), RGBRef(64, 64, 64)},     {gg->GetDarkBevelPen(1, 9), RGBRef(128, 128, 128)},
      {gg->GetDarkBevelPen(2, 0), RGBRef(160, 160, 160)},  {gg->GetDarkBevelPen(7, 2), RGBRef(200, 200, 200)},
      {gg->GetDarkBevelPen(-3, 2), RGBRef(64, 64, 64)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.pen->color, c.color);
    EXPECT_EQ(c.pen->width, 1);
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(gg->GetPalettePen(i)->color, kProgramPalette[static_cast<size_t>(i)].ToColorRef()) << i;
    EXPECT_EQ(gg->GetPaletteBrush(i)->color, kProgramPalette[static_cast<size_t>(i)].ToColorRef()) << i;
  }
  // An index from outside the palette takes the nearest entry.
  EXPECT_EQ(gg->GetPalettePen(20), gg->GetPalettePen(19));
  // Pointer equality shows that the nearest entry's own brush is returned, not a new one of that
  // colour.
  EXPECT_EQ(gg->GetPaletteBrush(-1), gg->GetPaletteBrush(0));
  EXPECT_EQ(gg->GetNullPen()->style, kPsNull);
}

} // namespace
