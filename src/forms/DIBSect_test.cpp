/*
 * Checks the three bitmap forms by drawing through their contexts and reading the results back in
 * several ways: through pixel and the run searches, from the raw header and pixel bytes, and from
 * saved files opened by outside programs. The fixture sets up the forms application before each
 * test, and Dot is the common way to place a known value. Expected numbers are for widths after
 * rounding, so a section asked for with 10 columns is checked with 12. The last test is skipped
 * where its outside programs are absent.
 */
#include "forms/DIBSect.h"

#include "base/TestPeer.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

// The top byte is widened to uint32_t before the shift, since a byte of 0x80 or more would
// otherwise move into the sign bit of an int.
uint32_t DibLe32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t DibLe16(const uint8_t *p) { return p[0] | (p[1] << 8); }

class DIBSectTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }

  /// Draws a one-pixel rectangle of that pixel value at (x, y).
  static void Dot(DIBSect &dib, int x, int y, uint32_t value) {
    // Pen and brush get the same colour, so the pixel has that value whether the outline or the
    // interior covers it.
    DrawContext &dc = dib.hdc();
    dc.setpen(dib.colorof(value));
    dc.setbrush(dib.colorof(value));
    dc.rectangle(x, y, x + 1, y + 1);
  }
};

// The width rounds from 10 to 12, so the data takes 36 bytes and the file 1078 + 36 = 1114.
TEST_F(DIBSectTest, SmallIndexSectionRoundsItsWidthAndStartsWhite) {
  auto dib = NewDIBSect256(10, 3);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->width(), 12);
  EXPECT_EQ(dib->height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(dib->pixel(x, y), 0u) << x << "," << y;
  EXPECT_EQ(DibLe32(dib->header() + 2), 1114u);
  EXPECT_EQ(dib->headersize(), 1078u);
  EXPECT_EQ(dib->hdc().pixel(0, 0), RGBRef(255, 255, 255)); // index 0 is white

  TempFolder folder;
  std::string error;
  ASSERT_TRUE(SaveDIBSect(*dib, (folder / "small.bmp").c_str(), error)) << error;
  std::ifstream in(folder / "small.bmp", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 1114u);
  // The listing must hold the target name alone, which shows that no temporary file stays behind
  // after the save.
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"small.bmp"});
}

TEST_F(DIBSectTest, HeadersHoldTheBitmapFileFieldsOfEveryForm) {
  auto full = NewDIBSect16M(7, 5); // width 8, 40 pixels
  auto wide = NewDIBSect64k(7, 5);
  auto index = NewDIBSect256(7, 5);
  ASSERT_TRUE(full && wide && index);
  struct Field {
    const char *name;
    int offset, size;
    uint32_t full, wide, index;
  };
  // Offsets count from the start of the file, so the information header's fields begin at 14. The
  // 40 pixels take 160, 80 and 40 bytes, added to headers of 54, 54 and 1078.
  const Field fields[] = {
      {"type", 0, 2, 0x4D42, 0x4D42, 0x4D42},
      {"file size", 2, 4, 54 + 160, 54 + 80, 1078 + 40},
      {"reserved", 6, 4, 0, 0, 0},
      {"pixel offset", 10, 4, 54, 54, 1078},
      {"info size", 14, 4, 40, 40, 40},
      {"width", 18, 4, 8, 8, 8},
      {"height", 22, 4, 5, 5, 5},
      {"planes", 26, 2, 1, 1, 1},
      {"bits", 28, 2, 32, 16, 8},
      {"compression", 30, 4, 0, 0, 0},
      {"image size", 34, 4, 160, 80, 40},
      {"x resolution", 38, 4, 3780, 3780, 3780},
      {"y resolution", 42, 4, 3780, 3780, 3780},
      {"colours used", 46, 4, 0, 0, 0},
      {"colours important", 50, 4, 0, 0, 0},
  };
  for (const Field &f : fields) {
    auto read = [&](const DIBSect &d) { return f.size == 2 ? DibLe16(d.header() + f.offset) : DibLe32(d.header() + f.offset); };
    EXPECT_EQ(read(*full), f.full) << f.name;
    EXPECT_EQ(read(*wide), f.wide) << f.name;
    EXPECT_EQ(read(*index), f.index) << f.name;
  }
  EXPECT_EQ(full->headersize(), 54u);
  EXPECT_EQ(wide->headersize(), 54u);
}

