// Compiling the devices of a busy comm: 32 devices of 200 blocks each, every
// device reading 20 points of the others by name and holding a SCAN block
// that polls the whole comm. Each build compiles every device it reads once
// more, address-only, to learn where it keeps its values; the figures show
// the cost of one device's compile (what the device page and the upload
// precheck pay on the GUI thread) and of the whole comm.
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

  BusyComm() {
    RefHolder<CommDef> holder = CreateCommDef(0, false, "field");
    controller->InsertComm(holder, -1);
    comm = holder.get();
    for (int d = 0; d < kDevices; ++d) {
      RefHolder<DeviceDef> device = CreateDeviceDef(16, Numbered("Dev", d).c_str(), d + 1, 0);
      for (int v = 0; v < kValues; ++v)
        device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(Numbered("V", v).c_str())));
      for (int r = 0; r < kReads; ++r) {
        auto *rv = new RAVFncBlkDef(Numbered("R", r).c_str());
        std::strcpy(rv->Source.Comm, "field");
        rv->Source.DevAddr = (d + 1 + r) % kDevices + 1;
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

void BM_CompileWholeComm(benchmark::State &state) {
  BusyComm plant;
  for (auto _ : state) {
    for (int d = 0; d < kDevices; ++d) {
      std::unique_ptr<qnHwProg> program(
          CompileDeviceProgram("bench", plant.comm->GetDevice(d), 0, nullptr, "", false));
      benchmark::DoNotOptimize(program->Data());
    }
  }
  state.counters["devices"] = kDevices;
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

} // namespace
