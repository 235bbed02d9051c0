// The page canvas driven through its control operations on a page of a
// counting owner, with graphics that paint plain boxes (so the hit map is
// real) and resize from a grip in their bottom-right corner: selection by
// press and band, placing, moving, nudging, resizing, the keyboard, hit
// testing past 255 items, a rebuild during a drag, double clicks, hover
// text, the hovered item's redraw and the background.
#include "pageeditor/ViewEditorqnImpl.h"

#include "pageeditor/PageEditorFixtures_test.h"

#include "forms/CctrlWidget.h"
#include "forms/DrawObjects.h"
#include "forms/testkit/FormHarness.h"
#include "pageeditor/MultiPointFinder.h"
#include "pages/PageItemDef.h"
#include "pages/ImageKind.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

using namespace pageeditortest;
using namespace pagefixtures;

namespace {

/// A box of a device size: drawn and erased as a filled rectangle; with a
/// grip, a press in its bottom-right 6 × 6 pixels grabs it and moves size it.
class CanvasBox : public GrItem {
public:
  CanvasBox(int32_t kind, int32_t width, int32_t height, bool grip)
      : kind_(kind), width_(width), height_(height), grip_(grip) {}
  int32_t GetKind() const override { return kind_; }
  void Create(SizedDrawingTools *) override {}
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool, bool) override {
    dc->fillrect(QRect(x, y, width_, height_), RGBRef(0, 0, 200));
  }
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    dc->fillrect(QRect(x, y, width_, height_), brush->color);
  }
  // The point is taken relative to the box's own top left corner. A box of 60 by 40 pixels is
  // grabbed from x 54 and y 34 onwards, and one made without a grip answers false wherever it is
  // pressed.
  bool LButtonDown(int32_t x, int32_t y, int32_t) override { return grip_ && x >= width_ - 6 && y >= height_ - 6; }
  // The pointer position becomes the new size as it comes, with no lower limit: a pointer 40
  // pixels left of the box gives a width of -40. The minimum sizes that the resize test expects
  // must therefore come from the canvas, not from this box.
  void MouseMove(int32_t x, int32_t y) override {
    width_ = x;
    height_ = y;
  }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }

private:
  int32_t kind_, width_, height_;
  bool grip_;
};

/// Boxes for every graphic: a bitmap of its scaled size, a text 8 pixels
/// per character (at least 24) and 16 high, the others of the size asked.
class CanvasBoxes : public PageGraphics {
public:
  // The size arrives in page units and is scaled to pixels here, so the tools must not be null.
  // The kind is handed through because one method serves several kinds of graphic.
  GrItem *Image(SizedDrawingTools *tools, int32_t, int32_t width, int32_t height, const char *, int32_t, int32_t,
                GrItemParent *, GrColor, bool, bool grip, int32_t kind) override {
    return new CanvasBox(kind, tools->ScaleX(width), tools->ScaleY(height), grip);
  }
  // Two characters would give 16 pixels and are raised to 24, while four give 32. An empty text
  // still gets a box wide enough to be hit. The text must not be null, since its length is
  // measured.
  GrItem *Text(SizedDrawingTools *, const char *, GrColor, const char *text, int32_t, bool, bool) override {
    return new CanvasBox(kGrKindText, std::max<int32_t>(8 * static_cast<int32_t>(std::strlen(text)), 24), 16, false);
  }
  // The width is used as given, but the height is a fixed 3000 page units scaled to pixels, so the
  // height asked for in the item's definition plays no part in the box.
  GrItem *Link(SizedDrawingTools *tools, const char *, int32_t width, GrItemParent *) override {
    return new CanvasBox(kGrKindLink, width, tools->ScaleY(3000), true);
  }
  // Unlike Image, this takes width and height without scaling, so they count as pixels already.
  GrItem *ImageFile(SizedDrawingTools *, Blob *, int32_t width, int32_t height, bool, bool, GrItemParent *) override {
    return new CanvasBox(kGrKindImageFile, width, height, true);
  }
  GrItem *GroupBox(SizedDrawingTools *, int32_t width, int32_t height, const char *, GrItemParent *) override {
    return new CanvasBox(kGrKindGroupBox, width, height, true);
  }
};

// Records what the canvas reports to its owner, in order. ShowItemText adds to texts and lefts
// together, so equal positions in the two lists belong to the same call. Texts are copied, so a
// check does not depend on how long the canvas keeps its pointer.
class CanvasOwner : public ViewqnParent {
public:
  void ToolDone() override { calls.push_back("tool done"); }
  void CloseEditorPage() override { calls.push_back("close"); }
  void CanvasResized() override { calls.push_back("resized"); }
  void ShowItemText(const char *text, int32_t x) override {
    texts.emplace_back(text);
    lefts.push_back(x);
  }
  std::vector<std::string> calls;
  std::vector<std::string> texts;
  std::vector<int32_t> lefts;
};

