// GetValue exchanges per second against the stand-in ESP32 controller on
// loopback (direct link: multi-frame channel over a local socket), without
// and with a device password, beside plain request/reply round trips of the
// same datagram sizes to the stand-in's echo mode, in the same run.
#include "BenchKit.h"
#include "base/Blob.h"
#include "esp32/KelvarFake_test.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "esp32/KelvarRecords.h"
#include "net/CmdFrame.h"
#include "net/UDPMulti.h"
#include "net/voUdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char *const kPasswords[] = {"", "s3cret"};

QNPointDef BenchPoint() {
  QNPointDef p;
  p.Parse("ctl.comm.dev.temp");
  return p;
}

// The size of the GetValue request frame.
int32_t RequestSize(const char *password) {
  std::unique_ptr<Blob> record(PointValueRecordWrite(BenchPoint(), 0.0f, nullptr));
  CmdFrame frame;
  frame.Build(0x1006, password, record->Data(), record->Size());
  return frame.Size();
}

void BM_KelvarGetValue(benchmark::State &state) {
  const char *password = kPasswords[state.range(0)];
  FakeEsp32 fake(*password ? std::string("--password ") + password : "");
  const char *error = nullptr;
  std::unique_ptr<KelvarIntf> intf(ConnectToFake(fake.Port(), password));
  float value = 0;
  if (!fake.Port() || !intf || !intf->GetValue(BenchPoint(), value, &error)) {
    state.SkipWithError("no stand-in controller");
    return;
  }
  for (auto _ : state)
    if (!intf->GetValue(BenchPoint(), value, &error))
      state.SkipWithError(error);
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["request bytes"] = RequestSize(password);
  state.SetLabel(*password ? "with password" : "plain");
}
BENCHMARK(BM_KelvarGetValue)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A datagram of the request's size to the echo mode and back, through the
// same multi-frame channel.
void BM_EchoRoundTrip(benchmark::State &state) {
  const char *password = kPasswords[state.range(0)];
  FakeEsp32 fake("--echo");
  const char *error = nullptr;
  std::unique_ptr<voUdp> channel(CreateUDPMulti(CreatevoUdp(0, &error), 1, 2, "QN:Echo"));
  ArrivalCounter waiter(std::chrono::seconds(10));
  channel->SetReceiver(&waiter);
  const std::vector<uint8_t> datagram(static_cast<size_t>(RequestSize(password)), 0x5A);
  int64_t sent = 0;
  for (auto _ : state) {
    channel->SendTo(datagram.data(), static_cast<int32_t>(datagram.size()), "127.0.0.1", fake.Port(), &error);
    if (!waiter.WaitFor(++sent)) {
      state.SkipWithError("no echo");
      break;
    }
  }
  channel->SetReceiver(nullptr);
  state.counters["round trips/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["request bytes"] = static_cast<double>(datagram.size());
}
BENCHMARK(BM_EchoRoundTrip)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
