// Simulated device: passes of a 512-block device of default blocks (each
// block stores its value in the value array), counted as block steps per
// second, beside a plain loop writing the same 512 floats. The device runs
// without a history recorder, as in a test build; the difference is the
// cost of the block objects and the pass's bookkeeping.
//
// The same for a device of mixed blocks (gates, delays, PID loops, formulas,
// tables, thermostats, counters fed by value blocks), beside a plain loop
// computing the like over the same array; and one formula of 20 operations
// run by the formula interpreter, beside the same expression compiled.
#include "base/RecordFiles.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "compiler/FxCompiler.h"
#include "compiler/FxPgDef.h"
#include "defs/Cord.h"
#include "project/DeviceDef.h"
#include "simulator/DevSimRT.h"
#include "simulator/FXSimBlk.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSimBenchBlocks = 512;

// Passes of a simulated device whose blocks fill adds, counted as block
// steps; its values file goes to a folder of the benchmark's own. Before
// every 16th pass, between (when given) may set values, untimed.
void RunDevicePasses(benchmark::State &state, const std::function<void(DeviceDef &)> &fill,
                     const std::function<void(DevSimRT &, int64_t pass)> &between = {}) {
  char folder[] = "/tmp/bench_simulator_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("QUILLON_HOME", folder, 1);
  RefHolder<DeviceDef> definition = CreateDeviceDef(0, "Bench", 9, 0);
  while (definition->BlockCount(63) > 0)
    definition->RemoveBlock(0);
  fill(*definition);
  Cord comm;
  comm.Set("Bench", "Sim", 0, nullptr);
  std::unique_ptr<DevSimRT> device(CreateDevSimRT(*definition, nullptr, comm, 1.0));
  int64_t pass = 0;
  for (auto _ : state) {
    if (between && pass % 16 == 0) {
      state.PauseTiming();
      between(*device, pass);
      state.ResumeTiming();
    }
    device->Run(true);
    ++pass;
  }
  state.SetItemsProcessed(state.iterations() * kSimBenchBlocks);
  state.counters["block_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSimBenchBlocks, benchmark::Counter::kIsRate);
  DeleteRecFile(device->GetNVName().c_str(), nullptr);
  device.reset();
  std::string command = std::string("rm -rf '") + folder + "'";
  (void)std::system(command.c_str());
}

void BM_SimPass512Blocks(benchmark::State &state) {
  RunDevicePasses(state, [](DeviceDef &definition) {
    for (int i = 0; i < kSimBenchBlocks; ++i)
      definition.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("AV" + std::to_string(i)).c_str())));
  });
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

// Eight blocks per source value, 64 sources: 512 blocks.
constexpr int kSimBenchGroups = kSimBenchBlocks / 8;

// "<prefix><g>" (snprintf: g++ 12 warns wrongly on a string sum here).
std::string GroupName(char prefix, int g) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%d", prefix, g);
  return name;
}

void AddMixedGroup(DeviceDef &device, int g) {
  const std::string source = GroupName('S', g);
  device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(source.c_str())));
  auto *gate = new ANDFncBlkDef(GroupName('G', g).c_str());
  gate->InputA = BlkInput(source.c_str(), true, 0);
  gate->InputB = BlkInput::Constant(1);
  device.AddBlock(RefHolder<FncBlkDef>(gate));
  auto *delay = new DLYFncBlkDef(GroupName('D', g).c_str());
  delay->Input = BlkInput(source.c_str(), true, 0);
  device.AddBlock(RefHolder<FncBlkDef>(delay));
  auto *pid = new PIDFncBlkDef(GroupName('P', g).c_str());
  pid->PV = BlkInput(source.c_str(), true, 0);
  pid->SetPoint = BlkInput::Constant(20);
  device.AddBlock(RefHolder<FncBlkDef>(pid));
  auto *formula = new FXFncBlkDef(GroupName('F', g).c_str());
  formula->SetFormula((source + " * 2 + 1 > 3").c_str());
  device.AddBlock(RefHolder<FncBlkDef>(formula));
  auto *table = new TBLFncBlkDef(GroupName('T', g).c_str());
  table->Input = source.c_str();
  table->Points.Points = {{0, 0}, {10, 100}, {20, 150}, {30, 300}};
  device.AddBlock(RefHolder<FncBlkDef>(table));
  auto *thermostat = new TSTFncBlkDef(GroupName('H', g).c_str());
  thermostat->Input = BlkInput(source.c_str(), true, 0);
  thermostat->SetPoint = BlkInput::Constant(20);
  device.AddBlock(RefHolder<FncBlkDef>(thermostat));
  auto *counter = new CTRFncBlkDef(GroupName('C', g).c_str());
  counter->Count = GroupName('G', g).c_str();
  device.AddBlock(RefHolder<FncBlkDef>(counter));
}

