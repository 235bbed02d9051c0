// A synthetic project of 50 controllers, 4 comms each, 32 devices per comm
// and 40 blocks per device: saving it to memory (into a new array, and into
// a stream kept from one save to the next) and loading it back, each
// reported as a ratio to a plain copy of the same bytes timed in the same
// run, the memory a save takes at its peak, and look-ups by address of
// blocks, devices, comms and controllers.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "blocks/AVFncBlkDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kControllers = 50;
constexpr int kComms = 4;
constexpr int kDevices = 32;
constexpr int kBlocks = 40;

struct Synthetic {
  RefHolder<ProjectMgr> project;
  std::vector<uint8_t> image;
  CordList blocks;
  CordList devices;
  CordList comms;
  CordList controllers;

  Synthetic() : project(CreateProjectMgr()) {
    for (int c = 0; c < kControllers; ++c) {
      RefHolder<ControllerDef> controller =
          CreateControllerDef(kControllerNetwork, false, ("Controller" + std::to_string(c)).c_str());
      for (int m = 0; m < kComms; ++m) {
        RefHolder<CommDef> comm = CreateCommDef(m, false, ("comm" + std::to_string(m)).c_str());
        for (int d = 1; d <= kDevices; ++d) {
          RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", d, 0);
          for (int b = 0; b < kBlocks; ++b)
            device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("AV" + std::to_string(b)).c_str())));
          comm->InsertDevice(device, -1);
        }
        controller->InsertComm(comm, -1);
      }
      project->AddController(controller);
    }
    uint8_t *data = nullptr;
    int32_t length = 0;
    project->SaveToMemory(&data, &length);
    image.assign(data, data + length);
    delete[] data;

    std::mt19937 random(7);
    for (int i = 0; i < 4096; ++i) {
      Cord cord;
      const std::string controller = "Controller" + std::to_string(random() % kControllers);
      const std::string comm = "comm" + std::to_string(random() % kComms);
      const std::string block = "AV" + std::to_string(random() % kBlocks);
      cord.Set(controller.c_str(), comm.c_str(), static_cast<int32_t>(1 + random() % kDevices), block.c_str());
      blocks.push_back(cord);
      devices.push_back(Cord::Truncate(cord, kDefDevice));
      comms.push_back(Cord::Truncate(cord, kDefComm));
      controllers.push_back(Cord::Truncate(cord, kDefController));
    }
  }
};

Synthetic &Project() {
  static Synthetic synthetic;
  return synthetic;
}

// The calling thread's processor time in seconds, page faults included: on
// a machine shared with other work it is steadier than the clock on the wall.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds per plain copy of the image (the best of a few), timed where the
// benchmark that compares with it runs.
double CopySeconds(const std::vector<uint8_t> &image) {
  std::vector<uint8_t> copy(image.size());
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    const double start = CpuSeconds();
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::ClobberMemory();
    best = std::min(best, CpuSeconds() - start);
  }
  return best;
}

// A figure from /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when unknown.
int64_t StatusBytes(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::atoll(line.c_str() + key.size()) * 1024;
  return 0;
}

