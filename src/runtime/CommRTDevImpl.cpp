// The comm run time of a comm with a transport, and its scanner thread.
#include "runtime/CommRTDev.h"

#include "base/AppMsgLog.h"
#include "base/CThread.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/SyncMonitor.h"
#include "net/MBResult.h"
#include "project/CommDef.h"
#include "runtime/BCScanMgr.h"
#include "runtime/CommNet.h"
#include "runtime/CommDefStamps.h"
#include "runtime/CommDeviceLookup.h"
#include "runtime/CommRTConfigLock.h"
#include "runtime/DevCommands.h"
#include "runtime/DeviceJobs.h"
#include "runtime/DevRT.h"
#include "runtime/DevScanBuffer.h"
#include "runtime/MBScanMgr.h"
#include "runtime/MBWriteMgr.h"
#include "runtime/RTClock.h"
#include "project/RTResultCodes.h"
#include "runtime/qnCommNet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int32_t kPassPeriodMs = 1000;
constexpr int32_t kMinPassWaitMs = 100;
constexpr int32_t kStopWaitMs = 5000;
// Atomic because any thread may set it while MBTransaction reads it on another.
std::atomic<int32_t> theNoReplyPauseMs{40};

using DevRTHolder = RefHolder<DevRT>;

/// The step of a scanner phase that one of the comm's managers runs.
class ManagerStep final : public CommScanStep {
public:
  // The managers have no common step interface here, so each is wrapped in a callable; that lets
  // the scanner run them through the same table as a step set from outside.
  explicit ManagerStep(std::function<bool(qnNet &)> step) : step_(std::move(step)) {}
  bool Step(qnNet &transport) override { return step_(transport); }

private:
  std::function<bool(qnNet &)> step_;
};

// Three locks order the work, taken from the outside in: the configuration lock (shared for use,
// exclusive for a synchronisation), the transaction lock, then stateLock_. The last is a plain
// mutex that must not be taken twice by a thread, so it is held just to copy or change a member
// and released before a call that may come back through the DevRTParent methods.
class CommRTDevImpl final : public CThread, public CommRTDev, public DevRTParent, public MsgBase {
public:
  CommRTDevImpl(CommDef &comm, const Cord &controller, RTdata &data, double factor, CommTransportMaker maker);
  ~CommRTDevImpl() override;

  // CThread
  bool threadloop() override;

  // CommRT
  int32_t GetKind() override { return kCommRTTransport; }
  const char *GetName() override { return name_; }
  DefStamps GetDefVersion() override { return defStamps_.Get(); }
  int64_t GetDefStamp() override { return stampSum_; }
  bool UpdateDefStamp(int64_t oldStamp, int64_t newStamp) override;
  StatusResult ClearSuspensions() override;
  StatusResult SyncComm(CommDef &comm) override;
  StatusResult SyncDev(DeviceDef &device) override;
  void CollectDevInfo(std::vector<Cord> &cords) override;
  int32_t GetLastPassTime() override { return lastPassMs_; }
  CommScanTimes GetScanTimes() override;
  StatusResult CommScanIdent(int32_t address, DevIdentInfo &info) override;
  StatusResult DevGetPreconfig(int32_t address, DevPreConfigInfo &info) override;
  StatusResult DevInitUpload(int32_t address, AsyncProgressMonitor *monitor, const HwProgBuf &image) override;
  StatusResult DevInitFlash(int32_t address, AsyncProgressMonitor *monitor, const uint8_t *image,
                            int32_t length) override;
  StatusResult CancelFlash() override;
  StatusResult DevGetStatus(const Cord &device, bool &scanning) override;
  StatusResult DevRequestScan(const Cord &device) override;
  StatusResult DevCancelScan(const Cord &device) override;
  StatusResult DevGetV(const Cord &block, float &value, FILETIME &time) override;
  StatusResult DevSetV(const Cord &block, float value) override;
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override;
  StatusResult DevGetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) override;
  StatusResult DevGetRegV(int32_t address, int32_t reg, uint16_t &value) override;
  StatusResult DevSetRegV(int32_t address, int32_t reg, uint16_t value) override;
  bool HasDevice(int32_t address) override { return static_cast<bool>(ByAddress(address)); }
  StatusResult DevSaveNV(const Cord &) override { return kResultNotImplemented; }
  StatusResult DevClearNV(const Cord &device) override;
  StatusResult DirtyNV(const Cord &, uint8_t &, FILETIME &) override { return kResultNotImplemented; }
  bool StopScanning() override;

  // CommRTDevice
  MBResult *MBTransaction(int32_t address, const uint8_t *pdu, int32_t length, uint8_t expectReply,
                          int32_t timeoutMs) override;
  StatusResult DevGetScanMode(int32_t address, int32_t &mode) override;
  StatusResult DevChangeAddress(int32_t address, int32_t newAddress) override;
  StatusResult DevReadRTC(const Cord &device, SYSTEMTIME &time) override;
  StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) override;
  StatusResult DevReset(int32_t address) override;
  StatusResult DevSetScanMode(const Cord &device, int32_t mode) override;
  int32_t DevFindBlock(int32_t address, const char *blockName) override;
  void MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) override;
  void MBWriteRemoveOwner(ModbusItemOwner owner) override;
  void MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) override;
  void MBScanRemoveOwner(ModbusItemOwner owner) override;
  StatusResult MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &mbPoint) override;
  StatusResult MBWriteSetValue(float value, const ModbusPointSpec &mbPoint) override;
  StatusResult MBWriteGetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) override;

  // CommRTDev
  void SetScanStep(int32_t phase, CommScanStep *step) override;
  void SetBlockedAddress(int32_t address) override;

  // DevRTParent
  void AddScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) override;
  void RemoveScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) override;
  void AddModbusItems(ScanRequester owner, const ModbusPointList &items) override;
  void RemoveModbusItems(ScanRequester owner) override;
  void AddPushItems(ScanRequester owner, const DeviceInternalRefSet &items) override;
  void RemovePushItems(ScanRequester owner) override;
  void SuspendAll() override;

