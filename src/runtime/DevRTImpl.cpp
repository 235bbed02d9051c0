// The device run time of a hosted comm: scan requests, identity check,
// suspension, the scan buffer and the value and register operations.
#include "runtime/DevRT.h"

#include "base/ModbusValues.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "blocks/FncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "history/HistDeviceCord.h"
#include "project/DevQNPointDefList.h"
#include "runtime/DevCommands.h"
#include "runtime/DevScanBuffer.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"
#include "project/RTResultCodes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Clock times are counted in 100 ns ticks, so the spans below, given in seconds, are multiplied by
// this before they are compared.
constexpr int64_t kTicksPerSecond = 10000000;
// A suspended device is checked again this long after its last error.
constexpr int32_t kSuspendSeconds = 60;
// A read keeps the device scanned this long.
constexpr int32_t kRequestScanSeconds = 10;
// Consecutive failures beyond this suspend the device.
constexpr int32_t kMaxErrors = 2;

// What a device run time keeps of each block.
struct DevBlockInfo {
  // Room for 16 characters and the closing zero. The constructor cuts longer names to fit, and
  // FindBlock compares with the cut form.
  char name[17] = {};
  // Zero stands for a block without a register; the constructor folds every number below 1 into
  // it.
  int32_t reg = 0;
  int32_t regType = FncBlkDef::kValueInt16;
  int32_t decimalPoint = 0;
  bool allowManualOverride = false;
  bool readOnlyCom1 = false;
};

StatusResult DevOk() { return StatusResult(kRTOK, ""); }

// Runs one device for its comm. Scan does the wire traffic and fills the buffer; the read calls
// answer from that buffer and only prolong scanning. requestsLock_ guards the request table and
// the on/off state, bufferLock_ the scanned values and the history state, and the transaction lock
// orders the on/off switches. requestsLock_ is a plain mutex and must be released before Update is
// called, which takes it again.
class DevRTImpl final : public DevRT, public MsgBase {
public:
  DevRTImpl(DeviceDef &device, DevRTParent &parent, const Cord &commCord, SmpLock *transactionLock);
  ~DevRTImpl() override;

  StatusResult AddScanRequest(ScanRequester owner) override;
  StatusResult RemoveScanRequest(ScanRequester owner) override;
  DefStamps GetDefVersion() override { return defStamps_; }
  int32_t GetAddress() override { return address_; }
  void ResetErrors() override;
  void Scan(qnNet &transport) override;
  void SetScanMode(int32_t mode) override;
  int32_t GetScanMode() override;
  void SetScanRequests(const ScanRequests &table) override;
  ScanRequests GetScanRequests() override;
  void Retire() override;
  DeviceNameRefSet GetSourceDevices() override { return sourceDevices_; }
  ModbusPointList GetModbusSources() override { return modbusSources_; }
  void SuspendScans() override;
  void ClearSuspension() override;
  void CollectInfo(CordList &) override {}
  StatusResult GetStatus(bool &ok) override;
  StatusResult RequestScan() override;
  StatusResult CancelScan() override;
  StatusResult WriteManOverride(qnNet &transport, const Cord &block, bool manual) override;
  StatusResult GetBlkAutoManV(const Cord &device, int32_t &count, uint8_t *flags) override;
  StatusResult GetV(const Cord &block, float &value, FILETIME &time) override;
  StatusResult SetV(qnNet &transport, const Cord &block, float value) override;
  StatusResult GetRegV(int32_t reg, uint16_t &value) override;
  StatusResult SetRegV(qnNet &transport, int32_t reg, uint16_t value) override;
  // Grows with the blocks in the scan buffer: 10 blocks give 10 * 12 + 50 = 170.
  int32_t GetScanTime() override { return blockCount_ * 12 + 50; }
  int32_t FindBlock(const char *name) override;

private:
  // Scan requests.
  bool ComputeOn() const;
  // More than a query: it ends a timed request that has run out and carries out the switch that
  // follows from it.
  bool ScanningOn();
  void Update();
  void TimedRequest(int32_t seconds);
  void ScanGoingOn();
  void ScanGoingOff();

