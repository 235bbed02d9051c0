// The uploader's program upload of the largest image one upload takes (255
// pages, 16,320 bytes) to a device on a pty paced at 19,200 and 115,200 baud
// 8N1 (BenchPacedLine.h). Two ways in one run: through the upload dialog,
// one page per tick (the ticks stepped at once, so the 50 ms of the real
// timer do not count), and the programmer sending the pages back to back;
// both without the pause before each transaction. Beside them the line's
// limit for the same exchanges: the characters of request and reply, the
// device's 2 ms turnaround and the RTU frame gap after the reply.
#include "BenchPacedLine.h"
#include "base/TestPeer.h"
#include "compiler/HwProgBuf.h"
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantUpload.h"
#include "forms/testkit/FormHarness.h"
#include "net/ModbusCRC.h"
#include "net/SerialPorts.h"
#include "runtime/CommNet.h"
#include "runtime/QNProgrammer.h"
#include "runtime/qnNet.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBenchPages = 255;
constexpr int kBenchImageSize = kBenchPages * 64;
constexpr int kPageRequestFrame = 1 + 5 + 64 + 2;            // address, 70 6 page count length, data, CRC
constexpr int kPageReplyFrame = 1 + 2 + 2;                   // address, 70 'A', CRC

/// Acknowledges every page; answers PreConfig with firmware 10, key 0x5A and
/// no password.
std::vector<uint8_t> UploadAnswer(const std::string &got) {
  if (got.size() >= 3 && static_cast<uint8_t>(got[2]) == 10) {
    std::vector<uint8_t> reply = {static_cast<uint8_t>(got[0]), 70, 'E', 0, 0x5A, 0, 0, 10};
    reply.insert(reply.end(), 8, 0xFF);
    return reply;
  }
  return {static_cast<uint8_t>(got[0]), 70, 'A'};
}

/// A version 10 image of 16,320 bytes without a password.
RefHolder<HwProgBuf> BenchImage() {
  std::vector<uint8_t> image(kBenchImageSize);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 13);
  image[2] = 30;
  image[3] = 0;
  image[23] = 10;
  image[24] = 10;
  for (int i = 0; i < 8; ++i)
    image[82 + i] = 0xFF;
  return RefHolder<HwProgBuf>(CreateHwProgBufFromBytes(image.data(), static_cast<int32_t>(image.size())));
}

void SetLineCounters(benchmark::State &state, int64_t uploads, double seconds) {
  const double pages = static_cast<double>(uploads) * kBenchPages;
  const double pagesPerSecond = seconds > 0 ? pages / seconds : 0;
  const double linePagesPerSecond =
      1.0 / PacedLineDevice::LineSeconds(static_cast<int>(state.range(0)), kPageRequestFrame, kPageReplyFrame, 0);
  state.counters["pages_per_s"] = pagesPerSecond;
  state.counters["line_pages_per_s"] = linePagesPerSecond;
  state.counters["of_line"] = pagesPerSecond / linePagesPerSecond;
}

void BM_UploadThroughTheDialog(benchmark::State &state) {
  const int baud = static_cast<int>(state.range(0));
  PacedLineDevice device(baud, UploadAnswer);
  if (!device.Ok()) {
    state.SkipWithError("no pty");
    return;
  }
  EnsureFormsApplication();
  TempFolder home;
  ScopedEnv data("QUILLON_HOME", home.Path());
  qnNet::SetTransactPause(0);
  SetCommPortPath("COM1", device.Path().c_str());
  FormHarness harness;
  auto *window = new FerrantMainForm(FerrantOem(), home / "Ferrant.dat");
  window->settings().comm->GetPortSettings()->GetSerial()->SetBaudRate(baud);
  window->EnsureTransport();
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(window->current(), 1));
  RefHolder<HwProgBuf> image = BenchImage();
  programmer->SetProgram(*image);
  int64_t uploads = 0;
  double seconds = 0;
  for (auto _ : state) {
    const int before = device.answered();
    const auto start = std::chrono::steady_clock::now();
    harness.answer(kFerrantProgFormDialog, [&](Form &dialog) {
      while (dialog.isopen())
        harness.tick(); // one timer tick, then what it queued is delivered
    });
    if (!RunProgForm(*window, *programmer)) {
      state.SkipWithError("upload failed");
      break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    harness.settle();
    if (device.answered() - before < kBenchPages)
      break;
    ++uploads;
  }
  SetLineCounters(state, uploads, seconds);
  window->close();
  harness.settle();
  SetCommPortPath("COM1", nullptr);
}

void BM_UploadBackToBack(benchmark::State &state) {
  const int baud = static_cast<int>(state.range(0));
  PacedLineDevice device(baud, UploadAnswer);
  if (!device.Ok()) {
    state.SkipWithError("no pty");
    return;
  }
  qnNet::SetTransactPause(0);
  SetCommPortPath("COM1", device.Path().c_str());
  std::unique_ptr<CommNet> net(CreateCommNet());
  net->Open("COM1", baud, 500, 'N');
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(net.get(), 1));
  RefHolder<HwProgBuf> image = BenchImage();
  programmer->SetProgram(*image);
  int64_t uploads = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int page = 0; page < kBenchPages; ++page) {
      const char *error = nullptr;
      if (!programmer->SendPage(page, &error)) {
        state.SkipWithError(error ? error : "page failed");
        break;
      }
    }
    ++uploads;
  }
  SetLineCounters(state, uploads, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  SetCommPortPath("COM1", nullptr);
}

BENCHMARK(BM_UploadThroughTheDialog)->Arg(19200)->Arg(115200)->ArgName("baud")->Unit(benchmark::kMillisecond)
    ->Iterations(1)->UseRealTime();
BENCHMARK(BM_UploadBackToBack)->Arg(19200)->Arg(115200)->ArgName("baud")->Unit(benchmark::kMillisecond)
    ->Iterations(1)->UseRealTime();

} // namespace
