// What the benchmarks share: a datagram receiver that counts what arrives
// (datagrams or their bytes) for the benchmark thread to wait on, a pair of
// plain socket endpoints on loopback, and a pair of SHP sockets over one
// loopback TCP connection.
#pragma once

#include "base/RefHolder.h"
#include "net/SHPSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"
#include "net/TcpTestPeer.h"
#include "net/voUdp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class ArrivalCounter : public voUdpReceiver {
public:
  enum Unit { kDatagrams, kBytes };
  /// limit: how long WaitFor waits before it counts the missing rest as lost.
  explicit ArrivalCounter(std::chrono::seconds limit, Unit unit = kDatagrams) : limit_(limit), unit_(unit) {}

  void OnReceive(const uint8_t *, int32_t length, const char *, int32_t, const char *) override {
    Count(unit_ == kBytes ? length : 1);
  }
  void OnError(const char *) override {}
  /// Waits until the count reaches total; false when it never does (a loss).
  bool WaitFor(int64_t total) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit_, [&] { return count_ >= total; });
  }

protected:
  void Count(int64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ += n;
    changed_.notify_all();
  }

private:
  const std::chrono::seconds limit_;
  const Unit unit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t count_ = 0;
};

/// Two plain socket endpoints on loopback ports the system chooses; what
/// the sender sends to port arrives at the receiver.
struct PlainUdpPair {
  std::unique_ptr<voUdp> receiver{CreatevoUdp(0, nullptr)};
  std::unique_ptr<voUdp> sender{CreatevoUdp(0, nullptr)};
  uint16_t port = 0;

  /// Hands what arrives to the counter; false, with the benchmark skipped,
  /// when an endpoint could not be made.
  bool Open(benchmark::State &state, voUdpReceiver *counter) {
    if (!receiver || !sender) {
      state.SkipWithError("no UDP endpoint");
      return false;
    }
    port = voUdpLocalPort(receiver.get());
    receiver->SetReceiver(counter);
    return true;
  }
};

/// A client and a server SHP socket over one loopback TCP connection.
struct ShpLoopbackPair {
  LoopbackListener listener;
  std::unique_ptr<SHPSocket> client;
  std::unique_ptr<SHPSocket> server;

  /// Connects the two; false, with the benchmark skipped, when it cannot.
  bool Connect(benchmark::State &state) {
    RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", listener.Port(), true));
    char *error = nullptr;
    const int clientFd = ConnectWithTimeOut(address.get(), 10000, &error);
    const int serverFd = listener.Accept();
    if (clientFd == kNoSocket || serverFd < 0) {
      state.SkipWithError("cannot connect");
      return false;
    }
    client.reset(CreateSHPSocketOver(CreateTcpSocket(clientFd)));
    server.reset(CreateSHPSocketOver(CreateTcpSocket(serverFd)));
    return true;
  }
};