  // Status.
  bool Suspended() const { return errors_.load() > kMaxErrors; }
  // Both parts are needed: few enough errors in a row, and a program in the device that matches
  // the definition.
  bool StatusOK() const { return !Suspended() && synced_.load(); }
  bool Record(const StatusResult &result);
  void ExpireSuspension();
  bool CheckStatus(qnNet &transport);
  void CloseHistory();

  StatusResult TooManyBlocks();
  StatusResult CheckBlock(const Cord &block, int32_t &index);
  int32_t FindRegister(int32_t reg, bool &highHalf);

  DevRTParent &parent_;
  // Points either to the caller's lock, which is not owned here, or to ownTransactionLock_.
  SmpLock *transactionLock_;
  RefHolder<SmpLock> ownTransactionLock_;
  DefStamps defStamps_;
  char displayText_[80] = {};
  int32_t address_ = 0;
  int32_t definedBlocks_ = 0;
  // Blocks the scan buffer really holds. A number below definedBlocks_ marks a device that was
  // refused for its size.
  int32_t blockCount_ = 0;
  int32_t modelType_ = 0;
  DeviceNameRefSet sourceDevices_;
  ModbusPointList modbusSources_;
  DeviceInternalRefSet pushSources_;

  std::mutex requestsLock_;
  ScanRequests requests_;
  // While false, Update and ScanningOn do nothing, which keeps switches out of construction and of
  // the end of destruction.
  bool attached_ = false;
  // The state the parent was last told about; a switch happens only when ComputeOn differs from
  // it.
  bool lastOn_ = false;

  std::atomic<int64_t> lastErrorTime_{0};
  // Set once the identity question was answered, whatever the answer; synced_ holds whether the
  // program matched.
  std::atomic<bool> checked_{false};
  std::atomic<bool> synced_{false};
  // Failures in a row. One success sets it back to 0.
  std::atomic<int32_t> errors_{0};

  RefHolder<SmpLock> bufferLock_;
  std::unique_ptr<RtDeviceScanBuffer> buffer_;
  RefHolder<HistRecorderRT> recorder_;
  HistDeviceCord histCord_;
  uint64_t histFile_ = 0; // the registration of its history file
  std::vector<float> histValues_;
  // False once the history file was closed after a refused scan, so that further refused scans
  // don't close it again. The next good scan sets it.
  bool recording_ = true;

  std::vector<DevBlockInfo> blocks_;
  // The low halves of Float32 values written through registers, per block,
  // waiting for their high halves.
  std::mutex pendingLock_;
  std::map<int32_t, uint16_t> pendingLow_;
};