TEST_F(DIBSectTest, PaletteFollowsTheHueGroupsAndIsDistinct) {
  const QRgb *p = DIBPalette256();
  struct Entry {
    int index;
    QRgb rgb;
  };
  // The samples sit where the formula changes: 1 to 6 are group 0, capped at 255; 7 and 13 open
  // groups 1 and 2 at 252 and 248; 247 and 252 are the first and last of group 41 at 92.
  const Entry entries[] = {
      {0, qRgb(255, 255, 255)}, {1, qRgb(255, 0, 0)},   {2, qRgb(0, 255, 0)},    {3, qRgb(255, 255, 0)},
      {4, qRgb(0, 0, 255)},     {5, qRgb(255, 0, 255)}, {6, qRgb(0, 255, 255)},  {7, qRgb(252, 0, 0)},
      {13, qRgb(248, 0, 0)},    {247, qRgb(92, 0, 0)},  {252, qRgb(0, 92, 92)},  {253, qRgb(88, 0, 0)},
      {254, qRgb(0, 88, 0)},    {255, qRgb(0, 0, 0)},
  };
  for (const Entry &e : entries)
    EXPECT_EQ(p[e.index], e.rgb) << e.index;
  // A set drops duplicates, so a size of 256 proves that the entries all differ.
  EXPECT_EQ(std::set<QRgb>(p, p + 256).size(), 256u);
  // The header block carries it as blue, green, red, 0.
  auto dib = NewDIBSect256(4, 1);
  for (int i = 0; i < 256; ++i) {
    const uint8_t *q = dib->header() + 54 + 4 * i;
    ASSERT_EQ(qRgb(q[2], q[1], q[0]), p[i]) << i;
    ASSERT_EQ(q[3], 0) << i;
  }
}

TEST_F(DIBSectTest, ColourOfAPixelValue) {
  auto full = NewDIBSect16M(4, 4);
  auto wide = NewDIBSect64k(4, 4);
  auto index = NewDIBSect256(4, 4);
  EXPECT_EQ(full->colorof(0x123456), RGBRef(0x12, 0x34, 0x56));
  EXPECT_EQ(full->colorof(0xFFFFFF), RGBRef(255, 255, 255));
  EXPECT_EQ(full->colorof(0xAB000001), RGBRef(0, 0, 1)); // bits above the value are not part of it
  EXPECT_EQ(wide->colorof(0x7FFF), RGBRef(248, 248, 248));
  EXPECT_EQ(wide->colorof(0x7C00), RGBRef(248, 0, 0));
  EXPECT_EQ(wide->colorof(0x03E0), RGBRef(0, 248, 0));
  EXPECT_EQ(wide->colorof(0x001F), RGBRef(0, 0, 248));
  EXPECT_EQ(index->colorof(5), 0x10FF0005u);
  EXPECT_EQ(index->colorof(0x1FF), 0x10FF00FFu);
}

