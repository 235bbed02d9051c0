// Feeds arbitrary RTU frames to the backplate tunnel's Send (the parent run
// time answers with a reply PDU taken from the input) and arbitrary
// datagrams to the device finder's receiver. Input: byte 0 chooses the
// tunnel (even) or the finder (odd); for the tunnel byte 1 is the length of
// the parent's reply PDU taken from the end, byte 2 its status; the rest is
// the frame or the datagram.
#include "esp32/KelvarFinder.h"
#include "esp32/UARTCommMBTransaction.h"
#include "net/CmdFrame.h"
#include "net/MBResult.h"
#include "project/ControllerRTDummy.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class FuzzTunnelParent : public ControllerRTDummy {
public:
  FuzzTunnelParent(const uint8_t *pdu, int32_t length, int32_t status) : pdu_(pdu), length_(length), status_(status) {}
  StatusResult CommMBTransaction(const Cord &, int32_t, const uint8_t *, int32_t, MBResult **result, uint8_t,
                                 int32_t) override {
    if (status_ == 1)
      *result = CreateMBResultComplete(pdu_, length_, 0, 0, length_);
    else
      *result = CreateMBResultError("no reply", status_);
    return status_ == 0 ? StatusResult(101005, "Wrong Device Type") : StatusResult();
  }

private:
  const uint8_t *pdu_;
  int32_t length_;
  int32_t status_;
};

struct FuzzLineReceiver : voRS485Receiver {
  void OnData(const uint8_t *, int) override {}
  void OnError(const char *) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return 0;
  const uint8_t *rest = data + 3;
  const int32_t restSize = static_cast<int32_t>(size - 3);
  if ((data[0] & 1) == 0) {
    const int32_t pduLength = data[1] < restSize ? data[1] : restSize;
    FuzzTunnelParent parent(rest + restSize - pduLength, pduLength, data[2] % 4);
    Cord device;
    device.Set("Plant", "Backplate", 3, "");
    std::unique_ptr<UARTCommMBTransaction> tunnel(CreateUARTCommMBTransaction(&parent, device, "pw"));
    FuzzLineReceiver receiver;
    if (data[2] & 4)
      tunnel->AddListener(&receiver);
    // An allocation of exactly the frame's length.
    std::vector<uint8_t> frame(rest, rest + restSize);
    tunnel->Send(frame.data(), restSize, nullptr);
    return 0;
  }
  std::unique_ptr<KelvarFinder> finder(CreateKelvarFinder());
  CmdFrame frame;
  if (frame.Parse(rest, restSize, "", nullptr))
    finder->OnFrame(frame, "127.0.0.2", 5002);
  else
    finder->OnReceiveError("Response Frame Error");
  return 0;
}
