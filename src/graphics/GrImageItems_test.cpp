// The group box and the image items: the group box's least size, caption and
// grip; the resource image's green key under nearest-pixel stretching, its
// smoothing when opaque and its caption lines; the image-bytes picture's
// black key, the bytes that give no picture, the pixel limit, the kept
// aspect, the lock and the drags to nothing; the frame and grip over a
// striped page for all three.
#include "forms/ControlWidgets.h"
#include "graphics/GrImageItems.h"
#include "graphics/ValueObjectsTestKit.h"
#include "graphicscore/ImageBytes.h"

#include <QBuffer>
#include <QByteArray>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int32_t kTreeImages = 103;      // a strip of the tree's pictures, keyed pure green
constexpr int32_t kNetworkPicture = 121;  // an opaque picture
constexpr ColorRef kPalette9 = RGBRef(255, 8, 8);

int32_t UnitOf(const SizedDrawingTools &tools) { return std::max((tools.ScaleX(8000) + 5) / 6, 1); }

/// The picture encoded in the format ("PNG", "BMP", "JPG").
std::vector<uint8_t> Encoded(const QImage &image, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/// 40 × 20: the left half pure black, the right half blue.
QImage HalfBlack() {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x)
      image.setPixel(x, y, qRgb(0, 0, 255));
  return image;
}

/// Counts the pixels of the colour in the rectangle.
int32_t CountOf(const StripedPage &page, const QRect &r, ColorRef c) {
  int32_t n = 0;
  for (int32_t y = r.top(); y <= r.bottom(); ++y)
    for (int32_t x = r.left(); x <= r.right(); ++x)
      n += page.At(x, y) == c;
  return n;
}

/// Whether both ends of the grip's double arrow show palette 9, the grip
/// being (w - 2u, h - 2u, w + 2, h + 2) of an item drawn at (x, y).
bool GripDrawn(const StripedPage &page, const SizedDrawingTools &tools, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t u = UnitOf(tools), d = std::max(tools.ScaleX(750), 2);
  const int32_t gl = x + w - 2 * u, gt = y + h - 2 * u, gr = x + w + 2, gb = y + h + 2;
  return page.At(gl + d, gt + d) == kPalette9 && page.At(gr - d, gb - d) == kPalette9 &&
         page.At(gl + d, gt + 2 * d - 1) == kPalette9 && page.At(gr - 2 * d + 1, gb - d) == kPalette9;
}

/// The width of the frame's left edge on the row through the item's middle.
int32_t FrameWidth(const StripedPage &page, int32_t x, int32_t y, int32_t h) {
  int32_t n = 0;
  for (int32_t i = x - 4; i < x; ++i)
    n += page.At(i, y + h / 2) == kPalette9;
  return n;
}

TEST(GrGroupBoxTest, LeastSizeCaptionFrameAndGrip) {
  for (int32_t scale : {600, 1000, 1500}) {
    auto tools = ToolsOfScale(scale);
    const int32_t u = UnitOf(*tools);
    struct Case {
      int32_t w, h, wantW, wantH;
    } const cases[] = {{5 * u, 30 * u, 10 * u, 30 * u}, {25 * u, 0, 25 * u, 10 * u}, {-40, -40, 10 * u, 10 * u}};
    for (const Case &c : cases) {
      std::unique_ptr<GrItemGroupBox> item(CreateGrItemGroupBox(tools.get(), c.w, c.h, "Boiler Room", 3, nullptr));
      EXPECT_EQ(item->GetKind(), 14);
      EXPECT_EQ(item->GetWidth(), c.wantW) << scale;
      EXPECT_EQ(item->GetHeight(), c.wantH) << scale;
    }
    std::unique_ptr<GrItemGroupBox> item(CreateGrItemGroupBox(tools.get(), 30 * u, 20 * u, "Boiler Room", 3, nullptr));
    const int32_t w = item->GetWidth(), h = item->GetHeight();
    for (bool highlight : {false, true}) {
      StripedPage page(w + 40, h + 40);
      item->Draw(&page.dc, 20, 20, highlight, true);
      // A white box, the black caption near (2u, 3u), nothing beyond the frame.
      EXPECT_EQ(page.At(20 + w / 2, 20 + h / 2), RGBRef(255, 255, 255));
      const QRect ink = InkOf(page.image, QRect(20, 20, w, h), RGBRef(0, 0, 0));
      ASSERT_FALSE(ink.isEmpty()) << scale;
      EXPECT_NEAR(ink.left(), 20 + 2 * u, 2 + u / 4) << scale;
      EXPECT_LE(ink.bottom(), 20 + 3 * u + std::max(tools->ScaleY(4200), 4) / 3) << scale;
      EXPECT_TRUE(page.UntouchedOutside(QRect(16, 16, w + 8, h + 8))) << scale;
      // The frame's corners 2 pixels outside, in the red pen (2 wide) or the
      // one-pixel palette pen.
      EXPECT_EQ(page.At(18, 18), kPalette9) << scale;
      EXPECT_EQ(page.At(20 + w + 1, 20 + h + 1), kPalette9) << scale;
      EXPECT_EQ(FrameWidth(page, 20, 20, h), highlight ? 2 : 1) << scale;
      EXPECT_TRUE(GripDrawn(page, *tools, 20, 20, w, h)) << scale;
    }
    // Not selected: no frame, no grip.
    StripedPage page(w + 40, h + 40);
    item->Draw(&page.dc, 20, 20, false, false);
    EXPECT_TRUE(page.Untouched(18, 18));
    EXPECT_FALSE(GripDrawn(page, *tools, 20, 20, w, h));
  }
}