TEST_F(DIBSectTest, EveryCodeDrawnReadsBack) {
  // Every 15-bit code as a rectangle of its own on a 256 x 128 section.
  auto wide = NewDIBSect64k(256, 128);
  ASSERT_TRUE(wide);
  // 0x8000 codes fill the 256 x 128 pixels exactly, with code 0x0102 at column 2, row 1. Reading
  // starts only after the last dot, so a dot that spilled onto an earlier neighbour would show.
  for (uint32_t c = 0; c < 0x8000; ++c)
    Dot(*wide, static_cast<int>(c % 256), static_cast<int>(c / 256), c);
  for (uint32_t c = 0; c < 0x8000; ++c)
    ASSERT_EQ(wide->pixel(static_cast<int>(c % 256), static_cast<int>(c / 256)), c) << c;

  // 65,536 24-bit codes spread over every bit of the three bytes, with the
  // extremes.
  auto full = NewDIBSect16M(256, 256);
  ASSERT_TRUE(full);
  // The unsigned product wraps at 32 bits and the shift keeps its upper 24, so each code fits the
  // form. The first three are set by hand.
  const auto code = [](uint32_t c) {
    return c == 0 ? 0xFFFFFFu : c == 1 ? 0x800000u : c == 2 ? 0x000001u : (c * 2654435761u) >> 8;
  };
  for (uint32_t c = 0; c < 0x10000; ++c)
    Dot(*full, static_cast<int>(c % 256), static_cast<int>(c / 256), code(c));
  for (uint32_t c = 0; c < 0x10000; ++c)
    ASSERT_EQ(full->pixel(static_cast<int>(c % 256), static_cast<int>(c / 256)), code(c)) << c;

  // Every index as a 3 x 3 rectangle with its outline.
  auto index = NewDIBSect256(48, 48);
  ASSERT_TRUE(index);
  DrawContext &dc = index->hdc();
  // The right and bottom edges are exclusive, so each rectangle covers a 3 x 3 cell: the pen draws
  // the eight border pixels and the brush the centre. Sixteen cells a side fill the 48 x 48
  // section.
  for (uint32_t c = 0; c < 256; ++c) {
    const int x = static_cast<int>(c % 16) * 3, y = static_cast<int>(c / 16) * 3;
    dc.setpen(index->colorof(c));
    dc.setbrush(index->colorof(c));
    dc.rectangle(x, y, x + 3, y + 3);
  }
  for (uint32_t c = 0; c < 256; ++c)
    for (int i = 0; i < 9; ++i)
      ASSERT_EQ(index->pixel(static_cast<int>(c % 16) * 3 + i % 3, static_cast<int>(c / 16) * 3 + i / 3), c) << c;
}

TEST_F(DIBSectTest, IndexSectionTakesColoursAsTheirNearestEntry) {
  auto dib = NewDIBSect256(8, 2);
  dib->hdc().fillrect(QRect(0, 0, 2, 1), RGBRef(0, 0, 250));   // nearest: blue 248 (index 10)
  dib->hdc().fillrect(QRect(2, 0, 2, 1), RGBRef(0, 0, 0));     // black
  dib->hdc().fillrect(QRect(4, 0, 2, 1), RGBRef(255, 255, 255)); // white
  // Index 10 is the blue of group 1, at 252. Blue 248 is index 16 and equally far from 250, so the
  // expected result also fixes that the lower index wins a tie.
  EXPECT_EQ(dib->pixel(0, 0), 10u);
  EXPECT_EQ(dib->pixel(2, 0), 255u);
  EXPECT_EQ(dib->pixel(4, 0), 0u);
}

TEST_F(DIBSectTest, RowsAreTopDownInOperationsAndBottomUpInMemory) {
  for (auto make : {NewDIBSect16M, NewDIBSect64k, NewDIBSect256}) {
    auto dib = make(4, 3);
    Dot(*dib, 1, 0, 9);
    Dot(*dib, 2, 2, 3);
    EXPECT_EQ(dib->pixel(1, 0), 9u);
    EXPECT_EQ(dib->pixel(2, 2), 3u);
    // The bits-per-pixel field of the header gives the unit size, so one lambda can read the three
    // forms.
    const int bytes = DibLe16(dib->header() + 28) / 8;
    const auto memory = [&](int x, int row) -> uint32_t {
      const uint8_t *p = dib->bits() + bytes * (row * 4 + x);
      return bytes == 4 ? DibLe32(p) & 0xFFFFFF : bytes == 2 ? DibLe16(p) : *p;
    };
    EXPECT_EQ(memory(1, 2), 9u); // the top row is stored last
    EXPECT_EQ(memory(2, 0), 3u);
  }
}

