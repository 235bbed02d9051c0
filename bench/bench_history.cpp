// History blob throughput: writing and reading a year of 1-minute records
// of 32 points, beside a plain memory copy of the same bytes; writing a blob
// through a stack of views (time window, averaging, point subset) beside
// writing its source directly; joining two 50 MB blobs beside copying their
// bytes; and the parameter history's refresh of a moving one-hour window
// over 20 devices by extension, beside a full re-read of the same window.
#include "base/Blob.h"
#include "history/HistDataBlob.h"
#include "history/HistDataConcat.h"
#include "history/HistDataViews.h"
#include "history/HistFile.h"
#include "history/HistTestData_test.h"
#include "history/ParmHistDataMgr.h"
#include "history/ParmHistFixtures_test.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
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

// ---- views and joining ----

/// 100 points of records 10 s apart in one segment, computed on demand.
class SyntheticHistData final : public HistData {
public:
  SyntheticHistData(int points, int records, int firstRecord = 0)
      : defs_(CreateMutableQNPointDefList()), names_(defs_.get()), records_(records), first_(firstRecord) {
    for (int i = 0; i < points; ++i)
      defs_->Add(("Plant.COM1.5.P" + std::to_string(i)).c_str(), PointValueFormat());
    cord_.Set("Plant", "COM1", 5);
  }
  const HistDeviceCord *Device() const override { return &cord_; }
  const NameList *PointNames() const override { return &names_; }
  const QNPointDefList *PointDefs() const override { return defs_.get(); }
  int32_t SegmentCount() const override { return 1; }
  int32_t RecordCount(int32_t) const override { return records_; }
  HistTime RecordTime(int32_t, int32_t rec) const override { return HistTime::Empty().AddSeconds(10 * (first_ + rec)); }
  HistValue RecordValue(int32_t, int32_t rec, int32_t point) const override {
    HistValue v;
    v.Set(static_cast<float>((first_ + rec) % 1000 + point));
    return v;
  }

private:
  HistDeviceCord cord_;
  std::unique_ptr<MutableQNPointDefList> defs_;
  QNPointDefListNameListImpl names_;
  int32_t records_, first_;
};

constexpr int kViewPoints = 100;
constexpr int kViewRecords = 100000;

/// The source of the view stack: a blob of 100 points x 100,000 records,
/// read in place.
const HistData &ViewSource() {
  static std::unique_ptr<Blob> blob(WriteHistDataBlob(SyntheticHistData(kViewPoints, kViewRecords)));
  static std::unique_ptr<HistData> history(ReadHistDataBlob(blob.get()));
  return *history;
}

void BM_WriteSourceBlobDirectly(benchmark::State &state) {
  const HistData &source = ViewSource();
  int64_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<Blob> blob(WriteHistDataBlob(source));
    benchmark::DoNotOptimize(blob->Data());
    bytes += blob->Size();
  }
  state.SetBytesProcessed(bytes);
  state.counters["records"] = kViewRecords;
}
BENCHMARK(BM_WriteSourceBlobDirectly)->Unit(benchmark::kMillisecond);

