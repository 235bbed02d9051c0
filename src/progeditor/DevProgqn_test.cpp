/*
 * Drives the program canvas, mostly by calling its mouse, key, character, Tick and paint entry
 * points directly, and reads back its scroll position, hover, hit tests, buffers and redraw count.
 * The tests stand on a small sample program and a recording parent, so what the canvas asks of its
 * page can be compared as lists of strings. Mode, zoom and size changes are generally followed by
 * Refresh before buffers and monitors are looked at, and the sample program has to outlive the
 * canvas drawn over it. The later tests put the canvas in a window or a dialog to check that Qt
 * events, the timer and painting take the same path. Those register the canvas factory globally,
 * and clear the registry before and after.
 */
#include "progeditor/DevProgqnImpl.h"

#include "BlkPainterFixtures_test.h"
#include "ProgramFixtures_test.h"
#include "blocks/DIFncBlkDef.h"
#include "forms/DrawObjects.h"
#include "progeditor/GrBlkTools.h"
#include "forms/CctrlWidget.h"
#include "forms/Form.h"
#include "graphics/GrBarGraph.h"
#include "platform/ResourceSet.h"
#include "progeditor/QNMonitor.h"
#include "project/DeviceDefCopy.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using programfixtures::ProgramDevice;

// These are the Windows virtual-key codes, the form in which key() takes a key.
constexpr int32_t kVkControl = 0x11, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
                  kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkDelete = 0x2E;

/// Records what the canvas asks of its page.
class RecordingCanvasParent : public DevProgqnParent {
public:
  // Holds the calls in order of arrival. Tests compare the whole vector, so one unexpected call
  // fails them as surely as a missing one.
  std::vector<std::string> calls;
  // Set this before making a canvas: the channel labels go into the back buffer when Canvas()
  // refreshes, and a later change would not be seen in the picture already drawn.
  int32_t modelCode = 0;
  void RequestLiveValues() override { calls.push_back("RequestLiveValues"); }
  void CanvasResized() override { calls.push_back("CanvasResized"); }
  void BlockPlaced() override { calls.push_back("BlockPlaced"); }
  void EditBlock(int32_t x, int32_t y, int32_t index) override {
    // The numbers are joined by single spaces, and the double-click test builds the same string
    // from the block's corner and index.
    calls.push_back("EditBlock " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(index));
  }
  int32_t DeviceModelCode() override { return modelCode; }
};

/// A device of inputs on rows 0 and 1, an output on row 0, an AND reading
/// both inputs and an FX block nobody reads; registers and a note on the
/// AND, manual operation allowed on the output.
struct CanvasProgram {
  // The device is filled first and the model made from it afterwards. Both inputs of the AND are
  // wired to "Alarm", so the wire out of "Supply" leads to "Valve" and WireFrom finds that one for
  // it.
  CanvasProgram() {
    device.AnalogIn("Supply", 1).Row = 0;
    // The block is given its row before the holder takes it over; nothing here deletes it.
    auto *di = new DIFncBlkDef("Alarm", 2);
    di->Row = 1;
    device.Store(RefHolder<FncBlkDef>(di));
    FncBlkDef &valve = device.AnalogOut("Valve", 1, "Supply");
    valve.Row = 0;
    // This is what gives the output a manual switch in its lower right corner, which hit tests
    // report as part 3 in live mode.
    valve.ManualOverride = 1;
    FncBlkDef &both = device.And("Both", "Alarm", "Alarm");
    both.SetPosition(30000, 12000);
    // The register gives the AND its marker (part 1) and the tool tip "Reg #: 40"; the description
    // on the next line gives it the note (part 2).
    both.Register = 40;
    both.Description = "Fan interlock";
    device.Fx("Calc", "A+1").SetPosition(60000, 30000);
    contents = CreateProqnContents(device.device.get(), &owner);
    // The rightmost block ends well before 100000, so the page width decides the width of the
    // drawing: 800 pixels at zoom 100, or 125 units to the pixel.
    contents->SetPageWidth(100000);
    // Zoom 0 fits the page width to the control, so a fresh canvas has nothing to scroll sideways.
    contents->SetZoom(0);
  }
  /// The model of a mirror of the device in the same comm: read-only.
  std::unique_ptr<ProqnContentsMgr> ReadOnlyModel() {
    // The model is given a bare pointer, and this holder ends with the method. The copy therefore
    // depends on the comm it is added to, and the returned model must not outlive this
    // CanvasProgram.
    RefHolder<DeviceDef> copy = CreateDeviceDefCopy(9, *device.device);
    device.comm.Add(copy);
    auto model = CreateProqnContents(copy.get(), nullptr);
    model->SetPageWidth(100000);
    model->SetZoom(0);
    // Expectations, not assertions: gtest's fatal assertions can stand only in functions returning
    // void, and this one returns the model.
    EXPECT_TRUE(model->IsReadOnly());
    EXPECT_GT(model->BlockCount(), 0);
    return model;
  }
  // An index is a place in the drawing order and not a lasting identity. A press brings its block
  // to the front and shifts the others, so tests look a block up again by name after using the
  // mouse.
  int32_t Index(const std::string &name) const {
    for (int32_t i = 0; i < contents->BlockCount(); ++i)
      if (contents->Block(i)->Name() == name)
        return i;
    // Minus one means that no block has the name.
    return -1;
  }
  // The model is declared last and so destroyed first, while the device and the owner it was given
  // pointers to still exist.
  ProgramDevice device;
  programfixtures::RecordingOwner owner;
  std::unique_ptr<ProqnContentsMgr> contents;
};

// gtest builds a new fixture for each test, so the recorded calls of one test cannot reach the
// next. Canvases made within one test do share the parent.
class DevProgqnTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }
  /// A canvas of the client size over the program, bound to the parent.
  std::unique_ptr<DevProgqnImpl> Canvas(ProqnContents *contents, int32_t w = 400, int32_t h = 300) {
    // The canvas is bound, sized and given its model before the Refresh, which then builds the
    // buffers in one go; a new canvas therefore counts one redraw.
    auto canvas = std::make_unique<DevProgqnImpl>(nullptr);
    // getcontrol both binds the parent for callbacks and returns the control under its interface.
    // The cast makes the comparison hold even where the interface part lies at another address
    // than the object.
    EXPECT_EQ(canvas->getcontrol(&parent), static_cast<DevProgqn *>(canvas.get()));
    canvas->do_resize(w, h);
    canvas->SetContents(contents);
    canvas->Refresh();
    // Setting up may itself produce calls such as "CanvasResized". Dropping them lets tests
    // compare with exact lists, but making a second canvas in a test also drops what the first one
    // recorded.
    parent.calls.clear();
    return canvas;
  }
  /// The client point over the canvas point.
  static QPoint Client(const DevProgqnImpl &c, QPoint canvas) {
    // Canvas points count from the top-left corner of the whole drawing, client points from that
    // of the visible part. With a scroll of 20, canvas x 100 lies at client x 80.
    return canvas - QPoint(c.ScrollX(), c.ScrollY());
  }
  // The column at exactly half the width belongs to neither the register marker on its right nor
  // the note on its left. A press here therefore hits the block itself and no part of it.
  static QPoint Centre(DevProgqnImpl &c, int32_t index, ProqnContents &model) {
    const QPoint at = c.BlockPosition(index);
    const int32_t w = c.BlockTools()->Width(model.Block(index)->Type());
    return Client(c, at + QPoint(w / 2, w / 3));
  }
  // The release carries the flags without the button bit, as Windows mouse messages do. The second
  // argument of mouse() is 1 for a press, 0 for a release and 2 for a double-click.
  static void Click(DevProgqnImpl &c, QPoint at, int32_t flags = 0) {
    c.mouse(kMouseLeft, 1, at.x(), at.y(), flags | kMkLButton);
    c.mouse(kMouseLeft, 0, at.x(), at.y(), flags);
  }
  RecordingCanvasParent parent;
  programfixtures::RecordingMainForm mainForm;
};

// At zoom 100 the page takes 800 pixels, and the height follows the program's proportions but is
// at least the client height. Zoom 100 gives 800 by 316, zoom 250 gives 2000 by 792, and zoom 25
// gives 200 by 79, raised to 300.
TEST_F(DevProgqnTest, LayoutByZoom) {
  CanvasProgram p;
  // W = 60000 + 6400 + 4800 (above the page width 100000? no: 100000) and
  // H = 30000 + 9600.
  const int64_t W = 100000, H = 39600;
  struct Case {
    int32_t zoom;
    int32_t width;
    int32_t height;
  } cases[] = {
      {0, 400, 300},                                                   // fit width: 400 × 158 → at least 300
      {100, static_cast<int32_t>(W / 125), static_cast<int32_t>(std::max<int64_t>(800 * H / W, 300))},
      {250, static_cast<int32_t>(2.5 * W / 125), static_cast<int32_t>(2000 * H / W)},
      {25, static_cast<int32_t>(0.25 * W / 125), 300},
  };
  for (const Case &c : cases) {
    // The zoom belongs to the model, so it is set before the canvas is made and the first Refresh
    // lays out with it.
    p.contents->SetZoom(c.zoom);
    auto canvas = Canvas(p.contents.get());
    ASSERT_TRUE(canvas->Tools()) << c.zoom;
    EXPECT_EQ(canvas->Tools()->GetBackWidth(), c.width) << c.zoom;
    EXPECT_EQ(canvas->Tools()->GetBackHeight(), c.height) << c.zoom;
    // The pick buffer is asked only to be wide enough; it may be wider than the back buffer.
    EXPECT_EQ(canvas->PickBuffer()->width() >= c.width, true);
    // The scroll range is what the buffer exceeds the client by: 800 - 400 = 400 sideways and 316
    // - 300 = 16 downwards at zoom 100, and zero sideways at zoom 25, where the buffer is narrower
    // than the control.
    EXPECT_EQ(canvas->MaxScrollX(), std::max(c.width - 400, 0)) << c.zoom;
    EXPECT_EQ(canvas->MaxScrollY(), std::max(c.height - 300, 0)) << c.zoom;
  }
  // Fit width and height: the whole program inside the control.
  p.contents->SetZoom(-1);
  auto fit = Canvas(p.contents.get(), 400, 100);
  EXPECT_EQ(fit->Tools()->GetBackWidth(), 400);
  // The buffer keeps its fit-width height of 400 * 39600 / 100000 = 158, as that is more than the
  // client's 100. The scale is chosen smaller than that, so the program itself ends within 100
  // pixels, as the next line checks.
  EXPECT_EQ(fit->Tools()->GetBackHeight(), 100 > 400 * H / W ? 100 : 400 * H / W);
  EXPECT_LE(fit->Tools()->ScaleY(static_cast<int32_t>(H)), 100);
  EXPECT_LE(fit->Tools()->ScaleX(static_cast<int32_t>(W)), 400);
}

