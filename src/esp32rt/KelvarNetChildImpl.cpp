// KelvarNetChildImpl: Kelvar command frames through a parent controller's
// Modbus pass-through.
#include "esp32rt/KelvarNetChild.h"

#include "base/ErrorHandler.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "defs/Cord.h"
#include "esp32/KelvarNet.h"
#include "net/CmdFrame.h"
#include "net/MBResult.h"
#include "project/ControllerRT.h"

#include <memory>
#include <vector>

namespace {

// SendFrame and Deliver run as one call: the frame goes out as a request one byte longer than
// itself, and the reply reaches the receiver before SendFrame returns. A receiver must therefore
// be set beforehand, or a good reply is parsed and dropped.
class KelvarNetChildImpl : public KELVARNet, public ErrorHandler {
public:
  KelvarNetChildImpl(ControllerRT *parent, const Cord &child, const char *password)
      : parent_(parent), child_(child) {
    SafeStrCopy(password_, password ? password : "", sizeof password_);
  }

  bool SendFrame(const CmdFrame &frame, const char **error) override {
    std::vector<uint8_t> request(static_cast<size_t>(frame.Size()) + 1);
    request[0] = kKelvarPassThroughCode;
    std::copy(frame.Data(), frame.Data() + frame.Size(), request.begin() + 1);
    MBResult *raw = nullptr;
    const StatusResult status =
        parent_->CommMBTransaction(child_, child_.GetDevAddr(), request.data(),
                                   static_cast<int32_t>(request.size()), &raw, 1, 0);
    // Taking ownership before the status is looked at frees the result on each return below, the
    // failing ones included.
    std::unique_ptr<MBResult> result(raw);
    if (status.IsError())
      return FailOut(error, "%s", status.text);
    if (!result)
      return FailOut(error, "%s", "no result");
    if (result->GetStatus() != 1)
      return FailOut(error, "%s", result->GetErrorText() ? result->GetErrorText() : "");
    // A reply that does not parse still makes SendFrame answer true, since the transaction itself
    // worked; the bad frame is reported through OnReceiveError.
    Deliver(result->GetPDU(), result->GetPDULength());
    return true;
  }

  void SetReceiver(KELVARNetReceiver *receiver) override { receiver_ = receiver; }
  const char *Password() override { return password_; }
  bool ResetRoute() override { return true; }

private:
  void Deliver(const uint8_t *pdu, int32_t length) {
    const char *checkError = nullptr;
    bool good = false;
    // The tests run in this order so that pdu[0] is read only from a non-null PDU of at least one
    // byte.
    if (pdu && length >= 1 && pdu[0] == kKelvarPassThroughCode)
      good = reply_.Parse(pdu + 1, length - 1, "", &checkError);
    else
      checkError = length >= 1 ? "no pass-through function code" : "empty reply";
    if (good) {
      if (receiver_)
        receiver_->OnFrame(reply_, "noip", 0);
      return;
    }
    SetError("Response Frame Error:%s", checkError ? checkError : "");
    if (receiver_)
      receiver_->OnReceiveError(ErrorText());
  }

  ControllerRT *parent_;
  Cord child_;
  char password_[256] = {};
  KELVARNetReceiver *receiver_ = nullptr;
  // Replies are parsed into this one object, so a receiver that keeps the reference from OnFrame
  // sees it change later.
  CmdFrame reply_;
};

} // namespace

KELVARNet *CreateKelvarNetChild(ControllerRT *parent, const Cord &child, const char *password) {
  return new KelvarNetChildImpl(parent, child, password);
}
