// RelaySenderCheck: drops relayed datagrams from other nodes.
#include "esp32rt/RelaySenderCheck.h"

#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "net/voUdp.h"

#include <strings.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Sits between inner_ and the outer receiver: sends go straight down, while events come up through
// this object. Of these OnReceive alone is filtered; errors and the close carry no sender and pass
// as they are.
class RelaySenderCheck : public voUdp, public voUdpReceiver, public MsgBase {
public:
  RelaySenderCheck(voUdp *inner, const char *nodeName)
      : MsgBase("RelaySenderCheck"), inner_(inner), nodeName_(nodeName ? nodeName : "") {}
  // inner_ is told to stop calling this object before the members its callbacks use are destroyed.
  ~RelaySenderCheck() override {
    if (inner_)
      inner_->SetReceiver(nullptr);
  }

  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    return inner_->SendTo(data, length, host, port, error);
  }
  void SetReceiver(voUdpReceiver *receiver) override {
    // The receiver is stored before inner_ gets this object, so a datagram that arrives at once
    // already finds it.
    receiver_.store(receiver);
    inner_->SetReceiver(receiver ? this : nullptr);
  }
  bool Query(const char *target) override { return inner_->Query(target); }
  int32_t GetMaxPayload() override { return inner_->GetMaxPayload(); }

  void OnReceive(const uint8_t *data, int32_t length, const char *senderAddress, int32_t senderPort,
                 const char *extra) override {
    if (!senderAddress || strcasecmp(senderAddress, nodeName_.c_str()) != 0) {
      Msg(kLogW, "Dropped %d bytes from node %s, not %s", length, senderAddress ? senderAddress : "",
          nodeName_.c_str());
      return;
    }
    // One load serves both the null test and the call, so a SetReceiver on another thread cannot
    // put a null between them.
    if (voUdpReceiver *receiver = receiver_.load())
      receiver->OnReceive(data, length, senderAddress, senderPort, extra);
  }
  void OnError(const char *text) override {
    if (voUdpReceiver *receiver = receiver_.load())
      receiver->OnError(text);
  }
  void OnClose() override {
    if (voUdpReceiver *receiver = receiver_.load())
      receiver->OnClose();
  }

private:
  std::unique_ptr<voUdp> inner_;
  std::string nodeName_;
  std::atomic<voUdpReceiver *> receiver_{nullptr};
};

} // namespace

// A null inner makes no endpoint, which lets the forwarding methods use inner_ without a null
// test.
voUdp *CreateRelaySenderCheck(voUdp *inner, const char *nodeName) {
  return inner ? new RelaySenderCheck(inner, nodeName) : nullptr;
}
