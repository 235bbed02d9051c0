/*
 * Checks the painter sets through real drawing. Each test that draws gets a set from GetGrBlkTools
 * for a chosen scale, paints onto small images and compares pixels or the bounds of the ink with
 * figures worked out from the size formulas. The sizes, channel texts and type flags are checked
 * directly. SetOf gives access to the implementation where the interface does not show a measure.
 */
#include "progeditor/GrBlkTools.h"

#include "BlkPainterFixtures_test.h"
#include "blocks/FncBlkDef.h"
#include "graphics/GlobalGraphics.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

class GrBlkToolsTest : public ::testing::Test {
protected:
  // Qt needs an application object before fonts can be used, and building a set measures text at
  // once.
  void SetUp() override { EnsureFormsApplication(); }
};

TEST_F(GrBlkToolsTest, SizesFollowTheScale) {
  struct SizeCase {
    int32_t scale, cell, bevel, halfBevel, body, title;
    const char *titleFamily;
  };
  // The figures follow from the constructor. For 1600 the cell is 102 (102.4), the bevel 102 / 18
  // = 5, half of it rounded up 3, the body 77 (76.8 rounded) and the title 102 / 4 = 25.
  const SizeCase cases[] = {
      {800, 51, 2, 1, 38, 12, "Liberation Sans"},
      {400, 26, 1, 1, 19, 6, "DejaVu Sans"}, // "Small Fonts" below 8 pixels
      {1000, 64, 3, 2, 48, 16, "Liberation Sans"},
      {1600, 102, 5, 3, 77, 25, "Liberation Sans"},
  };
  for (const SizeCase &c : cases) {
    auto tools = ToolsOfScale(c.scale);
    RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
    const GrBlkToolsImpl &impl = SetOf(set);
    EXPECT_EQ(set->CellWidth(), c.cell) << c.scale;
    EXPECT_EQ(set->CellHeight(), c.cell) << c.scale;
    EXPECT_EQ(impl.Bevel(), c.bevel) << c.scale;
    EXPECT_EQ(impl.HalfBevel(), c.halfBevel) << c.scale;
    EXPECT_EQ(impl.Body(), c.body) << c.scale;
    const QFont title = impl.Font(GrBlkToolsImpl::kTitleFont)->font;
    // QFontInfo reports the family really used, not the one requested, so these names depend on
    // the fonts installed.
    EXPECT_EQ(QFontInfo(title).family(), c.titleFamily) << c.scale;
    // The title's line height must not exceed the height asked for and may fall short by one pixel
    // at most.
    EXPECT_LE(QFontMetrics(title).height(), c.title) << c.scale;
    EXPECT_GE(QFontMetrics(title).height(), c.title - 1) << c.scale;
    // I/O faces: body - 1 - bevel wide, body - 1 + half bevel high; DI and
    // DO one pixel less each way; the separators one narrower than AI and AO.
    for (int32_t type : {1, 2, 16, 24, 34, 35, 39, 40}) {
      // At scale 800 this is 38 - 1 - 2 = 35 wide and 38 - 1 + 1 = 38 high.
      EXPECT_EQ(set->BlockWidth(type), c.body - 1 - c.bevel) << c.scale << "/" << type;
      EXPECT_EQ(set->BlockHeight(type), c.body - 1 + c.halfBevel) << c.scale << "/" << type;
    }
    EXPECT_EQ(set->BlockWidth(3), set->BlockWidth(1) - 1) << c.scale;
    EXPECT_EQ(set->BlockHeight(3), set->BlockHeight(1) - 1) << c.scale;
    EXPECT_EQ(set->BlockWidth(4), set->BlockWidth(2) - 1) << c.scale;
    EXPECT_EQ(set->BlockHeight(4), set->BlockHeight(2) - 1) << c.scale;
    for (int32_t type : {kFaceInputSeparator, kFaceOutputSeparator}) {
      EXPECT_EQ(set->BlockWidth(type), set->BlockWidth(1) - 1) << c.scale;
      // At scale 800 a separator is 1 + 2 * 2 = 5 high.
      EXPECT_EQ(set->BlockHeight(type), c.halfBevel + 2 * c.bevel) << c.scale;
    }
    // These faces fill the whole cell. Codes 0 and 43 have no painter of their own and keep the
    // plain one.
    for (int32_t type : {0, 5, 20, 38, 41, 42, 43, 49, 50}) {
      EXPECT_EQ(set->BlockWidth(type), c.cell) << c.scale << "/" << type;
      EXPECT_EQ(set->BlockHeight(type), c.cell) << c.scale << "/" << type;
    }
    // One step outside 0 to 50 on either side gives size 0.
    EXPECT_EQ(set->BlockWidth(-1), 0);
    EXPECT_EQ(set->BlockHeight(51), 0);
  }
  // The figures the program editor's layout relies on, at 100 %.
  auto tools = ToolsOfScale(800);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  EXPECT_EQ(set->BlockWidth(1), 35);
  EXPECT_EQ(set->BlockHeight(2), 38);
  EXPECT_EQ(set->BlockWidth(kFaceOutputSeparator), 34);
  EXPECT_EQ(set->BlockHeight(kFaceOutputSeparator), 5);
  const GrBlkToolsImpl &impl = SetOf(set);
  EXPECT_EQ(QFontInfo(impl.Font(GrBlkToolsImpl::kSmallTextFont)->font).family(), "Liberation Sans");
  EXPECT_LE(QFontMetrics(impl.Font(GrBlkToolsImpl::kSmallTextFont)->font).height(), 8);
  EXPECT_EQ(impl.Arrows().Width(1), 14) << "arrow size 9 at cell 51";
}

