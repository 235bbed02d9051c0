#include "graphics/CanvasBase.h"

#include "forms/Cctrl.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CanvasBaseTest, PickCodesRoundTripAndReadBackFromAPickBuffer) {
  EnsureFormsApplication();
  // The program canvas's codes keep their layout; a page's last item (the
  // editor holds 32,766) and the largest index fit as well.
  struct Case {
    int32_t kind, index;
    uint32_t code;
  } cases[] = {
      {kHitBlock, 0, 1},
      {kHitWire, 5, 42},
      {kHitMonitor, 4095, 4095 * 8 + 3},
      {kHitItem, 0, 4},
      {kHitItem, 32765, 32765 * 8 + 4},
      {7, kMaxPickIndex, 0xFFFFFF},
  };
  std::unique_ptr<DIBSect> pick = NewPickBuffer(8, 4);
  ASSERT_TRUE(pick);
  EXPECT_EQ(PickAt(pick.get(), 3, 2), kPickNothing) << "a new buffer picks nothing";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &k = cases[i];
    EXPECT_EQ(PickCode(k.kind, k.index), k.code) << k.kind << " " << k.index;
    EXPECT_EQ(PickKind(k.code), k.kind);
    EXPECT_EQ(PickIndex(k.code), k.index);
    EXPECT_EQ(PickIndexOf(k.code, k.kind), k.index);
    EXPECT_EQ(PickIndexOf(k.code, k.kind == kHitItem ? kHitBlock : kHitItem), -1) << "another kind";
    const int32_t x = static_cast<int32_t>(i);
    pick->hdc().fillrect(QRect(x, 1, 1, 1), pick->colorof(PickCode(k.kind, k.index)));
    EXPECT_EQ(PickAt(pick.get(), x, 1), k.code) << k.kind << " " << k.index;
  }
  EXPECT_TRUE(Pickable(kMaxPickIndex));
  EXPECT_FALSE(Pickable(kMaxPickIndex + 1));
  EXPECT_FALSE(Pickable(-1));
  EXPECT_EQ(PickKind(kPickNothing), kHitNothing);
  EXPECT_EQ(PickIndexOf(kPickNothing, kHitNothing), -1);
  EXPECT_EQ(PickIndexOf(kPickNothing, kHitItem), -1);
  EXPECT_EQ(PickAt(pick.get(), -1, 0), kPickNothing);
  EXPECT_EQ(PickAt(pick.get(), 8, 0), kPickNothing);
  EXPECT_EQ(PickAt(nullptr, 0, 0), kPickNothing);
}

TEST(CanvasBaseTest, ScrollStaysWithinWhatTheClientCannotShow) {
  CanvasScroll s;
  s.x = 900;
  s.y = -4;
  s.Limit(1000, 500, 300, 600);
  EXPECT_EQ(s.maxX, 700);
  EXPECT_EQ(s.maxY, 0);
  EXPECT_EQ(s.x, 700);
  EXPECT_EQ(s.y, 0);
  EXPECT_FALSE(CanvasScroll::Move(s.x, 800, s.maxX));
  EXPECT_TRUE(CanvasScroll::Move(s.x, -50, s.maxX));
  EXPECT_EQ(s.x, 0);
  EXPECT_TRUE(CanvasScroll::Move(s.x, 20, s.maxX));
  EXPECT_EQ(s.x, 20);
  s.Reset();
  EXPECT_EQ(s.x + s.y + s.maxX + s.maxY, 0);
}