TEST_F(DIBSectTest, RunsAroundAPoint) {
  for (auto make : {NewDIBSect16M, NewDIBSect64k, NewDIBSect256}) {
    auto dib = make(8, 6);
    // Row 1: 0 0 7 7 7 0; column 4 from the top: 1 7 7 7 1 1.
    const uint32_t row[6] = {0, 0, 7, 7, 7, 0};
    const uint32_t column[6] = {1, 7, 7, 7, 1, 1};
    for (int i = 0; i < 6; ++i) {
      // Row and column cross at (4, 1), where both hold 7, so the order of the dots does not
      // matter. Untouched pixels keep the initial 0.
      Dot(*dib, i, 1, row[i]);
      Dot(*dib, 4, i, column[i]);
    }
    struct Case {
      int x, y;
      uint32_t value;
      DIBRun h, v;
    };
    // For (3, 1) the row search reaches 2 and 4 before meeting a 0, while zeros lie above and
    // below. Points outside give back their own coordinate, and the INT32 limits show that the
    // range check holds at the extremes.
    const Case cases[] = {
        {3, 1, 7, {3, 2, 4}, {1, 1, 1}},
        {0, 1, 7, {0, 0, 0}, {1, 1, 1}},  // its neighbour differs
        {5, 1, 7, {5, 2, 5}, {1, 1, 1}},  // the pixel itself is not compared
        {4, 3, 7, {4, 4, 4}, {3, 1, 3}},
        {4, 0, 1, {4, 4, 4}, {0, 0, 0}},  // the top row
        {4, 5, 1, {4, 4, 4}, {5, 4, 5}},  // the bottom row
        {-1, 1, 0, {-1, -1, -1}, {1, 1, 1}},
        {8, 1, 0, {8, 8, 8}, {1, 1, 1}},
        {0, -1, 0, {0, 0, 0}, {-1, -1, -1}},
        {0, 6, 0, {0, 0, 0}, {6, 6, 6}},
        {INT32_MIN, INT32_MAX, 0, {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX}},
    };
    for (const Case &c : cases) {
      EXPECT_EQ(dib->hrun(c.x, c.y, c.value), c.h) << c.x << "," << c.y;
      EXPECT_EQ(dib->vrun(c.x, c.y, c.value), c.v) << c.x << "," << c.y;
    }
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {8, 0}, {0, 6}, {INT32_MIN, 0}, {0, INT32_MAX}})
      EXPECT_EQ(dib->pixel(x, y), 0u) << x << "," << y;
  }
}

TEST_F(DIBSectTest, FillSetsEveryByteOfTheValues) {
  auto full = NewDIBSect16M(5, 2);
  auto wide = NewDIBSect64k(5, 2);
  auto index = NewDIBSect256(5, 2);
  // The width becomes 8. Filling writes bytes, so 0x21 reads back as three, two or one repeated
  // bytes according to the form.
  full->fill(0x21);
  wide->fill(0x21);
  index->fill(0x21);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(full->pixel(x, y), 0x212121u);
      EXPECT_EQ(wide->pixel(x, y), 0x2121u);
      EXPECT_EQ(index->pixel(x, y), 0x21u);
    }
  // The 32-bit form's fourth byte is not part of a value: what was filled
  // and what was drawn over it in the same value read as one run.
  full->hdc().fillrect(QRect(2, 0, 2, 1), full->colorof(0x212121));
  // Filled pixels hold 0x21212121 and drawn ones have another fourth byte; the run still crosses
  // columns 2 and 3 and ends at 7.
  EXPECT_EQ(full->hrun(0, 0, 0x212121), (DIBRun{0, 0, 7}));
}

