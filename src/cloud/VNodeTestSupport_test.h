// Test helpers of the virtual-node layer: a clock whose time and timers move
// only when the test advances it, a send queue that keeps what is given to
// it, and a stand-in UDP name server on loopback.
#pragma once

#include "cloud/VNodeClock.h"
#include "cloud/VNodeMsgs.h"
#include "net/UDPSendQueue.h"
#include "net/voTimer.h"
#include "net/voUdp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A clock for the virtual-node layer whose time and timers move only on
/// Advance; installed for its lifetime.
class ManualVNodeClock final : public VNodeClock {
public:
  explicit ManualVNodeClock(FILETIME start = 133000000000000000ull) : now_(start) { SetVNodeClock(this); }
  ~ManualVNodeClock() override { SetVNodeClock(nullptr); }

  FILETIME UtcNow() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
  }

  voTimer *CreateTimer(const char *name) override { return new Timer(this, name); }

  /// Moves the time on by ms, firing each timer that falls due on the way at
  /// its own moment, in order.
  void Advance(int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const FILETIME target = now_ + static_cast<FILETIME>(ms) * 10000;
    for (;;) {
      Timer *due = nullptr;
      for (Timer *timer : timers_)
        if (timer->armed && timer->due <= target && (!due || timer->due < due->due))
          due = timer;
      if (!due)
        break;
      now_ = std::max(now_, due->due);
      due->armed = false;
      due->firing = true;
      due->firingThread = std::this_thread::get_id();
      voTimerCB *callback = due->callback;
      lock.unlock();
      callback->OnTimer();
      lock.lock();
      due->firing = false;
      due->firingThread = {};
      fired_.notify_all();
    }
    now_ = target;
  }

  /// Armed timers now.
  int Armed() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](Timer *t) { return t->armed; }));
  }

private:
  struct Timer final : voTimer {
    Timer(ManualVNodeClock *clock, const char *name) : clock(clock), name(name ? name : "") {
      std::lock_guard<std::mutex> guard(clock->mutex_);
      clock->timers_.push_back(this);
    }
    ~Timer() override {
      Cancel();
      std::lock_guard<std::mutex> guard(clock->mutex_);
      clock->timers_.erase(std::find(clock->timers_.begin(), clock->timers_.end(), this));
    }
    bool Start(voTimerCB *cb, int32_t intervalMs) override {
      std::lock_guard<std::mutex> guard(clock->mutex_);
      callback = cb;
      due = clock->now_ + static_cast<FILETIME>(intervalMs) * 10000;
      armed = true;
      return true;
    }
    // As the process timers: waits for a callback running on another thread.
    void Cancel() override {
      std::unique_lock<std::mutex> lock(clock->mutex_);
      armed = false;
      if (firingThread != std::this_thread::get_id())
        clock->fired_.wait(lock, [this] { return !firing; });
    }
    const char *GetName() override { return name.c_str(); }

    ManualVNodeClock *clock;
    std::string name;
    voTimerCB *callback = nullptr;
    FILETIME due = 0;
    bool armed = false;
    bool firing = false;
    std::thread::id firingThread;
  };

  std::mutex mutex_;
  std::condition_variable fired_;
  FILETIME now_;
  std::vector<Timer *> timers_;
};

/// One datagram handed to a send queue or seen by the stand-in server.
struct VNodeSent {
  std::string bytes;
  std::string host;
  int32_t port = 0;
  int Command() const { return VNodePeek(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size())); }
};

/// A send queue that keeps every datagram instead of sending it.
class RecordingSendQueue final : public UDPSendQueue {
public:
  bool Send(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (refuse_) {
      if (error)
        *error = "UDP send queue full";
      return false;
    }
    sent_.push_back({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port});
    return true;
  }
  std::vector<VNodeSent> Sent() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
  }
  /// The datagrams of one command byte to host:port.
  int Count(int command, const std::string &host, int32_t port) {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(std::count_if(sent_.begin(), sent_.end(), [&](const VNodeSent &s) {
      return s.Command() == command && s.host == host && s.port == port;
    }));
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    sent_.clear();
  }

private:
  std::mutex mutex_;
  std::vector<VNodeSent> sent_;
  bool refuse_ = false;
};

