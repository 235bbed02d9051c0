// The arrows, balloons, group boxes and image items drawn headless into one
// picture in the build folder for a person to review: arrows of every kind
// in the four directions, whole and head only, text at the tip and at the
// tail, at two scales; balloons in the six directions, highlighted or not,
// with and without the close box; a group box and images selected and
// highlighted, one of a bitmap of the program's resources and one of PNG
// bytes. The test probes the picture at the points the drawings' measures
// name: the key pixels, the frame corners, the grip's arrow ends, the close
// box's edges, the anchor dots.
#include "forms/ControlWidgets.h"
#include "graphics/GrArrow.h"
#include "graphics/GrImageItems.h"
#include "graphics/ValueObjectsTestKit.h"
#include "testkit/ReviewFolder.h"

#include <QBuffer>
#include <QDir>

#include <memory>
#include <vector>

namespace {

constexpr ColorRef kPaper = RGBRef(236, 236, 228);
constexpr ColorRef kPalette9 = RGBRef(255, 8, 8);

TEST(GrPicturesGalleryTest, ArrowsBalloonsBoxesAndImages) {
  auto big = ToolsOfScale(1000);
  auto small = ToolsOfScale(700);
  constexpr int32_t cell = 140, arrowColumns = 16, arrowRows = 14;
  constexpr int32_t balloonTop = cell * arrowRows + 20;
  constexpr int32_t itemsTop = balloonTop + 3 * 230 + 20;
  QImage image(cell * arrowColumns, itemsTop + 280, QImage::Format_RGB32);
  DrawContext dc(&image);
  dc.fillrect(image.rect(), kPaper);

  // Arrows: a row per scale and kind, a column per direction, head only and
  // text place.
  int32_t drawnCells = 0;
  for (int32_t s = 0; s < 2; ++s) {
    SizedDrawingTools *tools = s == 0 ? big.get() : small.get();
    for (int32_t kind = 0; kind < 7; ++kind)
      for (int32_t column = 0; column < arrowColumns; ++column) {
        const int32_t direction = column / 4;
        const bool headOnly = column & 1, textAtTip = column & 2;
        std::unique_ptr<GrArrow> arrow(CreateGrArrow("A1", textAtTip, direction, kind, headOnly, tools, 4000));
        // The anchor where the glyph fits its cell: at the far side from
        // where it is drawn.
        const int32_t left = column * cell, top = (s * 7 + kind) * cell;
        const int32_t ax = direction == 0 ? left + cell - 5 : direction == 1 ? left + 5 : left + cell / 2;
        const int32_t ay = direction == 2 ? top + cell - 5 : direction == 3 ? top + 5 : top + cell / 2;
        arrow->Draw(&dc, ax, ay, direction % 2 == 1);
        const GrArrowMeasures m = ArrowMeasures(*tools, 4000);
        // The glyph touches the paper only within its own rectangle, and a
        // pixel on its axis near the anchor is painted unless the text or
        // gap is there.
        const int32_t w = arrow->GetWidth(), h = arrow->GetHeight();
        ASSERT_LE(w, cell) << kind << " " << column;
        ASSERT_LE(h, cell) << kind << " " << column;
        const int32_t across = direction <= 1 ? m.aw : w;
        EXPECT_EQ(across, direction <= 1 ? h : m.aw);
        drawnCells += dc.pixel(ax + (direction == 1 ? 1 : direction == 0 ? -2 : 0),
                               ay + (direction == 3 ? 1 : direction == 2 ? -2 : 0)) != kPaper;
      }
  }
  // Every glyph whose arrow (not its text) meets the anchor paints there:
  // the arrows pointing away from the anchor with the text at the tail, and
  // towards it with the text at the tip, are half of them.
  EXPECT_GE(drawnCells, 2 * 7 * arrowColumns / 2);

  // Balloons: direction by column pair, highlight and close box by row.
  std::unique_ptr<GrAnnotator> balloon(CreateGrAnnotator(big.get(), 1.0));
  DrawBrush dot(RGBRef(0, 128, 0));
  const int32_t margin = std::max(big->ScaleX(500), 1), box = std::max(big->ScaleX(1800), 5);
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t column = 0; column < 12; ++column) {
      const int32_t direction = column / 2;
      const bool highlighted = column & 1, closeBox = row != 1, blue = row != 2;
      const int32_t x = column * 180 + (direction % 3 == 0 ? 25 : direction % 3 == 1 ? 90 : 155), y = balloonTop + row * 230 + (direction <= 2 ? 170 : 40);
      if (x + 100 >= image.width())
        continue;
      balloon->Draw(&dc, x, y, &dot, direction, blue, "Supply Air", "21.5 C", "H 24.0 L 18.2", "10:42:05",
                    "14 Dec 2026", highlighted, closeBox);
      QPoint tl;
      balloon->DrawBackground(&tl, nullptr, x, y, direction, nullptr);
      EXPECT_EQ(dc.pixel(x, y), RGBRef(0, 128, 0));
      // The close box's left and top edges, in the white close pen (the
      // title, white as well, may run under where the box is left out).
      const int32_t cl = tl.x() + balloon->GetWidth() - box - margin, ct = tl.y() + margin;
      if (closeBox) {
        EXPECT_EQ(dc.pixel(cl, ct + box / 2), RGBRef(255, 255, 255)) << row << " " << column;
        EXPECT_EQ(dc.pixel(cl + box / 2, ct), RGBRef(255, 255, 255)) << row << " " << column;
      }
    }

