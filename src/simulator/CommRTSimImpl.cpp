// The simulated comm and its thread.
#include "simulator/CommRTSim.h"

#include "base/AppMsgLog.h"
#include "base/CThread.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SyncMonitor.h"
#include "project/CommDef.h"
#include "project/DevIdentInfo.h"
#include "project/DeviceDef.h"
#include "project/RTResultCodes.h"
#include "runtime/CommRT.h"
#include "runtime/CommDefStamps.h"
#include "runtime/CommDeviceLookup.h"
#include "runtime/CommRTConfigLock.h"
#include "runtime/RTClock.h"
#include "simulator/DevSimRT.h"
#include "simulator/SimCommRT.h"
#include "simulator/SimDeviceLock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSimSlotMs = 500;
constexpr int32_t kSimStopWaitMs = 2000;
constexpr int32_t kSimDestroyWaitMs = 15000;

using DevSimHolder = RefHolder<DevSimRT>;

class CommRTSimImpl final : public CThread, public SimCommRT<CommRTDevice>, public MsgBase {
public:
  CommRTSimImpl(CommDef &comm, const Cord &controller, RTdata &data, double factor, DevSimMaker maker);
  ~CommRTSimImpl() override;

  bool threadloop() override;

  int32_t GetKind() override { return kCommRTSimulated; }
  const char *GetName() override { return name_; }
  DefStamps GetDefVersion() override { return defStamps_.Get(); }
  int64_t GetDefStamp() override { return stampSum_.load(); }
  bool UpdateDefStamp(int64_t oldStamp, int64_t newStamp) override;
  StatusResult SyncComm(CommDef &comm) override;
  StatusResult SyncDev(DeviceDef &device) override;
  bool Rename(const char *name) override;
  void CollectDevInfo(std::vector<Cord> &) override {}
  int32_t GetLastPassTime() override { return kSimSlotMs; }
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
  bool HasDevice(int32_t address) override;
  StatusResult DevSaveNV(const Cord &device) override;
  StatusResult SaveAllNV() override;
  StatusResult DevClearNV(const Cord &device) override;
  StatusResult DirtyNV(const Cord &device, uint8_t &dirty, FILETIME &changed) override;
  bool StopScanning() override;

  StatusResult DevGetScanMode(int32_t, int32_t &mode) override {
    mode = 0;
    return kResultOK;
  }
  StatusResult DevChangeAddress(int32_t, int32_t) override { return kResultOK; }
  StatusResult DevReadRTC(const Cord &, SYSTEMTIME &) override { return kResultNotImplemented; }
  StatusResult DevWriteRTC(const Cord &, SYSTEMTIME) override { return kResultNotImplemented; }
  StatusResult DevReset(int32_t) override { return kResultOK; }
  StatusResult DevSetScanMode(const Cord &device, int32_t mode) override;
  int32_t DevFindBlock(int32_t address, const char *blockName) override;

private:
  /// The device lock could not be had within a pass's bound.
  StatusResult Busy() const;
  /// The device of the Cord, or none with result set.
  DevSimHolder ByCord(const Cord &cord, StatusResult &result);
  /// Runs op on the device of the Cord under the device lock; the lookup's
  /// failure otherwise.
  template <class Op> StatusResult OnCord(const Cord &cord, Op op) {
    SimDeviceGuard hold(lock_);
    if (!hold.IsLocked())
      return Busy();
    StatusResult result;
    DevSimHolder device = ByCord(cord, result);
    return device ? op(*device) : result;
  }
  /// The same for the device at address (101006 without one).
  template <class Op> StatusResult OnAddress(int32_t address, Op op) {
    SimDeviceGuard hold(lock_);
    if (!hold.IsLocked())
      return Busy();
    DevSimHolder device = ByAddress(address);
    return device ? op(*device) : NoDeviceAt(address);
  }
  DevSimHolder ByAddress(int32_t address);
  StatusResult NoDeviceAt(int32_t address) const;
  void AddDevice(DeviceDef &device);
  /// Brings the device of the definition's address in step with it (the
  /// device lock held).
  void SyncDevice(DeviceDef &definition);
  void ComputeStampSum();
  /// One slot of the rotation: the next device's pass, or a pause slot.
  void RunSlot();