TEST(CanvasBaseTest, DirtyRegionMergesClipsAndFallsBackToOneRectangle) {
  CanvasDirtyRegion d;
  EXPECT_TRUE(d.Empty());
  d.Add(QRect());
  d.Add(QRect(5, 5, 0, 10));
  EXPECT_TRUE(d.Empty());
  d.Add(QRect(0, 0, 10, 10));
  d.Add(QRect(5, 5, 10, 10));
  d.Add(QRect(90, 90, 20, 20));
  const QRect bounds(0, 0, 100, 100);
  QRegion covered;
  for (const QRect &r : d.Rects(bounds)) {
    EXPECT_TRUE(bounds.contains(r));
    EXPECT_FALSE(covered.intersects(r));
    covered += r;
  }
  EXPECT_EQ(covered, QRegion(QRect(0, 0, 10, 10)) + QRect(5, 5, 10, 10) + QRect(90, 90, 10, 10));
  // Joined where little is added: the two overlapping squares' slivers
  // become one rectangle, the far square stays apart.
  const std::vector<QRect> joined = d.Rects(bounds, 16, 60);
  EXPECT_EQ(joined, (std::vector<QRect>{QRect(0, 0, 15, 15), QRect(90, 90, 10, 10)}));
  // Too many pieces: their bounding rectangle.
  EXPECT_EQ(d.Rects(bounds, 1), std::vector<QRect>{QRect(0, 0, 100, 100)});
  d.AddAll();
  EXPECT_TRUE(d.All());
  EXPECT_TRUE(d.Rects(bounds).empty());
  d.Clear();
  EXPECT_TRUE(d.Empty());
}

/// Records its drag; on the drop it may end the gesture it belongs to (as a
/// canvas that lets go of its contents does) and then still reads itself.
class RecordingDrag final : public DragProcessor {
public:
  RecordingDrag(std::vector<std::string> &log, CanvasGesture *endOnDrop) : log_(log), endOnDrop_(endOnDrop) {}
  void Drag(int32_t x, int32_t y) override { log_.push_back("drag " + std::to_string(x) + "," + std::to_string(y)); }
  void Drop(int32_t x, int32_t y) override {
    if (endOnDrop_)
      endOnDrop_->Cancel();
    log_.push_back("drop " + std::to_string(x) + "," + std::to_string(y) + " " + name_);
  }

private:
  std::vector<std::string> &log_;
  CanvasGesture *endOnDrop_;
  std::string name_ = "mine";
};

TEST(CanvasBaseTest, AutoScrollStartsNearAnEdgeAndStepsWithinTheLimits) {
  // A 200 x 100 visible area: the edges are the first 11 and the last 10
  // pixels of each side.
  struct Case {
    int32_t x, y, directions;
  } cases[] = {
      {100, 50, 0},
      {10, 50, kScrollLeft},
      {11, 50, 0},
      {189, 50, 0},
      {190, 50, kScrollRight},
      {100, 10, kScrollUp},
      {100, 90, kScrollDown},
      {0, 0, kScrollLeft | kScrollUp},
      {250, 150, kScrollRight | kScrollDown},
      {-5, 95, kScrollLeft | kScrollDown},
  };
  for (const Case &c : cases)
    EXPECT_EQ(AutoScrollDirections(c.x, c.y, 200, 100), c.directions) << c.x << "," << c.y;

  CanvasScroll s;
  s.Limit(1000, 400, 200, 100);
  EXPECT_FALSE(AutoScrollStep(s, kScrollLeft | kScrollUp, 50)); // already at the top left
  EXPECT_TRUE(AutoScrollStep(s, kScrollRight | kScrollDown, 50));
  EXPECT_EQ(s.x, 50);
  EXPECT_EQ(s.y, 50);
  s.x = 790;
  EXPECT_TRUE(AutoScrollStep(s, kScrollRight, 50));
  EXPECT_EQ(s.x, 800); // held at the limit
  EXPECT_FALSE(AutoScrollStep(s, kScrollRight, 50));
  EXPECT_FALSE(AutoScrollStep(s, 0, 50));
}