// Two extremes of layout: a zoom whose buffers no memory could hold, and a control without width,
// for which no buffers exist at all.
TEST_F(DevProgqnTest, HugeMagnificationsStayWithinTheBufferLimitAndWidthZeroDrawsNothing) {
  CanvasProgram p;
  // The largest magnification a number holds: buffers of about 10^20
  // pixels asked for.
  for (int32_t zoom : {2000000000}) {
    p.contents->SetZoom(zoom);
    auto canvas = Canvas(p.contents.get());
    ASSERT_TRUE(canvas->Tools()) << zoom;
    // Taken as 64-bit numbers so that the product of the sides below cannot overflow.
    const int64_t w = canvas->Tools()->GetBackWidth(), h = canvas->Tools()->GetBackHeight();
    EXPECT_LE(w, kMaxCanvasSide) << zoom;
    EXPECT_LE(h, kMaxCanvasSide) << zoom;
    EXPECT_LE(w * h, kMaxCanvasPixels) << zoom;
    // The lower bound shows that the size is reduced to just under the limit and not to some small
    // buffer that would also satisfy the checks above.
    EXPECT_GT(w * h, kMaxCanvasPixels * 9 / 10) << zoom;
    EXPECT_GE(h, 300) << zoom;
    // The whole program still fits the buffer.
    EXPECT_LE(canvas->Tools()->ScaleX(100000), w + 1) << zoom;
    EXPECT_EQ(canvas->Redraws(), 1);
  }
  p.contents->SetZoom(0);
  // With a width of zero there are neither drawing tools nor a pick buffer, so painting, mouse
  // moves and ticks must each get by without them.
  auto none = Canvas(p.contents.get(), 0, 300);
  EXPECT_FALSE(none->Tools());
  EXPECT_FALSE(none->PickBuffer());
  FacePicture pic(50, 50);
  none->paint(*pic.dc);
  // Comparing with an untouched picture of the same size shows that paint drew nothing.
  EXPECT_EQ(pic.image, FacePicture(50, 50).image);
  none->mouse(kMouseMove, 0, 10, 10, 0);
  none->Tick();
  EXPECT_EQ(none->Hover(), CanvasHit());
}

TEST_F(DevProgqnTest, ScrollingStaysWithinZeroAndTheMaximumOnEveryPath) {
  CanvasProgram p;
  p.contents->SetZoom(300);
  auto c = Canvas(p.contents.get());
  // At zoom 300 the buffer is 2400 by 950, so in a control of 400 by 300 the maxima are 2000 and
  // 650.
  const int32_t maxX = c->MaxScrollX(), maxY = c->MaxScrollY();
  ASSERT_GT(maxX, 400);
  ASSERT_GT(maxY, 300);
  // The steps build on each other, x and y being the scroll after the key. Here an arrow moves 20
  // pixels sideways or 15 up and down, and with Ctrl a whole client size: Ctrl+Right goes from 20
  // to 420. Ctrl+Up from 15 would reach -285 and is held at 0.
  struct Step {
    int32_t key;
    bool ctrl;
    int32_t x, y;
  } steps[] = {
      {kVkRight, false, 20, 0},   {kVkDown, false, 20, 15},  {kVkRight, true, 420, 15}, {kVkLeft, false, 400, 15},
      {kVkUp, true, 400, 0},      {kVkUp, false, 400, 0},    {kVkNext, false, 400, 300}, {kVkPrior, false, 400, 0},
      {kVkEnd, false, maxX, 0},   {kVkRight, true, maxX, 0}, {kVkHome, false, 0, 0},    {kVkLeft, true, 0, 0},
  };
  const int32_t redraws = c->Redraws();
  for (const Step &s : steps) {
    // Ctrl is sent as a key of its own, down before and up after, because key() has no argument
    // for modifiers: the canvas has to remember it.
    if (s.ctrl)
      c->key(kVkControl, 1, 0);
    c->key(s.key, 1, 0);
    c->key(s.key, 0, 0x8000);
    if (s.ctrl)
      c->key(kVkControl, 0, 0x8000);
    EXPECT_EQ(QPoint(c->ScrollX(), c->ScrollY()), QPoint(s.x, s.y)) << s.key << " " << s.ctrl;
  }
  // A key only marks a repaint; refreshing never redraws the back buffer.
  EXPECT_EQ(c->Dirty(), kDirtyRepaint);
  c->Refresh();
  EXPECT_EQ(c->Dirty(), 0);
  EXPECT_EQ(c->Redraws(), redraws);
  // Panning: the point under the press follows the mouse, held at both ends.
  c->SetPanMode();
  // The scroll is worked out from the point pressed and not added up move by move. Pressed at
  // (200, 150) with no scroll, the mouse at (100, 50) gives (100, 100), while (399, 299) would
  // give (-199, -149) and is held at zero.
  c->mouse(kMouseLeft, 1, 200, 150, kMkLButton);
  c->mouse(kMouseMove, 1, 100, 50, kMkLButton);
  EXPECT_EQ(QPoint(c->ScrollX(), c->ScrollY()), QPoint(100, 100));
  c->mouse(kMouseMove, 1, 399, 299, kMkLButton);
  EXPECT_EQ(QPoint(c->ScrollX(), c->ScrollY()), QPoint(0, 0));
  c->mouse(kMouseMove, 1, -100000, -100000, kMkLButton);
  EXPECT_EQ(QPoint(c->ScrollX(), c->ScrollY()), QPoint(maxX, maxY));
  c->mouse(kMouseLeft, 0, -100000, -100000, 0);
  // Growing the control keeps the scroll within the new maximum.
  c->do_resize(1000, 900);
  // The buffer stays 2400 by 950 while the control grows to 1000 by 900. The maxima fall to 1400
  // and 50, and the scroll, standing at the old maxima, has to be pulled back with them.
  c->Refresh();
  EXPECT_EQ(c->ScrollX(), c->MaxScrollX());
  EXPECT_EQ(c->ScrollY(), c->MaxScrollY());
  // The single entry comes from the resize; scrolling by key and panning tell the page nothing.
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"CanvasResized"}));
}

// A pick buffer pixel holds the index times 8 plus the kind in the low three bits, 1 for a block
// and 2 for a wire. Block 3 is thus stored as 25.
TEST_F(DevProgqnTest, PickCodesReadBackForEveryBlockAndWire) {
  CanvasProgram p;
  auto c = Canvas(p.contents.get());
  ProqnContents &model = *p.contents;
  for (int32_t i = 0; i < model.BlockCount(); ++i) {
    const QPoint at = Centre(*c, i, model);
    // A client point serves as a buffer point here because zoom 0 leaves nothing to scroll.
    EXPECT_EQ(c->PickBuffer()->pixel(at.x(), at.y()), static_cast<uint32_t>(i * 8 + 1)) << i;
    const CanvasHit hit = c->HitTest(at.x(), at.y());
    EXPECT_EQ(hit.kind, 1);
    EXPECT_EQ(hit.index, i);
  }
  // Makes sure that the loop below has wires to look at.
  ASSERT_GT(model.ConnectionCount(), 2);
  for (int32_t i = 0; i < model.ConnectionCount(); ++i) {
    WirePoint start, end;
    ASSERT_TRUE(c->WireEnds(i, start, end));
    // A point a few pixels before the end, outward along its direction:
    // the run entering the end belongs to this wire alone.
    const int32_t dx = end.dir == kWireRight ? 3 : end.dir == kWireLeft ? -3 : 0;
    const int32_t dy = end.dir == kWireDown ? 3 : end.dir == kWireUp ? -3 : 0;
    // Wires may share their runs, so a point in the middle could belong to another wire drawn over
    // this one.
    const CanvasHit hit = c->HitTest(end.x + dx, end.y + dy);
    EXPECT_EQ(hit.kind, 2) << i;
    EXPECT_EQ(hit.index, i) << i;
  }
  // Outside the buffer: nothing.
  EXPECT_EQ(c->HitTest(-5, -5), CanvasHit());
  EXPECT_EQ(c->HitTest(100000, 5), CanvasHit());
}

// The upper right quarter is the register marker and the upper left one the note. The cases sit on
// the dividing lines: the middle column and the middle row belong to neither part.
TEST_F(DevProgqnTest, BlockPartsAtTheirBoundaries) {
  CanvasProgram p;
  auto c = Canvas(p.contents.get());
  const int32_t both = p.Index("Both"), calc = p.Index("Calc"), valve = p.Index("Valve");
  const int32_t w = c->BlockTools()->Width(kBlkAND), half = w / 2;
  const QPoint at = c->BlockPosition(both);
  struct Case {
    int32_t dx, dy, part;
  } cases[] = {
      {half + 1, half - 1, 1}, {half, half - 1, 0},   {half + 1, half, 0}, {half - 1, half - 1, 2},
      {half - 1, 0, 2},        {half + 1, half + 1, 0}, {2, half + 2, 0},
  };
  for (const Case &k : cases) {
    const CanvasHit hit = c->HitTest(at.x() + k.dx, at.y() + k.dy);
    EXPECT_EQ(hit.kind, 1) << k.dx << "," << k.dy;
    EXPECT_EQ(hit.part, k.part) << k.dx << "," << k.dy;
  }
  // Without register or note: no parts; the switch only live and allowed.
  const QPoint fx = c->BlockPosition(calc);
  EXPECT_EQ(c->HitTest(fx.x() + half + 2, fx.y() + 2).part, 0);
  EXPECT_EQ(c->HitTest(fx.x() + 2, fx.y() + 2).part, 0);
  const QPoint out = c->BlockPosition(valve);
  const int32_t ow = c->BlockTools()->Width(kBlkAO);
  // Three pixels past the middle both ways, in the lower right quarter where the switch lies.
  const QPoint corner(out.x() + ow / 2 + 3, out.y() + ow / 2 + 3);
  // Without this, a point that missed the block altogether would also report part 0 and pass the
  // next check.
  ASSERT_EQ(c->HitTest(corner.x(), corner.y()).index, valve);
  EXPECT_EQ(c->HitTest(corner.x(), corner.y()).part, 0);
  // No Refresh follows: the part comes from the mode at the time of the hit test and not from what
  // was last drawn.
  c->SetLiveMode();
  EXPECT_EQ(c->HitTest(corner.x(), corner.y()).part, 3);
}