  RTdata &rtData_;
  DevSimMaker maker_;
  double factor_;
  char name_[265] = {};
  Cord commCord_;
  RefHolder<SyncMonitor> stopMonitor_;
  SimDeviceLock lock_;

  // Guarded by lock_.
  std::vector<DevSimHolder> devices_;
  size_t nextDevice_ = 0;

  CommDefStamps defStamps_;
  std::atomic<int64_t> stampSum_{0};
  std::atomic<bool> running_{false};
};

CommRTSimImpl::CommRTSimImpl(CommDef &comm, const Cord &controller, RTdata &data, double factor, DevSimMaker maker)
    : MsgBase("CommRTSim"), rtData_(data), maker_(std::move(maker)), factor_(factor) {
  if (!maker_)
    maker_ = CreateDevSimRT;
  commCord_ = controller;
  commCord_.SetCommName(comm.GetName());
  commCord_.SetLevel(2);
  defStamps_.Set(comm.GetStamps());
  std::snprintf(name_, sizeof name_, "%s", comm.GetName());
  stopMonitor_.reset(CreateSyncMonitor());
  {
    SimDeviceGuard hold(lock_);
    for (int32_t i = 0; i < comm.DeviceCount(); ++i)
      if (DeviceDef *device = comm.GetDevice(i))
        AddDevice(*device);
  }
  ComputeStampSum();
  running_ = true;
  if (!StartThread(name_, 0)) {
    running_ = false;
    Msg(kLogErr, "StartThread Failed -CommRTSim(%s)", name_);
  }
}

CommRTSimImpl::~CommRTSimImpl() {
  if (running_) {
    stopMonitor_->SetRequest();
    if (!stopMonitor_->WaitAck(kSimDestroyWaitMs))
      AppLogPrintf(kAppLogE, "~CommRTSim()", "Timed out waiting to stop scanner thread.");
  }
  StopThread();
  std::vector<DevSimHolder> devices;
  {
    SimDeviceGuard hold(lock_);
    for (const DevSimHolder &device : devices_)
      (void)device->SaveNV();
    devices.swap(devices_);
  }
}

// --- thread ----------------------------------------------------------------

bool CommRTSimImpl::threadloop() {
  running_ = true;
  if (GetRTClock().WaitRequest(*stopMonitor_, kSimSlotMs)) {
    running_ = false;
    stopMonitor_->SetAck();
    return false;
  }
  RunSlot();
  return true;
}

// The rotation has N + 2 slots: one per device in list order, then two
// pauses, each slot after a 500 ms wait.
void CommRTSimImpl::RunSlot() {
  SharedConfigUse config(CommRTConfigLock());
  SimDeviceGuard hold(lock_);
  const size_t count = devices_.size();
  if (nextDevice_ < count) {
    DevSimHolder device = devices_[nextDevice_++];
    SimPassScope pass;
    device->Run(true);
  } else if (nextDevice_ == count) {
    ++nextDevice_;
  } else {
    nextDevice_ = 0;
  }
}

bool CommRTSimImpl::StopScanning() {
  stopMonitor_->SetRequest();
  if (!stopMonitor_->WaitAck(kSimStopWaitMs)) {
    AppLogPrintf(kAppLogE, "~CommRTSim()", "Timed out waiting to stop scanner thread.");
    return false;
  }
  return true;
}

// --- devices ---------------------------------------------------------------

void CommRTSimImpl::AddDevice(DeviceDef &device) {
  DevSimHolder made(maker_(device, &rtData_, commCord_, factor_));
  if (!made)
    return;
  made->SetScanOn(device.GetScanMode() != 2);
  devices_.push_back(made);
}

// Lock order: the device lock, then the stamps.
void CommRTSimImpl::ComputeStampSum() {
  uint64_t devices = 0;
  SimDeviceGuard hold(lock_);
  for (const DevSimHolder &device : devices_)
    devices += static_cast<uint64_t>(device->GetDefStamps().Second());
  stampSum_ = defStamps_.SumWith(devices);
}

bool CommRTSimImpl::UpdateDefStamp(int64_t oldStamp, int64_t newStamp) {
  if (!defStamps_.UpdateSecond(oldStamp, newStamp))
    return false;
  ComputeStampSum();
  return true;
}

