// Test helpers for the hosted controller run time: comm run times that log
// every call they get (with the whole Cord) and answer what the test sets,
// the comm factories that make them, and a history recorder that logs its
// calls.
#pragma once

#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "net/MBResult.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/HistRecorderRT.h"
#include "project/QNPointDefList.h"
#include "history/HistDataBlob.h"
#include "history/HistDeviceCord.h"
#include "runtime/CommRT.h"
#include "runtime/CommRTFactories.h"
#include "runtime/DevCommands.h"
#include "runtime/HistRecorder.h"
#include "project/RTResultCodes.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace hostedfixtures {

/// One call a fake comm got: "<comm>:<operation>(<arguments>)" and the Cord
/// it was given (empty for none).
struct CommCall {
  std::string text;
  Cord cord;
};

class FakeComms;

/// A comm run time that logs its calls into its owner's log.
class FakeCommRT final : public CommRTDevice {
public:
  FakeCommRT(FakeComms &owner, CommDef &definition, int32_t kind);
  ~FakeCommRT() override;

  int32_t GetKind() override { return kind_; }
  const char *GetName() override { return name_.c_str(); }
  DefStamps GetDefVersion() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return stamps_;
  }
  int64_t GetDefStamp() override { return defStamp.load(); }
  bool UpdateDefStamp(int64_t oldStamp, int64_t newStamp) override {
    Log("UpdateDefStamp(" + std::to_string(oldStamp) + ", " + std::to_string(newStamp) + ")");
    std::lock_guard<std::mutex> hold(mutex_);
    if (stamps_.Second() != oldStamp)
      return false;
    stamps_.SetSecond(newStamp);
    return true;
  }
  StatusResult ClearSuspensions() override { return Logged("ClearSuspensions()"); }
  StatusResult SyncComm(CommDef &comm) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stamps_ = comm.GetStamps();
      TakeAddresses(comm);
    }
    return Logged("SyncComm(" + std::string(comm.GetName()) + ")");
  }
  StatusResult SyncDev(DeviceDef &device) override {
    return Logged("SyncDev(" + std::to_string(device.GetAddress()) + ")");
  }
  /// Takes the name when renameable is set (logged under the old name).
  bool Rename(const char *name) override {
    Log("Rename(" + std::string(name) + ")");
    if (!renameable.load())
      return false;
    name_ = name; // the tests rename while no other thread looks

    return true;
  }
  void CollectDevInfo(std::vector<Cord> &) override {}
  int32_t GetLastPassTime() override { return passTime.load(); }
  CommScanTimes GetScanTimes() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return scanTimes;
  }
  StatusResult CommScanIdent(int32_t address, DevIdentInfo &info) override {
    info.serialNumber = static_cast<uint32_t>(address);
    return Logged("CommScanIdent(" + std::to_string(address) + ")");
  }
  StatusResult DevGetPreconfig(int32_t address, DevPreConfigInfo &) override {
    return Logged("DevGetPreconfig(" + std::to_string(address) + ")");
  }
  StatusResult DevInitUpload(int32_t address, AsyncProgressMonitor *, const HwProgBuf &) override {
    return Logged("DevInitUpload(" + std::to_string(address) + ")");
  }
  StatusResult DevInitFlash(int32_t address, AsyncProgressMonitor *, const uint8_t *, int32_t length) override {
    return Logged("DevInitFlash(" + std::to_string(address) + ", " + std::to_string(length) + ")");
  }
  StatusResult CancelFlash() override { return Logged("CancelFlash()"); }
  StatusResult DevGetStatus(const Cord &device, bool &scanning) override {
    scanning = true;
    return Logged("DevGetStatus", device);
  }
  StatusResult DevRequestScan(const Cord &device) override { return Logged("DevRequestScan", device); }
  StatusResult DevCancelScan(const Cord &device) override { return Logged("DevCancelScan", device); }
  StatusResult DevGetV(const Cord &block, float &value, FILETIME &time) override {
    StatusResult answer = Logged("DevGetV", block);
    if (answer.IsOK()) {
      value = ValueOf(block);
      time = 1234;
    }
    return answer;
  }
  StatusResult DevSetV(const Cord &block, float value) override {
    char text[32];
    std::snprintf(text, sizeof text, ", %g", static_cast<double>(value));
    return Logged("DevSetV", block, text);
  }
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override {
    return Logged("DevSetBlkAutoManV", block, manual ? ", manual" : ", auto");
  }
  StatusResult DevGetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) override {
    count = 2;
    flags = {1, 0};
    return Logged("DevGetBlkAutoManV", device);
  }
  StatusResult DevGetRegV(int32_t address, int32_t reg, uint16_t &value) override {
    value = static_cast<uint16_t>(reg + 1);
    return Logged("DevGetRegV(" + std::to_string(address) + ", " + std::to_string(reg) + ")");
  }
  StatusResult DevSetRegV(int32_t address, int32_t reg, uint16_t value) override {
    return Logged("DevSetRegV(" + std::to_string(address) + ", " + std::to_string(reg) + ", " +
                  std::to_string(value) + ")");
  }
  bool HasDevice(int32_t address) override {
    std::lock_guard<std::mutex> hold(mutex_);
    return addresses_.count(address) != 0;
  }
  StatusResult DevSaveNV(const Cord &device) override { return Logged("DevSaveNV", device); }
  StatusResult DevClearNV(const Cord &device) override { return Logged("DevClearNV", device); }
  StatusResult DirtyNV(const Cord &device, uint8_t &dirty, FILETIME &changed) override {
    dirty = 1;
    changed = 777;
    return Logged("DirtyNV", device);
  }
  bool StopScanning() override {
    Log("StopScanning()");
    return stopAnswers.load() == 0 || stopAnswers.fetch_sub(1) <= 0;
  }

  MBResult *MBTransaction(int32_t address, const uint8_t *, int32_t length, uint8_t expectReply,
                          int32_t timeoutMs) override {
    Log("MBTransaction(" + std::to_string(address) + ", " + std::to_string(length) + ", " +
        std::to_string(expectReply) + ", " + std::to_string(timeoutMs) + ")");
    return CreateMBResultError(("from " + name_).c_str(), 1);
  }
  StatusResult DevGetScanMode(int32_t address, int32_t &mode) override {
    mode = address == offAddress ? 2 : 0;
    return Logged("DevGetScanMode(" + std::to_string(address) + ")");
  }
  StatusResult DevChangeAddress(int32_t address, int32_t newAddress) override {
    return Logged("DevChangeAddress(" + std::to_string(address) + ", " + std::to_string(newAddress) + ")");
  }
  StatusResult DevReadRTC(const Cord &device, SYSTEMTIME &) override { return Logged("DevReadRTC", device); }
  StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME) override { return Logged("DevWriteRTC", device); }
  StatusResult DevReset(int32_t address) override { return Logged("DevReset(" + std::to_string(address) + ")"); }
  StatusResult DevSetScanMode(const Cord &device, int32_t mode) override {
    return Logged("DevSetScanMode", device, ", " + std::to_string(mode));
  }
  int32_t DevFindBlock(int32_t address, const char *blockName) override {
    Log("DevFindBlock(" + std::to_string(address) + ", " + blockName + ")");
    return 42;
  }
  void MBScanAddItem(ModbusItemOwner, const ModbusPointSpec &mbPoint) override {
    Log("MBScanAddItem(" + std::to_string(mbPoint.deviceAddress) + ")");
  }
  void MBScanRemoveOwner(ModbusItemOwner) override { Log("MBScanRemoveOwner()"); }
  void MBWriteAddItem(ModbusItemOwner, const ModbusPointSpec &mbPoint) override {
    Log("MBWriteAddItem(" + std::to_string(mbPoint.deviceAddress) + ")");
  }
  void MBWriteRemoveOwner(ModbusItemOwner) override { Log("MBWriteRemoveOwner()"); }
  StatusResult MBScanGetValue(float &value, FILETIME &, const ModbusPointSpec &mbPoint) override {
    value = 2.5f;
    return Logged("MBScanGetValue(" + std::to_string(mbPoint.deviceAddress) + ")");
  }
  StatusResult MBWriteSetValue(float, const ModbusPointSpec &mbPoint) override {
    return Logged("MBWriteSetValue(" + std::to_string(mbPoint.deviceAddress) + ")");
  }
  StatusResult MBWriteGetStatus(uint8_t &written, FILETIME &, const ModbusPointSpec &mbPoint) override {
    written = 1;
    return Logged("MBWriteGetStatus(" + std::to_string(mbPoint.deviceAddress) + ")");
  }

  /// The value a block reads: its device address times 1000 plus its block
  /// index.
  static float ValueOf(const Cord &block) {
    return static_cast<float>(block.GetDevAddr() * 1000 + block.GetBlockIndex());
  }

  // What the test sets.
  /// What every logged operation answers (unless a failure below applies).
  StatusResult answer = kResultOK;
  /// DevGetV and DevSetV of these addresses answer 101006.
  std::set<int32_t> failingAddresses;
  /// DevGetV and DevSetV of this block index answer 101004.
  int32_t failingBlock = -1000;
  /// The address whose scan mode reads OFF.
  int32_t offAddress = -1;
  /// Whether Rename takes the new name.
  std::atomic<bool> renameable{true};
  /// How many StopScanning calls answer false first.
  std::atomic<int> stopAnswers{0};
  std::atomic<int32_t> passTime{0};
  std::atomic<int64_t> defStamp{0};
  CommScanTimes scanTimes;

