/*
 * Adapts an endpoint of the process network interface to UdpSocket. Sends go straight down to the
 * endpoint; datagrams, errors and closes come back up through the private voUdpReceiver side to
 * the receiver last stored. The endpoint is hooked to the adapter just while a receiver is set,
 * and the adapter owns it.
 */
#include "ferrant/NetUdpSocket.h"

#include "base/AppMsgLog.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr const char *kUdpAdapterSource = "UdpSocketImpl";

class NetUdpSocketImpl final : public UdpSocket, private voUdpReceiver {
public:
  NetUdpSocketImpl(voUdp *endpoint, int32_t port) : endpoint_(endpoint), port_(port) {}
  ~NetUdpSocketImpl() override {
    // The endpoint is unhooked before the members go, so it holds no pointer to a half-destroyed
    // adapter.
    endpoint_->SetReceiver(nullptr);
    AppLogPrintf(kAppLogI, kUdpAdapterSource, "DestroyUdpSocket Port %d", port_);
  }

  bool SendTo(const void *data, int32_t length, const char *host, int32_t port, const char **error) override {
    const char *reason = nullptr;
    // The range check comes before the cast: 70000 would otherwise wrap to port 4464.
    const bool sent = length >= 0 && port >= 0 && port <= 0xFFFF &&
                      endpoint_->SendTo(static_cast<const uint8_t *>(data), length, host,
                                        static_cast<uint16_t>(port), &reason);
    if (!sent) {
      // The text is copied into error_ so that the pointer handed out outlives this call; the next
      // failed send replaces it.
      const std::lock_guard<std::mutex> hold(errorLock_);
      error_ = reason ? reason : "sendto() error";
      if (error)
        *error = error_.c_str();
    }
    return sent;
  }

  bool SetReceiver(UdpRcvr *receiver) override {
    const std::lock_guard<std::mutex> hold(receiverLock_);
    // Unhooked first, so that once this returns the previous receiver gets
    // no further datagram.
    endpoint_->SetReceiver(nullptr);
    // Stored before the endpoint is hooked again, so the first datagram already finds the new
    // receiver.
    receiver_.store(receiver);
    if (receiver)
      endpoint_->SetReceiver(this);
    return true;
  }

  bool IsOpen() override { return true; }
  int32_t LocalPort() override {
    const uint16_t bound = voUdpLocalPort(endpoint_.get());
    // The configured port stands in when the endpoint reports 0.
    return bound ? bound : port_;
  }
  const char *ErrorText() override {
    const std::lock_guard<std::mutex> hold(errorLock_);
    return error_.c_str();
  }

private:
  void OnReceive(const uint8_t *data, int32_t length, const char *senderAddress, int32_t senderPort,
                 const char *) override {
    // One load serves both the test and the call, so a concurrent SetReceiver cannot turn the
    // pointer null in between.
    if (UdpRcvr *receiver = receiver_.load())
      receiver->OnReceive(data, length, senderAddress, senderPort);
  }
  void OnError(const char *text) override {
    if (UdpRcvr *receiver = receiver_.load())
      receiver->OnError(text);
  }
  void OnClose() override {
    if (UdpRcvr *receiver = receiver_.load())
      receiver->OnClose();
  }

  std::unique_ptr<voUdp> endpoint_;
  const int32_t port_;
  std::mutex receiverLock_;
  std::atomic<UdpRcvr *> receiver_{nullptr};
  std::mutex errorLock_;
  std::string error_;
};

} // namespace

UdpSocket *CreateNetUdpSocket(int32_t port) {
  // Logged before the range check, so a refused port leaves a line too.
  AppLogPrintf(kAppLogI, kUdpAdapterSource, "CreateUdpSocket Port %d", port);
  if (port < 0 || port > 0xFFFF)
    return nullptr;
  voUdp *endpoint = GetvoNetInterface()->CreateUdp(nullptr, kUdpAdapterSource, static_cast<uint16_t>(port));
  if (!endpoint)
    return nullptr;
  return new NetUdpSocketImpl(endpoint, port);
}
