// Feeds arbitrary bytes to the command frame's parser, without and with a
// device password, and arbitrary datagram sequences from three senders to
// the multi-frame transport's receiving side; the same bytes, as chunks of
// the Bluetooth link, go through the Bluetooth server's sorting and UDP over
// Bluetooth into a multi-frame transport. Every delivered message must
// be exactly as long as the frames it came from allow, and every parsed
// command frame must announce no more payload than it holds.
#include "net/CmdFrame.h"
#include "net/UDPMulti.h"
#include "net/voBluetoothClient.h"
#include "net/voBtServer.h"
#include "net/voUDPBluetooth.h"
#include "net/voUdp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The inner endpoint: small datagrams so that chunks are short and many
// frames fit one input.
class FuzzUdp : public voUdp {
public:
  bool SendTo(const uint8_t *, int32_t, const char *, uint16_t, const char **) override { return true; }
  void SetReceiver(voUdpReceiver *receiver) override { receiver_ = receiver; }
  int32_t GetMaxPayload() override { return 64; }
  voUdpReceiver *receiver_ = nullptr;
};

class Check : public voUdpReceiver {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *, int32_t, const char *) override {
    // Up to 32,000 bytes at size index 1; the bytes are all readable.
    if (length < 0 || length > 32000)
      std::abort();
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
      sum = static_cast<uint8_t>(sum + data[i]);
    (void)sum;
  }
  void OnError(const char *) override {}
};

// The Bluetooth link without a radio: the server's receiver is kept so the
// input's chunks can be handed to it as if received.
class FuzzBtClient : public voBluetoothClient {
public:
  bool Send(const uint8_t *, int, const char **) override { return true; }
  bool Disconnect() override { return true; }
  bool ListDevices(char *, int *, const char **) override { return false; }
  bool Connect(const char *, const char **) override { return true; }
  void SetReceiver(voBluetoothClientReceiver *receiver) override { receiver_ = receiver; }
  void ClearReceiver() override { receiver_ = nullptr; }
  bool UnpairDevice(const char *, const char **) override { return true; }
  voBluetoothClientReceiver *receiver_ = nullptr;
};

FuzzBtClient *BtLink() {
  static FuzzBtClient *client = [] {
    auto *c = new FuzzBtClient();
    StartBtServerWith(c);
    theBtServer()->Connect("fuzz", nullptr);
    return c;
  }();
  return client;
}

void CheckFrame(const uint8_t *data, size_t size, const char *password) {
  CmdFrame frame;
  const char *error = nullptr;
  if (frame.Parse(data, static_cast<int32_t>(size), password, &error)) {
    if (frame.PayloadLength() < 0 || frame.PayloadLength() > static_cast<int32_t>(size) - CmdFrame::kHeaderSize)
      std::abort();
  } else if (!error || !*error) {
    std::abort(); // a refusal always says why
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16)
    return 0;
  CheckFrame(data, size, nullptr);
  CheckFrame(data, size, "pw");

  // Datagrams: a length byte, a sender byte, then the bytes.
  FuzzUdp *inner = new FuzzUdp();
  std::unique_ptr<voUdp> multi(CreateUDPMulti(inner, 1, 2, "Fuzz"));
  Check check;
  multi->SetReceiver(&check);
  static const char *const hosts[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t n = std::min<size_t>(data[at], size - at - 2);
    const int sender = data[at + 1] % 3;
    inner->receiver_->OnReceive(data + at + 2, static_cast<int32_t>(n), hosts[sender], 1000 + sender,
                                voUdpEmptyExtra);
    at += 2 + n;
  }

  // Chunks of the Bluetooth link: a length byte, then the bytes.
  std::unique_ptr<voUdp> overBt(CreateUDPMulti(CreatevoUDPBluetooth(), 1, 2, "FuzzBt"));
  overBt->SetReceiver(&check);
  voBluetoothClientReceiver *link = BtLink()->receiver_;
  at = 0;
  while (link && at + 1 <= size) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    link->OnData(data + at + 1, static_cast<int>(n));
    at += 1 + n;
  }
  return 0;
}
