// Test helpers: a loopback listener on an ephemeral port (alone or with a
// UDP twin of the same number), a port that refuses every connection, and a
// simple fixed-length message parser.
#pragma once

#include "net/TcpSocket.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

/// The loopback address with port (0: any).
inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

class LoopbackListener {
public:
  /// On port (0: one the system chooses).
  explicit LoopbackListener(int backlog = 8, int port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = LoopbackAddress(port);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(fd_, backlog);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() { Close(); }
  int Port() const { return port_; }
  int Fd() const { return fd_; }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  void Close() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

/// A loopback TCP port that refuses every connection for its scope: bound and
/// never listened on. A port merely let go is not enough for a test that
/// wants "connection refused": the system may hand it to a client socket as
/// its own local port, and a client connecting to that very port then
/// connects to itself and reads back its own request. A bound port is never
/// handed out, and nobody else can listen on it meanwhile.
class RefusingTcpPort {
public:
  /// On a port the system chooses; Bound() tells whether one was had.
  RefusingTcpPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      return;
    sockaddr_in address = LoopbackAddress(0);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingTcpPort() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  RefusingTcpPort(const RefusingTcpPort &) = delete;
  RefusingTcpPort &operator=(const RefusingTcpPort &) = delete;

  bool Bound() const { return fd_ >= 0; }
  int32_t Port() const { return port_; }

private:
  int fd_ = -1;
  int32_t port_ = 0;
};

/// A refusing port whose number twin (called with it) also got for UDP; a
/// port another program holds for UDP is given up for the next one, a few
/// times. Null when none was had.
template <class Twin> std::unique_ptr<RefusingTcpPort> RefuseWithUdpTwin(Twin twin) {
  constexpr int kTries = 20;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    auto refusing = std::make_unique<RefusingTcpPort>();
    if (refusing->Bound() && twin(refusing->Port()))
      return refusing;
  }
  return nullptr;
}

/// A loopback listener on port whose number twin (called with it) also got
/// for UDP. For port 0 the system picks a port free for TCP, which another
/// program may hold for UDP; such a port is given up for the next one, a few
/// times. A fixed port is listened on whatever twin answers.
template <class Twin> std::unique_ptr<LoopbackListener> ListenWithUdpTwin(int port, Twin twin, int backlog = 8) {
  constexpr int kTries = 20;
  std::unique_ptr<LoopbackListener> listener;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    listener = std::make_unique<LoopbackListener>(backlog, port);
    if (twin(listener->Port()) || port != 0)
      break;
  }
  return listener;
}

/// Reads exactly n bytes (or fewer when the peer closes).
inline std::vector<uint8_t> ReadExactly(int fd, size_t n) {
  std::vector<uint8_t> out(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, out.data() + got, n - got, 0);
    if (r <= 0)
      break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

inline void WriteAll(int fd, const void *data, size_t n) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0)
      return;
    p += r;
    n -= static_cast<size_t>(r);
  }
}

/// Messages of a fixed length.
class FixedLengthBuffer : public RecieveBuffer {
public:
  explicit FixedLengthBuffer(int32_t length) : data_(static_cast<size_t>(length)) {}
  void Clear() override { received_ = 0; }
  const char *ErrorText() override { return "too much"; }
  bool IsComplete() override { return received_ == static_cast<int32_t>(data_.size()); }
  uint8_t *WritePointer() override { return data_.data() + received_; }
  int32_t Remaining() override { return static_cast<int32_t>(data_.size()) - received_; }
  bool Add(int32_t count) override {
    received_ += count;
    return received_ <= static_cast<int32_t>(data_.size());
  }
  std::vector<uint8_t> data_;
  int32_t received_ = 0;
};