DevRTImpl::DevRTImpl(DeviceDef &device, DevRTParent &parent, const Cord &commCord, SmpLock *transactionLock)
    : MsgBase("DevRTImpl"), parent_(parent), transactionLock_(transactionLock) {
  // Update locks this without a test, so a run time created without a shared lock needs one of its
  // own.
  if (!transactionLock_) {
    ownTransactionLock_.reset(CreateSmpLock());
    transactionLock_ = ownTransactionLock_.get();
  }
  defStamps_ = device.GetStamps();
  address_ = device.GetAddress();
  Cord own;
  device.GetDeviceCord(own);
  std::snprintf(displayText_, sizeof displayText_, "%s", device.CordText(own));
  definedBlocks_ = device.BlockCount(63);
  modelType_ = device.GetModelType();
  device.CollectReadRefs(sourceDevices_);
  DeviceRegisterRefSet registers;
  device.CollectRegisterRefs(registers);
  for (const DeviceRegisterRef &ref : registers)
    modbusSources_.push_back(ModbusPointOf(ref));
  device.CollectInternalRefs(pushSources_);
  requests_.mode = device.GetScanMode();

  histCord_.Set(commCord.GetControllerName(), commCord.GetCommName(), address_);
  std::vector<int32_t> histBlocks;
  for (int32_t i = 0; i < definedBlocks_; ++i)
    histBlocks.push_back(i);
  // One slot for each defined block, in block order, which matches the indexes registered in
  // histBlocks.
  histValues_.assign(static_cast<size_t>(definedBlocks_), kScanFailedValue);

  for (int32_t i = 0; i < definedBlocks_; ++i) {
    RefHolder<FncBlkDef> block = device.GetBlock(i);
    DevBlockInfo info;
    // A missing block still gets a blank entry below, because positions in blocks_ serve as block
    // indexes on the wire and in the buffer.
    if (block) {
      std::snprintf(info.name, sizeof info.name, "%s", block->GetName());
      info.reg = block->Register < 1 ? 0 : block->Register;
      info.regType = block->ValueType;
      info.decimalPoint = block->Format.GetDecimals();
      info.allowManualOverride = block->ManualOverride != 0;
      info.readOnlyCom1 = block->ReadOnly1 != 0;
    }
    blocks_.push_back(info);
  }

  bufferLock_.reset(CreateSmpLock());
  // A device with more blocks than the buffer's tables hold is refused: its
  // values would land at the wrong places. It is never scanned and every
  // read tells why.
  std::vector<RtDeviceScanBuffer::Block> layout = RtDeviceScanBuffer::BlocksOf(device);
  if (definedBlocks_ > RtDeviceScanBuffer::kMaxBlocks) {
    Msg(kLogErr, "Device:%s has %d blocks, more than %d: not scanned", displayText_, definedBlocks_,
        RtDeviceScanBuffer::kMaxBlocks);
    // The empty layout keeps blockCount_ below definedBlocks_, and CheckStatus, CheckBlock, GetV
    // and GetBlkAutoManV refuse the device by that comparison.
    layout.clear();
  }
  buffer_ = std::make_unique<RtDeviceScanBuffer>(layout, GetRTClock().UtcNow());
  // Nothing has been read yet: a zero-filled buffer would serve zeros as
  // values between the identity check and the first good scan.
  buffer_->MarkFailed(buffer_->Time());
  blockCount_ = buffer_->BlockCount();

  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    // Set only now, since a switch uses the source lists and the buffer built above.
    attached_ = true;
  }
  // A device whose mode is on goes on right here, so the parent gets its source requests before
  // the constructor returns.
  Update();

  recorder_ = GetHistRecorder();
  if (recorder_) {
    DevQNPointDefList points(&device, histBlocks);
    histFile_ = recorder_->AddDevFile(this, histCord_, points, address_);
  }
}

DevRTImpl::~DevRTImpl() {
  // Must come before attached_ is cleared: Update returns early on a detached run time, and the
  // sources would stay requested at the parent.
  Retire();
  std::lock_guard<std::mutex> hold(requestsLock_);
  attached_ = false;
}

// Called by the thread that owns the run time (the comm replacing it, or the
// destructor), never while a scan of it runs.
void DevRTImpl::Retire() {
  // Mode off outweighs owners and timed requests, so a running device goes off here and gives its
  // sources back.
  SetScanMode(kScanOff);
  if (recorder_ && histFile_ != 0) {
    recorder_->RemoveDevFile(histCord_, histFile_);
    // Lets Retire run twice, by the comm and again by the destructor, with the file removed once.
    histFile_ = 0;
  }
}

// Scan requests ------------------------------------------------------------

bool DevRTImpl::ComputeOn() const {
  // Off wins over every request. On needs none, and any other mode scans only while an owner or a
  // timed request asks for it.
  if (requests_.mode == kScanOff)
    return false;
  return requests_.mode == kScanOn || !requests_.owners.empty() || requests_.timed;
}

bool DevRTImpl::ScanningOn() {
  bool on, changed;
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    if (!attached_)
      return false;
    // A 10 second request holds for 100,000,000 ticks and ends with the first look after that.
    if (requests_.timed &&
        GetRTClock().UtcNow() - requests_.timedStart > int64_t{requests_.timedSeconds} * kTicksPerSecond)
      requests_.timed = false;
    on = ComputeOn();
    changed = on != lastOn_;
  }
  // Outside the block above, because Update locks requestsLock_ itself.
  if (changed)
    Update();
  return on;
}

