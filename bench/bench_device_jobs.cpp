// Device jobs: reading a full 128 KiB firmware image from Intel-hex text,
// the hex image's stream record written and read back (what the flash dialog
// and DevInitFlash do with it), and the job steps of a 255-page program
// upload and of a 1024-page flash on an in-process fake device without the
// 20 ms transaction pause: the cost of the jobs themselves, beside the line
// time that bounds them (at 19200 baud a 64-byte page frame with its
// acknowledgement takes about 45 ms, plus the 20 ms pause).
#include "base/AsyncProgressMonitor.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "compiler/HwProgBuf.h"
#include "runtime/CommRTDev.h"
#include "runtime/DevCommands.h"
#include "runtime/DeviceJobs.h"
#include "runtime/HexFileReader.h"
#include "runtime/QNDeviceFixtures_test.h"
#include "runtime/RTClock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The Intel-hex text of a full image: 16 data bytes a line, a type-04
/// record at each 64 KiB.
std::string FullImageText() {
  std::string text;
  char line[64];
  for (int address = 0; address < HexFileReader::kImageSize; address += 16) {
    if (address % 0x10000 == 0) {
      const int upper = address >> 16;
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, (0x100 - ((6 + upper) & 0xFF)) & 0xFF);
      text += line;
    }
    unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::string data;
    for (int i = 0; i < 16; ++i) {
      const unsigned b = (address + i * 7) & 0xFF;
      sum += b;
      std::snprintf(line, sizeof line, "%02X", b);
      data += line;
    }
    std::snprintf(line, sizeof line, ":10%04X00", address & 0xFFFF);
    text += line + data;
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

void BM_HexReadFullImage(benchmark::State &state) {
  const std::string text = FullImageText();
  for (auto _ : state) {
    std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromText(text.data(), text.size(), "full.hex"));
    if (!reader->IsValid(nullptr) || reader->PageCount() != 1024)
      state.SkipWithError("the image did not read");
    benchmark::DoNotOptimize(reader->PageData(1023));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HexReadFullImage)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> FullImageRecord(const HexFileReader &reader) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(HexFileReader::kRecordBodySize + kRecordHeaderSize));
  {
    pStreamWriter writer(stream.get(), 0, 0);
    reader.Write(writer);
  }
  return {stream->Data(), stream->Data() + stream->Size()};
}

void BM_HexRecordRoundTrip(benchmark::State &state) {
  const std::string text = FullImageText();
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromText(text.data(), text.size(), "full.hex"));
  for (auto _ : state) {
    const std::vector<uint8_t> record = FullImageRecord(*reader);
    pStreamReader back(record.data(), static_cast<int32_t>(record.size()));
    std::unique_ptr<HexFileReader> rebuilt(CreateHexFileReaderFromStream(back));
    benchmark::DoNotOptimize(rebuilt->PageData(0));
  }
}
BENCHMARK(BM_HexRecordRoundTrip)->Unit(benchmark::kMicrosecond);

class CountingProgress final : public AsyncProgressMonitor {
public:
  void Progress(int32_t, int32_t) override {}
  void Error(const char *, int32_t, int32_t) override { ended = failed = true; }
  void Done() override { ended = true; }
  bool ended = false;
  bool failed = false;
};

/// Steps a queued job until its end, pass after pass.
int64_t RunJob(CommScanStep &step, qnNet &net, CountingProgress &progress) {
  int64_t steps = 0;
  while (!progress.ended) {
    while (step.Step(net))
      ++steps;
    ++steps;
  }
  return steps;
}

void BM_UploadJob255Pages(benchmark::State &state) {
  qnNet::SetTransactPause(0);
  qntest::FakeQnNet net;
  net.device.Always(kSubProgramPage, qntest::Ack());
  net.device.Always(kSubIdentScan, qntest::CmdReply('C', qntest::Bytes(58, 0)));
  std::vector<uint8_t> bytes(255 * 64, 0x5A);
  RefHolder<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  std::unique_ptr<DeviceJobQueue> jobs(CreateDeviceJobQueue(nullptr, nullptr));
  for (auto _ : state) {
    CountingProgress progress;
    jobs->InitUpload(1, &progress, *image);
    RunJob(jobs->UploadStep(), net, progress);
    if (progress.failed)
      state.SkipWithError("the upload failed");
    state.PauseTiming();
    net.device.Reset();
    net.device.Always(kSubProgramPage, qntest::Ack());
    net.device.Always(kSubIdentScan, qntest::CmdReply('C', qntest::Bytes(58, 0)));
    state.ResumeTiming();
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 255,
                                                 benchmark::Counter::kIsRate);
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
}
BENCHMARK(BM_UploadJob255Pages)->Unit(benchmark::kMillisecond);

/// A run-time clock whose waits end at once (the erase wait of a flash).
class InstantClock final : public RTClock {
public:
  InstantClock() { SetRTClock(this); }
  ~InstantClock() override { SetRTClock(nullptr); }
  int64_t UtcNow() override { return 133000000000000000; }
  int64_t LocalNow() override { return 133000000000000000; }
  int64_t Milliseconds() override { return 0; }
  bool Wait(const std::function<bool(int32_t)> &, int32_t) override { return false; }
};

void BM_FlashJob1024Pages(benchmark::State &state) {
  qnNet::SetTransactPause(0);
  InstantClock clock;
  const std::string text = FullImageText();
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromText(text.data(), text.size(), "full.hex"));
  const std::vector<uint8_t> record = FullImageRecord(*reader);
  qntest::FakeQnNet net;
  const auto answer = [&net] {
    net.device.Reset();
    net.device.Always(kSubSetIspMode, qntest::Ack());
    net.device.Always(qntest::kFunctionKey + 6, qntest::Reply({6, 0, 16, 0, 0}));
    net.device.Always(qntest::kFunctionKey + 16, qntest::Reply({16, 0, 0, 0, 128}));
  };
  answer();
  std::unique_ptr<DeviceJobQueue> jobs(CreateDeviceJobQueue(nullptr, nullptr));
  for (auto _ : state) {
    CountingProgress progress;
    jobs->InitFlash(1, &progress, record.data(), static_cast<int32_t>(record.size()));
    RunJob(jobs->FlashStep(), net, progress);
    if (progress.failed)
      state.SkipWithError("the flash failed");
    state.PauseTiming();
    answer();
    state.ResumeTiming();
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024,
                                                 benchmark::Counter::kIsRate);
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
}
BENCHMARK(BM_FlashJob1024Pages)->Unit(benchmark::kMillisecond);

} // namespace
