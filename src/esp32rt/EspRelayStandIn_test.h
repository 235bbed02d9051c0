// Test helper: a stand-in for the process's cloud-relay client. Its ports
// carry datagrams addressed to the relay name of one controller to the
// stand-in ESP32 on loopback, and hand back what comes from it as coming
// from a node name; the route query answers true once it dropped the node
// of that name.
#pragma once

#include "net/UDPVNodeCli.h"
#include "net/voUdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace esprttest {

/// A UDP socket on loopback whose datagrams go to a handler on a thread of
/// its own, until the object goes.
class LoopbackDatagrams {
public:
  using Handler = std::function<void(const uint8_t *data, int32_t length)>;

  explicit LoopbackDatagrams(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at);
    thread_ = std::thread([this] { Receive(); });
  }
  ~LoopbackDatagrams() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LoopbackDatagrams(const LoopbackDatagrams &) = delete;
  LoopbackDatagrams &operator=(const LoopbackDatagrams &) = delete;

  /// Sends to port on loopback; true when the whole datagram went.
  bool SendTo(uint16_t port, const uint8_t *data, int32_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
           length;
  }

private:
  void Receive() {
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0)
        continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0)
        handler_(buffer, static_cast<int32_t>(n));
    }
  }

  Handler handler_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// What the relay stand-in saw and does, shared by its ports.
struct EspRelayBook {
  std::string relayName;       ///< the controller's name on the relay
  std::string reportedName;    ///< the node the controller's answers seem to come from
  uint16_t controllerPort = 0; ///< where the stand-in ESP32 listens
  std::mutex lock;
  std::vector<std::string> sentTo; ///< "name:port" of each datagram sent
  int queries = 0;                  ///< route queries that dropped a node
  bool nodeKnown = true;            ///< the relay holds a node entry for relayName
  std::atomic<int> opened{0};
};

class EspRelayPort : public voUdp {
public:
  explicit EspRelayPort(EspRelayBook &book)
      : book_(book), socket_([this](const uint8_t *data, int32_t length) { Deliver(data, length); }) {}

  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    {
      std::lock_guard<std::mutex> hold(book_.lock);
      book_.sentTo.push_back(std::string(host ? host : "") + ":" + std::to_string(port));
      if (!host || book_.relayName != host) {
        if (error)
          *error = "unknown node";
        return false;
      }
      // A dropped node entry is made again by the next datagram.
      book_.nodeKnown = true;
    }
    return socket_.SendTo(book_.controllerPort, data, length);
  }
  void SetReceiver(voUdpReceiver *receiver) override {
    std::lock_guard<std::mutex> hold(receiverLock_);
    receiver_ = receiver;
  }
  bool Query(const char *target) override {
    std::lock_guard<std::mutex> hold(book_.lock);
    if (!target || book_.relayName != target || !book_.nodeKnown)
      return false;
    book_.nodeKnown = false;
    ++book_.queries;
    return true;
  }

private:
  void Deliver(const uint8_t *data, int32_t length) {
    std::string source;
    {
      std::lock_guard<std::mutex> hold(book_.lock);
      source = book_.reportedName;
    }
    std::lock_guard<std::mutex> hold(receiverLock_);
    if (receiver_)
      receiver_->OnReceive(data, length, source.c_str(), 10, voUdpEmptyExtra);
  }

  EspRelayBook &book_;
  std::mutex receiverLock_;
  voUdpReceiver *receiver_ = nullptr;
  // Last: its thread ends before the members it uses go.
  LoopbackDatagrams socket_;
};

/// Installed as the process relay client for its lifetime.
class EspRelayCliStandIn : public UDPVNodeCli {
public:
  EspRelayCliStandIn(const char *relayName, uint16_t controllerPort) {
    book.relayName = relayName;
    book.reportedName = relayName;
    book.controllerPort = controllerPort;
    previous_ = SetUDPVNodeCli(this);
  }
  ~EspRelayCliStandIn() override { SetUDPVNodeCli(previous_); }

  voUdp *OpenPort(int32_t, int32_t, const char **) override {
    ++book.opened;
    return new EspRelayPort(book);
  }

  EspRelayBook book;

private:
  UDPVNodeCli *previous_ = nullptr;
};

} // namespace esprttest