private:
  void ChooseTransport(CommDef &comm);
  RefHolder<qnCommNet> Transport();
  StatusResult NoTransport();
  DevRTHolder ByAddress(int32_t address);
  StatusResult ByCord(const Cord &cord, DevRTHolder &device);
  StatusResult NoDevice(int32_t address);
  StatusResult UnknownModbusPoint();
  /// op(device) on the device the Cord names, under the shared lock.
  template <typename Op> StatusResult OnDevice(const Cord &cord, Op op);
  /// op(device, transport) under the shared lock and the transaction lock.
  template <typename Op> StatusResult DeviceTransaction(const Cord &cord, Op op);
  /// op(transport) under the transaction lock.
  template <typename Op> StatusResult OnTransport(Op op);
  std::vector<DevRTHolder> Devices();
  DevRTHolder CreateDevice(DeviceDef &device);
  /// Removes the device's run time from the list (the caller releases it).
  DevRTHolder TakeDevice(int32_t address);
  void ComputeStampSum();
  bool Stopped();
  bool DeviceScanStep();
  bool RunStep(int32_t phase);
  void StopScanner(const char *who);
  bool IsThisComm(const std::string &comm);
  void RegisterSources();
  void ResetUploaded(int32_t address, uint64_t programStamp);

  MultiReaderLock &configLock_;
  RefHolder<SmpLock> transactionLock_;
  // Request and acknowledgement between a stopping thread and the scanner. The job queue gets the
  // same monitor, so a stop request is visible to it as well.
  RefHolder<SyncMonitor> stopMonitor_;
  double factor_;
  CommTransportMaker maker_;

  std::mutex stateLock_; // the name, transport and device list
  char name_[264] = {};
  CommDefStamps defStamps_;
  Cord commCord_;
  RefHolder<qnCommNet> transport_;
  // List order is scan order. A device run time that SyncDev replaces goes to the end of the list.
  std::vector<DevRTHolder> devices_;
  std::atomic<int64_t> stampSum_{0};

  // Scanner state: written by the scanner thread only.
  RTStopWatch passTimer_;
  // Atomic, since GetLastPassTime reads it from other threads without a lock.
  std::atomic<int32_t> lastPassMs_{0};
  int32_t phase_ = kPhaseDeviceScan;
  // An address rather than an iterator or holder, so that it stays valid when the list changes
  // between two steps and does not keep a removed device alive. Empty means the next scan starts
  // at the front.
  std::optional<int32_t> lastScannedAddress_;
  // Tells the destructor whether a scanner still has to be asked to stop.
  std::atomic<bool> running_{false};
  // Indexed by CommScanPhase. The slots for 0, the device scan and the end of the pass stay null,
  // because RunStep and threadloop handle those phases themselves. Once the scanner runs, entries
  // are read and changed under the transaction lock.
  std::array<CommScanStep *, kPhaseEndOfPass + 1> steps_{};

  // The Modbus poller, write queue and value pusher, and the steps through
  // which the scanner runs them; guarded by the transaction lock.
  RefHolder<MBScanMgr> mbScan_;
  RefHolder<MBWriteMgr> mbWrite_;
  RefHolder<BCScanMgr> bcScan_;
  ManagerStep mbScanStep_{[this](qnNet &transport) { return mbScan_->Scan(transport); }};
  ManagerStep mbWriteStep_{[this](qnNet &transport) { return mbWrite_->Write(transport); }};
  ManagerStep bcScanStep_{[this](qnNet &transport) { return bcScan_->Scan(transport); }};
  // The upload and flash jobs, run in the upload and flash phases.
  std::unique_ptr<DeviceJobQueue> jobs_;
};