// Holds one page and at most one canvas on it. The canvas is given plain pointers to graphics,
// owner and page, so those members must outlive it. Page positions are in page units and mouse
// positions in pixels; tests convert between them with the canvas's own tools.
class CanvasTest : public ::testing::Test {
protected:
  // The shared dialog hooks are copied before a test can replace them, and the destructor puts
  // them back, so hooks that capture a test's local variables do not reach the next test.
  CanvasTest() : dialogs(ThePageItemDialogs()) {
    EnsureFormsApplication();
    page = CreatePageDef(&project, "Lobby");
  }
  ~CanvasTest() override {
    // The canvas goes first, while the page, owner and graphics it points to still exist.
    canvas.reset();
    ThePageItemDialogs() = dialogs;
  }
  const PageItemDialogs dialogs;

  /// The canvas on the page at 900 × 500 pixels, drawn.
  ViewEditorqnImpl &Open() {
    // A second call replaces the canvas with a fresh one, which the background test uses to start
    // over for each case. The owner is attached before the size and the page are set, so it is
    // there to receive what they cause. Refresh then carries out the pending work, without which
    // there would be no model to look items up in.
    canvas = std::make_unique<ViewEditorqnImpl>(nullptr, &graphics);
    canvas->getcontrol(&owner);
    canvas->do_resize(900, 500);
    canvas->SetPage(page.get());
    canvas->Refresh();
    return *canvas;
  }
  // The position and size are in page units. The returned pointer is what the other helpers use to
  // find the item again, since its index can change.
  PageItemDef *Put(int32_t kind, int32_t x, int32_t y, int32_t w = 30000, int32_t h = 20000) {
    return PutItem(*page, kind, x, y, w, h);
  }
  // Searches by identity each time, because a press can raise an item and so shift the indexes.
  // Centre passes the result straight on to the model, so a definition that is not on the canvas
  // must not be given to it.
  int32_t IndexOf(const PageItemDef *def) const {
    for (int32_t i = 0; i < canvas->Model()->Count(); ++i)
      if (canvas->Model()->Item(i)->GetDef() == def)
        return i;
    return -1;
  }
  // The middle in pixels, rounded by integer division: edges at 40 and 101 give 70. It needs a
  // built model, and it must be asked again after a move, a resize or a rebuild.
  QPoint Centre(const PageItemDef *def) const {
    GrRect r;
    canvas->Model()->Item(IndexOf(def))->GetRect(r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Gives definitions instead of indexes, and as a set, so comparisons hold whatever the selection
  // order and however items were raised.
  std::set<const PageItemDef *> Selected() const {
    std::vector<int32_t> selection;
    canvas->Model()->GetSelection(selection);
    std::set<const PageItemDef *> defs;
    for (int32_t i : selection)
      defs.insert(canvas->Model()->Item(i)->GetDef());
    return defs;
  }
  // Kept as a list, unlike Selected, so a comparison also covers the order of the clicks.
  std::vector<const PageItemDef *> Clicked() const { return canvas->ClickList(); }
  void Hover(QPoint at) { canvas->mouse(kMouseMove, 0, at.x(), at.y(), 0); }
  // The pointer is moved to the spot first, as a real mouse would be, so the canvas knows the
  // hovered item before the button goes down. Flags such as kMkControl go with the press alone;
  // Release sends none.
  void Press(QPoint at, int32_t flags = 0) {
    Hover(at);
    canvas->mouse(kMouseLeft, 1, at.x(), at.y(), flags | kMkLButton);
  }
  void DragTo(QPoint at) { canvas->mouse(kMouseMove, 0, at.x(), at.y(), kMkLButton); }
  void Release(QPoint at) { canvas->mouse(kMouseLeft, 0, at.x(), at.y(), 0); }
  void Click(QPoint at, int32_t flags = 0) {
    Press(at, flags);
    Release(at);
  }
  // A press is sent as 1 without flags, a release as 0 with kKfUp. Modifier keys are keys of their
  // own here: a test that presses one must also release it, or it stays held for the keys that
  // follow.
  void Key(int32_t vk, bool down = true) { canvas->key(vk, down ? 1 : 0, down ? 0 : kKfUp); }

  FakeProject project;
  RefHolder<PageDef> page;
  CanvasBoxes graphics;
  CanvasOwner owner;
  std::unique_ptr<ViewEditorqnImpl> canvas;
};

TEST_F(CanvasTest, RefreshRebuildsThenRedrawsThenRepaintsAndWritesThePageExtentBack) {
  Put(kItemNumeric, 10000, 10000);
  ViewEditorqnImpl &c = Open();
  // Refresh has to leave nothing pending, having done exactly one rebuild and one redraw for all
  // the changes that Open made.
  EXPECT_EQ(c.Pending(), 0);
  EXPECT_EQ(c.Rebuilds(), 1);
  EXPECT_EQ(c.Redraws(), 1);
  ASSERT_TRUE(c.Tools());
  // The page stores its extent in page units, so the pixel size is converted back before the
  // comparison.
  EXPECT_EQ(page->GetViewWidth(), c.Tools()->UnscaleX(c.Tools()->GetPageWidth()));
  EXPECT_EQ(page->GetViewHeight(), c.Tools()->UnscaleY(c.Tools()->GetPageHeight()));
  // A page that did not change rebuilds nothing; a new size does.
  c.CheckPage();
  EXPECT_EQ(c.Rebuilds(), 1);
  // CheckPage has to notice the new size by itself; nothing else tells the canvas of it.
  page->SetSize(720, 1480);
  c.CheckPage();
  EXPECT_EQ(c.Rebuilds(), 2);
  // After the rebuild the last text reported is empty and stands at the page's left origin, so no
  // text of an earlier item is left behind.
  EXPECT_EQ(owner.texts.back(), "");
  EXPECT_EQ(owner.lefts.back(), c.Tools()->GetOriginX());
}

TEST_F(CanvasTest, PressesSelectRaiseAndStartTheRightGesture) {
  PageItemDef *a = Put(kItemNumeric, 10000, 10000);
  PageItemDef *box = Put(kItemGroupBox, 70000, 10000);
  PageItemDef *b = Put(kItemNumeric, 10000, 50000);
  Open();
  // Counted after Open, so that anything reported while the page was set up stays out of the
  // comparison.
  const int changes = project.changes;

  // A press on an unselected item selects only it, raises it, then moves.
  Press(Centre(a));
  // Of three items, index 2 is the top one. Raising also reorders the page itself, yet the count
  // checked after the release shows that this alone is not reported as a change.
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{a}));
  EXPECT_EQ(IndexOf(a), 2) << "raised to the top";
  EXPECT_EQ(page->Item(2), a) << "and last on the page";
  EXPECT_TRUE(canvas->Dragging());
  Release(Centre(a));
  EXPECT_EQ(project.changes, changes) << "released where pressed: no change";