void BM_SimPass512MixedBlocks(benchmark::State &state) {
  RunDevicePasses(
      state,
      [](DeviceDef &definition) {
        for (int g = 0; g < kSimBenchGroups; ++g)
          AddMixedGroup(definition, g);
      },
      // The sources step through 0 to 40, so the gates, counters and
      // thermostats switch.
      [](DevSimRT &device, int64_t pass) {
        for (int g = 0; g < kSimBenchGroups; ++g) {
          Cord cord;
          cord.Set("Bench", "Sim", 9, GroupName('S', g).c_str());
          cord.DeviceStamps() = DefStamps(0, -1);
          (void)device.SetV(cord, static_cast<float>((pass / 16 + g) % 40));
        }
      });
}
BENCHMARK(BM_SimPass512MixedBlocks);

// The like of each mixed group as plain code over one array: the gate, the
// delay's output, a proportional term, the formula, the table, the
// thermostat and the counter, each writing its own entry.
void BM_PlainLoop512Mixed(benchmark::State &state) {
  std::vector<float> values(kSimBenchBlocks, 0.0f);
  std::vector<uint8_t> lastGate(kSimBenchGroups, 0);
  const float xs[4] = {0, 10, 20, 30};
  const float ys[4] = {0, 100, 150, 300};
  int64_t pass = 0;
  for (auto _ : state) {
    for (int g = 0; g < kSimBenchGroups; ++g) {
      float *v = &values[static_cast<size_t>(g) * 8];
      if (pass % 16 == 0)
        v[0] = static_cast<float>((pass / 16 + g) % 40);
      const float s = v[0];
      v[1] = (s != 0.0f) ? 1.0f : 0.0f;
      v[2] = v[1];
      v[3] = std::fmin(std::fmax((20.0f - s) * 1.0f, 0.0f), 100.0f);
      v[4] = s * 2.0f + 1.0f > 3.0f ? 1.0f : 0.0f;
      float t = ys[3];
      if (s <= xs[0])
        t = ys[0];
      else
        for (int i = 1; i < 4; ++i)
          if (xs[i] >= s) {
            t = ys[i - 1] + (s - xs[i - 1]) * (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
            break;
          }
      v[5] = t;
      v[6] = s - 20.0f >= 0.0f ? 1.0f : 0.0f;
      const uint8_t gate = v[1] != 0.0f;
      if (gate && !lastGate[static_cast<size_t>(g)])
        v[7] += 1.0f;
      lastGate[static_cast<size_t>(g)] = gate;
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
    ++pass;
  }
  state.SetItemsProcessed(state.iterations() * kSimBenchBlocks);
  state.counters["block_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSimBenchBlocks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop512Mixed);

// 20 operations: 13 operators, 7 functions.
constexpr const char kBenchFormula[] =
    "(A + B) * (C - A) / (B + 1) + sin(A) * cos(B) - sqrt(C + 4) + min(A, B) * max(B, C) - pow(A, 2) + exp(B)";

float CompiledFormula(float a, float b, float c) {
  return (a + b) * (c - a) / (b + 1.0f) +
         static_cast<float>(std::sin(static_cast<double>(a))) * static_cast<float>(std::cos(static_cast<double>(b))) -
         static_cast<float>(std::sqrt(static_cast<double>(c + 4.0f))) + (b > a ? a : b) * (b > c ? b : c) -
         static_cast<float>(std::pow(static_cast<double>(a), 2.0)) +
         static_cast<float>(std::exp(static_cast<double>(b)));
}

void BM_Formula20Operations(benchmark::State &state) {
  RefHolder<DeviceDef> definition = CreateDeviceDef(0, "Bench", 9, 0);
  while (definition->BlockCount(63) > 0)
    definition->RemoveBlock(0);
  for (const char *name : {"A", "B", "C"})
    definition->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
  auto *formula = new FXFncBlkDef("X");
  formula->SetFormula(kBenchFormula);
  definition->AddBlock(RefHolder<FncBlkDef>(formula));
  std::unique_ptr<RtSimBlk> block(CreateFXSimBlk(*definition, definition->FindBlockIndex("X")));
  std::vector<float> values(4, 0.0f);
  values[static_cast<size_t>(definition->FindBlockIndex("A"))] = 1.5f;
  values[static_cast<size_t>(definition->FindBlockIndex("B"))] = 2.5f;
  values[static_cast<size_t>(definition->FindBlockIndex("C"))] = 3.5f;
  for (auto _ : state) {
    block->Execute(values);
    benchmark::DoNotOptimize(values.data());
  }
  FxPgDef program;
  std::unique_ptr<FxCompiler> compiler(CreateFxCompiler(kBenchFormula));
  compiler->Compile(program, nullptr);
  state.counters["instructions"] = program.InstrCount() - 1; // without the final result
  state.counters["result"] = block->GetValue();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Formula20Operations);

void BM_Formula20OperationsCompiled(benchmark::State &state) {
  std::vector<float> in = {1.5f, 2.5f, 3.5f};
  float result = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.data());
    benchmark::ClobberMemory();
    result = CompiledFormula(in[0], in[1], in[2]);
    benchmark::DoNotOptimize(result);
  }
  state.counters["result"] = result;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Formula20OperationsCompiled);

} // namespace
