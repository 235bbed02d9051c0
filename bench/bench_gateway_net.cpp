// The Modbus TCP gateway transport: read-holding-registers transactions per
// second for 1, 10 and 125 registers per request against the libmodbus TCP
// server on a loopback port, beside libmodbus's own client against the same
// server in the same run. The transport's line reports its rate as a ratio
// to libmodbus's, measured just before it ("vs_libmodbus"). Transactions go
// straight to the transport, without the 20 ms pause that a comm's callers
// add before each.
#include "BenchModbus.h"
#include "base/RefHolder.h"
#include "net/ModbusTestPeer_test.h"
#include "runtime/GatewayNet.h"

#include <modbus.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace {

// Serves one client after the other for the whole run.
LibmodbusServer &GatewayBenchDevice() {
  static LibmodbusServer server;
  return server;
}

// A libmodbus client connected to the server (null when it cannot connect).
modbus_t *LibmodbusClient() {
  modbus_t *ctx = modbus_new_tcp("127.0.0.1", GatewayBenchDevice().Port());
  modbus_set_slave(ctx, 1);
  if (modbus_connect(ctx) != 0) {
    modbus_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Transactions per second of the libmodbus client over a short fixed run.
double LibmodbusRate(int count) {
  modbus_t *ctx = LibmodbusClient();
  if (!ctx)
    return 0;
  uint16_t registers[128];
  const auto start = std::chrono::steady_clock::now();
  int n = 0;
  for (; n < 5000; ++n)
    if (modbus_read_registers(ctx, 0, count, registers) != count)
      break;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  modbus_close(ctx);
  modbus_free(ctx);
  return n / seconds;
}

void BM_GatewayNetReadHoldingRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  // The server serves one client at a time: libmodbus's run comes first.
  const double libmodbus = LibmodbusRate(count);
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", GatewayBenchDevice().Port());
  const uint8_t pdu[] = {0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(count)};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::unique_ptr<MBResult> r(net->MBTransaction(1, pdu, sizeof pdu, 1, 0));
    if (r->GetStatus() != 1 || r->GetPDULength() != 2 + 2 * count) {
      state.SkipWithError(r->GetErrorText());
      break;
    }
    benchmark::DoNotOptimize(r->GetPDU());
  }
  state.SetItemsProcessed(state.iterations());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (libmodbus > 0 && seconds > 0)
    state.counters["vs_libmodbus"] = static_cast<double>(state.iterations()) / seconds / libmodbus;
}

void BM_LibmodbusClientReadRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  modbus_t *ctx = LibmodbusClient();
  if (!ctx) {
    state.SkipWithError("libmodbus client cannot connect");
    return;
  }
  ReadRegistersEachIteration(state, ctx, count);
  modbus_close(ctx);
  modbus_free(ctx);
}

BENCHMARK(BM_LibmodbusClientReadRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();
BENCHMARK(BM_GatewayNetReadHoldingRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();

} // namespace