// Switches of the scanning state run under the comm's transaction lock, so
// that they reach the comm's sources and managers in the order they happen.
// The state is read first without it: a read that changes nothing never
// waits for a running transaction.
void DevRTImpl::Update() {
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    if (!attached_ || ComputeOn() == lastOn_)
      return;
  }
  SmpLockGuard tx(transactionLock_);
  bool on;
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    if (!attached_)
      return;
    // Computed again, since requests may have changed while this thread waited for the transaction
    // lock.
    on = ComputeOn();
    if (on == lastOn_)
      return;
    // Noted before the parent is called, and requestsLock_ is released by then, so other threads
    // can add or drop requests during those calls.
    lastOn_ = on;
  }
  if (on)
    ScanGoingOn();
  else
    ScanGoingOff();
}

// Starts or prolongs the timed request. A new request never shortens a longer one: 10 seconds
// asked 4 seconds into a 20 second request leave max(10, 16) = 16.
void DevRTImpl::TimedRequest(int32_t seconds) {
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    const int64_t now = GetRTClock().UtcNow();
    int32_t remaining = 0;
    if (requests_.timed) {
      // The added half second rounds to the nearest second: after 3.6 seconds this gives
      // (36,000,000 + 5,000,000) / 10,000,000 = 4.
      const int64_t passed = (now - requests_.timedStart + kTicksPerSecond / 2) / kTicksPerSecond;
      remaining = static_cast<int32_t>(std::max<int64_t>(0, requests_.timedSeconds - passed));
    }
    requests_.timed = true;
    requests_.timedStart = now;
    requests_.timedSeconds = std::max(seconds, remaining);
  }
  Update();
}

void DevRTImpl::ScanGoingOn() {
  Msg(kLogRMsg, "Deivce:%s scan going ON", displayText_);
  // Forgets the earlier status, so the device must pass the identity check again before its values
  // are read; its program may have changed while it was off.
  checked_ = false;
  synced_ = false;
  errors_ = 0;
  parent_.AddScanRequests(this, sourceDevices_);
  parent_.AddModbusItems(this, modbusSources_);
  parent_.AddPushItems(this, pushSources_);
}

void DevRTImpl::ScanGoingOff() {
  Msg(kLogRMsg, "Deivce:%s scan going OFF", displayText_);
  {
    SmpLockGuard hold(bufferLock_.get());
    // Otherwise values from before the pause would count as current once the device is on and
    // identified again, until its first new scan.
    buffer_->MarkFailed(GetRTClock().UtcNow());
    if (recorder_)
      recorder_->CloseFile(histCord_);
  }
  // The sources are released outside the buffer lock: another device's
  // switch takes its own buffer lock.
  parent_.RemoveScanRequests(this, sourceDevices_);
  parent_.RemoveModbusItems(this);
  parent_.RemovePushItems(this);
}

StatusResult DevRTImpl::AddScanRequest(ScanRequester owner) {
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    auto &owners = requests_.owners;
    // An owner is listed once however often it asks, so a single RemoveScanRequest undoes all its
    // requests.
    if (std::find(owners.begin(), owners.end(), owner) == owners.end())
      owners.push_back(owner);
  }
  Update();
  return DevOk();
}

StatusResult DevRTImpl::RemoveScanRequest(ScanRequester owner) {
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    auto &owners = requests_.owners;
    owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
  }
  Update();
  return DevOk();
}

void DevRTImpl::SetScanMode(int32_t mode) {
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    requests_.mode = mode;
  }
  Update();
}

int32_t DevRTImpl::GetScanMode() {
  std::lock_guard<std::mutex> hold(requestsLock_);
  return requests_.mode;
}

void DevRTImpl::SetScanRequests(const ScanRequests &table) {
  {
    std::lock_guard<std::mutex> hold(requestsLock_);
    // Takes over the owners alone; the mode and any timed request of this run time stay as they
    // are.
    requests_.owners = table.owners;
  }
  Update();
}

ScanRequests DevRTImpl::GetScanRequests() {
  std::lock_guard<std::mutex> hold(requestsLock_);
  return requests_;
}

StatusResult DevRTImpl::RequestScan() {
  TimedRequest(kRequestScanSeconds);
  return DevOk();
}