// IoNumber turns a block's channel number into the number painted on it, depending on the device's
// model code. Codes 0, 21 and 23 leave channel 1 as it is, while the other codes listed give a
// different number.
TEST_F(DevProgqnTest, ChannelNumbersByHardwareCore) {
  struct Case {
    int32_t code, number;
  } cases[] = {{19, 1000013}, {20, 100012}, {22, 100012}, {24, 100012}, {25, 100012},
               {28, 100012},  {29, 100012}, {0, 1},       {21, 1},      {23, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(DevProgqnImpl::IoNumber(1, c.code), c.number) << c.code;
  // The canvas draws the label the painters make of it.
  CanvasProgram p;
  for (int32_t code : {19, 20, 0}) {
    parent.modelCode = code;
    auto c = Canvas(p.contents.get());
    const int32_t supply = p.Index("Supply");
    const QPoint at = c->BlockPosition(supply);
    // The reference picture has the size of the back buffer, so the block can be drawn at the same
    // coordinates in both.
    FacePicture expected(c->Tools()->GetBackWidth(), c->Tools()->GetBackHeight());
    c->BlockTools()->DrawBlock(expected.dc.get(), at.x(), at.y(), kBlkAI, "Supply", DevProgqnImpl::IoNumber(1, code),
                               0, 0);
    const QImage back = c->Tools()->GetBackDC()->bitmap()->image();
    // The reference holds nothing but this block. The comparison therefore stays within its face,
    // 8 pixels short of the right edge and in the upper half.
    const QRect face(at.x(), at.y(), c->BlockTools()->Width(kBlkAI) - 8, c->BlockTools()->Height(kBlkAI) / 2);
    // Images in different pixel formats do not compare equal in Qt, so the back buffer's part is
    // converted first.
    EXPECT_EQ(back.copy(face).convertToFormat(QImage::Format_RGB32), expected.image.copy(face)) << code;
  }
}

TEST_F(DevProgqnTest, TwoInputsOnOneRowFlagTheRowAbove) {
  // Rows 2, 2 and 3: the second row 2 flags row 1, so neither block of row
  // 2 nor the one of row 3 gets a separator; row 5 alone gets one.
  ProgramDevice device;
  for (auto [name, row] : {std::pair{"A", 2}, std::pair{"B", 2}, std::pair{"C", 3}, std::pair{"D", 5}})
    device.AnalogIn(name, 1).Row = row;
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetZoom(100);
  auto c = Canvas(contents.get(), 800, 600);
  const QImage back = c->Tools()->GetBackDC()->bitmap()->image().convertToFormat(QImage::Format_RGB32);
  // A separator lies directly above its block, so its own height is the distance to go up from the
  // block's corner.
  const int32_t strip = c->BlockTools()->Height(kFaceInputSeparator);
  // Draws the separator over a copy of the picture where it would belong. If that changes no
  // pixel, it was there already.
  auto separatorAbove = [&](int32_t index) {
    const QPoint at = c->BlockPosition(index);
    QImage with = back.copy();
    {
      // The context gets a scope of its own so that it is finished with the image before the
      // images are compared.
      DrawContext dc(&with);
      c->BlockTools()->DrawBlock(&dc, at.x(), at.y() - strip, kFaceInputSeparator, "", 0, 0, 0);
    }
    return with == back;
  };
  EXPECT_FALSE(separatorAbove(0)) << "A";
  EXPECT_FALSE(separatorAbove(2)) << "C";
  EXPECT_TRUE(separatorAbove(3)) << "D";
}

TEST_F(DevProgqnTest, LogicBlocksAtNegativeCoordinatesStayOffTheBufferUnpickable) {
  RefHolder<DeviceDef> device = CreateDeviceDef(3, "AHU1", 1, 0);
  auto contents = CreateProqnContents(device.get(), nullptr);
  auto c = Canvas(contents.get());
  int32_t offPage = 0;
  for (int32_t i = 0; i < contents->BlockCount(); ++i) {
    // What is wanted are logic blocks left of the page. Inputs and outputs are passed over, since
    // they are placed by row.
    ProqnBlock *b = contents->Block(i);
    if (b->Kind() != kProqnLogic || b->X() >= 0)
      continue;
    ++offPage;
    EXPECT_LT(c->BlockPosition(i).x(), 0);
    EXPECT_LT(c->BlockPosition(i).y(), 0);
    // Looking at every third pixel both ways is enough to meet a block's face and takes a ninth of
    // the reads.
    for (int32_t y = 0; y < c->PickBuffer()->height(); y += 3)
      for (int32_t x = 0; x < c->PickBuffer()->width(); x += 3)
        ASSERT_NE(c->PickBuffer()->pixel(x, y), static_cast<uint32_t>(i * 8 + 1));
  }
  // Guards against an empty test: the device must really have such blocks.
  EXPECT_GT(offPage, 0);
}

TEST_F(DevProgqnTest, HoverRedrawsOnlyWhenThePictureChanges) {
  CanvasProgram p;
  auto c = Canvas(p.contents.get());
  // The lower left quarter of the block, where it has no parts: hovering it
  // changes nothing drawn.
  const int32_t w = c->BlockTools()->Width(kBlkAND);
  // Below the middle row on the left: on the block, but clear of the note above and the register
  // marker beside it.
  const QPoint both = c->BlockPosition(p.Index("Both")) + QPoint(w / 4, w / 2 + 2);
  const int32_t before = c->Redraws();
  c->mouse(kMouseMove, 0, both.x(), both.y(), 0);
  EXPECT_EQ(c->Hover().kind, 1);
  EXPECT_EQ(c->Redraws(), before);
  // The bottom right corner of the 400 by 300 client, where nothing of the program lies.
  c->mouse(kMouseMove, 0, 395, 295, 0);
  EXPECT_EQ(c->Hover(), CanvasHit());
  EXPECT_EQ(c->Redraws(), before);
  // A wire is drawn hot while hovered: onto it and off it redraw.
  QPoint wire(-1, -1);
  // Looks for the first pixel whose low three bits say wire. The break leaves the inner loop, and
  // the condition on wire.x() then ends the outer one.
  for (int32_t y = 0; y < c->PickBuffer()->height() && wire.x() < 0; ++y)
    for (int32_t x = 0; x < c->PickBuffer()->width(); ++x)
      if ((c->PickBuffer()->pixel(x, y) & 7) == 2) {
        wire = {x, y};
        break;
      }
  ASSERT_GE(wire.x(), 0);
  c->mouse(kMouseMove, 0, wire.x(), wire.y(), 0);
  EXPECT_EQ(c->Hover().kind, 2);
  // The redraw comes with the mouse move itself; no Refresh stands between.
  EXPECT_EQ(c->Redraws(), before + 1);
  // A second move to the same point finds the same hit and costs nothing.
  c->mouse(kMouseMove, 0, wire.x(), wire.y(), 0);
  EXPECT_EQ(c->Redraws(), before + 1);
  c->mouse(kMouseMove, 0, 395, 295, 0);
  EXPECT_EQ(c->Redraws(), before + 2);
  // A repaint alone never redraws.
  c->Refresh();
  EXPECT_EQ(c->Redraws(), before + 2);
  // Redraw draws the back buffer again unconditionally, unlike Refresh, which had nothing to do
  // just before.
  c->Redraw();
  EXPECT_EQ(c->Redraws(), before + 3);
}

// What a press of the left button does, depending on mode, modifiers, selection and read-only
// state. "Calc" is selected beforehand in each case, so the table also shows whether the press
// kept or dropped the rest of the selection.
TEST_F(DevProgqnTest, PressTable) {
  struct Case {
    const char *what;
    int32_t mode;
    const char *on; ///< block name, or "" for empty canvas
    bool selected;  ///< the block is selected before
    int32_t flags;
    bool readOnly;
    // Whether a drag of any sort is under way after the press, be it panning, moving blocks or a
    // rubber band.
    bool drag;
    // The order counts in the comparison. A pressed block goes to the front, which is why "Both"
    // comes after "Calc".
    std::vector<std::string> selectedAfter;
  } cases[] = {
      {"shift pans on a block", kCanvasEdit, "Both", false, kMkShift, false, true, {"Calc"}},
      {"shift pans in live mode", kCanvasLive, "", false, kMkShift, false, true, {"Calc"}},
      {"unselected block", kCanvasEdit, "Both", false, 0, false, true, {"Both"}},
      {"ctrl adds", kCanvasEdit, "Both", false, kMkControl, false, true, {"Calc", "Both"}},
      {"ctrl on selected deselects", kCanvasEdit, "Both", true, kMkControl, false, false, {"Calc"}},
      {"selected block keeps the others", kCanvasEdit, "Both", true, 0, false, true, {"Calc", "Both"}},
      {"read-only block", kCanvasEdit, "Both", false, 0, true, false, {"Calc"}},
      {"empty starts a band", kCanvasEdit, "", false, 0, false, true, {}},
      {"empty with ctrl keeps", kCanvasEdit, "", false, kMkControl, false, true, {"Calc"}},
      {"empty read-only", kCanvasEdit, "", false, 0, true, false, {"Calc"}},
      {"pan mode", kCanvasPan, "Both", false, 0, false, true, {"Calc"}},
  };
  for (const Case &k : cases) {
    // A press changes the selection and the order of blocks, so each case starts from a new
    // program.
    CanvasProgram p;
    std::unique_ptr<ProqnContentsMgr> readOnly;
    ProqnContents *model = p.contents.get();
    if (k.readOnly) {
      readOnly = p.ReadOnlyModel();
      model = readOnly.get();
    }
    // A lookup of its own, because CanvasProgram::Index searches the editable model and the
    // read-only mirror may be the one in use.
    auto index = [&](const char *name) {
      for (int32_t i = 0; i < model->BlockCount(); ++i)
        if (std::string(model->Block(i)->Name()) == name)
          return i;
      return -1;
    };
    model->Select(index("Calc"));
    if (k.selected)
      model->Select(index("Both"));
    auto c = Canvas(model);
    if (k.mode == kCanvasLive)
      c->SetLiveMode();
    if (k.mode == kCanvasPan)
      c->SetPanMode();
    c->Refresh();
    // An empty name stands for the free corner at the bottom right and is not looked up.
    const QPoint at = *k.on ? Centre(*c, index(k.on), *model) : QPoint(390, 290);
    c->mouse(kMouseLeft, 1, at.x(), at.y(), k.flags | kMkLButton);
    EXPECT_EQ(c->Dragging(), k.drag) << k.what;
    std::vector<std::string> names;
    for (int32_t i : model->ListBlocks(7, kProqnSelected))
      names.emplace_back(model->Block(i)->Name());
    EXPECT_EQ(names, k.selectedAfter) << k.what;
    // Released where it was pressed, which must end the drag whatever its kind, and do no harm
    // where none was started.
    c->mouse(kMouseLeft, 0, at.x(), at.y(), 0);
    EXPECT_FALSE(c->Dragging());
  }
}

// A press in place mode adds the block and starts dragging it, so the press places it and the
// release drops it.
TEST_F(DevProgqnTest, PlaceModeAddsAndMovesANewBlockUnlessReadOnly) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get());
  const int32_t count = p.contents->BlockCount();
  c->SetPlaceMode(kBlkPID);
  // Scrolls down by 15, within the maximum of 16 at this zoom, so that the position check below
  // also covers a scrolled canvas.
  c->key(kVkDown, 1, 0);
  c->Refresh();
  c->mouse(kMouseLeft, 1, 120, 80, kMkLButton);
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"BlockPlaced"}));
  ASSERT_EQ(p.contents->BlockCount(), count + 1);
  // After placing, the hover names the new block, which gives its index without a search.
  const int32_t added = c->Hover().index;
  ProqnBlock *block = p.contents->Block(added);
  EXPECT_EQ(block->Type(), kBlkPID);
  EXPECT_TRUE(block->IsSelected());
  // At the unscaled point plus the unscaled scroll.
  const SizedDrawingTools &t = *c->Tools();
  // Point and scroll are unscaled one by one and then added. Unscaling their sum could round to a
  // neighbouring value.
  EXPECT_EQ(block->X(), t.UnscaleX(120) + t.UnscaleX(c->ScrollX()));
  EXPECT_EQ(block->Y(), t.UnscaleY(80) + t.UnscaleY(c->ScrollY()));
  // Dropped where it was placed: nothing moves.
  const int32_t x = block->X(), y = block->Y();
  c->mouse(kMouseLeft, 0, 120, 80, 0);
  EXPECT_EQ(QPoint(block->X(), block->Y()), QPoint(x, y));
  // A type the model cannot add, and a read-only program, add nothing.
  parent.calls.clear();
  c->SetPlaceMode(99);
  c->mouse(kMouseLeft, 1, 200, 80, kMkLButton);
  c->mouse(kMouseLeft, 0, 200, 80, 0);
  EXPECT_EQ(p.contents->BlockCount(), count + 1);
  EXPECT_EQ(parent.calls, std::vector<std::string>{});
  // This canvas is bound to the same parent, whose record is emptied on the way.
  auto readOnly = p.ReadOnlyModel();
  auto r = Canvas(readOnly.get());
  r->SetPlaceMode(kBlkPID);
  const int32_t before = readOnly->BlockCount();
  r->mouse(kMouseLeft, 1, 200, 80, kMkLButton);
  r->mouse(kMouseLeft, 0, 200, 80, 0);
  EXPECT_EQ(readOnly->BlockCount(), before);
  EXPECT_EQ(parent.calls, std::vector<std::string>{});
}

