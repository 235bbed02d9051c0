// History blob throughput: writing and reading a year of 1-minute records
// of 32 points, beside a plain memory copy of the same bytes.
#include "base/Blob.h"
#include "history/HistDataBlob.h"
#include "history/HistFile.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 32;
constexpr int kRecords = 365 * 24 * 60;

const HistFile &YearOfMinutes() {
  static std::unique_ptr<HistFile> history = [] {
    std::unique_ptr<MutableQNPointDefList> points(CreateMutableQNPointDefList());
    for (int i = 0; i < kPoints; ++i)
      points->Add(("Plant.COM1.5.P" + std::to_string(i)).c_str(), PointValueFormat());
    HistDeviceCord cord;
    cord.Set("Plant", "COM1", 5);
    std::unique_ptr<HistFile> h(CreateHistDataRAM(cord, *points));
    std::vector<HistValue> values(kPoints);
    for (int r = 0; r < kRecords; ++r) {
      for (int p = 0; p < kPoints; ++p)
        values[static_cast<size_t>(p)].Set(static_cast<float>(r % 1000) + p);
      h->AddRecord(HistTime::Empty().AddSeconds(60 * r), values.data());
    }
    h->EndAllSegments();
    return h;
  }();
  return *history;
}

const std::unique_ptr<Blob> &YearBlob() {
  static std::unique_ptr<Blob> blob(WriteHistDataBlob(YearOfMinutes()));
  return blob;
}

void BM_WriteHistDataBlob(benchmark::State &state) {
  const HistFile &h = YearOfMinutes();
  int64_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<Blob> blob(WriteHistDataBlob(h));
    benchmark::DoNotOptimize(blob->Data());
    bytes += blob->Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteHistDataBlob)->Unit(benchmark::kMillisecond);

void BM_ReadHistDataBlob(benchmark::State &state) {
  Blob *blob = YearBlob().get();
  int64_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<HistData> h(ReadHistDataBlob(blob));
    float sum = 0;
    for (int32_t s = 0; s < h->SegmentCount(); ++s)
      for (int32_t r = 0; r < h->RecordCount(s); ++r) {
        benchmark::DoNotOptimize(h->RecordTime(s, r));
        for (int32_t p = 0; p < kPoints; ++p)
          sum += h->RecordValue(s, r, p).value;
      }
    benchmark::DoNotOptimize(sum);
    bytes += blob->Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadHistDataBlob)->Unit(benchmark::kMillisecond);

void BM_MemoryCopySameBytes(benchmark::State &state) {
  Blob *blob = YearBlob().get();
  std::vector<uint8_t> copy(static_cast<size_t>(blob->Size()));
  for (auto _ : state) {
    std::memcpy(copy.data(), blob->Data(), copy.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blob->Size());
}
BENCHMARK(BM_MemoryCopySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