StatusResult DevRTImpl::CancelScan() {
  std::lock_guard<std::mutex> hold(requestsLock_);
  // Only drops the request. The switch itself follows at the next ScanningOn or Update, so this
  // call never waits for a transaction.
  requests_.timed = false;
  return DevOk();
}

// Status -------------------------------------------------------------------

bool DevRTImpl::Record(const StatusResult &result) {
  // Turns the result of a device exchange into the error count. With kMaxErrors at 2, the third
  // failure in a row suspends the device.
  if (result.IsOK()) {
    errors_ = 0;
    return true;
  }
  ++errors_;
  lastErrorTime_ = GetRTClock().UtcNow();
  return false;
}

// Called at the start of Scan, so a suspension ends with the first scan more than 60 seconds after
// the last error.
void DevRTImpl::ExpireSuspension() {
  if (Suspended() && GetRTClock().UtcNow() - lastErrorTime_.load() > int64_t{kSuspendSeconds} * kTicksPerSecond)
    ClearSuspension();
}

bool DevRTImpl::CheckStatus(qnNet &transport) {
  // Keeps suspended and refused devices off the wire altogether.
  if (Suspended() || blockCount_ < definedBlocks_)
    return false;
  if (!checked_) {
    Msg(kLogRMsg, "ckeck_status deivce:%s", displayText_);
    DevIdentInfo ident;
    StatusResult result = DevIdentScan(transport, address_, ident);
    if (!result.IsOK())
      Msg(kLogRW, "DoScanIdent Error(%s)", result.text);
    if (Record(result)) {
      // The definition's second stamp is compared with the program id the device reports; a
      // difference means the block order may not match the reply.
      synced_ = static_cast<int64_t>(ident.programId) == defStamps_.Second();
      // Set on a mismatch too, so a device with another program isn't asked again at each scan,
      // but only after its status was cleared.
      checked_ = true;
      Msg(kLogRMsg, "_status.synced  %d _status.checked %d", synced_ ? 1 : 0, checked_ ? 1 : 0);
    } else if (result.code == kRTSendError) {
      Msg(kLogRW, "SuspendScanning - %s", displayText_);
      // A send error is passed on to the parent for all devices, while any other failure counts
      // against this device alone.
      parent_.SuspendAll();
    }
  }
  return StatusOK();
}

void DevRTImpl::CloseHistory() {
  SmpLockGuard hold(bufferLock_.get());
  recording_ = false;
  if (recorder_)
    recorder_->CloseFile(histCord_);
}

void DevRTImpl::ResetErrors() {
  // Takes the device as checked and in sync without asking it, unlike ClearSuspension, which sends
  // it through the identity check again.
  checked_ = true;
  synced_ = true;
  errors_ = 0;
}

void DevRTImpl::SuspendScans() {
  Msg(kLogRW, "SuspendScans");
  CloseHistory();
  // Set before the count: ExpireSuspension looks at the count first, and an old time would end the
  // new suspension at once.
  lastErrorTime_ = GetRTClock().UtcNow();
  // One above the limit suspends the device at once, however few errors it had.
  errors_ = kMaxErrors + 1;
}

void DevRTImpl::ClearSuspension() {
  checked_ = false;
  synced_ = false;
  errors_ = 0;
}

StatusResult DevRTImpl::GetStatus(bool &ok) {
  ok = ScanningOn() && StatusOK();
  return DevOk();
}

// Scan ---------------------------------------------------------------------