TEST(GrGroupBoxTest, GripDragsAndRebuilds) {
  auto tools = ToolsOfScale(1000);
  const int32_t u = UnitOf(*tools);
  std::unique_ptr<GrItemGroupBox> item(CreateGrItemGroupBox(tools.get(), 30 * u, 20 * u, "Zone", 1, nullptr));
  // The grip (w - 2u, h - 2u, w + 2, h + 2): its left and top edges in, the
  // right and bottom out.
  EXPECT_TRUE(item->LButtonDown(28 * u, 18 * u, 0));
  EXPECT_TRUE(item->LButtonDown(30 * u + 1, 20 * u + 1, 0));
  EXPECT_FALSE(item->LButtonDown(30 * u + 2, 20 * u, 0));
  EXPECT_FALSE(item->LButtonDown(28 * u - 1, 18 * u, 0));
  EXPECT_FALSE(item->LButtonDown(u, u, 0));
  item->MouseMove(40 * u, 25 * u);
  EXPECT_EQ(item->GetWidth(), 40 * u);
  EXPECT_EQ(item->GetHeight(), 25 * u);
  // The grip moved with the size.
  EXPECT_TRUE(item->LButtonDown(39 * u, 24 * u, 0));
  item->MouseMove(0, -7);
  EXPECT_EQ(item->GetWidth(), 10 * u);
  EXPECT_EQ(item->GetHeight(), 10 * u);
  // SetCaption and Create go back to the constructed size.
  item->MouseMove(50 * u, 50 * u);
  item->SetCaption(tools.get(), "Plant Room");
  EXPECT_EQ(item->GetWidth(), 30 * u);
  item->MouseMove(50 * u, 50 * u);
  // New tools: the box is built for them, so it keeps nothing of the old
  // ones, which may go.
  auto other = ToolsOfScale(800);
  item->Create(other.get());
  EXPECT_EQ(item->GetWidth(), 30 * u);
  tools.reset();
  StripedPage page(600, 400);
  item->Draw(&page.dc, 10, 10, true, true);
  EXPECT_EQ(page.At(8, 8), kPalette9);
}

TEST(GrImageTest, TransparentResourceImageShowsThePageUnderItsGreen) {
  auto tools = ToolsOfScale(1000);
  const QImage source = ResourcePixmap(kTreeImages, ImageResource::kBitmap).toImage().convertToFormat(
      QImage::Format_RGB32);
  ASSERT_FALSE(source.isNull());
  // Two times across and three times down, nearest-pixel.
  const int32_t w = source.width() * 2, h = source.height() * 3;
  std::unique_ptr<GrItemImage> item(CreateGrItemImage(tools.get(), kTreeImages, tools->UnscaleX(w),
                                                      tools->UnscaleX(h), "", 0, 0, 5, nullptr, GrColor(0, 0, 255),
                                                      true, false, 15));
  EXPECT_EQ(item->GetKind(), 15);
  ASSERT_EQ(item->GetWidth(), w);
  ASSERT_EQ(item->GetHeight(), h);
  StripedPage page(w, h);
  item->Draw(&page.dc, 0, 0, false, false);
  int32_t keyed = 0, wrong = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const QRgb s = source.pixel(x / 2, y / 3) & 0xFFFFFF;
      if (s == 0x00FF00) {
        ++keyed;
        wrong += !page.Untouched(x, y);
      } else {
        wrong += page.At(x, y) != RefOfRgb(s);
      }
    }
  EXPECT_GT(keyed, 100);
  EXPECT_EQ(wrong, 0);
}

