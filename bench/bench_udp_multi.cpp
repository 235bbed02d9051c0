// 32,000-byte messages on loopback through the multi-frame transport (size
// index 1, no pacing) beside the same bytes sent as plain 1350-byte
// datagrams through the socket endpoint, in the same run.
#include "BenchKit.h"
#include "net/UDPMulti.h"
#include "net/voUdp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Times one loopback message at a time, sent and then awaited, so the rate includes delivery. Both
// benchmarks share the message size, and an ArrivalCounter counts received bytes against a running
// total. A failed send or wait ends the run with an error.
constexpr int32_t kMessage = 32000;

std::vector<uint8_t> Message() {
  std::vector<uint8_t> m(kMessage);
  // The cast keeps the low byte: i = 37 gives 259, stored as 3.
  for (size_t i = 0; i < m.size(); ++i)
    m[i] = static_cast<uint8_t>(i * 7);
  return m;
}

void BM_MultiFrame32000(benchmark::State &state) {
  voUdp *receiverInner = CreatevoUdp(0, nullptr);
  voUdp *senderInner = CreatevoUdp(0, nullptr);
  if (!receiverInner || !senderInner) {
    state.SkipWithError("no UDP endpoint");
    return;
  }
  const uint16_t port = voUdpLocalPort(receiverInner);
  std::unique_ptr<voUdp> receiver(CreateUDPMulti(receiverInner, 1, 2, "BenchRx"));
  std::unique_ptr<voUdp> sender(CreateUDPMulti(senderInner, 1, 2, "BenchTx"));
  ArrivalCounter count(std::chrono::seconds(5), ArrivalCounter::kBytes);
  receiver->SetReceiver(&count);
  const auto m = Message();
  int64_t total = 0;
  for (auto _ : state) {
    // The target is cumulative because the counter is not reset between iterations: the third
    // waits for 96,000 bytes.
    if (!sender->SendTo(m.data(), kMessage, "127.0.0.1", port, nullptr) || !count.WaitFor(total + kMessage)) {
      state.SkipWithError("message lost");
      break;
    }
    total += kMessage;
  }
  // Detach first: count is declared after receiver, so it is destroyed before it.
  receiver->SetReceiver(nullptr);
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_MultiFrame32000)->UseRealTime();

void BM_PlainDatagrams32000(benchmark::State &state) {
  // Declared before pair so that it outlives the receiver reporting to it.
  ArrivalCounter count(std::chrono::seconds(5), ArrivalCounter::kBytes);
  PlainUdpPair pair;
  if (!pair.Open(state, &count))
    return;
  const auto m = Message();
  int64_t total = 0;
  for (auto _ : state) {
    bool sent = true;
    // With 1350-byte payloads this makes 24 sends, the last of 950 bytes.
    for (int32_t at = 0; at < kMessage && sent; at += voUdp::kDefaultMaxPayload)
      sent = pair.sender->SendTo(m.data() + at, std::min(voUdp::kDefaultMaxPayload, kMessage - at), "127.0.0.1",
                                 pair.port, nullptr);
    if (!sent || !count.WaitFor(total + kMessage)) {
      state.SkipWithError("datagram lost");
      break;
    }
    total += kMessage;
  }
  pair.receiver->SetReceiver(nullptr);
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_PlainDatagrams32000)->UseRealTime();

} // namespace