void DevRTImpl::Scan(qnNet &transport) {
  if (!ScanningOn())
    return;
  // Has to precede CheckStatus, which turns a suspended device away.
  ExpireSuspension();
  if (!CheckStatus(transport)) {
    bool wasRecording;
    {
      SmpLockGuard hold(bufferLock_.get());
      wasRecording = recording_;
    }
    // Called with the buffer lock released, because CloseHistory takes it itself.
    if (wasRecording)
      CloseHistory();
    return;
  }
  const int size = buffer_->Size();
  const int overrideBytes = buffer_->OverrideBytes();
  const int overrideOffset = buffer_->OverrideOffset();
  // The reply is collected here and copied later, so readers of the buffer wait for a short copy
  // and not for the wire.
  std::vector<uint8_t> reply(static_cast<size_t>(size), 0);
  // The first 4 bytes are left out and the overrides are read separately: a size of 104 with 8
  // override bytes leaves 104 - 4 - 8 = 92 for the values.
  StatusResult result = DevScan(transport, address_, reply.data() + 4, size - 4 - overrideBytes,
                                buffer_->DigitalBytes());
  if (!Record(result)) {
    Msg(kLogW, "%s err(%d):%s", displayText_, errors_.load(), result.text);
    if (result.code == kRTSendError)
      Msg(kLogW, "qncrtecCOMMNETERROR");
    {
      SmpLockGuard hold(bufferLock_.get());
      // The last good values stay readable through two failures; the third marks them failed.
      if (errors_ > kMaxErrors)
        buffer_->MarkFailed(GetRTClock().UtcNow());
    }
    if (result.code == kRTSendError)
      parent_.SuspendAll();
    return;
  }
  bool overrides = false;
  // Asked only of model types above 18. A failure here doesn't fail the scan; the overrides known
  // so far stay in the buffer.
  if (overrideBytes > 0 && modelType_ > 18)
    overrides = ScanManualOverride(transport, address_, reply.data() + overrideOffset, overrideBytes,
                                   overrideBytes)
                    .IsOK();
  // Data, status and time change under one hold of the lock, so a reader never sees new values
  // with an old status.
  SmpLockGuard hold(bufferLock_.get());
  uint8_t *data = buffer_->Data();
  std::memcpy(data + 4, reply.data() + 4, static_cast<size_t>(overrideOffset - 4));
  if (overrides)
    std::memcpy(data + overrideOffset, reply.data() + overrideOffset, static_cast<size_t>(overrideBytes));
  buffer_->SetStatus(RtDeviceScanBuffer::kStatusValid);
  buffer_->SetTime(GetRTClock().UtcNow());
  recording_ = true;
  // Read back through the buffer, so history records the same values that GetV returns.
  for (int32_t i = 0; i < static_cast<int32_t>(histValues_.size()); ++i)
    histValues_[static_cast<size_t>(i)] = buffer_->GetValue(i);
  if (recorder_)
    recorder_->AddData(histCord_, histValues_.data());
}

// Values -------------------------------------------------------------------

