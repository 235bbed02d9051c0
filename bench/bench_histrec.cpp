// History recorder: AddData of 100 devices x 256 points plus one record tick
// on the manual run-time clock, beside a plain copy of the same floats; and
// GetHistData of 8 hours of one device (its four views and the blob),
// beside WriteHistDataBlob of the same history unviewed.
#include "base/Blob.h"
#include "history/HistDataBlob.h"
#include "history/HistDeviceCord.h"
#include "history/HistFile.h"
#include "history/HistTime.h"
#include "project/QNPointDefList.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDevices = 100;
constexpr int kPoints = 256;
// This is a whole number of days past kEmpty, so the start time can never equal the value that
// stands for an empty time.
constexpr int64_t kStartTime = HistTime::kEmpty + int64_t{9497} * HistTime::kTicksPerDay;

// The names run from Plant.COM1.DEV.AV0 to AV255. The list is filled through its mutable
// interface, and release() then hands the same object to the read-only owner, so it is deleted
// once.
std::unique_ptr<QNPointDefList> BenchPoints() {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  for (int i = 0; i < kPoints; ++i)
    list->Add(("Plant.COM1.DEV.AV" + std::to_string(i)).c_str(), PointValueFormat{});
  return std::unique_ptr<QNPointDefList>(list.release());
}

HistDeviceCord BenchKey(int device) {
  HistDeviceCord key;
  key.Set("Plant", "COM1", device);
  return key;
}

void BM_RecorderAddDataAndTick(benchmark::State &state) {
  ManualRTClock clock(true, kStartTime);
  std::unique_ptr<HistRecorderRT> recorder(CreateHistRecorderRT());
  clock.WaitForWaitsBegun(0);
  const auto points = BenchPoints();
  std::vector<HistDeviceCord> keys;
  for (int d = 0; d < kDevices; ++d) {
    keys.push_back(BenchKey(d + 1));
    recorder->AddDevFile(nullptr, keys.back(), *points, d + 1);
  }
  recorder->Start(1, 1);
  std::vector<float> values(kPoints, 21.5f);
  for (auto _ : state) {
    // Every device gets its values before the clock moves, so the tick that follows covers all
    // 100. One iteration is therefore 100 x 256 = 25,600 items, the count the plain copy also
    // reports.
    for (const HistDeviceCord &key : keys)
      recorder->AddData(key, values.data());
    clock.Step(1000);
  }
  state.SetItemsProcessed(state.iterations() * kDevices * kPoints);
  // Locals die in reverse order, so without this reset the points and keys would be gone before
  // the recorder. Here it ends while they and the clock still exist.
  recorder.reset();
}
BENCHMARK(BM_RecorderAddDataAndTick)->Unit(benchmark::kMicrosecond);

void BM_PlainCopyOfTheSameFloats(benchmark::State &state) {
  std::vector<float> values(kPoints, 21.5f);
  std::vector<float> into(static_cast<size_t>(kDevices) * kPoints);
  for (auto _ : state) {
    for (int d = 0; d < kDevices; ++d)
      std::memcpy(into.data() + static_cast<size_t>(d) * kPoints, values.data(), sizeof(float) * kPoints);
    // These two calls make the copied bytes count as observed; otherwise the compiler could drop
    // the copies.
    benchmark::DoNotOptimize(into.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDevices * kPoints);
}
BENCHMARK(BM_PlainCopyOfTheSameFloats)->Unit(benchmark::kMicrosecond);

// One device recorded every 10 s for 8 hours.
struct EightHours {
  // The clock is declared first so that it exists before the recorder is created and is destroyed
  // after it.
  ManualRTClock clock{true, kStartTime};
  std::unique_ptr<HistRecorderRT> recorder;
  HistTimeInterval window;
  EightHours() {
    recorder.reset(CreateHistRecorderRT());
    clock.WaitForWaitsBegun(0);
    const auto points = BenchPoints();
    recorder->AddDevFile(nullptr, BenchKey(1), *points, 1);
    recorder->Start(10, 1);
    std::vector<float> values(kPoints, 0.0f);
    // An hour holds 360 steps of 10 s, so this makes 2,880 records. The clock steps in
    // milliseconds: 10000 matches the 10 given to Start.
    for (int r = 0; r < 8 * 360; ++r) {
      for (int p = 0; p < kPoints; ++p)
        values[static_cast<size_t>(p)] = static_cast<float>(r + p);
      recorder->AddData(BenchKey(1), values.data());
      clock.Step(10000);
    }
    // After 2,880 steps the clock stands 28,800 s past kStartTime, so the window spans exactly the
    // recorded eight hours.
    window = HistTimeInterval(HistTime(kStartTime), HistTime(clock.UtcNow()));
  }
};

void BM_GetHistDataEightHours(benchmark::State &state) {
  // The history is built before the timed loop, so recording it does not count.
  EightHours hours;
  int64_t bytes = 0;
  for (auto _ : state) {
    // A fresh copy for each call keeps hours.window the same for every iteration, whatever the
    // call does to its argument.
    HistTimeInterval window = hours.window;
    std::unique_ptr<Blob> blob(hours.recorder->GetHistData(BenchKey(1), window, 10, nullptr));
    bytes += blob->Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GetHistDataEightHours)->Unit(benchmark::kMillisecond);

void BM_WriteHistDataBlobUnviewed(benchmark::State &state) {
  // The same records written straight into an in-memory history.
  const auto points = BenchPoints();
  std::unique_ptr<HistFile> history(CreateHistDataRAM(BenchKey(1), *points));
  std::vector<HistValue> values(kPoints);
  for (int r = 0; r < 8 * 360; ++r) {
    for (int p = 0; p < kPoints; ++p)
      values[static_cast<size_t>(p)].Set(static_cast<float>(r + p));
    // Counting from r + 1 puts the first record 10 s after the start and the last, r = 2879, at
    // 28,800 s, the end of the window in EightHours. The int64_t factor keeps the product in 64
    // bits.
    history->AddRecord(HistTime(kStartTime + int64_t{r + 1} * 10 * HistTime::kTicksPerSecond), values.data());
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<Blob> blob(WriteHistDataBlob(*history));
    bytes += blob->Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteHistDataBlobUnviewed)->Unit(benchmark::kMillisecond);

} // namespace
