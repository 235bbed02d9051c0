/*
 * Checks block drawing by reading pixels back from in-memory images. The smaller tests compare a
 * block with the bare face from the same painters, probe the selection outline, and test every
 * pixel of a pick fill. The last one gathers blocks from several device models and from the block
 * factory, draws them on one sheet and checks hue, marker, name and label of each against what its
 * type calls for.
 */
#include "progeditor/BlkDrawingTools.h"

#include "BlkPainterFixtures_test.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "forms/DIBSect.h"
#include "graphics/GlobalGraphics.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

namespace {

class BlkDrawingToolsTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }
};

// Compared for exact equality, so it has to match the colour of the pen that DrawBlock selects for
// the outline.
constexpr ColorRef kSelection = RGBRef(255, 8, 8);

TEST_F(BlkDrawingToolsTest, CellSizesByKind) {
  for (int32_t type = -1; type <= 51; ++type) {
    // The types are spelled out here instead of being read from the type flags, so a changed flag
    // fails the test. The loop also starts below zero to cover a type that cannot exist.
    const bool io = type == 1 || type == 2 || type == 3 || type == 4 || type == 16 || type == 24 || type == 34 ||
                    type == 35 || type == 39 || type == 40;
    EXPECT_EQ(BlockCellSize(type), io ? 4800 : 6400) << type;
  }
  EXPECT_EQ(BlockCellSize(1000), 6400);
}

TEST_F(BlkDrawingToolsTest, SizesAreThePaintersAndAutoManualMarksHideTheChannel) {
  auto tools = ToolsOfScale(800);
  auto blocks = CreateBlkDrawingTools(*tools);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  for (int32_t type = 0; type < kGrBlkFaceCount; ++type) {
    EXPECT_EQ(blocks->Width(type), set->BlockWidth(type)) << type;
    EXPECT_EQ(blocks->Height(type), set->BlockHeight(type)) << type;
  }
  // The numbers come from the plain, the 100011 and the 1000012 ranges, since a named terminal
  // must be hidden as well as a numbered one. The empty name leaves the channel label as the only
  // thing that could differ from the bare face.
  for (int32_t mark : {3, 4})
    for (int32_t number : {0, 114, 1000035}) {
      FacePicture drawn, face;
      blocks->DrawBlock(drawn.dc.get(), 10, 10, kBlkAI, "", number, 0, mark);
      set->DrawFace(face.dc.get(), 10, 10, kBlkAI, mark);
      EXPECT_EQ(drawn.image, face.image) << mark << "/" << number;
    }
  // Other marks show it.
  FacePicture drawn, face;
  // The counterpart of the loop above: with mark 1 the same number must change the picture, which
  // shows that the equal images there come from the mark.
  blocks->DrawBlock(drawn.dc.get(), 10, 10, kBlkAI, "", 114, 0, 1);
  set->DrawFace(face.dc.get(), 10, 10, kBlkAI, 1);
  EXPECT_NE(drawn.image, face.image);
}

TEST_F(BlkDrawingToolsTest, SelectionOutlinesTheFaceWithoutTheSeparatorStrip) {
  auto tools = ToolsOfScale(800);
  auto blocks = CreateBlkDrawingTools(*tools);
  // AI and DO have the separator strip, AV does not, so both ways of computing the area are
  // covered.
  for (int32_t type : {kBlkAI, kBlkDO, kBlkAV}) {
    FacePicture p;
    const int32_t x = 20, y = 20, w = blocks->Width(type);
    const int32_t h = IsPainterIOType(type) ? blocks->Height(type) - blocks->Height(kFaceOutputSeparator)
                                            : blocks->Height(type);
    blocks->DrawBlock(p.dc.get(), x, y, type, "", -1, 1, 0);
    // A 2-pixel pen along the rectangle 2 pixels outside the area.
    EXPECT_EQ(p.at(x - 2, y - 2), kSelection) << type;
    // The rectangle ends before x + w + 2, which makes x + w + 1 the last column on the outline.
    EXPECT_EQ(p.at(x + w + 1, y + h + 1), kSelection) << type;
    EXPECT_EQ(p.at(x - 2, y + h + 1), kSelection) << type;
    EXPECT_NE(p.at(x - 2, y + h + 3), kSelection) << type;
    EXPECT_NE(p.at(x - 4, y + h / 2), kSelection) << type;
    // The middle of the face must not take the pen's colour, as the outline is drawn after the
    // face and may not cover it.
    EXPECT_NE(p.at(x + w / 2, y + h / 2), kSelection) << type;
    // The pen and the null brush stay selected.
    p.dc->rectangle(150, 150, 170, 170);
    EXPECT_EQ(p.at(150, 150), kSelection);
    EXPECT_EQ(p.at(160, 160), RGBRef(255, 255, 255));
  }
}