int32_t DevRTImpl::FindBlock(const char *name) {
  // Gives the first block whose name matches exactly, case included, or -1 for a null or unknown
  // name.
  if (!name)
    return -1;
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (std::strcmp(blocks_[i].name, name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

StatusResult DevRTImpl::TooManyBlocks() {
  StatusResult result;
  return ResultPrintf(result, kRTAddressError, "Device(%s) has %d function blocks; at most %d can be scanned",
                      displayText_, definedBlocks_, RtDeviceScanBuffer::kMaxBlocks);
}

// Finds the block a write is meant for and rejects the write before anything is sent. The cord's
// index is used when it has one; its name counts only when the index is negative.
StatusResult DevRTImpl::CheckBlock(const Cord &block, int32_t &index) {
  StatusResult result;
  if (block.GetLevel() <= 2)
    return ResultPrintf(result, kRTAddressError, "Cord(%s) doesn't specifiy a Block node", block.ToText());
  index = block.GetBlockIndex();
  if (index < 0) {
    index = FindBlock(block.GetBlockName());
    if (index < 0)
      return ResultPrintf(result, kRTAddressError, "Blk(%s) Not Found", block.GetBlockName());
  }
  if (index >= definedBlocks_)
    return ResultPrintf(result, kRTAddressError, "Cord(%s) Block ix(%d) not found", block.ToText(), index);
  if (blockCount_ < definedBlocks_)
    return TooManyBlocks();
  return DevOk();
}

StatusResult DevRTImpl::GetV(const Cord &block, float &value, FILETIME &time) {
  // The read itself keeps the device scanned for 10 seconds. The first read of an idle device
  // therefore tends to find no data yet, and repeated reads succeed once a scan has come in.
  RequestScan();
  StatusResult result;
  int32_t index = block.GetBlockIndex();
  if (index < 0) {
    index = FindBlock(block.GetBlockName());
    if (index < 0)
      return ResultPrintf(result, kRTNoDevice, "Blk(%s) Not Found", block.GetBlockName());
  }
  if (blockCount_ < definedBlocks_)
    return TooManyBlocks();
  {
    SmpLockGuard hold(bufferLock_.get());
    // Filled in before the status is tested, so the caller gets the buffer's time with the errors
    // below as well.
    time = static_cast<FILETIME>(buffer_->Time());
  }
  if (ScanningOn() && StatusOK()) {
    SmpLockGuard hold(bufferLock_.get());
    if (!buffer_->IsValid())
      return StatusResult(kRTBusy, "Device data not available");
    value = buffer_->GetValue(index);
    return DevOk();
  }
  // The first matching cause is reported, so a device not yet identified answers busy even when it
  // is also off or suspended.
  if (!checked_)
    return StatusResult(kRTBusy, "Device-data not available");
  if (!synced_)
    return StatusResult(kRTDeviceOutOfSync, "Device out of sync");
  if (GetScanMode() == kScanOff)
    return StatusResult(kRTJobRunning, "Device scan mode is set to OFF, scanning is prohibited");
  if (Suspended())
    return ResultPrintf(result, kRTJobRunning, "Device encountered many errors, scanning is suspended for %d seconds",
                        kSuspendSeconds);
  return StatusResult(kRTDeviceError, "Device comm error");
}

StatusResult DevRTImpl::GetBlkAutoManV(const Cord &, int32_t &count, uint8_t *flags) {
  RequestScan();
  // Set before the first return, so each failure leaves the caller with a count of 0.
  count = 0;
  if (blockCount_ < definedBlocks_)
    return TooManyBlocks();
  if (ScanningOn() && StatusOK()) {
    SmpLockGuard hold(bufferLock_.get());
    if (!buffer_->IsValid())
      return StatusResult(kRTBusy, "Device data not available");
    count = blockCount_;
    // With null flags the caller learns just the count.
    if (flags)
      buffer_->GetOverrides(flags);
    return DevOk();
  }
  if (!checked_)
    return StatusResult(kRTBusy, "Device data not available");
  if (!synced_)
    return StatusResult(kRTDeviceOutOfSync, "Device out of sync");
  if (GetScanMode() == kScanOff)
    return StatusResult(kRTAddressError, "Device scan mode is set to OFF, scanning is prohibited");
  return StatusResult(kRTDeviceError, "Device comm error");
}

StatusResult DevRTImpl::SetV(qnNet &transport, const Cord &block, float value) {
  int32_t index = -1;
  StatusResult result = CheckBlock(block, index);
  if (!result.IsOK())
    return result;
  // The device is written first. The buffer follows only after success, so a read shows the new
  // value without waiting for a scan, and a failed write leaves the old one.
  result = DevSetValue(transport, address_, index, value);
  if (!result.IsOK())
    return StatusResult(kRTDeviceError, result.text);
  SmpLockGuard hold(bufferLock_.get());
  buffer_->SetValue(index, value);
  return DevOk();
}

StatusResult DevRTImpl::WriteManOverride(qnNet &transport, const Cord &block, bool manual) {
  int32_t index = -1;
  StatusResult result = CheckBlock(block, index);
  if (!result.IsOK())
    return result;
  result = DoWriteManOverride(transport, address_, index, manual ? 1 : 0);
  if (!result.IsOK())
    return StatusResult(kRTDeviceError, result.text);
  SmpLockGuard hold(bufferLock_.get());
  // As in SetV, the buffer takes the new state only after the device has accepted it.
  buffer_->SetOverride(index, manual);
  return DevOk();
}

// Registers ----------------------------------------------------------------

int32_t DevRTImpl::FindRegister(int32_t reg, bool &highHalf) {
  highHalf = false;
  if (reg < 1)
    return -1;
  // Exact matches are searched first, so a block placed at 41 wins over the high half of a Float32
  // block at 40.
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].reg == reg)
      return static_cast<int32_t>(i);
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].reg == reg - 1) {
      if (blocks_[i].regType != FncBlkDef::kValueFloat32)
        return -1;
      highHalf = true;
      return static_cast<int32_t>(i);
    }
  return -1;
}

