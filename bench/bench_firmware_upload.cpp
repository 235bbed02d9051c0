// The over-the-air upload of a 1,000,000-byte ESP32 application image to
// the stand-in controller in its factory firmware (246 frames of 4084
// bytes, with the uploader's 10 ms pause after each), beside the same 246
// messages of 4084 bytes sent through the same multi-frame channel to the
// stand-in's echo mode, each waiting for its echo, in the same run.
#include "BenchKit.h"
#include "esp32/FirmwareFile.h"
#include "esp32/FirmwareFixtures_test.h"
#include "esp32/FirmwareUpload.h"
#include "esp32/KelvarFake_test.h"
#include "net/UDPMulti.h"
#include "net/voUdp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kImageBytes = 1000000;

void BM_FirmwareUploadToFactory(benchmark::State &state) {
  TempFolder folder;
  const std::string path = folder / "kelvar_app.bin";
  fwtest::WriteBytes(path, fwtest::AppImage(kImageBytes, "kelvar", "1.0"));
  FakeEsp32 fake("--running KELVAR-FACTORY");
  const char *error = nullptr;
  std::unique_ptr<KelvarIntf> intf(ConnectToFake(fake.Port(), ""));
  if (!fake.Port() || !intf || !intf->GetEsp32AliveStatus(&error)) {
    state.SkipWithError("no stand-in controller");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<ESPFirmwareUploadUtill> upload(CreateESPFirmwareUpload(path.c_str(), intf.get()));
    if (!upload->Upload(nullptr, &error)) {
      state.SkipWithError(error);
      break;
    }
  }
  state.counters["frames"] = 246;
  state.counters["bytes/s"] =
      benchmark::Counter(double(state.iterations()) * 1003680.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirmwareUploadToFactory)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameEchoes(benchmark::State &state) {
  FakeEsp32 fake("--echo");
  const char *error = nullptr;
  std::unique_ptr<voUdp> channel(CreateUDPMulti(CreatevoUdp(0, &error), 1, 2, "QN:Echo"));
  ArrivalCounter waiter(std::chrono::seconds(10));
  channel->SetReceiver(&waiter);
  const std::vector<uint8_t> message(4084, 0x5A);
  int64_t sent = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < 246; ++frame) {
      channel->SendTo(message.data(), static_cast<int32_t>(message.size()), "127.0.0.1", fake.Port(), &error);
      if (!waiter.WaitFor(++sent)) {
        state.SkipWithError("no echo");
        break;
      }
    }
  }
  channel->SetReceiver(nullptr);
  state.counters["messages"] = 246;
  state.counters["bytes/s"] = benchmark::Counter(double(state.iterations()) * 246 * 4084, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameEchoes)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