TEST(GrImageTest, OpaqueResourceImageIsSmoothed) {
  auto tools = ToolsOfScale(1000);
  const QImage source = ResourcePixmap(kNetworkPicture, ImageResource::kBitmap).toImage();
  ASSERT_FALSE(source.isNull());
  std::set<QRgb> colours;
  for (int32_t y = 0; y < source.height(); ++y)
    for (int32_t x = 0; x < source.width(); ++x)
      colours.insert(source.pixel(x, y) & 0xFFFFFF);
  const int32_t w = source.width() * 3, h = source.height() * 3;
  for (bool transparent : {false, true}) {
    std::unique_ptr<GrImage> image(CreateGrImage(kNetworkPicture, w, h, "", 0, 0, tools.get(), GrColor(0, 0, 0),
                                                 transparent, true));
    StripedPage page(w, h);
    image->Draw(&page.dc, 0, 0, false, false);
    int32_t blended = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const ColorRef c = page.At(x, y);
        blended += !page.Untouched(x, y) && !colours.count(qRgb(RefRed(c), RefGreen(c), RefBlue(c)) & 0xFFFFFF);
      }
    // Smoothing makes colours the picture does not have; nearest-pixel none.
    if (transparent)
      EXPECT_EQ(blended, 0);
    else
      EXPECT_GT(blended, w * h / 100);
  }
}

TEST(GrImageTest, CaptionLinesAndTheirBackground) {
  auto tools = ToolsOfScale(1000);
  const ColorRef blue = RGBRef(0, 0, 255);
  const int32_t fh = std::max(tools->ScaleY(3200), 4);
  std::unique_ptr<DrawFont> font(MakeFont("Arial Black", fh, false, false, 0));
  QImage probe(10, 10, QImage::Format_RGB32);
  DrawContext measure(&probe);
  measure.selectobject(font.get());
  struct Case {
    const char *caption;
    int32_t lines;
  } const cases[] = {{"Ag", 1}, {"Ag\r\nAg", 2}, {"Ag\nAg\rAg", 3}, {"", 0}};
  int32_t oneLineTop = -1;
  for (const Case &c : cases) {
    std::unique_ptr<GrImage> image(CreateGrImage(kNetworkPicture, 200, 150, c.caption, 30, 60, tools.get(),
                                                 GrColor(0, 0, 255), false, false));
    StripedPage page(400, 400);
    image->Draw(&page.dc, 50, 50, false, false);
    const QRect ink = InkOf(page.image, page.image.rect(), blue);
    if (c.lines == 0) {
      EXPECT_TRUE(ink.isEmpty());
      continue;
    }
    ASSERT_FALSE(ink.isEmpty()) << c.caption;
    const int32_t h = measure.textextent(c.caption).height();
    if (c.lines == 1)
      oneLineTop = ink.top();
    else
      EXPECT_EQ(ink.top(), oneLineTop - h / 2) << c.caption;
    // Each further line one line's height lower.
    EXPECT_GE(ink.height(), (c.lines - 1) * h) << c.caption;
    EXPECT_LT(ink.height(), c.lines * h) << c.caption;
  }
  // Transparent image: the caption's cells are filled (the target's white
  // background); opaque: only the glyphs are drawn.
  for (bool transparent : {false, true}) {
    std::unique_ptr<GrImage> image(CreateGrImage(kTreeImages, 300, 40, "Ag", 0, 30, tools.get(),
                                                 GrColor(0, 0, 255), transparent, false));
    StripedPage page(300, 60);
    image->Draw(&page.dc, 0, 0, false, false);
    const int32_t white = CountOf(page, InkOf(page.image, page.image.rect(), blue), RGBRef(255, 255, 255));
    if (transparent)
      EXPECT_GT(white, 10);
    else
      EXPECT_EQ(white, 0);
  }
}

