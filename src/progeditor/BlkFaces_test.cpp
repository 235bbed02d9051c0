// The faces of every block type: the face strip at three scales and a
// gallery of every face with its markers, written to the build folder for a
// person to review, and probes of colours and of relations between faces.
#include "BlkPainterFixtures_test.h"
#include "blocks/FncBlkDef.h"
#include "progeditor/BlkDrawingTools.h"

#include <gtest/gtest.h>

#include <map>

namespace {

/// Every face (0..50) one under another, as the strip holds them.
QImage RenderStrip(const GrBlkTools &set) {
  // One cell wide and kGrBlkFaceCount cells tall, so face number type starts at row type * size.
  const int32_t size = set.CellWidth();
  QImage image(size, size * kGrBlkFaceCount, QImage::Format_RGB32);
  // The fill shows through wherever a face leaves pixels unpainted, which makes gaps visible in
  // the saved picture.
  image.fill(Qt::magenta);
  DrawContext dc(&image);
  for (int32_t type = 0; type < kGrBlkFaceCount; ++type)
    set.DrawFace(&dc, 0, type * size, type, 0);
  return image;
}

/// The face's first pixel inside its bevel, relative to the block.
QPoint FaceCorner(const GrBlkToolsImpl &set, int32_t type) {
  // The painter's client rectangle is relative to the block, not to the strip, so its corner can
  // serve directly as a probe point for a block drawn at 0, 0.
  if (IsPainterIOType(type)) {
    const GrRect c = set.Painter(type).ClientRect();
    return {c.left, c.top};
  }
  return {set.Bevel(), set.Bevel()};
}

class BlkFacesTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }
};

TEST_F(BlkFacesTest, StripsRenderForReview) {
  for (int32_t scale : {400, 800, 1600}) {
    auto tools = ToolsOfScale(scale);
    RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
    const QImage strip = RenderStrip(*set);
    // The check covers only the writing of the picture; its pixels are left for a person to judge.
    EXPECT_TRUE(strip.save(ReviewFolder() + QString("/face_strip_%1.png").arg(scale)));
  }
}

