// The message manager: records per second it delivers to a UDP peer that
// plays the message monitor (with the 10 ms pause after each record that the
// programs use, and without it to show what the transport itself carries),
// and the cost of Accept, the filter test every log call makes, with 1, 4 and
// 16 logging threads.
#include "base/LogControlDatagram.h"
#include "base/LogRecord.h"
#include "base/MsgMgr.h"
#include "net/MsgMgrTransportUDP.h"
#include "net/UdpTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// A monitor on a loopback port: answers the open request and counts records.
class CountingMonitor {
public:
  CountingMonitor() {
    fd_ = BindLoopbackUdp(port_);
    int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    thread_ = std::thread([this] { Run(); });
  }
  ~CountingMonitor() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  int64_t Records() const { return records_.load(std::memory_order_acquire); }

private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0)
        continue;
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
      LogRecord record;
      if (n < 0 || !LogRecord::FromBytes(buffer, static_cast<size_t>(n), record))
        continue;
      if (std::strcmp(record.text, "LOGMSG_INIT_REQUEST") == 0) {
        uint8_t answer[4];
        LogControlDatagram::BuildAnswer(answer);
        ::sendto(fd_, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&from), length);
      } else {
        records_.fetch_add(1, std::memory_order_release);
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> records_{0};
  std::thread thread_;
};

void BM_RecordsDeliveredToUdpPeer(benchmark::State &state) {
  CountingMonitor monitor;
  MsgMgrTiming timing;
  timing.pauseMs = static_cast<int32_t>(state.range(0));
  std::unique_ptr<MsgMgr> manager(CreateMsgMgr(timing));
  manager->Start(CreateMsgMgrTransportUDP("Bench", "127.0.0.1", monitor.Port()));
  constexpr int kBatch = 50; // fits the ring: nothing overflows
  int64_t delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      LogRecord record(kLogMsg, "", "Bench", "device 17 answered in 12.5 ms");
      manager->Post(&record);
    }
    delivered += kBatch;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (monitor.Records() < delivered && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  state.SetItemsProcessed(monitor.Records());
  state.counters["lost"] = static_cast<double>(delivered - monitor.Records());
}
BENCHMARK(BM_RecordsDeliveredToUdpPeer)->ArgName("pauseMs")->Arg(10)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// A transport that never opens: Accept and its filters alone are measured.
class SilentTransport : public MsgMgrTransport {
public:
  bool Open() override { return false; }
  void Close() override {}
  bool Send(LogRecord *) override { return false; }
};

MsgMgr &AcceptingManager() {
  static MsgMgr *manager = [] {
    MsgMgrTiming timing;
    timing.waitMs = INT_MAX;
    timing.idleWaits = INT_MAX;
    MsgMgr *m = CreateMsgMgr(timing).release(); // kept for the process
    m->Start(new SilentTransport);
    return m;
  }();
  return *manager;
}

const char *const kCategories[] = {"CommDefImpl1", "CommDefImpl2", "DeviceDefImpl", "ScannerThread",
                                   "HistRecorder", "MBSocket",     "ProjectMgrImpl", "WebViewer"};

void BM_Accept(benchmark::State &state) {
  MsgMgr &manager = AcceptingManager();
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.Accept(kLogMsg, kCategories[i % 8]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Accept)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

} // namespace