// Logic blocks keep coordinates, whereas inputs keep a row. Both kinds are dragged by pixels and
// turned into their own measure when dropped.
TEST_F(DevProgqnTest, BlockMoverDropsLogicBlocksAndInputsInRowOrder) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 800, 600);
  ProqnContents &m = *p.contents;
  // A logic block dragged by (24, 16) pixels lands at the unscaled place.
  const int32_t both = p.Index("Both");
  const QPoint from = Centre(*c, both, m);
  const QPoint start = c->BlockPosition(both);
  c->mouse(kMouseLeft, 1, from.x(), from.y(), kMkLButton);
  // A move on the way to the final one: the block must end 24 and 16 pixels from its start, and
  // not at the sum of the moves.
  c->mouse(kMouseMove, 1, from.x() + 10, from.y() + 5, kMkLButton);
  c->mouse(kMouseMove, 1, from.x() + 24, from.y() + 16, kMkLButton);
  // The press has moved the block to the front, so the index taken before is out of date and the
  // hover gives the new one.
  const int32_t moved = c->Hover().index;
  // The drawn position follows the mouse before the release, while the model's coordinates are
  // read after it.
  EXPECT_EQ(c->BlockPosition(moved), start + QPoint(24, 16));
  c->mouse(kMouseLeft, 0, from.x() + 24, from.y() + 16, 0);
  const SizedDrawingTools &t = *c->Tools();
  EXPECT_EQ(m.Block(moved)->X(), t.UnscaleX(start.x() + 24));
  EXPECT_EQ(m.Block(moved)->Y(), t.UnscaleY(start.y() + 16));
  // The mark must not outlast the drag.
  EXPECT_FALSE(m.Block(moved)->IsMarked());
  // Two inputs (rows 0 and 1) dragged down one row each: the upper one is
  // dropped first and takes row 1, the lower one row 2.
  m.DeselectAll();
  // "alarm" is still used after Select, which relies on Select leaving the order of the blocks
  // alone. The press does change it, so the checks at the end go by name again.
  const int32_t supply = p.Index("Supply"), alarm = p.Index("Alarm");
  m.Select(supply);
  // Rows are as high as an output block, so this distance is a move by one row.
  const int32_t rowHeight = c->BlockTools()->Height(kBlkAO);
  const QPoint press = Centre(*c, alarm, m);
  // With Ctrl, pressing the unselected "Alarm" adds it to the selected "Supply", and the two are
  // dragged together.
  c->mouse(kMouseLeft, 1, press.x(), press.y(), kMkLButton | kMkControl);
  c->mouse(kMouseMove, 1, press.x(), press.y() + rowHeight, kMkLButton);
  c->mouse(kMouseLeft, 0, press.x(), press.y() + rowHeight, 0);
  // For an input Y() is its row: "Supply" goes from 0 to 1 and "Alarm" from 1 to 2.
  EXPECT_EQ(m.Block(p.Index("Supply"))->Y(), 1);
  EXPECT_EQ(m.Block(p.Index("Alarm"))->Y(), 2);
  // Moving a logic block far below the lowest grows the canvas.
  m.DeselectAll();
  const int32_t height = c->Tools()->GetBackHeight();
  const QPoint fx = Centre(*c, p.Index("Calc"), m);
  c->mouse(kMouseLeft, 1, fx.x(), fx.y(), kMkLButton);
  c->mouse(kMouseMove, 1, fx.x(), fx.y() + 2000, kMkLButton);
  c->mouse(kMouseLeft, 0, fx.x(), fx.y() + 2000, 0);
  // The drop itself enlarges the back buffer; no Refresh is called in between.
  EXPECT_GT(c->Tools()->GetBackHeight(), height);
}

// At zoom 100 the buffer just fills the 800 by 600 client. With nothing to scroll, canvas
// positions can be used as mouse positions.
TEST_F(DevProgqnTest, RubberBandSelectsWhollyInsideAndSetsAutoScroll) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 800, 600);
  ProqnContents &m = *p.contents;
  const int32_t both = p.Index("Both");
  const QPoint at = c->BlockPosition(both);
  const int32_t w = c->BlockTools()->Width(kBlkAND);
  // Touching only: not selected.
  c->mouse(kMouseLeft, 1, at.x() - 5, at.y() - 5, kMkLButton);
  // The band passes the bottom of the block but stops 2 pixels short of its right edge, so the
  // block is not wholly inside.
  c->mouse(kMouseMove, 1, at.x() + w - 2, at.y() + w + 4, kMkLButton);
  EXPECT_TRUE(c->RubberBandShown());
  // A QRect made from two corner points includes both of them.
  EXPECT_EQ(c->RubberBand(), QRect(QPoint(at.x() - 5, at.y() - 5), QPoint(at.x() + w - 2, at.y() + w + 4)));
  c->mouse(kMouseLeft, 0, at.x() + w - 2, at.y() + w + 4, 0);
  EXPECT_TRUE(m.ListBlocks(7, kProqnSelected).empty());
  EXPECT_FALSE(c->RubberBandShown());
  // Wholly inside: selected and brought to the front.
  c->mouse(kMouseLeft, 1, at.x() - 5, at.y() - 5, kMkLButton);
  // No move comes between press and release: the point of the release alone must close the band.
  c->mouse(kMouseLeft, 0, at.x() + w + 5, at.y() + w + 5, 0);
  const std::vector<int32_t> selected = m.ListBlocks(7, kProqnSelected);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(std::string(m.Block(selected[0])->Name()), "Both");
  // The last index is the front of the drawing order.
  EXPECT_EQ(selected[0], m.BlockCount() - 1);
  // Auto-scroll at 10 pixels from the right and bottom, below 11 from the
  // left and top.
  struct Case {
    // The bits add up: 1 up, 2 down, 4 left and 8 right. The corner at (10, 10) gives 4 + 1 = 5,
    // and 790 is the first x within 10 pixels of the right edge of 800.
    int32_t x, y, bits;
  } cases[] = {{790, 300, 8}, {789, 300, 0}, {10, 300, 4}, {11, 300, 0},
               {400, 590, 2}, {400, 589, 0}, {400, 10, 1}, {10, 10, 5}};
  for (const Case &k : cases) {
    c->mouse(kMouseLeft, 1, 400, 300, kMkLButton);
    c->mouse(kMouseMove, 1, k.x, k.y, kMkLButton);
    EXPECT_EQ(c->AutoScroll(), k.bits) << k.x << "," << k.y;
    c->mouse(kMouseLeft, 0, 400, 300, 0);
    // Letting go stops the scrolling at once, or later ticks would go on moving the canvas.
    EXPECT_EQ(c->AutoScroll(), 0);
  }
  // Auto-scroll moves by the scaled 2500 per tick.
  c->mouse(kMouseLeft, 1, 400, 300, kMkLButton);
  c->mouse(kMouseMove, 1, 795, 595, kMkLButton);
  c->Tick();
  // 2500 units are 20 pixels at this zoom. Each axis is held at its own maximum, which is 0 where
  // the buffer is no larger than the control.
  const int32_t step = c->Tools()->ScaleX(2500);
  EXPECT_EQ(QPoint(c->ScrollX(), c->ScrollY()),
            QPoint(std::min(step, c->MaxScrollX()), std::min(step, c->MaxScrollY())));
  c->mouse(kMouseLeft, 0, 795, 595, 0);
}

TEST_F(DevProgqnTest, ToolTipsOnClickAndAfterHovering) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 800, 600);
  const int32_t both = p.Index("Both");
  const QPoint at = c->BlockPosition(both) - QPoint(c->ScrollX(), c->ScrollY());
  const int32_t half = c->BlockTools()->Width(kBlkAND) / 2;
  // Three pixels into the upper right quarter for the register marker, and into the upper left one
  // for the note.
  const QPoint reg = at + QPoint(half + 3, 3), note = at + QPoint(3, 3);
  // A click on the register marker: "Reg #: 40" on the next tick.
  Click(*c, reg);
  // The click merely asks for the tool tip, and the next tick creates it.
  EXPECT_FALSE(c->Bubble());
  c->Tick();
  ASSERT_TRUE(c->Bubble());
  EXPECT_STREQ(c->Bubble()->GetText(), "Reg #: 40");
  // Hovering still over the note: on the 26th tick after the change.
  c->mouse(kMouseMove, 0, note.x(), note.y(), 0);
  // Moving to another part takes the old bubble away at once and starts the count anew.
  EXPECT_FALSE(c->Bubble());
  // At the page's 50 ms timer, 25 silent ticks are 1.25 seconds and the tip appears after about
  // 1.3.
  for (int tick = 1; tick <= 25; ++tick) {
    c->Tick();
    EXPECT_FALSE(c->Bubble()) << tick;
  }
  c->Tick();
  ASSERT_TRUE(c->Bubble());
  EXPECT_STREQ(c->Bubble()->GetText(), "Fan interlock");
}

// Each tick does at most one step of the cycle. Phase 1 asks the page for values and waits there,
// however many ticks pass, until LiveValuesReady has been called; then the ticks run through 3, 4,
// 5 and 0 and start over.
TEST_F(DevProgqnTest, LiveCycleTickByTickWithValuesReadyFromAnotherThread) {
  CanvasProgram p;
  auto c = Canvas(p.contents.get());
  // Nothing outside live mode or without contents.
  c->Tick();
  EXPECT_EQ(parent.calls, std::vector<std::string>{});
  c->SetLiveMode();
  c->Tick();
  EXPECT_EQ(c->LivePhase(), 1);
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"RequestLiveValues"}));
  // The values have not come yet, so this tick neither moves on nor asks a second time.
  c->Tick();
  EXPECT_EQ(c->LivePhase(), 1);
  // The worker stores the manual flag of the output, then reports.
  const int32_t valve = p.Index("Valve");
  // Live data is addressed by the block's position, which is not its index in the drawing order.
  const int32_t position = p.contents->Block(valve)->Position();
  std::thread worker([&] {
    // Zeroed, so the manual flag of every other position is stored as off.
    uint8_t flags[kProqnLiveSize] = {};
    flags[position] = 1;
    p.contents->SetManualFlags(kProqnLiveSize, flags);
    c->LiveValuesReady();
  });
  // Joined before the next tick, so the values and the report are in place and the phases below do
  // not depend on timing.
  worker.join();
  // The fifth tick already begins the next cycle, hence the second request in the list below.
  for (int32_t phase : {3, 4, 5, 0, 1}) {
    c->Tick();
    EXPECT_EQ(c->LivePhase(), phase);
  }
  EXPECT_TRUE(p.contents->Block(valve)->ManualState());
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"RequestLiveValues", "RequestLiveValues"}));
  // The empty model does nothing.
  auto empty = Canvas(nullptr);
  empty->SetLiveMode();
  empty->Tick();
  EXPECT_EQ(empty->LivePhase(), 0);
}

TEST_F(DevProgqnTest, ClickOnTheSwitchTogglesManualAndWiresStopShort) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 800, 600);
  c->SetLiveMode();
  c->Refresh();
  const int32_t valve = p.Index("Valve");
  const int32_t w = c->BlockTools()->Width(kBlkAO);
  // The click goes to the client, so the scroll is taken off the canvas position of the corner.
  const QPoint corner = c->BlockPosition(valve) + QPoint(w / 2 + 3, w / 2 + 3) - QPoint(c->ScrollX(), c->ScrollY());
  // In live mode this corner is the switch, so press and release here toggle manual operation.
  Click(*c, corner);
  // The press brought it to the front.
  ASSERT_EQ(p.Index("Valve"), p.contents->BlockCount() - 1);
  // The pointer is kept for the second click, where an index could have changed.
  ProqnBlock *block = p.contents->Block(p.Index("Valve"));
  EXPECT_TRUE(block->ManualState());
  EXPECT_TRUE(p.contents->IsManual(block->Position()));
  ASSERT_FALSE(p.owner.calls.empty());
  // rfind with position 0 is a test for the prefix: the model passes the change on to its owner as
  // a "manual" call.
  EXPECT_EQ(p.owner.calls.back().rfind("manual ", 0), 0u) << p.owner.calls.back();
  // The wire into it ends a scaled 1000 before the block, without an arrow.
  const QImage back = c->Tools()->GetBackDC()->bitmap()->image();
  const QPoint at = c->BlockPosition(p.Index("Valve"));
  // The wire enters the output half way up its left side.
  const int32_t y = at.y() + static_cast<int32_t>(c->BlockTools()->Height(kBlkAO) * 0.5);
  const ColorRef analog = StandardPalette[12].ToColorRef();
  // The gap is 8 pixels at this zoom. The samples below lie 11 pixels before the block, where the
  // wire must still be, and 2 pixels before it, where it must not.
  const int32_t gap = c->Tools()->ScaleX(1000);
  bool found = false;
  // Three rows either way allow for the thickness of the line and the rounding of the middle.
  for (int32_t dy = -3; dy <= 3; ++dy)
    found |= RefOfRgb(back.pixel(at.x() - gap - 3, y + dy)) == analog;
  EXPECT_TRUE(found);
  for (int32_t dy = -3; dy <= 3; ++dy)
    EXPECT_NE(RefOfRgb(back.pixel(at.x() - 2, y + dy)), analog) << dy;
  Click(*c, corner);
  EXPECT_FALSE(block->ManualState());
}

