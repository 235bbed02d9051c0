/*
 * Carries datagrams as Modbus frames over a shared serial line. SendTo copies the payload behind
 * the function code in sendPDU_, has sendFrame_ built from it and hands the frame to the line, all
 * under the send lock. In the other direction the line calls OnData, which parses, filters and
 * passes the payload to the receiver under the receive lock. With two locks, a send that is
 * pausing does not hold up deliveries.
 */
#include "net/voUDPRS485.h"

#include "base/ConsoleMsgs.h"
#include "base/RefHolder.h"
#include "net/MbTransBuf.h"
#include "net/voRS485_UART.h"
#include "net/voSmpLock.h"
#include "net/voTime.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kSendPauseUs = 100000; // before every datagram
// One PDU byte goes to the function code. A payload of 249 makes a PDU of 250 and, with address
// and CRC, a frame of 253 bytes.
constexpr int kMaxCarriedPayload = kRTUBuildMaxPDU - 1;
constexpr const char *kSenderAddress = "COM0";
constexpr int32_t kSenderPort = 1;

class voUDPRS485 : public voUdp, public voRS485Receiver, public SharedConsoleMsgs {
public:
  voUDPRS485(voRS485_UART *line, voUDPRS485ParentInfo *parent, bool broadcast)
      : SharedConsoleMsgs("voUDPRS485"), line_(line), rcvLock_(CreatevoSmpLock("UdpRS485ImplRcv")),
        sendLock_(CreatevoSmpLock("UdpRS485ImplSend")), parent_(parent), broadcast_(broadcast) {
    // Done in the body, when both locks exist, since the line may deliver from here on. A null
    // line is accepted; SendTo then fails.
    if (line_)
      line_->AddListener(this);
  }

  ~voUDPRS485() override {
    // First of all: after this no delivery of the line reaches the adapter.
    if (line_)
      line_->RemoveListener(this);
  }

  bool SendTo(const uint8_t *data, int32_t length, const char *, uint16_t, const char **error) override;

  void SetReceiver(voUdpReceiver *receiver) override {
    // Waits for a delivery running on another thread, so the old receiver is out of use on return.
    voSmpLockGuard guard(rcvLock_.get());
    receiver_ = receiver;
  }

  int32_t GetMaxPayload() override { return kUdpRS485MaxPayload; }

  // voRS485Receiver
  void OnData(const uint8_t *bytes, int length) override;
  void OnError(const char *text) override {
    {
      voSmpLockGuard guard(rcvLock_.get());
      if (receiver_)
        receiver_->OnError(text);
    }
    Log(kConsoleError, "Received RxError (%s)", text);
  }

private:
  // Asked anew for each frame, so a changed address counts at once; 0 without a parent.
  uint8_t OwnAddress() { return static_cast<uint8_t>(parent_ ? parent_->GetAddress() & 0xFF : 0); }

  voUdpReceiver *receiver_ = nullptr;
  voRS485_UART *line_;
  RefHolder<voSmpLock> rcvLock_;
  RefHolder<voSmpLock> sendLock_;
  MBTransRTUBuffer sendFrame_; // under the send lock
  voUDPRS485ParentInfo *parent_;
  const bool broadcast_;
  uint8_t sendPDU_[1 + kMaxCarriedPayload] = {kUdpRS485FunctionCode};
};

bool voUDPRS485::SendTo(const uint8_t *data, int32_t length, const char *, uint16_t, const char **error) {
  voSmpLockGuard guard(sendLock_.get());
  // Slept with the lock held, so concurrent senders queue and pause one after another.
  voSleepMicroseconds(kSendPauseUs);
  const char *text = nullptr;
  bool built = false;
  if (length > kMaxCarriedPayload)
    text = "PDU Buffer too long"; // refused before the buffer is touched
  else if (length < 0 || (length > 0 && !data))
    text = "PDU Buffer zero length";
  else {
    sendPDU_[0] = kUdpRS485FunctionCode;
    if (length > 0)
      std::memcpy(sendPDU_ + 1, data, static_cast<size_t>(length));
    uint8_t address = broadcast_ ? kUdpRS485BroadcastAddress : OwnAddress();
    // The length includes the function code: an empty datagram gives a PDU of 1 byte.
    MbTransBufWrapper source(address, sendPDU_, length + 1);
    built = sendFrame_.BuildRTUFrame(&source, &text);
  }
  if (!built) {
    Log(kConsoleWarning, "Error:%s, Preparing MB response, pdu len=%d bytes", text, length);
    if (error)
      *error = text;
    return false;
  }
  const char *lineError = nullptr;
  if (!line_ || !line_->Send(sendFrame_.FrameBytes(), sendFrame_.FrameLength(), &lineError)) {
    if (!lineError)
      lineError = "No RS485 line.";
    Log(kConsoleWarning, "Error:%s, Sending MB response %d bytes", lineError, length);
    if (error)
      *error = lineError;
    return false;
  }
  return true;
}

void voUDPRS485::OnData(const uint8_t *bytes, int length) {
  MBTransBuffer frame;
  const char *text = nullptr;
  if (!ParseRTUFrame(bytes, length, &frame, &text)) {
    Log(kConsoleWarning, "Error:%s, Processing MB frame %d bytes", text, length);
    return;
  }
  // A frame with another function is valid Modbus, just not a datagram, so it is dropped without a
  // warning.
  if (frame.GetFunctionCode() != kUdpRS485FunctionCode)
    return;
  if (!broadcast_ && frame.GetAddress() != OwnAddress() && frame.GetAddress() != kUdpRS485BroadcastAddress)
    return;
  voSmpLockGuard guard(rcvLock_.get());
  // Skips the function code; a PDU of 1 byte is delivered as an empty datagram.
  if (receiver_)
    receiver_->OnReceive(frame.GetPDU() + 1, frame.GetPDULength() - 1, kSenderAddress, kSenderPort,
                         voUdpEmptyExtra);
}

} // namespace

voUdp *CreatevoUDPRS485(voRS485_UART *line, voUDPRS485ParentInfo *parent, bool broadcast) {
  return new voUDPRS485(line, parent, broadcast);
}
