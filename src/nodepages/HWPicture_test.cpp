// The device templates, their painters, the hardware picture control and
// the hardware page: which template each model gets, the terminal tables'
// limits, the picture's geometry, probes of single pixels of its renders,
// the terminal states read from the blocks, hover and clicks with the
// blocks they make and delete, the pending work, and the page's binding.
// Every template and the page are rendered for review.
#include "nodepages/DevTmpl.h"
#include "nodepages/DevTmplqn.h"
#include "nodepages/NodePages.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/Formintl.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"
#include "nodepages/NodePageFixtures_test.h"
#include "platform/ResourceSet.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "shell/ProjectTree_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QTabBar>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A named namespace: the test files build in unity batches together.
namespace hwpicture_test {

// The fixture registers the control factory under this id, Picture creates its widget with it, and
// the page tests find the picture inside the form by it, so the three uses must agree.
constexpr int32_t kPicture = 1047;
// The two dialog ids are the editors a click on a display opens: the display editor test expects
// the first for models 3 and 19 and the second for model 31.
constexpr int32_t kSegmentDialog = 152;
constexpr int32_t kMarloEDialog = 624;
// Pressed inside an opened dialog so that the click which opened it can finish.
constexpr int32_t kClose = 8;

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }
QRgb PaletteRgb(int i) {
  // Converted by way of ColorRef so that the result is an opaque QRgb. QImage::pixel on an RGB32
  // image returns opaque values too, so the two compare directly.
  const ColorRef c = StandardPalette[static_cast<size_t>(i)].ToColorRef();
  return qRgb(RefRed(c), RefGreen(c), RefBlue(c));
}
QRgb ButtonFaceRgb() { return QApplication::palette().color(QPalette::Button).rgb(); }

/// Tools of a picture of the model's aspect in a width x height canvas.
std::unique_ptr<SizedDrawingTools> ToolsFor(int32_t model, int32_t width, int32_t height) {
  // The aspect comes from the model, not the canvas, so the page may be smaller than width x
  // height: model 3 in 400 x 600 gets a 400 x 500 page.
  const TmplGeometryRow row = TmplGeometryOf(model);
  return std::unique_ptr<SizedDrawingTools>(
      CreatePageDrawingTools(nullptr, width, height, row.aspectWidth, row.aspectHeight, 1.0));
}

/// The physical I/O blocks of a device as "type:channel:name".
std::vector<std::string> IOBlocks(DeviceDef &d) {
  // Entries keep the device's block order, so comparing two of these lists also notices a block
  // that was deleted and made again in another place.
  std::vector<std::string> out;
  for (int32_t i = 0; i < d.BlockCount(63); ++i) {
    RefHolder<FncBlkDef> b = d.GetBlock(i);
    // The cast gives null for blocks that are not I/O blocks; the flag test then drops I/O blocks
    // that are not physical.
    auto *io = dynamic_cast<IOFncBlkDef *>(b.get());
    if (io && (b->TypeFlags() & kBlkPhysicalMask))
      out.push_back(std::string(BlkTypeShortName(b->GetType())) + ":" + std::to_string(io->Channel) + ":" +
                    b->GetName());
  }
  return out;
}

/// The physical I/O block on the channel, or null.
IOFncBlkDef *OnChannel(DeviceDef &d, int32_t channel) {
  for (int32_t i = 0; i < d.BlockCount(63); ++i) {
    // The holder ends with each pass, so the returned pointer is good only while the device keeps
    // the block. Fetch it again after a click, which may delete the block. If several blocks sit
    // on the channel, the first one wins.
    RefHolder<FncBlkDef> b = d.GetBlock(i);
    auto *io = dynamic_cast<IOFncBlkDef *>(b.get());
    if (io && (b->TypeFlags() & kBlkPhysicalMask) && io->Channel == channel)
      return io;
  }
  return nullptr;
}

int32_t CountOnChannel(DeviceDef &d, int32_t channel) {
  int32_t n = 0;
  for (int32_t i = 0; i < d.BlockCount(63); ++i) {
    RefHolder<FncBlkDef> b = d.GetBlock(i);
    auto *io = dynamic_cast<IOFncBlkDef *>(b.get());
    // Adds 1 for a match and 0 otherwise. The count shows duplicates on one channel, which
    // OnChannel would hide by returning the first.
    n += io && (b->TypeFlags() & kBlkPhysicalMask) && io->Channel == channel;
  }
  return n;
}

/// A device of the model without physical I/O blocks.
RefHolder<DeviceDef> BareDevice(int32_t model, const char *name = "Dev") {
  RefHolder<DeviceDef> d = CreateDeviceDef(model, name, 7, 0);
  // Walks from the last block down, so that removing one does not shift the indices still to be
  // visited.
  for (int32_t i = d->BlockCount(63) - 1; i >= 0; --i) {
    RefHolder<FncBlkDef> b = d->GetBlock(i);
    if (b.get() && (b->TypeFlags() & kBlkPhysicalMask))
      d->RemoveBlock(i);
  }
  return d;
}

// Callers pass a freshly made block and never delete it; from here on it is managed through the
// holder given to the device.
void Add(DeviceDef &d, FncBlkDef *block) { d.AddBlock(RefHolder<FncBlkDef>(block)); }

/// The OEM configuration the program ships, for every test of the file.
class OemScope {
public:
  OemScope() {
    // Defaults come first, so that nothing set by an earlier test remains under the configuration
    // read next.
    RestoreOemDefaults();
    std::string detail;
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and cannot
    // be used in a constructor.
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
  }
  // The configuration is global state, so it goes back to the defaults for whatever test runs next
  // in the program.
  ~OemScope() { RestoreOemDefaults(); }
};

/// A picture control of its own window, sized and driven by messages.
class Picture {
public:
  Picture(int32_t width, int32_t height) {
    // The widget must exist before its control can be fetched, and the size message in Resize
    // needs both. The factory must already be registered, which the HWPictureTest constructor
    // does.
    widget.create(kPicture);
    control = dynamic_cast<DevTmplqn *>(widget.control()->getcontrol(nullptr));
    Resize(width, height);
  }
  // Packs a point as mouse messages carry it, x in the low 16 bits and y above them: (140, 220)
  // becomes 220 * 65536 + 140 = 14418060. The mask keeps a negative x from overwriting y.
  intptr_t At(int32_t x, int32_t y) const { return static_cast<intptr_t>((y << 16) | (x & 0xFFFF)); }
  void Move(int32_t x, int32_t y) { widget.sendmessage(kWmMouseMove, 0, At(x, y)); }
  void Left(int32_t x, int32_t y) {
    // Moves there first, as a real pointer would, so that the control has its hover state before
    // the button goes down. Without this the click would also test the case of a click without a
    // move, which has a page test of its own.
    Move(x, y);
    widget.sendmessage(kWmLButtonDown, kMkLButton, At(x, y));
    // The key state is 0 because the button is no longer held when its up message arrives.
    widget.sendmessage(kWmLButtonUp, 0, At(x, y));
  }
  // Same sequence as Left with the other button; on a terminal it steps the kind backwards instead
  // of forwards.
  void Right(int32_t x, int32_t y) {
    Move(x, y);
    widget.sendmessage(kWmRButtonDown, kMkRButton, At(x, y));
    widget.sendmessage(kWmRButtonUp, 0, At(x, y));
  }
  void Resize(int32_t width, int32_t height) {
    widget.resize(width, height);
    // Sends the size message itself, width in the low word and height in the high word, so 400 x
    // 500 is 500 * 65536 + 400. The geometry test calls Refresh afterwards, before it reads the
    // new picture.
    widget.sendmessage(kWmSize, 0, static_cast<intptr_t>((height << 16) | width));
  }
  /// What the control paints, over a canvas of a colour no drawing uses.
  QImage Render() {
    QImage image(widget.width(), widget.height(), QImage::Format_RGB32);
    // Filling first makes untouched pixels recognisable, so a test can tell "painted in the
    // background colour" from "not painted at all".
    image.fill(kUnpainted);
    DrawContext dc(&image);
    widget.control()->paint(dc);
    return image;
  }
  // A snapshot: its counters do not move on, so tests take a new one after each action. Its tools
  // pointer refers to the control's own tools, which a rebuild or Release replaces or drops.
  DevTmplqnView View() { return ViewOfDevTmplqn(*control); }

  // The alpha byte is FF because QImage::pixel returns opaque values for an RGB32 image; without
  // it no comparison would match.
  static constexpr QRgb kUnpainted = 0xFF123456u;
  CctrlWidget widget;
  // Points at the control inside widget and is not deleted here.
  DevTmplqn *control = nullptr;
};

