// Test-only helper of the network transports' tests: a loopback TCP peer on
// a thread of its own that takes one connection after the other and holds a
// conversation, which the test writes, on each.
#pragma once

#include "net/TcpTestPeer.h"

#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>

namespace nettest {

class SequentialTcpPeer {
public:
  /// Talks on the connection (numbered from 1) until it returns; the
  /// connection then closes.
  using Conversation = std::function<void(SequentialTcpPeer &peer, int fd, int connection)>;

  explicit SequentialTcpPeer(Conversation conversation) : conversation_(std::move(conversation)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~SequentialTcpPeer() {
    stop_ = true;
    thread_.join();
  }
  SequentialTcpPeer(const SequentialTcpPeer &) = delete;
  SequentialTcpPeer &operator=(const SequentialTcpPeer &) = delete;

  int Port() const { return listener_.Port(); }
  /// Connections taken so far.
  int Connections() const { return connections_; }
  /// Waits until fd has bytes to read (or the client closed it); false when
  /// the peer is stopping.
  bool Readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0)
        return true;
    }
    return false;
  }

private:
  void Serve() {
    while (Readable(listener_.Fd())) {
      const int fd = listener_.Accept();
      if (fd < 0)
        continue;
      conversation_(*this, fd, ++connections_);
      close(fd);
    }
  }

  LoopbackListener listener_;
  Conversation conversation_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

} // namespace nettest
