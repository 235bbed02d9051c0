// The internal network-controller comm.
#include "simulator/CommRTNCInt.h"

#include "base/AppMsgLog.h"
#include "base/CThread.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SyncMonitor.h"
#include "project/DevIdentInfo.h"
#include "project/DeviceDef.h"
#include "project/RTResultCodes.h"
#include "runtime/CommRT.h"
#include "runtime/CommDefStamps.h"
#include "runtime/CommRTConfigLock.h"
#include "runtime/RTClock.h"
#include "simulator/DevSimRT.h"
#include "simulator/SimCommRT.h"
#include "simulator/SimDeviceLock.h"

#include <atomic>
#include <cstdio>

namespace {

// threadloop waits this long before each pass, so the time from one pass to the next is this wait
// plus the pass itself.
constexpr int32_t kNCIntStepMs = 500;
// Past this bound StopScanning answers false; past the destructor's longer one the destructor logs
// and goes on to StopThread.
constexpr int32_t kNCIntStopWaitMs = 2000;
constexpr int32_t kNCIntDestroyWaitMs = 3000;
// A Cord whose second device stamp is this value passes DevGetStatus whatever stamps the device
// has.
constexpr int64_t kNCIntAllOnesStamp = -1;
constexpr char kNCIntName[] = "InternalComm";

// The thread and the callers share device_, which passes and operations use under configLock_. The
// flags and times read without that lock, running_ and lastStepMs_, are atomic. Stopping is a
// handshake over stopMonitor_: the stopping side sets the request and waits, and threadloop
// acknowledges it between two passes, never within one.
class CommRTNCIntImpl final : public CThread, public SimCommRT<CommRT>, public MsgBase {
public:
  CommRTNCIntImpl(DeviceDef &device, const Cord &commCord, RTdata &data, double factor, const DevSimMaker &maker);
  ~CommRTNCIntImpl() override;

  bool threadloop() override;

  int32_t GetKind() override { return kCommRTInternal; }
  const char *GetName() override { return kNCIntName; }
  DefStamps GetDefVersion() override { return commStamps_.Get(); }
  // Adds the device's second stamp to both comm stamps: with comm stamps 3 and 4 and device stamp
  // S the answer is 7 + S.
  int64_t GetDefStamp() override {
    return commStamps_.SumWith(static_cast<uint64_t>(device_->GetDefStamps().Second()));
  }
  // Replaces the second comm stamp only while it still equals oldStamp, so an update based on an
  // outdated stamp is refused with false.
  bool UpdateDefStamp(int64_t oldStamp, int64_t newStamp) override {
    return commStamps_.UpdateSecond(oldStamp, newStamp);
  }
  StatusResult SyncComm(CommDef &) override { return kResultOK; }
  StatusResult SyncDev(DeviceDef &) override { return kResultOK; }
  void CollectDevInfo(std::vector<Cord> &cords) override;
  // Duration of the last finished pass in milliseconds, 0 until the first one ends.
  int32_t GetLastPassTime() override { return lastStepMs_.load(); }
  CommScanTimes GetScanTimes() override;
  StatusResult CommScanIdent(int32_t address, DevIdentInfo &info) override;
  StatusResult DevGetPreconfig(int32_t address, DevPreConfigInfo &info) override;
  StatusResult DevGetStatus(const Cord &device, bool &scanning) override;
  StatusResult DevGetV(const Cord &block, float &value, FILETIME &time) override;
  StatusResult DevSetV(const Cord &block, float value) override;
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override;
  StatusResult DevGetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) override;
  StatusResult DevGetRegV(int32_t address, int32_t reg, uint16_t &value) override;
  StatusResult DevSetRegV(int32_t address, int32_t reg, uint16_t value) override;
  // Answers false for every address, the device's own included.
  bool HasDevice(int32_t) override { return false; }
  StatusResult DevSaveNV(const Cord &device) override;
  StatusResult SaveAllNV() override {
    return OnDevice([](DevSimRT &device) { return device.SaveNVDroppingOthers(); });
  }
  StatusResult DevClearNV(const Cord &device) override;
  StatusResult DirtyNV(const Cord &device, uint8_t &dirty, FILETIME &changed) override;
  bool StopScanning() override;

private:
  StatusResult Busy() const { return StatusResult(kRTBusy, "InternalComm busy"); }
  /// Runs op on the device under the configuration lock.
  template <class Op> StatusResult OnDevice(Op op) {
    // The lock lasts until op has returned, so op must not keep the device reference. On Busy op
    // is not called, and the caller's output arguments stay as they were.
    SimDeviceGuard hold(configLock_);
    if (!hold.IsLocked())
      return Busy();
    return op(*device_);
  }

