// Test helpers for the device finder: a process network interface whose
// local address is chosen by the test (endpoints come from the real
// Ethernet interface), and stand-in controllers that share one discovery
// port on loopback and answer from addresses of their own.
#pragma once

#include "esp32/KelvarFake_test.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class FinderLocalNet : public voNetInterface {
public:
  FinderLocalNet(const char *address, const char *mask) : address_(address), mask_(mask) {}
  const char *GetName() override { return "FINDER-TEST"; }
  voTcp *CreateTcpClient(const char *host, int32_t port, const char **error) override {
    return Real()->CreateTcpClient(host, port, error);
  }
  voTcpListener *CreateTcpListener(int32_t port, const char **error) override {
    return Real()->CreateTcpListener(port, error);
  }
  voUdp *CreateUdp(const char **error, const char *name, uint16_t port) override {
    return Real()->CreateUdp(error, name, port);
  }
  voLocalAddress GetLocalAddress() override {
    voLocalAddress local;
    local.address = voIPv4Address(address_.c_str());
    local.mask = voIPv4Address(mask_.c_str());
    return local;
  }

private:
  static voNetInterface *Real() {
    static voNetInterface *const ethernet = CreatevoEthernetInterface();
    return ethernet;
  }
  std::string address_, mask_;
};

/// Installs a FinderLocalNet for the scope and puts the previous interface
/// back after.
class ScopedFinderNet {
public:
  ScopedFinderNet(const char *address, const char *mask)
      : net_(address, mask), previous_(SetvoNetInterface(&net_)) {}
  ~ScopedFinderNet() { SetvoNetInterface(previous_); }
  ScopedFinderNet(const ScopedFinderNet &) = delete;
  ScopedFinderNet &operator=(const ScopedFinderNet &) = delete;

private:
  FinderLocalNet net_;
  voNetInterface *previous_;
};

/// A free datagram port on every local address, for the stand-ins to share.
inline uint16_t FreeFinderPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at);
  socklen_t size = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size);
  ::close(fd);
  return ntohs(at.sin_port);
}

/// A stand-in controller bound to the shared discovery port, answering from
/// replyFrom with its model and serial number; further serve options
/// (quoted for the shell) in extra. Ended by a broadcast QUIT, which ends
/// every stand-in on the port.
class FinderFakeEsp32 {
public:
  FinderFakeEsp32(uint16_t port, const char *replyFrom, int32_t model, int32_t serial, const std::string &extra = "")
      : port_(port) {
    const std::string command = "python3 " + FakeEsp32Path() + " serve --port " + std::to_string(port) +
                                " --reply-from " + replyFrom + " --ident " + std::to_string(model) + "," +
                                std::to_string(serial) + " " + extra + " 2>/dev/null";
    pipe_ = popen(command.c_str(), "r");
    char line[32] = {};
    ready_ = pipe_ && std::fgets(line, sizeof line, pipe_) && std::atoi(line) == port;
  }
  ~FinderFakeEsp32() {
    if (!pipe_)
      return;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(0x7FFFFFFF); // 127.255.255.255
    ::sendto(fd, "QUIT", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    pclose(pipe_);
  }
  FinderFakeEsp32(const FinderFakeEsp32 &) = delete;
  FinderFakeEsp32 &operator=(const FinderFakeEsp32 &) = delete;
  bool Ready() const { return ready_; }

private:
  FILE *pipe_ = nullptr;
  uint16_t port_;
  bool ready_ = false;
};