CommRTDevImpl::CommRTDevImpl(CommDef &comm, const Cord &controller, RTdata &data, double factor,
                             CommTransportMaker maker)
    : MsgBase("CommRTDev"), configLock_(CommRTConfigLock()), factor_(factor), maker_(std::move(maker)),
      mbScan_(CreateMBScanMgr()), mbWrite_(CreateMBWriteMgr()), bcScan_(CreateBCScanMgr(&data)) {
  steps_[kPhaseModbusScan] = &mbScanStep_;
  steps_[kPhaseModbusWrite] = &mbWriteStep_;
  steps_[kPhaseValuePush] = &bcScanStep_;
  if (!maker_)
    maker_ = CreatePortTransport;
  (void)factor_;
  // The Cord handed to each device run time: the controller's, narrowed to this comm at level 2.
  // It must be complete before the first CreateDevice below.
  commCord_ = controller;
  commCord_.SetCommName(comm.GetName());
  commCord_.SetLevel(2);
  defStamps_.Set(comm.GetStamps());
  std::snprintf(name_, sizeof name_, "%s", comm.GetName());
  Msg(kLogRW, "CommRTDev:: %s", name_);
  stopMonitor_.reset(CreateSyncMonitor());
  transactionLock_.reset(CreateSmpLock());
  // The monitor must exist by now, as the queue keeps working with it. jobs_ is the last member
  // declared, so it is destroyed before the monitor.
  jobs_.reset(CreateDeviceJobQueue([this](int32_t address, uint64_t stamp) { ResetUploaded(address, stamp); },
                                   stopMonitor_.get()));
  // These two steps belong to jobs_; the table just points at them.
  steps_[kPhaseUpload] = &jobs_->UploadStep();
  steps_[kPhaseFlash] = &jobs_->FlashStep();
  ChooseTransport(comm);
  for (int32_t i = 0; i < comm.DeviceCount(); ++i)
    if (DeviceDef *device = comm.GetDevice(i))
      CreateDevice(*device);
  RegisterSources();
  // The first threadloop takes the time since this restart as the previous pass. If 5 ms go by
  // until then, it waits 995 ms, so the first scan comes about a second after creation.
  passTimer_.Restart();
  ComputeStampSum();
  // Set before the thread starts, so that a destructor called at once still requests the stop and
  // waits for the acknowledgement.
  running_ = true;
  // Comes last because the scanner uses the transport, devices, steps and stamps set up above.
  StartThread(name_, 0);
}

CommRTDevImpl::~CommRTDevImpl() {
  // After a successful StopScanning the flag is already false and no second request is made. After
  // one that timed out it may still be true, and the wait is repeated here.
  if (running_)
    StopScanner("~CommRTDev()");
  StopThread();
  // Done while the list is still complete: a device that withdraws its requests calls
  // RemoveScanRequests, which finds the sources by address in devices_.
  for (const DevRTHolder &device : Devices())
    device->SetScanMode(kScanOff);
  std::vector<DevRTHolder> devices;
  {
    SmpLockGuard tx(transactionLock_.get()); // see TakeDevice
    std::lock_guard<std::mutex> hold(stateLock_);
    // Swapped out under the locks but released after both are free, so that the end of a device
    // run time can call back into this object without meeting a lock held here.
    devices.swap(devices_);
  }
  devices.clear();
}

// Transport --------------------------------------------------------------

void CommRTDevImpl::ChooseTransport(CommDef &comm) {
  {
    // The old transport goes first, closing its connection.
    RefHolder<qnCommNet> old;
    // The guard is declared after old and so is destroyed first: the old transport is let go once
    // stateLock_ is free. A caller that still holds a reference from Transport() keeps it alive
    // until its transaction ends.
    std::lock_guard<std::mutex> hold(stateLock_);
    old = transport_;
    transport_.reset();
  }
  // The maker runs without stateLock_, so lookups of devices and names go on meanwhile;
  // Transport() answers empty until the new one is in place.
  RefHolder<qnNet> inner(maker_(comm));
  if (!inner)
    Msg(kLogRW, "CommRTDev:: %s has no transport", name_);
  if (inner) {
    std::lock_guard<std::mutex> hold(stateLock_);
    // Callers always get the qnCommNet wrapper, never the bare transport, because the blocked
    // address is applied there.
    transport_.reset(new qnCommNet(inner));
  }
}

RefHolder<qnCommNet> CommRTDevImpl::Transport() {
  std::lock_guard<std::mutex> hold(stateLock_);
  // A counted reference, so the transport stays valid for the caller even if ChooseTransport
  // replaces it in the meantime. Empty when the port kind has none.
  return transport_;
}

StatusResult CommRTDevImpl::NoTransport() {
  StatusResult result;
  result.Printf(kRTSendError, "Comm(%s) has no transport", name_);
  return result;
}

void CommRTDevImpl::SetBlockedAddress(int32_t address) {
  // Goes to the transport in place now. Without one the call has no effect, and the address is not
  // remembered for a later transport.
  if (RefHolder<qnCommNet> transport = Transport())
    transport->SetBlockedAddress(address);
}

// Devices ----------------------------------------------------------------

std::vector<DevRTHolder> CommRTDevImpl::Devices() {
  // A copy, so callers can loop and call into the devices without stateLock_. The holders keep
  // each run time alive through the loop even if it leaves the list.
  std::lock_guard<std::mutex> hold(stateLock_);
  return devices_;
}

// The returned holder keeps the device alive after the lock is released. An address with no device
// gives an empty holder, not an error.
DevRTHolder CommRTDevImpl::ByAddress(int32_t address) {
  std::lock_guard<std::mutex> hold(stateLock_);
  for (const DevRTHolder &device : devices_)
    if (device->GetAddress() == address)
      return device;
  return {};
}

// A device that is not there answers "not synced" too: the definitions are
// ahead of this comm. Only the program stamp is compared.
StatusResult CommRTDevImpl::ByCord(const Cord &cord, DevRTHolder &device) {
  StatusResult result;
  // Callers test the holder, not the result: when it is empty, result carries the answer to
  // return.
  device = DeviceOfCord<DevRTHolder>(
      cord, kRTDeviceNotInSync, [this](int32_t address) { return ByAddress(address); },
      [&cord](DevRT &found) { return cord.DeviceStamps().Second() == found.GetDefVersion().Second(); }, result);
  return result;
}

StatusResult CommRTDevImpl::UnknownModbusPoint() { return StatusResult(100, "Unknown Request"); }