  // A group box, a keyed bitmap of the program's resources over it, an
  // opaque one and a picture of PNG bytes, all selected, two highlighted.
  const int32_t u = std::max((big->ScaleX(8000) + 5) / 6, 1);
  std::unique_ptr<GrItemGroupBox> group(CreateGrItemGroupBox(big.get(), 1080, 240, "Plant Room", 1, nullptr));
  group->Draw(&dc, 20, itemsTop + 10, true, true);
  const int32_t gw = group->GetWidth(), gh = group->GetHeight();
  EXPECT_EQ(dc.pixel(18, itemsTop + 8), kPalette9);
  EXPECT_EQ(dc.pixel(20 + gw + 1, itemsTop + 10 + gh + 1), kPalette9);
  const int32_t d = std::max(big->ScaleX(750), 2);
  EXPECT_EQ(dc.pixel(20 + gw - 2 * u + d, itemsTop + 10 + gh - 2 * u + d), kPalette9) << "grip's upper end";
  EXPECT_EQ(dc.pixel(20 + gw + 2 - d, itemsTop + 10 + gh + 2 - d), kPalette9) << "grip's lower end";

  const QImage strip = ResourcePixmap(103, ImageResource::kBitmap).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(strip.isNull());
  // One to one across, two times down.
  std::unique_ptr<GrImage> keyed(CreateGrImage(103, strip.width(), 2 * strip.height(), "Tree\nPictures", 10, 70, big.get(),
                                               GrColor(8, 8, 128), true, true));
  keyed->Draw(&dc, 30, itemsTop + 60, false, true);
  int32_t keyPixels = 0, covered = 0;
  for (int32_t y = 0; y < 2 * strip.height(); ++y)
    for (int32_t x = 0; x < strip.width(); ++x)
      // The grip's arrow lies over the picture's lower right.
      if ((strip.pixel(x, y / 2) & 0xFFFFFF) == 0x00FF00 && x < strip.width() - 2 * u) {
        ++keyPixels;
        covered += dc.pixel(30 + x, itemsTop + 60 + y) != RGBRef(255, 255, 255);
      }
  EXPECT_GT(keyPixels, 100);
  EXPECT_EQ(covered, 0) << "the group box shows through every key pixel";
  std::unique_ptr<GrImage> opaque(CreateGrImage(121, 150, 100, "Network", 10, 20, big.get(), GrColor(255, 255, 0),
                                                false, true));
  opaque->Draw(&dc, 1150, itemsTop + 10, true, true);
  EXPECT_EQ(dc.pixel(1148, itemsTop + 8), kPalette9);

  QImage picture(60, 40, QImage::Format_ARGB32);
  picture.fill(QColor(0, 0, 0));
  for (int32_t y = 8; y < 32; ++y)
    for (int32_t x = 8; x < 52; ++x)
      picture.setPixel(x, y, qRgb(200 - 3 * x, 60 + 4 * y, 180));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  BlobWrapper bytes(png.constData(), static_cast<int32_t>(png.size()));
  std::unique_ptr<GrItemImageFile> file(CreateGrItemImageFile(big.get(), &bytes, 180, 120, 0, 0, 2, nullptr, true,
                                                              false));
  file->Draw(&dc, 1350, itemsTop + 10, false, true);
  EXPECT_EQ(dc.pixel(1352, itemsTop + 12), kPaper) << "black corner shows the paper";
  EXPECT_NE(dc.pixel(1440, itemsTop + 70), kPaper) << "the picture's middle";
  EXPECT_EQ(dc.pixel(1348, itemsTop + 8), kPalette9);

  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(image.save(folder + "/graphics_pictures.png"));
}

} // namespace
