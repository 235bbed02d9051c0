// The program canvas's drawing, in one run: a full back-buffer redraw of a
// 512-block program with about 1000 wires at 50 %, 100 %, 200 % and fit-all,
// each beside one copy of a buffer of the same size; hover changes across
// blocks, per event, beside the 50 ms tick; and the bytes of back and pick
// buffer at 200 % with a page width of 200000. Then, on a program of 200
// blocks and 1,024 wires at 200 %, what a user waits for per event: a hover
// onto a block, onto a wire and off it, a block drag step and a scroll step
// (key and repaint), beside a full redraw of the same program.
// Headless (offscreen).
#include "BenchPrograms.h"
#include "blocks/ANDFncBlkDef.h"
#include "forms/testkit/FormHarness.h"
#include "progeditor/DevProgqnImpl.h"
#include "progeditor/ProqnContents.h"
#include "project/DeviceDef.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

/// 512 AND blocks on a grid, block i reading blocks i - 1 and i - 7.
RefHolder<DeviceDef> ProgramOf512() {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "BENCH", 1, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  constexpr int n = 512;
  char name[16], a[16], b[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "G%d", i);
    std::snprintf(a, sizeof a, "G%d", (i + n - 1) % n);
    std::snprintf(b, sizeof b, "G%d", (i + n - 7) % n);
    auto *block = new ANDFncBlkDef(name);
    block->InputA = BlkInput(a, true, 0);
    block->InputB = BlkInput(b, true, 0);
    block->SetPosition(12000 + (i % 32) * 9600, 6000 + (i / 32) * 9600);
    device->AddBlock(RefHolder<FncBlkDef>(block));
  }
  return device;
}

struct Bench {
  explicit Bench(int32_t zoom, int32_t pageWidth = 100000, bool small = false) {
    EnsureFormsApplication();
    device = small ? ProgramOf200() : ProgramOf512();
    model = CreateProqnContents(device.get(), nullptr);
    model->SetPageWidth(pageWidth);
    model->SetZoom(zoom);
    canvas = std::make_unique<DevProgqnImpl>(nullptr);
    canvas->do_resize(1200, 800);
    canvas->SetContents(model.get());
    canvas->Refresh();
  }
  RefHolder<DeviceDef> device;
  std::unique_ptr<ProqnContentsMgr> model;
  std::unique_ptr<DevProgqnImpl> canvas;
};

void BM_FullRedraw(benchmark::State &state) {
  Bench b(static_cast<int32_t>(state.range(0)));
  for (auto _ : state)
    b.canvas->Redraw();
  state.counters["width"] = b.canvas->Tools()->GetBackWidth();
  state.counters["height"] = b.canvas->Tools()->GetBackHeight();
  state.counters["wires"] = b.model->ConnectionCount();
}
BENCHMARK(BM_FullRedraw)->Arg(50)->Arg(100)->Arg(200)->Arg(-1)->Unit(benchmark::kMillisecond);