  // A group box is selected but stays under the others.
  Click(Centre(box));
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{box}));
  EXPECT_EQ(IndexOf(box), 0);

  // Ctrl+press on an unselected item adds it; on a selected one removes it
  // and starts no drag.
  Click(Centre(b), kMkControl);
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{box, b}));
  Press(Centre(box), kMkControl);
  EXPECT_FALSE(canvas->Dragging());
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{b}));
  Release(Centre(box));

  // A press on the empty page starts a band; with Ctrl the selection stays.
  const QPoint empty(canvas->Tools()->ToDeviceX(150000), canvas->Tools()->ToDeviceY(80000));
  // The point at 150000, 80000 is free: the group box ends at 100000 across and the lowest item at
  // 70000 down.
  Press(empty, kMkControl);
  EXPECT_TRUE(canvas->Dragging());
  Release(empty);
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{b}));
  // The same press and release without Ctrl makes an empty band, which clears the selection.
  Press(empty);
  Release(empty);
  EXPECT_TRUE(Selected().empty());
}

// The items span 10000 to 40000, 50000 to 80000 and 85000 to 115000 across. The band runs from
// 5000 to 95000, so it holds the first two whole and cuts the third.
TEST_F(CanvasTest, BandsSelectWhatLiesWhollyInsideEitherWayAndLeaveTheClickList) {
  PageItemDef *a = Put(kItemNumeric, 10000, 10000);
  PageItemDef *b = Put(kItemNumeric, 50000, 10000);
  PageItemDef *outside = Put(kItemNumeric, 85000, 10000);
  Open();
  SizedDrawingTools &t = *canvas->Tools();
  const QPoint topLeft(t.ToDeviceX(5000), t.ToDeviceY(5000));
  // Ends inside the third item: it sticks out and is left out.
  const QPoint bottomRight(t.ToDeviceX(95000), t.ToDeviceY(40000));
  // The second round starts with the selection of the first still in place; its press without Ctrl
  // has to clear that before the band selects anew.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "bottom-right to top-left" : "top-left to bottom-right");
    const QPoint from = reversed ? bottomRight : topLeft, to = reversed ? topLeft : bottomRight;
    Press(from);
    DragTo(to);
    EXPECT_TRUE(canvas->BandShown());
    Release(to);
    EXPECT_FALSE(canvas->BandShown());
    EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{a, b}));
    // Items caught by a band are selected without counting as clicked, which the check of
    // SameWidth below relies on.
    EXPECT_TRUE(canvas->ClickList().empty());
  }
  // Same width re-selects only what was clicked.
  Click(Centre(outside));
  // There is no move between press and release, so the release point alone must set the band's far
  // corner. Ctrl keeps the third item selected while the band adds the other two.
  Press(topLeft, kMkControl);
  Release(bottomRight);
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{a, b, outside}));
  canvas->SameWidth();
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{outside}));
}

