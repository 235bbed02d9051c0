#include "net/voUDPBluetooth.h"

#include "base/ConsoleMsgs.h"
#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "net/voBtServer.h"
#include "net/voSmpLock.h"

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kBtSenderPort = 1;

class voUDPBluetooth : public voUdp, public voBtServerReceiver, public ErrorHandler, public SharedConsoleMsgs {
public:
  voUDPBluetooth()
      : SharedConsoleMsgs("voUDPBluetooth"), rcvLock_(CreatevoSmpLock("UdpBTImplRcv")),
        sendLock_(CreatevoSmpLock("UdpBTImplSend")) {
    std::shared_ptr<voBtServer> server = theBtServer();
    server->SetReceiver(this);
    registeredWith_ = server;
  }
  // Only this endpoint leaves the server it registered with; the other
  // links keep theirs.
  ~voUDPBluetooth() override {
    if (std::shared_ptr<voBtServer> server = registeredWith_.lock())
      server->ClearReceiver(this);
  }

  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t, const char **error) override {
    voSmpLockGuard guard(sendLock_.get());
    {
      // From now on the endpoint takes the datagrams of this device only.
      voSmpLockGuard receiving(rcvLock_.get());
      device_.assign(host ? host : "");
      if (device_.size() > kBtDeviceNameChars)
        device_.resize(kBtDeviceNameChars);
    }
    std::shared_ptr<voBtServer> server = theBtServer();
    if (!server->Connect(host, error))
      return false;
    return server->Send(data, length, error);
  }

  void SetReceiver(voUdpReceiver *receiver) override {
    voSmpLockGuard guard(rcvLock_.get());
    receiver_ = receiver;
  }
  bool Query(const char *) override { return false; }
  int32_t GetMaxPayload() override { return kUdpBluetoothMaxPayload; }

  // voBtServerReceiver
  void OnConnected(const char *name) override { Log(kConsoleInfo, "New BT client(%s) connected", name); }
  void OnDisconnected(const char *name) override { Log(kConsoleInfo, "BT Client(%s) disconnected", name); }
  // The server hands every link each datagram with the name of the device
  // it came from: one that has not sent yet takes any.
  void OnData(const uint8_t *bytes, int length, const char *name) override {
    voSmpLockGuard guard(rcvLock_.get());
    if (!device_.empty() && device_ != (name ? name : ""))
      return;
    if (receiver_)
      receiver_->OnReceive(bytes, length, name, kBtSenderPort, voUdpEmptyExtra);
  }
  void OnError(const char *text) override {
    {
      voSmpLockGuard guard(rcvLock_.get());
      if (receiver_)
        receiver_->OnError(text);
    }
    Log(kConsoleWarning, "Received RxError (%s)", text);
  }

private:
  voUdpReceiver *receiver_ = nullptr;
  std::string device_; // the device it sends to, under rcvLock_
  std::weak_ptr<voBtServer> registeredWith_;
  RefHolder<voSmpLock> rcvLock_;
  RefHolder<voSmpLock> sendLock_;
};

} // namespace

voUdp *CreatevoUDPBluetooth() { return new voUDPBluetooth; }
