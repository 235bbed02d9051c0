// Dragging blocks on the program tab with the pointer and the keyboard as
// the window system delivers them: whatever happens while the button is
// held (a block deleted or cut, the tab bound to another device), the drop
// moves the blocks the drag began with and no other.
#include "progeditor/DevProgqnImpl.h"
#include "progeditor/ProgramFixtures_test.h"
#include "progeditor/ProgramPageImpl.h"
#include "progeditor/ProqnContents.h"

#include "blocks/FncBlkDef.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace programfixtures;

/// Block name -> "column,row" as the device definition keeps it.
using Places = std::map<std::string, std::string>;

Places PlacesOf(ProgramDevice &d) {
  Places out;
  for (int32_t i = 0; i < d.device->BlockCount(63); ++i) {
    const RefHolder<FncBlkDef> block = d.device->GetBlock(i);
    out[block->GetName()] = std::to_string(block->Column) + "," + std::to_string(block->Row);
  }
  return out;
}

class BlockDragTest : public ::testing::Test {
protected:
  BlockDragTest() : plant(0, "Plant"), other(0, "Other") {
    EnsureFormsApplication();
    RegisterDevProgqnFactory();
    host = std::make_unique<Form>(PageHostDialog(), nullptr, nullptr);
    host->showform();
    page = std::make_unique<IODEVProg>(*host);
    page->place(0, 0, 560, 360);
  }
  /// Both devices with their three blocks, the tab on the plant, nothing selected.
  void Reset() {
    for (ProgramDevice *d : {&plant, &other})
      while (d->device->BlockCount(63) > 0)
        d->device->RemoveBlock(0);
    // The first two one above the other at the left, the third to their right.
    plant.Add(kBlkAV, "A").SetPosition(12000, 12000);
    plant.Add(kBlkAV, "B").SetPosition(12000, 30000);
    plant.Add(kBlkAV, "C").SetPosition(40000, 12000);
    other.Add(kBlkAV, "X").SetPosition(12000, 12000);
    other.Add(kBlkAV, "Y").SetPosition(12000, 30000);
    other.Add(kBlkAV, "Z").SetPosition(40000, 12000);
    page->Bind(Binding(plant));
    harness.settle();
  }
  ~BlockDragTest() override {
    page.reset();
    host->close();
    host.reset();
  }

  static ProgramBinding Binding(ProgramDevice &d) {
    ProgramBinding b;
    b.device = d.device.get();
    d.device->GetDeviceCord(b.deviceCord);
    return b;
  }
  DevProgqnImpl &Canvas() { return *dynamic_cast<DevProgqnImpl *>(page->Canvas()); }
  QWidget *CanvasWidget() { return harness.widget(*page, kProgramCanvasId); }
  int32_t Index(const char *name) {
    ProqnContentsMgr &model = *page->Model();
    for (int32_t i = 0; i < model.BlockCount(); ++i)
      if (std::string(model.Block(i)->Name()) == name)
        return i;
    return -1;
  }
  /// The canvas point of the block's corner plus the offset.
  QPoint At(const char *name, QPoint offset) {
    return Canvas().BlockPosition(Index(name)) - QPoint(Canvas().ScrollX(), Canvas().ScrollY()) + offset;
  }
  int32_t Side(const char *name) { return Canvas().BlockTools()->Width(page->Model()->Block(Index(name))->Type()); }

  // The pointer and the keys enter through the window the canvas sits in.
  QWindow *Window() { return CanvasWidget()->window()->windowHandle(); }
  QPoint InWindow(QPoint at) { return CanvasWidget()->mapTo(CanvasWidget()->window(), at); }
  void Press(QPoint at) {
    QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, InWindow(at));
    harness.settle();
  }
  void MoveTo(QPoint at) {
    QTest::mouseMove(Window(), InWindow(at));
    harness.settle();
  }
  void Release(QPoint at) {
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, InWindow(at));
    harness.settle();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Window(), key, modifiers);
    harness.settle();
  }
  void CtrlClick(QPoint at) {
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::ControlModifier, InWindow(at));
    harness.settle();
  }
  /// A and B selected with a rubber band from above A's left to below B's
  /// right; then C clicked with Ctrl into the selection and out of it again,
  /// which draws it last, over A and B.
  void SelectAAndB() {
    const QPoint from = At("A", QPoint(-8, -8));
    const QPoint to = At("B", QPoint(Side("B") + 8, Side("B") + 8));
    Press(from);
    MoveTo((from + to) / 2);
    MoveTo(to);
    Release(to);
    const QPoint c = At("C", QPoint(Side("C") / 2, Side("C") / 3));
    CtrlClick(c);
    CtrlClick(c);
  }
  std::vector<std::string> SelectedNames() {
    std::vector<std::string> out;
    ProqnContentsMgr &model = *page->Model();
    for (int32_t i = 0; i < model.BlockCount(); ++i)
      if (model.Block(i)->IsSelected())
        out.emplace_back(model.Block(i)->Name());
    return out;
  }

  FormHarness harness;
  RecordingMainForm mainForm;
  ProgramDevice plant;
  ProgramDevice other;
  std::unique_ptr<Form> host;
  std::unique_ptr<IODEVProg> page;
};

// A and B of A, B, C are selected and A is dragged; while the button is
// held a key or the page changes the program. The drop moves A and B, or
// nothing once they went; C and the other device's blocks stay where they are.
TEST_F(BlockDragTest, WhatHappensWhileTheButtonIsHeldMovesNoBlockTheDragDidNotBeginWith) {
  ClipboardGuard clipboard;
  enum class After { kMoved, kGone, kUnmoved };
  const struct {
    const char *what;
    std::function<void()> meanwhile;
    After ab;
  } cases[] = {
      {"nothing", [] {}, After::kMoved},
      {"Delete", [this] { Key(Qt::Key_Delete); }, After::kGone},
      {"Ctrl+X", [this] { Key(Qt::Key_X, Qt::ControlModifier); }, After::kGone},
      {"the tab bound to another device",
       [this] {
         page->Bind(Binding(other));
         harness.settle();
       },
       After::kUnmoved},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    const Places plantBefore = PlacesOf(plant);
    const Places otherBefore = PlacesOf(other);
    SelectAAndB();
    ASSERT_EQ(SelectedNames(), (std::vector<std::string>{"A", "B"}));

    const QPoint grip = At("A", QPoint(Side("A") / 2, Side("A") / 3));
    const QPoint drop = grip + QPoint(40, 50);
    Press(grip);
    MoveTo(grip + QPoint(20, 25));
    c.meanwhile();
    MoveTo(drop);
    Release(drop);

    const Places plantAfter = PlacesOf(plant);
    switch (c.ab) {
    case After::kMoved:
      ASSERT_EQ(plantAfter.size(), 3u);
      EXPECT_NE(plantAfter.at("A"), plantBefore.at("A"));
      EXPECT_NE(plantAfter.at("B"), plantBefore.at("B"));
      EXPECT_EQ(plantAfter.at("C"), plantBefore.at("C"));
      break;
    case After::kGone:
      EXPECT_EQ(plantAfter, (Places{{"C", plantBefore.at("C")}}));
      break;
    case After::kUnmoved:
      EXPECT_EQ(plantAfter, plantBefore);
      break;
    }
    EXPECT_EQ(PlacesOf(other), otherBefore);
  }
}

} // namespace