TEST_F(CanvasTest, PlacingItemsAtTheReleasePointEndsTheTool) {
  Open();
  // Open may already have reported to the owner; clearing the list lets the exact comparisons
  // below count the tools alone.
  owner.calls.clear();
  SizedDrawingTools &t = *canvas->Tools();
  const QPoint at(t.ToDeviceX(20000), t.ToDeviceY(30000));
  canvas->SetTool(kItemNumeric);
  // The press is 30 pixels up and left of the release, so the position checks would fail if the
  // item were placed where the button went down.
  Press(QPoint(at.x() - 30, at.y() - 30));
  Release(at);
  ASSERT_EQ(page->ItemCount(), 1);
  PageItemDef *numeric = page->Item(0);
  EXPECT_EQ(numeric->GetVDef().Kind, kItemNumeric);
  // Compared with the pixel converted back, not with 20000, because going through whole pixels can
  // round the value.
  EXPECT_EQ(numeric->GetX(), t.ToLogicalX(at.x()));
  EXPECT_EQ(numeric->GetY(), t.ToLogicalY(at.y()));
  EXPECT_EQ(owner.calls, std::vector<std::string>{"tool done"});
  EXPECT_EQ(canvas->Tool(), 0);
  EXPECT_TRUE(Selected().empty()) << "a new item is not selected";

  // A text takes its size from its graphic.
  canvas->SetTool(kItemText);
  Click(QPoint(t.ToDeviceX(100000), t.ToDeviceY(60000)));
  ASSERT_EQ(page->ItemCount(), 2);
  // The text box of the fixture is 24 by 16 pixels at its smallest, and the definition must hold
  // that size in page units.
  EXPECT_EQ(page->Item(1)->GetWidth(), t.UnscaleX(24));
  EXPECT_EQ(page->Item(1)->GetHeight(), t.UnscaleY(16));

  // Pointer and Run Mode place nothing: the press only ends the tool.
  for (int32_t tool : {3848, 3847}) {
    // The click lands on an existing item on purpose: while a tool is set, the press must neither
    // place anything nor select what lies under it.
    canvas->SetTool(tool);
    Click(Centre(page->Item(0)));
    EXPECT_EQ(page->ItemCount(), 2);
    EXPECT_EQ(canvas->Tool(), 0);
    EXPECT_TRUE(Selected().empty());
  }
  // Two placed items and two tools without an item make four reports, so each tool ended exactly
  // once and nothing else was reported.
  EXPECT_EQ(owner.calls.size(), 4u);
}

// Checks the definitions by themselves, without a canvas. The point 1234, 5678 has to arrive
// unconverted, and a width or height of 0 in the table means the definition starts without a size
// of its own.
TEST(PageItemMaker, EachToolMakesItsDefinition) {
  FakePage page;
  struct Case {
    int32_t tool, width, height;
    int readOnly, noDecoration; // -1: no point
  } cases[] = {
      {kItemText, 0, 0, -1, -1},          {kItemLink, 24648, 0, -1, -1},
      {kItemNumeric, 30000, 22000, 1, 0}, {kItemBarGraph, 30000, 22000, 1, 0},
      {kItemGauge, 30000, 22000, 1, 0},   {kItemHBarGraph, 30000, 22000, 1, 0},
      {kItemSpinner, 30000, 22000, 1, 0}, {kItemSmallGraph, 30000, 22000, 1, 0},
      {kItemLED, 0, 0, 1, 0},             {kItemGraph, 60000, 43656, -1, -1},
      {kItemImage, 60000, 43656, -1, -1}, {kItemGroupBox, 43656, 60000, -1, -1},
      {kItemAlarm, 0, 0, 0, 1},           {kItemOnOffSwitch, 0, 0, 1, 1},
      {kItemValve, 0, 0, 1, 1},           {kItemFan, 0, 0, 1, 1},
      {kItemHeat, 0, 0, 1, 1},            {kItemCool, 0, 0, 1, 1},
      {kItemPump, 0, 0, 1, 1},            {kItemVerticalValve, 0, 0, 1, 1},
      {kItemDnyText, 0, 0, 1, 1},         {kItemCustomDigital, 60000, 43656, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    RefHolder<PageItemDef> item = NewPageItem(&page, c.tool, 1234, 5678);
    ASSERT_TRUE(item);
    const vPageItemDef &v = item->GetVDef();
    EXPECT_EQ(v.Kind, c.tool);
    EXPECT_EQ(item->GetX(), 1234);
    EXPECT_EQ(item->GetY(), 5678);
    EXPECT_EQ(v.Width, c.width);
    EXPECT_EQ(v.Height, c.height);
    auto *point = dynamic_cast<PointItemDef *>(item.get());
    // Asserted, not merely expected, because the lines below use the point. A kind marked -1 must
    // not be a point item at all.
    ASSERT_EQ(point != nullptr, c.readOnly >= 0);
    if (!point)
      continue;
    const vItemCommon &common = point->GetVDef().Common;
    EXPECT_EQ(common.ReadOnly != 0, c.readOnly == 1);
    EXPECT_EQ(common.NoDecoration != 0, c.noDecoration == 1);
    // A new point item starts with an empty path, so it is not tied to any controller until one is
    // chosen.
    EXPECT_STREQ(common.PointPath.point, "");
    EXPECT_STREQ(common.PointPath.controller, "");
  }
  for (int32_t tool : {0, 3847, 3848, 23, -1})
    EXPECT_FALSE(NewPageItem(&page, tool, 0, 0)) << tool;
  // Making a definition reports nothing to the page, not even for the tools that yield no item.
  EXPECT_EQ(page.changes, 0);
}

TEST_F(CanvasTest, MovesAndNudgesReportOneChangeEach) {
  PageItemDef *a = Put(kItemNumeric, 10000, 10000);
  Open();
  SizedDrawingTools &t = *canvas->Tools();
  const QPoint from = Centre(a);
  // The starting pixels are noted before the press, since the drag changes the item's position.
  const int32_t x0 = t.ToDeviceX(a->GetX()), y0 = t.ToDeviceY(a->GetY());
  Press(from);
  DragTo(from + QPoint(4, 2));
  DragTo(from + QPoint(10, 5));
  // Taken after the moves and just before the release, so it is the release that must account for
  // the single change. The two moves are offsets from the press, so the item ends 10 and 5 pixels
  // away, not 14 and 7.
  int changes = project.changes;
  Release(from + QPoint(10, 5));
  EXPECT_EQ(project.changes, changes + 1);
  EXPECT_EQ(a->GetX(), t.ToLogicalX(x0 + 10));
  EXPECT_EQ(a->GetY(), t.ToLogicalY(y0 + 5));

  struct Nudge {
    int32_t key, dx, dy;
  } nudges[] = {{0x25, -1, 0}, {0x27, 1, 0}, {0x26, 0, -1}, {0x28, 0, 1}};
  for (const Nudge &n : nudges) {
    // Read again for each key, because the nudge before it moved the item. Steps are compared in
    // pixels, as one pixel need not be a round number of page units.
    const int32_t x = t.ToDeviceX(a->GetX()), y = t.ToDeviceY(a->GetY());
    changes = project.changes;
    Key(n.key);
    EXPECT_EQ(project.changes, changes + 1);
    EXPECT_EQ(t.ToDeviceX(a->GetX()), x + n.dx);
    EXPECT_EQ(t.ToDeviceY(a->GetY()), y + n.dy);
  }
}

TEST_F(CanvasTest, TabDeleteAndHeldCtrlVPasteOnce) {
  ClipboardGuard clipboard;
  PageItemDef *first = Put(kItemNumeric, 10000, 10000);
  PageItemDef *second = Put(kItemLED, 50000, 10000);
  PageItemDef *third = Put(kItemNumeric, 90000, 10000);
  Open();
  // Tab goes back from the anchor, Shift+Tab forward.
  canvas->Model()->Select(0);
  // The anchor is index 0, so one step back wraps round to index 2, the third item.
  Key(0x09);
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{third}));
  // The first Tab left the third item selected. Starting again from index 0 makes the forward step
  // end at index 1, the second item.
  canvas->Model()->ClearSelection();
  canvas->Model()->Select(0);
  Key(0x10);
  Key(0x09);
  // Shift is let go here so that the letter keys below are sent with Ctrl alone.
  Key(0x10, false);
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{second}));
  EXPECT_EQ(Clicked(), std::vector<const PageItemDef *>{second});

  // Ctrl+C copies; a held Ctrl+V pastes once until V is released.
  Key(0x11);
  Key(0x43);
  Key(0x56);
  Key(0x56);
  Key(0x56);
  // Three items and one paste make four, although V went down three times. After its release the
  // next press pastes again and makes five.
  EXPECT_EQ(page->ItemCount(), 4);
  Key(0x56, false);
  Key(0x56);
  EXPECT_EQ(page->ItemCount(), 5);
  Key(0x11, false);
  // Without Ctrl, V does nothing.
  Key(0x56, false);
  Key(0x56);
  EXPECT_EQ(page->ItemCount(), 5);
  // Delete removes the selection (the last paste).
  Key(0x2E);
  EXPECT_EQ(page->ItemCount(), 4);
  EXPECT_EQ(page->Item(0), first);
}

