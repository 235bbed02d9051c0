/*
 * Carries RS-485 frames of the datagram endpoint as Modbus transactions of a parent controller.
 * Send strips the RTU address and CRC, passes the rest to the parent's run time and, for the last
 * fragment of a message only, waits for a reply. That reply is wrapped as an RTU frame again and
 * handed to the registered receiver before Send returns. Transaction failures reach the receiver
 * as well as the caller. The receiver pointer is guarded by a mutex, which is held during its
 * callbacks.
 */
#include "esp32/UARTCommMBTransaction.h"

#include "base/Blob.h"
#include "base/BlobCipher.h"
#include "base/ErrorHandler.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "esp32/KelvarCmds.h"
#include "net/CmdFrame.h"
#include "net/MBResult.h"
#include "net/MbTransBuf.h"
#include "project/ControllerRT.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Offsets in the RTU frame: address, function 0x50, the multi-frame header
// (fragment index at 6, count at 10), then the fragment's data, which in
// fragment 0 starts with the command frame.
constexpr int kTunnelIndexAt = 6;
constexpr int kTunnelCountAt = 10;
constexpr int kTunnelCmdFrameAt = 14;
constexpr int kTunnelFlagsAt = kTunnelCmdFrameAt + 4;
constexpr int kTunnelCommandAt = kTunnelCmdFrameAt + CmdFrame::kClearSize; // 30
constexpr int kTunnelCrcSize = 2;

// Reads little-endian: bytes 02 01 give 0x0102.
uint16_t TunnelU16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
// Each byte is widened before the shift, so a top byte of 0x80 or more does not overflow a signed
// int.
uint32_t TunnelU32(const uint8_t *at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

class UARTCommMBTransactionImpl : public UARTCommMBTransaction, public ErrorHandler {
public:
  UARTCommMBTransactionImpl(ControllerRT *parentRT, const Cord &deviceCord, const char *password)
      : parentRT_(parentRT), deviceCord_(deviceCord), password_(password ? password : "") {}

  // There is no port to open, so the settings are ignored and the line always counts as open.
  bool Open(int, int, int, int, const char *, const char **) override { return true; }
  bool IsOpen(int, const char **) override { return true; }
  /// No port of its own to free.
  void Close() override {}
  void SetReceiver(voRS485Receiver *) override {}
  // Holds a single receiver: a later call replaces the earlier one.
  void AddListener(voRS485Receiver *receiver) override {
    const std::lock_guard<std::mutex> hold(receiverMutex_);
    receiver_ = receiver;
  }
  // Clears the receiver whichever one is passed. Because callbacks run under the same mutex, none
  // is still running once this returns.
  void RemoveListener(voRS485Receiver *) override {
    const std::lock_guard<std::mutex> hold(receiverMutex_);
    receiver_ = nullptr;
  }
  const char *ErrorText() override { return ErrorHandler::ErrorText(); }

  bool Send(const uint8_t *frame, int length, const char **error) override {
    // Every offset is read only once the frame is known to hold it.
    if (!frame || length < kTunnelCmdFrameAt + kTunnelCrcSize)
      return FailOut(error, "Frame too short");
    const int index = TunnelU16(frame + kTunnelIndexAt);
    const int count = TunnelU16(frame + kTunnelCountAt);
    // With a count of 3, indexes 0 and 1 expect nothing and index 2 expects the reply.
    const bool expectReply = index + 1 == count;
    int32_t timeoutMs = 0;
    // Only fragment 0 holds the command frame, so the command is looked up just for a message that
    // fits in one fragment.
    if (expectReply)
      timeoutMs = index == 0 && CommandOf(frame, length) == kelvar::IMAGE_COMPLETE ? kTunnelImageCompleteTimeoutMs
                                                                                   : kTunnelReplyTimeoutMs;
    MBResult *raw = nullptr;
    // Skips the address byte and leaves out the two CRC bytes, 3 in all; the shortest accepted
    // frame of 16 bytes passes on 13.
    const StatusResult status = parentRT_->CommMBTransaction(deviceCord_, deviceCord_.GetDevAddr(), frame + 1,
                                                              length - 3, &raw, expectReply ? 1 : 0, timeoutMs);
    const std::unique_ptr<MBResult> result(raw); // released on every path
    if (status.IsError())
      return ReceiveFailed(error, status.text);
    // The outcome of the transaction was checked first, so a failed early fragment is still
    // reported.
    if (!expectReply)
      return true;
    if (!result)
      return ReceiveFailed(error, "No result");
    if (result->GetStatus() != 1)
      return ReceiveFailed(error, result->GetErrorText());
    // Carries the device's own address, so the endpoint sees the reply as coming from that device.
    MbTransBufWrapper reply(static_cast<uint8_t>(deviceCord_.GetDevAddr()), result->GetPDU(),
                            result->GetPDULength());
    if (!rtuBuffer_.BuildRTUFrame(&reply, nullptr))
      return FailOut(error, "FillBuffer");
    // The mutex is not recursive: a receiver must not add or remove a listener from within OnData
    // or OnError.
    const std::lock_guard<std::mutex> hold(receiverMutex_);
    if (receiver_) // without a receiver the reply is dropped
      receiver_->OnData(rtuBuffer_.FrameBytes(), rtuBuffer_.FrameLength());
    return true;
  }

private:
  // The command id of fragment 0's command frame, deciphered with the link's
  // password when the frame is enciphered; 0 when the frame is too short to
  // hold it or cannot be read.
  uint32_t CommandOf(const uint8_t *frame, int length) const {
    // The CRC is not data: a clear command id needs 34 bytes before it, so a frame of at least 36.
    const int data = length - kTunnelCrcSize;
    if (data < kTunnelCommandAt + 4 || data < kTunnelFlagsAt + 4)
      return 0;
    if (TunnelU32(frame + kTunnelFlagsAt) != CmdFrame::kFlagEnciphered)
      return TunnelU32(frame + kTunnelCommandAt);
    // An enciphered id needs the whole first 16-byte block, so 46 bytes and the CRC. The 0
    // returned otherwise just selects the ordinary reply time-out.
    if (data < kTunnelCommandAt + 16 || password_.empty())
      return 0;
    // One block is enough, as the id is in its first four bytes.
    BlobWrapper block(frame + kTunnelCommandAt, 16);
    BlobSelfDel plain = DecryptBlobWithPassword(&block, password_.c_str());
    return plain.Size() >= 4 ? TunnelU32(plain.Data()) : 0;
  }

  // Tells the receiver first, then the caller. The inner scope releases the mutex before the error
  // text is stored.
  bool ReceiveFailed(const char **error, const char *text) {
    {
      const std::lock_guard<std::mutex> hold(receiverMutex_);
      if (receiver_)
        receiver_->OnError(text ? text : "");
    }
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    return FailOut(error, "%s", text ? text : "");
  }

  ControllerRT *parentRT_;
  Cord deviceCord_;
  std::string password_;
  MBTransRTUBuffer rtuBuffer_;
  std::mutex receiverMutex_;
  voRS485Receiver *receiver_ = nullptr;
};

} // namespace

UARTCommMBTransaction *CreateUARTCommMBTransaction(ControllerRT *parentRT, const Cord &deviceCord,
                                                   const char *password) {
  // Nothing here keeps the pointer, so the caller owns the new object.
  return new UARTCommMBTransactionImpl(parentRT, deviceCord, password);
}
