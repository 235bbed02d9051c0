// The web viewer's data manager beside the run-time calls it makes: a values
// request of 1024 points of four controllers on run times that answer at
// once, as a new list and as the shared list a page polls, beside the same
// DevGetVs calls made straight in a loop; a history
// answer of 10 points over one day at 60 s built into the answer buffer and
// written as record 103, beside copying the same number of bytes; and values
// requests on run times of fixed latency (1 and 20 ms), which cost
// ceil(n / 10) calls per controller.
#include "base/Blob.h"
#include "base/bStream.h"
#include "defs/Cord.h"
#include "history/HistDataBlob.h"
#include "history/HistFile.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/ProjectMgr.h"
#include "webviewer/VSDataMgr.h"
#include "webviewer/VSDataRecords.h"
#include "webviewer/VSFixtures_test.h"
#include "webviewer/VSHistDataStreamer.h"
#include "webviewer/VSRT.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kControllers[] = {"North", "South", "East", "West"};

/// Answers every read at once (after its latency), counting the calls.
class QuickRunTime final : public ControllerRTDummy {
public:
  static inline std::atomic<int64_t> calls{0};
  static inline std::chrono::microseconds latency{0};

  StatusResult DevGetVs(const std::vector<Cord> &blocks, float *values) override {
    calls.fetch_add(1, std::memory_order_relaxed);
    if (latency.count() > 0)
      std::this_thread::sleep_for(latency);
    for (size_t k = 0; k < blocks.size(); ++k)
      values[k] = static_cast<float>(blocks[k].GetDevAddr());
    return kResultOK;
  }
};

/// The open project: the four controllers, each on a QuickRunTime.
class QuickProject {
public:
  QuickProject() {
    ControllerRTFactories table;
    table.CreateControllerRTLocal = [](ControllerDef &, int32_t) -> ControllerRT * { return new QuickRunTime; };
    SetControllerRTFactories(table);
    theProjectMgr.reset(CreateProjectMgr());
    for (const char *name : kControllers)
      theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, name));
  }
  ~QuickProject() {
    theProjectMgr.reset();
    SetControllerRTFactories({});
  }
};

/// n points spread evenly over the first controllers count controllers.
std::vector<QNPointDef> Points(int n, int controllers) {
  std::vector<QNPointDef> points(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    char device[16], name[16];
    std::snprintf(device, sizeof device, "%d", 1 + i / 40);
    std::snprintf(name, sizeof name, "P%d", i);
    points[static_cast<size_t>(i)].Set(kControllers[i % controllers], "COM1", device, name);
  }
  return points;
}