private:
  void TakeAddresses(CommDef &comm) {
    addresses_.clear();
    for (int32_t i = 0; i < comm.DeviceCount(); ++i)
      addresses_.insert(comm.GetDevice(i)->GetAddress());
  }
  void Log(const std::string &text, const Cord &cord = Cord());
  StatusResult Logged(const std::string &text) {
    Log(text);
    return answer;
  }
  StatusResult Logged(const char *operation, const Cord &cord, const std::string &more = "") {
    Log(std::string(operation) + "(" + cord.ToText() + more + ")", cord);
    if (failingAddresses.count(cord.GetDevAddr())) {
      StatusResult failure;
      return ResultPrintf(failure, kRTNoDevice, "Device(%d) not found", cord.GetDevAddr());
    }
    if (cord.GetBlockIndex() == failingBlock)
      return StatusResult(kRTDeviceError, "Device comm error");
    return answer;
  }

  FakeComms &owner_;
  std::string name_;
  int32_t kind_;
  std::mutex mutex_;
  DefStamps stamps_;
  std::set<int32_t> addresses_;
};

/// Installs comm factories that make fake comms (and, with withInternal, the
/// internal comm) for its lifetime, and keeps the log of every call.
class FakeComms {
public:
  explicit FakeComms(bool withInternal = true, bool withSimulated = true) {
    CommRTFactories factories;
    factories.CreateCommRTDev = [this](CommDef &comm, const Cord &controller, RTdata &, double factor) {
      Log("CreateCommRTDev(" + std::string(comm.GetName()) + ", " + controller.ToText() + ", " +
          std::to_string(factor) + ")");
      return new FakeCommRT(*this, comm, kCommRTTransport);
    };
    if (withSimulated)
      factories.CreateCommRTSim = [this](CommDef &comm, const Cord &controller, RTdata &, double) {
        Log("CreateCommRTSim(" + std::string(comm.GetName()) + ", " + controller.ToText() + ")");
        return new FakeCommRT(*this, comm, kCommRTSimulated);
      };
    if (withInternal)
      factories.CreateCommRTNCInt = [this](CommDef &comm, DeviceDef &device, const Cord &commCord, RTdata &,
                                           double) -> CommRT * {
        Log("CreateCommRTNCInt(" + std::string(comm.GetName()) + ", " + std::to_string(device.GetAddress()) +
            ", " + commCord.ToText() + ")");
        return new FakeCommRT(*this, comm, kCommRTInternal);
      };
    factories.PublicAddressText = [this] {
      std::lock_guard<std::mutex> hold(mutex_);
      return publicAddress;
    };
    SetCommRTFactories(factories);
  }
  ~FakeComms() { SetCommRTFactories({}); }
  FakeComms(const FakeComms &) = delete;
  FakeComms &operator=(const FakeComms &) = delete;