TEST_F(CanvasTest, GripsResizeGraphsWithAMinimumHeightAndWidthAndOtherKinds) {
  PageItemDef *graph = Put(kItemGraph, 10000, 10000, 60000, 43656);
  PageItemDef *box = Put(kItemGroupBox, 100000, 10000, 40000, 40000);
  Open();
  SizedDrawingTools &t = *canvas->Tools();
  // Two pixels inside the corner lies within the six pixels of the grip. The rectangle is read at
  // each call because every resize moves that corner.
  auto grip = [&](PageItemDef *def) {
    GrRect r;
    canvas->Model()->Item(IndexOf(def))->GetRect(r);
    return QPoint(r.right - 2, r.bottom - 2);
  };
  // The first two numbers are the pointer's distance from the item's top left corner, the last two
  // the size that must result. A height of 20 at width 200 becomes 90, yet 10 stays at width 1, so
  // the least height is not one fixed number. A negative width becomes 1.
  struct Case {
    int32_t width, height, shownWidth, shownHeight;
  } cases[] = {{200, 20, 200, 90}, {200, 150, 200, 150}, {-40, 10, 1, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const int32_t x = t.ToDeviceX(graph->GetX()), y = t.ToDeviceY(graph->GetY());
    const int changes = project.changes;
    Press(grip(graph));
    DragTo(QPoint(x + c.width, y + c.height));
    // Released 50 pixels further on in both directions: the size must still be that of the last
    // move, not of the release point.
    Release(QPoint(x + c.width + 50, y + c.height + 50));
    EXPECT_EQ(project.changes, changes + 1);
    GrItem *g = canvas->Model()->Item(IndexOf(graph))->GetGrItem();
    EXPECT_EQ(g->GetWidth(), c.shownWidth);
    EXPECT_EQ(g->GetHeight(), c.shownHeight);
    // The definition has to hold the corrected size in page units, in step with what the graphic
    // shows.
    EXPECT_EQ(graph->GetWidth(), t.UnscaleX(c.shownWidth));
    EXPECT_EQ(graph->GetHeight(), t.UnscaleY(c.shownHeight));
  }
  const int32_t x = t.ToDeviceX(box->GetX()), y = t.ToDeviceY(box->GetY());
  Press(grip(box));
  // A group box has no such minimum height: 30 pixels stay 30, where the wide graph was raised to
  // 90.
  DragTo(QPoint(x + 70, y + 30));
  Release(QPoint(x + 70, y + 30));
  EXPECT_EQ(box->GetWidth(), t.UnscaleX(70));
  EXPECT_EQ(box->GetHeight(), t.UnscaleY(30));
}

// Twenty texts to a row, 8000 units apart, with rows 5500 apart, keep the boxes from covering one
// another: item 280 is in column 0 of row 14, at 2000, 79000. The indexes tried lie on both sides
// of 255, where one byte runs out.
TEST_F(CanvasTest, HitTestingTellsApartEveryItemOfThreeHundred) {
  std::vector<PageItemDef *> items;
  for (int32_t i = 0; i < 300; ++i)
    items.push_back(Put(kItemText, 2000 + (i % 20) * 8000, 2000 + (i / 20) * 5500, 0, 0));
  Open();
  for (int32_t i : {0, 254, 255, 256, 280, 299}) {
    SCOPED_TRACE(i);
    Hover(Centre(items[static_cast<size_t>(i)]));
    // The hover value is the index plus one, which leaves 0 to mean that nothing is under the
    // pointer.
    EXPECT_EQ(canvas->Hover(), IndexOf(items[static_cast<size_t>(i)]) + 1);
  }
  Click(Centre(items[280]));
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{items[280]}));
  // A press with no move before it after a rebuild finds its item too.
  canvas->do_resize(880, 480);
  canvas->Refresh();
  // The rebuild has forgotten the hovered item, so the press below must do its own hit test. It is
  // sent directly because the Press helper would move the pointer first.
  EXPECT_EQ(canvas->Hover(), 0);
  const QPoint at = Centre(items[12]);
  canvas->mouse(kMouseLeft, 1, at.x(), at.y(), kMkLButton);
  canvas->mouse(kMouseLeft, 0, at.x(), at.y(), 0);
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{items[12]}));
}