void BM_CopyOfTheBuffer(benchmark::State &state) {
  Bench b(static_cast<int32_t>(state.range(0)));
  const QImage &back = b.canvas->Tools()->GetBackDC()->bitmap()->image();
  // The window's surface is there before the copy: its pages are touched
  // first, or the first copy of 52 MB pays for mapping them.
  QImage target(back.size(), back.format());
  target.fill(0);
  DrawContext dc(&target);
  for (auto _ : state) {
    dc.bitblt(0, 0, back.width(), back.height(), back, 0, 0);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_CopyOfTheBuffer)->Arg(50)->Arg(100)->Arg(200)->Arg(-1)->Unit(benchmark::kMillisecond);

/// A plain memcpy of the buffer's bytes into a touched target.
void BM_MemcpyOfTheBuffer(benchmark::State &state) {
  Bench b(static_cast<int32_t>(state.range(0)));
  const QImage &back = b.canvas->Tools()->GetBackDC()->bitmap()->image();
  QImage target(back.size(), back.format());
  target.fill(0);
  for (auto _ : state) {
    std::memcpy(target.bits(), back.constBits(), static_cast<size_t>(back.sizeInBytes()));
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_MemcpyOfTheBuffer)->Arg(50)->Arg(100)->Arg(200)->Arg(-1)->Unit(benchmark::kMillisecond);

/// Hover changes between the middles of two blocks at 100 % and 200 %:
/// nothing drawn changes, so nothing is redrawn. The tick is 50 ms.
void BM_HoverChange(benchmark::State &state) {
  Bench b(static_cast<int32_t>(state.range(0)));
  const QPoint first = b.canvas->BlockPosition(10) + QPoint(3, 20);
  const QPoint second = b.canvas->BlockPosition(11) + QPoint(3, 20);
  bool flip = false;
  for (auto _ : state) {
    const QPoint at = flip ? first : second;
    flip = !flip;
    b.canvas->mouse(kMouseMove, 0, at.x(), at.y(), 0);
  }
  state.counters["redraws"] = b.canvas->Redraws();
}
BENCHMARK(BM_HoverChange)->Arg(100)->Arg(200)->Iterations(100)->Unit(benchmark::kMillisecond);

/// Hover changes between a wire and the page's background at 200 %: the
/// wire is drawn hot, so each is a full redraw.
void BM_HoverWire(benchmark::State &state) {
  Bench b(200);
  const DIBSect &pick = *b.canvas->PickBuffer();
  QPoint wire(-1, -1);
  for (int y = 0; y < std::min<int>(pick.height(), 800) && wire.x() < 0; ++y)
    for (int x = 0; x < std::min<int>(pick.width(), 1200); ++x)
      if ((b.canvas->PickBuffer()->pixel(x, y) & 7) == 2) {
        wire = {x, y};
        break;
      }
  if (wire.x() < 0) {
    state.SkipWithError("no wire in view");
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    const QPoint at = flip ? wire : QPoint(2, 2);
    flip = !flip;
    b.canvas->mouse(kMouseMove, 0, at.x(), at.y(), 0);
  }
  state.counters["redraws"] = b.canvas->Redraws();
}
BENCHMARK(BM_HoverWire)->Iterations(20)->Unit(benchmark::kMillisecond);

/// The repaint of a 1200 x 800 window at 200 %: what a scroll step costs
/// (the buffers stay, the window shows another part of them).
void BM_RepaintAt200(benchmark::State &state) {
  Bench b(200);
  QImage window(1200, 800, QImage::Format_RGB32);
  window.fill(0);
  DrawContext dc(&window);
  for (auto _ : state) {
    b.canvas->paint(dc);
    benchmark::DoNotOptimize(window.constBits());
  }
}
BENCHMARK(BM_RepaintAt200)->Unit(benchmark::kMillisecond);

/// The bytes of a pick buffer's pixels (its header holds the bits a pixel).
double PickBytes(const DIBSect &pick) {
  const int bits = pick.header()[28] | (pick.header()[29] << 8);
  return static_cast<double>(pick.width()) * static_cast<double>(pick.height()) * (bits / 8);
}

void BM_BufferBytesAt200(benchmark::State &state) {
  Bench b(200, 200000);
  for (auto _ : state)
    benchmark::DoNotOptimize(b.canvas->Tools());
  const int64_t w = b.canvas->Tools()->GetBackWidth(), h = b.canvas->Tools()->GetBackHeight();
  state.counters["width"] = static_cast<double>(w);
  state.counters["height"] = static_cast<double>(h);
  state.counters["back_bytes"] = static_cast<double>(w * h * 4);
  state.counters["pick_bytes"] = PickBytes(*b.canvas->PickBuffer());
}
BENCHMARK(BM_BufferBytesAt200)->Iterations(1);

// ---- the program of 200 blocks and 1,024 wires at 200 % ----

Bench Bench200() { return Bench(200, 100000, true); }

/// The first client point whose pick code is of the kind.
QPoint FirstOfKind(const DevProgqnImpl &canvas, uint32_t kind) {
  const DIBSect &pick = *canvas.PickBuffer();
  for (int y = 0; y < std::min<int>(pick.height(), 800); ++y)
    for (int x = 0; x < std::min<int>(pick.width(), 1200); ++x)
      if ((pick.pixel(x, y) & 7) == kind)
        return {x, y};
  return {-1, -1};
}

void CountWires(benchmark::State &state, const Bench &b) {
  state.counters["blocks"] = b.model->BlockCount();
  state.counters["wires"] = b.model->ConnectionCount();
  state.counters["redraws"] = b.canvas->Redraws();
}

/// One mouse move per iteration, to the two points in turn.
void MoveBetween(benchmark::State &state, const Bench &b, QPoint first, QPoint second) {
  bool flip = false;
  for (auto _ : state) {
    const QPoint at = flip ? first : second;
    flip = !flip;
    b.canvas->mouse(kMouseMove, 0, at.x(), at.y(), 0);
  }
  CountWires(state, b);
}

void BM_Program200_FullRedraw(benchmark::State &state) {
  Bench b = Bench200();
  for (auto _ : state)
    b.canvas->Redraw();
  state.counters["width"] = b.canvas->Tools()->GetBackWidth();
  state.counters["height"] = b.canvas->Tools()->GetBackHeight();
  CountWires(state, b);
}
BENCHMARK(BM_Program200_FullRedraw)->Unit(benchmark::kMillisecond);

/// Between the lower left quarters of two blocks: nothing drawn changes.
void BM_Program200_HoverBlock(benchmark::State &state) {
  Bench b = Bench200();
  const int w = b.canvas->BlockTools()->Width(kBlkAND);
  const QPoint first = b.canvas->BlockPosition(10) + QPoint(w / 4, w / 2 + 2);
  const QPoint second = b.canvas->BlockPosition(11) + QPoint(w / 4, w / 2 + 2);
  MoveBetween(state, b, first, second);
}
BENCHMARK(BM_Program200_HoverBlock)->Iterations(100)->Unit(benchmark::kMillisecond);

/// Onto a wire and off it to the page's background, alternately: each
/// event changes the hot wires.
void BM_Program200_HoverWireAndOff(benchmark::State &state) {
  Bench b = Bench200();
  const QPoint wire = FirstOfKind(*b.canvas, 2);
  if (wire.x() < 0) {
    state.SkipWithError("no wire in view");
    return;
  }
  MoveBetween(state, b, QPoint(2, 2), wire);
}
BENCHMARK(BM_Program200_HoverWireAndOff)->Iterations(40)->Unit(benchmark::kMillisecond);

/// A selected block dragged back and forth by 9 pixels, one step per event
/// (the press before the loop).
void BM_Program200_DragStep(benchmark::State &state) {
  Bench b = Bench200();
  const int w = b.canvas->BlockTools()->Width(kBlkAND);
  const QPoint at = b.canvas->BlockPosition(45) + QPoint(w / 4, w / 2 + 2);
  b.canvas->mouse(kMouseLeft, 1, at.x(), at.y(), kMkLButton);
  if (!b.canvas->Dragging()) {
    state.SkipWithError("no drag");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    const QPoint to = at + QPoint(9 * (step % 4 == 1 ? 1 : step % 4 == 3 ? -1 : 0) + 5, 7 * (step % 2) + 5);
    ++step;
    b.canvas->mouse(kMouseMove, 1, to.x(), to.y(), kMkLButton);
  }
  b.canvas->mouse(kMouseLeft, 0, at.x(), at.y(), 0);
  CountWires(state, b);
}
BENCHMARK(BM_Program200_DragStep)->Iterations(100)->Unit(benchmark::kMillisecond);

/// A scroll step: an arrow key (right, then left) and the repaint of a
/// 1200 × 800 window.
void BM_Program200_ScrollStep(benchmark::State &state) {
  Bench b = Bench200();
  QImage window(1200, 800, QImage::Format_RGB32);
  window.fill(0);
  DrawContext dc(&window);
  bool flip = false;
  for (auto _ : state) {
    b.canvas->key(flip ? 0x25 : 0x27, 1, 0);
    flip = !flip;
    b.canvas->Refresh();
    b.canvas->paint(dc);
    benchmark::DoNotOptimize(window.constBits());
  }
  CountWires(state, b);
  state.counters["scroll_x"] = b.canvas->ScrollX();
}
BENCHMARK(BM_Program200_ScrollStep)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_Program200_BufferBytes(benchmark::State &state) {
  Bench b = Bench200();
  for (auto _ : state)
    benchmark::DoNotOptimize(b.canvas->Tools());
  const int64_t w = b.canvas->Tools()->GetBackWidth(), h = b.canvas->Tools()->GetBackHeight();
  state.counters["back_bytes"] = static_cast<double>(w * h * 4);
  state.counters["pick_bytes"] = PickBytes(*b.canvas->PickBuffer());
}
BENCHMARK(BM_Program200_BufferBytes)->Iterations(1);

} // namespace