TEST_F(DIBSectTest, SizesWithoutPixelsOrBeyondThirtyTwoBitsAreRefused) {
  struct Case {
    int32_t width, height;
  };
  // 70000 x 70000 is 4.9 billion bytes even at one byte a pixel, and 65536 x 65536 is exactly
  // 2^32, one more than a 32-bit size holds. INT32_MAX is refused because rounding it up would
  // overflow.
  const Case refused[] = {{0, 4}, {4, 0}, {-4, 4}, {4, -4}, {70000, 70000}, {INT32_MAX, 1}, {65536, 65536}};
  for (const Case &c : refused) {
    EXPECT_FALSE(NewDIBSect256(c.width, c.height)) << c.width << "x" << c.height;
    EXPECT_FALSE(NewDIBSect64k(c.width, c.height)) << c.width << "x" << c.height;
    EXPECT_FALSE(NewDIBSect16M(c.width, c.height)) << c.width << "x" << c.height;
  }
  // Two and four bytes a pixel reach the limit sooner.
  EXPECT_FALSE(NewDIBSect64k(40000, 60000));
  EXPECT_FALSE(NewDIBSect16M(30000, 40000));
  EXPECT_TRUE(NewDIBSect256(1, 1));
  EXPECT_TRUE(NewDIBSect16M(1, 1));
}

TEST_F(DIBSectTest, WriteFailsOnAFileThatTakesNothing) {
  auto dib = NewDIBSect256(4, 4);
  EXPECT_FALSE(dib->write(nullptr));
  // A stream opened for reading rejects the write, so the header's byte count falls short.
  std::FILE *readOnly = std::fopen("/dev/null", "r");
  ASSERT_TRUE(readOnly);
  EXPECT_FALSE(dib->write(readOnly));
  std::fclose(readOnly);
  std::string error;
  // The missing folder makes the save fail, and the caller must be given a reason.
  EXPECT_FALSE(SaveDIBSect(*dib, "/nonexistent-folder/x.bmp", error));
  EXPECT_FALSE(error.empty());
}

/// The python3 that has PIL, or empty.
std::string PilPython3() {
  // Tried in order; the fixed path helps when the python3 found first on the PATH lacks PIL.
  for (const char *python : {"python3", "/usr/bin/python3"})
    if (RunPeer(std::string(python) + " -c 'import PIL' 2>/dev/null"))
      return python;
  return {};
}