TEST_F(DevProgqnTest, DoubleClickEditsAndKeysEditUnlessReadOnlyOrLive) {
  CanvasProgram p;
  auto c = Canvas(p.contents.get());
  const int32_t calc = p.Index("Calc");
  const QPoint at = Centre(*c, calc, *p.contents);
  // The 2 makes it a double-click. It brings the block to the front before reporting it, so the
  // index reported is the last one.
  c->mouse(kMouseLeft, 2, at.x(), at.y(), kMkLButton);
  const int32_t front = p.contents->BlockCount() - 1;
  const QPoint corner = c->BlockPosition(front);
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"EditBlock " + std::to_string(corner.x()) + " " +
                                                    std::to_string(corner.y()) + " " + std::to_string(front)}));
  EXPECT_TRUE(p.contents->Block(front)->IsSelected());
  // Delete in live mode deletes nothing; in edit mode the selection goes.
  const int32_t count = p.contents->BlockCount();
  // In live mode Delete belongs to the monitors, so the selection made by the double-click stays.
  c->SetLiveMode();
  c->key(kVkDelete, 1, 0);
  EXPECT_EQ(p.contents->BlockCount(), count);
  c->SetEditMode();
  c->key(kVkDelete, 1, 0);
  EXPECT_EQ(p.contents->BlockCount(), count - 1);
  // Ctrl+C then Ctrl+V pastes a copy; Ctrl+X cuts; without Ctrl nothing.
  programfixtures::ClipboardGuard clipboard;
  p.contents->Select(p.Index("Both"));
  // The characters are the control codes of the letters, by their place in the alphabet: 3 for C,
  // 22 for V and 24 for X.
  c->character(3);
  c->character(22);
  EXPECT_EQ(p.contents->BlockCount(), count - 1);
  // The same characters now work because the canvas has seen Ctrl go down; a character alone does
  // not tell it.
  c->key(kVkControl, 1, 0);
  c->character(3);
  c->character(22);
  EXPECT_EQ(p.contents->BlockCount(), count);
  c->character(24);
  EXPECT_LT(p.contents->BlockCount(), count);
  c->key(kVkControl, 0, 0x8000);
}

TEST_F(DevProgqnTest, ReadOnlyProgramsRefuseEveryEdit) {
  CanvasProgram p;
  auto model = p.ReadOnlyModel();
  auto c = Canvas(model.get());
  const int32_t count = model->BlockCount();
  // Something has to be selected, or Delete and the cut would have nothing to refuse.
  model->Select(0);
  c->key(kVkDelete, 1, 0);
  c->key(kVkControl, 1, 0);
  c->character(24);
  c->character(22);
  const QPoint at = Centre(*c, 0, *model);
  // The double-click must not open the editor either, so the list of calls stays empty.
  c->mouse(kMouseLeft, 2, at.x(), at.y(), kMkLButton);
  EXPECT_EQ(model->BlockCount(), count);
  EXPECT_EQ(parent.calls, std::vector<std::string>{});
  // Scrolling and hovering still work.
  c->mouse(kMouseMove, 0, at.x(), at.y(), 0);
  EXPECT_EQ(c->Hover().kind, 1);
}

TEST_F(DevProgqnTest, FactoryMakesTheCanvasForItsIdAndCursorsByType) {
  DevProgqnFactory factory;
  // The factory hands the new control over to its caller, here to be deleted by the unique_ptr.
  std::unique_ptr<Cctrl> made(factory.create(kProgramCanvasId, nullptr, 0));
  ASSERT_TRUE(made);
  EXPECT_TRUE(dynamic_cast<DevProgqn *>(made->getcontrol(&parent)));
  // An id that is not its own gives a null pointer and not some default control.
  EXPECT_EQ(factory.create(2139, nullptr, 0), nullptr);
  // Indexed by block type. Zero means that the type has no cursor of its own, in which case place
  // mode shows the arrow.
  const int32_t cursors[42] = {0,    0,    0,    0,    0,    1014, 1060, 1067, 1115, 1144, 1092, 1139, 1029, 1030,
                               1151, 1154, 0,    187,  1176, 192,  104,  194,  197,  199,  199,  1181, 1185, 1177,
                               1179, 1180, 1162, 1183, 1184, 1186, 0,    0,    1188, 1187, 1189, 0,    0,    1190};
  for (int32_t type = 0; type < 42; ++type)
    EXPECT_EQ(PlacementCursorOf(type), cursors[type]) << type;
}

TEST_F(DevProgqnTest, ReviewPictureOfTheCanvas) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 900, 500);
  // Hovers a block first, so the saved picture shows that state.
  c->mouse(kMouseMove, 0, Centre(*c, p.Index("Both"), *p.contents).x(), Centre(*c, p.Index("Both"), *p.contents).y(),
           0);
  QImage shown(900, 500, QImage::Format_RGB32);
  shown.fill(Qt::white);
  DrawContext dc(&shown);
  c->paint(dc);
  // One pixel is enough to show that paint copies the back buffer to the top-left corner; the rest
  // of the picture is saved for looking at.
  EXPECT_EQ(RefOfRgb(shown.pixel(0, 0)), RefOfRgb(c->Tools()->GetBackDC()->bitmap()->image().pixel(0, 0)));
  shown.save(ReviewFolder() + "/canvas_edit.png");
}

} // namespace

