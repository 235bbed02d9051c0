// 1000-byte datagrams through a virtual port on loopback, relayed through a
// stand-in name server and direct between paired nodes, beside plain socket
// datagrams of the same size, in the same run. Each round sends a batch of
// 16 and waits for all of them.
#include "BenchKit.h"
#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeMgr.h"
#include "cloud/VNodeTestSupport_test.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kDatagram = 1000;
constexpr int kBatch = 16;

/// Counts the datagrams of a socket endpoint and of a virtual port alike.
class CountDatagrams : public ArrivalCounter, public UDPVNodeReceiver {
public:
  CountDatagrams() : ArrivalCounter(std::chrono::seconds(5)) {}
  using ArrivalCounter::OnReceive;
  void OnReceive(const uint8_t *, int32_t, const char *, uint32_t) override { Count(1); }
  void OnError(const char *) override {}
  void OnClose() override {}
};

// Two nodes and the stand-in server; paired when direct is asked for.
struct VNodePairBench {
  explicit VNodePairBench(bool direct) {
    static voNetInterface *const ethernet = CreatevoEthernetInterface();
    SetvoNetInterface(ethernet);
    MoveFixedServerPort(FixedServerPort::kNameServer, server.Port());
    a.reset(UDPVNodeMgrFactory("127.0.0.1", "QNbenchA"));
    b.reset(UDPVNodeMgrFactory("127.0.0.1", "QNbenchB"));
    a->OpenVPort(5000, &count, nullptr);
    b->OpenVPort(7, &count, nullptr);
    WaitUntil([&] { return server.Where("QNbenchA").second && server.Where("QNbenchB").second; });
    if (!direct)
      return;
    // Sends go direct once a datagram reaches B without a Relay at the server.
    ready = WaitUntil([&] {
      const int relays = server.Count(kVNodeRelay);
      const uint8_t probe[1] = {0};
      b->Send(probe, 1, "QNbenchA", 5000, 7, nullptr);
      ++expected;
      return count.WaitFor(expected) && server.Count(kVNodeRelay) == relays;
    });
  }
  ~VNodePairBench() {
    a->CloseVPort(5000);
    b->CloseVPort(7);
    a.reset();
    b.reset();
    RestoreFixedServerPorts();
  }

  VNodeNameServer server;
  CountDatagrams count;
  std::unique_ptr<UDPVNodeMgr> a, b;
  int64_t expected = 0;
  bool ready = true;
};

void RunVNode(benchmark::State &state, bool direct) {
  VNodePairBench pair(direct);
  if (!pair.ready) {
    state.SkipWithError("nodes did not pair");
    return;
  }
  const std::vector<uint8_t> datagram(kDatagram, 0x5A);
  int64_t sent = 0;
  for (auto _ : state) {
    bool ok = true;
    for (int i = 0; i < kBatch && ok; ++i)
      ok = direct ? pair.b->Send(datagram.data(), kDatagram, "QNbenchA", 5000, 7, nullptr)
                  : pair.b->SendTo(datagram.data(), kDatagram, "QNbenchA", 5000, 7, nullptr);
    pair.expected += kBatch;
    sent += kBatch;
    if (!ok || !pair.count.WaitFor(pair.expected)) {
      state.SkipWithError("datagram lost");
      break;
    }
  }
  state.SetItemsProcessed(sent);
}

void BM_VNodeRelayed(benchmark::State &state) { RunVNode(state, false); }
BENCHMARK(BM_VNodeRelayed)->UseRealTime();

void BM_VNodeDirect(benchmark::State &state) { RunVNode(state, true); }
BENCHMARK(BM_VNodeDirect)->UseRealTime();

void BM_PlainDatagrams1000(benchmark::State &state) {
  ArrivalCounter count(std::chrono::seconds(5));
  PlainUdpPair pair;
  if (!pair.Open(state, &count))
    return;
  const std::vector<uint8_t> datagram(kDatagram, 0x5A);
  int64_t sent = 0;
  for (auto _ : state) {
    bool ok = true;
    for (int i = 0; i < kBatch && ok; ++i)
      ok = pair.sender->SendTo(datagram.data(), kDatagram, "127.0.0.1", pair.port, nullptr);
    sent += kBatch;
    if (!ok || !count.WaitFor(sent)) {
      state.SkipWithError("datagram lost");
      break;
    }
  }
  pair.receiver->SetReceiver(nullptr);
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_PlainDatagrams1000)->UseRealTime();

} // namespace
