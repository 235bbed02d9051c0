#include "forms/DrawContext.h"

#include "forms/FormHarness.h"
#include "forms/HSplitterqn.h"
#include "forms/ScaledFont.h"
#include "tools/DrawGallery.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kDrawSide = 16;
constexpr ColorRef kDrawInk = RGBRef(0, 0, 0);

/// The image as rows of '#' (not white) and '.' (white), trailing white
/// rows and columns cut off.
std::vector<std::string> DrawnPicture(const QImage &image, bool bottomUp = false) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    const int row = bottomUp ? image.height() - 1 - y : y;
    std::string line;
    for (int x = 0; x < image.width(); ++x)
      line += (image.pixel(x, row) & 0xFFFFFF) == 0xFFFFFF ? '.' : '#';
    line.erase(line.find_last_not_of('.') + 1);
    rows.push_back(line);
  }
  while (!rows.empty() && rows.back().empty())
    rows.pop_back();
  return rows;
}

QImage WhiteImage() {
  QImage image(kDrawSide, kDrawSide, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

class DrawContextTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }
};

struct DrawPrimitive {
  const char *name;
  std::function<void(DrawContext &)> draw;
  std::vector<std::string> pixels;
};

const std::vector<DrawPrimitive> &DrawPrimitives() {
  static const std::vector<DrawPrimitive> table = {
      {"horizontal line leaves out its end", [](DrawContext &dc) { dc.line(1, 1, 5, 1); }, {"", ".####"}},
      {"line drawn right to left", [](DrawContext &dc) { dc.line(5, 0, 1, 0); }, {"..####"}},
      {"vertical line", [](DrawContext &dc) { dc.line(2, 0, 2, 3); }, {"..#", "..#", "..#"}},
      {"diagonal line", [](DrawContext &dc) { dc.line(0, 0, 4, 4); }, {"#", ".#", "..#", "...#"}},
      {"shallow line", [](DrawContext &dc) { dc.line(0, 0, 6, 2); }, {"##", "..###", ".....#"}},
      {"line of no length draws nothing", [](DrawContext &dc) { dc.line(3, 3, 3, 3); }, {}},
      {"moveto and lineto",
       [](DrawContext &dc) {
         dc.moveto(0, 0);
         dc.lineto(3, 0);
         dc.lineto(3, 3);
       },
       {"####", "...#", "...#"}},
      {"polyline leaves out its last point",
       [](DrawContext &dc) {
         const QPoint p[] = {{0, 2}, {2, 2}, {2, 0}};
         dc.polyline(p, 3);
       },
       {"", "..#", "###"}},
      {"rectangle outline",
       [](DrawContext &dc) {
         dc.setnullbrush();
         dc.rectangle(1, 1, 5, 4);
       },
       {"", ".####", ".#..#", ".####"}},
      {"rectangle without pen is one smaller",
       [](DrawContext &dc) {
         dc.setpen(kDrawInk, 1, kPsNull);
         dc.setbrush(kDrawInk);
         dc.rectangle(1, 1, 5, 4);
       },
       {"", ".###", ".###"}},
      {"filled rectangle", [](DrawContext &dc) { dc.fillrect(QRect(2, 2, 3, 2), kDrawInk); }, {"", "", "..###", "..###"}},
      {"frame", [](DrawContext &dc) { dc.framerect(QRect(0, 0, 4, 3), kDrawInk); }, {"####", "#..#", "####"}},
      {"pixel", [](DrawContext &dc) { dc.setpixel(3, 1, kDrawInk); }, {"", "...#"}},
      {"polygon without pen",
       [](DrawContext &dc) {
         dc.setpen(kDrawInk, 1, kPsNull);
         dc.setbrush(kDrawInk);
         const QPoint p[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
         dc.polygon(p, 4);
       },
       {"###", "###", "###"}},
      {"polygon outline closes",
       [](DrawContext &dc) {
         dc.setnullbrush();
         const QPoint p[] = {{0, 0}, {3, 0}, {3, 2}};
         dc.polygon(p, 3);
       },
       {"####", ".###", "...#"}},
      {"origin moves what follows",
       [](DrawContext &dc) {
         dc.setorigin(2, 1);
         dc.fillrect(QRect(0, 0, 2, 1), kDrawInk);
       },
       {"", "..##"}},
      {"clip cuts a line",
       [](DrawContext &dc) {
         dc.setcliprect(QRect(1, 0, 3, 16));
         dc.line(0, 0, 10, 0);
       },
       {".###"}},
      {"empty clip draws nothing",
       [](DrawContext &dc) {
         dc.setcliprect(QRect());
         dc.fillrect(QRect(0, 0, 4, 4), kDrawInk);
       },
       {}},
      {"restore undoes origin and clip",
       [](DrawContext &dc) {
         dc.save();
         dc.setorigin(5, 5);
         dc.setcliprect(QRect(0, 0, 1, 1));
         dc.restore();
         dc.fillrect(QRect(0, 0, 2, 1), kDrawInk);
       },
       {"##"}},
      {"wide pen is wider", [](DrawContext &dc) {
         dc.setpen(kDrawInk, 3);
         dc.line(4, 4, 8, 4);
       },
       {"", "", "", "...#######", "...#######", "...#######"}},
  };
  return table;
}

TEST_F(DrawContextTest, AliasedPrimitivesSetExactlyTheirPixels) {
  for (const DrawPrimitive &p : DrawPrimitives()) {
    QImage image = WhiteImage();
    {
      DrawContext dc(&image);
      dc.setpen(kDrawInk);
      dc.setbrush(kDrawInk);
      p.draw(dc);
    }
    EXPECT_EQ(DrawnPicture(image), p.pixels) << p.name;
  }
}

TEST_F(DrawContextTest, BottomUpImagesGetTheSamePictureRowsReversed) {
  for (const DrawPrimitive &p : DrawPrimitives()) {
    QImage top = WhiteImage(), bottom = WhiteImage();
    {
      DrawContext a(&top);
      DrawContext b(&bottom, nullptr, true);
      for (DrawContext *dc : {&a, &b}) {
        dc->setpen(kDrawInk);
        dc->setbrush(kDrawInk);
        p.draw(*dc);
      }
    }
    EXPECT_EQ(DrawnPicture(bottom, true), DrawnPicture(top)) << p.name;
  }
}

TEST_F(DrawContextTest, IndexColoursComeFromThePalette) {
  QRgb palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = qRgb(i, 255 - i, 7);
  QImage image = WhiteImage();
  DrawContext dc(&image, palette);
  dc.fillrect(QRect(0, 0, 1, 1), IndexRef(3));
  dc.fillrect(QRect(1, 0, 1, 1), RGBRef(10, 20, 30));
  EXPECT_EQ(dc.pixel(0, 0), RGBRef(3, 252, 7));
  EXPECT_EQ(dc.pixel(1, 0), RGBRef(10, 20, 30));
  EXPECT_EQ(dc.pixel(-1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(dc.pixel(0, kDrawSide), 0xFFFFFFFFu);
}

TEST_F(DrawContextTest, HatchesAndBackgroundMode) {
  for (int mode : {kBkOpaque, kBkTransparent}) {
    QImage image = WhiteImage();
    DrawContext dc(&image);
    dc.setbkcolor(RGBRef(128, 128, 128));
    dc.setbkmode(mode);
    dc.sethatchbrush(kHsDiagCross, RGBRef(224, 224, 224));
    dc.fillrect(QRect(0, 0, 16, 16));
    int hatch = 0, back = 0, white = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const ColorRef c = dc.pixel(x, y);
        hatch += c == RGBRef(224, 224, 224);
        back += c == RGBRef(128, 128, 128);
        white += c == RGBRef(255, 255, 255);
      }
    EXPECT_GT(hatch, 0) << mode;
    EXPECT_EQ(hatch + back + white, 256) << mode;
    EXPECT_EQ(back > 0, mode == kBkOpaque) << mode;
    EXPECT_EQ(white > 0, mode == kBkTransparent) << mode;
  }
}

TEST_F(DrawContextTest, TextStaysInsideItsExtent) {
  QImage image(64, 32, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  dc.setbkmode(kBkTransparent);
  dc.settextcolor(RGBRef(255, 0, 0));
  const QSize extent = dc.textextent("Hg");
  ASSERT_GT(extent.width(), 0);
  dc.textout(4, 2, "Hg");
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const ColorRef c = dc.pixel(x, y);
      if (c == RGBRef(255, 255, 255))
        continue;
      ++inked;
      EXPECT_EQ(c, RGBRef(255, 0, 0)) << "no blended edges";
      EXPECT_TRUE(QRect(QPoint(4, 2), extent).contains(x, y)) << x << "," << y;
    }
  EXPECT_GT(inked, 4);
}

TEST_F(DrawContextTest, ImagesBlitStretchAndLeaveTheKeyColourOut) {
  QImage source(2, 2, QImage::Format_RGB32);
  source.setPixel(0, 0, qRgb(255, 0, 0));
  source.setPixel(1, 0, qRgb(0, 255, 0));
  source.setPixel(0, 1, qRgb(0, 0, 255));
  source.setPixel(1, 1, qRgb(255, 0, 255)); // the key colour
  QImage image = WhiteImage();
  DrawContext dc(&image);
  dc.bitblt(0, 0, 2, 2, source, 0, 0);
  EXPECT_EQ(dc.pixel(1, 1), RGBRef(255, 0, 255));
  dc.drawimage(4, 0, source, RGBRef(255, 0, 255));
  EXPECT_EQ(dc.pixel(4, 0), RGBRef(255, 0, 0));
  EXPECT_EQ(dc.pixel(5, 1), RGBRef(255, 255, 255));
  dc.stretchblt(QRect(8, 0, 4, 4), source, QRect(0, 0, 2, 2));
  EXPECT_EQ(dc.pixel(8, 0), RGBRef(255, 0, 0));
  EXPECT_EQ(dc.pixel(9, 1), RGBRef(255, 0, 0));
  EXPECT_EQ(dc.pixel(11, 3), RGBRef(255, 0, 255));
  dc.gradientfill(QRect(0, 8, 16, 2), RGBRef(0, 0, 0), RGBRef(255, 255, 255), false);
  EXPECT_LT(RefRed(dc.pixel(0, 8)), 20);
  EXPECT_GT(RefRed(dc.pixel(15, 9)), 235);
  EXPECT_EQ(dc.pixel(7, 8), dc.pixel(7, 9));
}

TEST_F(DrawContextTest, FontsAreMadeForTheContextsDevice) {
  QImage printer(8, 8, QImage::Format_RGB32);
  printer.setDotsPerMeterX(11811); // 300 dots per inch
  printer.setDotsPerMeterY(11811);
  DrawContext dc(&printer);
  EXPECT_EQ(CreatePointFont(dc, "arial", 12, 0).pixelSize(), 50);
  EXPECT_EQ(CreateScaledFont(dc, "arial", 120, 0, 0, true).pixelSize(), 50);
}

TEST_F(DrawContextTest, TheGalleryRendersForReview) {
  // As formrender shows it: the gallery and the splitter drawn by their controls.
  HSplitterqnFactory splitter;
  DrawGalleryFactory gallery;
  ClearCctrlFactories();
  RegisterCctrlFactory(&splitter, kSplitterControlId);
  RegisterCctrlFactory(&gallery, kDrawGalleryId);
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  std::string error;
  ASSERT_TRUE(RenderResourceScript(std::string(QUILLON_TESTDATA_DIR) + "/forms/cctrl.rc", temp.path().toStdString(),
                                   error))
      << error;
  ClearCctrlFactories();
  const QImage image(temp.path() + "/cctrl_4320.png");
  ASSERT_FALSE(image.isNull());
  // The hatches, gradients and pictures give it many colours.
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 50u);
}

} // namespace
