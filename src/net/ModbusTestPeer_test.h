// Test-only helper: a libmodbus TCP server on an ephemeral loopback port,
// serving its clients one after the other on a thread of its own until the
// object goes. Holding register i starts as 0x1000 + i, and coils (none
// unless asked for) as 0. It keeps the PDU of every request it answered.
#pragma once

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class LibmodbusServer {
public:
  static constexpr int kRegisters = 200;

  /// A server of that many holding registers (at most 65536) and coils.
  explicit LibmodbusServer(int registers = kRegisters, int coils = 0) {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    map_ = modbus_mapping_new(coils, 0, registers, 0);
    if (!ctx_ || !map_)
      return;
    listen_ = modbus_tcp_listen(ctx_, 4);
    if (listen_ < 0)
      return;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < registers; ++i)
      map_->tab_registers[i] = static_cast<uint16_t>(0x1000 + i);
    // The serving loop looks at the stop flag between waits.
    modbus_set_indication_timeout(ctx_, 0, 100000);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LibmodbusServer() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (listen_ >= 0)
      close(listen_);
    if (map_)
      modbus_mapping_free(map_);
    if (ctx_)
      modbus_free(ctx_);
  }
  LibmodbusServer(const LibmodbusServer &) = delete;
  LibmodbusServer &operator=(const LibmodbusServer &) = delete;

  /// 0 when the server could not be set up.
  int Port() const { return port_; }
  /// The holding register as the server holds it now.
  uint16_t Register(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    return map_->tab_registers[i];
  }
  void SetRegister(int i, uint16_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    map_->tab_registers[i] = value;
  }
  /// The coil as the server holds it now: 0 or 1.
  int Coil(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    return map_->tab_bits[i];
  }
  void SetCoil(int i, bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    map_->tab_bits[i] = on ? 1 : 0;
  }
  /// Requests received so far (each counted before its answer goes out).
  int Requests() const { return requests_; }
  /// The PDUs of the requests received so far, in order.
  std::vector<std::vector<uint8_t>> Queries() {
    std::lock_guard<std::mutex> guard(lock_);
    return queries_;
  }

private:
  void Serve() {
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      int s = listen_;
      if (modbus_tcp_accept(ctx_, &s) < 0)
        continue;
      while (!stop_) {
        int n = modbus_receive(ctx_, query);
        if (n < 0 && errno == ETIMEDOUT)
          continue;
        if (n < 0)
          break;
        if (n > 0) {
          // Counted before the answer goes out, so a client that has its
          // answer always finds its request counted.
          std::lock_guard<std::mutex> guard(lock_);
          const int header = modbus_get_header_length(ctx_);
          if (n > header)
            queries_.emplace_back(query + header, query + n);
          ++requests_;
          modbus_reply(ctx_, query, n, map_);
        }
      }
      modbus_close(ctx_);
    }
  }

  modbus_t *ctx_ = nullptr;
  modbus_mapping_t *map_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::vector<std::vector<uint8_t>> queries_;
  std::thread thread_;
};
