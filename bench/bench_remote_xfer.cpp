// SetDef of a controller definition of about 5 MB through a remote run time
// reached directly, against the network-controller stand-in on loopback
// (which reassembles and decompresses it), beside the same chunk requests
// sent as plain SHP frames answered by a short frame, in the same run. And
// compressing a 10 MiB definition, beside a plain copy of the same bytes.
#include "base/CompressedBlock.h"
#include "BenchKit.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AVFncBlkDef.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/testkit/NcStandIn.h"
#include "net/SHPSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"
#include "net/TcpTestPeer.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Writes the definition as one record into a stream of its own and hands back a copy of the bytes,
// since the stream is freed on return. The inner scope ends the writer before the bytes are taken.
std::vector<uint8_t> WrittenDef(ControllerDef &controller) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(1 << 20));
  {
    pStreamWriter w(stream.get(), 1, 1);
    controller.Write(w, true);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

/// A controller whose written definition reaches at least bytes.
RefHolder<ControllerDef> BigController(size_t bytes) {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
  // The whole definition is written out again before each comm is added, so the size test is exact
  // but the set-up slow. The result passes the wanted size by less than one comm of 100 devices
  // with 8 blocks each.
  for (int c = 0; WrittenDef(*controller).size() < bytes; ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "bus%d", c);
    RefHolder<CommDef> comm = CreateCommDef(0, false, name);
    controller->InsertComm(comm, -1);
    for (int d = 1; d <= 100; ++d) {
      RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", d, 0);
      for (int b = 0; b < 8; ++b) {
        // Comm, device and block numbers all go into the name, so no two blocks of the controller
        // share one: the first is SP0_1_0, the last of that comm SP0_100_7.
        std::snprintf(name, sizeof name, "SP%d_%d_%d", c, d, b);
        device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
      }
      comm->InsertDevice(device, -1);
    }
  }
  return controller;
}

// Built on the first call and then shared, so both transfer benchmarks send the same definition
// and neither builds it inside its timed loop.
RefHolder<ControllerDef> &FiveMegabytes() {
  static RefHolder<ControllerDef> controller = BigController(5000000);
  return controller;
}

void BM_RemoteSetDef5MB(benchmark::State &state) {
  ControllerDef &controller = *FiveMegabytes();
  const size_t written = WrittenDef(controller).size();
  NcStandIn standIn("pw");
  ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
  for (auto _ : state) {
    if (!rt.SetDef(controller, nullptr).IsOK()) {
      state.SkipWithError("SetDef failed");
      break;
    }
  }
  state.counters["written"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}

// Answers every frame with a short frame.
class ShortAnswer : public SHPReceiver {
public:
  // Answers under the id of the request with 16 zero bytes, whatever came in.
  void OnReceive(int32_t id, const uint8_t *, int32_t) override {
    char *error = nullptr;
    uint8_t ack[16] = {};
    socket->Send(id, sizeof ack, ack, sizeof ack, &error);
  }
  void OnError(const char *) override {}
  void OnClosed() override {}
  // Borrowed, not owned. It must be set before the receiver is attached, as OnReceive uses it
  // unchecked.
  SHPSocket *socket = nullptr;
};

void BM_PlainShpSameChunks(benchmark::State &state) {
  ControllerDef &controller = *FiveMegabytes();
  const std::vector<uint8_t> written = WrittenDef(controller);
  std::vector<uint8_t> block(CompressedBlockBound(written.size()));
  size_t length = 0;
  // Compressed once, ahead of the timed loop: the passes measure only building the frames, sending
  // them and waiting for the answers.
  CompressBlock(written.data(), written.size(), block.data(), block.size(), length);
  // Rounds up so that a partial last chunk counts. With chunks of 1000 bytes, a length of 2500
  // would give 3499 / 1000 = 3.
  const size_t chunks = (length + kNcDefChunkBytes - 1) / kNcDefChunkBytes;
  ShpLoopbackPair pair;
  if (!pair.Connect(state))
    return;
  SHPSocket *client = pair.client.get();
  SHPSocket *server = pair.server.get();
  char *error = nullptr;
  ShortAnswer answer;
  answer.socket = server;
  server->SetReceiver(&answer);
  for (auto _ : state) {
    for (size_t k = 0; k < chunks; ++k) {
      const size_t offset = k * kNcDefChunkBytes;
      // The chunk's bytes plus 16 in front and 4 behind; the last chunk may be shorter. In the
      // same example the frames are 1020, 1020 and 520 bytes.
      const auto n = static_cast<int32_t>(std::min<size_t>(kNcDefChunkBytes, length - offset) + 16 + 4);
      std::vector<uint8_t> frame(static_cast<size_t>(n), 0);
      // Taking 20 off n gives the chunk's own length again; the bytes before and after it stay
      // zero.
      std::memcpy(frame.data() + 16, block.data() + offset, static_cast<size_t>(n) - 20);
      client->Send(kNcSetDef, n, frame.data(), n, &error);
      // Waits for the answer before the next chunk goes out, so only one request is under way at a
      // time.
      std::unique_ptr<SHPResult> result(client->Receive(10000));
      if (!result || result->GetStatus() != 1) {
        state.SkipWithError("no reply");
        // A break here would leave only the loop over the chunks, and the next pass would start.
        return;
      }
    }
  }
  server->Close();
  state.counters["written"] = static_cast<double>(written.size());
  // Counts the bytes before compression, as BM_RemoteSetDef5MB does, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written.size()));
}

const std::vector<uint8_t> &TenMiB() {
  static const std::vector<uint8_t> bytes = [] {
    // Aims 200000 bytes short of 10 MiB because the size grows by whole comms. The resize then
    // makes it exactly 10485760, filling with zeros or cutting the end.
    std::vector<uint8_t> w = WrittenDef(*BigController(10485760 - 200000));
    w.resize(10485760, 0);
    return w;
  }();
  return bytes;
}

void BM_CompressTenMiBDef(benchmark::State &state) {
  const std::vector<uint8_t> &bytes = TenMiB();
  // Sized once for the worst case and reused, so no pass pays for allocating the output.
  std::vector<uint8_t> block(CompressedBlockBound(bytes.size()));
  size_t length = 0;
  for (auto _ : state) {
    CompressBlock(bytes.data(), bytes.size(), block.data(), block.size(), length);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["compressed"] = static_cast<double>(length);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_CopyTenMiBDef(benchmark::State &state) {
  const std::vector<uint8_t> &bytes = TenMiB();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// The transfers are timed by the wall clock, since the benchmark's thread spends part of each pass
// waiting for answers, which its processor time would leave out.
BENCHMARK(BM_RemoteSetDef5MB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainShpSameChunks)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressTenMiBDef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTenMiBDef)->Unit(benchmark::kMillisecond);

} // namespace