namespace {

/// Sends a key to the widget as the offscreen platform delivers it: with
/// Ctrl held the event carries no text.
void SendCanvasKey(QWidget &w, QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
  QKeyEvent event(type, key, mods, QString());
  QApplication::sendEvent(&w, &event);
}

TEST_F(DevProgqnTest, CtrlCVAndXTypedOnTheCanvasWindowCopyPasteAndCut) {
  // The registry is global, so whatever an earlier test left there is removed before this test
  // adds its own.
  ClearCctrlFactories();
  RegisterDevProgqnFactory();
  programfixtures::ClipboardGuard clipboard;
  CanvasProgram p;
  {
    // The braces end the window and the canvas in it before the factories are cleared and before
    // the program goes.
    CctrlWidget window;
    window.resize(400, 300);
    // create looks the id up among the registered factories, so registering has to come first.
    window.create(kProgramCanvasId);
    auto *canvas = dynamic_cast<DevProgqnImpl *>(window.control());
    ASSERT_TRUE(canvas);
    canvas->getcontrol(&parent);
    canvas->SetContents(p.contents.get());
    canvas->Refresh();
    p.contents->Select(p.Index("Both"));
    const int32_t count = p.contents->BlockCount();
    SendCanvasKey(window, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    for (int key : {Qt::Key_C, Qt::Key_V}) {
      SendCanvasKey(window, QEvent::KeyPress, key, Qt::ControlModifier);
      SendCanvasKey(window, QEvent::KeyRelease, key, Qt::ControlModifier);
    }
    // The copy alone changes nothing; the paste adds one block.
    EXPECT_EQ(p.contents->BlockCount(), count + 1);
    // One block fewer again: the cut takes a single block, so the paste did not leave two
    // selected.
    SendCanvasKey(window, QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(p.contents->BlockCount(), count);
    SendCanvasKey(window, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    // Without Ctrl the letters are only typed.
    SendCanvasKey(window, QEvent::KeyPress, Qt::Key_V, Qt::NoModifier);
    EXPECT_EQ(p.contents->BlockCount(), count);
  }
  ClearCctrlFactories();
}

} // namespace

// ---- monitors ----

namespace {

// Adds lookups for wires, which the model knows by index alone. Wires between blocks have the
// segments 2, the run leaving the source, and 3, the run into the target; a wire that leads
// nowhere has segment 1.
class CanvasMonitorTest : public DevProgqnTest {
protected:
  /// The wire from "Supply" into "Valve" (right side to a left side
  /// further right at the same height: segments 2 and 3 meet at midX).
  int32_t SupplyWire(CanvasProgram &p) { return WireFrom(p, "Supply"); }
  /// The last wire out of the block named from; -1 when there is none.
  int32_t WireFrom(CanvasProgram &p, const char *from) {
    // The loop runs on after a match, so the last wire wins. That matters for "Alarm", which has
    // two wires into the AND.
    int32_t wire = -1;
    for (int32_t i = 0; i < p.contents->ConnectionCount(); ++i)
      if (std::string(p.contents->Connection(i)->from->Name()) == from)
        wire = i;
    return wire;
  }
  // A connection whose target is null comes from an output nobody reads and is drawn as a short
  // stub. The first such wire is returned, or -1.
  int32_t StubWire(CanvasProgram &p) {
    for (int32_t i = 0; i < p.contents->ConnectionCount(); ++i)
      if (!p.contents->Connection(i)->to)
        return i;
    return -1;
  }
};

TEST_F(CanvasMonitorTest, StoredMonitorsAreDrawnAndPickedOnlyInLiveMode) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  // On the stub of "Calc", far enough down for the item to stand above.
  const int32_t wire = StubWire(p);
  ASSERT_GE(wire, 0);
  // A record holds the wire, the segment, the place along it as a fraction, and a flag that is 0
  // for the large form and 1 for the small one.
  p.contents->AddMonitor({p.contents->Connection(wire), 1, 0.5, 0});
  auto c = Canvas(p.contents.get(), 800, 600);
  // The model has the record already, but the canvas makes its monitors only for live mode.
  EXPECT_EQ(c->MonitorCount(), 0);
  c->SetLiveMode();
  c->Refresh();
  ASSERT_EQ(c->MonitorCount(), 1);
  QNMonitor *m = c->Monitor(0);
  ASSERT_TRUE(m->Item());
  // The anchor half way along the run leaving the source.
  WirePoint start, end;
  ASSERT_TRUE(c->WireEnds(wire, start, end));
  // A stub is one run of 3200 units, so the anchor at 0.5 lies 1600 units from the source.
  const int32_t length = c->WireGraphics()->SegmentLength(start, end, 1);
  EXPECT_EQ(length, c->Tools()->ScaleX(3200));
  EXPECT_EQ(m->Anchor(), QPoint(start.x + static_cast<int32_t>(length * 0.5), start.y));
  // The item is centred over its anchor and stands one stalk's length above it; the stalk is 1500
  // units, or 12 pixels at this zoom.
  EXPECT_EQ(m->ItemOrigin(), QPoint(m->Anchor().x() - m->Item()->GetWidth() / 2,
                                    m->Anchor().y() - m->Item()->GetHeight() - c->AnalogStalk()));
  EXPECT_EQ(c->AnalogStalk(), c->Tools()->ScaleX(1500));
  const QPoint middle = m->ItemOrigin() + QPoint(m->Item()->GetWidth() / 2, m->Item()->GetHeight() / 2) -
                        QPoint(c->ScrollX(), c->ScrollY());
  const CanvasHit hit = c->HitTest(middle.x(), middle.y());
  // Kind 3 is a monitor, and its index counts the canvas's monitors, not the wires.
  EXPECT_EQ(hit.kind, 3);
  EXPECT_EQ(hit.index, 0);
  // Back in edit mode it is neither drawn nor picked.
  c->SetEditMode();
  c->Refresh();
  EXPECT_NE(c->HitTest(middle.x(), middle.y()).kind, 3);
}

TEST_F(CanvasMonitorTest, PendingMonitorFollowsTheRunsAndAClickPlacesIt) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 800, 600);
  c->SetLiveMode();
  c->Refresh();
  const int32_t wire = SupplyWire(p);
  WirePoint start, end;
  ASSERT_TRUE(c->WireEnds(wire, start, end));
  // The wire runs level from the source to the middle column, then up or down, then level into the
  // target. The two level runs meet at this x.
  const int32_t midX = (start.x + end.x) / 2;
  // Along the first run: segment 2 at the fraction of the point.
  const QPoint first = Client(*c, QPoint(start.x + 40, start.y));
  c->mouse(kMouseMove, 0, first.x(), first.y(), 0);
  ASSERT_EQ(c->Hover().kind, 2);
  ASSERT_TRUE(c->Pending());
  EXPECT_EQ(c->Pending()->Record().segment, 2);
  // The fraction is the distance from the source over the length of the first run.
  EXPECT_DOUBLE_EQ(c->Pending()->Record().offset, 40.0 / (midX - start.x));
  // It is drawn but not pickable.
  const QPoint over = c->Pending()->ItemOrigin() + QPoint(3, 3) - QPoint(c->ScrollX(), c->ScrollY());
  // Until it is placed, hit tests pass it over and kind 3 stays with the stored monitors.
  EXPECT_NE(c->HitTest(over.x(), over.y()).kind, 3);
  // Along the last run: segment 3, counted from the end.
  const QPoint last = Client(*c, QPoint(end.x - 30, end.y));
  c->mouse(kMouseMove, 0, last.x(), last.y(), 0);
  ASSERT_TRUE(c->Pending());
  EXPECT_EQ(c->Pending()->Record().segment, 3);
  // On this run the fraction counts backwards from the target: 0 is at the block and 1 at the
  // middle column.
  EXPECT_DOUBLE_EQ(c->Pending()->Record().offset, 30.0 / (end.x - midX));
  // Off the wire it vanishes.
  c->mouse(kMouseMove, 0, 400, 590, 0);
  EXPECT_FALSE(c->Pending());
  // A click on the wire places it.
  c->mouse(kMouseMove, 0, first.x(), first.y(), 0);
  // The hover before it matters: the click turns the pending monitor into a stored one.
  Click(*c, first);
  ASSERT_EQ(c->MonitorCount(), 1);
  EXPECT_FALSE(c->Pending());
  ASSERT_EQ(p.contents->Monitors().size(), 1u);
  EXPECT_EQ(p.contents->Monitors()[0].segment, 2);
  // A run that has a monitor gets no pending one.
  const QPoint again = Client(*c, QPoint(start.x + 20, start.y));
  // Another point on the same run: one monitor per run is the rule, wherever on the run it stands.
  c->mouse(kMouseMove, 0, again.x(), again.y(), 0);
  EXPECT_EQ(c->Hover().kind, 2);
  EXPECT_FALSE(c->Pending());
  // Not outside live mode.
  c->SetEditMode();
  c->mouse(kMouseMove, 0, last.x(), last.y(), 0);
  EXPECT_FALSE(c->Pending());
}

// Leaving live mode by any of the other modes takes out of the picture at
// once what only live mode shows: it then equals the picture of a canvas
// that was never live.
TEST_F(CanvasMonitorTest, LeavingLiveModeRedrawsWithoutTheMonitorsAndTheirHighlight) {
  // Takes what the user sees, so that two canvases can be compared pixel by pixel.
  auto picture = [](DevProgqnImpl &c) {
    FacePicture pic(800, 600);
    c.paint(*pic.dc);
    return pic.image;
  };
  // 0 leaves for edit mode, 1 for pan mode and 2 for place mode, each from a new program and
  // canvas.
  for (int leave : {0, 1, 2}) {
    CanvasProgram p;
    p.contents->SetZoom(100);
    p.contents->AddMonitor({p.contents->Connection(StubWire(p)), 1, 0.5, 0});
    const int32_t wire = SupplyWire(p);
    auto c = Canvas(p.contents.get(), 800, 600);
    c->SetLiveMode();
    c->Refresh();
    ASSERT_EQ(c->MonitorCount(), 1);
    // The pointer on the monitor (its wires highlighted), then on another
    // wire with a pending monitor.
    QNMonitor &m = *c->Monitor(0);
    const QPoint onMonitor = Client(*c, m.ItemOrigin() + QPoint(m.Item()->GetWidth() / 2, m.Item()->GetHeight() / 2));
    c->mouse(kMouseMove, 0, onMonitor.x(), onMonitor.y(), 0);
    ASSERT_EQ(c->Hover().kind, 3);
    WirePoint start, end;
    ASSERT_TRUE(c->WireEnds(wire, start, end));
    // This round passes over the other wire first, so that a pending monitor has been shown before
    // the pointer returns to the stored one.
    if (leave == 2) {
      const QPoint last = Client(*c, QPoint(end.x - 10, end.y));
      c->mouse(kMouseMove, 0, last.x(), last.y(), 0);
      ASSERT_TRUE(c->Pending());
      c->mouse(kMouseMove, 0, onMonitor.x(), onMonitor.y(), 0);
      ASSERT_EQ(c->Hover().kind, 3);
    }
    const int32_t redraws = c->Redraws();
    if (leave == 0)
      c->SetEditMode();
    else if (leave == 1)
      c->SetPanMode();
    else
      c->SetPlaceMode(kBlkAV);
    c->Refresh();
    EXPECT_GT(c->Redraws(), redraws) << leave;
    // The pointer has not moved, so the change of mode itself must clear the hover; otherwise the
    // highlighted wires would stay in the picture.
    EXPECT_EQ(c->Hover(), CanvasHit()) << leave;
    EXPECT_FALSE(c->Pending()) << leave;
    EXPECT_EQ(p.contents->LivePositions().back(), 0) << leave;

    // Drawn over the same model, with the monitor record still stored, but never put into live
    // mode.
    auto fresh = Canvas(p.contents.get(), 800, 600);
    if (leave == 1)
      fresh->SetPanMode();
    else if (leave == 2)
      fresh->SetPlaceMode(kBlkAV);
    fresh->Refresh();
    EXPECT_EQ(picture(*c), picture(*fresh)) << leave;
  }
}

TEST_F(CanvasMonitorTest, ClickingAStubPlacesAMonitorAtTheClickedFraction) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  auto c = Canvas(p.contents.get(), 800, 600);
  c->SetLiveMode();
  c->Refresh();
  const int32_t stub = StubWire(p);
  ASSERT_GE(stub, 0);
  WirePoint start, end;
  ASSERT_TRUE(c->WireEnds(stub, start, end));
  // The stub runs level to the right for 3200 units, which is also the length that the clicked
  // fraction is measured against.
  EXPECT_EQ(end.x - start.x, c->Tools()->ScaleX(3200));
  const QPoint at = Client(*c, QPoint(start.x + 10, start.y));
  c->mouse(kMouseMove, 0, at.x(), at.y(), 0);
  Click(*c, at);
  ASSERT_EQ(p.contents->Monitors().size(), 1u);
  EXPECT_EQ(p.contents->Monitors()[0].segment, 1);
  EXPECT_DOUBLE_EQ(p.contents->Monitors()[0].offset, 10.0 / c->Tools()->ScaleX(3200));
}

TEST_F(CanvasMonitorTest, ARunOfLengthZeroGivesNoRecord) {
  // "B" reads "A" from its left side one pixel right of A's right side:
  // midX is A's right edge, so the first run has length 0.
  ProgramDevice device;
  device.Fx("A", "1").SetPosition(10000, 20000);
  // 16500 units scale to 132 pixels, one more than the right edge of "A" at 131.
  device.And("B", "A").SetPosition(16500, 20000);
  auto contents = CreateProqnContents(device.device.get(), nullptr);
  contents->SetPageWidth(100000);
  contents->SetZoom(100);
  auto c = Canvas(contents.get(), 800, 600);
  c->SetLiveMode();
  int32_t wire = -1;
  for (int32_t i = 0; i < contents->ConnectionCount(); ++i)
    if (contents->Connection(i)->to)
      wire = i;
  ASSERT_GE(wire, 0);
  WirePoint start, end;
  ASSERT_TRUE(c->WireEnds(wire, start, end));
  // The middle column is (x + x + 1) / 2 with integer division, which is x itself, so the first
  // run ends where it starts.
  ASSERT_EQ(end.x, start.x + 1);
  ASSERT_EQ(c->WireGraphics()->SegmentAt(start, end, start.x, start.y), 2);
  ASSERT_EQ(c->WireGraphics()->SegmentLength(start, end, 2), 0);
  // A fraction along this run would divide by its length of zero, so no record is returned at all.
  EXPECT_FALSE(c->RecordAt(wire, start.x, start.y).has_value());
}

TEST_F(CanvasMonitorTest, ItemEventsWriteValuesRemoveAndResize) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  const int32_t wire = SupplyWire(p);
  p.contents->AddMonitor({p.contents->Connection(wire), 2, 0.5, 0});
  auto c = Canvas(p.contents.get(), 800, 600);
  c->SetLiveMode();
  c->Refresh();
  ASSERT_EQ(c->MonitorCount(), 1);
  // The monitor stays while its item is replaced, so the item is fetched again through it after
  // each change of form.
  QNMonitor *m = c->Monitor(0);
  const QSize large(m->Item()->GetWidth(), m->Item()->GetHeight());
  // 100 asks for the small form: the record is updated, the item replaced.
  EXPECT_TRUE(m->ItemEvent(0, kGrEventSmallForm));
  // The choice of form is written to the model's record and so survives the canvas.
  EXPECT_EQ(p.contents->Monitors()[0].flag, 1);
  EXPECT_NE(QSize(m->Item()->GetWidth(), m->Item()->GetHeight()), large);
  EXPECT_TRUE(m->ItemEvent(0, kGrEventLargeForm));
  EXPECT_EQ(p.contents->Monitors()[0].flag, 0);
  // Going back must give exactly the first size again.
  EXPECT_EQ(QSize(m->Item()->GetWidth(), m->Item()->GetHeight()), large);
  // 2 writes the item's value to the block's live position.
  p.owner.calls.clear();
  EXPECT_TRUE(m->ItemEvent(0, 2));
  ASSERT_EQ(p.owner.calls.size(), 1u);
  EXPECT_EQ(p.owner.calls[0].rfind("value ", 0), 0u) << p.owner.calls[0];
  // Other codes are not handled; 50 removes the monitor.
  EXPECT_FALSE(m->ItemEvent(0, 77));
  // The monitor is not touched after this, since closing takes it away.
  EXPECT_TRUE(m->ItemEvent(0, kGrEventClose));
  EXPECT_TRUE(p.contents->Monitors().empty());
  c->Refresh();
  EXPECT_EQ(c->MonitorCount(), 0);
  // Live values reach the monitors in phase 3.
  p.contents->AddMonitor({p.contents->Connection(wire), 2, 0.25, 0});
  // Leaving and entering live mode makes the canvas take up the record just added to the model.
  c->SetEditMode();
  c->SetLiveMode();
  c->Refresh();
  ASSERT_EQ(c->MonitorCount(), 1);
  const int32_t position = p.contents->Block(p.Index("Supply"))->Position();
  // The first tick asks for values, and only then can they be reported as ready.
  c->Tick();
  const float value = 42.5f;
  // The model says which positions it wants; values and positions are matched entry by entry, here
  // with the same number for each.
  std::vector<int32_t> positions = p.contents->LivePositions();
  std::vector<float> values(positions.size(), value);
  p.contents->SetLiveValues(static_cast<int32_t>(values.size()), values.data(), positions);
  c->LiveValuesReady();
  c->Tick();
  // Two ticks after the report take the cycle through phase 3, where the monitors get their
  // values.
  c->Tick();
  EXPECT_FLOAT_EQ(p.contents->LiveValue(position), value);
  EXPECT_FLOAT_EQ(c->Monitor(0)->Item()->GetValue(), value);
}

} // namespace

