// A synthetic project of 50 controllers, 4 comms each, 32 devices per comm
// and 40 blocks per device: saving it to memory and loading it back beside a
// plain copy of the same bytes, and look-ups of blocks by address.
#include "base/RefHolder.h"
#include "blocks/AVFncBlkDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"

#include <benchmark/benchmark.h>

#include <cstring>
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
    }
  }
};

Synthetic &Project() {
  static Synthetic synthetic;
  return synthetic;
}

void BM_ProjectSaveToMemory(benchmark::State &state) {
  Synthetic &s = Project();
  for (auto _ : state) {
    uint8_t *data = nullptr;
    int32_t length = 0;
    s.project->SaveToMemory(&data, &length);
    benchmark::DoNotOptimize(data);
    delete[] data;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
  state.counters["image_MB"] = static_cast<double>(s.image.size()) / 1e6;
}
BENCHMARK(BM_ProjectSaveToMemory)->Unit(benchmark::kMillisecond);

void BM_ProjectLoadFromMemory(benchmark::State &state) {
  Synthetic &s = Project();
  RefHolder<ProjectMgr> target(CreateProjectMgr());
  for (auto _ : state) {
    const char *error = nullptr;
    const bool ok = target->LoadFromMemory(s.image.data(), static_cast<int32_t>(s.image.size()), &error);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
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
