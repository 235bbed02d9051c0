// Modbus TCP read-holding-registers transactions per second: our MBSocket
// client and libmodbus's own client, each against the same libmodbus server
// on a loopback port, for 1, 10 and 125 registers per request.
#include "base/RefHolder.h"
#include "net/MBSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A libmodbus server that serves one client after the other until the
// process ends.
class LibmodbusServer {
public:
  static LibmodbusServer &Instance() {
    static LibmodbusServer *server = new LibmodbusServer; // lives until exit
    return *server;
  }
  int Port() const { return port_; }

private:
  LibmodbusServer() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    map_ = modbus_mapping_new(0, 0, 256, 0);
    for (int i = 0; i < 256; ++i)
      map_->tab_registers[i] = static_cast<uint16_t>(i * 3);
    listen_ = modbus_tcp_listen(ctx_, 4);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &length);
    port_ = ntohs(a.sin_port);
    std::thread([this] {
      uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      for (;;) {
        int s = listen_;
        if (modbus_tcp_accept(ctx_, &s) < 0)
          return;
        for (;;) {
          int n = modbus_receive(ctx_, query);
          if (n < 0)
            break;
          if (n > 0)
            modbus_reply(ctx_, query, n, map_);
        }
        close(modbus_get_socket(ctx_));
      }
    }).detach();
  }

  modbus_t *ctx_;
  modbus_mapping_t *map_;
  int listen_;
  int port_ = 0;
};

void BM_MBSocketReadHoldingRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", LibmodbusServer::Instance().Port(), true));
  char *error = nullptr;
  int fd = ConnectWithTimeOut(address.get(), 2000, &error);
  if (fd == kNoSocket) {
    state.SkipWithError(error);
    return;
  }
  RefHolder<MBSocket> mb(CreateMBSocket(CreateTcpSocket(fd)));
  const uint8_t pdu[] = {0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(count)};
  int32_t id = 0;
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
}

void BM_LibmodbusReadRegisters(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  modbus_t *ctx = modbus_new_tcp("127.0.0.1", LibmodbusServer::Instance().Port());
  modbus_set_slave(ctx, 1);
  if (modbus_connect(ctx) != 0) {
    state.SkipWithError("libmodbus client cannot connect");
    modbus_free(ctx);
    return;
  }
  uint16_t registers[128];
  for (auto _ : state) {
    if (modbus_read_registers(ctx, 0, count, registers) != count) {
      state.SkipWithError(modbus_strerror(errno));
      break;
    }
    benchmark::DoNotOptimize(registers);
  }
  state.SetItemsProcessed(state.iterations());
  modbus_close(ctx);
  modbus_free(ctx);
}

BENCHMARK(BM_MBSocketReadHoldingRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();
BENCHMARK(BM_LibmodbusReadRegisters)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();

} // namespace