StatusResult CommRTDevImpl::NoDevice(int32_t address) {
  StatusResult result;
  result.Printf(kRTNoDevice, "Device(%d) not found", address);
  return result;
}

// For operations that need no transport. The transaction lock is not taken, so they need not wait
// for a running transaction; the shared lock keeps SyncDev from replacing the device while op
// runs.
template <typename Op> StatusResult CommRTDevImpl::OnDevice(const Cord &cord, Op op) {
  SharedConfigUse use(configLock_);
  DevRTHolder device;
  StatusResult result = ByCord(cord, device);
  return device ? op(*device) : result;
}

// The device is looked up before the transaction lock is taken. That is sound because the shared
// lock, held throughout, keeps a synchronisation from replacing it during the wait. The scanner
// takes the two locks in the same order; reversing them here could deadlock with a waiting
// synchronisation.
template <typename Op> StatusResult CommRTDevImpl::DeviceTransaction(const Cord &cord, Op op) {
  SharedConfigUse use(configLock_);
  DevRTHolder device;
  StatusResult result = ByCord(cord, device);
  if (!device)
    return result;
  SmpLockGuard tx(transactionLock_.get());
  RefHolder<qnCommNet> transport = Transport();
  return transport ? op(*device, *transport) : NoTransport();
}

// Looks up no device, so it also serves addresses that the comm does not define, and no program
// stamp is compared.
template <typename Op> StatusResult CommRTDevImpl::OnTransport(Op op) {
  SmpLockGuard tx(transactionLock_.get());
  RefHolder<qnCommNet> transport = Transport();
  return transport ? op(*transport) : NoTransport();
}

DevRTHolder CommRTDevImpl::CreateDevice(DeviceDef &definition) {
  DevRTHolder device(CreateDevRT(definition, *this, commCord_, transactionLock_.get()));
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    devices_.push_back(device);
  }
  // Comes after the device is in the list and with stateLock_ free: switching scanning on can lead
  // back to AddScanRequests, which takes that lock in IsThisComm and ByAddress.
  device->SetScanMode(definition.GetScanMode());
  return device;
}

// Under the transaction lock: a holder looked up under it (a device's
// sources, while its scanning switches) is let go under it too, so it is
// never the last one, and a device run time is never destroyed, waiting for
// the history recorder's calls to it, by a thread holding the lock those
// calls need.
DevRTHolder CommRTDevImpl::TakeDevice(int32_t address) {
  SmpLockGuard tx(transactionLock_.get());
  std::lock_guard<std::mutex> hold(stateLock_);
  for (auto it = devices_.begin(); it != devices_.end(); ++it)
    if ((*it)->GetAddress() == address) {
      // Copied before the erase, so that erasing the entry does not drop the last reference under
      // the two locks. The caller lets the device go after they are released.
      DevRTHolder device = *it;
      devices_.erase(it);
      return device;
    }
  return {};
}

void CommRTDevImpl::ComputeStampSum() {
  uint64_t devices = 0;
  for (const DevRTHolder &device : Devices())
    devices += static_cast<uint64_t>(device->GetDefVersion().Second());
  stampSum_ = defStamps_.SumWith(devices);
}

bool CommRTDevImpl::UpdateDefStamp(int64_t oldStamp, int64_t newStamp) {
  // When the stamp is not updated, the sum is left as it is and the caller learns so from false.
  if (!defStamps_.UpdateSecond(oldStamp, newStamp))
    return false;
  ComputeStampSum();
  return true;
}

StatusResult CommRTDevImpl::ClearSuspensions() {
  // Exclusive, so no scanner step is under way while the suspensions are lifted.
  ExclusiveConfigUse use(configLock_);
  for (const DevRTHolder &device : Devices())
    device->ClearSuspension();
  return kResultOK;
}

StatusResult CommRTDevImpl::SyncComm(CommDef &comm) {
  ExclusiveConfigUse use(configLock_);
  Msg(kLogRW, "CommRTDev::SyncComm()");
  bool changed;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    commCord_.SetCommName(comm.GetName());
    commCord_.SetLevel(2);
    std::snprintf(name_, sizeof name_, "%s", comm.GetName());
    // Compared before defStamps_ takes the new stamps at the end of this method; set earlier, the
    // two would be equal and a changed port would keep its old transport.
    changed = DefStamps::Differs(comm.GetStamps(), defStamps_.Get());
  }
  if (changed)
    ChooseTransport(comm);
  // Addresses are collected first and the devices removed afterwards. The copies made by Devices()
  // are gone by then, so they do not delay the release of a dropped device.
  std::vector<int32_t> dropped;
  for (const DevRTHolder &device : Devices())
    if (comm.FindDeviceIndex(device->GetAddress()) < 0)
      dropped.push_back(device->GetAddress());
  for (int32_t address : dropped)
    TakeDevice(address); // released here: its scan requests go with it
  for (int32_t i = 0; i < comm.DeviceCount(); ++i)
    if (DeviceDef *device = comm.GetDevice(i))
      SyncDev(*device);
  // Devices may have been added or replaced in an order where the reader came before its source,
  // so the requests are made again over the full list.
  RegisterSources();
  defStamps_.Set(comm.GetStamps());
  return kResultOK;
}

