// Simulated device: passes of a 512-block device of default blocks (each
// block stores its value in the value array), counted as block steps per
// second, beside a plain loop writing the same 512 floats. The device runs
// without a history recorder, as in a test build; the difference is the
// cost of the block objects and the pass's bookkeeping.
#include "base/RecordFiles.h"
#include "blocks/AVFncBlkDef.h"
#include "defs/Cord.h"
#include "project/DeviceDef.h"
#include "simulator/DevSimRT.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSimBenchBlocks = 512;

void BM_SimPass512Blocks(benchmark::State &state) {
  // The device's values file goes to a folder of the benchmark's own.
  char folder[] = "/tmp/bench_simulator_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("QUILLON_HOME", folder, 1);
  RefHolder<DeviceDef> definition = CreateDeviceDef(0, "Bench", 9, 0);
  while (definition->BlockCount(63) > 0)
    definition->RemoveBlock(0);
  for (int i = 0; i < kSimBenchBlocks; ++i)
    definition->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("AV" + std::to_string(i)).c_str())));
  Cord comm;
  comm.Set("Bench", "Sim", 0, nullptr);
  std::unique_ptr<DevSimRT> device(CreateDevSimRT(*definition, nullptr, comm, 1.0));
  for (auto _ : state)
    device->Run(true);
  state.SetItemsProcessed(state.iterations() * kSimBenchBlocks);
  state.counters["block_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSimBenchBlocks, benchmark::Counter::kIsRate);
  DeleteRecFile(device->GetNVName().c_str(), nullptr);
  device.reset();
  std::string command = std::string("rm -rf '") + folder + "'";
  (void)std::system(command.c_str());
}
BENCHMARK(BM_SimPass512Blocks);

void BM_PlainLoop512Floats(benchmark::State &state) {
  std::vector<float> outputs(kSimBenchBlocks, 1.5f);
  std::vector<float> values(kSimBenchBlocks, -1e37f);
  for (auto _ : state) {
    for (int i = 0; i < kSimBenchBlocks; ++i)
      values[static_cast<size_t>(i)] = outputs[static_cast<size_t>(i)];
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSimBenchBlocks);
  state.counters["block_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSimBenchBlocks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop512Floats);

} // namespace