StatusResult DevRTImpl::GetRegV(int32_t reg, uint16_t &value) {
  bool highHalf;
  const int32_t index = FindRegister(reg, highHalf);
  StatusResult result;
  if (index < 0)
    return ResultPrintf(result, kRTAddressError, "No block with Reg No.(%d) found", reg);
  Cord block;
  // CheckBlock, which SetV uses, rejects levels up to 2; the index spares the search by name.
  block.SetLevel(4);
  block.SetBlockIndex(index);
  float v = 0;
  FILETIME time = 0;
  result = GetV(block, v, time);
  if (!result.IsOK())
    return result;
  const DevBlockInfo &info = blocks_[static_cast<size_t>(index)];
  if (info.regType == FncBlkDef::kValueFloat32) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // The value 1.0 has the bits 0x3F800000, so its low register reads 0x0000 and its high
    // register 0x3F80.
    value = static_cast<uint16_t>(highHalf ? bits >> 16 : bits);
  } else {
    value = static_cast<uint16_t>(ScaleToInt16(v, static_cast<float>(ValueFormat::ScaleOf(info.decimalPoint))));
  }
  return result;
}

StatusResult DevRTImpl::SetRegV(qnNet &transport, int32_t reg, uint16_t value) {
  bool highHalf;
  const int32_t index = FindRegister(reg, highHalf);
  StatusResult result;
  if (index < 0)
    return ResultPrintf(result, kRTAddressError, "No block with Reg No.(%d) found", reg);
  const DevBlockInfo &info = blocks_[static_cast<size_t>(index)];
  // A write to a read-only block reports success but sends nothing and changes nothing.
  if (info.readOnlyCom1)
    return DevOk();
  Cord block;
  block.SetLevel(4);
  block.SetBlockIndex(index);
  if (info.regType == FncBlkDef::kValueFloat32) {
    // The low half waits for the high half of the same block, so halves of
    // values written to different blocks never combine.
    uint16_t low = 0;
    {
      std::lock_guard<std::mutex> hold(pendingLock_);
      if (!highHalf) {
        // Nothing is sent yet. A second low half for the same block replaces the first.
        pendingLow_[index] = value;
        return DevOk();
      }
      auto it = pendingLow_.find(index);
      if (it != pendingLow_.end()) {
        low = it->second;
        // Each low half is used once; a later high half without a new low half is combined with 0.
        pendingLow_.erase(it);
      }
    }
    // The high half triggers the write: 0x41A0 after a low half of 0x0000 gives 0x41A00000, which
    // is 20.0.
    const uint32_t bits = uint32_t{value} << 16 | low;
    float v;
    std::memcpy(&v, &bits, 4);
    return SetV(transport, block, v);
  }
  const float scale = static_cast<float>(ValueFormat::ScaleOf(info.decimalPoint));
  // The register is taken as signed, so 65535 stands for -1 before scaling.
  return SetV(transport, block, static_cast<float>(ScaleFromInt16(scale, static_cast<int16_t>(value))));
}

} // namespace

ModbusPointSpec ModbusPointOf(const DeviceRegisterRef &ref) {
  ModbusPointSpec mbPoint;
  mbPoint.deviceAddress = ref.DeviceAddress;
  mbPoint.functionCode = ref.Parameter;
  mbPoint.registerNumber = ref.Register;
  mbPoint.scaleIndex = ref.DataKind;
  // A comm name longer than the field is cut, and the result always ends with a zero.
  std::snprintf(mbPoint.commName, sizeof mbPoint.commName, "%s", ref.Comm.c_str());
  mbPoint.stopOnCommError = ref.Flag;
  return mbPoint;
}

// The run time keeps using parent and transactionLock, even in its destructor, so both must
// outlive it. A null transactionLock is allowed.
DevRT *CreateDevRT(DeviceDef &device, DevRTParent &parent, const Cord &commCord, SmpLock *transactionLock) {
  return new DevRTImpl(device, parent, commCord, transactionLock);
}