TEST_F(GrBlkToolsTest, ChannelLabels) {
  // The cases sit on both sides of the range limits. 112 is still counted (112 - 99 = 13) while
  // 113 reads the table's entry 13, "3"; 160 is the last entry and 161 is past it. The smallest
  // int32_t is written as a difference because its digits alone do not fit an int.
  const struct {
    int32_t channel;
    const char *label;
  } cases[] = {
      {0, "1"},         {99, "100"},        {100, "1"},       {112, "13"},      {113, "3"},        {114, "AI1"},
      {160, "42"},      {161, ""},          {1000, ""},    {1001, ""},       {1011, "1"},       {1024, "AO1"},
      {1060, "42"},     {1061, ""},         {2000, ""},       {2500, ""},       {100000, ""},      {100014, "AI1"},
      {100060, "42"},   {100100, ""},       {100113, "3"},    {100200, ""},     {150000, ""},      {999999, ""},
      {1000000, ""},    {1000018, "AI1"},   {1000035, "gnd"}, {1000055, "42"},  {1000056, ""},     {2147483647, ""},
      {-1, ""},         {-2147483647 - 1, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BlkChannelLabel(c.channel), c.label) << c.channel;
}

TEST_F(GrBlkToolsTest, PainterFlagsAreTheirOwn) {
  // The painters keep their own flag table, so it is compared code by code with the block
  // definitions; a change to one side only fails here.
  for (int32_t type = 0; type < 42; ++type)
    EXPECT_EQ(IsPainterIOType(type), (BlkTypeFlagsOf(type) & kBlkPhysicalMask) != 0) << type;
  for (int32_t type = 0; type < 42; ++type)
    if (type != kBlkEM)
      EXPECT_EQ(IsPainterDigitalType(type), IsDigitalType(type)) << type;
  // EM is digital to the painters, analog to the definitions.
  EXPECT_TRUE(IsPainterDigitalType(kBlkEM));
  EXPECT_FALSE(IsDigitalType(kBlkEM));
  // Codes beyond the table, the separators and plain tiles among them, must have no flags.
  for (int32_t type : {-1, 42, 47, 50, 1000}) {
    EXPECT_FALSE(IsPainterIOType(type));
    EXPECT_FALSE(IsPainterDigitalType(type));
  }
}

TEST_F(GrBlkToolsTest, OneSetPerScaleInTheCache) {
  // Two separate tools objects of equal scale must share one set, since the cache compares only
  // the scale.
  auto tools800 = ToolsOfScale(800), other800 = ToolsOfScale(800), tools1600 = ToolsOfScale(1600);
  RefHolder<GrBlkTools> first = GetGrBlkTools(*tools800);
  EXPECT_EQ(GetGrBlkTools(*other800).get(), first.get());
  FacePicture before(60, 60), after(60, 60);
  first->DrawFace(before.dc.get(), 2, 2, kBlkPID, 1);
  first->DrawLabel(before.dc.get(), 2, 2, kBlkPID, "PID1", -1);
  // Another scale replaces the cache's set; the old one draws as before.
  RefHolder<GrBlkTools> second = GetGrBlkTools(*tools1600);
  // Comparing addresses is sound because first still holds its set, so the new one cannot reuse
  // that memory. The same holds for second and third below.
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(second->CellWidth(), 102);
  EXPECT_EQ(GetGrBlkTools(*tools1600).get(), second.get());
  first->DrawFace(after.dc.get(), 2, 2, kBlkPID, 1);
  first->DrawLabel(after.dc.get(), 2, 2, kBlkPID, "PID1", -1);
  // The replaced set must still have its strip, fonts and painters: the same calls give the same
  // pixels as before.
  EXPECT_EQ(before.image, after.image);
  // Asking with the first scale again builds a third set.
  RefHolder<GrBlkTools> third = GetGrBlkTools(*tools800);
  EXPECT_NE(third.get(), second.get());
  EXPECT_EQ(third->CellWidth(), 51);
}

TEST_F(GrBlkToolsTest, MarkersFollowTheirFormulas) {
  auto tools = ToolsOfScale(800);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  const ColorRef blue = StandardPalette[5].ToColorRef(), red = StandardPalette[8].ToColorRef();
  // Expected rectangles at (10, 10) relative to the block, right and bottom outside.
  struct MarkCase {
    int32_t type, marker;
    // A QRect made from two points includes both, so a marker from x 25 up to but not including 47
    // is written as 25 to 46.
    QRect rect;
    ColorRef colour;
  };
  // Cell 51, bevel 2: m = max(3, 1 + 2) = 3, c = 22, d = 17; AI is 35 × 38:
  // m = 3, c = 14, d = 12.
  const MarkCase cases[] = {
      {kBlkAV, 1, QRect(QPoint(25, 3), QPoint(46, 19)), blue}, {kBlkAV, 2, QRect(QPoint(3, 3), QPoint(24, 19)), blue},
      {kBlkAV, 3, QRect(QPoint(26, 31), QPoint(47, 47)), blue}, {kBlkDV, 1, QRect(QPoint(25, 3), QPoint(46, 19)), red},
      {kBlkEM, 2, QRect(QPoint(3, 3), QPoint(24, 19)), red},    {kBlkDI, 1, QRect(QPoint(17, 3), QPoint(30, 13)), red},
      {kBlkAI, 3, QRect(QPoint(18, 20), QPoint(31, 31)), blue}, {kBlkAV, 4, QRect(QPoint(26, 31), QPoint(47, 47)), RGBRef(255, 127, 39)},
  };
  for (const MarkCase &c : cases) {
    // The unmarked face is the reference for every pixel outside the marker.
    FacePicture plain(80, 80), marked(80, 80);
    set->DrawFace(plain.dc.get(), 10, 10, c.type, 0);
    set->DrawFace(marked.dc.get(), 10, 10, c.type, c.marker);
    const QRect r = c.rect.translated(10, 10);
    // White at the top-left corner, nearly the marker colour at the bottom right.
    EXPECT_EQ(marked.at(r.left(), r.top()), RGBRef(255, 255, 255)) << c.type << "/" << c.marker;
    // The gradient need not reach the full colour at its last pixel, hence the tolerance of 12 per
    // channel.
    const ColorRef corner = marked.at(r.right(), r.bottom());
    EXPECT_NEAR(RefRed(corner), RefRed(c.colour), 12) << c.type << "/" << c.marker;
    EXPECT_NEAR(RefGreen(corner), RefGreen(c.colour), 12) << c.type << "/" << c.marker;
    EXPECT_NEAR(RefBlue(corner), RefBlue(c.colour), 12) << c.type << "/" << c.marker;
    // Nothing changes outside the rectangle.
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if (!r.contains(x, y))
          ASSERT_EQ(marked.at(x, y), plain.at(x, y)) << c.type << "/" << c.marker << " " << x << "," << y;
  }
  // Marker 0 adds nothing; codes outside the table draw nothing.
  FacePicture a(80, 80), b(80, 80), none(80, 80);
  set->DrawFace(a.dc.get(), 10, 10, kBlkAV, 0);
  set->DrawFace(b.dc.get(), 10, 10, kBlkAV, 0);
  // Marker 5 copies the face once more and adds nothing, so both images stay equal.
  set->DrawFace(b.dc.get(), 10, 10, kBlkAV, 5);
  EXPECT_EQ(a.image, b.image);
  const QImage white = none.image;
  // Both codes and the null context are turned away before anything is drawn.
  set->DrawFace(none.dc.get(), 10, 10, 51, 1);
  set->DrawFace(none.dc.get(), 10, 10, -1, 1);
  set->DrawFace(nullptr, 10, 10, 1, 1);
  EXPECT_EQ(none.image, white);
}

TEST_F(GrBlkToolsTest, AutoAndManualTagsByKind) {
  auto tools = ToolsOfScale(1600);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  // Returns the bounds of the pure black pixels in the lower right quarter, where markers 3 and 4
  // put their tag. The width serves for both axes, as it does in DrawFace.
  const auto tagWidth = [&](int32_t type, int32_t marker) {
    FacePicture p(120, 120);
    set->DrawFace(p.dc.get(), 0, 0, type, marker);
    const int32_t w = set->BlockWidth(type);
    return InkOf(p.image, QRect(w / 2, w / 2, w / 2, w / 2), [](ColorRef c) { return c == 0; });
  };
  // I/O faces take the short tags, all others the words.
  const QRect a = tagWidth(kBlkDI, 3), m = tagWidth(kBlkDI, 4), autoTag = tagWidth(kBlkAV, 3), man = tagWidth(kBlkAV, 4);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(autoTag.isEmpty());
  EXPECT_GT(autoTag.width(), 2 * a.width());
  EXPECT_GT(man.width(), 2 * m.width());
  // The tag starts inside the marker, near its left edge.
  const int32_t w = set->BlockWidth(kBlkAV), mm = std::max(5 + 1, w / 32 + 5), c = w / 2 - mm;
  EXPECT_GE(autoTag.left(), w - c - mm);
  EXPECT_LE(autoTag.left(), w - c - c / 12 + 3);
  // Marker 1 carries no text and the face has no black there, so the ink measured above belongs to
  // the tag.
  EXPECT_TRUE(tagWidth(kBlkAV, 1).isEmpty());
}

TEST_F(GrBlkToolsTest, NamesAreCentredAndFitTheirFace) {
  auto tools = ToolsOfScale(1600);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  const auto white = [](ColorRef c) { return c == RGBRef(255, 255, 255); };
  // The canvas is much larger than the cell of 102, so ink running past the face would still be
  // seen.
  const auto label = [&](int32_t type, const char *name, int32_t channel) {
    // On a black ground, so white ink is the name's only.
    QImage image(300, 140, QImage::Format_RGB32);
    image.fill(Qt::black);
    DrawContext dc(&image);
    set->DrawLabel(&dc, 20, 10, type, name, channel);
    return image;
  };
  QImage black(300, 140, QImage::Format_RGB32);
  black.fill(Qt::black);
  for (const char *blank : {"", " ", " ,\t\r\n ", ",,"})
    EXPECT_EQ(label(kBlkAV, blank, -1), black) << "[" << blank << "]";
  // A null name must behave like a blank one and leave the canvas untouched.
  EXPECT_EQ(label(kBlkAV, nullptr, -1), black);
  // Centred across the face rectangle.
  const QRect shortName = InkOf(label(kBlkAV, "PID1", -1), QRect(0, 0, 300, 140), white);
  // All strip cells start at x 0, so the face's left and right can be compared directly with
  // positions relative to the block.
  const GrRect face = SetOf(set).Painter(kBlkAV).FaceRect();
  const int32_t fw = face.right - face.left, fh = face.bottom - face.top;
  ASSERT_FALSE(shortName.isEmpty());
  // For a centred text the distances of its left and right edge add up to the face width; a
  // tolerance of 6 on the sum allows 3 pixels off centre.
  EXPECT_NEAR(shortName.left() - 20 + shortName.right() - 20, fw, 6);
  EXPECT_LT(shortName.top() - 10, fw / 4);
  // Wider than the face at the title size: set smaller, whole and centred
  // inside the face (white ink beyond it would be lost on paper or under a
  // neighbour drawn later).
  for (const char *name : {"AVERYLONGNAME15", "OutsideAirDampr", "SupplySetpoint"}) {
    const QRect longName = InkOf(label(kBlkAV, name, -1), QRect(0, 0, 300, 140), white);
    ASSERT_FALSE(longName.isEmpty()) << name;
    EXPECT_GE(longName.left() - 20, face.left) << name;
    EXPECT_LE(longName.right() - 20, face.right) << name;
    // A shrunk name is centred between the face's own edges, so the sum is compared with left plus
    // right, not with the width.
    EXPECT_NEAR(longName.left() - 20 + longName.right() - 20, face.left + face.right, 6) << name;
    EXPECT_LT(longName.top() - 10, fh / 2) << name;
  }
}

TEST_F(GrBlkToolsTest, ChannelLabelsSitInTheFacesBottomRightCorner) {
  auto tools = ToolsOfScale(1600);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  const auto dark = [](ColorRef c) { return c == 0; };
  for (int32_t type : {kBlkAI, kBlkAO, kBlkDI, kBlkDO, kBlkPIR, kBlkDSP}) {
    FacePicture p(200, 200);
    // Channel 1024 reads entry 24, "AO1". The empty name keeps all other ink away.
    set->DrawLabel(p.dc.get(), 20, 20, type, "", 1024);
    const QRect ink = InkOf(p.image, QRect(0, 0, 200, 200), dark);
    ASSERT_FALSE(ink.isEmpty()) << type;
    const GrRect client = SetOf(set).Painter(type).ClientRect();
    // The label's cell ends at the corner: its ink just inside it.
    EXPECT_LE(ink.right(), 20 + client.right - 1) << type;
    // Glyphs leave some space inside their text box. More is allowed at the bottom, because "AO1"
    // has nothing below the baseline.
    EXPECT_GE(ink.right(), 20 + client.right - 4) << type;
    EXPECT_LE(ink.bottom(), 20 + client.bottom - 1) << type;
    EXPECT_GE(ink.bottom(), 20 + client.bottom - 8) << type;
    // These have no label: -1 is negative, 2500 lies above the ranges, 100200 folds to 200 and
    // then asks for entry 100, and 1000056 is one past the second table.
    for (int32_t none : {-1, 2500, 100200, 1000056, 5}) {
      if (none == 5)
        continue;
      FacePicture q(200, 200);
      set->DrawLabel(q.dc.get(), 20, 20, type, "", none);
      EXPECT_TRUE(InkOf(q.image, QRect(0, 0, 200, 200), dark).isEmpty()) << type << "/" << none;
    }
  }
  // Symbol faces show no channel.
  FacePicture p(200, 200);
  // Channel 5 would read "6" on an I/O face; the plain label drawing ignores the channel.
  set->DrawLabel(p.dc.get(), 20, 20, kBlkAV, "", 5);
  EXPECT_TRUE(InkOf(p.image, QRect(0, 0, 200, 200), dark).isEmpty());
}

} // namespace
