// A device at the far end of a pty that keeps to the pace of a serial line:
// it takes a request as ended by a silence of kDeviceGapMs (its turnaround),
// and its reply appears when the line would have delivered it: the time the
// request and its reply take at the baud (8N1, 10 bits a character) and the
// gap after the request came in, counted on the clock from its arrival (so
// the device's own thread wake-ups are not charged to the line). A pty itself has no baud, so this is
// what the upload benchmarks measure the transport against; LineSeconds
// gives the limit such a line sets on one exchange.
#pragma once

#include "net/CommPort.h"
#include "net/ModbusCRC.h"
#include "net/SerialTestPeers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class PacedLineDevice {
public:
  /// The silence after which the device takes a request as whole.
  static constexpr int kDeviceGapMs = 2;
  /// The reply to a request without its CRC; empty leaves the line silent.
  using Answer = std::function<std::vector<uint8_t>(const std::string &request)>;

  PacedLineDevice(const std::string &path, int baud, Answer answer)
      : end_(path), baud_(baud), answer_(std::move(answer)) {
    if (end_.Ok())
      thread_ = std::thread([this] { Serve(); });
  }
  ~PacedLineDevice() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  int answered() const { return answered_; }

  /// The line's least time for one exchange: both frames' characters, the
  /// device's turnaround gap and the master's frame gap after the reply
  /// (plus the pause before each transaction, when one is set).
  static double LineSeconds(int baud, int requestBytes, int replyBytes, int transactPauseMs) {
    return (requestBytes + replyBytes) * 10.0 / baud + kDeviceGapMs / 1000.0 + CommFrameGapUs(baud) / 1e6 +
           transactPauseMs / 1000.0;
  }

private:
  void Serve() {
    using namespace std::chrono_literals;
    while (!stop_) {
      std::string got = end_.Read(2048, 200ms, kDeviceGapMs);
      const auto arrived = end_.FirstByteAt();
      if (got.size() < 4)
        continue;
      std::vector<uint8_t> reply = answer_(got);
      if (reply.empty())
        continue;
      const uint16_t crc = ModbusCRC16(reply.data(), static_cast<int>(reply.size()));
      reply.push_back(static_cast<uint8_t>(crc));
      reply.push_back(static_cast<uint8_t>(crc >> 8));
      const double seconds = (got.size() + reply.size()) * 10.0 / baud_ + kDeviceGapMs / 1000.0;
      std::this_thread::sleep_until(arrived + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(seconds)));
      end_.Write(std::string(reply.begin(), reply.end()));
      ++answered_;
    }
  }
  serialtest::RawEnd end_;
  int baud_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};