StatusResult CommRTDevImpl::SyncDev(DeviceDef &definition) {
  // SyncComm calls this while it already holds the exclusive lock, so the lock has to allow a
  // second entry by the same thread.
  ExclusiveConfigUse use(configLock_);
  Msg(kLogRW, "CommRTDev::SyncDev()");
  DevRTHolder device = ByAddress(definition.GetAddress());
  if (!device) {
    CreateDevice(definition);
    return kResultOK;
  }
  if (DefStamps::Differs(device->GetDefVersion(), definition.GetStamps())) {
    Msg(kLogErr, "CommRTDev::SyncDev(CreateDevRT)");
    // Takes the device off the list, while the local holder keeps it alive for Retire and for
    // reading its requests.
    TakeDevice(definition.GetAddress());
    // The old run time and its history file go before the new ones come.
    // Only the requests that stand after its end carry over: its history
    // file's was withdrawn with the file, and the run time itself requests
    // nothing any more.
    device->Retire();
    ScanRequests kept = device->GetScanRequests();
    // Requesters are identified by pointer. The old run time is about to go, so its own entry must
    // not be carried into the new one.
    std::erase(kept.owners, static_cast<ScanRequester>(device.get()));
    // Gives up the local reference before CreateDevice, so that the old and the new run time for
    // one address do not overlap.
    device = {};
    DevRTHolder fresh = CreateDevice(definition);
    // Other owners' requests survive the change, beside those the new run
    // time got at its creation.
    for (ScanRequester owner : fresh->GetScanRequests().owners)
      if (std::find(kept.owners.begin(), kept.owners.end(), owner) == kept.owners.end())
        kept.owners.push_back(owner);
    fresh->SetScanRequests(kept);
    return kResultOK;
  }
  // Equal stamps mean the same definition, so the run time and its values stay and the scan mode
  // alone is applied.
  device->SetScanMode(definition.GetScanMode());
  return kResultOK;
}

void CommRTDevImpl::CollectDevInfo(std::vector<Cord> &cords) {
  // Gathered in a list of its own, because the caller's may already hold Cords of other comms that
  // must not get this comm's name.
  std::vector<Cord> mine;
  for (const DevRTHolder &device : Devices())
    device->CollectInfo(mine);
  for (Cord &cord : mine) {
    cord.SetCommName(name_);
    cords.push_back(cord);
  }
}

CommScanTimes CommRTDevImpl::GetScanTimes() {
  CommScanTimes times;
  for (const DevRTHolder &device : Devices()) {
    // Two devices with scan times of 120 and 80 ms give longest 120 and total 200; a comm without
    // devices keeps the initial values.
    const int32_t t = device->GetScanTime();
    times.longest = std::max(times.longest, t);
    times.total += t;
  }
  return times;
}

// Device operations --------------------------------------------------------

StatusResult CommRTDevImpl::CommScanIdent(int32_t address, DevIdentInfo &info) {
  SharedConfigUse use(configLock_);
  SmpLockGuard tx(transactionLock_.get());
  RefHolder<qnCommNet> transport = Transport();
  if (!transport)
    return NoTransport();
  // Asks the address on the line, whether or not the comm defines a device there. A defined one
  // adds whether it is being scanned; if its status is not OK, info.flag stays as the
  // identification left it.
  StatusResult result = DevIdentScan(*transport, address, info);
  if (result.IsOK())
    if (DevRTHolder device = ByAddress(address)) {
      bool scanning = false;
      if (device->GetStatus(scanning).IsOK())
        info.flag = scanning;
    }
  return result;
}

StatusResult CommRTDevImpl::DevGetPreconfig(int32_t address, DevPreConfigInfo &info) {
  return OnTransport([&](qnNet &net) { return PreConfig(net, address, info); });
}

StatusResult CommRTDevImpl::DevInitUpload(int32_t address, AsyncProgressMonitor *monitor, const HwProgBuf &image) {
  SharedConfigUse use(configLock_);
  // Hands the job to the queue without taking the transaction lock. The transfer itself is done by
  // the scanner, step by step, in its upload phase.
  return jobs_->InitUpload(address, monitor, image);
}

StatusResult CommRTDevImpl::DevInitFlash(int32_t address, AsyncProgressMonitor *monitor, const uint8_t *image,
                                         int32_t length) {
  SharedConfigUse use(configLock_);
  return jobs_->InitFlash(address, monitor, image, length);
}

StatusResult CommRTDevImpl::CancelFlash() {
  SharedConfigUse use(configLock_);
  // Does not wait for the transaction lock, so a cancel can reach the queue while a step is
  // running.
  return jobs_->Cancel();
}

// After an upload of the program the device's definition carries, the
// device is taken as checked and synced without another identity check.
void CommRTDevImpl::ResetUploaded(int32_t address, uint64_t programStamp) {
  if (DevRTHolder device = ByAddress(address))
    if (static_cast<uint64_t>(device->GetDefVersion().Second()) == programStamp)
      device->ResetErrors();
}

StatusResult CommRTDevImpl::DevGetStatus(const Cord &cord, bool &scanning) {
  // Set first, so that a failed lookup does not leave the caller's old value standing.
  scanning = false;
  return OnDevice(cord, [&](DevRT &device) { return device.GetStatus(scanning); });
}

StatusResult CommRTDevImpl::DevRequestScan(const Cord &cord) {
  return OnDevice(cord, [](DevRT &device) { return device.RequestScan(); });
}

StatusResult CommRTDevImpl::DevCancelScan(const Cord &cord) {
  return OnDevice(cord, [](DevRT &device) { return device.CancelScan(); });
}

