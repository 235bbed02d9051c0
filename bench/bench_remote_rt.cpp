// DevGetVs of 1024 points through a remote run time reached directly, against
// the network-controller stand-in on loopback, beside a plain SHP request and
// reply of the same sizes on the same kind of connection, in the same run.
// The gap is the run time's own cost per request: the request record with
// its 1024 Cords, the transaction protocol (record, scrambled header, AES
// both ways on both ends) and the stand-in's decoding of the request.
#include "BenchKit.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/testkit/NcStandIn.h"
#include "defs/Cord.h"
#include "net/SHPSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"
#include "net/TcpTestPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = 1024;

std::vector<Cord> BenchBlocks() {
  std::vector<Cord> blocks(kPoints);
  for (int k = 0; k < kPoints; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "B%d", k);
    blocks[static_cast<size_t>(k)].Set("Plant", "COM1", 1 + k % 200, name);
  }
  return blocks;
}

/// The sizes DevGetVs puts on the wire: its request record and its reply.
void WireSizes(const std::vector<Cord> &blocks, int32_t *request, int32_t *reply) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter writer(stream.get(), kNcDevGetVs, kNcRequestVersion);
    writer.PutInt32(kPoints);
    for (const Cord &block : blocks)
      block.Write(writer);
  }
  *request = static_cast<int32_t>(stream->Size());
  *reply = kRecordHeaderSize + 4 * kPoints;
}

void BM_RemoteDevGetVs(benchmark::State &state) {
  NcStandIn controller("pw");
  ControllerRTRemoteDirect rt("127.0.0.1", controller.Port(), "pw");
  const std::vector<Cord> blocks = BenchBlocks();
  std::vector<float> values(kPoints);
  if (!rt.DevGetVs(blocks, values.data()).IsOK()) {
    state.SkipWithError("the stand-in did not answer");
    return;
  }
  for (auto _ : state) {
    if (!rt.DevGetVs(blocks, values.data()).IsOK()) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(values.data());
  }
  int32_t request = 0, reply = 0;
  WireSizes(blocks, &request, &reply);
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (request + reply));
}

// Answers every frame with a frame of the reply's size.
class ReplySizedAnswer : public SHPReceiver {
public:
  explicit ReplySizedAnswer(int32_t size) : reply_(static_cast<size_t>(size), 0x11) {}
  void OnReceive(int32_t id, const uint8_t *, int32_t) override {
    char *error = nullptr;
    const auto n = static_cast<int32_t>(reply_.size());
    socket->Send(id, n, reply_.data(), n, &error);
  }
  void OnError(const char *) override {}
  void OnClosed() override {}
  SHPSocket *socket = nullptr;

private:
  std::vector<uint8_t> reply_;
};

void BM_PlainShpSameSizes(benchmark::State &state) {
  int32_t request = 0, reply = 0;
  WireSizes(BenchBlocks(), &request, &reply);
  ShpLoopbackPair pair;
  if (!pair.Connect(state))
    return;
  SHPSocket *client = pair.client.get();
  SHPSocket *server = pair.server.get();
  char *error = nullptr;
  ReplySizedAnswer answer(reply);
  answer.socket = server;
  server->SetReceiver(&answer);
  const std::vector<uint8_t> payload(static_cast<size_t>(request), 0x5A);
  for (auto _ : state) {
    client->Send(kNcDevGetVs, request, payload.data(), request, &error);
    std::unique_ptr<SHPResult> result(client->Receive(10000));
    if (!result || result->GetStatus() != 1 || result->GetLength() != reply) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(result->Data());
  }
  server->Close();
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (request + reply));
}

BENCHMARK(BM_RemoteDevGetVs)->UseRealTime();
BENCHMARK(BM_PlainShpSameSizes)->UseRealTime();

} // namespace