class HWPictureTest : public nodepages::NodePageTest {
protected:
  HWPictureTest() {
    // Once per program, as start-up does.
    const std::vector<int32_t> ids = RegisteredCctrlIds();
    // gtest builds a new fixture for each test, so without this check the same id would be
    // registered again with every test of the program.
    if (std::find(ids.begin(), ids.end(), kPicture) == ids.end())
      RegisterDevTmplqnFactory(kPicture);
  }
  // As a member it is set up before the constructor body and undone before the base fixture goes.
  OemScope oem;
};

// ---- templates ----

TEST_F(HWPictureTest, ModelsWithoutAPictureGetTheBlankTemplate) {
  auto tools = ToolsFor(3, 400, 500);
  // No device at all must give the same blank template as a model without a picture; it is checked
  // at the end of the list.
  std::unique_ptr<DevTmpl> none(NewDevTmpl(nullptr, tools.get()));
  // Besides the pictureless models the list takes numbers outside the model range: 32 just above
  // it, 100 far above it and -1 below it.
  for (int32_t model : {0, 1, 2, 14, 27, 32, -1, 100}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(TerminalTableNumber(model, false), 0);
    EXPECT_EQ(TerminalTableNumber(model, true), 0);
  }
  // Shorter than the list above, because a real device is created for each of these numbers.
  for (int32_t model : {0, 1, 2, 14, 27}) {
    SCOPED_TRACE(model);
    RefHolder<DeviceDef> d = BareDevice(model);
    std::unique_ptr<DevTmpl> t(NewDevTmpl(d.get(), tools.get()));
    EXPECT_EQ(t->Terminals().count, 0);
    EXPECT_EQ(t->DisplayRect(), GrRect{});
    QImage image(400, 500, QImage::Format_RGB32);
    image.fill(Picture::kUnpainted);
    DrawContext dc(&image);
    // The blank template must leave the canvas alone; the background belongs to the control, as
    // the button-face check further down shows.
    t->Draw(&dc);
    EXPECT_EQ(image.pixel(200, 250), Picture::kUnpainted);
    EXPECT_EQ(image.pixel(0, 0), Picture::kUnpainted);
  }
  EXPECT_EQ(none->Terminals().count, 0);
  EXPECT_EQ(none->DisplayRect(), GrRect{});
  // A model of a newer or damaged project file draws the blank picture
  // with the plain models' geometry.
  EXPECT_EQ(TmplGeometryOf(40).cellUnits, 6400);
  EXPECT_EQ(TmplGeometryOf(-7).aspectHeight, 5);
  RefHolder<DeviceDef> odd = CreateDeviceDef(40, "Odd", 7, 0);
  // Device creation may refuse an unknown model or give another one; then there is nothing to draw
  // and this part is skipped.
  if (odd.get() && odd->GetModelType() == 40) {
    Picture p(400, 500);
    p.control->SetDevice(odd.get());
    // 400 x 500 has exactly the plain 4:5 aspect, so the picture fills the control's whole height.
    EXPECT_EQ(p.View().tools->GetPageHeight(), 500);
    const QImage image = p.Render();
    EXPECT_EQ(image.pixel(200, 250), ButtonFaceRgb());
    // Has no expectation of its own: a click on a picture without terminals merely has to come
    // back.
    p.Left(200, 250);
  }
}

TEST_F(HWPictureTest, EachModelGetsItsTableAndTheRavel6SwitchesAreReadAtEveryCall) {
  struct Case {
    int32_t model;
    int32_t table;
  };
  // Several models share a table, such as 3, 4, 5 and 11. Models 20, 21 and 22 are absent because
  // their table depends on the switch setting and is tested below.
  const Case cases[] = {{3, 3},   {4, 3},   {5, 3},   {11, 3},  {6, 2},   {7, 1},   {8, 4},   {12, 4},
                        {9, 5},   {10, 6},  {13, 7},  {16, 8},  {15, 11}, {18, 12}, {17, 9},  {19, 10},
                        {31, 10}, {23, 14}, {24, 15}, {25, 19}, {26, 22}, {28, 21}, {29, 21}, {30, 20}};
  auto tools = ToolsFor(3, 400, 500);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    RefHolder<DeviceDef> d = BareDevice(c.model);
    std::unique_ptr<DevTmpl> t(NewDevTmpl(d.get(), tools.get()));
    // Compares addresses, so a template has to hand out the shared table itself and not a copy of
    // it.
    EXPECT_EQ(&t->Terminals(), TerminalTable(c.table));
  }
  // The devices are made once, before the setting changes, so a different table in the second pass
  // can only come from the new templates.
  RefHolder<DeviceDef> ravel = BareDevice(20), generic = BareDevice(21), lcd = BareDevice(22);
  // The order matters at the end: the last pass leaves the global setting off, the state in which
  // the other tests leave it too.
  for (bool switches : {true, false}) {
    RAVEL6_Switches = switches;
    std::unique_ptr<DevTmpl> r(NewDevTmpl(ravel.get(), tools.get()));
    std::unique_ptr<DevTmpl> g(NewDevTmpl(generic.get(), tools.get()));
    std::unique_ptr<DevTmpl> l(NewDevTmpl(lcd.get(), tools.get()));
    EXPECT_EQ(&r->Terminals(), TerminalTable(switches ? 13 : 16));
    EXPECT_EQ(&g->Terminals(), &r->Terminals());
    EXPECT_EQ(&l->Terminals(), TerminalTable(switches ? 17 : 18));
    // The RAVEL6 and the generic Modbus device look alike but for their
    // short names on the name plate.
    QImage a(400, 500, QImage::Format_RGB32), b(400, 500, QImage::Format_RGB32);
    a.fill(0);
    b.fill(0);
    {
      // The inner scope ends both contexts before the images are compared and given new contexts
      // below.
      DrawContext da(&a), db(&b);
      r->Draw(&da);
      g->Draw(&db);
    }
    EXPECT_NE(a, b);
    for (QImage *image : {&a, &b}) {
      DrawContext dc(image);
      // Blackens rows 10 to 59 across the full width in both images. That covers the name plates,
      // so a difference left after this would lie in the terminals or the housing.
      dc.fillrect(QRect(0, 10, 400, 50), RGBRef(0, 0, 0));
    }
    EXPECT_EQ(a, b);
    // Switch boxes on every AO and relay terminal with the switches, none without.
    int32_t boxes = 0;
    // Adds up the terminals' switch marks over all strips; the 12 expected below holds only if
    // each marked terminal carries a 1.
    for (int32_t s = 0; s < r->Terminals().count; ++s)
      for (int32_t i = 0; i < r->Terminals().strips[s].count; ++i)
        boxes += r->Terminals().strips[s].terminals[i].sw;
    EXPECT_EQ(boxes, switches ? 12 : 0);
    // Strip positions are in units of 1/100000 of the scale: at scale 400, 60000 is 240 pixels and
    // 56000 is 224. The strips move left when the switches are there.
    EXPECT_EQ(r->Terminals().strips[2].x, switches ? 56000 : 60000);
    EXPECT_EQ(r->Terminals().strips[3].x, switches ? 58000 : 60000);
  }
}