// Bytes the process holds at the peak of fn beyond what it held before.
int64_t PeakGrowth(const std::function<void()> &fn) {
  { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the high-water mark
  const int64_t before = StatusBytes("VmRSS");
  fn();
  const int64_t peak = StatusBytes("VmHWM");
  return peak > before ? peak - before : 0;
}

// Figures of a pass over the image, in processor time: MB/s and the ratio
// to a plain copy.
void ReportRate(benchmark::State &state, double seconds, size_t bytes, double copySeconds) {
  const double perPass = seconds / static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(bytes) / perPass / 1e6;
  state.counters["vs_copy"] = copySeconds / perPass;
}

void BM_ProjectSaveToMemory(benchmark::State &state) {
  Synthetic &s = Project();
  const double copy = CopySeconds(s.image);
  double seconds = 0;
  for (auto _ : state) {
    uint8_t *data = nullptr;
    int32_t length = 0;
    const double start = CpuSeconds();
    s.project->SaveToMemory(&data, &length);
    seconds += CpuSeconds() - start;
    benchmark::DoNotOptimize(data);
    delete[] data;
  }
  ReportRate(state, seconds, s.image.size(), copy);
  state.counters["image_MB"] = static_cast<double>(s.image.size()) / 1e6;
  const int64_t peak = PeakGrowth([&] {
    uint8_t *data = nullptr;
    int32_t length = 0;
    s.project->SaveToMemory(&data, &length);
    delete[] data;
  });
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_vs_image"] = static_cast<double>(peak) / static_cast<double>(s.image.size());
}
BENCHMARK(BM_ProjectSaveToMemory)->Unit(benchmark::kMillisecond);

// Saving again and again into one stream, as a caller that keeps its
// stream does: the block is the stream's from the first save on. The peak
// is that of the first save, the stream's block included.
void BM_ProjectSaveToStream(benchmark::State &state) {
  Synthetic &s = Project();
  RefHolder<bStreamPlus> stream;
  const int64_t peak = PeakGrowth([&] {
    stream = RefHolder<bStreamPlus>(CreatebStreamPlus(4096));
    s.project->SaveToStream(stream.get());
  });
  const double copy = CopySeconds(s.image);
  double seconds = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    const bool ok = s.project->SaveToStream(stream.get());
    seconds += CpuSeconds() - start;
    benchmark::DoNotOptimize(ok);
  }
  ReportRate(state, seconds, s.image.size(), copy);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_vs_image"] = static_cast<double>(peak) / static_cast<double>(s.image.size());
}
BENCHMARK(BM_ProjectSaveToStream)->Unit(benchmark::kMillisecond);

void BM_ProjectLoadFromMemory(benchmark::State &state) {
  Synthetic &s = Project();
  RefHolder<ProjectMgr> target(CreateProjectMgr());
  const char *error = nullptr;
  // The first two loads grow the heap for the trees (replacing a tree holds
  // two at once); the passes measured replace one loaded tree with the
  // next, as reopening does.
  for (int i = 0; i < 2; ++i)
    target->LoadFromMemory(s.image.data(), static_cast<int32_t>(s.image.size()), &error);
  const double copy = CopySeconds(s.image);
  double seconds = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    const bool ok = target->LoadFromMemory(s.image.data(), static_cast<int32_t>(s.image.size()), &error);
    seconds += CpuSeconds() - start;
    benchmark::DoNotOptimize(ok);
  }
  ReportRate(state, seconds, s.image.size(), copy);
}
BENCHMARK(BM_ProjectLoadFromMemory)->Unit(benchmark::kMillisecond);

// The floor for both: copying the same bytes once.
void BM_ProjectPlainCopy(benchmark::State &state) {
  Synthetic &s = Project();
  std::vector<uint8_t> copy(s.image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), s.image.data(), s.image.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
}
BENCHMARK(BM_ProjectPlainCopy)->Unit(benchmark::kMillisecond);

// Look-ups of the definitions at one level (4 blocks, 3 devices, 2 comms,
// 1 controllers) by address.
void BM_ProjectDefByCord(benchmark::State &state) {
  Synthetic &s = Project();
  const CordList *lists[] = {nullptr, &s.controllers, &s.comms, &s.devices, &s.blocks};
  const CordList &cords = *lists[state.range(0)];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.project->GetDefByCord(cords[i]));
    i = (i + 1) % cords.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectDefByCord)->DenseRange(1, 4);

void BM_ProjectBlockByCord(benchmark::State &state) {
  Synthetic &s = Project();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.project->GetBlockByCord(s.blocks[i]));
    i = (i + 1) % s.blocks.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectBlockByCord);

} // namespace
