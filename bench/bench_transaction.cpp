// Transaction round trips per second: a QNTransactionClient against the
// stand-in server kit on loopback (the echo handler, enciphered both ways),
// beside a plain SHP frame echo of the same bytes on the same kind of
// connection, in the same run. The argument is the payload size. The gap is
// the protocol's own cost per request: the record, the scrambled header,
// the checksum, AES both ways on both ends, and the server's checks.
#include "base/RefHolder.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionClient.h"
#include "cloud/testkit/TransactionServerKit.h"
#include "net/SHPSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"
#include "net/TcpTestPeer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

SHPSocket *BenchConnect(int port) {
  RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", port, true));
  char *error = nullptr;
  const int fd = ConnectWithTimeOut(address.get(), 10000, &error);
  return fd == kNoSocket ? nullptr : CreateSHPSocketOver(CreateTcpSocket(fd));
}

class BenchOwner : public QNTransactionClientParent {
public:
  void OnReceiveError(const char *) override {}
  void OnConnectionClosed() override {}
  bool DecryptReply(int32_t id) override { return id != kTxFailed; }
};

void BM_Transact(benchmark::State &state) {
  const auto size = static_cast<size_t>(state.range(0));
  TransactionServerKit kit;
  BenchOwner owner;
  std::unique_ptr<QNTransactionClient> client(TransactionClientFactory(BenchConnect(kit.Port()), &owner));
  client->SetAccessString(GetServerAccessString());
  const std::vector<uint8_t> payload(size, 0x5A);
  BlobWrapper blob(payload.data(), static_cast<int32_t>(size));
  Blob *reply = nullptr;
  // The first request also fetches the transaction id.
  if (client->Transact(11107, &blob, &reply, 10000, true) != 11107) {
    state.SkipWithError("the kit did not answer");
    return;
  }
  for (auto _ : state) {
    if (client->Transact(11107, &blob, &reply, 10000, true) != 11107 ||
        static_cast<size_t>(reply->Size()) != size) {
      state.SkipWithError("bad reply");
      break;
    }
    benchmark::DoNotOptimize(reply->Data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Sends every frame straight back.
class EchoReceiver : public SHPReceiver {
public:
  void OnReceive(int32_t id, const uint8_t *payload, int32_t length) override {
    char *error = nullptr;
    socket->Send(id, length, payload, length, &error);
  }
  void OnError(const char *) override {}
  void OnClosed() override {}
  SHPSocket *socket = nullptr;
};

void BM_ShpEcho(benchmark::State &state) {
  const auto size = static_cast<int32_t>(state.range(0));
  LoopbackListener listener;
  std::unique_ptr<SHPSocket> client(BenchConnect(listener.Port()));
  const int fd = listener.Accept();
  if (!client || fd < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  EchoReceiver echo;
  std::unique_ptr<SHPSocket> server(CreateSHPSocketOver(CreateTcpSocket(fd)));
  echo.socket = server.get();
  server->SetReceiver(&echo);
  const std::vector<uint8_t> payload(static_cast<size_t>(size), 0x5A);
  for (auto _ : state) {
    char *error = nullptr;
    client->Send(11107, size, payload.data(), size, &error);
    std::unique_ptr<SHPResult> result(client->Receive(10000));
    if (!result || result->GetStatus() != 1 || result->GetLength() != size) {
      state.SkipWithError("no echo");
      break;
    }
    benchmark::DoNotOptimize(result->Data());
  }
  server->Close();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(BM_Transact)->Arg(64)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_ShpEcho)->Arg(64)->Arg(64 * 1024)->UseRealTime();

} // namespace