StatusResult CommRTDevImpl::DevGetV(const Cord &block, float &value, FILETIME &time) {
  return OnDevice(block, [&](DevRT &device) { return device.GetV(block, value, time); });
}

StatusResult CommRTDevImpl::DevSetV(const Cord &block, float value) {
  return DeviceTransaction(block, [&](DevRT &device, qnNet &net) { return device.SetV(net, block, value); });
}

StatusResult CommRTDevImpl::DevSetBlkAutoManV(const Cord &block, bool manual) {
  return DeviceTransaction(block,
                           [&](DevRT &device, qnNet &net) { return device.WriteManOverride(net, block, manual); });
}

StatusResult CommRTDevImpl::DevGetBlkAutoManV(const Cord &cord, int32_t &count, std::vector<uint8_t> &flags) {
  count = 0;
  SharedConfigUse use(configLock_);
  DevRTHolder device;
  StatusResult result = ByCord(cord, device);
  if (!device)
    return result;
  SmpLockGuard tx(transactionLock_.get());
  // GetBlkAutoManV gets a bare pointer, so the buffer is made for the largest number of blocks and
  // cut to the reported count afterwards. A count of 3 leaves three flags; a negative one leaves
  // none. When the device lookup fails, flags is not touched.
  std::vector<uint8_t> all(RtDeviceScanBuffer::kMaxBlocks, 0);
  result = device->GetBlkAutoManV(cord, count, all.data());
  all.resize(static_cast<size_t>(std::max(count, 0)));
  flags = std::move(all);
  return result;
}

StatusResult CommRTDevImpl::DevGetRegV(int32_t address, int32_t reg, uint16_t &value) {
  SharedConfigUse use(configLock_);
  DevRTHolder device = ByAddress(address);
  // Needs no transport, unlike DevSetRegV, which writes through one. The device is found by
  // address alone, with no comparison of stamps.
  return device ? device->GetRegV(reg, value) : NoDevice(address);
}

StatusResult CommRTDevImpl::DevSetRegV(int32_t address, int32_t reg, uint16_t value) {
  SharedConfigUse use(configLock_);
  DevRTHolder device = ByAddress(address);
  if (!device)
    return NoDevice(address);
  // The shared lock taken above stays held while OnTransport waits for the transaction lock, so
  // the device remains the current one for its address.
  return OnTransport([&](qnNet &net) { return device->SetRegV(net, reg, value); });
}

StatusResult CommRTDevImpl::DevClearNV(const Cord &cord) {
  // The leading :: selects the free function; without it the name would mean this member. The same
  // holds for the clock and reset calls below.
  return OnTransport([&](qnNet &net) { return ::DevClearNV(net, cord.GetDevAddr()); });
}

MBResult *CommRTDevImpl::MBTransaction(int32_t address, const uint8_t *pdu, int32_t length, uint8_t expectReply,
                                       int32_t timeoutMs) {
  SmpLockGuard tx(transactionLock_.get());
  RefHolder<qnCommNet> transport = Transport();
  if (!transport)
    return CreateMBResultError(NoTransport().text, 4);
  MBResult *result = transport->Transact(address, pdu, length, expectReply, timeoutMs);
  if (!expectReply)
    std::this_thread::sleep_for(std::chrono::milliseconds(theNoReplyPauseMs.load()));
  return result;
}

StatusResult CommRTDevImpl::DevGetScanMode(int32_t address, int32_t &mode) {
  mode = 0;
  DevRTHolder device = ByAddress(address);
  if (!device)
    return NoDevice(address);
  // Reads without the configuration lock; the holder alone keeps the device alive for the call.
  mode = device->GetScanMode();
  return kResultOK;
}

StatusResult CommRTDevImpl::DevChangeAddress(int32_t address, int32_t newAddress) {
  // DevAddressChange takes the new address first. The device list is not altered here: lookups go
  // on using the old address until a synchronisation brings the new definition.
  return OnTransport([&](qnNet &net) { return DevAddressChange(net, newAddress, address); });
}

StatusResult CommRTDevImpl::DevReadRTC(const Cord &cord, SYSTEMTIME &time) {
  return OnTransport([&](qnNet &net) { return ::DevReadRTC(net, cord.GetDevAddr(), time); });
}

StatusResult CommRTDevImpl::DevWriteRTC(const Cord &cord, SYSTEMTIME time) {
  return OnTransport([&](qnNet &net) { return ::DevWriteRTC(net, cord.GetDevAddr(), time); });
}

StatusResult CommRTDevImpl::DevReset(int32_t address) {
  return OnTransport([&](qnNet &net) { return ::DevReset(net, address); });
}

StatusResult CommRTDevImpl::DevSetScanMode(const Cord &cord, int32_t mode) {
  return OnDevice(cord, [&](DevRT &device) {
    device.SetScanMode(mode);
    return kResultOK;
  });
}

int32_t CommRTDevImpl::DevFindBlock(int32_t address, const char *blockName) {
  DevRTHolder device = ByAddress(address);
  // -1 when no device has the address.
  return device ? device->FindBlock(blockName) : -1;
}

// Modbus points -------------------------------------------------------------

void CommRTDevImpl::MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) {
  // The scanner runs the managers' steps under the same lock, so items do not change in the middle
  // of a step.
  SmpLockGuard tx(transactionLock_.get());
  mbWrite_->AddItem(owner, mbPoint);
}

