// Feeds arbitrary datagrams to every virtual-node message reader, and to the
// virtual-node manager's receive path as if they came from the name server
// (first input byte odd) or from another host. The manager's socket is a
// stand-in that sends nothing anywhere.
#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeMgr.h"
#include "cloud/VNodeMsgs.h"
#include "base/NameList.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Tells the manager that every send succeeded, so its code after a send runs although no datagram
// leaves the process.
class VNodeFuzzUdp : public voUdp {
public:
  bool SendTo(const uint8_t *, int32_t length, const char *, uint16_t, const char **) override {
    // A length of 0 or 1452 passes; -1 or 1453 aborts, which the fuzzer reports as a finding.
    if (length < 0 || length > 1452)
      std::abort();
    return true;
  }
  void SetReceiver(voUdpReceiver *) override {}
};

class VNodeFuzzNet : public voNetInterface {
public:
  const char *GetName() override { return "VNodeFuzz"; }
  voTcp *CreateTcpClient(const char *, int32_t, const char **) override { return nullptr; }
  voTcpListener *CreateTcpListener(int32_t, const char **) override { return nullptr; }
  voUdp *CreateUdp(const char **, const char *, uint16_t) override { return new VNodeFuzzUdp; }
  voLocalAddress GetLocalAddress() override { return {}; }
};

class VNodeFuzzPort : public UDPVNodeReceiver {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *node, uint32_t) override {
    if (length < 0 || length > 1452 || !node)
      std::abort();
    // The sum is never used; volatile keeps the compiler from dropping the loop, so each byte
    // handed over is really read and a sanitizer can catch a bad range.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
      sum = static_cast<uint8_t>(sum + data[i]);
  }
  void OnError(const char *) override {}
  void OnClose() override {}
};

// Runs each reader over the same bytes, whatever kind they claim to be, so every reader also meets
// messages meant for the others.
void ReadEveryKind(const uint8_t *data, int32_t length) {
  VNodeTwoTexts two;
  VNodeRelayMsg relay;
  VNodePairMsg pair;
  VNodeInfo info;
  char text[kVNodeTextSize];
  ReadVNodeRegister(data, length, &two, nullptr);
  ReadVNodeKeepAlive(data, length, &two, nullptr);
  // An accepted relay's payload must end exactly where the datagram ends: with length 20 and a
  // payload at offset 12, payloadLength must be 8.
  if (ReadVNodeRelay(data, length, &relay, nullptr) &&
      (relay.payloadLength < 0 || relay.payload + relay.payloadLength != data + length))
    std::abort();
  ReadVNodeAck(data, length, text, nullptr);
  ReadVNodeAckRegistration(data, length, text, nullptr);
  ReadVNodePair(data, length, &pair, nullptr);
  ReadVNodePairingReq(data, length, &two, nullptr);
  // The returned list is owned here and freed on each run, so repeated inputs do not pile up
  // memory.
  std::unique_ptr<NameList> names(ReadVNodeNodeListRsp(data, length, nullptr));
  ReadVNodeNodeInfoReq(data, length, &two, nullptr);
  ReadVNodeNodeInfoRsp(data, length, &info, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096)
    return 0;
  static VNodeFuzzNet net;
  static VNodeFuzzPort port;
  static UDPVNodeMgr *manager = [] {
    SetvoNetInterface(&net);
    UDPVNodeMgr *made = UDPVNodeMgrFactory("127.0.0.1", "QNfuzz");
    made->OpenVPort(7, &port, nullptr);
    return made;
  }();
  const int32_t length = static_cast<int32_t>(size - 1);
  ReadEveryKind(data + 1, length);
  // Enters through the receiver interface, where a socket would deliver a datagram.
  auto *socketSide = dynamic_cast<voUdpReceiver *>(manager);
  const bool fromServer = data[0] & 1;
  socketSide->OnReceive(data + 1, length, fromServer ? "127.0.0.1" : "10.0.0.9",
                        fromServer ? GetNameServerPort() : 4464, "");
  return 0;
}
