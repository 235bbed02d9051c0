// The viewer control's costs, in one run: a full redraw of a page of 255
// items on a 1920 x 1080 control (the back buffer, the hit map and the
// banner) beside one copy of the back buffer to the window; a hover step
// from one item to the next on a page of 200 (the two items' part of the
// back buffer) beside a full redraw of that page; and the ticks from a
// point read's trigger to the last of 200 items refreshed. Headless
// (offscreen); the points' values come from a manager that answers at once.
#include "blocks/AVFncBlkDef.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"
#include "graphics/Viewerqn.h"
#include "history/PointItemDataMgr.h"
#include "pages/PageDef.h"
#include "pages/PointItemDef.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace {

class InstantDataMgr final : public PointItemDataMgr {
public:
  void Start() override {}
  int32_t AddPoint(Cord) override { return points_++; }
  /// Every point reads the number of the pass.
  float GetValue(int32_t) override { return static_cast<float>(passes_); }
  void SetValue(int32_t, float) override {}
  void Trigger(std::atomic<bool> *done) override {
    ++passes_;
    done->store(true);
  }

private:
  int32_t points_ = 0;
  int32_t passes_ = 0;
};

class Blocks : public PageDefParent {
public:
  void PageDefChanged() override {}
  FncBlkDef *GetBlockByCord(const Cord &) override { return &block; }
  AVFncBlkDef block{"AI1"};
};

FILETIME benchNow = 0x01DB000000000000ull;

/// A viewer of width x height showing count numeric and LED items in a grid.
struct ViewerRig {
  ViewerRig(int32_t width, int32_t height, int32_t count) {
    ViewerServices s;
    s.clock = [] { return benchNow; };
    s.makeDataMgr = [] { return new InstantDataMgr; };
    saved = SetViewerServices(std::move(s));
    ClearCctrlFactories();
    RegisterViewerqn(kViewerqnControlId);
    page = CreatePageDef(&blocks, "Bench");
    Cord cord;
    cord.Set("Main", "RS485", 3, "AI1");
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x = 1000 + (i % 20) * 6000, y = 1000 + (i / 20) * 7500;
      RefHolder<PageItemDef> item;
      if (i % 2)
        item.reset(new DigitalItemDef(page.get(), x, y, 4000, 4000, &blocks.block, cord, false, false, kItemLED));
      else
        item.reset(new AnalogItemDef(page.get(), x, y, 5000, 4000, &blocks.block, cord, false, kItemNumeric));
      page->InsertItem(item, -1);
    }
    widget.resize(width, height);
    widget.create(kViewerqnControlId);
    control = widget.control();
    viewer = dynamic_cast<Viewerqn *>(control->getcontrol(nullptr));
    control->do_resize(width, height);
    viewer->SetPage(page.get());
    viewer->Refresh();
  }
  ~ViewerRig() {
    viewer->SetPage(nullptr);
    SetViewerServices(std::move(saved));
  }
  QPoint Centre(int32_t i) const {
    ViewerPageItem *item = viewer->Item(i);
    return QPoint(item->GetX() + item->GetGraphic()->GetWidth() / 2,
                  item->GetY() + item->GetGraphic()->GetHeight() / 2);
  }

  struct Application {
    Application() { EnsureFormsApplication(); }
  } application; // before the widget
  ViewerServices saved;
  Blocks blocks;
  RefHolder<PageDef> page;
  CctrlWidget widget;
  Cctrl *control = nullptr;
  Viewerqn *viewer = nullptr;
};

void BM_FullRedrawOf255ItemsAt1920x1080(benchmark::State &state) {
  ViewerRig rig(1920, 1080, 255);
  for (auto _ : state)
    rig.viewer->Redraw();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullRedrawOf255ItemsAt1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_FullRedrawOf200ItemsAt1920x1080(benchmark::State &state) {
  ViewerRig rig(1920, 1080, 200);
  for (auto _ : state)
    rig.viewer->Redraw();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullRedrawOf200ItemsAt1920x1080)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_HoverStepOn200ItemsAt1920x1080(benchmark::State &state) {
  ViewerRig rig(1920, 1080, 200);
  const QPoint a = rig.Centre(10), b = rig.Centre(11);
  const int32_t full = rig.viewer->Redraws() - rig.viewer->PartialRedraws();
  bool first = true;
  for (auto _ : state) {
    // Each move to the other item changes the hovered one.
    const QPoint p = first ? a : b;
    rig.control->mouse(kMouseMove, 0, p.x(), p.y(), 0);
    first = !first;
  }
  if (rig.viewer->Redraws() - rig.viewer->PartialRedraws() != full)
    state.SkipWithError("a hover step redrew the whole page");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HoverStepOn200ItemsAt1920x1080)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_CopyOfTheBackBufferAt1920x1080(benchmark::State &state) {
  ViewerRig rig(1920, 1080, 255);
  QImage screen(1920, 1080, QImage::Format_RGB32);
  DrawContext dc(&screen);
  for (auto _ : state)
    rig.control->paint(dc);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyOfTheBackBufferAt1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TicksFromTriggerTo200Refreshed(benchmark::State &state) {
  ViewerRig rig(1280, 1024, 200);
  int64_t ticks = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    const int32_t triggers = rig.viewer->PointTriggers();
    benchNow += 6ull * 10000000ull;
    // Up to the trigger, then until the last item has its value.
    while (rig.viewer->PointTriggers() == triggers)
      rig.viewer->Tick();
    // The pass's number is the value every item takes.
    auto *last = dynamic_cast<GrPointItem *>(rig.viewer->Item(199)->GetGraphic());
    const float pass = static_cast<float>(rig.viewer->PointTriggers());
    int32_t n = 1;
    for (; last->GetValue() != pass; ++n)
      rig.viewer->Tick();
    ticks += n;
    ++passes;
  }
  state.counters["ticks_per_pass"] = static_cast<double>(ticks) / static_cast<double>(passes);
}
BENCHMARK(BM_TicksFromTriggerTo200Refreshed)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