TEST_F(BlkDrawingToolsTest, FillBlockAreaFillsThePickAreaExactly) {
  auto tools = ToolsOfScale(800);
  auto blocks = CreateBlkDrawingTools(*tools);
  std::unique_ptr<DIBSect> pick = NewDIBSect64k(120, 120);
  ASSERT_TRUE(pick);
  pick->fill(0);
  DrawContext &dc = pick->hdc();
  // Each colour is made from a 16-bit code, and pixel() gives that code back, so the checks
  // compare plain numbers such as 1008.
  DrawBrush code(pick->colorof(1008)), before(pick->colorof(363));
  DrawPen pen(kPsSolid, 1, pick->colorof(1141));
  dc.selectobject(&pen);
  dc.selectobject(&before);
  for (int32_t type : {kBlkAI, kBlkAV}) {
    pick->fill(0);
    const int32_t x = 10, y = 12, w = blocks->Width(type);
    const int32_t h = type == kBlkAI ? blocks->Height(type) - blocks->Height(kFaceOutputSeparator) : blocks->Height(type);
    blocks->FillBlockArea(&dc, x, y, type, &code);
    // Looks at the whole bitmap, not just the edges: a fill one pixel short, one pixel over or
    // with an outline in code 1141 would fail.
    for (int32_t py = 0; py < 120; ++py)
      for (int32_t px = 0; px < 120; ++px) {
        const bool inside = px >= x && px < x + w && py >= y && py < y + h;
        ASSERT_EQ(pick->pixel(px, py), inside ? 1008u : 0u) << type << " " << px << "," << py;
      }
  }
  // The pen and brush selected before are back.
  pick->fill(0);
  // Drawn without selecting anything first, so the border shows which pen is current and the
  // inside which brush.
  dc.rectangle(50, 50, 60, 60);
  EXPECT_EQ(pick->pixel(50, 50), 1141u);
  EXPECT_EQ(pick->pixel(55, 55), 363u);
}