/// Waits (really) until done() holds; false when only a hang would get here.
inline bool WaitUntil(const std::function<bool()> &done, int limitMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// A UDP name server on loopback: answers Keep Alives with ACKREGISTRATION
/// (the sender's address as seen here) and remembers where each node is,
/// forwards Relays unchanged, answers PAIRINGREQ with PAIR to both nodes.
/// It can go silent and send what a test wants from its own port or from
/// another one.
class VNodeNameServer final : public voUdpReceiver {
public:
  VNodeNameServer() : socket_(CreatevoUdp(0, nullptr)), other_(CreatevoUdp(0, nullptr)) {
    socket_->SetReceiver(this);
  }
  ~VNodeNameServer() override { socket_->SetReceiver(nullptr); }

  uint16_t Port() { return voUdpLocalPort(socket_.get()); }
  void SetSilent(bool silent) {
    std::lock_guard<std::mutex> guard(mutex_);
    silent_ = silent;
  }
  /// Sends bytes from the server's port (other: from another port).
  void SendRaw(const std::string &bytes, const std::string &host, int32_t port, bool other = false) {
    (other ? other_ : socket_)
        ->SendTo(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()), host.c_str(),
                 static_cast<uint16_t>(port), nullptr);
  }
  /// Where a node's Keep Alives come from (port 0 when not seen).
  std::pair<std::string, int32_t> Where(const std::string &node) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = nodes_.find(node);
    return found == nodes_.end() ? std::make_pair(std::string(), 0) : found->second;
  }
  /// Datagrams received of one command byte.
  int Count(int command) {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(
        std::count_if(received_.begin(), received_.end(), [&](const VNodeSent &s) { return s.Command() == command; }));
  }
  std::vector<VNodeSent> Received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    std::lock_guard<std::mutex> guard(mutex_);
    received_.push_back({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port});
    if (silent_)
      return;
    switch (VNodePeek(data, length)) {
    case kVNodeKeepAlive: {
      VNodeTwoTexts alive;
      if (!ReadVNodeKeepAlive(data, length, &alive, nullptr))
        return;
      nodes_[alive.first] = {host, port};
      uint8_t ack[kVNodeMsgSize];
      int32_t size = 0;
      WriteVNodeAckRegistration(ack, sizeof ack, &size, host);
      socket_->SendTo(ack, size, host, static_cast<uint16_t>(port), nullptr);
      return;
    }
    case kVNodeRelay: {
      VNodeRelayMsg relay;
      if (!ReadVNodeRelay(data, length, &relay, nullptr))
        return;
      auto found = nodes_.find(relay.destination);
      if (found != nodes_.end())
        socket_->SendTo(data, length, found->second.first.c_str(), static_cast<uint16_t>(found->second.second),
                        nullptr);
      return;
    }
    case kVNodePairingReq: {
      VNodeTwoTexts request;
      if (!ReadVNodePairingReq(data, length, &request, nullptr))
        return;
      auto a = nodes_.find(request.first);
      auto b = nodes_.find(request.second);
      if (a == nodes_.end() || b == nodes_.end())
        return;
      SendPair(b->first, b->second, a->second);
      SendPair(a->first, a->second, b->second);
      return;
    }
    default:
      return;
    }
  }
  void OnError(const char *) override {}

private:
  // Tells the node at to where peer is.
  void SendPair(const std::string &peer, const std::pair<std::string, int32_t> &at,
                const std::pair<std::string, int32_t> &to) {
    uint8_t pair[kVNodeMsgSize];
    int32_t size = 0;
    WriteVNodePair(pair, sizeof pair, &size, peer.c_str(), at.first.c_str(), static_cast<uint32_t>(at.second),
                   at.first.c_str());
    socket_->SendTo(pair, size, to.first.c_str(), static_cast<uint16_t>(to.second), nullptr);
  }

  std::unique_ptr<voUdp> socket_;
  std::unique_ptr<voUdp> other_;
  std::mutex mutex_;
  bool silent_ = false;
  std::map<std::string, std::pair<std::string, int32_t>> nodes_;
  std::vector<VNodeSent> received_;
};
