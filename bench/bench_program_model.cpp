// The program editor model's growth with the size of a device program: its
// Rebuild and one round of the live-value worker (LivePositions,
// SetLiveValues, then a LiveValue per monitor, as the canvas asks) at 64,
// 256 and 512 blocks with two links each, beside one pass over the same
// links into a vector. All in one run, so the growth shows side by side.
#include "blocks/ANDFncBlkDef.h"
#include "progeditor/ProqnContents.h"
#include "project/DeviceDef.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A device of n AND blocks, block i reading blocks i - 1 and i - 2.
RefHolder<DeviceDef> ProgramOf(int n) {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "BENCH", 1, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  char name[16], a[16], b[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "G%d", i);
    std::snprintf(a, sizeof a, "G%d", (i + n - 1) % n);
    std::snprintf(b, sizeof b, "G%d", (i + n - 2) % n);
    auto *block = new ANDFncBlkDef(name);
    block->InputA = BlkInput(a, true, 0);
    block->InputB = BlkInput(b, true, 0);
    device->AddBlock(RefHolder<FncBlkDef>(block));
  }
  return device;
}

/// One monitor on every other wire.
void AddMonitors(ProqnContentsMgr &model) {
  for (int32_t i = 0; i < model.ConnectionCount(); i += 2)
    model.AddMonitor({model.Connection(i), 2, 0.5, 0});
}

void BM_Rebuild(benchmark::State &state) {
  RefHolder<DeviceDef> device = ProgramOf(static_cast<int>(state.range(0)));
  std::unique_ptr<ProqnContentsMgr> model = CreateProqnContents(device.get(), nullptr);
  AddMonitors(*model);
  for (auto _ : state) {
    model->Rebuild();
    benchmark::DoNotOptimize(model->ConnectionCount());
  }
  state.counters["wires"] = model->ConnectionCount();
  state.counters["monitors"] = static_cast<double>(model->Monitors().size());
}

void BM_LiveRound(benchmark::State &state) {
  RefHolder<DeviceDef> device = ProgramOf(static_cast<int>(state.range(0)));
  std::unique_ptr<ProqnContentsMgr> model = CreateProqnContents(device.get(), nullptr);
  AddMonitors(*model);
  std::vector<float> values;
  for (auto _ : state) {
    const std::vector<int32_t> positions = model->LivePositions();
    values.assign(positions.size(), 1.0f);
    model->SetLiveValues(static_cast<int32_t>(values.size()), values.data(), positions);
    float sum = 0;
    for (size_t m = 0; m + 1 < positions.size(); ++m)
      sum += model->LiveValue(positions[m]);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_LinksIntoVector(benchmark::State &state) {
  RefHolder<DeviceDef> device = ProgramOf(static_cast<int>(state.range(0)));
  std::vector<const char *> sources;
  for (auto _ : state) {
    sources.clear();
    for (int32_t i = 0; i < device->BlockCount(63); ++i)
      for (const RefHolder<InputLink> &link : device->GetBlock(i)->GetInputLinks())
        sources.push_back(link->SourceName);
    benchmark::DoNotOptimize(sources.data());
  }
}

} // namespace

BENCHMARK(BM_Rebuild)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(BM_LiveRound)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(BM_LinksIntoVector)->Arg(64)->Arg(256)->Arg(512);