TEST_F(CanvasTest, HitTestingReachesItemsPastFifteenBitsOfIndex) {
  // The items past index 32,766 had no code of their own: they could be
  // seen but not pointed at.
  constexpr int32_t kItems = 32800;
  // All but two items share one spot and only fill up the indexes. The last two stand alone, so
  // their centres cannot be taken by another item.
  for (int32_t i = 0; i < kItems - 2; ++i)
    Put(kItemText, 2000, 2000);
  PageItemDef *last = Put(kItemText, 40000, 30000);
  PageItemDef *beside = Put(kItemText, 80000, 30000);
  Open();
  ASSERT_EQ(canvas->Model()->Count(), kItems);
  Hover(Centre(last));
  EXPECT_EQ(canvas->Hover(), IndexOf(last) + 1);
  // With 32798 items before it, the item has index 32798 and hover value 32799, past the 32767
  // that fifteen bits can hold.
  EXPECT_GT(canvas->Hover(), 0x7FFF);
  Click(Centre(beside));
  EXPECT_EQ(Selected(), (std::set<const PageItemDef *>{beside}));
}

TEST_F(CanvasTest, ARebuildDuringADragEndsTheDrag) {
  PageItemDef *a = Put(kItemNumeric, 10000, 10000);
  PageItemDef *graph = Put(kItemGraph, 60000, 10000, 60000, 43656);
  Open();
  // Shrinks by 20 for each round, to 880 and then 860, so that every resize is a real change of
  // size and forces a rebuild.
  int32_t width = 900;
  for (PageItemDef *def : {a, graph}) {
    GrRect r;
    canvas->Model()->Item(IndexOf(def))->GetRect(r);
    // The numeric is pressed at its centre, which starts a move, and the graph at its grip, which
    // starts a resize; both kinds of drag must end.
    const QPoint from = def == a ? Centre(a) : QPoint(r.right - 2, r.bottom - 2);
    Press(from);
    DragTo(from + QPoint(5, 5));
    ASSERT_TRUE(canvas->Dragging());
    // A window resize rebuilds the model and its wrappers.
    width -= 20;
    canvas->do_resize(width, 480);
    canvas->Refresh();
    EXPECT_FALSE(canvas->Dragging());
    // Counted after the rebuild: the moves and the release that still arrive belong to no drag and
    // must not change the page.
    const int changes = project.changes;
    DragTo(from + QPoint(20, 20));
    Release(from + QPoint(20, 20));
    EXPECT_EQ(project.changes, changes);
  }
  // A reload of the page during a drag does the same.
  Press(Centre(a));
  canvas->SetPage(page.get());
  DragTo(Centre(a) + QPoint(9, 9));
  Release(Centre(a) + QPoint(9, 9));
  EXPECT_FALSE(canvas->Dragging());
}