  /// The comm of that name made last and still alive (null when none).
  FakeCommRT *Comm(const std::string &name) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = alive_.rbegin(); it != alive_.rend(); ++it)
      if ((*it)->GetName() == name)
        return *it;
    return nullptr;
  }
  size_t AliveCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return alive_.size();
  }
  /// The calls logged since the last Take, and forgets them.
  std::vector<CommCall> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<CommCall> taken;
    taken.swap(calls_);
    return taken;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const CommCall &call : Take())
      texts.push_back(call.text);
    return texts;
  }

  void Log(const std::string &text, const Cord &cord = Cord()) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back({text, cord});
  }

  std::string publicAddress;
  /// The scan times a comm of the name reports from its making on.
  std::map<std::string, CommScanTimes> scanTimesOf;

private:
  friend class FakeCommRT;
  std::mutex mutex_;
  std::vector<CommCall> calls_;
  std::vector<FakeCommRT *> alive_;
};

inline FakeCommRT::FakeCommRT(FakeComms &owner, CommDef &definition, int32_t kind)
    : owner_(owner), name_(definition.GetName()), kind_(kind), stamps_(definition.GetStamps()) {
  TakeAddresses(definition);
  std::lock_guard<std::mutex> hold(owner_.mutex_);
  if (const auto times = owner_.scanTimesOf.find(name_); times != owner_.scanTimesOf.end())
    scanTimes = times->second;
  owner_.alive_.push_back(this);
}

