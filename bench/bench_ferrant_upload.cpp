// The uploader's program upload of the largest image one upload takes (255
// pages, 16,320 bytes) to a device on a pty, the line paced at 19200 baud
// 8N1: the device answers each page after the time the request and its
// reply take on such a line. Two ways in one run: through the upload dialog,
// one page per tick (the ticks stepped at once, so the 50 ms of the real
// timer do not count), and the programmer sending the pages back to back.
// Beside them the line rate computed for the same bytes.
#include "base/TestPeer.h"
#include "compiler/HwProgBuf.h"
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantUpload.h"
#include "forms/testkit/FormHarness.h"
#include "net/ModbusCRC.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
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
constexpr double kBenchLineBytesPerSecond = 19200.0 / 10.0; // 8N1: 10 bits a byte
constexpr int kPageRequestFrame = 1 + 5 + 64 + 2;            // address, 70 6 page count length, data, CRC
constexpr int kPageReplyFrame = 1 + 2 + 2;                   // address, 70 'A', CRC

/// Answers every frame with the acknowledgement after the line time of the
/// request and the reply.
class PacedUploadDevice {
public:
  explicit PacedUploadDevice(const std::string &path) : end_(path) {
    if (end_.Ok())
      thread_ = std::thread([this] { Serve(); });
  }
  ~PacedUploadDevice() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  int pages() const { return pages_; }

private:
  void Serve() {
    using namespace std::chrono_literals;
    while (!stop_) {
      std::string got = end_.Read(2048, 200ms, 5);
      if (got.size() < 4)
        continue;
      std::vector<uint8_t> reply = {static_cast<uint8_t>(got[0]), 70, 'A'};
      if (got.size() >= 3 && static_cast<uint8_t>(got[2]) == 10) {
        // PreConfig: firmware 10, key 0x5A, no password.
        reply = {static_cast<uint8_t>(got[0]), 70, 'E', 0, 0x5A, 0, 0, 10};
        reply.insert(reply.end(), 8, 0xFF);
      } else {
        ++pages_;
      }
      const uint16_t crc = ModbusCRC16(reply.data(), static_cast<int>(reply.size()));
      reply.push_back(static_cast<uint8_t>(crc));
      reply.push_back(static_cast<uint8_t>(crc >> 8));
      const double seconds = (got.size() + reply.size()) / kBenchLineBytesPerSecond;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      end_.Write(std::string(reply.begin(), reply.end()));
    }
  }
  serialtest::RawEnd end_;
  std::atomic<bool> stop_{false};
  std::atomic<int> pages_{0};
  std::thread thread_;
};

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

void SetLineCounters(benchmark::State &state, int64_t uploads) {
  const double pages = static_cast<double>(uploads) * kBenchPages;
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["bytes_per_s"] = benchmark::Counter(pages * 64, benchmark::Counter::kIsRate);
  const double linePagesPerSecond = kBenchLineBytesPerSecond / (kPageRequestFrame + kPageReplyFrame);
  state.counters["line_pages_per_s"] = linePagesPerSecond;
  state.counters["line_bytes_per_s"] = linePagesPerSecond * 64;
}

void BM_UploadThroughTheDialog(benchmark::State &state) {
  serialtest::PtyPair pty;
  if (!pty.Ready()) {
    state.SkipWithError("socat is missing");
    return;
  }
  EnsureFormsApplication();
  TempFolder home;
  ScopedEnv data("QUILLON_HOME", home.Path());
  qnNet::SetTransactPause(0);
  SetCommPortPath("COM1", pty.A().c_str());
  PacedUploadDevice device(pty.B());
  FormHarness harness;
  auto *window = new FerrantMainForm(FerrantOem(), home / "Ferrant.dat");
  window->EnsureTransport();
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(window->current(), 1));
  RefHolder<HwProgBuf> image = BenchImage();
  programmer->SetProgram(*image);
  int64_t uploads = 0;
  for (auto _ : state) {
    const int before = device.pages();
    harness.answer(kFerrantProgFormDialog, [&](Form &dialog) {
      while (dialog.isopen()) {
        harness.tick();
        harness.settle();
      }
    });
    if (!RunProgForm(*window, *programmer)) {
      state.SkipWithError("upload failed");
      break;
    }
    harness.settle();
    if (device.pages() - before < kBenchPages)
      break;
    ++uploads;
  }
  SetLineCounters(state, uploads);
  window->close();
  harness.settle();
  SetCommPortPath("COM1", nullptr);
}

void BM_UploadBackToBack(benchmark::State &state) {
  serialtest::PtyPair pty;
  if (!pty.Ready()) {
    state.SkipWithError("socat is missing");
    return;
  }
  qnNet::SetTransactPause(0);
  SetCommPortPath("COM1", pty.A().c_str());
  PacedUploadDevice device(pty.B());
  std::unique_ptr<CommNet> net(CreateCommNet());
  net->Open("COM1", 19200, 500, 'N');
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(net.get(), 1));
  RefHolder<HwProgBuf> image = BenchImage();
  programmer->SetProgram(*image);
  int64_t uploads = 0;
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
  SetLineCounters(state, uploads);
  SetCommPortPath("COM1", nullptr);
}

BENCHMARK(BM_UploadThroughTheDialog)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UploadBackToBack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