// As a comm with a transport does: a device the definition no longer has
// goes, a new one is added, one whose stamps changed is made anew, and every
// other keeps its simulation, its running values and its recorded history.
StatusResult CommRTSimImpl::SyncComm(CommDef &comm) {
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return Busy();
  commCord_.SetCommName(comm.GetName());
  commCord_.SetLevel(2);
  // A device that left its address goes, and its history file with it. One
  // of a project writes its values under its key first, where it finds them
  // again at a new address, or after a discarded delete; one of no project
  // goes without a save, as its file is named by the address another device
  // may take next.
  std::erase_if(devices_, [&comm](const DevSimHolder &device) {
    if (comm.FindDeviceIndex(device->GetAddress()) >= 0)
      return false;
    if (!device->GetNVKey().empty())
      (void)device->SaveNV();
    return true;
  });
  for (int32_t i = 0; i < comm.DeviceCount(); ++i)
    if (DeviceDef *device = comm.GetDevice(i))
      SyncDevice(*device);
  defStamps_.Set(comm.GetStamps());
  ComputeStampSum();
  return kResultOK;
}

// The controller renames under its configuration lock held exclusively, so
// no look-up reads the name meanwhile; the device lock keeps the passes out.
bool CommRTSimImpl::Rename(const char *name) {
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return false;
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
  commCord_.SetCommName(name_);
  commCord_.SetLevel(2);
  for (const DevSimHolder &device : devices_)
    device->Rename(commCord_);
  return true;
}

StatusResult CommRTSimImpl::SyncDev(DeviceDef &device) {
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return Busy();
  SyncDevice(device);
  ComputeStampSum();
  return kResultOK;
}

void CommRTSimImpl::SyncDevice(DeviceDef &definition) {
  auto found = std::find_if(devices_.begin(), devices_.end(), [&definition](const DevSimHolder &device) {
    return device->GetAddress() == definition.GetAddress();
  });
  if (found == devices_.end()) {
    AddDevice(definition);
    return;
  }
  // Another device in its place (one of a project with another key) is made
  // anew as a changed one is.
  const bool sameDevice = (*found)->GetNVKey().empty() || (*found)->GetNVKey() == definition.SimNVKey();
  if (sameDevice && !DefStamps::Differs((*found)->GetDefStamps(), definition.GetStamps())) {
    (*found)->SetScanOn(definition.GetScanMode() != 2);
    return;
  }
  // A changed device is made anew: its values are written for the new one to
  // load, and the old one, dropping its history file, goes before the new one
  // registers its own under the same key. Each block of the same device
  // keeps its value, whatever the edits did to its name or place; a block
  // placed anew has none.
  std::vector<SimKeptNV> kept;
  {
    DevSimHolder old = std::move(*found);
    devices_.erase(found);
    (void)old->SaveNV();
    if (sameDevice)
      kept = old->KeptNVs();
  }
  AddDevice(definition);
  if (!kept.empty())
    if (DevSimHolder made = ByAddress(definition.GetAddress()))
      made->TakeKeptNVs(kept);
}

StatusResult CommRTSimImpl::Busy() const {
  StatusResult busy;
  busy.Printf(kRTBusy, "Comm(%s) busy", name_);
  return busy;
}

StatusResult CommRTSimImpl::NoDeviceAt(int32_t address) const {
  StatusResult missing;
  missing.Printf(kRTNoDevice, "Device at Address(%d) not found", address);
  return missing;
}

DevSimHolder CommRTSimImpl::ByAddress(int32_t address) {
  for (const DevSimHolder &device : devices_)
    if (device->GetAddress() == address)
      return device;
  return {};
}

// Both device stamps are compared.
DevSimHolder CommRTSimImpl::ByCord(const Cord &cord, StatusResult &result) {
  return DeviceOfCord<DevSimHolder>(
      cord, kRTNoDevice, [this](int32_t address) { return ByAddress(address); },
      [&cord](DevSimRT &found) { return !DefStamps::Differs(cord.DeviceStamps(), found.GetDefStamps()); }, result);
}

CommScanTimes CommRTSimImpl::GetScanTimes() {
  CommScanTimes times;
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return times;
  for (const DevSimHolder &device : devices_) {
    const int32_t t = device->GetScanTime();
    times.longest = std::max(times.longest, t);
    times.total += t;
  }
  return times;
}

