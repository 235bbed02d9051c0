// Test-only stand-ins for the Bluetooth stack: a device list with pairing
// and removal counted, and a Unix stream socket pair in place of the RFCOMM
// connection (the test holds the controller's end).
#pragma once

#include "net/BluetoothStack.h"
#include "net/voBluetoothClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bttest {

/// Everything the fakes do, shared with the test (which keeps it alive).
struct StackState {
  std::mutex lock;
  std::vector<BtDeviceInfo> devices;
  bool unavailable = false;
  std::map<std::string, bool> paired; // by handle
  uint32_t pairAnswer = 0;             // 0: pairs; else the code returned
  int pairCalls = 0;
  int removeCalls = 0;
  uint32_t removeAnswer = 0;
  std::vector<BtLookup> lookupAnswers; // per attempt; kFound past the end
  std::vector<bool> lookupFresh;
  int openError = 0;    // OpenStream answers -openError when set
  int connectError = 0; // ConnectStream answers it when set
  std::string connectedAddress;
  int peer = -1; // the controller's end of the last connection

  ~StackState() {
    if (peer >= 0)
      close(peer);
  }
  int Peer() {
    std::lock_guard<std::mutex> guard(lock);
    return peer;
  }
  void ClosePeer() {
    std::lock_guard<std::mutex> guard(lock);
    if (peer >= 0)
      close(peer);
    peer = -1;
  }
};

class FakeDevices : public BluetoothDevices {
public:
  explicit FakeDevices(std::shared_ptr<StackState> s) : s_(std::move(s)) {}
  bool FindDevices(std::vector<BtDeviceInfo> *devices, std::string *error) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->unavailable) {
      *error = "no Bluetooth adapter";
      return false;
    }
    *devices = s_->devices;
    return true;
  }
  uint32_t PairDevice(const BtDeviceInfo &device) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    ++s_->pairCalls;
    if (s_->pairAnswer == 0)
      s_->paired[device.handle] = true;
    return s_->pairAnswer;
  }
  uint32_t RemoveDevice(const BtDeviceInfo &device) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    ++s_->removeCalls;
    if (s_->removeAnswer == 0)
      s_->paired.erase(device.handle);
    return s_->removeAnswer;
  }
  BtLookup LookupAddress(const std::string &name, bool fresh, std::string *address, int *code) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    size_t attempt = s_->lookupFresh.size();
    s_->lookupFresh.push_back(fresh);
    BtLookup answer = attempt < s_->lookupAnswers.size() ? s_->lookupAnswers[attempt] : BtLookup::kFound;
    *code = 10108;
    if (answer == BtLookup::kFound) {
      auto it = std::find_if(s_->devices.begin(), s_->devices.end(), [&](const BtDeviceInfo &d) {
        return NarrowBluetoothName(d.name, 255) == name;
      });
      if (it == s_->devices.end())
        return BtLookup::kEnd;
      *address = it->address;
    }
    return answer;
  }

private:
  std::shared_ptr<StackState> s_;
};

class FakeSockets : public BluetoothSockets {
public:
  explicit FakeSockets(std::shared_ptr<StackState> s) : s_(std::move(s)) {}
  int OpenStream() override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->openError)
      return -s_->openError;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      return -errno;
    if (s_->peer >= 0)
      close(s_->peer);
    s_->peer = pair[1];
    return pair[0];
  }
  int ConnectStream(int, const std::string &address, uint8_t) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    s_->connectedAddress = address;
    if (s_->connectError && s_->peer >= 0) { // nobody at the other end
      close(s_->peer);
      s_->peer = -1;
    }
    return s_->connectError;
  }

private:
  std::shared_ptr<StackState> s_;
};

/// Waits that tests need not sit through.
inline voBluetoothClientTimings QuickClientTimings() {
  voBluetoothClientTimings t;
  t.lookupRetryWaitMs = 1;
  t.unpairDelayMs = 1;
  return t;
}

inline voBluetoothClient *CreateFakeClient(const std::shared_ptr<StackState> &s) {
  return CreateBluetoothClientWith(new FakeDevices(s), new FakeSockets(s), QuickClientTimings());
}

/// Reads exactly n bytes from the peer's end (or fewer at its end).
inline std::string ReadPeer(int fd, size_t n) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < n) {
    ssize_t got = read(fd, chunk, std::min(sizeof chunk, n - bytes.size()));
    if (got <= 0)
      break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

inline void WritePeer(int fd, const std::string &bytes) {
  ssize_t n = write(fd, bytes.data(), bytes.size());
  (void)n;
}

/// Waits (with a limit only a hang reaches) until the client has taken
/// everything the peer wrote, so the next write arrives as a chunk of its
/// own.
inline bool WaitConsumed(int fd) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int queued = 0;
  while (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// Collects events as "data:<bytes>" and "error:<text>" and waits for them.
class EventLog {
public:
  void Add(std::string event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  /// Waits (with a limit only a hang reaches) until there are n events.
  std::vector<std::string> WaitFor(size_t n) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(20), [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

} // namespace bttest
