/*
 * Checks the colour arithmetic, the owning holders, the default Erase and the drag interface.
 * Ownership is made visible through side effects: a global counter of deletions, a bitmap that
 * knows which context it is selected into, and a log written by a destructor. The Erase test
 * compares every pixel of a small image and then asks the context what is still selected.
 */
#include "graphics/GrObject.h"

#include "base/RefHolder.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GlobalGraphics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GrColorTest, FixedPointChannelsConvertAndShade) {
  struct Case {
    GrColor color;
    uint32_t ref;
  };
  // Red sits in the low byte, so blue 255 becomes 255 * 65536 = 16711680. Halving red 255 gives
  // 127.5, and the conversion drops the fraction to 127.
  const Case cases[] = {
      {GrColor(255, 0, 0), 255u},
      {GrColor(0, 0, 255), 16711680u},
      {GrColor(256, 0, 0), 0u}, // the low 8 bits of the integer part
      {GrColor(1, 2, 3), 0x030201u},
      {GrColor(), 0u},
      {GrColor(255, 0, 0).Scale(0.5), 127u},
      {GrColor(128, 128, 192).Scale(0.75), RGBRef(96, 96, 144)},
      {GrColor(200, 100, 50).Scale(0), 0u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.color.ToColorRef(), c.ref) << c.color.r << " " << c.color.g << " " << c.color.b;
  EXPECT_EQ(GrColor(255, 0, 0).r, 255 << 16);
  // Scaling keeps the fraction: 127.5 * 65536 = 8355840. It is lost only in ToColorRef.
  EXPECT_EQ(GrColor(255, 0, 0).Scale(0.5).r, 8355840);
  EXPECT_EQ(GrColor(255, 255, 255).Scale(0), GrColor());
  // The palette keeps its colours.
  EXPECT_EQ(StandardPalette[12].ToColorRef(), RGBRef(128, 128, 192));
  EXPECT_EQ(StandardPalette[19].ToColorRef(), RGBRef(240, 40, 40));
}

/// A drawing object that counts its deletions.
int countedDeletes = 0;
class CountedObject : public DrawObject {
public:
  // Overrides a virtual destructor, so a deletion through a DrawObject pointer is counted too.
  ~CountedObject() override { ++countedDeletes; }
};

TEST(GdiHandleTest, HoldersOwnOneObjectEach) {
  // The counter is global and would otherwise carry over from an earlier run of the test.
  countedDeletes = 0;
  {
    GdiHandle<CountedObject> empty;
    EXPECT_EQ(empty.Get(), nullptr);
  }
  EXPECT_EQ(countedDeletes, 0) << "an empty holder deletes nothing";
  {
    auto *first = new CountedObject;
    GdiHandle<CountedObject> holder(first);
    EXPECT_EQ(holder.Get(), first);
    holder.Reset(new CountedObject);
    EXPECT_EQ(countedDeletes, 1) << "Reset deletes what was held";
    holder.Reset(nullptr);
    EXPECT_EQ(countedDeletes, 2);
    EXPECT_EQ(holder.Get(), nullptr);
    holder.Reset(new CountedObject);
    // Without the early return in Reset this would delete the object and go on holding a dangling
    // pointer.
    holder.Reset(holder.Get());
    EXPECT_EQ(countedDeletes, 2) << "holding the same object again keeps it";
  }
  EXPECT_EQ(countedDeletes, 3) << "the destructor deletes the last one";
  // A copy would make two holders delete the same object, so copying has to fail at compile time.
  static_assert(!std::is_copy_constructible_v<GdiHandle<DrawPen>>);
  static_assert(!std::is_copy_assignable_v<GdiHandle<DrawPen>>);
  static_assert(!std::is_copy_constructible_v<DCHandle>);
  // Stock objects outlive their holders.
  {
    GdiHandle<DrawPen> stock(StockPen(kBlackStock));
  }
  // Reads the pen after its holder has gone, which works only if DeleteObject spares stock
  // objects.
  EXPECT_EQ(StockPen(kBlackStock)->color, 0u);
}

TEST(GdiHandleTest, ContextHoldersDeleteTheirMemoryContext) {
  EnsureFormsApplication();
  // Declared outside the block so that it outlives both contexts and can tell when each is gone.
  DrawBitmap bitmap(4, 4);
  {
    DCHandle dc(new DrawContext);
    dc.Get()->selectobject(&bitmap);
    EXPECT_EQ(bitmap.selectedinto(), dc.Get());
    dc.Reset(nullptr);
    EXPECT_EQ(bitmap.selectedinto(), nullptr) << "the context was deleted";
    dc.Reset(new DrawContext);
    // Left selected on purpose: this time the holder's destructor, not Reset, has to delete the
    // context.
    dc.Get()->selectobject(&bitmap);
  }
  EXPECT_EQ(bitmap.selectedinto(), nullptr);
}

// Gives the protected size a value, since the base leaves it at 0 by 0.
class SizedObject : public GrObject {
public:
  SizedObject(int32_t w, int32_t h) {
    width = w;
    height = h;
  }
};

TEST(GrObjectTest, EraseFillsTheNullPenRectangleAndKeepsPenAndBrush) {
  EnsureFormsApplication();
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  DrawPen pen(kPsSolid, 1, RGBRef(255, 0, 0));
  DrawBrush brush(RGBRef(0, 255, 0));
  dc.selectobject(&pen);
  dc.selectobject(&brush);
  DrawBrush erase(RGBRef(0, 0, 255));
  SizedObject(5, 4).Erase(&dc, 2, 3, &erase);
  // The inside of (2, 3)-(7, 7), one smaller on the right and bottom.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(dc.pixel(x, y), QRect(2, 3, 4, 3).contains(x, y) ? RGBRef(0, 0, 255) : RGBRef(255, 255, 255))
          << x << "," << y;
  // selectobject returns what was selected before, so the result shows whether Erase put the pen
  // back.
  EXPECT_EQ(dc.selectobject(StockPen(kBlackStock)), &pen);
  EXPECT_EQ(dc.selectobject(StockBrush(kBlackStock)), &brush);
  // A pen set by value comes back as well.
  dc.setpen(RGBRef(1, 2, 3));
  SizedObject(3, 3).Erase(&dc, 10, 10, &erase);
  // A pen set by value has no object to compare, so a line is drawn with it. Row 15 lies below the
  // area just erased, which starts at (10, 10).
  dc.line(0, 15, 3, 15);
  EXPECT_EQ(dc.pixel(0, 15), RGBRef(1, 2, 3));
}

// Logs x for a move, 1000 + x for the release and -1 for destruction, so one list shows both calls
// and their order. The log is borrowed and must outlive the recorder.
class MoveRecorder : public DragProcessor {
public:
  MoveRecorder(std::vector<int> *log) : log_(log) {}
  ~MoveRecorder() override { log_->push_back(-1); }
  void Drag(int32_t x, int32_t) override { log_->push_back(x); }
  void Drop(int32_t x, int32_t) override { log_->push_back(1000 + x); }

private:
  std::vector<int> *log_;
};

TEST(DragProcessorTest, AHolderOfTheInterfaceDestroysTheProcessor) {
  std::vector<int> log;
  {
    RefHolder<DragProcessor> drag(new MoveRecorder(&log));
    drag->Drag(3, 0);
    drag->Drop(4, 0);
    // Deletes the recorder at once; the single -1 expected below also shows that the holder's
    // destructor does not delete it again.
    drag.reset();
  }
  EXPECT_EQ(log, (std::vector<int>{3, 1004, -1}));
}

} // namespace
