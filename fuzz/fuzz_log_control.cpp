// Feeds arbitrary datagrams to the message manager as the monitor's control
// datagrams (one length byte, then that many bytes, repeated) and probes the
// filters after each. The manager is started with a transport that never
// opens, so nothing is sent.
#include "base/LogControlDatagram.h"
#include "base/MsgMgr.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

class SilentTransport : public MsgMgrTransport {
public:
  void SetParent(MsgMgrTransportParent *parent) override { parent_ = parent; }
  bool Open() override { return false; }
  void Close() override {}
  bool Send(LogRecord *) override { return false; }
  MsgMgrTransportParent *parent_ = nullptr;
};

struct Manager {
  Manager() {
    MsgMgrTiming timing;
    timing.waitMs = INT_MAX;
    timing.idleWaits = INT_MAX;
    manager = CreateMsgMgr(timing);
    manager->Start(transport);
  }
  SilentTransport *transport = new SilentTransport; // owned by the manager
  std::unique_ptr<MsgMgr> manager;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Manager m;
  MsgMgrTransportParent *parent = m.transport->parent_;
  for (size_t at = 0; at < size;) {
    size_t length = data[at++];
    length = length < size - at ? length : size - at;
    LogControlDatagram d = LogControlDatagram::Parse(data + at, length);
    d.Apply(parent);
    if (d.valid && strnlen(d.name, LogControlDatagram::kNameSize) == LogControlDatagram::kNameSize)
      __builtin_trap(); // a name must end inside its field
    std::string category(reinterpret_cast<const char *>(data + at), strnlen(reinterpret_cast<const char *>(data + at), length));
    for (uint32_t kind = 0; kind < 16; ++kind)
      m.manager->Accept(kind, category.c_str());
    at += length;
  }
  parent->EnableKind(14);
  parent->ClearCategory("all", 0);
  return 0;
}
