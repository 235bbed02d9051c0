// Print Program to a PDF file, as the main window does it (a Qt printer at
// its high resolution writing an A4 page, the diagram in the rectangle of
// the printable area), for a program of 13 blocks and one of 200 blocks with
// 1,024 wires; each print starts with the painter set of the canvas's scale
// in the cache, as after editing. Beside it the plain work it stands on:
// one A4 PDF page of as many framed and named boxes drawn straight through
// a QPainter, and as many lines as the program has wires. Each reports the
// bytes of the file. Headless (offscreen).
#include "BenchPrograms.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/BlkDrawingTools.h"
#include "progeditor/ProgramPrinter.h"
#include "progeditor/ProqnContents.h"
#include "project/DeviceDef.h"
#include "shell/ProgramPrint.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

RefHolder<DeviceDef> EmptyDevice() {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "AHU1", 5, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  return device;
}

/// An air handler of 13 blocks: four analog and two digital inputs, two
/// analog and one digital output, a PID loop, a formula, an AND and an OR.
RefHolder<DeviceDef> ProgramOf13() {
  RefHolder<DeviceDef> device = EmptyDevice();
  const auto add = [&](FncBlkDef *block) { device->AddBlock(RefHolder<FncBlkDef>(block)); };
  const char *inputs[] = {"Supply", "Return", "Outside", "Mixed"};
  for (int32_t i = 0; i < 4; ++i) {
    auto *ai = new AIFncBlkDef(inputs[i], i);
    ai->Row = i;
    add(ai);
  }
  auto *fan = new DIFncBlkDef("FanOn", 4);
  fan->Row = 4;
  add(fan);
  auto *alarm = new DIFncBlkDef("Freeze", 5);
  alarm->Row = 5;
  add(alarm);
  auto *pid = new PIDFncBlkDef("Loop");
  pid->SetPosition(20000, 8000);
  add(pid);
  auto *fx = new FXFncBlkDef("Reset");
  fx->SetFormula("Outside*0.5+Return");
  fx->SetPosition(40000, 8000);
  add(fx);
  auto *both = new ANDFncBlkDef("Run");
  both->InputA = BlkInput("FanOn", true, 0);
  both->InputB = BlkInput("Freeze", true, 0);
  both->SetPosition(20000, 24000);
  add(both);
  auto *either = new ORFncBlkDef("Alarm");
  either->InputA = BlkInput("Run", true, 0);
  either->InputB = BlkInput("Freeze", true, 0);
  either->SetPosition(40000, 24000);
  add(either);
  auto *valve = new AOFncBlkDef("Valve", 0);
  valve->Source = "Loop";
  valve->Row = 0;
  add(valve);
  auto *damper = new AOFncBlkDef("Damper", 1);
  damper->Source = "Reset";
  damper->Row = 1;
  add(damper);
  auto *horn = new DOFncBlkDef("Horn", 2);
  horn->Source = "Alarm";
  horn->Row = 2;
  add(horn);
  return device;
}

RefHolder<DeviceDef> ProgramOf(int64_t blocks) { return blocks == 13 ? ProgramOf13() : ProgramOf200(); }

/// Puts the painter set of the canvas's 100 % scale into the cache, as the
/// program page leaves it.
void CanvasScaleInCache() {
  std::unique_ptr<SizedDrawingTools> tools(CreateSizedDrawingTools(nullptr, 0, 0, 1.0));
  CreateBlkDrawingTools(*tools);
}

void BM_PrintProgramToPdf(benchmark::State &state) {
  EnsureFormsApplication();
  RefHolder<DeviceDef> device = ProgramOf(state.range(0));
  std::unique_ptr<ProqnContentsMgr> contents = CreateProqnContents(device.get(), nullptr);
  contents->SetPageWidth(100000);
  QTemporaryDir folder;
  const QString pdf = folder.filePath("program.pdf");
  for (auto _ : state) {
    state.PauseTiming();
    CanvasScaleInCache();
    state.ResumeTiming();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setPageSize(QPageSize(QPageSize::A4));
    std::unique_ptr<ProgramPrintTarget> target = NewQPrinterTarget(std::move(printer));
    std::string error;
    if (!target->StartDocument(kProgramPrintDocName, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const QRect rect = ProgramPrintRect(target->PrintableSize());
    DrawContext &dc = target->StartPage();
    const bool drawn = PrintProgramPage(dc, rect, "AHU1(05)", *contents);
    target->EndPage();
    if (!target->EndDocument(error) || !drawn) {
      state.SkipWithError(drawn ? error.c_str() : "not drawn");
      return;
    }
  }
  state.counters["blocks"] = contents->BlockCount();
  state.counters["wires"] = contents->ConnectionCount();
  state.counters["pdf_bytes"] = static_cast<double>(QFileInfo(pdf).size());
}
BENCHMARK(BM_PrintProgramToPdf)->Arg(13)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The floor: an A4 PDF page of as many framed, named boxes and as many
/// lines, drawn straight through the painter.
void BM_PlainPdfPage(benchmark::State &state) {
  EnsureFormsApplication();
  RefHolder<DeviceDef> device = ProgramOf(state.range(0));
  std::unique_ptr<ProqnContentsMgr> contents = CreateProqnContents(device.get(), nullptr);
  const int32_t boxes = contents->BlockCount(), lines = contents->ConnectionCount();
  QTemporaryDir folder;
  const QString pdf = folder.filePath("plain.pdf");
  for (auto _ : state) {
    QPdfWriter writer(pdf);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
    QPainter painter(&writer);
    const int32_t w = writer.width(), cell = w / 22;
    for (int32_t i = 0; i < boxes; ++i) {
      const QRect box((i % 20) * cell + cell, (i / 20) * cell + cell, cell * 3 / 4, cell * 3 / 4);
      painter.fillRect(box, QColor(40, 60, 200));
      painter.drawRect(box);
      painter.drawText(box, Qt::AlignCenter, QStringLiteral("G%1").arg(i));
    }
    for (int32_t i = 0; i < lines; ++i)
      painter.drawLine((i * 37) % w, (i * 53) % w, (i * 71) % w, (i * 29) % w);
    painter.end();
  }
  state.counters["pdf_bytes"] = static_cast<double>(QFileInfo(pdf).size());
}
BENCHMARK(BM_PlainPdfPage)->Arg(13)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