  CommDefStamps commStamps_;
  // Taken from the definition at construction and never changed, so DevGetStatus and CommScanIdent
  // can read them without the lock.
  const DefStamps deviceStamps_;
  SimDeviceLock configLock_;
  RefHolder<SyncMonitor> stopMonitor_;
  RefHolder<DevSimRT> device_;
  // True from the start, so that a destructor running before the first threadloop still requests
  // the stop and waits for it.
  std::atomic<bool> running_{true};
  std::atomic<int32_t> lastStepMs_{0};
};

// The monitor and the device must exist before StartThread, as threadloop uses both without
// checking them.
CommRTNCIntImpl::CommRTNCIntImpl(DeviceDef &device, const Cord &commCord, RTdata &data, double factor,
                                 const DevSimMaker &maker)
    : MsgBase("CommRTNCInt"), commStamps_(commCord.CommStamps()), deviceStamps_(device.GetStamps()) {
  stopMonitor_.reset(CreateSyncMonitor());
  device_.reset(maker ? maker(device, &data, commCord, factor) : CreateDevSimRT(device, &data, commCord, factor));
  // Scan mode 2 switches off execution in the device, not the thread: threadloop goes on calling
  // Run at every step.
  device_->SetScanOn(device.GetScanMode() != 2);
  if (!StartThread("CommRTNCInt", 0)) {
    // Without a thread nobody would acknowledge a stop, so this spares the destructor its full
    // wait.
    running_ = false;
    Msg(kLogErr, "StartThread Failed - CommRTNCInt");
  }
}

CommRTNCIntImpl::~CommRTNCIntImpl() {
  // The values are written before the thread stops.
  {
    // The inner scope releases the lock before the wait below. Held any longer, it would block a
    // pass waiting for it, and the thread could not get back to acknowledge the stop.
    SimDeviceGuard hold(configLock_);
    (void)device_->SaveNV();
  }
  // False once threadloop has acknowledged a stop, as after StopScanning; a second request would
  // find no thread to answer it.
  if (running_) {
    stopMonitor_->SetRequest();
    if (!stopMonitor_->WaitAck(kNCIntDestroyWaitMs))
      AppLogPrintf(kAppLogW, "~CommRTNCInt()", "Timed out waiting to stop CommRTNCInt scanner thread.");
  }
  StopThread();
}

bool CommRTNCIntImpl::threadloop() {
  // True means a stop was requested, false that the step has run out and a pass is due. No lock is
  // held during this wait, so operations get in between passes.
  if (GetRTClock().WaitRequest(*stopMonitor_, kNCIntStepMs)) {
    // Cleared before the acknowledgement, so that whoever WaitAck releases already reads false
    // from DevGetStatus.
    running_ = false;
    stopMonitor_->SetAck();
    return false;
  }
  running_ = true;
  // Shared configuration use comes first, then the device lock; both are released on return,
  // before the next wait.
  SharedConfigUse config(CommRTConfigLock());
  SimDeviceGuard hold(configLock_);
  // Started after both locks are held, so lastStepMs_ leaves out the time spent waiting for them.
  RTStopWatch watch;
  {
    SimPassScope pass;
    device_->Run(true);
  }
  lastStepMs_ = static_cast<int32_t>(watch.Milliseconds());
  return true;
}

// Waits for a pass in progress to finish, up to the bound. On false the device's scan is off all
// the same, but the thread may still be stepping. The device stays in place, so values can be read
// and saved after the stop.
bool CommRTNCIntImpl::StopScanning() {
  device_->SetScanOn(false);
  stopMonitor_->SetRequest();
  if (!stopMonitor_->WaitAck(kNCIntStopWaitMs)) {
    AppLogPrintf(kAppLogE, "~CommRTNCInt()", "StopScanning Timed out waiting to stop scanner thread.");
    return false;
  }
  return true;
}