TEST(GrImageTest, GripOnlyWhenResizable) {
  auto tools = ToolsOfScale(1000);
  const int32_t w = 240, h = 120;
  for (bool resizable : {false, true}) {
    std::unique_ptr<GrImage> image(CreateGrImage(kNetworkPicture, w, h, "", 0, 0, tools.get(), GrColor(0, 0, 0),
                                                 false, resizable));
    EXPECT_EQ(image->HitGrip(w - 1, h - 1), resizable);
    EXPECT_FALSE(image->HitGrip(w / 2, h / 2));
    StripedPage page(w + 40, h + 40);
    image->Draw(&page.dc, 20, 20, false, true);
    EXPECT_EQ(page.At(18, 18), kPalette9);
    EXPECT_EQ(page.At(20 + w + 1, 20 + h + 1), kPalette9);
    EXPECT_EQ(GripDrawn(page, *tools, 20, 20, w, h), resizable);
    if (resizable) {
      image->SetSize(100, 60);
      EXPECT_EQ(image->GetWidth(), 100);
      EXPECT_EQ(image->GetHeight(), 60);
    }
  }
}

TEST(ImageBytesTest, FormatsAndThePixelLimit) {
  EnsureFormsApplication();
  const QImage picture = HalfBlack();
  for (const char *format : {"PNG", "BMP", "JPG"}) {
    const std::vector<uint8_t> bytes = Encoded(picture, format);
    const QImage decoded = DecodeImageBytes(bytes.data(), bytes.size());
    EXPECT_EQ(decoded.size(), QSize(40, 20)) << format;
    // The limit counts pixels: 800 pass, 799 do not.
    EXPECT_FALSE(DecodeImageBytes(bytes.data(), bytes.size(), 800).isNull()) << format;
    EXPECT_TRUE(DecodeImageBytes(bytes.data(), bytes.size(), 799).isNull()) << format;
  }
  // A bitmap header that claims 20000 × 20000 and holds nothing more: refused
  // on the size it announces.
  uint8_t header[54] = {'B', 'M'};
  const auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
  put32(2, 54 + 20000u * 20000u * 3);
  put32(10, 54);
  put32(14, 40);
  put32(18, 20000);
  put32(22, 20000);
  header[26] = 1;
  header[28] = 24;
  EXPECT_TRUE(DecodeImageBytes(header, sizeof header).isNull());
  const uint8_t junk[] = "not a picture at all, only text";
  EXPECT_TRUE(DecodeImageBytes(junk, sizeof junk).isNull());
  EXPECT_TRUE(DecodeImageBytes(nullptr, 100).isNull());
}

TEST(GrImageFileTest, BlackIsTransparentAndTheRestStretched) {
  auto tools = ToolsOfScale(1000);
  std::vector<uint8_t> png = Encoded(HalfBlack(), "PNG");
  BlobWrapper blob(png.data(), static_cast<int32_t>(png.size()));
  std::unique_ptr<GrItemImageFile> item(CreateGrItemImageFile(tools.get(), &blob, 160, 60, 0, 0, 9, nullptr, false,
                                                              false));
  EXPECT_EQ(item->GetKind(), 6);
  ASSERT_EQ(item->GetWidth(), 160);
  ASSERT_EQ(item->GetHeight(), 60);
  StripedPage page(200, 100);
  item->Draw(&page.dc, 20, 20, false, false);
  // The black half shows the page, the blue half is blue (away from the
  // smoothed seam), and nothing lies outside.
  for (int32_t y = 20; y < 80; y += 3) {
    for (int32_t x = 20; x < 90; x += 3)
      EXPECT_TRUE(page.Untouched(x, y)) << x << "," << y;
    for (int32_t x = 110; x < 180; x += 3)
      EXPECT_EQ(page.At(x, y), RGBRef(0, 0, 255)) << x << "," << y;
  }
  EXPECT_TRUE(page.UntouchedOutside(QRect(20, 20, 160, 60)));
}