TEST_F(BlkFacesTest, GalleryOfEveryFaceWithItsMarkers) {
  auto tools = ToolsOfScale(1600);
  auto blocks = CreateBlkDrawingTools(*tools);
  // Types run down and marks 0 to 4 run across, with a margin of 5 on each side: type 41 starts at
  // y = 5 + 40 * 112 = 4485 and ends inside the height of 4602.
  const int32_t cell = 112;
  QImage image(cell * 5 + 10, cell * 41 + 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  for (int32_t type = 1; type <= 41; ++type)
    for (int32_t mark = 0; mark <= 4; ++mark)
      blocks->DrawBlock(&dc, 5 + mark * cell, 5 + (type - 1) * cell, type, BlkTypeShortName(type), 113 + type,
                        mark == 0 && type % 4 == 0, mark);
  EXPECT_TRUE(image.save(ReviewFolder() + "/face_gallery.png"));
}

TEST_F(BlkFacesTest, FaceColoursByKind) {
  // B, R and G are faces of one colour; BR, RB and BK are split, and BK pairs blue with black. A
  // type must be listed in the map to be probed, so 0 and 42 to 48 are not.
  enum Kind { B, R, G, BR, RB, BK };
  // The face colour of every type; split faces: lower left, upper right.
  const std::map<int32_t, Kind> kinds = {
      {1, B},  {2, B},  {3, R},  {4, R},  {5, B},  {6, R},  {7, B},  {8, B},  {9, BR}, {10, BR}, {11, R},
      {12, RB}, {13, B}, {14, B}, {15, R}, {16, B}, {17, B}, {18, R}, {19, B}, {20, R}, {21, R},  {22, R},
      {23, B}, {24, G}, {25, R}, {26, B}, {27, B}, {28, B}, {29, BK}, {30, R}, {31, R}, {32, B}, {33, R},
      {34, B}, {35, B}, {36, B}, {37, R}, {38, B}, {39, G}, {40, G}, {41, B}, {49, B}, {50, R}};
  // Faces of one colour must match these values exactly, while split faces are compared by hue.
  const ColorRef blue = RGBRef(8, 8, 128), red = RGBRef(128, 8, 8), grey = RGBRef(128, 128, 128);
  for (int32_t scale : {400, 800, 1600}) {
    auto tools = ToolsOfScale(scale);
    RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
    const GrBlkToolsImpl &impl = SetOf(set);
    for (const auto &[type, kind] : kinds) {
      FacePicture p;
      set->DrawFace(p.dc.get(), 0, 0, type, 0);
      const QPoint c = FaceCorner(impl, type);
      const int32_t w = set->BlockWidth(type), bw = impl.Bevel();
      switch (kind) {
      case B: EXPECT_EQ(p.at(c.x(), c.y()), blue) << scale << "/" << type; break;
      case R: EXPECT_EQ(p.at(c.x(), c.y()), red) << scale << "/" << type; break;
      case G: EXPECT_EQ(p.at(c.x(), c.y()), grey) << scale << "/" << type; break;
      // Both probes lie just inside the bevel near opposite corners, and the width also serves as
      // the height. With w = 40 and bw = 2 they are (3, 34) and (35, 2).
      default: {
        // The lower left half in the first colour, the upper right in the second.
        const ColorRef lower = p.at(bw + 1, w - bw - 4), upper = p.at(w - bw - 3, bw);
        const Hue first = kind == RB ? Hue::kRed : Hue::kBlue;
        const Hue second = kind == BR ? Hue::kRed : kind == RB ? Hue::kBlue : Hue::kBlack;
        EXPECT_EQ(HueOf(lower), first) << scale << "/" << type;
        // The black half is judged by brightness: its channels must sum to less than 600, so 192
        // in each (576) passes and 200 in each fails.
        if (second == Hue::kBlack)
          EXPECT_LT(RefRed(upper) + RefGreen(upper) + RefBlue(upper), 3 * 200) << scale << "/" << type;
        else
          EXPECT_EQ(HueOf(upper), second) << scale << "/" << type;
        break;
      }
      }
    }
    // AV: nearly white in the bottom-right corner of its face.
    FacePicture av;
    // The probe is the last pixel before the right and bottom bevels; a width of 40 and a bevel of
    // 2 give (37, 37).
    set->DrawFace(av.dc.get(), 0, 0, kBlkAV, 0);
    const ColorRef corner = av.at(set->BlockWidth(kBlkAV) - impl.Bevel() - 1, set->BlockWidth(kBlkAV) - impl.Bevel() - 1);
    EXPECT_GE(RefRed(corner), 225) << scale;
    EXPECT_GE(RefBlue(corner), 225) << scale;
  }
}

TEST_F(BlkFacesTest, LaterFacesCopyEarlierOnes) {
  for (int32_t scale : {400, 800, 1600, 3200}) {
    auto tools = ToolsOfScale(scale);
    RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
    const GrBlkToolsImpl &impl = SetOf(set);
    // The pixels are read straight from the set's own strip, so strip coordinates apply here and
    // nothing is drawn by the test.
    DrawContext *strip = impl.StripDC();
    // The height of a separator: a half bevel of 1 and a bevel of 2 give 5 rows.
    const int32_t n = impl.HalfBevel() + 2 * impl.Bevel();
    // The separators: n rows of AI's or AO's cell from its strip bottom - n + 1.
    for (auto [sep, source] : {std::pair{kFaceInputSeparator, 1}, std::pair{kFaceOutputSeparator, 2}}) {
      // With n = 5 and from.bottom = 80 the source rows are 76 to 80. The rectangles exclude their
      // bottom, so the last row read lies just below the source cell.
      const GrRect s = impl.Painter(sep).StripRect(), from = impl.Painter(source).StripRect();
      ASSERT_EQ(s.bottom - s.top, n);
      for (int32_t row = 0; row < n; ++row)
        for (int32_t x = 0; x < s.right - s.left; ++x)
          ASSERT_EQ(strip->pixel(s.left + x, s.top + row), strip->pixel(from.left + x, from.bottom - n + 1 + row))
              << scale << "/" << sep << " " << x << "," << row;
    }
    // DI and DO: AI and AO outside their faces, recoloured red inside.
    for (auto [copy, source] : {std::pair{3, 1}, std::pair{4, 2}}) {
      const GrRect c = impl.Painter(copy).StripRect(), from = impl.Painter(source).StripRect();
      // Relative to the cell, hence compared with x and y before the strip offsets are added.
      const GrRect client = impl.Painter(copy).ClientRect();
      int32_t recoloured = 0;
      for (int32_t y = 0; y < c.bottom - c.top; ++y)
        for (int32_t x = 0; x < c.right - c.left; ++x) {
          const ColorRef a = strip->pixel(c.left + x, c.top + y), b = strip->pixel(from.left + x, from.top + y);
          if (x >= client.left && x < client.right && y >= client.top && y < client.bottom) {
            // No blue of the source may survive inside the face, but other hues are allowed, so
            // red pixels are counted separately.
            EXPECT_NE(HueOf(a), Hue::kBlue) << scale << "/" << copy << " " << x << "," << y;
            recoloured += HueOf(a) == Hue::kRed;
          } else {
            ASSERT_EQ(a, b) << scale << "/" << copy << " " << x << "," << y;
          }
        }
      // Without this a face with no red at all would pass. A client area of 30 by 20 needs more
      // than 150 red pixels.
      EXPECT_GT(recoloured, (client.right - client.left) * (client.bottom - client.top) / 4) << scale << "/" << copy;
    }
  }
}

TEST_F(BlkFacesTest, TheAtSignKeepsItsHeightAndClocksDifferInTheirTexts) {
  QRect at[2];
  int i = 0;
  for (int32_t scale : {1600, 3200}) {
    auto tools = ToolsOfScale(scale);
    RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
    FacePicture p(300, 300);
    set->DrawFace(p.dc.get(), 0, 0, kBlkEM, 0);
    // Only the middle half of the block is searched: a width of 80 gives the square from 20 to 59
    // in both directions.
    const int32_t w = set->BlockWidth(kBlkEM);
    // The "@" is the only ink of exactly the blue away from the corner.
    at[i++] = InkOf(p.image, QRect(w / 4, w / 4, w / 2, w / 2), [](ColorRef c) { return c == RGBRef(8, 8, 128); });
  }
  // Two empty rectangles would have equal heights, so ink must be found first. The height then has
  // to stay the same in pixels although the scale doubles.
  ASSERT_FALSE(at[0].isEmpty());
  EXPECT_EQ(at[0].height(), at[1].height());
  EXPECT_LE(at[0].height(), 24);
  EXPECT_GE(at[0].height(), 12);

  for (int32_t scale : {800, 1600}) {
    auto tools = ToolsOfScale(scale);
    RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
    const GrBlkToolsImpl &impl = SetOf(set);
    FacePicture clk, sch;
    set->DrawFace(clk.dc.get(), 0, 0, kBlkCLK, 0);
    set->DrawFace(sch.dc.get(), 0, 0, kBlkSCH, 0);
    const GrRect f = impl.Painter(kBlkCLK).FaceRect();
    const int32_t fw = f.right - f.left, fh = f.bottom - f.top;
    // The offsets are in 32nds of the face, multiplied before dividing to limit rounding. A 64 by
    // 64 face with a bevel of 2 gives left 12 and top 36.
    const int32_t boxLeft = 5 * fw / 32 + impl.Bevel(), boxTop = 17 * fh / 32 + impl.Bevel();
    // Grows into the bounding box of all differing pixels; uniting with the initial null rectangle
    // yields the first pixel alone.
    QRect differ;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        if (clk.at(x, y) != sch.at(x, y))
          differ |= QRect(x, y, 1, 1);
    ASSERT_FALSE(differ.isEmpty()) << scale;
    // Tolerance for differences just outside the box edge: a cell width of 80 allows 4 pixels, and
    // widths below 19 still allow 1.
    const int32_t pen = std::max(1, set->CellWidth() / 19);
    EXPECT_GE(differ.left(), boxLeft - pen) << scale;
    EXPECT_GE(differ.top(), boxTop - pen) << scale;
  }
}

} // namespace
