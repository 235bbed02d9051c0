// The scripted function-70 device of QNDeviceFixtures_test.h answering Modbus
// RTU frames on one end of a socat pty pair, as a device on a serial line.
#pragma once

#include "net/ModbusCRC.h"
#include "net/SerialTestPeers.h"
#include "runtime/QNDeviceFixtures_test.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qntest {

/// Answers the frames for its addresses on its own thread until the object
/// goes; frames for other addresses and answers other than replies leave the
/// line silent. Requests are recorded with expectReply 1 and time-out 0 (the
/// line shows neither).
class PtyQNResponder {
public:
  PtyQNResponder(const std::string &path, int address) : PtyQNResponder(path, std::vector<int>{address}) {}
  /// One device per address; the first address is served by device.
  PtyQNResponder(const std::string &path, const std::vector<int> &addresses) : end_(path) {
    for (size_t i = 0; i < addresses.size(); ++i)
      devices_[addresses[i]] = i == 0 ? &device : others_.emplace_back(std::make_unique<FakeQNDevice>()).get();
    if (end_.Ok())
      thread_ = std::thread([this] { Serve(); });
  }
  ~PtyQNResponder() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  bool Ok() const { return end_.Ok(); }

  FakeQNDevice device;
  /// The device of an address given at construction.
  FakeQNDevice &At(int address) { return *devices_.at(address); }
  /// The good frames seen for addresses nobody serves.
  int Unanswered(int address) {
    std::lock_guard<std::mutex> hold(lock_);
    return unanswered_[address];
  }
  /// The device of that address answers ms after its request came in, as a
  /// slow device does; the requests meanwhile wait.
  void AnswerLate(int address, int ms) {
    std::lock_guard<std::mutex> hold(lock_);
    lateMs_[address] = ms;
  }

private:
  void Serve() {
    using namespace std::chrono_literals;
    while (!stop_) {
      // One request is one burst: the transport writes a frame at once.
      std::string got = end_.Read(2048, 200ms, 10);
      if (got.size() < 4)
        continue;
      Bytes frame(got.begin(), got.end());
      int body = static_cast<int>(frame.size()) - 2;
      uint16_t crc = static_cast<uint16_t>(frame[body] | frame[body + 1] << 8);
      if (ModbusCRC16(frame.data(), body) != crc)
        continue;
      auto served = devices_.find(frame[0]);
      if (served == devices_.end()) {
        std::lock_guard<std::mutex> hold(lock_);
        ++unanswered_[frame[0]];
        continue;
      }
      DevAnswer answer = served->second->Answer({frame[0], Bytes(frame.begin() + 1, frame.end() - 2), 1, 0});
      if (answer.status != 1)
        continue;
      int lateMs = 0;
      {
        std::lock_guard<std::mutex> hold(lock_);
        lateMs = lateMs_[frame[0]];
      }
      const auto due = end_.FirstByteAt() + std::chrono::milliseconds(lateMs);
      while (!stop_ && serialtest::Clock::now() < due)
        std::this_thread::sleep_for(5ms);
      Bytes out = answer.raw ? answer.pdu : RtuFrame(frame[0], answer.pdu);
      end_.Write(std::string(out.begin(), out.end()));
    }
  }

  serialtest::RawEnd end_;
  std::vector<std::unique_ptr<FakeQNDevice>> others_;
  std::map<int, FakeQNDevice *> devices_;
  std::mutex lock_;
  std::map<int, int> unanswered_;
  std::map<int, int> lateMs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace qntest