TEST(GrImageFileTest, BytesWithoutAPictureDrawOnlyFrameAndGrip) {
  auto tools = ToolsOfScale(1000);
  std::vector<uint8_t> png = Encoded(HalfBlack(), "PNG");
  std::vector<uint8_t> tiny(png.begin(), png.begin() + 10);
  std::vector<uint8_t> cut(png.begin(), png.begin() + 40);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
  BlobWrapper tinyBlob(tiny.data(), 10), cutBlob(cut.data(), 40), textBlob(text.data(), 12);
  BlobWrapper empty(nullptr, 0);
  for (Blob *blob : std::initializer_list<Blob *>{&tinyBlob, &cutBlob, &textBlob, &empty, nullptr}) {
    std::unique_ptr<GrItemImageFile> item(CreateGrItemImageFile(tools.get(), blob, 120, 80, 0, 0, 1, nullptr, false,
                                                                false));
    StripedPage page(200, 140);
    item->Draw(&page.dc, 30, 30, true, true);
    int32_t inside = 0;
    for (int32_t y = 30; y < 110; ++y)
      for (int32_t x = 30; x < 150; ++x)
        inside += !page.Untouched(x, y);
    // Only the grip's arrow lies inside the rectangle.
    const int32_t u = UnitOf(*tools);
    EXPECT_LE(inside, 6 * u) << (blob ? blob->Size() : -1);
    EXPECT_EQ(page.At(28, 28), kPalette9);
    EXPECT_EQ(FrameWidth(page, 30, 30, 80), 2);
    EXPECT_TRUE(GripDrawn(page, *tools, 30, 30, 120, 80));
  }
}

TEST(GrImageFileTest, AspectLockAndDragsToNothing) {
  auto tools = ToolsOfScale(1000);
  std::vector<uint8_t> png = Encoded(HalfBlack(), "PNG");
  BlobWrapper blob(png.data(), static_cast<int32_t>(png.size()));
  struct Case {
    bool keepAspect, locked;
    int32_t dragW, dragH, wantW, wantH;
    bool grip;
  } const cases[] = {
      {false, false, 150, 33, 150, 33, true},
      {true, false, 150, 33, 150, 75, true},
      {true, false, 41, 900, 41, 20, true},
      {false, true, 150, 33, 150, 33, false},
  };
  for (const Case &c : cases) {
    std::unique_ptr<GrItemImageFile> item(CreateGrItemImageFile(tools.get(), &blob, 100, 50, 0, 0, 1, nullptr,
                                                                c.keepAspect, c.locked));
    EXPECT_EQ(item->GetHeight(), 50);
    EXPECT_EQ(item->LButtonDown(99, 49, 0), c.grip);
    EXPECT_FALSE(item->LButtonDown(10, 10, 0));
    item->MouseMove(c.dragW, c.dragH);
    EXPECT_EQ(item->GetWidth(), c.wantW);
    EXPECT_EQ(item->GetHeight(), c.wantH) << c.keepAspect;
    StripedPage page(300, 200);
    item->Draw(&page.dc, 20, 20, false, true);
    EXPECT_EQ(GripDrawn(page, *tools, 20, 20, c.wantW, c.wantH), c.grip);
    // Create goes back to the constructed size.
    item->Create(tools.get());
    EXPECT_EQ(item->GetWidth(), 100);
  }
  // Drags to a size of nothing or less draw nothing at all and fail nowhere;
  // a huge one keeps its size but renders no picture.
  std::unique_ptr<GrItemImageFile> item(CreateGrItemImageFile(tools.get(), &blob, 100, 50, 0, 0, 1, nullptr, false,
                                                              false));
  for (QPoint to : {QPoint(0, 0), QPoint(-30, 20), QPoint(20, -30), QPoint(INT32_MIN, INT32_MIN)}) {
    item->MouseMove(to.x(), to.y());
    StripedPage page(100, 100);
    item->Draw(&page.dc, 50, 50, true, true);
    EXPECT_TRUE(page.UntouchedOutside(QRect())) << to.x() << "," << to.y();
  }
  item->MouseMove(INT32_MAX, INT32_MAX);
  EXPECT_EQ(item->GetWidth(), INT32_MAX);
  std::unique_ptr<GrItemImageFile> aspect(CreateGrItemImageFile(tools.get(), &blob, 100, 50, 0, 0, 1, nullptr, true,
                                                                false));
  aspect->MouseMove(INT32_MAX, 0);
  EXPECT_EQ(aspect->GetHeight(), INT32_MAX / 2);
  std::unique_ptr<GrItemImageFile> flat(CreateGrItemImageFile(tools.get(), &blob, 0, 50, 0, 0, 1, nullptr, true,
                                                              false));
  flat->MouseMove(40, 40);
  EXPECT_EQ(flat->GetHeight(), 0);
}

} // namespace