TEST_F(HWPictureTest, EveryTerminalTableKeepsTheControlsLimits) {
  std::set<const TmplTerminalTable *> seen;
  // Largest and longest record how much of the control's limits the real tables use. A bigger
  // table must pass the limit check first and then change the two numbers below.
  int32_t largest = 0, longest = 0;
  for (int32_t n = 1; n <= kTerminalTableCount; ++n) {
    SCOPED_TRACE(n);
    const TmplTerminalTable *t = TerminalTable(n);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(TerminalTableKeepsLimits(*t));
    largest = std::max(largest, t->count);
    for (int32_t s = 0; s < t->count; ++s) {
      longest = std::max(longest, t->strips[s].count);
      for (int32_t i = 0; i < t->strips[s].count; ++i)
        if (t->strips[s].terminals[i].sw)
          EXPECT_EQ(t->strips[s].side, kStripRight) << "switches only on right-side strips";
    }
  }
  // Valid table numbers run from 1 to 22; the neighbours on both sides give null.
  EXPECT_EQ(TerminalTable(0), nullptr);
  EXPECT_EQ(TerminalTable(23), nullptr);
  EXPECT_EQ(largest, 10);
  EXPECT_EQ(longest, 18);
  // Spot checks of the tables' own numbers.
  const TmplTerminalTable &zozuv6 = *TerminalTable(9);
  // At scale 400 this is 452 pixels, the height the CO2 click test works with.
  EXPECT_EQ(zozuv6.strips[2].y, 113000);
  EXPECT_STREQ(zozuv6.strips[2].terminals[0].label, "CO2");
  // This index is not the block's channel: the tests below find the CO2 block on channel -19, so
  // code that matches terminals to blocks needs a special case here.
  EXPECT_EQ(zozuv6.strips[2].terminals[0].index, 28);
  EXPECT_EQ(zozuv6.strips[2].terminals[0].kinds->count, 2);
  const TmplStrip &rerov5dOut = TerminalTable(1)->strips[2];
  // Labels count from 1 and indices from 0, so "15" stands on index 14. This strip runs downwards
  // in number: terminal 1 is index 14 and terminal 7 is "9", index 8.
  EXPECT_STREQ(rerov5dOut.terminals[1].label, "15");
  EXPECT_EQ(rerov5dOut.terminals[1].index, 14);
  EXPECT_STREQ(rerov5dOut.terminals[7].label, "9");
  EXPECT_EQ(rerov5dOut.terminals[7].kinds->codes[1], kTkAO);
  const TmplStrip &corla = TerminalTable(15)->strips[0];
  // Two terminals with one index are allowed here because neither can change, so no block has to
  // be matched to them.
  EXPECT_EQ(corla.terminals[0].index, 50);
  EXPECT_EQ(corla.terminals[10].index, 50) << "fixed terminals may share an index";
  EXPECT_STREQ(TerminalTable(14)->strips[1].terminals[15].label, "K16");
  EXPECT_EQ(TerminalTable(14)->strips[1].terminals[15].index, 31);
  // The two tables point at the same strip array, so an edit to a strip of one also changes the
  // other. The same holds for the pair on the next line.
  EXPECT_EQ(TerminalTable(17)->strips, TerminalTable(13)->strips);
  EXPECT_EQ(TerminalTable(22)->strips, TerminalTable(18)->strips);
  EXPECT_EQ(TerminalTable(7)->strips[0].headOnly, 1);
  const int32_t uin[] = {kTkNone, kTkAI, kTkDI, kTkCI, kTkFI};
  const TmplKindList &kinds = *TerminalTable(10)->strips[0].terminals[6].kinds;
  // Checks the order as well as the content, since clicks step through the kinds in this order and
  // the tests use the positions: 3 is CI and 4 is FI.
  EXPECT_EQ(std::vector<int32_t>(kinds.codes, kinds.codes + kinds.count), std::vector<int32_t>(std::begin(uin), std::end(uin)));

  // The check refuses what the control could not hold.
  const int32_t ai[] = {kTkAI};
  // A list with a single entry makes a terminal fixed; this one names a block kind, which the
  // check is expected to refuse for a fixed terminal.
  const TmplKindList fixedAI{1, ai};
  // Both terminals are on index 4, one with the kinds of a changeable terminal and one with those
  // of a fixed one. Sharing is refused here, unlike between the two fixed terminals above.
  const TmplTerminal twins[] = {{"1", 4, 0, TerminalTable(1)->strips[0].terminals[2].kinds},
                                {"2", 4, 0, TerminalTable(1)->strips[0].terminals[0].kinds}};
  const TmplStrip twinStrip{kStripAbove, 0, 0, 0, 2, twins};
  EXPECT_FALSE(TerminalTableKeepsLimits({1, &twinStrip}));
  const TmplTerminal blockBound[] = {{"1", 4, 0, &fixedAI}};
  const TmplStrip fixedStrip{kStripAbove, 0, 0, 0, 1, blockBound};
  EXPECT_FALSE(TerminalTableKeepsLimits({1, &fixedStrip}));
  // The strips are empty, so nothing but their number can break a limit: 13 is refused, while the
  // largest real table has 10.
  std::vector<TmplStrip> many(13, TmplStrip{kStripAbove, 0, 0, 0, 0, nullptr});
  EXPECT_FALSE(TerminalTableKeepsLimits({13, many.data()}));
}

// ---- painters ----

TEST_F(HWPictureTest, Rerov5AtScale400HasThePartsMeasures) {
  // The canvas is taller than the 4:5 aspect, so the width decides: 400 wide gives 500 high and
  // 100 rows stay unused.
  auto tools = ToolsFor(3, 400, 600);
  EXPECT_EQ(tools->GetScale(), 400);
  EXPECT_EQ(tools->GetPageWidth(), 400);
  EXPECT_EQ(tools->GetPageHeight(), 500);
  RefHolder<DeviceDef> d = BareDevice(3);
  std::unique_ptr<TmplDisplay> display(CreateTmplDisplay_Rerov5ABCD(d.get(), tools.get()));
  // The left edge 32 is where the inner outline begins, and 368 is 400 - 32. Right and bottom are
  // exclusive, as the pixel check at x 368 below relies on.
  EXPECT_EQ(display->Rect(), (GrRect{32, 52, 368, 112}));
  std::unique_ptr<TmplShell> shell(CreateTmplShell_Rerov5(tools.get()));
  QImage image(400, 500, QImage::Format_RGB32);
  image.fill(Picture::kUnpainted);
  DrawContext dc(&image);
  // The shell is drawn before the display, because it fills the area the display then covers.
  shell->Draw(&dc);
  display->Draw(&dc);
  const QRgb black = Rgb(0, 0, 0), white = Rgb(255, 255, 255);
  // The outer outline, the white band and the inner outline 32 pixels in.
  EXPECT_EQ(image.pixel(0, 250), black);
  EXPECT_EQ(image.pixel(31, 250), white);
  EXPECT_EQ(image.pixel(32, 250), black);
  EXPECT_EQ(image.pixel(200, 0), black);
  EXPECT_EQ(image.pixel(200, 32), black);
  // Rounded corners: radius 26 outside (its corner pixel is left), 13 inside.
  EXPECT_EQ(image.pixel(0, 0), Picture::kUnpainted);
  EXPECT_EQ(image.pixel(0, 5), Picture::kUnpainted);
  EXPECT_EQ(image.pixel(0, 20), black);
  // One pixel below the inner outline's corner, where its rounding leaves the white band visible;
  // at y 45, a full radius down, the straight edge has begun.
  EXPECT_EQ(image.pixel(32, 33), white);
  EXPECT_EQ(image.pixel(32, 45), black);
  // The display in palette colour 7 with the name in palette colour 9.
  EXPECT_EQ(image.pixel(32, 52), PaletteRgb(7));
  // Just inside the bottom right corner of the display, so together with the pixel above it shows
  // that the whole rectangle is filled.
  EXPECT_EQ(image.pixel(366, 110), PaletteRgb(7));
  EXPECT_EQ(image.pixel(368, 80), white) << "no outline around the display";
  int32_t named = 0;
  for (int y = 52; y < 112; ++y)
    for (int x = 32; x < 368; ++x)
      named += image.pixel(x, y) == PaletteRgb(9);
  // Only a lower bound, because the exact number of glyph pixels depends on the fonts of the
  // machine.
  EXPECT_GT(named, 20);
}