void CommRTDevImpl::MBWriteRemoveOwner(ModbusItemOwner owner) {
  SmpLockGuard tx(transactionLock_.get());
  mbWrite_->RemoveOwner(owner);
}

void CommRTDevImpl::MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) {
  SmpLockGuard tx(transactionLock_.get());
  mbScan_->AddItem(owner, mbPoint);
}

void CommRTDevImpl::MBScanRemoveOwner(ModbusItemOwner owner) {
  SmpLockGuard tx(transactionLock_.get());
  mbScan_->RemoveOwner(owner);
}

StatusResult CommRTDevImpl::MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &mbPoint) {
  SmpLockGuard tx(transactionLock_.get());
  int32_t raw = 0;
  if (!mbScan_->GetItemValue(raw, time, mbPoint))
    return UnknownModbusPoint();
  // A float holds whole numbers exactly up to 16777216; beyond that a raw value is rounded, so
  // 16777217 reads as 16777216.
  value = static_cast<float>(raw);
  return kResultOK;
}

// A written value is truncated towards zero; a value beyond the 32-bit range
// is held at its end and NaN writes 0, never an undefined conversion.
static int32_t ModbusWriteInteger(float value) {
  // Tested first because every comparison with NaN is false, and it would fall through to the
  // cast.
  if (std::isnan(value))
    return 0;
  // INT32_MAX has no exact float, so the test uses 2^31, which has one. The next float below it is
  // 2147483520, which fits.
  if (value >= 2147483648.0f)
    return INT32_MAX;
  if (value <= -2147483648.0f)
    return INT32_MIN;
  // Now in range: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int32_t>(value);
}

StatusResult CommRTDevImpl::MBWriteSetValue(float value, const ModbusPointSpec &mbPoint) {
  SmpLockGuard tx(transactionLock_.get());
  // Sets the value in the write queue; the transfer follows in the scanner's write phase, and
  // MBWriteGetStatus reports on it. A point the queue does not know gives the unknown-request
  // result.
  return mbWrite_->SetValue(ModbusWriteInteger(value), mbPoint) ? kResultOK : UnknownModbusPoint();
}

StatusResult CommRTDevImpl::MBWriteGetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) {
  SmpLockGuard tx(transactionLock_.get());
  return mbWrite_->GetStatus(written, time, mbPoint) ? kResultOK : UnknownModbusPoint();
}

// Device run times' requests ----------------------------------------------

// A source marks this comm's device only when it names this comm: a device
// at the same address on another comm is another device.
bool CommRTDevImpl::IsThisComm(const std::string &comm) {
  // SyncComm can rewrite name_ at any time, so the comparison needs the lock. It is exact,
  // including upper and lower case.
  std::lock_guard<std::mutex> hold(stateLock_);
  return comm == name_;
}

// A device asks its sources to be scanned when its own scanning goes on;
// once every device of the comm exists, the devices that are scanned ask
// again, so that a source made after the device that reads it is scanned
// too (a repeated request changes nothing).
void CommRTDevImpl::RegisterSources() {
  for (const DevRTHolder &device : Devices()) {
    const ScanRequests requests = device->GetScanRequests();
    // A device in mode kScanOff never counts as scanned, even with owners. One in kScanOn always
    // does; in another mode it takes at least one owner or a timed request.
    const bool on = requests.mode != kScanOff &&
                    (requests.mode == kScanOn || !requests.owners.empty() || requests.timed);
    if (on)
      AddScanRequests(device.get(), device->GetSourceDevices());
  }
}

void CommRTDevImpl::AddScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) {
  // Sources on other comms, and addresses with no device yet, are passed over silently;
  // RegisterSources makes up for the latter once the devices exist.
  for (const DeviceNameRef &source : sources)
    if (IsThisComm(source.Comm))
      if (DevRTHolder device = ByAddress(source.DeviceAddress))
        device->AddScanRequest(owner);
}

void CommRTDevImpl::RemoveScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) {
  for (const DeviceNameRef &source : sources)
    if (IsThisComm(source.Comm))
      if (DevRTHolder device = ByAddress(source.DeviceAddress))
        device->RemoveScanRequest(owner);
}

void CommRTDevImpl::AddModbusItems(ScanRequester owner, const ModbusPointList &items) {
  SmpLockGuard tx(transactionLock_.get());
  // The whole list goes in under one hold of the lock, so the poller does not see half of a
  // device's items.
  mbScan_->AddItems(owner, items);
}

// Items added by AddModbusItems and by MBScanAddItem sit in the same poller under their owner, so
// one removal clears both.
void CommRTDevImpl::RemoveModbusItems(ScanRequester owner) { MBScanRemoveOwner(owner); }

void CommRTDevImpl::AddPushItems(ScanRequester owner, const DeviceInternalRefSet &items) {
  SmpLockGuard tx(transactionLock_.get());
  bcScan_->AddItems(owner, items);
}

void CommRTDevImpl::RemovePushItems(ScanRequester owner) {
  SmpLockGuard tx(transactionLock_.get());
  bcScan_->RemoveOwner(owner);
}

void CommRTDevImpl::SuspendAll() {
  // Takes neither the configuration nor the transaction lock itself, as a scan step runs with both
  // held.
  for (const DevRTHolder &device : Devices())
    device->SuspendScans();
}

// Scanner ------------------------------------------------------------------

