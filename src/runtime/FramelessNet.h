// FramelessNet: the base of transports that keep no frames and no link of
// their own (one that hands its transactions to another party, which
// serialises them): GetLastTx and GetLastRx give null, Close, Lock and
// Unlock do nothing.
#pragma once

#include "runtime/qnNet.h"

class FramelessNet : public qnNet {
public:
  /// name is kept, not copied: a literal or a text that outlives the net.
  explicit FramelessNet(const char *name) : name_(name) {}
  const uint8_t *GetLastTx(int &length) override {
    length = 0;
    return nullptr;
  }
  const uint8_t *GetLastRx(int &length) override {
    length = 0;
    return nullptr;
  }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return name_; }

private:
  const char *name_;
};
