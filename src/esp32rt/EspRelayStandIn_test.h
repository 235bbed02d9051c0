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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace esprttest {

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
  explicit EspRelayPort(EspRelayBook &book) : book_(book) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at);
    thread_ = std::thread([this] { Receive(); });
  }
  ~EspRelayPort() override {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(book_.controllerPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
           length;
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
  void Receive() {
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0)
        continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0)
        continue;
      std::string source;
      {
        std::lock_guard<std::mutex> hold(book_.lock);
        source = book_.reportedName;
      }
      std::lock_guard<std::mutex> hold(receiverLock_);
      if (receiver_)
        receiver_->OnReceive(buffer, static_cast<int32_t>(n), source.c_str(), 10, voUdpEmptyExtra);
    }
  }

  EspRelayBook &book_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex receiverLock_;
  voUdpReceiver *receiver_ = nullptr;
  std::thread thread_;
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