// A canvas with three steps: a rebuild that asks for more work as it runs,
// a redraw and a repaint.
struct StepCanvas {
  enum : int32_t { kRepaint = 1, kRedraw = 2, kRebuild = 4, kExtra = 8 };
  std::string ran;
  int32_t pending = 0;
  bool askMore = false;
  void Rebuild() {
    ran += "rebuild ";
    if (askMore)
      pending |= kExtra;
  }
  void Redraw() {
    ran += "redraw ";
    pending |= kExtra; // covered: the word after the redraw replaces it
  }
  void Repaint() { ran += "repaint "; }
  void Run() {
    static constexpr CanvasStep<StepCanvas> kSteps[] = {
        {kRebuild, kRedraw, true, &StepCanvas::Rebuild},
        {kRedraw, kRepaint, false, &StepCanvas::Redraw},
        {kRepaint, 0, false, &StepCanvas::Repaint},
    };
    RunPending<StepCanvas>(*this, pending, kSteps);
  }
};

TEST(CanvasBaseTest, PendingWorkRunsFromTheLargestStepDown) {
  StepCanvas c;
  c.Run();
  EXPECT_EQ(c.ran, "");

  c.pending = StepCanvas::kRepaint;
  c.Run();
  EXPECT_EQ(c.ran, "repaint ");
  EXPECT_EQ(c.pending, 0);

  // A rebuild runs every step after it; the redraw's own request is covered.
  c.ran.clear();
  c.pending = StepCanvas::kRebuild | StepCanvas::kRepaint;
  c.Run();
  EXPECT_EQ(c.ran, "rebuild redraw repaint ");
  EXPECT_EQ(c.pending, 0);

  // A step that takes its word first keeps what it asks for while it runs.
  c.ran.clear();
  c.askMore = true;
  c.pending = StepCanvas::kRebuild;
  c.Run();
  EXPECT_EQ(c.ran, "rebuild redraw repaint ");
  EXPECT_EQ(c.pending, 0); // the redraw's word replaced it
  c.ran.clear();
  c.pending = StepCanvas::kRebuild;
  static constexpr CanvasStep<StepCanvas> kRebuildOnly[] = {
      {StepCanvas::kRebuild, StepCanvas::kRedraw, true, &StepCanvas::Rebuild}};
  RunPending<StepCanvas>(c, c.pending, kRebuildOnly);
  EXPECT_EQ(c.pending, StepCanvas::kRedraw | StepCanvas::kExtra);
}

TEST(CanvasBaseTest, RubberBandStaysOnWhatItStartedOnWhileTheCanvasScrolls) {
  CanvasRubberBand band;
  band.Start(20, 10, 100, 0); // buffer point (120, 10)
  EXPECT_FALSE(band.Shown());
  band.Follow(50, 40, 100, 0);
  EXPECT_TRUE(band.Shown());
  EXPECT_EQ(band.Pixels(), QRect(QPoint(20, 10), QPoint(50, 40)));
  EXPECT_EQ(band.Span(), QRect(20, 10, 30, 30));
  // Scrolled 30 further right: the press's corner moved 30 left.
  band.Follow(60, 70, 130, 0);
  EXPECT_EQ(band.Pixels(), QRect(QPoint(-10, 10), QPoint(60, 70)));
  EXPECT_EQ(band.Span(), QRect(-10, 10, 70, 60));
  // Dragged up and left of the press.
  band.Follow(0, 0, 100, 0);
  EXPECT_EQ(band.Span(), QRect(0, 0, 20, 10));
  band.Hide();
  EXPECT_FALSE(band.Shown());
  // A click without a move spans nothing.
  band.Start(5, 5);
  band.Follow(5, 5);
  EXPECT_TRUE(band.Span().isEmpty());
  EXPECT_EQ(band.Pixels(), QRect(5, 5, 1, 1));
}

TEST(CanvasBaseTest, InputNamesHoldTheValuesTheFormsFrameworkDelivers) {
  EXPECT_EQ(kMouseUp, 0);
  EXPECT_EQ(kMouseDown, 1);
  EXPECT_EQ(kMouseDoubleClick, 2);
  EXPECT_EQ(kVkControl, 0x11);
  EXPECT_EQ(kVkDelete, 0x2E);
  EXPECT_EQ(kVkV, 'V');
}

