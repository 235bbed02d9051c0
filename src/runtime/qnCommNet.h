// qnCommNet: the transport of a comm run time as its scanner and operations
// see it, wrapped around the transport of the comm's port kind. While a
// program upload or a firmware flash runs, the device it goes to is blocked:
// every other transaction to it fails at once, so that nothing interleaves
// with the job's pages.
#pragma once

#include "base/RefHolder.h"
#include "runtime/qnNet.h"

#include <atomic>

class qnCommNet final : public qnNet {
public:
  /// No device blocked.
  static constexpr int kNoBlockedAddress = 9999;

  explicit qnCommNet(RefHolder<qnNet> inner) : inner_(std::move(inner)) {}

  /// Forwards, unless the address is blocked and the request is not a
  /// program page (function 70, sub-command 6): then status 2 "Busy
  /// uploading program or flashing firmware" without sending.
  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override;
  /// Not forwarded: status 3 "Not implemented".
  MBResult *RawTransaction(const uint8_t *bytes, int length, uint8_t expectReply, int timeoutMs) override;
  const uint8_t *GetLastTx(int &length) override { return inner_->GetLastTx(length); }
  const uint8_t *GetLastRx(int &length) override { return inner_->GetLastRx(length); }
  void Close() override { inner_->Close(); }
  void Lock() override { inner_->Lock(); }
  void Unlock() override { inner_->Unlock(); }
  const char *GetName() override { return inner_->GetName(); }

  void SetBlockedAddress(int address) { blockedAddress_ = address; }
  int GetBlockedAddress() const { return blockedAddress_; }
  qnNet &Inner() { return *inner_; }

private:
  RefHolder<qnNet> inner_;
  std::atomic<int> blockedAddress_{kNoBlockedAddress};
};