// Every source record but the first is read once: the window leaves out
// record 0 (so the time view cuts instead of forwarding), the
// averaging takes blocks of 6 and the point subset keeps every other point.
// Bytes processed count the source's bytes, as for the direct write.
void BM_WriteBlobThroughTimeDtPointsViews(benchmark::State &state) {
  const HistData &source = ViewSource();
  std::vector<int32_t> indexes;
  for (int32_t p = 0; p < kViewPoints; p += 2)
    indexes.push_back(p);
  const HistTimeInterval window(source.TimeInterval().Start().AddSeconds(1), source.TimeInterval().End());
  const int64_t sourceBytes = HistDataBlobSize(source);
  int64_t written = 0;
  for (auto _ : state) {
    RefHolder<HistData> time(CreateHistDataTime(&source, window));
    RefHolder<HistData> dt(CreateHistDataDT(time, 60));
    std::unique_ptr<HistData> points(CreateHistDataPoints(dt, indexes));
    std::unique_ptr<Blob> blob(WriteHistDataBlob(*points));
    benchmark::DoNotOptimize(blob->Data());
    written += blob->Size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sourceBytes);
  state.counters["written_bytes_per_iteration"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteBlobThroughTimeDtPointsViews)->Unit(benchmark::kMillisecond);

/// Two blobs of about 50 MB each (100 points, 41,400 records): the newer
/// starts three quarters into the older, on one of its records.
struct CombinePair {
  std::unique_ptr<Blob> older, newer;
  CombinePair() {
    constexpr int records = 41400;
    older.reset(WriteHistDataBlob(SyntheticHistData(kViewPoints, records)));
    newer.reset(WriteHistDataBlob(SyntheticHistData(kViewPoints, records, records * 3 / 4)));
  }
  int64_t Bytes() const { return int64_t{older->Size()} + newer->Size(); }
};

const CombinePair &Pair() {
  static CombinePair pair;
  return pair;
}

void BM_CombineHistDataBlobs(benchmark::State &state) {
  const CombinePair &pair = Pair();
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Blob *older = CreateBlobCopy(pair.older.get());
    Blob *newer = CreateBlobCopy(pair.newer.get());
    state.ResumeTiming();
    std::unique_ptr<Blob> result(CombineHistDataBlobs(older, newer));
    benchmark::DoNotOptimize(result->Data());
    written += result->Size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pair.Bytes());
  state.counters["result_bytes"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CombineHistDataBlobs)->Unit(benchmark::kMillisecond);

void BM_CopyBothBlobsBytes(benchmark::State &state) {
  const CombinePair &pair = Pair();
  std::vector<uint8_t> copy(static_cast<size_t>(pair.Bytes()));
  for (auto _ : state) {
    std::memcpy(copy.data(), pair.older->Data(), static_cast<size_t>(pair.older->Size()));
    std::memcpy(copy.data() + pair.older->Size(), pair.newer->Data(), static_cast<size_t>(pair.newer->Size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pair.Bytes());
}
BENCHMARK(BM_CopyBothBlobsBytes)->Unit(benchmark::kMillisecond);

// Parameter history: 20 devices of 4 points, recorded every second. Each
// refresh moves the one-hour window on by 10 s, as a trend graph following
// the present does; the source serves what is asked, and the figures say
// how many records each refresh read.

constexpr int kParmDevices = 20;
constexpr int kParmPoints = 4;
constexpr int32_t kParmWindow = 3600;
constexpr int32_t kParmStep = 10;

/// Serves the generated history of any device and counts the records read.
class CountingHistSource final : public HistDataSource {
public:
  HistData *GetHistory(HistDeviceCord device, HistTime start, HistTime end, int32_t dt, NameList *names,
                       const char **) override {
    std::unique_ptr<VectorHistData> data = histtest::GeneratedHistory(device, start, end, dt, names);
    records.fetch_add(data->TotalRecordCount(), std::memory_order_relaxed);
    return data.release();
  }
  std::atomic<int64_t> records{0};
};

std::vector<Cord> ParmBenchPoints() {
  std::vector<Cord> points;
  for (int d = 0; d < kParmDevices; ++d)
    for (int p = 0; p < kParmPoints; ++p) {
      char name[16];
      std::snprintf(name, sizeof name, "P%d", p);
      Cord cord;
      cord.Set("Plant", "COM1", d + 1, name);
      points.push_back(cord);
    }
  return points;
}

void ParmScan(ParmHistDataMgr &mgr, int32_t startSeconds) {
  std::atomic<bool> ready{false};
  mgr.RequestScan(histtest::At(startSeconds), histtest::At(startSeconds + kParmWindow), &ready);
  while (!ready.load(std::memory_order_acquire))
    std::this_thread::yield();
}

/// reselect: every refresh selects again, which makes every device read its
/// whole window anew.
void MovingWindow(benchmark::State &state, bool reselect) {
  const std::vector<Cord> points = ParmBenchPoints();
  CountingHistSource source;
  std::unique_ptr<ParmHistDataMgr> mgr(CreateParmHistDataMgr(&source, points));
  mgr->Select(points);
  int32_t start = 0;
  ParmScan(*mgr, start);
  source.records = 0;
  for (auto _ : state) {
    start += kParmStep;
    if (reselect)
      mgr->Select(points);
    ParmScan(*mgr, start);
  }
  state.counters["records/refresh"] =
      benchmark::Counter(static_cast<double>(source.records.load()) / static_cast<double>(state.iterations()));
}

void BM_ParmHistMovingWindowExtend(benchmark::State &state) { MovingWindow(state, false); }
BENCHMARK(BM_ParmHistMovingWindowExtend)->Unit(benchmark::kMicrosecond);

void BM_ParmHistMovingWindowFullRead(benchmark::State &state) { MovingWindow(state, true); }
BENCHMARK(BM_ParmHistMovingWindowFullRead)->Unit(benchmark::kMicrosecond);

} // namespace
