#include "graphics/CanvasBase.h"

#include "forms/Cctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CanvasBaseTest, PickCodesRoundTripAndKeepTheOldLayout) {
  struct Case {
    int32_t kind, index;
    uint32_t code;
  } cases[] = {{1, 0, 1}, {2, 5, 42}, {3, 4095, 4095 * 8 + 3}, {7, 1, 15}};
  for (const Case &k : cases) {
    EXPECT_EQ(PickCode(k.kind, k.index), k.code) << k.kind << " " << k.index;
    EXPECT_EQ(PickKind(k.code), k.kind);
    EXPECT_EQ(PickIndex(k.code), k.index);
  }
  // 0 is nothing; the largest index still fits 15 bits.
  EXPECT_EQ(PickKind(0), 0);
  EXPECT_LE(PickCode(7, kMaxPickIndex), 0x7FFFu);
  EXPECT_TRUE(Pickable(kMaxPickIndex));
  EXPECT_FALSE(Pickable(kMaxPickIndex + 1));
  EXPECT_FALSE(Pickable(-1));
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
