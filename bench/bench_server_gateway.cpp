// Modbus transactions per second through the TCP/IP server gateway to a
// libmodbus TCP server on loopback, beside our Modbus TCP client straight to
// the same server in the same run. Each gateway transaction is a 1001 frame
// from a logged-in client; the gateway's parent forwards it over one
// MBSocket connection (without the device links' 20 ms pause) and the 2001
// reply goes back. The argument is the number of registers read.
//
// A forwarded transaction wakes three threads in turn (the gateway's
// connection, the device server, the client), where the straight client and
// the salt request wake two. On a virtual machine the wake-ups across CPUs
// can cost more than the work: run it under `taskset -c 0` as well to see
// the gateway's own cost.
#include "brennic/GatewayTestPeer.h"
#include "brennic/MBServer.h"
#include "net/ModbusTestPeer_test.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Serves one client after the other for the whole run.
LibmodbusServer &Device() {
  static LibmodbusServer server;
  return server;
}

Bytes ReadPdu(int count) { return {0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(count)}; }

void BM_GatewayReadHoldingRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  ModbusTcpParent parent(Device().Port());
  RefHolder<MBServer> server(CreateMBServer(&parent));
  MBServerSettings settings;
  settings.port = 0;
  if (!parent.Connected() || !server->Start(settings)) {
    state.SkipWithError("cannot set the gateway up");
    return;
  }
  GatewayClient client(server->LocalPort());
  if (!client.Login("", "")) {
    state.SkipWithError("login refused");
    return;
  }
  const Bytes request = TransactionPayload(1, ReadPdu(count));
  for (auto _ : state) {
    SentFrame reply = client.Exchange(kSgTransaction, request);
    if (reply.id != kSgTransactionDone || reply.payload.size() != static_cast<size_t>(3 + 2 * count)) {
      state.SkipWithError(reply.Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply.payload.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The gateway's own round trip: a salt request, which reaches no device.
void BM_GatewaySaltRequest(benchmark::State &state) {
  TestGatewayParent parent;
  RefHolder<MBServer> server(CreateMBServer(&parent));
  MBServerSettings settings;
  settings.port = 0;
  if (!server->Start(settings)) {
    state.SkipWithError("cannot start the gateway");
    return;
  }
  GatewayClient client(server->LocalPort());
  for (auto _ : state) {
    SentFrame reply = client.Exchange(kSgSaltRequest, {});
    if (reply.id != kSgSalt) {
      state.SkipWithError(reply.Text().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MBSocketStraightReadHoldingRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  ModbusTcpParent straight(Device().Port());
  if (!straight.Connected()) {
    state.SkipWithError("cannot connect");
    return;
  }
  const Bytes pdu = ReadPdu(count);
  for (auto _ : state) {
    std::unique_ptr<MBResult> r(straight.Transaction(pdu.data(), static_cast<int32_t>(pdu.size()), 1));
    if (!r || r->GetStatus() != 1 || r->GetPDULength() != 2 + 2 * count) {
      state.SkipWithError(r ? r->GetErrorText() : "no result");
      break;
    }
    benchmark::DoNotOptimize(r->GetPDU());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GatewayReadHoldingRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();
BENCHMARK(BM_GatewaySaltRequest)->UseRealTime();
BENCHMARK(BM_MBSocketStraightReadHoldingRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();

} // namespace