namespace {

TEST_F(CanvasMonitorTest, ReviewPictureOfTheLiveCanvas) {
  CanvasProgram p;
  p.contents->SetZoom(150);
  p.contents->AddMonitor({p.contents->Connection(StubWire(p)), 1, 0.5, 0});
  auto c = Canvas(p.contents.get(), 900, 500);
  c->SetLiveMode();
  c->Refresh();
  ASSERT_EQ(c->MonitorCount(), 1);
  // A bubble on the register marker, then a rubber band being drawn.
  const int32_t both = p.Index("Both");
  const QPoint reg = Client(*c, c->BlockPosition(both) + QPoint(c->BlockTools()->Width(kBlkAND) / 2 + 3, 3));
  Click(*c, reg);
  // The click asked for the bubble and this tick shows it.
  c->Tick();
  ASSERT_TRUE(c->Bubble());
  auto picture = [&c] {
    QImage shown(900, 500, QImage::Format_RGB32);
    shown.fill(Qt::white);
    DrawContext dc(&shown);
    c->paint(dc);
    return shown;
  };
  const QImage withBubble = picture();
  // The bubble stands over the block, in the red of digital blocks.
  const QPoint over = Client(*c, c->BlockPosition(p.Index("Both")));
  // Looks up to 60 pixels above the block, with the top held at the edge of the picture.
  EXPECT_FALSE(InkOf(withBubble, QRect(over.x(), std::max(over.y() - 60, 0), 120, 60), [](ColorRef col) {
                 return HueOf(col) == Hue::kRed;
               }).isEmpty());
  withBubble.save(ReviewFolder() + "/canvas_live_bubble.png");
  // A rubber band being drawn: its dashed red frame.
  c->mouse(kMouseLeft, 1, 850, 450, kMkLButton);
  c->mouse(kMouseMove, 1, 600, 300, kMkLButton);
  const QImage shown = picture();
  // The band's upper edge should lie at y 300. The fullest of five rows is taken, to allow for
  // rounding.
  int32_t red = 0;
  for (int32_t y = 298; y <= 302; ++y) {
    int32_t row = 0;
    for (int32_t x = 600; x <= 850; ++x)
      row += RefOfRgb(shown.pixel(x, y)) == RGBRef(255, 0, 0);
    red = std::max(red, row);
  }
  // The edge is 251 pixels long. More than 60 red pixels show that it is there, and fewer than 250
  // that it is dashed and not solid.
  EXPECT_GT(red, 60);
  EXPECT_LT(red, 250);
  const QPoint item = Client(*c, c->Monitor(0)->ItemOrigin() + QPoint(5, 5));
  // The stored monitor stays pickable while the band is being drawn.
  EXPECT_EQ(c->HitTest(item.x(), item.y()).kind, 3);
  shown.save(ReviewFolder() + "/canvas_live.png");
  c->mouse(kMouseLeft, 0, 600, 300, 0);
}

} // namespace

namespace {

// Goes through the types 1 to 41 of the cursor table: a type with an entry must show a bitmap
// cursor, and one with 0 the plain arrow.
TEST_F(DevProgqnTest, PlaceModeShowsTheTypesCursorFromTheProgramsResources) {
  CanvasProgram p;
  auto c = Canvas(p.contents.get());
  for (int32_t type = 1; type <= 41; ++type) {
    c->SetPlaceMode(type);
    if (PlacementCursorOf(type) == 0) {
      EXPECT_EQ(c->cursor.shape(), Qt::ArrowCursor) << type;
      continue;
    }
    EXPECT_EQ(c->cursor.shape(), Qt::BitmapCursor) << type;
    // The hot spot decides which point under the cursor the new block is placed at.
    EXPECT_EQ(c->cursor.hotSpot(), QPoint(7, 7)) << type;
    EXPECT_EQ(c->cursor.pixmap().size(), QSize(32, 32)) << type;
  }
  c->SetEditMode();
  EXPECT_EQ(c->cursor.shape(), Qt::ArrowCursor);
}

} // namespace

// ---- in a host form, as the program page will place it ----

namespace {

// The same number opens the script in AddCanvasHostDialog; the two have to change together.
constexpr int32_t kCanvasHostDialog = 29138;

/// A dialog that places the canvas as the program page does and steps it
/// from its 50 ms timer.
class CanvasHost : public Form, public DevProgqnParent {
public:
  // The dialog script and the canvas factory must be registered before this runs, since the base
  // class creates the controls from them.
  CanvasHost() : Form(kCanvasHostDialog, nullptr, nullptr) {
    // Stays null if the control is missing or of another type, which the tests check first. The
    // record of calls is already constructed here, so calls made during the binding are kept.
    canvas = dynamic_cast<DevProgqn *>(getcontrol(kProgramCanvasId, this));
  }
  void timer() override {
    // The timer may run in a dialog that got no canvas.
    if (canvas)
      canvas->Tick();
  }
  void RequestLiveValues() override { calls.push_back("RequestLiveValues"); }
  void CanvasResized() override { calls.push_back("CanvasResized"); }
  void BlockPlaced() override { calls.push_back("BlockPlaced"); }
  void EditBlock(int32_t x, int32_t y, int32_t index) override {
    calls.push_back("EditBlock " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(index));
  }
  int32_t DeviceModelCode() override { return 0; }
  DevProgqn *canvas = nullptr;
  std::vector<std::string> calls;
};

void AddCanvasHostDialog() {
  // The resources last for the whole process, and several tests need the dialog, so the script is
  // added once.
  static bool added = false;
  if (added)
    return;
  static const char script[] = "29138 DIALOGEX 0, 0, 400, 240\n"
                               "STYLE WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU\n"
                               "CAPTION \"Program\"\n"
                               "FONT 8, \"MS Shell Dlg\"\n"
                               "BEGIN\n"
                               "    CONTROL \"\", 2138, \"formcctrl\", WS_CHILD | WS_VISIBLE, 0, 0, 400, 240\n"
                               "END\n";
  // The terminating null is left out of the length. A failure returns from this function only and
  // leaves the flag unset, so the next call tries again.
  ASSERT_TRUE(ProgramResources().AddScript(script, sizeof script - 1, "canvas_host.rc", nullptr))
      << ProgramResources().ErrorText();
  added = true;
}

TEST_F(DevProgqnTest, InAHostFormTheMouseTheTimerAndPaintingReachTheCanvas) {
  AddCanvasHostDialog();
  ClearCctrlFactories();
  RegisterDevProgqnFactory();
  FormHarness harness;
  CanvasProgram p;
  {
    // The host closes and is destroyed inside the braces, before the factories are cleared and
    // while the program still exists.
    CanvasHost host;
    ASSERT_TRUE(host.canvas);
    harness.settle();
    auto *canvas = dynamic_cast<DevProgqnImpl *>(host.canvas);
    host.canvas->SetContents(p.contents.get());
    host.canvas->Refresh();
    ASSERT_TRUE(canvas->Tools());
    EXPECT_EQ(canvas->Dirty(), 0);
    // A resize reaches the page and rebuilds the buffers.
    host.resize(kProgramCanvasId, 560, 340);
    // The resize arrives through the event loop, so the events are worked off before the calls are
    // counted.
    harness.settle();
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "CanvasResized"), 1);
    host.canvas->Refresh();
    // The program is fitted to the width, so the new buffer is as wide as the control.
    EXPECT_EQ(canvas->Tools()->GetBackWidth(), 560);
    // The window shows the back buffer.
    const std::string png = ReviewFolder().toStdString() + "/canvas_host.png";
    ASSERT_TRUE(FormHarness::render(host, png));
    const QImage shown(QString::fromStdString(png));
    // The control's place in the picture: the form's client area under its
    // caption.
    QWidget *control = harness.widget(host, kProgramCanvasId);
    // The picture includes the caption, which the widget does not. The caption's height is the
    // difference between the two heights.
    const QPoint offset = control->mapTo(control->window(), QPoint(0, 0)) +
                          QPoint(0, shown.height() - control->window()->height());
    const QPoint calc = Centre(*canvas, p.Index("Calc"), *p.contents) + offset;
    EXPECT_FALSE(InkOf(shown, QRect(calc.x() - 5, calc.y() - 5, 10, 10), [](ColorRef c) {
                   return HueOf(c) == Hue::kBlue;
                 }).isEmpty());
    // Hovering the register marker shows the tool tip on the 26th tick.
    const int32_t both = p.Index("Both");
    const QPoint reg =
        canvas->BlockPosition(both) + QPoint(canvas->BlockTools()->Width(kBlkAND) / 2 + 3, 3) -
        QPoint(canvas->ScrollX(), canvas->ScrollY());
    // The first move into the window is its entering, which does nothing.
    ASSERT_TRUE(harness.mousemove(host, kProgramCanvasId, reg + QPoint(1, 0)));
    // The hover is still empty, so a test must move twice before it can expect a hit.
    EXPECT_EQ(canvas->Hover(), CanvasHit());
    ASSERT_TRUE(harness.mousemove(host, kProgramCanvasId, reg));
    EXPECT_EQ(canvas->Hover().kind, 1) << reg.x() << "," << reg.y();
    EXPECT_EQ(canvas->Hover().part, 1) << reg.x() << "," << reg.y();
    // The ticks come through the form's timer, and the count is the same as when Tick is called
    // directly.
    harness.tick(25);
    EXPECT_FALSE(canvas->Bubble());
    harness.tick(1);
    ASSERT_TRUE(canvas->Bubble());
    EXPECT_STREQ(canvas->Bubble()->GetText(), "Reg #: 40");
    // A double-click opens the block's editor through the page.
    const QPoint middle = Centre(*canvas, p.Index("Calc"), *p.contents);
    ASSERT_TRUE(harness.doubleclickat(host, kProgramCanvasId, middle));
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().rfind("EditBlock ", 0), 0u) << host.calls.back();
    // Live mode asks the page for values on the next tick.
    host.canvas->SetLiveMode();
    // One tick takes the canvas from idle to phase 1, which sends the request.
    harness.tick(1);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "RequestLiveValues"), 1);
    host.close();
  }
  ClearCctrlFactories();
}

} // namespace

namespace {

TEST_F(CanvasMonitorTest, TypingIntoTheHoveredMonitorWritesTheValue) {
  CanvasProgram p;
  p.contents->SetZoom(100);
  p.contents->AddMonitor({p.contents->Connection(StubWire(p)), 1, 0.5, 0});
  auto c = Canvas(p.contents.get(), 800, 600);
  c->SetLiveMode();
  c->Refresh();
  ASSERT_EQ(c->MonitorCount(), 1);
  const QPoint item = Client(*c, c->Monitor(0)->ItemOrigin() + QPoint(5, 5));
  // Characters go to the monitor under the pointer, so the hover has to come before the typing.
  c->mouse(kMouseMove, 0, item.x(), item.y(), 0);
  ASSERT_EQ(c->Hover().kind, 3);
  p.owner.calls.clear();
  for (int32_t ch : {'4', '2'})
    c->character(ch);
  EXPECT_TRUE(c->MonitorTyping());
  // Enter ends the typing and writes the number; the digits alone have written nothing, as the
  // single call below shows.
  c->character('\r');
  EXPECT_FALSE(c->MonitorTyping());
  ASSERT_EQ(p.owner.calls.size(), 1u);
  // The space in front makes sure that the whole number is 42 and not the end of a longer one.
  EXPECT_NE(p.owner.calls[0].find(" 42.0"), std::string::npos) << p.owner.calls[0];
  // Moving away while typing ends the typing without a write.
  c->character('7');
  EXPECT_TRUE(c->MonitorTyping());
  c->mouse(kMouseMove, 0, 5, 590, 0);
  EXPECT_FALSE(c->MonitorTyping());
  EXPECT_EQ(p.owner.calls.size(), 1u);
  // Delete in live mode goes to the monitor only: no block goes.
  const int32_t count = p.contents->BlockCount();
  // Selects a block, so that a Delete reaching the program would have something to remove.
  p.contents->Select(0);
  c->mouse(kMouseMove, 0, item.x(), item.y(), 0);
  c->key(0x2E, 1, 0);
  EXPECT_EQ(p.contents->BlockCount(), count);
}

} // namespace