TEST_F(BlkDrawingToolsTest, BlocksOfRealDevicesDrawTheirFacesAndLabels) {
  auto tools = ToolsOfScale(1600);
  auto blocks = CreateBlkDrawingTools(*tools);
  RefHolder<GrBlkTools> set = GetGrBlkTools(*tools);
  const GrBlkToolsImpl &impl = SetOf(set);
  // Holds copies of the values, because each device and its blocks are released before the drawing
  // starts.
  struct Drawn {
    int32_t type;
    std::string name;
    int32_t channel;
  };
  std::vector<Drawn> drawn;
  for (int32_t model : {kModelRerov5A, kModelRerov5PIR, kModelZozuv6, kModelMarlo6, kModelSaberE}) {
    RefHolder<DeviceDef> device = CreateDeviceDef(model, "Dev", 5, 0);
    ASSERT_TRUE(device) << model;
    for (int32_t i = 0; i < device->BlockCount(63); ++i) {
      RefHolder<FncBlkDef> block = device->GetBlock(i);
      const int32_t type = block->GetType();
      // The cast relies on the type check before it; other blocks get -1, the number without a
      // channel label.
      const int32_t channel = IsIOBlkType(type) ? static_cast<IOFncBlkDef *>(block.get())->Channel : -1;
      drawn.push_back({type, block->GetName(), channel});
    }
  }
  ASSERT_GT(drawn.size(), 10u);
  bool sawAdd = false;
  for (const Drawn &d : drawn)
    sawAdd |= d.name == "ADD";
  EXPECT_TRUE(sawAdd);
  // Adds types that the devices above may not contain; a type the factory returns null for is
  // skipped.
  for (int32_t type = 5; type <= 41; ++type) {
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(type, (std::string(BlkTypeShortName(type)) + "1").c_str(), 0));
    if (!block)
      continue;
    drawn.push_back({block->GetType(), block->GetName(), -1});
  }
  ASSERT_GE(drawn.size(), 40u);

  const int32_t cell = 110, columns = 8;
  // Rounds up so that a part-filled last row gets its space: 41 blocks give 48 / 8 = 6 rows.
  const int32_t rows = static_cast<int32_t>(drawn.size() + columns - 1) / columns;
  QImage image(cell * columns, cell * rows, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  for (size_t i = 0; i < drawn.size(); ++i) {
    // Block 9 lands in column 1 of row 1, at (114, 114).
    const int32_t x = 4 + static_cast<int32_t>(i % columns) * cell, y = 4 + static_cast<int32_t>(i / columns) * cell;
    const Drawn &d = drawn[i];
    blocks->DrawBlock(&dc, x, y, d.type, d.name.c_str(), d.channel, 0, i % 3 == 0 ? 1 : 0);
    // Samples the first pixel of the face proper: the corner of the client rectangle for an I/O
    // type, just inside the bevel for the others.
    const ColorRef corner = RefOfRgb(image.pixel(x + (IsPainterIOType(d.type) ? impl.Painter(d.type).ClientRect().left : impl.Bevel()),
                                                 y + (IsPainterIOType(d.type) ? impl.Painter(d.type).ClientRect().top : impl.Bevel())));
    const bool grey = d.type == kBlkDSP || d.type == kBlkLCDADMIN || d.type == kBlkLCDBRIGHTNESS;
    const bool split = d.type == kBlkPWM || d.type == kBlkLVD || d.type == kBlkCTR || d.type == kBlkTXT;
    const bool redFace = d.type == kBlkTST ? false : IsPainterDigitalType(d.type) || d.type == kBlkCTR;
    if (!split && d.type != kBlkEM && d.type != kBlkTST)
      EXPECT_EQ(HueOf(corner), grey ? Hue::kGrey : redFace ? Hue::kRed : Hue::kBlue) << d.name << " " << d.type;
    const int32_t w = blocks->Width(d.type);
    if (i % 3 == 0) {
      // Marker 1: white at its top-left corner, the marker colour's shade at its bottom right.
      const int32_t m = std::max(impl.Bevel() + 1, w / 32 + impl.Bevel()), c = w / 2 - m;
      const int32_t depth = static_cast<int32_t>(blocks->Height(d.type) * 0.4) - m;
      EXPECT_EQ(RefOfRgb(image.pixel(x + m + c, y + m)), RGBRef(255, 255, 255)) << d.name;
      const ColorRef end = RefOfRgb(image.pixel(x + m + 2 * c - 1, y + m + depth - 1));
      EXPECT_EQ(HueOf(end), IsPainterDigitalType(d.type) ? Hue::kRed : Hue::kBlue) << d.name;
    }
    // A name where one is due: white ink in the upper part of the face.

    const QRect nameInk = InkOf(image, QRect(x, y, std::max(w, 100), w / 2),
                                [](ColorRef c) { return c == RGBRef(255, 255, 255); });
    const bool named = d.name.find_first_not_of(" ,\t\r\n") != std::string::npos;
    if (named)
      EXPECT_FALSE(nameInk.isEmpty()) << d.name;
    // A channel label where one is due: black ink in the lower right corner.
    if (IsPainterIOType(d.type)) {
      const GrRect client = impl.Painter(d.type).ClientRect();
      const QRect corner(x + client.right / 2, y + client.bottom / 2, client.right / 2, client.bottom / 2);
      const bool labelled = !BlkChannelLabel(d.channel).empty();
      // Works both ways: a missing label fails, and so does ink for a channel whose label text is
      // empty.
      EXPECT_EQ(!InkOf(image, corner, [](ColorRef c) { return c == 0; }).isEmpty(), labelled)
          << d.name << " channel " << d.channel;
    }
  }
  EXPECT_TRUE(image.save(ReviewFolder() + "/device_blocks.png"));
}

} // namespace