TEST_F(HWPictureTest, DisplaysCutAndCentreTheShortNameAndReportTheirClickableArea) {
  const std::string kept = ShortHwCoreNames[3];
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto tools = ToolsFor(3, 200, 250);
  RefHolder<DeviceDef> d = BareDevice(3);
  auto render = [&](const std::string &name) {
    ShortHwCoreNames[3] = name.c_str();
    std::unique_ptr<TmplDisplay> display(CreateTmplDisplay_Rerov5ABCD(d.get(), tools.get()));
    QImage image(200, 250, QImage::Format_RGB32);
    image.fill(Picture::kUnpainted);
    DrawContext dc(&image);
    display->Draw(&dc);
    return image;
  };
  // A 26-letter name and its first 19 letters must give identical images, which proves that the
  // cut is made after 19 characters.
  const QImage cut = render(longName);
  const QImage nineteen = render(longName.substr(0, 19));
  ShortHwCoreNames[3] = kept.c_str();
  EXPECT_EQ(cut, nineteen);
  // Too wide for the display: centred on it, overflowing both sides alike.
  const GrRect r{16, 26, 184, 56};
  // Start values outside the image on the opposite sides, so the first pixel found replaces both.
  // If no name was drawn, the assertion on leftmost below fails.
  int32_t leftmost = 200, rightmost = -1;
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 200; ++x)
      if (cut.pixel(x, y) == PaletteRgb(9)) {
        // The name's colour is the only one searched for, so these two end as the horizontal
        // extent of the text.
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
  // Fatal on purpose: if the name fitted the display, the comparison of the two overhangs would
  // prove nothing.
  ASSERT_LT(leftmost, r.left) << "the name does not overflow";
  ASSERT_GE(rightmost, r.right);
  // The right edge is exclusive, hence the + 1. The tolerance of 3 pixels allows for glyphs whose
  // blank margins differ on the left and the right.
  EXPECT_NEAR(r.left - leftmost, rightmost + 1 - r.right, 3);

  // Name plates report no display; the Rerov5E only its inner window.
  auto big = ToolsFor(9, 400, 400);
  // The painters are called directly with a model 3 device, so only the painter decides what is
  // drawn; the device merely supplies the name.
  for (auto make : {CreateTmplDisplay_R4, CreateTmplDisplay_RAVEL6, CreateTmplDisplay_Dunmore}) {
    std::unique_ptr<TmplDisplay> plate(make(d.get(), big.get()));
    EXPECT_EQ(plate->Rect(), GrRect{});
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Picture::kUnpainted);
    DrawContext dc(&image);
    plate->Draw(&dc);
    EXPECT_EQ(image.pixel(101, 25), Picture::kUnpainted) << "no fill behind the name";
  }
  auto rerov = ToolsFor(8, 400, 500);
  std::unique_ptr<TmplDisplay> e(CreateTmplDisplay_Rerov5E(d.get(), rerov.get()));
  EXPECT_EQ(e->Rect(), (GrRect{52, 52, 348, 112}));
  std::unique_ptr<TmplDisplay> side(CreateTmplDisplay_RAVEL6D(d.get(), rerov.get()));
  // From units at scale 400: 45000 gives 180, 106000 gives 424, 122000 gives 488, and the right
  // edge is 400 less 1000 units, that is 396.
  EXPECT_EQ(side->Rect(), (GrRect{180, 424, 396, 488}));
  std::unique_ptr<TmplDisplay> blank(CreateTmplDisplayBlank());
  EXPECT_EQ(blank->Rect(), GrRect{});
}

TEST_F(HWPictureTest, VerySmallPicturesStillDraw) {
  // Runs over the whole model range, so the models without a picture are drawn at this size as
  // well.
  for (int32_t model = 0; model < 32; ++model) {
    SCOPED_TRACE(model);
    RefHolder<DeviceDef> d = BareDevice(model);
    Add(*d, new DIFncBlkDef("in", 3));
    // At 6 pixels a plain model's cell of 6400 units is 0.38 pixels, so cells, fonts and outlines
    // shrink to nothing or nearly so. The test mainly asks that binding, hovering and painting
    // survive that.
    Picture p(6, 9);
    p.control->SetDevice(d.get());
    p.Move(2, 2);
    const QImage image = p.Render();
    EXPECT_EQ(image.width(), 6);
    EXPECT_GE(p.View().repaints, 1);
  }
}

// ---- the control ----

TEST_F(HWPictureTest, PictureGeometryFollowsTheModelAndTheControl) {
  RefHolder<DeviceDef> rerov = BareDevice(3);
  Picture p(400, 600);
  p.control->SetDevice(rerov.get());
  DevTmplqnView v = p.View();
  ASSERT_NE(v.tools, nullptr);
  EXPECT_EQ(v.tools->GetScale(), 400);
  EXPECT_EQ(v.tools->GetOriginX(), 0);
  EXPECT_EQ(v.tools->GetPageWidth(), 400);
  EXPECT_EQ(v.tools->GetPageHeight(), 500);
  // 6400 cell units at scale 400 are 25.6 pixels, rounded to 26; half a cell is 13. The click
  // positions in the later tests are built from these numbers.
  EXPECT_EQ(v.cell, 26);
  EXPECT_EQ(v.halfCell, 13);
  EXPECT_EQ(v.largeFontHeight, 18);
  EXPECT_EQ(v.smallFontHeight, 13);
  // The first strip's reference point is (80, 240): its third cell
  // (index 2, changeable) lies at (132, 214)-(158, 240).
  p.Move(132, 214);
  EXPECT_EQ(p.View().hoveredStrip, 0);
  EXPECT_EQ(p.View().hoveredTerminal, 2);
  // A cell's right edge is exclusive: x 158 already belongs to the next terminal.
  p.Move(158, 220);
  EXPECT_EQ(p.View().hoveredTerminal, 3);
  // Narrower than the aspect: the picture at the top, a button-face band below.
  QImage image = p.Render();
  EXPECT_EQ(image.pixel(200, 550), ButtonFaceRgb());
  EXPECT_EQ(image.pixel(0, 250), Rgb(0, 0, 0));

  // Wider: centred with bands on both sides.
  p.Resize(800, 500);
  // Does the work the resize left pending, so that the view read next describes the new size.
  p.control->Refresh();
  v = p.View();
  // The picture is still 400 wide at height 500, and the spare 400 pixels are split evenly: (800 -
  // 400) / 2 = 200.
  EXPECT_EQ(v.tools->GetOriginX(), 200);
  image = p.Render();
  EXPECT_EQ(image.pixel(100, 250), ButtonFaceRgb());
  EXPECT_EQ(image.pixel(700, 250), ButtonFaceRgb());
  EXPECT_EQ(image.pixel(200, 250), Rgb(0, 0, 0));
  p.Move(200 + 132, 214);
  EXPECT_EQ(p.View().hoveredTerminal, 2) << "the mouse is taken relative to the picture";

  RefHolder<DeviceDef> r4 = BareDevice(9);
  Picture q(300, 300);
  q.control->SetDevice(r4.get());
  v = q.View();
  EXPECT_EQ(v.tools->GetScale(), 300);
  // Module housings have their own cell size: 300 pixels give 15 here, where the plain models'
  // 6400 units would give 19.
  EXPECT_EQ(v.cell, 15);
  EXPECT_EQ(v.largeFontHeight, 11);
  EXPECT_EQ(v.smallFontHeight, 8);
}

TEST_F(HWPictureTest, ResyncReadsTheTerminalStatesFromTheBlocks) {
  struct Case {
    int32_t model;
    std::vector<FncBlkDef *> blocks;
    // strip, terminal, kind index, switch
    std::vector<std::array<int32_t, 4>> expected;
  };
  std::vector<Case> cases;
  // Channel 9 is terminal 6 and channel 12 terminal 3 of strip 2, whose indices run downwards. The
  // AI on channel 4 has no kind mask given and leaves its terminal at none, and channels 77 and -5
  // belong to no terminal.
  cases.push_back({7,
                   {new DIFncBlkDef("a", 3), new AOFncBlkDef("b", 9), new DOFncBlkDef("c", 12),
                    new AIFncBlkDef("d", 4), new DIFncBlkDef("far", 77), new AIFncBlkDef("neg", -5, 3855)},
                   {{0, 3, 2, 0}, {2, 6, 1, 0}, {2, 3, 1, 0}, {0, 4, 0, 0}, {0, 2, 0, 0}}});
  // The switch of a terminal is read from the input on index + 1000, so channel 1013 turns on the
  // one of index 13. The input on 113 alone changes nothing, and the output on 14 sets the second
  // terminal's kind.
  cases.push_back({10,
                   {new DIFncBlkDef("on", 1013), new DIFncBlkDef("onread", 113), new DOFncBlkDef("k", 14)},
                   {{2, 0, 0, 1}, {2, 1, 1, 0}, {2, 2, 0, 0}}});
  // This model's terminals offer none, AI, DI, CI and FI in that order, so the four blocks give
  // the positions 3, 4, 1 and 2. The fifth entry checks a terminal without a block.
  cases.push_back({19,
                   {new CIFncBlkDef("count", 6), new FIFncBlkDef("freq", 7), new AIFncBlkDef("ai", 8, 3855),
                    new DIFncBlkDef("di", 9)},
                   {{0, 6, 3, 0}, {0, 7, 4, 0}, {0, 8, 1, 0}, {0, 9, 2, 0}, {0, 10, 0, 0}}});
  cases.push_back({17, {new AIFncBlkDef("CO2", -19, 256)}, {{2, 0, 1, 0}}});
  // The same CO2 block on a model without that terminal: nothing is expected of the terminals,
  // only that the block is left in place.
  cases.push_back({3, {new AIFncBlkDef("CO2", -19, 256)}, {}});
  for (Case &c : cases) {
    SCOPED_TRACE(c.model);
    RefHolder<DeviceDef> d = BareDevice(c.model);
    // The device takes over the blocks made in the table above, so each case can be run once only.
    for (FncBlkDef *b : c.blocks)
      Add(*d, b);
    // Taken after the blocks are added and before the device is bound, so any change found later
    // was made by the binding.
    const std::vector<std::string> before = IOBlocks(*d);
    Picture p(400, 500);
    p.control->SetDevice(d.get());
    for (const auto &e : c.expected) {
      EXPECT_EQ(TerminalKindIndex(*p.control, e[0], e[1]), e[2]) << "strip " << e[0] << " terminal " << e[1];
      EXPECT_EQ(TerminalSwitchOn(*p.control, e[0], e[1]), e[3] != 0) << "strip " << e[0] << " terminal " << e[1];
    }
    EXPECT_EQ(IOBlocks(*d), before) << "skipped blocks stay as they are";
  }
}