TEST_F(CanvasTest, DoubleClicksReportAChangeThenOpenTheKindsDialog) {
  PageItemDef *text = Put(kItemText, 10000, 10000);
  PageItemDef *image = Put(kItemImage, 40000, 10000);
  PageItemDef *box = Put(kItemGroupBox, 80000, 10000);
  PageItemDef *numeric = Put(kItemNumeric, 10000, 50000);
  PageItemDef *led = Put(kItemLED, 50000, 50000);
  Open();
  std::vector<std::string> opened;
  auto note = [&](const char *what, PageItemDef &item) {
    // Stores the dialog's name with the change count at the moment it opens, such as "text 7", so
    // that order and timing can both be checked afterwards.
    opened.push_back(std::string(what) + " " + std::to_string(project.changes));
    (void)item;
  };
  PageItemDialogs &d = ThePageItemDialogs();
  d.text = [&](Form *, ItemEditorParent *, TextItemDef &item) { note("text", item); };
  d.image = [&](Form *, ItemEditorParent *, ImgItemDef &item, SizedDrawingTools *) { note("image", item); };
  d.groupBox = [&](Form *, ItemEditorParent *, GroupBoxItemDef &item) { note("group", item); };
  // Stands in for a dialog that applies its values at once: the name and count are noted first,
  // then ItemChanged is reported, which may raise the count further.
  d.properties = [&](Form *, ItemEditorParent *owner, PageItemDef &item) {
    note("properties", item);
    owner->ItemChanged();
  };
  for (PageItemDef *def : {text, image, box, numeric, led}) {
    const int before = project.changes;
    const int rebuilds = canvas->Rebuilds();
    const QPoint at = Centre(def);
    Hover(at);
    // State 2 is the double click, sent without a press before it, so the hovered item decides
    // what opens.
    canvas->mouse(kMouseLeft, 2, at.x(), at.y(), kMkLButton);
    ASSERT_FALSE(opened.empty());
    // The number after the last space is the count seen by the dialog. If it was 6 before the
    // double click, the dialog must see 7.
    EXPECT_EQ(opened.back().substr(opened.back().rfind(' ') + 1), std::to_string(before + 1))
        << "the change is reported before the dialog opens";
    // The image alone has its model rebuilt by the time the double click returns.
    EXPECT_EQ(canvas->Rebuilds(), rebuilds + (def == image ? 1 : 0));
  }
  std::vector<std::string> kinds;
  for (const std::string &o : opened)
    kinds.push_back(o.substr(0, o.find(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "image", "group", "properties", "properties"}));
  // Without a hovered item a double click does nothing.
  const int changes = project.changes;
  Hover(QPoint(1, 1));
  canvas->mouse(kMouseLeft, 2, 1, 1, kMkLButton);
  EXPECT_EQ(project.changes, changes);
}

TEST_F(CanvasTest, TheGraphItemKeepsTheLabelAndSpanOfItsDialog) {
  auto *graph = static_cast<GraphItemDef *>(Put(kItemGraph, 10000, 10000, 60000, 43656));
  // The span is held in seconds while the dialog takes minutes: 30 typed must come back as 1800.
  graph->GetVDef().Span = 3600.0;
  Open();
  FormHarness harness;
  struct Case {
    const char *how;
    bool tabOut; ///< leave the label edit with Tab before Close
    const char *label;
    const char *minutes;
  } cases[] = {
      {"typed, then Close", false, "Supply air", "30"},
      {"typed, Tab, then Close", true, "Boiler loop", "45"},
      {"emptied, then Close", false, "", "45"},
  };
  std::string shown = graph->GetVDef().Title; // as the page made it
  for (const Case &c : cases) {
    // The answer is queued before the double click, because the dialog runs inside that call and
    // would otherwise have nobody to close it.
    harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kGraphLabel), shown) << c.how << ": the label kept last time";
      // The backspaces empty the edit first; without them the new characters would be added to the
      // value already shown.
      harness.type(f, kGraphSpan, std::string(16, '\b') + c.minutes);
      harness.type(f, kGraphLabel, std::string(64, '\b') + c.label);
      if (c.tabOut)
        harness.key(f, Qt::Key_Tab);
      harness.press(f, kGraphClose);
    });
    const QPoint at = Centre(graph);
    Hover(at);
    canvas->mouse(kMouseLeft, 2, at.x(), at.y(), kMkLButton);
    // Nothing pending means that the queued answer was used, so the dialog really opened.
    EXPECT_EQ(harness.pending(), 0u) << c.how;
    EXPECT_STREQ(graph->GetVDef().Title, c.label) << c.how;
    EXPECT_DOUBLE_EQ(graph->GetVDef().Span, 60.0 * std::atof(c.minutes)) << c.how;
    // Carried into the next round, whose dialog must open with this label. The last case stores an
    // empty label, which must replace the old one and not be taken for no input.
    shown = c.label;
  }
}

