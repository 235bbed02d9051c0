// GetValue exchanges per second against the stand-in ESP32 controller on
// loopback (direct link: multi-frame channel over a local socket), without
// and with a device password, beside plain request/reply round trips of the
// same datagram sizes to the stand-in's echo mode, in the same run.
#include "base/Blob.h"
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

// The stand-in, serving until destroyed.
class Fake {
public:
  explicit Fake(const std::string &arguments) {
    const std::string command =
        std::string("python3 ") + QUILLON_TESTDATA_DIR + "/esp32/fake_esp32.py serve " + arguments + " 2>/dev/null";
    pipe_ = popen(command.c_str(), "r");
    char line[32] = {};
    if (pipe_ && std::fgets(line, sizeof line, pipe_))
      port_ = static_cast<uint16_t>(std::atoi(line));
  }
  ~Fake() {
    if (!pipe_)
      return;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "QUIT", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    pclose(pipe_);
  }
  uint16_t Port() const { return port_; }

private:
  FILE *pipe_ = nullptr;
  uint16_t port_ = 0;
};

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
  Fake fake(*password ? std::string("--password ") + password : "");
  const char *error = nullptr;
  voUdp *channel = CreateUDPMulti(CreatevoUdp(0, &error), 1, 2, "QN:Local");
  std::unique_ptr<KelvarIntf> intf(KelvarIntfFactory());
  intf->SetTransport(CreateKELVARNet("127.0.0.1", fake.Port(), channel, password, false));
  float value = 0;
  if (!fake.Port() || !intf->GetValue(BenchPoint(), value, &error)) {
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
class EchoWaiter : public voUdpReceiver {
public:
  void OnReceive(const uint8_t *, int32_t, const char *, int32_t, const char *) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++received_;
    changed_.notify_all();
  }
  void OnError(const char *) override {}
  bool WaitFor(int64_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_ >= count; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t received_ = 0;
};

void BM_EchoRoundTrip(benchmark::State &state) {
  const char *password = kPasswords[state.range(0)];
  Fake fake("--echo");
  const char *error = nullptr;
  std::unique_ptr<voUdp> channel(CreateUDPMulti(CreatevoUdp(0, &error), 1, 2, "QN:Echo"));
  EchoWaiter waiter;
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
