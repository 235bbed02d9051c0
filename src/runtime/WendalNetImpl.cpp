// The wireless serial radio transport: a serial RTU transport at the radio's
// fixed settings, named after its port and network id.
#include "runtime/WendalNet.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "runtime/CommNet.h"

#include <cstdio>
#include <mutex>

namespace {

// Forwards the exchanges to a CommNet it owns. lock_ covers just the port name, the id and the
// name text; keeping traffic off the link is the CommNet's Lock. RawTransaction is not overridden,
// so it answers "Not implemented".
class WendalNetImpl final : public WendalNet {
public:
  WendalNetImpl(const char *portName, int32_t networkId) : serial_(CreateCommNet()) {
    Configure(portName, networkId);
  }

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override {
    return serial_->MBTransaction(address, pdu, length, expectReply, timeoutMs);
  }
  const uint8_t *GetLastTx(int &length) override { return serial_->GetLastTx(length); }
  const uint8_t *GetLastRx(int &length) override { return serial_->GetLastRx(length); }
  void Close() override { serial_->Close(); }
  void Lock() override { serial_->Lock(); }
  void Unlock() override { serial_->Unlock(); }
  const char *GetName() override {
    std::lock_guard<std::mutex> guard(lock_);
    // The id gets at least four hex digits: port COM3 and id 26 give "Wendal(COM3/001a)". The
    // pointer returned is to name_, which the next call writes again.
    std::snprintf(name_, sizeof name_, "Wendal(%s/%04x)", portName_, static_cast<unsigned>(networkId_));
    return name_;
  }

  void Configure(const char *portName, int32_t networkId) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      SafeStrCopy(portName_, portName ? portName : "", sizeof portName_);
      networkId_ = networkId;
    }
    // Opened after lock_ is released, so GetName does not wait for the port. A null name is passed
    // on as empty.
    serial_->Open(portName ? portName : "", kBaudRate, kReplyTimeoutMs, 'N');
  }

private:
  RefHolder<CommNet> serial_;
  std::mutex lock_;
  char name_[300] = {};
  char portName_[256] = {};
  int32_t networkId_ = 0;
};

} // namespace

WendalNet *CreateWendalNet(const char *portName, int32_t networkId) {
  return new WendalNetImpl(portName, networkId);
}
