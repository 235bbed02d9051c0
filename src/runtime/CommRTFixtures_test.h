// Test fixtures of the comm run times: a comm table that answers nothing, a
// transport that hands every request to a shared fake device (with a hook
// that runs first, on the caller's thread), and a run-time clock that
// records the length of every wait.
#pragma once

#include "net/MBResult.h"
#include "runtime/QNDeviceFixtures_test.h"
#include "runtime/RTClock.h"
#include "runtime/RTdata.h"

#include <functional>
#include <mutex>
#include <vector>

namespace commrttest {

/// A comm table without comms.
class NullRTdata : public RTdata {
public:
  StatusResult DevGetRegV(int32_t, int32_t, uint16_t &, uint8_t) override { return kResultNotImplemented; }
  StatusResult DevSetRegV(int32_t, int32_t, uint16_t, uint8_t) override { return kResultNotImplemented; }
  StatusResult DevGetV(float &, FILETIME &, const Cord &) override { return kResultNotImplemented; }
  StatusResult DevSetV(float, const Cord &) override { return kResultNotImplemented; }
  void MBScanAddItem(ModbusItemOwner, const ModbusPointSpec &) override {}
  void MBScanRemoveOwner(ModbusItemOwner, ModbusPointSpec) override {}
  void MBWriteAddItem(ModbusItemOwner, const ModbusPointSpec &) override {}
  void MBWriteRemoveOwner(ModbusItemOwner, ModbusPointSpec) override {}
  StatusResult MBScanGetValue(float &, FILETIME &, const ModbusPointSpec &) override { return kResultNotImplemented; }
  StatusResult MBWriteSetValue(float, const ModbusPointSpec &) override { return kResultNotImplemented; }
  StatusResult MBWriteGetStatus(uint8_t &, FILETIME &, const ModbusPointSpec &) override {
    return kResultNotImplemented;
  }
  StatusResult GetDevScanState(int32_t, int32_t &state, uint8_t) override {
    state = 0;
    return kResultNotImplemented;
  }
  MBResult *MBTransaction(int32_t, const uint8_t *, int32_t, uint8_t) override {
    return CreateMBResultError("Not Implemented", 0);
  }
  int32_t DevFindBlock(const char *, int32_t, const char *) override { return -1; }
  int32_t GetInternalDevAddress() override { return 0; }
};

/// A transport in front of a fake transport the test keeps; hook (when set)
/// sees each request before the device answers it.
class ForwardNet final : public qnNet {
public:
  using Hook = std::function<void(const qntest::SeenRequest &)>;
  ForwardNet(qntest::FakeQnNet &target, Hook hook) : target_(target), hook_(std::move(hook)) {}

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override {
    if (hook_)
      hook_({address, qntest::Bytes(pdu, pdu + (length > 0 ? length : 0)), expectReply, timeoutMs});
    return target_.MBTransaction(address, pdu, length, expectReply, timeoutMs);
  }
  const uint8_t *GetLastTx(int &length) override { return target_.GetLastTx(length); }
  const uint8_t *GetLastRx(int &length) override { return target_.GetLastRx(length); }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return "forwarding line"; }

private:
  qntest::FakeQnNet &target_;
  Hook hook_;
};

/// A manual clock that remembers the length of each wait begun on it.
class RecordingClock final : public RTClock {
public:
  explicit RecordingClock(int64_t utc) : manual(false, utc) { SetRTClock(this); }
  ~RecordingClock() override { SetRTClock(nullptr); }

  int64_t UtcNow() override { return manual.UtcNow(); }
  int64_t LocalNow() override { return manual.LocalNow(); }
  int64_t Milliseconds() override { return manual.Milliseconds(); }
  bool Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      waits_.push_back(ms);
    }
    return manual.Wait(signalled, ms);
  }
  std::vector<int32_t> Waits() {
    std::lock_guard<std::mutex> hold(lock_);
    return waits_;
  }

  ManualRTClock manual;

private:
  std::mutex lock_;
  std::vector<int32_t> waits_;
};

} // namespace commrttest
