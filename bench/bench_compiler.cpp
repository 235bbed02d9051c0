// Compiling the devices of a busy comm: 32 devices of 200 blocks each, every
// device reading 20 points of the others by name and holding a SCAN block
// that polls the whole comm. Each build compiles every device it reads once
// more, address-only, to learn where it keeps its values; the figures show
// the cost of one device's compile (what the device page and the upload
// precheck pay on the GUI thread) and of the whole comm. The same comm of
// ESP32-family devices is compiled with and without its remote reads in one
// run: the ratio of the two is the cost of the look-ups.
#include "base/RefHolder.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// prefix followed by n, as names of test objects.
std::string Numbered(const char *prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

constexpr int kDevices = 32;
constexpr int kValues = 179;
constexpr int kReads = 20;

struct BusyComm {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
  CommDef *comm = nullptr;

  /// Devices of the model; without remote reads the read blocks name no
  /// device (address 0), so every device has the same 200 blocks.
  explicit BusyComm(int32_t model = 16, bool remoteReads = true) {
    RefHolder<CommDef> holder = CreateCommDef(0, false, "field");
    controller->InsertComm(holder, -1);
    comm = holder.get();
    for (int d = 0; d < kDevices; ++d) {
      RefHolder<DeviceDef> device = CreateDeviceDef(model, Numbered("Dev", d).c_str(), d + 1, 0);
      while (device->BlockCount(63) > 0)
        device->RemoveBlock(0);
      for (int v = 0; v < kValues; ++v)
        device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(Numbered("V", v).c_str())));
      for (int r = 0; r < kReads; ++r) {
        auto *rv = new RAVFncBlkDef(Numbered("R", r).c_str());
        std::strcpy(rv->Source.Comm, "field");
        rv->Source.DevAddr = remoteReads ? (d + 1 + r) % kDevices + 1 : 0;
        rv->Source.Name = Numbered("V", r * 7 % kValues).c_str();
        device->AddBlock(RefHolder<FncBlkDef>(rv));
      }
      device->AddBlock(RefHolder<FncBlkDef>(new SCANFncBlkDef("Scan")));
      comm->InsertDevice(device, -1);
    }
  }
};

void BM_CompileOneDevice(benchmark::State &state) {
  BusyComm plant;
  DeviceDef *device = plant.comm->GetDevice(0);
  for (auto _ : state) {
    std::unique_ptr<qnHwProg> program(CompileDeviceProgram("bench", device, 0, nullptr, "", false));
    benchmark::DoNotOptimize(program->Data());
  }
  state.counters["blocks"] = device->BlockCount(63);
}
BENCHMARK(BM_CompileOneDevice)->Unit(benchmark::kMillisecond);

// Compiles every device of the comm once per iteration.
void CompileEveryDevice(benchmark::State &state, const BusyComm &plant) {
  for (auto _ : state) {
    for (int d = 0; d < kDevices; ++d) {
      std::unique_ptr<qnHwProg> program(
          CompileDeviceProgram("bench", plant.comm->GetDevice(d), 0, nullptr, "", false));
      benchmark::DoNotOptimize(program->Data());
    }
  }
  state.counters["devices"] = kDevices;
}

void BM_CompileWholeComm(benchmark::State &state) {
  BusyComm plant;
  CompileEveryDevice(state, plant);
}
BENCHMARK(BM_CompileWholeComm)->Unit(benchmark::kMillisecond);

// An address-only build: what each referenced device costs once.
void BM_CompileAddressOnly(benchmark::State &state) {
  BusyComm plant;
  DeviceDef *device = plant.comm->GetDevice(0);
  for (auto _ : state) {
    std::unique_ptr<qnHwProg> program(CompileDeviceProgram("", device, 0, nullptr, "", true));
    benchmark::DoNotOptimize(program->Data());
  }
}
BENCHMARK(BM_CompileAddressOnly)->Unit(benchmark::kMillisecond);

// One ESP32-family device of the busy comm: argument 1 with its 20 remote
// reads and the SCAN entries of the comm's reads, 0 without them.
void BM_CompileKelvarDevice(benchmark::State &state) {
  const bool reads = state.range(0) != 0;
  BusyComm plant(26, reads);
  DeviceDef *device = plant.comm->GetDevice(0);
  for (auto _ : state) {
    std::unique_ptr<qnHwProg> program(CompileDeviceProgram("bench", device, 0, nullptr, "", false));
    benchmark::DoNotOptimize(program->Data());
  }
  state.counters["blocks"] = device->BlockCount(63);
}
BENCHMARK(BM_CompileKelvarDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole comm of 32 ESP32-family devices, with (1) and without (0) the reads.
void BM_CompileKelvarComm(benchmark::State &state) {
  BusyComm plant(26, state.range(0) != 0);
  CompileEveryDevice(state, plant);
}
BENCHMARK(BM_CompileKelvarComm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
