// Feeds arbitrary controller replies through a transport that answers at
// once into the ESP32 run time's operations that turn replies into the
// program's records: the recording list, the device status, the ident scan
// and the auto/manual flags. Input: byte 0 chooses the operation, then
// replies, each a kind byte (data, acknowledge or error), a length byte and
// that many payload bytes (the rest when fewer remain).
#include "defs/Cord.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "esp32rt/ControllerRTESP.h"
#include "net/CmdFrame.h"
#include "project/DevIdentInfo.h"
#include "runtime/qnNet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

/// Answers every request with the next reply of the input, on the sending
/// thread; with no input left, with an error.
class FuzzEspReplies : public KELVARNet {
public:
  FuzzEspReplies(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool SendFrame(const CmdFrame &frame, const char **) override {
    const uint32_t request = frame.Command();
    uint8_t kind = 2;
    size_t length = 0;
    if (at_ + 2 <= size_) {
      kind = data_[at_] % 3;
      length = data_[at_ + 1];
      at_ += 2;
    }
    if (length > size_ - at_)
      length = size_ - at_;
    const uint32_t command = kind == 0   ? request + kelvar::kReplyData
                             : kind == 1 ? request + kelvar::kReplyAck
                                         : request | kelvar::kReplyError;
    reply_.Build(command, "", data_ + at_, static_cast<int32_t>(length));
    at_ += length;
    if (receiver_)
      receiver_->OnFrame(reply_, "fuzz", 0);
    return true;
  }
  void SetReceiver(KELVARNetReceiver *receiver) override { receiver_ = receiver; }
  const char *Password() override { return ""; }
  bool ResetRoute() override { return false; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  KELVARNetReceiver *receiver_ = nullptr;
  CmdFrame reply_;
};

/// The run time with the replying transport in place of a network link.
class FuzzEspRunTime : public ControllerRTESP {
public:
  FuzzEspRunTime(const uint8_t *data, size_t size) : ControllerRTESP("fuzz", 0, "", false, true) {
    GetDevIntf()->SetTransport(new FuzzEspReplies(data, size));
  }
  bool EnsureTransport() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  qnNet::SetTransactPause(0);
  FuzzEspRunTime rt(data + 1, size - 1);
  Cord device;
  device.Set("Ctrl", (data[0] & 4) ? "COM2" : "InternalComm", 5, nullptr);
  switch (data[0] % 4) {
  case 0: {
    std::vector<Cord> points;
    rt.GetRecList(&points, nullptr);
    break;
  }
  case 1: {
    bool scanning = false;
    rt.DevGetStatus(device, &scanning);
    break;
  }
  case 2: {
    DevIdentInfo info;
    rt.CommScanIdent(device, 5, &info);
    break;
  }
  default: {
    int32_t count = 0;
    std::vector<uint8_t> flags;
    rt.DevGetBlukAutoManV(device, &count, &flags);
    break;
  }
  }
  return 0;
}