TEST_F(HWPictureTest, HoverHighlightsChangeableTerminalsOnceAndLeavesOnce) {
  RefHolder<DeviceDef> d = BareDevice(3);
  Picture p(400, 500);
  p.control->SetDevice(d.get());
  // Binding has repainted already, so the counts below are relative to this one.
  const int32_t start = p.View().repaints;
  p.Move(85, 220); // terminal 1 (24V): fixed
  EXPECT_EQ(p.View().hoveredStrip, -1);
  EXPECT_EQ(p.View().repaints, start);
  p.Move(140, 220); // terminal 3 (index 2): none, AO, DO
  EXPECT_EQ(p.View().repaints, start + 1);
  p.Move(150, 230);
  // The left edge and the last row still belong to the cell; one row lower, at y 240, the pointer
  // has left it.
  p.Move(132, 239);
  EXPECT_EQ(p.View().repaints, start + 1) << "moving inside the hovered cell repaints nothing";
  // The outline in palette colour 9, three pixels outside the cell.
  const QImage image = p.Render();
  EXPECT_EQ(image.pixel(129, 225), PaletteRgb(9));
  EXPECT_EQ(image.pixel(145, 211), PaletteRgb(9));
  p.Move(132, 240); // the cell's bottom edge lies outside it
  EXPECT_EQ(p.View().hoveredStrip, -1);
  EXPECT_EQ(p.View().repaints, start + 2);
  // Both points lie away from terminals and display. Moving between such places must not repaint,
  // since the highlight is already gone.
  p.Move(300, 400);
  p.Move(10, 10);
  EXPECT_EQ(p.View().repaints, start + 2) << "the highlight is removed once";
  const QImage after = p.Render();
  EXPECT_NE(after.pixel(129, 225), PaletteRgb(9));
  // The display.
  p.Move(40, 60);
  EXPECT_TRUE(p.View().displayHovered);
  EXPECT_EQ(p.View().repaints, start + 3);
  p.Move(41, 61);
  EXPECT_EQ(p.View().repaints, start + 3);
}

TEST_F(HWPictureTest, ClicksCycleATerminalsKindAndKeepItsBlockInStep) {
  RefHolder<DeviceDef> d = BareDevice(7);
  Picture p(400, 500);
  p.control->SetDevice(d.get());
  // Table 1's first strip at (80, 240), cell 26: index 2 is its third cell.
  const int32_t x = 80 + 2 * 26 + 13, y = 230;
  struct Step {
    bool left;
    int32_t kindIndex;
    int32_t type; // 0: no block
  };
  // Left clicks go none, AI, DI and round to none; right clicks take the same ring backwards, so
  // the first one goes from none straight to DI.
  const Step steps[] = {{true, 1, kBlkAI},  {true, 2, kBlkDI},  {true, 0, 0},
                        {false, 2, kBlkDI}, {false, 1, kBlkAI}, {false, 0, 0}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.kindIndex);
    if (s.left)
      p.Left(x, y);
    else
      p.Right(x, y);
    EXPECT_EQ(TerminalKindIndex(*p.control, 0, 2), s.kindIndex);
    // Counts the terminal's own channel, while the next check counts the whole device, so a block
    // left behind or made on another channel is found too.
    EXPECT_EQ(CountOnChannel(*d, 2), s.type ? 1 : 0);
    EXPECT_EQ(IOBlocks(*d).size(), s.type ? 1u : 0u) << "the previous block is deleted";
    if (IOFncBlkDef *b = OnChannel(*d, 2)) {
      EXPECT_EQ(b->GetType(), s.type);
      if (s.type == kBlkAI) {
        // Resync shows an AI block as a terminal's AI kind with this mask, so a block made with
        // another one might not be recognised when the device is bound again.
        EXPECT_EQ(dynamic_cast<AIFncBlkDef *>(b)->KindMask, 3855);
      }
    }
  }
  // Names from the model's terminal names, as the device makes them.
  const std::string expected = d->MakeIOBlockName(7, kBlkAI, 2, -1);
  p.Left(x, y);
  ASSERT_NE(OnChannel(*d, 2), nullptr);
  // Steps back to none, which deletes the block, and then makes it anew: the second block must get
  // the very same name.
  p.Right(x, y);
  p.Left(x, y);
  EXPECT_EQ(std::string(OnChannel(*d, 2)->GetName()), expected);
  // Fixed terminals never react.
  const std::vector<std::string> before = IOBlocks(*d);
  // x 93 is the middle of the first cell, a terminal with one fixed kind, so a click there must
  // neither make nor delete a block.
  p.Left(80 + 13, y);
  EXPECT_EQ(IOBlocks(*d), before);
}

TEST_F(HWPictureTest, TheZozuv6CO2TerminalTradesTheInternalTemperature) {
  RefHolder<DeviceDef> d = BareDevice(17);
  // Stands in for the internal temperature on channel -3. Choosing CO2 removes it and going back
  // to none makes one again, so the two are not there together.
  Add(*d, new AIFncBlkDef("Tint", -3, 777));
  Picture p(400, 500);
  p.control->SetDevice(d.get());
  // Strip 2 (left column at (108, 452), cell 26): its cell lies at x 134-160.
  const int32_t x = 108 + 26 + 13, y = 452 + 13;
  p.Left(x, y);
  EXPECT_EQ(OnChannel(*d, -3), nullptr);
  IOFncBlkDef *co2 = OnChannel(*d, -19);
  ASSERT_NE(co2, nullptr);
  auto *ai = dynamic_cast<AIFncBlkDef *>(co2);
  ASSERT_NE(ai, nullptr);
  EXPECT_STREQ(ai->GetName(), "CO2");
  // The same mask as on the CO2 block of the resync test, where it is read back as the terminal's
  // second kind.
  EXPECT_EQ(ai->KindMask, 256);
  EXPECT_EQ(ai->InputKind, 8);
  EXPECT_STREQ(ai->Format.GetUnits(), "PPM");
  EXPECT_EQ(ai->Format.GetMax(), 1600.0f);
  p.Left(x, y); // back to none
  EXPECT_EQ(OnChannel(*d, -19), nullptr);
  IOFncBlkDef *tint = OnChannel(*d, -3);
  ASSERT_NE(tint, nullptr);
  EXPECT_STREQ(tint->GetName(), "Tint");
  // The former block was deleted by the first click, so this is a new one, and it must carry the
  // mask given at the start.
  EXPECT_EQ(dynamic_cast<AIFncBlkDef *>(tint)->KindMask, 777);
  EXPECT_EQ(tint->Register, 101);
  EXPECT_EQ(CountOnChannel(*d, -3), 1);
  // With a "Tint" there, none is added.
  p.Left(x, y);
  p.Left(x, y);
  EXPECT_EQ(CountOnChannel(*d, -3), 1);
}