inline FakeCommRT::~FakeCommRT() {
  owner_.Log("Deleted(" + name_ + ")");
  std::lock_guard<std::mutex> hold(owner_.mutex_);
  std::erase(owner_.alive_, this);
}

inline void FakeCommRT::Log(const std::string &text, const Cord &cord) { owner_.Log(name_ + ":" + text, cord); }

/// A history recorder that logs Start, Stop and GetHistData and is
/// recording from a Start to a Stop, as the recorder is: a passive start
/// leaves an active recording running as it runs. Installed as the
/// process-wide recorder for its lifetime.
class LoggingRecorder final : public HistRecorderRT {
public:
  static RefHolder<HistRecorderRT> Install(LoggingRecorder *&out) {
    out = new LoggingRecorder;
    RefHolder<HistRecorderRT> held(out);
    SetHistRecorder(held);
    return held;
  }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> taken;
    taken.swap(log_);
    return taken;
  }

  void Start(int32_t rate, uint8_t passive) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!(passive && recording_ && !passive_)) {
        passive_ = passive != 0;
        rate_ = rate;
      }
      recording_ = true;
    }
    Add("Start(" + std::to_string(rate) + ", " + std::to_string(passive) + ")");
  }
  void Stop() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      recording_ = false;
    }
    Add("Stop()");
  }
  /// How it runs: "stopped", or "passive" or "active" and its rate, as in
  /// "passive every 2 s".
  std::string State() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!recording_)
      return "stopped";
    return std::string(passive_ ? "passive" : "active") + " every " + std::to_string(rate_) + " s";
  }
  std::atomic<bool> logFiles{false};
  /// GetHistData answers the blob of an empty history, as the recorder does
  /// for a device it does not know, or null (too large) when set.
  std::atomic<bool> historyTooLarge{false};
  Blob *GetHistData(const HistDeviceCord &, HistTimeInterval &, int32_t dt, const NameList *) override {
    Add("GetHistData(" + std::to_string(dt) + ")");
    if (historyTooLarge)
      return nullptr;
    EmptyHistData empty;
    return WriteHistDataBlob(empty);
  }
  // The device-file calls are logged when logFiles is set: AddData with
  // the first value as an integer.
  uint64_t AddDevFile(DevRT *, const HistDeviceCord &key, const QNPointDefList &points, int32_t address) override {
    if (logFiles)
      Add("AddDevFile(" + std::string(key.device) + ", " + std::to_string(points.Count()) + ", " +
          std::to_string(address) + ")");
    return ++registrations_;
  }
  int32_t GetDevFileAddress(const HistDeviceCord &) override { return 0; }
  void RemoveDevFile(const HistDeviceCord &key, uint64_t) override {
    if (logFiles)
      Add("RemoveDevFile(" + std::string(key.device) + ")");
  }
  bool MoveDevFile(const HistDeviceCord &from, const HistDeviceCord &to, uint64_t) override {
    if (logFiles)
      Add("MoveDevFile(" + std::string(from.comm) + ", " + std::string(to.comm) + ")");
    return true;
  }
  void HoldFiles(const char *controller) override {
    if (logFiles)
      Add("HoldFiles(" + std::string(controller) + ")");
  }
  void ReleaseFiles(const char *controller) override {
    if (logFiles)
      Add("ReleaseFiles(" + std::string(controller) + ")");
  }
  void AddData(const HistDeviceCord &, const float *values) override {
    if (logFiles)
      Add("AddData(" + std::to_string(static_cast<int>(values[0])) + ")");
  }
  void CloseFile(const HistDeviceCord &) override {
    if (logFiles)
      Add("CloseFile");
  }
  void GetBytesSince(FILETIME, int32_t &bytes) override { bytes = 0; }
  void GetRecordingInfo(HistTimeInterval &, int32_t &bytes) override { bytes = 0; }
  void GetMaxBytesSince(FILETIME, int32_t &bytes) override { bytes = 0; }
  uint8_t IsRecording() override { return recording_ ? 1 : 0; }
  HistDeviceCordList *GetDeviceList() override { return nullptr; }
  int32_t GetPointCount() override { return 0; }

private:
  std::atomic<bool> recording_{false};
  bool passive_ = false;
  int32_t rate_ = 0;
  void Add(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::atomic<uint64_t> registrations_{0};
};

/// Puts the recorder holder back to empty at the end of a test.
struct RecorderScope {
  LoggingRecorder *recorder = nullptr;
  RefHolder<HistRecorderRT> held = LoggingRecorder::Install(recorder);
  ~RecorderScope() { SetHistRecorder({}); }
};

} // namespace hostedfixtures