StatusResult CommRTSimImpl::CommScanIdent(int32_t address, DevIdentInfo &info) {
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return Busy();
  DevSimHolder device = ByAddress(address);
  if (!device)
    return NoDeviceAt(address);
  info = DevIdentInfo();
  info.modelType = device->GetIdentCode();
  info.programId = static_cast<uint64_t>(device->GetDefStamps().Second());
  info.flag = device->IsScanOn();
  return kResultOK;
}

StatusResult CommRTSimImpl::DevGetPreconfig(int32_t, DevPreConfigInfo &info) {
  info = DevPreConfigInfo();
  info.firmwareVersion = 0;
  info.key = 1;
  info.hardwareCore = 127;
  info.password[0] = 0;
  return kResultOK;
}

StatusResult CommRTSimImpl::DevGetStatus(const Cord &cord, bool &scanning) {
  return OnCord(cord, [&](DevSimRT &device) {
    scanning = device.IsScanOn();
    return kResultOK;
  });
}

StatusResult CommRTSimImpl::DevGetV(const Cord &block, float &value, FILETIME &time) {
  return OnCord(block, [&](DevSimRT &device) { return device.GetV(block, value, time); });
}

StatusResult CommRTSimImpl::DevSetV(const Cord &block, float value) {
  return OnCord(block, [&](DevSimRT &device) { return device.SetV(block, value); });
}

StatusResult CommRTSimImpl::DevSetBlkAutoManV(const Cord &block, bool manual) {
  return OnCord(block, [&](DevSimRT &device) { return device.SetBlkAutoManV(block, manual); });
}

StatusResult CommRTSimImpl::DevGetBlkAutoManV(const Cord &cord, int32_t &count, std::vector<uint8_t> &flags) {
  return OnCord(cord, [&](DevSimRT &device) { return device.GetBlkAutoManV(cord, count, flags); });
}

// The simulated device answers register access itself; an address without a
// device is an error, never a success with an untouched value.
StatusResult CommRTSimImpl::DevGetRegV(int32_t address, int32_t reg, uint16_t &value) {
  return OnAddress(address, [&](DevSimRT &device) { return device.GetRegV(reg, value); });
}

StatusResult CommRTSimImpl::DevSetRegV(int32_t address, int32_t reg, uint16_t value) {
  return OnAddress(address, [&](DevSimRT &device) { return device.SetRegV(reg, value); });
}

bool CommRTSimImpl::HasDevice(int32_t address) {
  SimDeviceGuard hold(lock_);
  return hold.IsLocked() && ByAddress(address);
}

StatusResult CommRTSimImpl::DevSaveNV(const Cord &cord) {
  return OnCord(cord, [&](DevSimRT &device) { return device.SaveNV(); });
}

// Every device writes, as the project is saved: the values of blocks its
// program no longer has go. The first failure is the answer.
StatusResult CommRTSimImpl::SaveAllNV() {
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return Busy();
  StatusResult answer = kResultOK;
  for (const DevSimHolder &device : devices_)
    if (const StatusResult saved = device->SaveNVDroppingOthers(); saved.IsError() && !answer.IsError())
      answer = saved;
  return answer;
}

StatusResult CommRTSimImpl::DevClearNV(const Cord &cord) {
  return OnCord(cord, [&](DevSimRT &device) { return device.ClearNV(); });
}

StatusResult CommRTSimImpl::DirtyNV(const Cord &cord, uint8_t &dirty, FILETIME &changed) {
  return OnCord(cord, [&](DevSimRT &device) { return device.DirtyNV(dirty, changed); });
}

StatusResult CommRTSimImpl::DevSetScanMode(const Cord &cord, int32_t mode) {
  return OnCord(cord, [&](DevSimRT &device) {
    device.SetScanOn(mode != 2);
    return kResultOK;
  });
}

int32_t CommRTSimImpl::DevFindBlock(int32_t address, const char *blockName) {
  SimDeviceGuard hold(lock_);
  if (!hold.IsLocked())
    return -1;
  DevSimHolder device = ByAddress(address);
  return device ? device->FindBlock(blockName) : -1;
}

} // namespace

CommRTDevice *CreateCommRTSim(CommDef &comm, const Cord &controller, RTdata &data, double factor,
                              DevSimMaker maker) {
  return new CommRTSimImpl(comm, controller, data, factor, std::move(maker));
}