TEST_F(HWPictureTest, SwitchBoxesAddTheSwitchInputsAndLightTheIndicator) {
  RefHolder<DeviceDef> d = BareDevice(10);
  Picture p(400, 400);
  p.control->SetDevice(d.get());
  // Table 6's relay column at (240, 64), cell 20, half cell 10: the first
  // switch box is (245, 69)-(255, 79).
  ASSERT_EQ(p.View().cell, 20);
  // The middle of the box: (245 + 255) / 2 and (69 + 79) / 2.
  p.Left(250, 74);
  EXPECT_EQ(p.View().hoveredSwitchTerminal, 0);
  EXPECT_TRUE(TerminalSwitchOn(*p.control, 2, 0));
  // One click makes two inputs from the terminal's index 13: 13 + 100 = 113 and 13 + 1000 = 1013.
  // The next click deletes both.
  auto *on = dynamic_cast<DIFncBlkDef *>(OnChannel(*d, 113));
  auto *off = dynamic_cast<DIFncBlkDef *>(OnChannel(*d, 1013));
  ASSERT_NE(on, nullptr);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(on->NormallyOpen, 1);
  EXPECT_EQ(off->NormallyOpen, 1);
  EXPECT_NE(std::string(on->GetName()), std::string(off->GetName()));
  EXPECT_EQ(p.Render().pixel(250, 74), PaletteRgb(8)) << "the indicator in palette colour 8";
  // A resync finds the switch again from the block on index + 1000.
  p.control->SetDevice(d.get());
  EXPECT_TRUE(TerminalSwitchOn(*p.control, 2, 0));
  // The switch inputs lie on channels of their own and must not be taken for the terminal's block,
  // so its kind stays none.
  EXPECT_EQ(TerminalKindIndex(*p.control, 2, 0), 0);
  EXPECT_EQ(CountOnChannel(*d, 113), 1);
  p.Left(250, 74);
  EXPECT_FALSE(TerminalSwitchOn(*p.control, 2, 0));
  EXPECT_EQ(OnChannel(*d, 113), nullptr);
  EXPECT_EQ(OnChannel(*d, 1013), nullptr);
  EXPECT_NE(p.Render().pixel(250, 74), PaletteRgb(8));
}

TEST_F(HWPictureTest, AReadOnlyCopyDrawsButIgnoresTheMouse) {
  RefHolder<DeviceDef> original = BareDevice(7);
  RefHolder<DeviceDef> copy = CreateDeviceDefCopy(8, *original);
  ASSERT_TRUE(copy->IsCopy());
  Picture p(400, 500);
  p.control->SetDevice(copy.get());
  EXPECT_TRUE(p.View().readOnly);
  // Read after the binding, which paints a copy like any other device; from here on the mouse must
  // add nothing.
  const int32_t repaints = p.View().repaints;
  const std::vector<std::string> before = IOBlocks(*copy);
  // The same point that makes a block on an ordinary device of this model, so an unchanged block
  // list shows that the click was ignored.
  p.Left(80 + 2 * 26 + 13, 230);
  p.Move(40, 60);
  EXPECT_EQ(p.View().repaints, repaints);
  EXPECT_EQ(p.View().hoveredStrip, -1);
  EXPECT_FALSE(p.View().displayHovered);
  EXPECT_EQ(IOBlocks(*copy), before);
  EXPECT_EQ(p.Render().pixel(0, 250), Rgb(0, 0, 0));
}

TEST_F(HWPictureTest, PendingWorkBindingReleaseAndPainting) {
  RefHolder<DeviceDef> d = BareDevice(3);
  Picture p(400, 500);
  // A new control starts with the rebuild already pending; it waits until a device is bound.
  EXPECT_EQ(p.View().pending, kWorkRebuild);
  EXPECT_EQ(p.Render().pixel(200, 250), Picture::kUnpainted) << "nothing before the first rebuild";
  p.control->Refresh();
  EXPECT_EQ(p.View().rebuilds, 0) << "no device, no work";
  p.control->SetDevice(d.get());
  DevTmplqnView v = p.View();
  EXPECT_EQ(v.rebuilds, 1);
  EXPECT_EQ(v.resyncs, 1);
  EXPECT_EQ(v.repaints, 1);
  // Binding does all the work at once, one rebuild, one resync and one repaint, and leaves nothing
  // pending.
  EXPECT_EQ(v.pending, 0);
  EXPECT_GT(v.glyphCount, 0);
  const QImage bound = p.Render();
  // Binding none keeps the picture and does no work.
  p.control->SetDevice(nullptr);
  p.control->Refresh();
  EXPECT_EQ(p.Render(), bound);
  EXPECT_EQ(p.View().repaints, 1);
  // The picture is still visible here but belongs to no device, so a click on a changeable
  // terminal must not reach the device bound before.
  p.Left(80 + 2 * 26 + 13, 230);
  EXPECT_TRUE(IOBlocks(*d).empty());
  p.control->SetDevice(d.get());
  // Binding the same device again is not skipped: it rebuilds and reads the blocks once more.
  EXPECT_EQ(p.View().rebuilds, 2);
  EXPECT_EQ(p.View().resyncs, 2);
  // Release drops everything; nothing is painted until the next refresh.
  p.control->Release();
  v = p.View();
  EXPECT_EQ(v.tools, nullptr);
  EXPECT_FALSE(v.hasTemplate);
  EXPECT_EQ(v.largeFontHeight, 0);
  EXPECT_EQ(v.glyphCount, 0);
  // Masked, since other work may be pending besides the rebuild.
  EXPECT_EQ(v.pending & kWorkRebuild, kWorkRebuild);
  EXPECT_EQ(p.Render().pixel(200, 250), Picture::kUnpainted);
  p.control->Refresh();
  EXPECT_EQ(p.View().rebuilds, 3);
  EXPECT_EQ(p.View().resyncs, 2) << "a refresh rebuilds without reading the blocks again";
  EXPECT_EQ(p.Render(), bound);
}

// ---- the page ----

class HWConfigPageTest : public HWPictureTest {
protected:
  HWConfigPageTest() {
    // The project comes first, because the page finds its devices by their Cord in it.
    project = std::make_unique<projecttree::ScopedProject>();
    projecttree::AddPlant(**project);
    projecttree::AddModelController(**project);
    page.reset(NewIODEVHWConfig(*host));
    form = dynamic_cast<Form *>(page.get());
    // A widget of another type, or none, leaves control null. The tests that use control check for
    // this first, as View dereferences it.
    auto *widget = dynamic_cast<CctrlWidget *>(harness.widget(*form, kPicture));
    control = widget ? dynamic_cast<DevTmplqn *>(widget->control()) : nullptr;
  }
  void TearDown() override {
    // The page goes first, while the project it refers to still exists; settle lets the remaining
    // events run before the project is dropped. form and control point into the page and are not
    // usable after this.
    page.reset();
    harness.settle();
    project.reset();
    HWPictureTest::TearDown();
  }
  DevTmplqnView View() { return ViewOfDevTmplqn(*control); }

  std::unique_ptr<projecttree::ScopedProject> project;
  std::unique_ptr<QNDevPage> page;
  Form *form = nullptr;
  DevTmplqn *control = nullptr;
};

TEST_F(HWConfigPageTest, TheCordChoosesTheDevice) {
  ASSERT_NE(control, nullptr);
  // Bound before it has been placed: the picture read below must come out right with the size
  // arriving after the device.
  page->setdefcord(projecttree::CordOf("Esp"));
  page->place(0, 0, 500, 600);
  DevTmplqnView v = View();
  ASSERT_TRUE(v.hasTemplate);
  // The 4:5 aspect without a division, so rounding cannot hide a wrong height.
  EXPECT_EQ(v.tools->GetPageWidth() * 5, v.tools->GetPageHeight() * 4);
  // The SaberE's own device: its display is the side window.
  const GrRect side{v.tools->ScaleX(45000), v.tools->ScaleX(106000), v.tools->GetPageWidth() - v.tools->ScaleX(1000),
                    v.tools->ScaleX(122000)};
  // DisplayRect and terminal positions are relative to the picture, so the origin is added to x to
  // get a point in the control. The 2 pixels bring the point safely inside the window.
  harness.mousemove(*form, kPicture, QPoint(v.tools->GetOriginX() + side.left + 2, side.top + 2));
  EXPECT_TRUE(View().displayHovered);

  // A device node; then a Cord naming nothing binds none, leaving the picture.
  page->setdefcord(projecttree::CordOf("Plant", "radio", 10));
  DeviceDef &room = *theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", "radio", 10));
  // Taken with the room bound. Three Cords that name no device follow: an unused address, an empty
  // Cord and an unknown name.
  const int32_t rebuilds = View().rebuilds;
  page->setdefcord(projecttree::CordOf("Plant", "radio", 99));
  page->setdefcord(Cord());
  page->setdefcord(projecttree::CordOf("Nowhere"));
  EXPECT_EQ(View().rebuilds, rebuilds);
  const std::vector<std::string> before = IOBlocks(room);
  v = View();
  // The middle of the third cell of the strip at (20000, 60000): two whole cells and a half to the
  // right, half a cell up, since the cells lie above the reference point.
  const QPoint third(v.tools->GetOriginX() + v.tools->ScaleX(20000) + 2 * v.cell + v.halfCell,
                     v.tools->ScaleX(60000) - v.halfCell);
  harness.mousemove(*form, kPicture, third);
  harness.click(*form, kPicture, third);
  // The room's picture is still on show, but nothing is bound, so the click must leave the room's
  // blocks alone.
  EXPECT_EQ(IOBlocks(room), before);
  // Bound again, the same click changes the room's wiring.
  page->setdefcord(projecttree::CordOf("Plant", "radio", 10));
  harness.mousemove(*form, kPicture, third);
  harness.click(*form, kPicture, third);
  EXPECT_NE(IOBlocks(room), before);
  EXPECT_FALSE(form->Action(1011));
  EXPECT_FALSE(form->Action(2));
  EXPECT_TRUE(form->intl()->window()->isVisible()) << "commands leave the page as it is";
}

