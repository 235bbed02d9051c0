// A device at the far end of a pty that keeps to the pace of a serial line:
// it takes a request as ended by a silence of kDeviceGapMs (its turnaround),
// and its reply appears when the line would have delivered it: the time the
// request and its reply take at the baud (8N1, 10 bits a character) and the
// gap after the request came in, counted on the clock from its arrival (so
// the device's own thread wake-ups are not charged to the line). A pty itself has no baud, so this is
// what the upload benchmarks measure the transport against; LineSeconds
// gives the limit such a line sets on one exchange.
//
// The device holds the pty's master side itself and the transport opens its
// terminal (Path), with no relay process between them: a relay such as a
// socat pair adds two more thread hand-offs to every exchange, one of them
// before the request reaches the device and so before its clock starts, and
// both would be charged to the transport. What is left between the two ends
// is the kernel's own hand-over of a pty's characters, which a serial
// port's driver has as well.
#pragma once

#include "net/CommPort.h"
#include "net/ModbusCRC.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class PacedLineDevice {
public:
  using Clock = std::chrono::steady_clock;
  /// The silence after which the device takes a request as whole.
  static constexpr int kDeviceGapMs = 2;
  /// How long before a reply is due the device's thread wakes.
  static constexpr std::chrono::microseconds kWakeAhead{500};
  /// The reply to a request without its CRC; empty leaves the line silent.
  using Answer = std::function<std::vector<uint8_t>(const std::string &request)>;

  PacedLineDevice(int baud, Answer answer) : baud_(baud), answer_(std::move(answer)) {
    if (OpenPty())
      thread_ = std::thread([this] { Serve(); });
  }
  ~PacedLineDevice() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (terminal_ >= 0)
      close(terminal_);
    if (master_ >= 0)
      close(master_);
  }
  PacedLineDevice(const PacedLineDevice &) = delete;
  PacedLineDevice &operator=(const PacedLineDevice &) = delete;

  /// False when no pty could be had.
  bool Ok() const { return thread_.joinable(); }
  /// The terminal the transport opens.
  const std::string &Path() const { return path_; }
  int answered() const { return answered_; }

  /// The line's least time for one exchange: both frames' characters, the
  /// device's turnaround gap and the master's frame gap after the reply
  /// (plus the pause before each transaction, when one is set).
  static double LineSeconds(int baud, int requestBytes, int replyBytes, int transactPauseMs) {
    return (requestBytes + replyBytes) * 10.0 / baud + kDeviceGapMs / 1000.0 + CommFrameGapUs(baud) / 1e6 +
           transactPauseMs / 1000.0;
  }

private:
  bool OpenPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0)
      return false;
    // Held open for the device's lifetime, so that the transport closing the
    // port is no hang-up on this side; raw until the transport sets it up.
    terminal_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio;
    if (terminal_ < 0 || tcgetattr(terminal_, &tio) != 0)
      return false;
    cfmakeraw(&tio);
    if (tcsetattr(terminal_, TCSANOW, &tio) != 0)
      return false;
    path_ = name;
    return true;
  }
  /// Reads until nothing more came for quietMs after the first byte; empty
  /// when nothing came within limitMs.
  std::string Read(int limitMs, int quietMs) {
    std::string got;
    for (;;) {
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, got.empty() ? limitMs : quietMs) <= 0)
        return got;
      char chunk[512];
      ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) {
        if (got.empty())
          firstByteAt_ = Clock::now();
        got.append(chunk, static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return got;
      }
    }
  }
  void Write(const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;
      } else {
        pollfd p = {master_, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
  }
  void Serve() {
    while (!stop_) {
      std::string got = Read(50, kDeviceGapMs);
      if (got.size() < 4)
        continue;
      const auto arrived = firstByteAt_;
      std::vector<uint8_t> reply = answer_(got);
      if (reply.empty())
        continue;
      const uint16_t crc = ModbusCRC16(reply.data(), static_cast<int>(reply.size()));
      reply.push_back(static_cast<uint8_t>(crc));
      reply.push_back(static_cast<uint8_t>(crc >> 8));
      const double seconds = (got.size() + reply.size()) * 10.0 / baud_ + kDeviceGapMs / 1000.0;
      const auto due = arrived + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      // A thread woken from a sleep on a busy machine may run a good part of
      // a millisecond late, and that would be charged to the transport: the
      // device sleeps until shortly before the reply is due and waits out
      // the rest on the clock.
      std::this_thread::sleep_until(due - kWakeAhead);
      while (Clock::now() < due) {
      }
      Write(std::string(reply.begin(), reply.end()));
      ++answered_;
    }
  }

  int baud_;
  Answer answer_;
  int master_ = -1;
  int terminal_ = -1;
  std::string path_;
  Clock::time_point firstByteAt_{};
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};