void BM_GetValues1024(benchmark::State &state) {
  QuickProject project;
  QuickRunTime::latency = {};
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  std::unique_ptr<VSDataMgr> data(CreateVSDataMgr(readers.get(), nullptr));
  const std::vector<QNPointDef> points = Points(1024, 4);
  QuickRunTime::calls = 0;
  for (auto _ : state) {
    VSDataRsp *rsp = data->GetValues(points);
    benchmark::DoNotOptimize(rsp->Data());
  }
  state.counters["calls"] = benchmark::Counter(static_cast<double>(QuickRunTime::calls), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_GetValues1024);

// The same request as a page polls it: one shared list, whose grouping and
// run-time addresses the manager keeps from the first call on.
void BM_GetSharedValues1024(benchmark::State &state) {
  QuickProject project;
  QuickRunTime::latency = {};
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  std::unique_ptr<VSDataMgr> data(CreateVSDataMgr(readers.get(), nullptr));
  const auto points = std::make_shared<const std::vector<QNPointDef>>(Points(1024, 4));
  QuickRunTime::calls = 0;
  for (auto _ : state) {
    VSDataRsp *rsp = data->GetSharedValues(points);
    benchmark::DoNotOptimize(rsp->Data());
  }
  state.counters["calls"] = benchmark::Counter(static_cast<double>(QuickRunTime::calls), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_GetSharedValues1024);

/// The same run-time calls without the data manager: the point Cords built
/// once, then 26 DevGetVs batches per controller.
void BM_DevGetVsDirect1024(benchmark::State &state) {
  QuickProject project;
  QuickRunTime::latency = {};
  std::vector<std::vector<Cord>> batches;
  std::vector<ControllerRT *> runTimes;
  const std::vector<QNPointDef> points = Points(1024, 4);
  for (int c = 0; c < 4; ++c) {
    Cord cord;
    cord.SetControllerName(kControllers[c]);
    ControllerRT *rt = theProjectMgr->GetControllerRT(cord);
    std::vector<Cord> batch;
    for (size_t k = static_cast<size_t>(c); k < points.size(); k += 4) {
      batch.push_back(VSPointCord(points[k]));
      if (batch.size() == kVSReadBatch || k + 4 >= points.size()) {
        batches.push_back(batch);
        runTimes.push_back(rt);
        batch.clear();
      }
    }
  }
  float values[1024];
  QuickRunTime::calls = 0;
  for (auto _ : state) {
    float *at = values;
    for (size_t b = 0; b < batches.size(); ++b) {
      (void)runTimes[b]->DevGetVs(batches[b], at);
      at += batches[b].size();
    }
    benchmark::DoNotOptimize(values);
  }
  state.counters["calls"] = benchmark::Counter(static_cast<double>(QuickRunTime::calls), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DevGetVsDirect1024);

/// Values requests of n points (args: n, controllers, latency in ms) on run
/// times that take the latency per call; "calls" is the calls per request.
void BM_GetValuesLatency(benchmark::State &state) {
  QuickProject project;
  const int n = static_cast<int>(state.range(0));
  const int controllers = static_cast<int>(state.range(1));
  QuickRunTime::latency = std::chrono::milliseconds(state.range(2));
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  std::unique_ptr<VSDataMgr> data(CreateVSDataMgr(readers.get(), nullptr));
  const std::vector<QNPointDef> points = Points(n, controllers);
  QuickRunTime::calls = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(data->GetValues(points)->Data());
  int64_t expected = 0;
  for (int c = 0; c < controllers; ++c)
    expected += ((n + controllers - 1 - c) / controllers + kVSReadBatch - 1) / kVSReadBatch;
  state.counters["calls"] = benchmark::Counter(static_cast<double>(QuickRunTime::calls), benchmark::Counter::kAvgIterations);
  state.counters["ceil_n_10"] = static_cast<double>(expected);
  QuickRunTime::latency = {};
}
BENCHMARK(BM_GetValuesLatency)
    ->Args({10, 1, 1})
    ->Args({100, 1, 1})
    ->Args({1024, 4, 1})
    ->Args({10, 1, 20})
    ->Args({100, 1, 20})
    ->Args({1024, 4, 20})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string PointName(int p) {
  char name[16];
  std::snprintf(name, sizeof name, "P%d", p);
  return name;
}

/// One day of 60 s records of 10 points on one device.
const std::string &DayBlob() {
  static const std::string bytes = [] {
    std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
    for (int p = 0; p < 10; ++p)
      list->Add(PointName(p).c_str(), PointValueFormat{});
    HistDeviceCord cord;
    cord.Set("North", "COM1", 1);
    std::unique_ptr<HistFile> h(CreateHistDataRAM(cord, *list));
    std::vector<HistValue> values(10);
    for (int r = 0; r < 1440; ++r) {
      for (int p = 0; p < 10; ++p)
        values[static_cast<size_t>(p)].Set(static_cast<float>(r + p));
      h->AddRecord(HistTime::Empty().AddSeconds(60 * r), values.data());
    }
    h->EndAllSegments();
    std::unique_ptr<Blob> blob(WriteHistDataBlob(*h));
    return std::string(reinterpret_cast<const char *>(blob->Data()), static_cast<size_t>(blob->Size()));
  }();
  return bytes;
}

std::vector<QNPointDef> DayPoints() {
  std::vector<QNPointDef> points(10);
  for (int p = 0; p < 10; ++p)
    points[static_cast<size_t>(p)].Set("North", "COM1", "1", PointName(p).c_str());
  return points;
}

/// The history answer built and written as record 103, as the response
/// thread writes it from its copy of the buffer.
void BM_HistAnswer10PointsOneDay(benchmark::State &state) {
  vstest::ScriptedReaders readers;
  readers.bytes = DayBlob();
  std::unique_ptr<VSDataMgr> data(CreateVSDataMgr(&readers, nullptr));
  const std::vector<QNPointDef> points = DayPoints();
  std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(4096));
  std::vector<uint8_t> copy;
  int64_t bytes = 0;
  for (auto _ : state) {
    VSDataRsp *rsp = data->GetHist(points, 0, 864000000000, 1440);
    copy.assign(rsp->Data(), rsp->Data() + rsp->Size());
    std::unique_ptr<VSHistDataReader> reader(CreateVSHistDataReader(copy.data(), static_cast<int32_t>(copy.size())));
    out->Clear();
    WriteHistResponse(out.get(), *reader);
    bytes = out->Size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_HistAnswer10PointsOneDay);

/// Copying the answer's bytes twice (into the buffer and out to the record),
/// as the floor of any answer of that size.
void BM_HistAnswerCopyFloor(benchmark::State &state) {
  const size_t size = 10 * 1440 * 20 + 12 + 4 + 10 * 8;
  std::vector<uint8_t> source(size, 1), middle(size), target(size);
  for (auto _ : state) {
    std::memcpy(middle.data(), source.data(), size);
    std::memcpy(target.data(), middle.data(), size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_HistAnswerCopyFloor);

} // namespace