// A click from the window system acts on the terminal under it also when
// the picture was built anew under the resting pointer (the page bound to
// its node again, as after a resynchronisation) and no move came since.
TEST_F(HWConfigPageTest, AClickActsOnTheTerminalUnderItAfterARebuildUnderTheRestingPointer) {
  ASSERT_NE(control, nullptr);
  const Cord room = projecttree::CordOf("Plant", "radio", 10);
  page->setdefcord(room);
  page->place(0, 0, 500, 600);
  DeviceDef &device = *theProjectMgr->GetDeviceByCord(room);
  const DevTmplqnView v = View();
  const QPoint third(v.tools->GetOriginX() + v.tools->ScaleX(20000) + 2 * v.cell + v.halfCell,
                     v.tools->ScaleX(60000) - v.halfCell);
  const std::vector<std::string> before = IOBlocks(device);
  // Unlike the pairs of mousemove and click above, this is a single system click; the harness
  // reports whether it could be made.
  ASSERT_TRUE(harness.systemclick(*form, kPicture, third));
  const std::vector<std::string> once = IOBlocks(device);
  ASSERT_NE(once, before);
  const int32_t rebuilds = View().rebuilds;
  // Binding the same node again builds the picture anew, although the pointer has not moved.
  page->setdefcord(room);
  // Fatal, because without a rebuild the second click would not test anything new.
  ASSERT_GT(View().rebuilds, rebuilds);
  ASSERT_TRUE(harness.systemclick(*form, kPicture, third));
  EXPECT_NE(IOBlocks(device), once) << "the second click changed the terminal again";
}

TEST_F(HWConfigPageTest, HiddenPagesReleaseThePictureAndRebuildWhenShown) {
  ASSERT_NE(control, nullptr);
  page->setdefcord(projecttree::CordOf("Plant", "radio", 10));
  page->place(0, 0, 400, 500);
  EXPECT_NE(View().tools, nullptr);
  page->hide();
  // Hiding frees the tools at once, not at the next paint.
  EXPECT_EQ(View().tools, nullptr);
  const int32_t rebuilds = View().rebuilds;
  // A size change while hidden must leave the work pending; the rebuild count and the null tools
  // below show that it did.
  form->resize(0, 300, 300);
  harness.settle();
  EXPECT_EQ(View().rebuilds, rebuilds) << "no drawing while hidden";
  EXPECT_EQ(View().tools, nullptr);
  page->show();
  harness.settle();
  const int32_t shown = View().rebuilds;
  // The count is kept in shown, so that the resize below can be told apart from the rebuild that
  // showing caused.
  EXPECT_GT(shown, rebuilds);
  ASSERT_NE(View().tools, nullptr);
  // Shown, a resize rebuilds at once through the page.
  form->resize(0, 500, 600);
  harness.settle();
  EXPECT_GT(View().rebuilds, shown);
}

TEST_F(HWConfigPageTest, AClickOnTheDisplayOpensTheDevicesDisplayEditor) {
  ASSERT_NE(control, nullptr);
  struct Case {
    const char *comm;
    int32_t address;
    int32_t model;
    int32_t dialog;
  };
  CommDef &radio = *theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "radio"));
  // Adds a device of model 31, the one case here that opens the other dialog.
  projecttree::AddDevice(radio, 31, "Touch", 11);
  const Case cases[] = {{"radio", 10, 3, kSegmentDialog}, {"bus", 5, 19, kSegmentDialog}, {"radio", 11, 31, kMarloEDialog}};
  page->place(0, 0, 400, 500);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    page->setdefcord(projecttree::CordOf("Plant", c.comm, c.address));
    const DevTmplqnView v = View();
    // A second template, built with the control's own tools, gives the display's rectangle in the
    // very pixels the control uses. The cast is needed because the view offers the tools as const.
    std::unique_ptr<DevTmpl> t(NewDevTmpl(theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", c.comm, c.address)),
                                          const_cast<SizedDrawingTools *>(v.tools)));
    const GrRect r = t->DisplayRect();
    const QPoint at(v.tools->GetOriginX() + (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    int opened = 0;
    // Registered before the click, because the dialog has to be answered while the click is still
    // being handled.
    harness.answer(c.dialog, [&](Form &f) {
      ++opened;
      harness.press(f, kClose);
    });
    harness.mousemove(*form, kPicture, at);
    harness.click(*form, kPicture, at);
    // Exactly one: 0 would mean that the click missed the display or opened another dialog, 2 that
    // one click was acted on twice.
    EXPECT_EQ(opened, 1);
  }
}

// ---- what the pictures show fits where it is shown ----

TEST_F(HWPictureTest, EveryModelsTerminalsAndNameFitThePicture) {
  // The models left out either have the blank template or share their terminal table with a listed
  // one, as 4, 5 and 11 do with 3.
  const int32_t models[] = {3, 6, 7, 8, 9, 10, 13, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 28, 30, 31};
  // Misfits are collected instead of reported one by one, so a single failure lists them all.
  std::vector<std::string> misfits;
  for (const bool switches : {true, false})
    for (int32_t model : models) {
      RefHolder<DeviceDef> d = BareDevice(model);
      // Set before the control is bound, since the template chooses its table by this setting.
      RAVEL6_Switches = switches;
      // Two sizes have the plain 4:5 aspect, small and large; the third is wide, so there the
      // height limits the picture.
      for (const QSize size : {QSize(320, 400), QSize(640, 800), QSize(900, 500)}) {
        Picture p(size.width(), size.height());
        p.control->SetDevice(d.get());
        p.Render();
        const DevTmplqnView v = ViewOfDevTmplqn(*p.control);
        ASSERT_TRUE(v.hasTemplate) << model;
        auto *tools = const_cast<SizedDrawingTools *>(v.tools);
        const std::unique_ptr<DevTmpl> t(NewDevTmpl(d.get(), tools));
        const std::string where = "model " + std::to_string(model) + " at " + std::to_string(size.width()) + " x " +
                                  std::to_string(size.height()) + (switches ? " (switches)" : "") + ": ";
        const int32_t w = tools->GetPageWidth(), h = tools->GetPageHeight(), c = v.cell;
        // Built with the font heights the control chose for this size, so the labels are measured
        // as they are drawn.
        const GdiHandle<DrawFont> large(MakeFont("Arial", v.largeFontHeight, false, false, 0));
        const GdiHandle<DrawFont> small(MakeFont("Arial", v.smallFontHeight, false, false, 0));
        const TmplTerminalTable &table = t->Terminals();
        for (int32_t s = 0; s < table.count; ++s) {
          const TmplStrip &strip = table.strips[s];
          // Strips above and below run to the right with their cells ending at y0; side strips run
          // down from y0, one cell to the right of x0. For the CO2 terminal that gives 108 + 26 =
          // 134.
          const int32_t x0 = tools->ScaleX(strip.x), y0 = tools->ScaleY(strip.y), n = strip.count;
          // The strip's cells lie inside the picture.
          const QRect cells = strip.side <= kStripBelow ? QRect(x0, y0 - c, n * c, c) : QRect(x0 + c, y0, c, n * c);
          if (!QRect(0, 0, w, h).contains(cells))
            misfits.push_back(where + "strip " + std::to_string(s) + " reaches out of the picture");
          // Each label fits its cell.
          for (int32_t i = 0; i < n; ++i) {
            const TmplTerminal &terminal = strip.terminals[i];
            // The small font is for the programmable models and for the CO2 terminal of model 17;
            // measuring those labels in the large font would report false misfits.
            const bool smallLabel = IsProgrammableDeviceType2(model) || (model == 17 && terminal.index == 28);
            const QFontMetrics m((smallLabel ? small : large).Get()->font);
            // The width must fit exactly, while the font's height may exceed the cell by 2 pixels.
            if (m.horizontalAdvance(terminal.label) > c || m.height() > c + 2)
              misfits.push_back(where + "label \"" + terminal.label + "\" is wider than its cell of " +
                                std::to_string(c) + " px");
          }
        }
        // The model's name fits the display that shows it (the name plates
        // of the module housings have no display of their own).
        const GrRect r = t->DisplayRect();
        // Templates that report no display have an empty rectangle and are skipped, and so is
        // model 8.
        if (r.right > r.left && model != 8) {
          const GdiHandle<DrawFont> font(MakeFont("Arial", tools->ScaleX(9000), false, false, 0));
          if (QFontMetrics(font.Get()->font).horizontalAdvance(TmplShortName(model)) > r.right - r.left)
            misfits.push_back(where + "the name \"" + TmplShortName(model) + "\" is wider than its display");
        }
      }
    }
  // The setting is global and would otherwise carry over into the tests that follow.
  RAVEL6_Switches = false;
  std::string list;
  for (const std::string &m : misfits)
    list += m + "\n";
  EXPECT_TRUE(misfits.empty()) << misfits.size() << " misfits:\n" << list;
}