TEST_F(DIBSectTest, StandardReadersOpenWrittenBitmaps) {
  const std::string python = PilPython3();
  const bool haveFile = RunPeer("file --version >/dev/null 2>&1").has_value();
  SKIP_WITHOUT_PEER(haveFile, "file");
  SKIP_WITHOUT_PEER(!python.empty(), "python3 with PIL (python3-pil)");
  TempFolder folder;
  std::string error;

  // Dots go into opposite corners of the rounded sizes, such as x = 11 for a requested width of
  // 10, so the added columns are checked in the file too.
  auto index = NewDIBSect256(10, 3);
  Dot(*index, 0, 0, 1);
  Dot(*index, 11, 2, 255);
  index->hdc().fillrect(QRect(3, 1, 4, 1), index->colorof(200));
  ASSERT_TRUE(SaveDIBSect(*index, (folder / "index.bmp").c_str(), error)) << error;
  auto wide = NewDIBSect64k(5, 2);
  Dot(*wide, 0, 0, 0x7C00);
  Dot(*wide, 7, 1, 0x1234);
  ASSERT_TRUE(SaveDIBSect(*wide, (folder / "wide.bmp").c_str(), error)) << error;
  auto full = NewDIBSect16M(3, 2);
  Dot(*full, 0, 0, 0x123456);
  Dot(*full, 3, 1, 0xFEDCBA);
  ASSERT_TRUE(SaveDIBSect(*full, (folder / "full.bmp").c_str(), error)) << error;

  const auto described = RunPeer("file -b " + (folder / "index.bmp"));
  ASSERT_TRUE(described);
  EXPECT_NE(described->find("PC bitmap"), std::string::npos) << *described;
  EXPECT_NE(described->find("12 x 3 x 8"), std::string::npos) << *described;
  const auto describedWide = RunPeer("file -b " + (folder / "wide.bmp"));
  ASSERT_TRUE(describedWide);
  EXPECT_NE(describedWide->find("8 x 2 x 16"), std::string::npos) << *describedWide;
  const auto describedFull = RunPeer("file -b " + (folder / "full.bmp"));
  ASSERT_TRUE(describedFull);
  EXPECT_NE(describedFull->find("4 x 2 x 32"), std::string::npos) << *describedFull;

  // PIL: the mode, the size, the whole palette and the pixels.
  const std::string script = R"(
import sys
from PIL import Image
a = Image.open(sys.argv[1]); a.load()
pal = a.getpalette()
print(a.mode, a.size[0], a.size[1], len(pal) // 3)
print(' '.join('%d,%d,%d' % tuple(pal[3*i:3*i+3]) for i in range(256)))
print(' '.join(str(a.getpixel((x, y))) for y in range(a.size[1]) for x in range(a.size[0])))
b = Image.open(sys.argv[2]).convert('RGB')
print(b.size[0], b.size[1])
print(' '.join('%d,%d,%d' % tuple(v >> 3 for v in b.getpixel((x, y))) for y in range(b.size[1]) for x in range(b.size[0])))
c = Image.open(sys.argv[3]).convert('RGB')
print(c.size[0], c.size[1])
print(' '.join('%02x%02x%02x' % c.getpixel((x, y)) for y in range(c.size[1]) for x in range(c.size[0])))
)";
  {
    // The inner scope closes the stream, so the script is flushed to disk before Python starts.
    std::ofstream out(folder / "read.py");
    out << script;
  }
  // One run prints seven lines: mode, size and palette length, the palette and the pixels of the
  // first file, then a size line and a pixel line for each of the other two.
  const auto seen = RunPeer(python + " " + (folder / "read.py") + " " + (folder / "index.bmp") + " " +
                            (folder / "wide.bmp") + " " + (folder / "full.bmp"));
  ASSERT_TRUE(seen);
  std::string expectPalette, expectPixels, expectWide, expectFull;
  for (int i = 0; i < 256; ++i) {
    const QRgb c = DIBPalette256()[i];
    expectPalette += (i ? " " : "") + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
                     std::to_string(qBlue(c));
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x)
      expectPixels += (x || y ? " " : "") + std::to_string(index->pixel(x, y));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      // The reader widens 5-bit channels to 8 bits; the script shifts them back by 3, so both
      // sides compare values from 0 to 31.
      const uint32_t v = wide->pixel(x, y);
      expectWide += (x || y ? " " : "") + std::to_string((v >> 10) & 31) + "," + std::to_string((v >> 5) & 31) +
                    "," + std::to_string(v & 31);
    }
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06x", full->pixel(x, y));
      expectFull += (x || y ? " " : "") + std::string(hex);
    }
  EXPECT_EQ(*seen, "P 12 3 256\n" + expectPalette + "\n" + expectPixels + "\n8 2\n" + expectWide + "\n4 2\n" +
                       expectFull + "\n");
  // The expected text itself came from pixel, so these searches confirm that the drawn values are
  // in it; matching alone would also pass if nothing had been drawn.
  EXPECT_NE(expectFull.find("123456"), std::string::npos);
  EXPECT_NE(expectFull.find("fedcba"), std::string::npos);
  EXPECT_NE(expectPixels.find("200 200 200 200"), std::string::npos);
}

} // namespace
