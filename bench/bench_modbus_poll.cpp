// The Modbus poller: registering n points under one owner and withdrawing
// them (each point is looked up among those before it), one poll cycle of
// n points on a scripted line without the pause before each transaction
// (the poller's own cost), and one cycle of 20 points against the libmodbus
// RTU server on a socat pty pair with and without that 20 ms pause.
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNet.h"
#include "runtime/MBScanMgr.h"
#include "runtime/ModbusMgrFixtures_test.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::vector<ModbusPointSpec> PollPoints(int count) {
  std::vector<ModbusPointSpec> points;
  for (int i = 0; i < count; ++i)
    points.push_back(mbtest::Point(1 + i / 90, 3, 1 + i % 90));
  return points;
}

void BM_RegisterPoints(benchmark::State &state) {
  const std::vector<ModbusPointSpec> points = PollPoints(static_cast<int>(state.range(0)));
  std::unique_ptr<MBScanMgr> scan(CreateMBScanMgr());
  int owner = 0;
  for (auto _ : state) {
    scan->AddItems(&owner, points);
    scan->RemoveOwner(&owner);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegisterPoints)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_PollCycleScripted(benchmark::State &state) {
  qnNet::SetTransactPause(0);
  mbtest::ScriptedNet net;
  net.answer = mbtest::PlainDevice();
  std::unique_ptr<MBScanMgr> scan(CreateMBScanMgr());
  int owner = 0;
  scan->AddItems(&owner, PollPoints(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    while (scan->Scan(net)) {
    }
    net.Forget();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
}
BENCHMARK(BM_PollCycleScripted)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PollCycleOnLine(benchmark::State &state) {
  serialtest::PtyPair pair;
  if (!pair.Ready()) {
    state.SkipWithError("socat is not available");
    return;
  }
  SetCommPortPath("COM1", pair.A().c_str());
  std::unique_ptr<CommNet> net(CreateCommNet());
  net->Open("COM1", 19200, 500, 'N');
  serialtest::ModbusRtuServer server(pair.B());
  qnNet::SetTransactPause(static_cast<int>(state.range(0)));
  std::unique_ptr<MBScanMgr> scan(CreateMBScanMgr());
  int owner = 0;
  scan->AddItems(&owner, PollPoints(20));
  for (auto _ : state)
    while (scan->Scan(*net)) {
    }
  state.SetItemsProcessed(state.iterations() * 20);
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  net.reset();
  SetCommPortPath("COM1", nullptr);
}
BENCHMARK(BM_PollCycleOnLine)->Arg(0)->Arg(20)->ArgName("pause_ms")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