// ---- renders for review ----

TEST_F(HWPictureTest, EveryTemplateRendersForReview) {
  const int32_t models[] = {3, 6, 7, 8, 9, 10, 13, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 28, 30, 31};
  for (int32_t model : models) {
    SCOPED_TRACE(model);
    RefHolder<DeviceDef> d = BareDevice(model);
    RAVEL6_Switches = true;
    // Asks for the table with switches, matching the setting above, so the blocks are placed on
    // the terminals that will be drawn.
    const TmplTerminalTable &table = *TerminalTable(TerminalTableNumber(model, true));
    // Several blocks: the first changeable terminals wired as their second
    // and last kinds, and the first switch turned on.
    int32_t wired = 0;
    bool switched = false;
    for (int32_t s = 0; s < table.count; ++s)
      for (int32_t i = 0; i < table.strips[s].count; ++i) {
        const TmplTerminal &t = table.strips[s].terminals[i];
        if (t.kinds->count > 1 && wired < 6) {
          // Even counts take the second kind, odd ones the last: with none, AI, DI, CI and FI that
          // is AI, then FI. Entry 0 is left out because it stands for no block.
          const int32_t kind = t.kinds->codes[wired % 2 ? t.kinds->count - 1 : 1];
          // The CO2 terminal's index 28 is translated to channel -19, where resync looks for its
          // block.
          const int32_t channel = model == 17 && t.index == 28 ? -19 : t.index;
          switch (kind) {
          // The mask is needed for resync to show the block as an AI.
          case kTkAI: Add(*d, new AIFncBlkDef("ai", channel, 3855)); break;
          case kTkAO: Add(*d, new AOFncBlkDef("ao", channel)); break;
          case kTkDI: Add(*d, new DIFncBlkDef("di", channel)); break;
          case kTkDO: Add(*d, new DOFncBlkDef("do", channel)); break;
          case kTkCI: Add(*d, new CIFncBlkDef("ci", channel)); break;
          case kTkFI: Add(*d, new FIFncBlkDef("fi", channel)); break;
          default: break;
          }
          ++wired;
        }
        if (t.sw && !switched && table.strips[s].side == kStripRight) {
          // Index + 1000 is the channel from which resync reads a switch as on, so this one input
          // is enough to light the indicator.
          Add(*d, new DIFncBlkDef("sw", t.index + 1000));
          switched = true;
        }
      }
    for (const QSize size : {QSize(320, 400), QSize(640, 800)}) {
      Picture p(size.width(), size.height());
      p.control->SetDevice(d.get());
      const QImage image = p.Render();
      // A weak check that something was painted; the saved image is what shows whether the picture
      // looks right.
      EXPECT_NE(image.pixel(size.width() / 2, size.height() / 3), Picture::kUnpainted);
      EXPECT_TRUE(image.save(QString::fromStdString(
          ReviewPath("hwpicture_model" + std::to_string(model) + "_" + std::to_string(size.width())))));
    }
  }
  RAVEL6_Switches = false;
}

TEST_F(HWConfigPageTest, ThePageRendersForReview) {
  ASSERT_NE(control, nullptr);
  DeviceDef &room = *theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", "radio", 10));
  // Both blocks are added before the page is bound, because the binding is what reads the terminal
  // states.
  Add(room, new AOFncBlkDef("Damper", 2));
  Add(room, new DIFncBlkDef("Door", 4));
  page->setdefcord(projecttree::CordOf("Plant", "radio", 10));
  page->place(0, 0, 420, 560);
  EXPECT_TRUE(harness.render(*form, ReviewPath("hwconfig_page")));
}

} // namespace hwpicture_test

namespace hwpicture_test {

/// Clicks a tab of the tab bar as the pointer would.
bool ClickTab(FormHarness &harness, Form &form, int32_t id, int tab) {
  QWidget *w = harness.widget(form, id);
  // The id may belong to the tab bar itself or to a widget that contains one, so both are tried.
  auto *bar = qobject_cast<QTabBar *>(w);
  if (!bar && w)
    bar = w->findChild<QTabBar *>();
  // Returns false when there is no bar or no such tab, which stops the calling test at its
  // ASSERT_TRUE.
  if (!bar || tab >= bar->count())
    return false;
  // The harness takes points relative to the widget with the id, so the tab's centre is mapped
  // from the bar to that widget.
  return harness.click(form, id, bar->mapTo(w, bar->tabRect(tab).center()));
}

TEST_F(HWConfigPageTest, TheDeviceEditorsTabsShowTheIdentityAndTheHardwarePage) {
  std::unique_ptr<QNDevPage> tabs(NewIODEVEditor(*host));
  auto *tabsForm = dynamic_cast<Form *>(tabs.get());
  auto *ident = dynamic_cast<Form *>(IODevPageTab(tabs.get(), 0));
  auto *hardware = dynamic_cast<Form *>(IODevPageTab(tabs.get(), 1));
  ASSERT_NE(ident, nullptr);
  ASSERT_NE(hardware, nullptr);
  // A tab number past the end gives null, and so does any tab asked of a page that has none, as
  // the next line checks.
  EXPECT_EQ(IODevPageTab(tabs.get(), 5), nullptr);
  EXPECT_EQ(IODevPageTab(page.get(), 0), nullptr);
  // Set on the editor, not on its pages: the hardware page must have got the device by the time
  // its tab is opened below.
  tabs->setdefcord(projecttree::CordOf("Plant", "radio", 10));
  tabs->place(0, 0, 500, 600);
  harness.settle();
  EXPECT_TRUE(ident->intl()->window()->isVisible());
  // Only the chosen tab's page may be visible; a hidden hardware page holds no picture.
  EXPECT_FALSE(hardware->intl()->window()->isVisible());
  ASSERT_TRUE(ClickTab(harness, *tabsForm, 1050, 1));
  harness.settle();
  EXPECT_FALSE(ident->intl()->window()->isVisible());
  ASSERT_TRUE(hardware->intl()->window()->isVisible());
  auto *widget = dynamic_cast<CctrlWidget *>(harness.widget(*hardware, kPicture));
  ASSERT_NE(widget, nullptr);
  // This reference stays usable after the tab changes back, because hiding drops the picture and
  // not the control.
  DevTmplqn &picture = *dynamic_cast<DevTmplqn *>(widget->control());
  const DevTmplqnView v = ViewOfDevTmplqn(picture);
  ASSERT_TRUE(v.hasTemplate) << "the room is bound and drawn";
  EXPECT_GT(v.tools->GetPageHeight(), 300);
  EXPECT_TRUE(harness.render(*tabsForm, ReviewPath("hwconfig_tabs")));
  // Cancel does not close the editor.
  EXPECT_FALSE(tabsForm->Action(2));
  EXPECT_TRUE(tabsForm->intl()->window()->isVisible());
  ASSERT_TRUE(ClickTab(harness, *tabsForm, 1050, 0));
  harness.settle();
  EXPECT_TRUE(ident->intl()->window()->isVisible());
  EXPECT_EQ(ViewOfDevTmplqn(picture).tools, nullptr) << "the hidden hardware page released its picture";
  // Closed here, so that the editor is gone before TearDown drops the project it shows.
  tabs.reset();
  harness.settle();
}

} // namespace hwpicture_test