TEST(CanvasBaseTest, GestureDispatchesPressDragsDropAndHover) {
  for (bool endOnDrop : {false, true}) {
    CanvasGesture g;
    std::vector<std::string> log;
    CanvasGesture::Handlers h;
    h.press = [&](int32_t x, int32_t y, int32_t) {
      log.push_back("press " + std::to_string(x) + "," + std::to_string(y));
      g.Start(std::make_unique<RecordingDrag>(log, endOnDrop ? &g : nullptr));
    };
    h.release = [&](int32_t x, int32_t y) { g.Drop(x, y); };
    h.doubleClick = [&](int32_t x, int32_t y) { log.push_back("double " + std::to_string(x) + "," + std::to_string(y)); };
    h.hover = [&](int32_t x, int32_t y) { log.push_back("hover " + std::to_string(x) + "," + std::to_string(y)); };
    g.Dispatch(kMouseMove, 0, 1, 1, 0, h);
    g.Dispatch(kMouseLeft, 1, 10, 10, kMkLButton, h);
    EXPECT_TRUE(g.Dragging());
    g.Dispatch(kMouseMove, 1, 11, 9, kMkLButton, h);
    EXPECT_FALSE(g.Moved()) << "a pixel is no move";
    g.Dispatch(kMouseMove, 1, 13, 10, kMkLButton, h);
    EXPECT_TRUE(g.Moved());
    g.Dispatch(kMouseLeft, 0, 14, 10, 0, h);
    EXPECT_FALSE(g.Dragging());
    g.Dispatch(kMouseMove, 0, 20, 20, 0, h);
    EXPECT_TRUE(g.Dispatch(kMouseLeft, 2, 20, 20, kMkLButton, h));
    EXPECT_FALSE(g.Dispatch(kMouseRight, 1, 20, 20, 0, h));
    EXPECT_FALSE(g.Dispatch(kMouseLeave, 0, 20, 20, 0, h));
    EXPECT_EQ(log, (std::vector<std::string>{"hover 1,1", "press 10,10", "drag 11,9", "drag 13,10", "drop 14,10 mine",
                                             "hover 20,20", "double 20,20"}))
        << endOnDrop;
  }
}

/// Asks its owner to let it go from inside its own callback, then reads its
/// own members: the keeper must hold it until the next event.
struct SelfDropping {
  std::vector<std::string> &log;
  std::string name;
  std::function<void()> dropMe;
  ~SelfDropping() { log.push_back("freed " + name); }
  void Callback() {
    dropMe();
    log.push_back("still " + name);
  }
};

TEST(CanvasBaseTest, KeeperHoldsWhatWasDroppedInItsOwnCallbackUntilReleased) {
  std::vector<std::string> log;
  CanvasKeeper keeper;
  std::unique_ptr<SelfDropping> owned(new SelfDropping{log, "monitor", {}});
  owned->dropMe = [&] { keeper.Keep(std::move(owned)); };
  SelfDropping *raw = owned.get();
  raw->Callback();
  EXPECT_FALSE(owned);
  EXPECT_EQ(keeper.Waiting(), 1);
  // Ranks: what others were made over goes last, whatever the order given.
  keeper.Keep(std::unique_ptr<SelfDropping>(new SelfDropping{log, "tools", {}}), 2);
  keeper.Keep(std::unique_ptr<SelfDropping>(new SelfDropping{log, "item", {}}), 1);
  keeper.Keep(std::unique_ptr<SelfDropping>());
  EXPECT_EQ(keeper.Waiting(), 3);
  keeper.Release();
  EXPECT_EQ(keeper.Waiting(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"still monitor", "freed monitor", "freed item", "freed tools"}));
}

} // namespace