void CommRTDevImpl::SetScanStep(int32_t phase, CommScanStep *step) {
  // The device scan and the end of the pass are handled by the scanner itself and cannot be
  // replaced; such a phase is ignored, which also keeps the index within the table.
  if (phase < kPhaseModbusScan || phase > kPhaseFlash)
    return;
  SmpLockGuard tx(transactionLock_.get());
  steps_[static_cast<size_t>(phase)] = step;
}

bool CommRTDevImpl::Stopped() {
  // A wait of 0 just polls for a request.
  if (!stopMonitor_->WaitRequest(0))
    return false;
  // Cleared before the acknowledgement: the stopping thread goes on as soon as that arrives, and
  // the destructor reads this flag.
  running_ = false;
  stopMonitor_->SetAck();
  return true;
}

bool CommRTDevImpl::threadloop() {
  // The timer was restarted after the last wait, so this is the length of the pass alone, without
  // its wait.
  lastPassMs_ = static_cast<int32_t>(passTimer_.Milliseconds());
  // A pass of 300 ms is followed by a wait of 700 ms and one of 950 ms by 100 ms, not 50, so a
  // slow comm still pauses between passes.
  const int32_t wait = std::max(kMinPassWaitMs, kPassPeriodMs - lastPassMs_.load());
  // A stop request ends the wait early, so stopping an idle comm does not take up to a second.
  if (GetRTClock().WaitRequest(*stopMonitor_, wait)) {
    running_ = false;
    stopMonitor_->SetAck();
    return false;
  }
  passTimer_.Restart();
  for (;;) {
    // Taken afresh for each step and released at the end of each turn, so a synchronisation can
    // get in between two steps instead of waiting for the whole pass.
    SharedConfigUse use(configLock_);
    if (Stopped())
      return false;
    running_ = true;
    if (phase_ == kPhaseEndOfPass) {
      // Reset here because phase_ outlives the call; the next pass begins again with the device
      // scan.
      phase_ = kPhaseDeviceScan;
      return true;
    }
    // A step that returns true is run again in the same phase. With three devices the device scan
    // runs four times, and the fourth finds none left and moves on.
    if (!RunStep(phase_))
      ++phase_;
  }
}

bool CommRTDevImpl::RunStep(int32_t phase) {
  // Handled apart because it picks its device before it takes the transaction lock.
  if (phase == kPhaseDeviceScan)
    return DeviceScanStep();
  SmpLockGuard tx(transactionLock_.get());
  CommScanStep *step = steps_[static_cast<size_t>(phase)];
  RefHolder<qnCommNet> transport = Transport();
  // Without a step or a transport the phase counts as finished, so the pass goes on to the next
  // one.
  return step && transport && step->Step(*transport);
}

// The device after the one scanned last; when that one is gone, the first.
bool CommRTDevImpl::DeviceScanStep() {
  DevRTHolder next;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (!devices_.empty()) {
      if (!lastScannedAddress_) {
        next = devices_.front();
      } else {
        // With devices 1, 2 and 3, after 2 comes 3, and after 3 next stays empty and the phase
        // ends. If 2 was removed since its scan, the search fails and the round starts over at 1.
        // This relies on each address being in the list once.
        auto last = std::find_if(devices_.begin(), devices_.end(),
                                 [this](const DevRTHolder &d) { return d->GetAddress() == *lastScannedAddress_; });
        if (last == devices_.end())
          next = devices_.front();
        else if (last + 1 != devices_.end())
          next = *(last + 1);
      }
    }
  }
  if (!next) {
    // Forgets the position, so that the next pass starts at the front.
    lastScannedAddress_.reset();
    return false;
  }
  // Recorded before the scan and whatever its outcome, so a failing device does not hold up those
  // after it.
  lastScannedAddress_ = next->GetAddress();
  SmpLockGuard tx(transactionLock_.get());
  if (RefHolder<qnCommNet> transport = Transport())
    next->Scan(*transport);
  // Returned even without a transport: the devices are then stepped through unscanned, and the
  // phase still comes to its end.
  return true;
}

void CommRTDevImpl::StopScanner(const char *who) {
  stopMonitor_->SetRequest();
  // The scanner looks for the request between steps, so a long step delays the acknowledgement.
  // After 5000 ms the wait is given up with a log entry, and the destructor carries on to
  // StopThread.
  if (!stopMonitor_->WaitAck(kStopWaitMs)) {
    AppLogPrintf(kAppLogW, who, "Timed out waiting to stop scanner thread.");
    return;
  }
}

bool CommRTDevImpl::StopScanning() {
  stopMonitor_->SetRequest();
  if (!stopMonitor_->WaitAck(kStopWaitMs)) {
    AppLogPrintf(kAppLogW, "~CommRTDev()", "Timed out waiting to stop scanner thread.");
    // Scan modes are left alone here, since the scanner has not confirmed that it stopped.
    return false;
  }
  // Scanning is switched off after the acknowledgement, when the scanner runs no further step on
  // these devices.
  for (const DevRTHolder &device : Devices())
    device->SetScanMode(kScanOff);
  return true;
}

} // namespace

CommRTDev *CreateCommRTDev(CommDef &comm, const Cord &controller, RTdata &data, double factor,
                           CommTransportMaker maker) {
  return new CommRTDevImpl(comm, controller, data, factor, std::move(maker));
}

void SetNoReplyPause(int32_t ms) { theNoReplyPauseMs = std::max(ms, 0); }
