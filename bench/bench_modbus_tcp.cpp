// Modbus TCP read-holding-registers transactions per second for 1, 10 and
// 125 registers per request, against the same libmodbus server on a loopback
// port: our MBSocket client, libmodbus's own client, and the floor no client
// can beat here, a plain blocking socket that sends the same request bytes
// and reads the reply. The MBSocket and libmodbus lines report their rate as
// a ratio to the floor measured just before them ("vs_floor").
#include "BenchModbus.h"
#include "base/RefHolder.h"
#include "net/MBSocket.h"
#include "net/ModbusTestPeer_test.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Serves one client after the other for the whole run.
LibmodbusServer &Device() {
  static LibmodbusServer server;
  return server;
}

int ConnectBlocking() {
  RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", Device().Port(), true));
  char *error = nullptr;
  return ConnectWithTimeOut(address.get(), 2000, &error);
}

// One read of count registers on a plain blocking socket; false on any fault.
bool FloorTransaction(int fd, int count, uint16_t id) {
  const uint8_t request[] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 6, 1,
                             0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(count)};
  if (send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request))
    return false;
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  const size_t want = 9 + 2 * static_cast<size_t>(count);
  for (size_t got = 0; got < want;) {
    const ssize_t n = recv(fd, reply + got, want - got, 0);
    if (n <= 0)
      return false;
    got += static_cast<size_t>(n);
  }
  return reply[7] == 0x03;
}

// Transactions per second of the floor client over a short fixed run.
double FloorRate(int count) {
  const int fd = ConnectBlocking();
  if (fd < 0)
    return 0;
  const auto start = std::chrono::steady_clock::now();
  int n = 0;
  for (; n < 20000; ++n)
    if (!FloorTransaction(fd, count, static_cast<uint16_t>(n)))
      break;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  return n / seconds;
}

void ReportVsFloor(benchmark::State &state, double seconds, double floor) {
  if (floor > 0 && seconds > 0)
    state.counters["vs_floor"] = static_cast<double>(state.iterations()) / seconds / floor;
}

void BM_PlainSocketFloor(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const int fd = ConnectBlocking();
  if (fd < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  uint16_t id = 0;
  for (auto _ : state)
    if (!FloorTransaction(fd, count, ++id)) {
      state.SkipWithError("floor transaction failed");
      break;
    }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_MBSocketReadHoldingRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  // The server serves one client at a time: the floor runs first.
  const double floor = FloorRate(count);
  RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", Device().Port(), true));
  char *error = nullptr;
  int fd = ConnectWithTimeOut(address.get(), 2000, &error);
  if (fd == kNoSocket) {
    state.SkipWithError(error);
    return;
  }
  RefHolder<MBSocket> mb(CreateMBSocket(CreateTcpSocket(fd)));
  const uint8_t pdu[] = {0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(count)};
  int32_t id = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!mb->Transaction(++id & 0xFFFF, 1, pdu, sizeof pdu, &error)) {
      state.SkipWithError(error);
      break;
    }
    std::unique_ptr<MBResult> r(mb->Receive(5000));
    if (r->GetStatus() != 1 || r->GetPDULength() != 2 + 2 * count) {
      state.SkipWithError(r->GetErrorText());
      break;
    }
    benchmark::DoNotOptimize(r->GetPDU());
  }
  state.SetItemsProcessed(state.iterations());
  ReportVsFloor(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), floor);
}

void BM_LibmodbusReadRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const double floor = FloorRate(count);
  modbus_t *ctx = modbus_new_tcp("127.0.0.1", Device().Port());
  modbus_set_slave(ctx, 1);
  if (modbus_connect(ctx) != 0) {
    state.SkipWithError("libmodbus client cannot connect");
    modbus_free(ctx);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  ReadRegistersEachIteration(state, ctx, count);
  ReportVsFloor(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), floor);
  modbus_close(ctx);
  modbus_free(ctx);
}

BENCHMARK(BM_PlainSocketFloor)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();
BENCHMARK(BM_MBSocketReadHoldingRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();
BENCHMARK(BM_LibmodbusReadRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();

} // namespace
