// The message monitor's intake, in one run: records sent as fast as a socket
// sends them through the UDP input, the display rule and the log file into
// the window (offscreen), beside a plain recvfrom loop receiving the same
// datagrams. Each reports records per second received and the share dropped
// (sent but never received: the kernel's receive buffer, or the monitor's own
// queue, overflowed); the window's run also the time its GUI thread then took
// to show them.
#include "base/LogRecord.h"
#include "base/ProgramFolders.h"
#include "forms/testkit/FormHarness.h"
#include "pellow/MainForm.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBatch = 2000;
/// A receiver that took nothing for this long has taken all it will.
constexpr auto kQuiet = std::chrono::milliseconds(300);
using Clock = std::chrono::steady_clock;

/// Polls count() until it reaches want or stops growing; answers the time
/// from start to the last growth seen, and the count then.
template <typename Count> std::pair<double, size_t> Drain(Clock::time_point start, size_t want, Count count,
                                                           const std::function<void()> &pump) {
  size_t got = 0;
  Clock::time_point last = start;
  for (;;) {
    pump();
    const size_t now = count();
    if (now != got) {
      got = now;
      last = Clock::now();
    }
    if (got >= want || Clock::now() - last > kQuiet)
      break;
  }
  return {std::chrono::duration<double>(last - start).count(), got};
}

class Sender {
public:
  Sender() { fd_ = socket(AF_INET, SOCK_DGRAM, 0); }
  ~Sender() { close(fd_); }
  /// Sends count records of one text to the loopback port.
  void Send(int port, int count, const char *text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t bytes[LogRecord::kSize];
    for (int i = 0; i < count; ++i) {
      LogRecord r(kLogMsg, "QuillonPro", "Boiler", text);
      r.ToBytes(bytes);
      sendto(fd_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
  }

private:
  int fd_ = -1;
};

/// The log file's lines, all of one length here ("hh:mm:ss.mmm Msg[Boiler] text\n").
size_t LineCount(const std::string &path, size_t lineLength) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<size_t>(size) / lineLength;
}

void BM_MonitorWindow(benchmark::State &state) {
  EnsureFormsApplication();
  const std::string home = std::filesystem::temp_directory_path() / ("bench_pellow_" + std::to_string(getpid()));
  setenv("QUILLON_HOME", home.c_str(), 1);
  SetProgramName("pellow");
  MonitorConfig config;
  config.applicationName = "QuillonPro";
  config.udp = true;
  config.port = 0;
  config.classes = {"Msg"};
  config.logFileOn = true;
  FormHarness harness;
  auto *form = new MainForm(config);
  const int port = form->input()->LocalPort();
  const std::string log = DataFolder() + "log.txt";
  const char *text = "a record of the benchmark";
  const size_t lineLength = std::strlen("hh:mm:ss.mmm Msg[Boiler] \n") + std::strlen(text);
  Sender sender;
  size_t sent = 0, received = 0;
  double windowSeconds = 0;
  for (auto _ : state) {
    const size_t before = LineCount(log, lineLength);
    const Clock::time_point start = Clock::now();
    sender.Send(port, kBatch, text);
    sent += kBatch;
    // The lines are written on the input's thread; the window takes those
    // it shows on this one, afterwards, timed apart.
    const auto [seconds, got] = Drain(
        start, kBatch, [&] { return LineCount(log, lineLength) - before; }, [] { std::this_thread::yield(); });
    received += got;
    state.SetIterationTime(seconds);
    const Clock::time_point shown = Clock::now();
    harness.settle();
    windowSeconds += std::chrono::duration<double>(Clock::now() - shown).count();
  }
  form->close();
  harness.settle();
  std::filesystem::remove_all(home);
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  state.counters["dropped_share"] = sent ? 1.0 - static_cast<double>(received) / static_cast<double>(sent) : 0.0;
  // The window's share: appending what arrived (the last 100 lines of each batch).
  state.counters["window_ms_per_batch"] = 1000.0 * windowSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MonitorWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_PlainRecvfrom(benchmark::State &state) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
  std::atomic<size_t> count{0};
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    uint8_t buffer[2048];
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      if (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength) >= 0)
        ++count;
    }
  });
  Sender sender;
  size_t sent = 0;
  for (auto _ : state) {
    const size_t before = count;
    const Clock::time_point start = Clock::now();
    sender.Send(ntohs(local.sin_port), kBatch, "a record of the benchmark");
    sent += kBatch;
    const auto [seconds, got] = Drain(
        start, kBatch, [&] { return count - before; }, [] { std::this_thread::yield(); });
    (void)got;
    state.SetIterationTime(seconds);
  }
  stop = true;
  receiver.join();
  close(fd);
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.counters["dropped_share"] = sent ? 1.0 - static_cast<double>(count) / static_cast<double>(sent) : 0.0;
}
BENCHMARK(BM_PlainRecvfrom)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
