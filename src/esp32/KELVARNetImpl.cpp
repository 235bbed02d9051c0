// KELVARNetImpl: Kelvar command frames as datagrams through a voUdp
// endpoint. Replies are checked as plain command frames: the controllers
// answer unenciphered.
#include "esp32/KelvarNet.h"

#include "base/ErrorHandler.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/TextHelpers.h"
#include "net/CmdFrame.h"
#include "net/TCPAddress.h"
#include "net/voUdp.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int kNetTextSize = 256;

// Requests go out on the callers' threads, while the endpoint hands in replies and errors on its
// receive thread. The two sides share the receiver pointer, which is atomic, and the last peer,
// which is guarded by peerMutex_.
class KELVARNetImpl : public KELVARNet, public ErrorHandler, public voUdpReceiver, public MsgBase {
public:
  KELVARNetImpl(const char *address, int32_t port, voUdp *endpoint, const char *password, bool nameAddress,
                bool anySender = false)
      : MsgBase("KELVARNetImpl"), port_(port), endpoint_(endpoint), nameAddress_(nameAddress),
        anySender_(anySender) {
    SafeStrCopy(address_, address, sizeof address_);
    SafeStrCopy(password_, password, sizeof password_);
  }

  ~KELVARNetImpl() override {
    // No callback may reach this object once it starts going away.
    if (endpoint_ && registered_)
      endpoint_->SetReceiver(nullptr);
    // Closed here rather than left to member destruction, which would destroy the reply frame, the
    // error text and the peer's mutex before the endpoint declared ahead of them.
    endpoint_.reset();
  }

  bool SendFrame(const CmdFrame &frame, const char **error) override {
    // The endpoint learns of this object at the first send, so no callback arrives before a
    // request has been made.
    if (!registered_) {
      if (!endpoint_)
        return FailOut(error, "UDP did not initialize properly");
      endpoint_->SetReceiver(this);
      registered_ = true;
    }
    std::unique_ptr<TCPAddress> destination(CreateTCPAddress(address_, port_, !nameAddress_));
    {
      // The peer is recorded before sending, because a quick reply can reach the receive thread
      // before SendTo returns, and FromPeer would then drop it. The lock is released before the
      // network call.
      std::lock_guard<std::mutex> lock(peerMutex_);
      peerAddress_ = destination->GetAddressText();
      peerPort_ = destination->GetPort();
    }
    const char *sendError = nullptr;
    if (!endpoint_->SendTo(frame.Data(), frame.Size(), destination->GetAddressText(),
                           static_cast<uint16_t>(destination->GetPort()), &sendError))
      return FailOut(error, "UDP Send Error(%s)", sendError ? sendError : "");
    return true;
  }

  void SetReceiver(KELVARNetReceiver *receiver) override { receiver_.store(receiver); }
  const char *Password() override { return password_; }
  bool ResetRoute() override { return endpoint_ && endpoint_->Query(address_); }

  void OnReceive(const uint8_t *data, int32_t length, const char *senderAddress, int32_t senderPort,
                 const char *) override {
    // A datagram from elsewhere is only logged and the receiver is not told, so a stray packet
    // cannot make a waiting request fail.
    if (!FromPeer(senderAddress, senderPort)) {
      Msg(kLogW, "Dropped %d bytes from %s:%d, not the controller", length, senderAddress ? senderAddress : "",
          senderPort);
      return;
    }
    const char *checkError = nullptr;
    if (!reply_.Parse(data, length, "", &checkError)) {
      Report("Response Frame Error:%s", checkError ? checkError : "");
      return;
    }
    // The pointer is loaded once, so it cannot turn null between the test and the call. The frame
    // is a member that the next datagram overwrites, so a receiver must copy what it wants to
    // keep.
    if (KELVARNetReceiver *receiver = receiver_.load())
      receiver->OnFrame(reply_, senderAddress ? senderAddress : "", static_cast<uint16_t>(senderPort));
  }

  void OnError(const char *text) override { Report("UDP Error(%s)", text ? text : ""); }
  void OnClose() override { Report("UDP Error(Closed)"); }

private:
  // Receive-thread failures: kept in a text of their own, logged and passed
  // on, so they never change the text a sender is reading.
  void Report(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    vsnprintf(receiveError_, sizeof receiveError_, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign inside it is not taken for a format.
    Msg(kLogW, "%s", receiveError_);
    if (KELVARNetReceiver *receiver = receiver_.load())
      receiver->OnReceiveError(receiveError_);
  }

  bool FromPeer(const char *address, int32_t port) {
    // With an address given by name, or on a broadcast net, any sender passes. Otherwise both
    // address and port must equal those of the last request; the right address with another port
    // is refused.
    if (nameAddress_ || anySender_)
      return true;
    std::lock_guard<std::mutex> lock(peerMutex_);
    return address && peerAddress_ == address && peerPort_ == port;
  }

  char address_[kNetTextSize] = {};
  int32_t port_;
  std::unique_ptr<voUdp> endpoint_;
  bool registered_ = false;
  std::atomic<KELVARNetReceiver *> receiver_{nullptr};
  bool nameAddress_;
  bool anySender_;
  char password_[kNetTextSize] = {};
  // Receive thread only.
  CmdFrame reply_;
  char receiveError_[ErrorHandler::kErrorTextSize] = {};
  // Where the last request went.
  std::mutex peerMutex_;
  std::string peerAddress_;
  int32_t peerPort_ = -1;
};

} // namespace

KELVARNet *CreateKELVARNet(const char *address, int32_t port, voUdp *endpoint, const char *password,
                           bool nameAddress) {
  // The new object takes ownership of the endpoint, so the caller must not delete it.
  return new KELVARNetImpl(address, port, endpoint, password, nameAddress);
}

KELVARNet *CreateKELVARBroadcastNet(const char *address, int32_t port, voUdp *endpoint) {
  // Controllers answer a broadcast from their own addresses, never from the one it was sent to, so
  // the sender check has to be off.
  return new KELVARNetImpl(address, port, endpoint, "", false, true);
}