namespace {

/// What the window system types: a key with the text it carries.
struct KeyStroke {
  Qt::Key key;
  // The text travels apart from the key code, so a stroke can carry any character, or none.
  QString text;
};

TEST_F(CanvasMonitorTest, OnlyAValueTheUserEntersIsWrittenAndItIsTheValueShown) {
  const KeyStroke up{Qt::Key_Up, ""}, enter{Qt::Key_Return, "\r"};
  // The key code is left unknown so that the text alone decides what the stroke means.
  const auto typed = [](char32_t ch) { return KeyStroke{Qt::Key_unknown, QString::fromUcs4(&ch, 1)}; };
  struct Case {
    const char *what;
    const char *from; // the block whose wire the monitor stands on
    std::vector<KeyStroke> strokes;
    bool moveOff; // the pointer leaves the monitor afterwards
    // The values expected to reach the owner, in order; an empty list means that nothing may be
    // written.
    std::vector<float> written;
  };
  // The two letters outside ASCII have low bytes that mean something: U+010D ends in 0D, the code
  // of Enter, and U+0100 in 00. Cut down to a byte, the first would write 12 unasked. An arrow
  // over a lamp writes at once, without Enter.
  const std::vector<Case> cases = {
      {"a character over a lamp, then away", "Alarm", {typed('x')}, true, {}},
      {"Enter over a lamp, then away", "Alarm", {enter}, true, {}},
      {"an arrow toggles the lamp", "Alarm", {up}, false, {1}},
      {"a letter outside ASCII is no Enter", "Calc", {typed('1'), typed('2'), typed(U'\u010d')}, true, {}},
      {"U+0100 is no character 0", "Calc", {typed('5'), typed(U'\u0100'), enter}, false, {5}},
      {"an arrow over the no-value marker", "Calc", {up}, true, {}},
      {"typed and entered", "Calc", {typed('4'), typed('2'), enter}, true, {42}},
  };
  AddCanvasHostDialog();
  ClearCctrlFactories();
  RegisterDevProgqnFactory();
  FormHarness harness;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CanvasProgram p;
    p.contents->SetZoom(100);
    const int32_t wire = WireFrom(p, c.from);
    ASSERT_GE(wire, 0);
    const ProqnConnection *connection = p.contents->Connection(wire);
    // A wire between blocks takes the monitor on its first run, a stub on its single one.
    p.contents->AddMonitor({connection, connection->to ? 2 : 1, 0.5, 0});
    CanvasHost host;
    ASSERT_TRUE(host.canvas);
    harness.settle();
    auto *canvas = dynamic_cast<DevProgqnImpl *>(host.canvas);
    host.canvas->SetContents(p.contents.get());
    canvas->SetLiveMode();
    host.canvas->Refresh();
    ASSERT_EQ(canvas->MonitorCount(), 1);
    const QNMonitor &m = *canvas->Monitor(0);
    const QPoint onMonitor =
        Client(*canvas, m.ItemOrigin() + QPoint(m.Item()->GetWidth() / 2, m.Item()->GetHeight() / 2));
    // The first move into the window is its entering.
    ASSERT_TRUE(harness.mousemove(host, kProgramCanvasId, onMonitor + QPoint(1, 0)));
    ASSERT_TRUE(harness.mousemove(host, kProgramCanvasId, onMonitor));
    ASSERT_EQ(canvas->Hover().kind, 3);
    ASSERT_TRUE(harness.focus(host, kProgramCanvasId));
    // The strokes are sent to the window and not to the control, so they take the usual way
    // through the focus, which was set just before.
    QWindow *window = harness.widget(host, kProgramCanvasId)->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // What was recorded while setting up is dropped, so that the strokes alone account for the
    // writes.
    p.owner.calls.clear();
    for (const KeyStroke &s : c.strokes) {
      QTest::sendKeyEvent(QTest::Click, window, s.key, s.text, Qt::NoModifier);
      harness.settle();
    }
    if (c.moveOff) {
      const QWidget *control = harness.widget(host, kProgramCanvasId);
      // The bottom left corner is off the monitor. Leaving must end any typing without writing.
      ASSERT_TRUE(harness.mousemove(host, kProgramCanvasId, QPoint(3, control->height() - 3)));
      EXPECT_NE(canvas->Hover().kind, 3);
    }
    std::vector<float> written;
    // Other calls to the owner are passed over; the value is the last word of the call.
    for (const std::string &call : p.owner.calls)
      if (call.rfind("value ", 0) == 0)
        written.push_back(std::stof(call.substr(call.rfind(' ') + 1)));
    EXPECT_EQ(written, c.written);
    // What was written must also be what the monitor goes on showing.
    if (!c.written.empty())
      EXPECT_FLOAT_EQ(canvas->Monitor(0)->Item()->GetValue(), c.written.back()) << "the value shown";
    host.close();
  }
  ClearCctrlFactories();
}

} // namespace

namespace {

/// The middle of the points of the item (relative to its top-left corner)
/// for which hit holds; (-1, -1) when there is none.
QPoint MiddleOf(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)> &hit) {
  // The union of the single points is their bounding box. Its centre is itself a hit as long as
  // the region is compact, as a close cross is.
  QRect found;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (hit(x, y))
        found |= QRect(x, y, 1, 1);
  return found.isEmpty() ? QPoint(-1, -1) : found.center();
}

// A monitor is drawn whole on the canvas: on its stalk above the wire where
// there is room, hanging below it from a wire near the canvas's top edge.
// Its close cross, clicked in the window, closes it.
TEST_F(CanvasMonitorTest, AMonitorIsDrawnWholeOnTheCanvasAndItsCrossInTheWindowClosesIt) {
  struct Case {
    const char *what;
    const char *from; // the block whose wire the monitor stands on
    uint8_t small;
    // Whether the item hangs below the wire, as it does where the large form would not fit between
    // the wire and the top edge.
    bool below;
  };
  const Case cases[] = {
      {"a large bar graph on the top wire hangs below it", "Supply", 0, true},
      {"a small one there has room above", "Supply", 1, false},
      {"a large one further down stands above", "Calc", 0, false},
  };
  AddCanvasHostDialog();
  ClearCctrlFactories();
  RegisterDevProgqnFactory();
  FormHarness harness;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CanvasProgram p;
    // Fitted to the width: the whole program shows in the window.
    p.contents->SetZoom(0);
    const int32_t wire = WireFrom(p, c.from);
    ASSERT_GE(wire, 0);
    const ProqnConnection *connection = p.contents->Connection(wire);
    p.contents->AddMonitor({connection, connection->to ? 2 : 1, 0.2, c.small});
    CanvasHost host;
    ASSERT_TRUE(host.canvas);
    host.resize(kProgramCanvasId, 560, 340);
    harness.settle();
    auto *canvas = dynamic_cast<DevProgqnImpl *>(host.canvas);
    host.canvas->SetContents(p.contents.get());
    canvas->SetLiveMode();
    host.canvas->Refresh();
    ASSERT_EQ(canvas->MonitorCount(), 1);
    const QNMonitor &m = *canvas->Monitor(0);
    // Copied out in canvas coordinates, so it can still be used once the click has removed the
    // monitor.
    const QRect item(m.ItemOrigin(), QSize(m.Item()->GetWidth(), m.Item()->GetHeight()));
    const QRect back(0, 0, canvas->Tools()->GetBackWidth(), canvas->Tools()->GetBackHeight());
    const std::string png = ReviewFolder().toStdString() + "/canvas_monitor_" + std::to_string(n++) + ".png";
    ASSERT_TRUE(FormHarness::render(host, png));
    EXPECT_EQ(item.top() > m.Anchor().y(), c.below);
    // An assertion, because the pixel comparison below reads the picture over the whole of this
    // rectangle.
    ASSERT_TRUE(back.contains(item)) << item.x() << "," << item.y() << " in " << back.width() << "x"
                                     << back.height();

    // The picture: the monitor as it looks alone, and its stalk in the
    // wire's blue between the wire and the monitor.
    const QImage shown(QString::fromStdString(png));
    QWidget *control = harness.widget(host, kProgramCanvasId);
    // Leads from canvas points to the picture: the control's place in the window, plus the
    // caption, minus the scroll.
    const QPoint offset = control->mapTo(control->window(), QPoint(0, 0)) +
                          QPoint(0, shown.height() - control->window()->height()) -
                          QPoint(canvas->ScrollX(), canvas->ScrollY());
    FacePicture alone(item.width(), item.height());
    // Filled with the canvas colour, so that pixels the item leaves free can be told apart and
    // skipped.
    alone.image.fill(QColor(RefRed(CanvasFace()), RefGreen(CanvasFace()), RefBlue(CanvasFace())));
    // Drawing leaves the item as it is.
    const_cast<GrValueItem *>(m.Item())->Draw(alone.dc.get(), 0, 0, false, false);
    int32_t ink = 0, differ = 0;
    for (int32_t y = 0; y < item.height(); ++y)
      for (int32_t x = 0; x < item.width(); ++x) {
        // Where the item draws nothing, the canvas may show a wire or a block, so those pixels
        // prove nothing.
        if (alone.at(x, y) == CanvasFace())
          continue;
        ++ink;
        differ += RefOfRgb(shown.pixel(item.topLeft() + offset + QPoint(x, y))) != alone.at(x, y);
      }
    // More than half of the rectangle must have been compared, or no differences would mean
    // little.
    EXPECT_GT(ink, item.width() * item.height() / 2);
    EXPECT_EQ(differ, 0) << "of " << ink;
    // Half way along the stalk, clear of both the wire and the item.
    const int32_t stalkY = (m.Anchor().y() + m.StalkEnd().y()) / 2;
    EXPECT_EQ(HueOf(RefOfRgb(shown.pixel(QPoint(m.Anchor().x(), stalkY) + offset))), Hue::kBlue);

    // The cross clicked in the window closes the monitor.
    SizedDrawingTools *tools = canvas->MutableTools();
    // The monitor shows its item as a plain value item without a test for the cross. One of each
    // form is therefore made with the same tools, hence at the same scale, and asked where its
    // cross lies.
    std::unique_ptr<GrQNBarGraph> large(CreateGrQNBarGraph("", "0", "100", tools));
    std::unique_ptr<GrQNSmallBarGraph> small(CreateGrQNSmallBarGraph("", tools));
    const QPoint cross = MiddleOf(item.width(), item.height(), [&](int32_t x, int32_t y) {
      return c.small ? small->HitCross(x, y) : large->HitCross(x, y);
    });
    ASSERT_NE(cross, QPoint(-1, -1));
    ASSERT_TRUE(harness.systemclick(host, kProgramCanvasId, Client(*canvas, item.topLeft() + cross)));
    // Gone from the model and from the canvas with the click itself, without a Refresh in between.
    EXPECT_TRUE(p.contents->Monitors().empty());
    EXPECT_EQ(canvas->MonitorCount(), 0);
    host.close();
  }
  ClearCctrlFactories();
}

} // namespace