// There is no result to carry a busy answer: without the lock, cords is left unchanged.
void CommRTNCIntImpl::CollectDevInfo(std::vector<Cord> &cords) {
  SimDeviceGuard hold(configLock_);
  if (hold.IsLocked())
    device_->CollectInfo(cords);
}

CommScanTimes CommRTNCIntImpl::GetScanTimes() {
  // With a single device the longest scan and the total are the same number.
  const int32_t t = device_->GetScanTime();
  return {t, t};
}

StatusResult CommRTNCIntImpl::CommScanIdent(int32_t, DevIdentInfo &info) {
  // Resets the whole structure first, so fields not set below hold defaults and not the caller's
  // old contents.
  info = DevIdentInfo();
  std::snprintf(info.deviceName, sizeof info.deviceName, "%s", "iIO");
  info.programId = static_cast<uint64_t>(deviceStamps_.Second());
  info.flag = true;
  return kResultOK;
}

StatusResult CommRTNCIntImpl::DevGetPreconfig(int32_t, DevPreConfigInfo &info) {
  info = DevPreConfigInfo();
  info.firmwareVersion = 14;
  info.key = 1;
  info.hardwareCore = 127;
  return kResultOK;
}

// Compares only the second device stamp and takes no lock, so it cannot answer Busy. scanning
// tells whether the thread is running, not whether the device executes: with scan mode 2 it is
// still true. On a mismatch it is left untouched.
StatusResult CommRTNCIntImpl::DevGetStatus(const Cord &device, bool &scanning) {
  const int64_t stamp = device.DeviceStamps().Second();
  if (stamp != kNCIntAllOnesStamp && stamp != deviceStamps_.Second())
    return StatusResult(kRTDeviceNotInSync, "NC Device not synced");
  scanning = running_.load();
  return kResultOK;
}

StatusResult CommRTNCIntImpl::DevGetV(const Cord &block, float &value, FILETIME &time) {
  return OnDevice([&](DevSimRT &device) { return device.GetV(block, value, time); });
}

StatusResult CommRTNCIntImpl::DevSetV(const Cord &block, float value) {
  return OnDevice([&](DevSimRT &device) { return device.SetV(block, value); });
}

StatusResult CommRTNCIntImpl::DevSetBlkAutoManV(const Cord &block, bool manual) {
  return OnDevice([&](DevSimRT &device) { return device.SetBlkAutoManV(block, manual); });
}

StatusResult CommRTNCIntImpl::DevGetBlkAutoManV(const Cord &cord, int32_t &count, std::vector<uint8_t> &flags) {
  return OnDevice([&](DevSimRT &device) { return device.GetBlkAutoManV(cord, count, flags); });
}

// The address is ignored, as there is one device; address 0 reaches it as well as its own.
StatusResult CommRTNCIntImpl::DevGetRegV(int32_t, int32_t reg, uint16_t &value) {
  return OnDevice([&](DevSimRT &device) { return device.GetRegV(reg, value); });
}

StatusResult CommRTNCIntImpl::DevSetRegV(int32_t, int32_t reg, uint16_t value) {
  return OnDevice([&](DevSimRT &device) { return device.SetRegV(reg, value); });
}

// Saves the whole device whatever the Cord names, and unlike SaveAllNV does not ask it to drop the
// values of other blocks.
StatusResult CommRTNCIntImpl::DevSaveNV(const Cord &) {
  return OnDevice([](DevSimRT &device) { return device.SaveNV(); });
}

StatusResult CommRTNCIntImpl::DevClearNV(const Cord &) {
  return OnDevice([](DevSimRT &device) { return device.ClearNV(); });
}

StatusResult CommRTNCIntImpl::DirtyNV(const Cord &, uint8_t &dirty, FILETIME &changed) {
  return OnDevice([&](DevSimRT &device) { return device.DirtyNV(dirty, changed); });
}

} // namespace

// The CommDef is not used: the names and stamps the device and comm need come in commCord.
CommRT *CreateCommRTNCInt(CommDef &, DeviceDef &device, const Cord &commCord, RTdata &data, double factor,
                          DevSimMaker maker) {
  return new CommRTNCIntImpl(device, commCord, data, factor, maker);
}
