// Hosted controller: DevGetVs of 1024 points spread over 10 comms x 32
// devices x 256 blocks, every device scanned once from an in-process fake
// line, beside reading the same 1024 floats from plain arrays. A second
// figure reads the points by point path (DevGetVsSM: blocks found by name).
#include "base/RefHolder.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/QNPointDef.h"
#include "runtime/CommRTDev.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/RTClock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times three ways of fetching the same 1024 floats: by ready-made Cord, by textual path, and from
// a plain three-dimensional array. The Plant constructor builds the project, puts a scripted line
// under each comm, starts the runtime and steps a manual clock until the scan is over; it also
// fixes the points and the value expected at each. The benchmarks share one Plant, built before
// their timed loops begin.
constexpr int kComms = 10;
constexpr int kDevices = 32;
constexpr int kBlocks = 256;
constexpr int kPoints = 1024;

// The hosted controller with every device scanned once, and the points.
struct Plant {
  Plant() : clock(true, 133000000000000000) {
    qnNet::SetTransactPause(0);
    saved = GetCommRTFactories();
    std::vector<devrttest::BlockSpec> blocks;
    std::map<std::string, float> values;
    for (int b = 0; b < kBlocks; ++b) {
      blocks.push_back({"AV" + std::to_string(b)});
      values["AV" + std::to_string(b)] = static_cast<float>(b);
    }
    // One layout, made with address 1, answers the scans of all 32 devices, because each is built
    // from the same block list.
    RefHolder<DeviceDef> layout = devrttest::MakeDevice(1, blocks);
    CommRTFactories factories = saved;
    // Both lambdas capture layout and values by copy, so they do not depend on the constructor's
    // locals. Only the line is faked: the comm runtime still comes from the free function
    // CreateCommRTDev.
    factories.CreateCommRTDev = [layout, values](CommDef &comm, const Cord &controller, RTdata &data,
                                       double factor) -> CommRTDevice * {
      return CreateCommRTDev(comm, controller, data, factor, [layout, values](CommDef &) -> qnNet * {
        auto *net = new qntest::FakeQnNet;
        net->device.Always(kSubIdentScan, devrttest::IdentReply());
        devrttest::AnswerScanInChunks(net->device, *layout, values);
        return net;
      });
    };
    // Has to come before CreateControllerRTLocal, so that the runtime is created with the fake
    // line in place.
    SetCommRTFactories(factories);

    controller = CreateControllerDef(kControllerHosted, false, "Plant");
    for (int c = 0; c < kComms; ++c) {
      const std::string name = std::string("C").append(std::to_string(c));
      RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, name.c_str());
      controller->InsertComm(comm, -1);
      for (int d = 1; d <= kDevices; ++d)
        comm->InsertDevice(devrttest::MakeDevice(d, blocks), -1);
      comms.push_back(comm);
    }
    // Taken before the runtime exists, so that a scanner which begins waiting at once is still
    // counted; the second count precedes Advance for the same reason.
    const int64_t waits = clock.WaitsBegun();
    rt.reset(CreateControllerRTLocal(*controller, false));
    clock.WaitForWaitsBegun(waits + kComms - 1);
    const int64_t before = clock.WaitsBegun();
    clock.Advance(1000); // one pass of every scanner
    clock.WaitForWaitsBegun(before + kComms - 1, 120000);

    for (int k = 0; k < kPoints; ++k) {
      // For k = 345 this gives comm 5, device 34 % 32 = 2 and block 2415 % 256 = 111. Comm and
      // device repeat after 320 points, but the block has then moved on by 192, so no point occurs
      // twice.
      const int c = k % kComms, d = (k / kComms) % kDevices, b = (k * 7) % kBlocks;
      CommDef &comm = *comms[static_cast<size_t>(c)];
      DeviceDef *device = comm.GetDevice(d);
      Cord cord;
      device->GetBlockCord(cord, b);
      cords.push_back(cord);
      QNPointDef point;
      point.Set("Plant", comm.GetName(), std::to_string(device->GetAddress()).c_str(),
                  device->GetBlock(b)->GetName());
      points.push_back(point);
      // The number comes from the block's name, past its two letters, so the expected value does
      // not rely on the order in which the device keeps its blocks.
      places.push_back({c, d, std::stoi(device->GetBlock(b)->GetName() + 2)});
    }
    for (int c = 0; c < kComms; ++c)
      for (int d = 0; d < kDevices; ++d)
        for (int b = 0; b < kBlocks; ++b)
          arrays[c][d][b] = static_cast<float>(b);
  }
  // The runtime ends first, while the fake factories and the project it was created from are still
  // in place.
  ~Plant() {
    rt.reset();
    SetCommRTFactories(saved);
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  }

  // device is the zero-based index, one less than the address used in the path; block is both
  // array index and expected value.
  struct Place {
    int comm, device, block;
  };
  ManualRTClock clock;
  CommRTFactories saved;
  RefHolder<ControllerDef> controller;
  std::vector<RefHolder<CommDef>> comms;
  std::unique_ptr<ControllerRTLocal> rt;
  std::vector<Cord> cords;
  std::vector<QNPointDef> points;
  std::vector<Place> places;
  float arrays[kComms][kDevices][kBlocks];
};

Plant &ThePlant() {
  static Plant *plant = new Plant; // kept to the end of the process
  return *plant;
}

// Reads every point's value each iteration through get(plant, values); the
// values read last are checked against the plant.
template <typename Get> void RunHostedGet(benchmark::State &state, Get get) {
  Plant &plant = ThePlant();
  std::vector<float> values(kPoints);
  for (auto _ : state) {
    StatusResult result = get(plant, values.data());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(values.data());
  }
  // Exact comparison works because a float holds the whole numbers 0 to 255 exactly. A full match
  // gives 1024; a lower count is reported but does not stop the run.
  int good = 0;
  for (int k = 0; k < kPoints; ++k)
    good += values[static_cast<size_t>(k)] == static_cast<float>(plant.places[static_cast<size_t>(k)].block);
  state.counters["points_ok"] = good;
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_HostedDevGetVs(benchmark::State &state) {
  RunHostedGet(state, [](Plant &plant, float *values) { return plant.rt->DevGetVs(plant.cords, values); });
}
BENCHMARK(BM_HostedDevGetVs)->Unit(benchmark::kMicrosecond);

void BM_HostedDevGetVsByPath(benchmark::State &state) {
  RunHostedGet(state, [](Plant &plant, float *values) { return plant.rt->DevGetVsSM(plant.points, values); });
}
BENCHMARK(BM_HostedDevGetVsByPath)->Unit(benchmark::kMicrosecond);

void BM_PlainArrays(benchmark::State &state) {
  Plant &plant = ThePlant();
  std::vector<float> values(kPoints);
  for (auto _ : state) {
    for (int k = 0; k < kPoints; ++k) {
      // Looking up the place is part of the timed work.
      const Plant::Place &p = plant.places[static_cast<size_t>(k)];
      values[static_cast<size_t>(k)] = plant.arrays[p.comm][p.device][p.block];
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainArrays)->Unit(benchmark::kMicrosecond);

} // namespace
