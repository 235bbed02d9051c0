// The hardware picture's cost of a resize beside what filling and copying a
// plain image of the same size costs, in one run: 100 resizes of the
// largest picture (the R4-32I, ten strips) growing up to 1920 x 1080, each
// rebuilt (tools, fonts, template, arrow glyphs), repainted into the back
// buffer and copied to the window; beside that, 100 images of the
// same sizes filled and copied. The ratio of the two is the figure.
// Headless (offscreen).
#include "blocks/AIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"
#include "nodepages/DevTmplqn.h"
#include "project/DeviceDef.h"

#include <benchmark/benchmark.h>

#include <QImage>

namespace {

constexpr int kResizes = 100;
constexpr int kPictureControl = 1047;
constexpr int kR432I = 13;

/// The size of step i of kResizes, growing to 1920 x 1080.
QSize StepSize(int i) { return {640 + (1920 - 640) * (i + 1) / kResizes, 360 + (1080 - 360) * (i + 1) / kResizes}; }

void BM_HardwarePicture100Resizes(benchmark::State &state) {
  EnsureFormsApplication();
  RegisterDevTmplqnFactory(kPictureControl);
  RefHolder<DeviceDef> device = CreateDeviceDef(kR432I, "Module", 5, 0);
  for (int channel = 5; channel < 13; ++channel)
    device->AddBlock(RefHolder<FncBlkDef>(channel % 2 ? static_cast<FncBlkDef *>(new AIFncBlkDef("ai", channel, 3855))
                                                      : new DIFncBlkDef("di", channel)));
  CctrlWidget widget;
  widget.create(kPictureControl);
  auto *picture = dynamic_cast<DevTmplqn *>(widget.control()->getcontrol(nullptr));
  picture->SetDevice(device.get());
  QImage window(1920, 1080, QImage::Format_RGB32);
  for (auto _ : state) {
    for (int i = 0; i < kResizes; ++i) {
      const QSize size = StepSize(i);
      widget.sendmessage(kWmSize, 0, static_cast<intptr_t>((size.height() << 16) | size.width()));
      picture->Refresh();
      DrawContext dc(&window);
      widget.control()->paint(dc);
    }
    benchmark::DoNotOptimize(window.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kResizes);
}
BENCHMARK(BM_HardwarePicture100Resizes)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Fill100PlainImagesAndCopyThem(benchmark::State &state) {
  EnsureFormsApplication();
  QImage window(1920, 1080, QImage::Format_RGB32);
  for (auto _ : state) {
    for (int i = 0; i < kResizes; ++i) {
      const QSize size = StepSize(i);
      QImage back(size, QImage::Format_RGB32);
      back.fill(0xFFF0F0F0u);
      DrawContext dc(&window);
      dc.bitblt(0, 0, size.width(), size.height(), back, 0, 0);
    }
    benchmark::DoNotOptimize(window.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kResizes);
}
BENCHMARK(BM_Fill100PlainImagesAndCopyThem)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
