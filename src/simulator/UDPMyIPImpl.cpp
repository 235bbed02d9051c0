// The public-address fetcher over the UDP identification client.
#include "simulator/UDPMyIP.h"

#include "cloud/ServerHosts.h"
#include "cloud/UdpIDclient.h"
#include "net/UdpSocket.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Fetches this computer's public address through a UDP client, once during construction and again
// on each GetMyIP call until a request succeeds. The process-wide holder below shares the newest
// instance, and a mutex guards the holder itself.
class UDPMyIPImpl final : public UDPMyIP {
public:
  UDPMyIPImpl(const char *host, int32_t port)
      : client_(UdpIDclientFactory(host, port, CreateUdpSocket(0))) {
    GetMyIP();
  }

  const char *GetMyIP() override {
    if (gotAddress_)
      return address_;
    const char *text = nullptr;
    const char *error = nullptr;
    if (client_ && client_->RequestInfo(&text, &error)) {
      std::snprintf(address_, sizeof address_, "%s", text ? text : "");
      gotAddress_ = 1;
      std::printf("updmyip OK %s\n", address_);
      // The client has no further use, since gotAddress_ answers later calls from the buffer.
      client_.reset();
    } else {
      std::printf("updmyip %s\n", error ? error : "no client");
    }
    std::fflush(stdout);
    return address_;
  }

private:
  char address_[64] = {};
  uint8_t gotAddress_ = 0;
  std::unique_ptr<UdpIDclient> client_;
};

std::mutex udpMyIPMutex;
RefHolder<UDPMyIP> udpMyIPHolder;

} // namespace

RefHolder<UDPMyIP> CreateUDPMyIP(const char *cloudHost) { return CreateUDPMyIP(cloudHost, GetCloudBasePort()); }

RefHolder<UDPMyIP> CreateUDPMyIP(const char *cloudHost, int32_t port) {
  // Built before the mutex is taken, so GetUDPMyIP callers don't wait for the constructor's
  // request.
  RefHolder<UDPMyIP> made(new UDPMyIPImpl(cloudHost, port));
  // Declared before the guard and so destroyed after it: if this was the last reference, the old
  // instance is deleted with the mutex free.
  RefHolder<UDPMyIP> previous;
  std::lock_guard<std::mutex> hold(udpMyIPMutex);
  previous = udpMyIPHolder;
  udpMyIPHolder = made;
  return udpMyIPHolder;
}

RefHolder<UDPMyIP> ClearUDPMyIP() {
  RefHolder<UDPMyIP> previous;
  std::lock_guard<std::mutex> hold(udpMyIPMutex);
  previous = udpMyIPHolder;
  udpMyIPHolder.reset();
  return udpMyIPHolder;
}

RefHolder<UDPMyIP> GetUDPMyIP() {
  std::lock_guard<std::mutex> hold(udpMyIPMutex);
  return udpMyIPHolder;
}