TEST_F(CanvasTest, HoverShowsTheItemTextAndRedrawsEveryTwentySecondTick) {
  PageItemDef *link = Put(kItemLink, 10000, 10000, 24648, 6000);
  Open();
  Hover(Centre(link));
  EXPECT_EQ(owner.texts.back(), "P2");
  EXPECT_EQ(owner.lefts.back(), canvas->Tools()->GetOriginX());
  // The tick count is shared by all canvases, so it is set to 0 to make the sum exact: 44 ticks
  // hold two full rounds of 22 and give two redraws.
  PageCanvasTicks() = 0;
  const int32_t redraws = canvas->Redraws();
  for (int i = 0; i < 44; ++i)
    canvas->Tick();
  EXPECT_EQ(canvas->Redraws(), redraws + 2);
  Hover(QPoint(1, 1));
  EXPECT_EQ(owner.texts.back(), "");
  // Deleting the hovered item clears the status line.
  Hover(Centre(link));
  // The click selects the link, which gives the Delete key below something to remove.
  Click(Centre(link));
  EXPECT_EQ(owner.texts.back(), "P2");
  Key(0x2E);
  EXPECT_EQ(owner.texts.back(), "");
  const int32_t after = canvas->Redraws();
  for (int i = 0; i < 44; ++i)
    canvas->Tick();
  EXPECT_EQ(canvas->Redraws(), after) << "nothing hovered, nothing redrawn";
}

// A picture of one solid colour. PNG loses nothing and the format has no transparency, so the same
// colour can be expected after decoding and stretching.
QByteArray PngOf(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(CanvasTest, TheBackgroundIsTheStretchedImageOrElseThePageColour) {
  page->SetBackColor(10, 200, 30);
  struct Case {
    const char *what;
    QByteArray bytes;
    QColor shown;
  } cases[] = {
      {"a picture", PngOf(QColor(250, 0, 0)), QColor(250, 0, 0)},
      {"ten bytes or fewer", QByteArray("\x89PNG\r\n\x1a\n", 8), QColor(10, 200, 30)},
      {"bytes that do not decode", QByteArray(64, 'x'), QColor(10, 200, 30)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The image is set before Open, and each round opens a new canvas, so no background is carried
    // over from the case before.
    page->SetBackgroundImage("back.png", c.bytes.constData(), static_cast<int32_t>(c.bytes.size()), kImagePng);
    Open();
    const QImage &back = canvas->Background();
    EXPECT_EQ(back.width(), canvas->Tools()->GetPageWidth() - 6);
    // The middle pixel is far from the edges, and as the picture has one colour, stretching cannot
    // change it.
    EXPECT_EQ(QColor(back.pixel(back.width() / 2, back.height() / 2)), c.shown);
  }
}

TEST_F(CanvasTest, ToolsSetTheirCursorsAndNoPageMeansNoModel) {
  EXPECT_EQ(PageToolCursor(kItemText), 189);
  EXPECT_EQ(PageToolCursor(kItemDnyText), 189);
  EXPECT_EQ(PageToolCursor(kItemSmallGraph), 1203);
  EXPECT_EQ(PageToolCursor(kItemSpinner), 0);
  EXPECT_EQ(PageToolCursor(3848), 0);
  Put(kItemNumeric, 10000, 10000);
  Open();
  canvas->SetPage(nullptr);
  canvas->Refresh();
  EXPECT_FALSE(canvas->Model());
  // With no model the helpers that look up an item cannot be used, so the click goes to a fixed
  // point. Neither it nor the Delete key may touch the page, which still holds its item.
  Click(QPoint(100, 100));
  Key(0x2E);
  EXPECT_EQ(page->ItemCount(), 1);
}

/// A key as the offscreen platform delivers it: with Ctrl held, no text.
void SendCanvasKey(QWidget &w, QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
  QKeyEvent event(type, key, mods, QString());
  QApplication::sendEvent(&w, &event);
}

TEST_F(CanvasTest, CtrlIsToldByItsOwnKeyOnTheControlsWindow) {
  ClipboardGuard clipboard;
  Put(kItemNumeric, 10000, 10000);
  // The factory has to be registered before create, which makes the control for that id. The cast
  // below proves that the window got a real canvas. The fixture's own canvas stays empty here, so
  // helpers such as Centre must not be called.
  RegisterViewEditorqnFactory();
  CctrlWidget window;
  window.resize(900, 500);
  window.create(kPageCanvasId);
  auto *c = dynamic_cast<ViewEditorqnImpl *>(window.control());
  ASSERT_TRUE(c);
  c->getcontrol(&owner);
  c->do_resize(900, 500);
  c->SetPage(page.get());
  c->Refresh();
  c->Model()->Select(0);
  // Ctrl goes down as a key event of its own and stays down over the letters, because that event,
  // not the modifier or the text of a letter, is what the canvas must go by.
  SendCanvasKey(window, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  for (int key : {Qt::Key_C, Qt::Key_V}) {
    SendCanvasKey(window, QEvent::KeyPress, key, Qt::ControlModifier);
    SendCanvasKey(window, QEvent::KeyRelease, key, Qt::ControlModifier);
  }
  EXPECT_EQ(page->ItemCount(), 2);
  // The copy and paste made two items; cutting the selection leaves one, which the final V without
  // Ctrl must not change.
  SendCanvasKey(window, QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(page->ItemCount(), 1);
  SendCanvasKey(window, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  // Without Ctrl the letters do nothing.
  SendCanvasKey(window, QEvent::KeyPress, Qt::Key_V, Qt::NoModifier);
  EXPECT_EQ(page->ItemCount(), 1);
}

} // namespace
