// ControllerRTLocalImpl: the hosted controller run time. Its comm list and
// internal comm change only under the configuration lock held exclusively;
// every operation that uses a comm holds one shared member for the whole
// comm call. Rebuilds (SyncDef, CommSyncDef, Reset) and the shut-down run one
// at a time; once shut down it rebuilds nothing and refuses every call that
// would reach a comm or the recorder.
#include "runtime/ControllerRTLocal.h"

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "defs/Cord.h"
#include "history/HistDeviceCord.h"
#include "history/HistTime.h"
#include "net/MBResult.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/CtrlStatusInfo.h"
#include "project/DeviceDef.h"
#include "project/QNPointDef.h"
#include "runtime/AsyncProgressMonitor.h"
#include "runtime/CommRT.h"
#include "runtime/CommRTConfigLock.h"
#include "runtime/CommRTFactories.h"
#include "runtime/HistRecorder.h"
#include "runtime/LocalControllerPassword.h"
#include "runtime/RTClock.h"
#include "project/RTResultCodes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

/// A value that cannot be read.
constexpr float kFailedValue = -1e37f;
/// The address that always means the internal device.
constexpr int32_t kInternalAlias = 999;
constexpr int kStopAttempts = 3;
constexpr int kPasswordLimit = 264;
constexpr int kCloudTextLimit = 127;
constexpr int kRecInfoTextLimit = 63;
constexpr int kStatusAddressLimit = 31;
/// The first year whose clock is taken as set.
constexpr int kFirstValidYear = 2019;

bool IsInternalCommName(const char *name) { return name && strcasecmp(name, kInternalCommName) == 0; }

int64_t StampOfHalves(int32_t low, int32_t high) {
  return static_cast<int64_t>(FileTimeFromHalves(static_cast<uint32_t>(low), static_cast<uint32_t>(high)));
}

std::string Limited(const char *text, size_t limit) {
  std::string copy = text ? text : "";
  if (copy.size() > limit)
    copy.resize(limit);
  return copy;
}

void CopyLimited(char *out, size_t size, const std::string &text) { SafeStrCopy(out, text.c_str(), static_cast<int>(size)); }

StatusResult BaseOf(const StatusResult &result) {
  StatusResult base;
  result.ToBaseResult(base);
  return base;
}

/// A block value's answer: success as 0 "Success", a failure as it came.
StatusResult ValueAnswerOf(const StatusResult &result) { return result.IsOK() ? kResultSuccess : result; }

} // namespace

int32_t RecordIntervalOf(int32_t rate, int32_t longestMs, int32_t totalMs) {
  const float m = static_cast<float>(longestMs > 0 ? longestMs : 1);
  const float s = static_cast<float>(totalMs > 0 ? totalMs : 1);
  const float scaled = static_cast<float>(rate) * 10.0f;
  auto cut = [](float value) -> int32_t {
    if (!(value > static_cast<float>(std::numeric_limits<int32_t>::min())))
      return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<float>(std::numeric_limits<int32_t>::max()))
      return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
  };
  const int32_t x = cut(scaled / (2000000.0f / m));
  const int32_t y = cut(scaled / (5000000.0f / s));
  return std::max({x, y, 1});
}

namespace {

class ControllerRTLocalImpl final : public ControllerRTLocal, public MsgBase {
public:
  ControllerRTLocalImpl(bool busy, std::shared_ptr<SimNVStore> simStore)
      : MsgBase("ControllerRTLocalImpl"), busy_(busy), simStore_(std::move(simStore)) {}
  ~ControllerRTLocalImpl() override;

  // ControllerRT.
  int32_t GetLinkState() override { return 1; }
  int32_t GetIdentCode() override { return -1; }
  StatusResult SetPassword(const char *oldPassword, const char *newPassword) override;
  StatusResult SyncDef(ControllerDef &controller, AsyncProgressMonitor *progress) override;
  StatusResult SetDef(ControllerDef &controller, AsyncProgressMonitor *progress) override {
    return SyncDef(controller, progress);
  }
  StatusResult GetDef(ControllerDef *) override { return StatusResult(kRTBusy, "Not Implamented"); }
  StatusResult CommSyncDef(const Cord &comm, CommDef &definition, AsyncProgressMonitor *progress) override;
  StatusResult DevSyncDef(const Cord &device, DeviceDef &definition) override;
  StatusResult Disconnect() override { return kResultOK; }
  StatusResult ValidatePassword(const char *password) override;
  StatusResult ClearProgram() override { return kResultOK; }
  StatusResult Reset() override;
  StatusResult ResumeRecord() override;
  StatusResult StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult SetRecordingSettings(const std::vector<Cord> &, int32_t, const char *, const char *,
                                    int64_t) override {
    return kResultOK;
  }
  StatusResult SetCloudHistName(const char *first, const char *second, int32_t a, int32_t b, int32_t newA,
                                int32_t newB) override;
  StatusResult GetRecList(std::vector<Cord> *, int64_t *) override { return kResultOK; }
  StatusResult GetRecInfo(RecInfo *info) override;
  StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) override;
  StatusResult DevInitUpload(const Cord &device, AsyncProgressMonitor *progress, const HwProgBuf &image) override;
  StatusResult DevChangeAddress(const Cord &device, int32_t newAddress) override;
  StatusResult DevRefreshNVs(const Cord &, int32_t, int32_t) override { return kResultNotImplemented; }
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                           int32_t newB) override;
  StatusResult DevReadRTC(const Cord &device, SYSTEMTIME *time) override;
  StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) override;
  StatusResult DevGetNpoints(const Cord &, int32_t *) override { return kResultNotImplemented; }
  StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                           Blob **out) override;
  StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *image,
                            int32_t length) override;
  StatusResult FlashStatus(const Cord &, int32_t *) override { return kResultNotImplemented; }
  StatusResult GetFlashLog(const Cord &, Blob **) override { return kResultNotImplemented; }
  StatusResult CancelFlash(const Cord &device) override;
  StatusResult CtrlGetStatus(CtrlStatusInfo *status) override;
  StatusResult CommGetStatus(const Cord &comm, uint8_t *inStep) override;
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override;
  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override;
  StatusResult CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) override;
  StatusResult CommSendReset(const Cord &comm, int32_t address) override;
  StatusResult DevRequestScan(const Cord &device) override;
  StatusResult DevCancelScan(const Cord &device) override;
  StatusResult DevGetV(const Cord &block, float *value) override;
  StatusResult DevSetV(const Cord &block, float value) override;
  StatusResult DevGetVs(const std::vector<Cord> &blocks, float *values) override;
  StatusResult DevGetVsSM(const std::vector<QNPointDef> &points, float *values) override;
  StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                           float *values) override;
  StatusResult DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                           const float *values) override;
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override;
  StatusResult DevGetBlukAutoManV(const Cord &device, int32_t *count, std::vector<uint8_t> *flags) override;
  // The history stays in this program's recorder: there is nothing to
  // send, and a send ends at once as done.
  StatusResult ForceHistSend(int32_t *) override { return kResultOK; }
  StatusResult GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) override {
    return HistSendFinished(a, b, c, d);
  }
  StatusResult DevSaveNV(const Cord &device) override;
  StatusResult SaveSimValues() override;
  StatusResult DevClearNV(const Cord &device) override;
  StatusResult DirtyNV(const Cord &device, uint8_t *dirty, FILETIME *changed) override;
  StatusResult Ping() override { return kResultOK; }
  void Shutdown() override;

  // RTdata.
  StatusResult DevGetRegV(int32_t address, int32_t reg, uint16_t &value, uint8_t fromEnd) override;
  StatusResult DevSetRegV(int32_t address, int32_t reg, uint16_t value, uint8_t fromEnd) override;
  StatusResult DevGetV(float &value, FILETIME &time, const Cord &block) override;
  StatusResult DevSetV(float value, const Cord &block) override;
  void MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) override;
  void MBScanRemoveOwner(ModbusItemOwner owner, ModbusPointSpec mbPoint) override;
  void MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) override;
  void MBWriteRemoveOwner(ModbusItemOwner owner, ModbusPointSpec mbPoint) override;
  StatusResult MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &mbPoint) override;
  StatusResult MBWriteSetValue(float value, const ModbusPointSpec &mbPoint) override;
  StatusResult MBWriteGetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) override;
  StatusResult GetDevScanState(int32_t address, int32_t &state, uint8_t fromEnd) override;
  MBResult *MBTransaction(int32_t address, const uint8_t *request, int32_t length, uint8_t fromEnd) override;
  int32_t DevFindBlock(const char *commName, int32_t address, const char *blockName) override;
  int32_t GetInternalDevAddress() override { return internalAddress_.load(); }
  std::shared_ptr<SimNVStore> SimValuesStore() override { return simStore_; }

private:
  /// The comm access guard: the busy test, one shared member of the
  /// configuration lock while it lives, and the look-ups. A device guard
  /// looks only in the comm list.
  class CommAccess {
  public:
    CommAccess(ControllerRTLocalImpl &owner, bool deviceOnly);
    ~CommAccess();
    CommAccess(const CommAccess &) = delete;
    CommAccess &operator=(const CommAccess &) = delete;

    bool ByName(const char *name);
    bool ByAddress(int32_t address, bool fromEnd);
    bool ByCord(const Cord &cord);
    /// Copies the holder of the comm found into internal or listed, so that
    /// it outlives this guard.
    void Keep(RefHolder<CommRT> &internal, RefHolder<CommRTDevice> &listed) const;

    /// The comm found (null when none).
    CommRT *comm = nullptr;
    /// The comm as a CommRTDevice (null for the internal comm or none).
    CommRTDevice *device = nullptr;
    /// The look-up's answer: 0 "Success" or the failure.
    StatusResult result;

  private:
    bool Found(CommRT *found, CommRTDevice *asDevice);
    ControllerRTLocalImpl &owner_;
    bool deviceOnly_;
    int member_ = -1;
  };

  using CommHolder = RefHolder<CommRTDevice>;

  // Lock-free pieces of state, shared with other threads.
  DefStamps Stamps() {
    std::lock_guard<std::mutex> hold(state_);
    return stamps_;
  }
  /// The stamp convention on the first controller stamp.
  void ApplyStamp(int32_t a, int32_t b, int32_t newA, int32_t newB);
  int32_t ComputeRecordInterval();
  RefHolder<HistRecorderRT> Recorder() { return GetHistRecorder(); }

  /// The answer of a run time shut down; only once stopped_ reads true.
  StatusResult Stopped() const { return StatusResult(kRTAddressError, stoppedText_.c_str()); }
  /// StopRecord without the shut-down test.
  void StopRecording(int32_t a, int32_t b, int32_t newA, int32_t newB);

  // Rebuilds; the caller holds rebuild_.
  /// Stops every comm and lets them go; busy stays set.
  void EmptyComms();
  CommRTDevice *FindListed(const char *name);
  void StopComm(CommRT &comm, const char *name, bool internal);
  void StopInternal();
  /// Under the exclusive lock: takes the listed comm of the definition's
  /// name off the list into leaving when its kind is not the definition's.
  void TakeOtherKind(CommDef &definition, std::vector<CommHolder> &leaving);
  /// Under the exclusive lock: the listed comm renamed takes the
  /// definition's name; one of another kind, or one that cannot be renamed,
  /// is taken off the list into leaving and made anew.
  void TakeRenamed(CommRTDevice &renamed, CommDef &definition, std::vector<CommHolder> &leaving);
  /// Lets go of comms taken off, with the configuration lock free: a comm's
  /// end waits for its thread, which may be waiting for a member. Their
  /// blocks withdraw what they registered with the other comms meanwhile.
  void LetGo(std::vector<CommHolder> &leaving, RefHolder<CommRT> &internal);
  /// Stops the listed comm, takes it off the list and lets it go.
  void DropListed(CommRTDevice &comm);
  /// Updates the listed comm of the definition's name (a comm of another
  /// kind was taken off before), or makes it when there is none.
  void AddOrUpdate(CommDef &definition, const CommRTFactories &factories);
  CommHolder MakeComm(CommDef &definition, const CommRTFactories &factories);
  /// Makes the internal comm of the definition (none when it cannot be made).
  RefHolder<CommRT> MakeInternal(CommDef &definition, const CommRTFactories &factories);
  void Report(AsyncProgressMonitor *progress);

  MultiReaderLock &lock_ = CommRTConfigLock();
  std::mutex rebuild_;
  std::mutex state_;

  // Guarded by state_.
  DefStamps stamps_;
  FILETIME recListTime_ = 0;
  int32_t rate_ = 0;
  std::string password_;
  std::string textA_;
  std::string textB_;
  bool recording_ = false;

  // Changed under the exclusive configuration lock (and rebuild_), read
  // under a shared member.
  RefHolder<CommRT> internal_;
  std::vector<CommHolder> comms_;

  // Used by rebuilds only.
  Cord controllerCord_;
  std::string name_;
  bool loggedNoFactory_[3] = {};

  std::atomic<int32_t> internalAddress_{0};
  std::atomic<bool> busy_;
  // Taken from the project when the run time is made.
  const std::shared_ptr<SimNVStore> simStore_;
  // Set once, under rebuild_, after stoppedText_ is written.
  std::atomic<bool> stopped_{false};
  std::string stoppedText_;
  // The rebuilding thread while it lets comms go: their calls pass the busy
  // test.
  std::atomic<std::thread::id> lettingGo_{};
  // Held while the recording flag and the ask change together, and by the
  // shut-down when it withdraws the ask: a recording call that passed the
  // shut-down test before it tests again under it, so none asks after the
  // shut-down withdrew. Nothing is waited for under it but state_ and the
  // recorder.
  std::mutex asking_;
  HistRecorderAsk recorderAsk_;
};

// --- comm access -----------------------------------------------------------

ControllerRTLocalImpl::CommAccess::CommAccess(ControllerRTLocalImpl &owner, bool deviceOnly)
    : owner_(owner), deviceOnly_(deviceOnly) {
  const bool lettingGo = owner_.lettingGo_.load() == std::this_thread::get_id();
  if (owner_.stopped_.load()) {
    result = owner_.Stopped();
    return;
  }
  if (owner_.busy_.load() && !lettingGo) {
    result.Set(kRTBusy, "busy reconfigering");
    return;
  }
  member_ = owner_.lock_.LockAny();
  // A Reset or the shut-down may have emptied the run time while this waited
  // for the member.
  const bool stopped = owner_.stopped_.load();
  if (stopped || (owner_.busy_.load() && !lettingGo)) {
    owner_.lock_.Release(member_);
    member_ = -1;
    if (stopped)
      result = owner_.Stopped();
    else
      result.Set(kRTBusy, "busy reconfigering");
    return;
  }
  result = kResultSuccess;
}

ControllerRTLocalImpl::CommAccess::~CommAccess() {
  if (member_ >= 0)
    owner_.lock_.Release(member_);
}

bool ControllerRTLocalImpl::CommAccess::Found(CommRT *found, CommRTDevice *asDevice) {
  comm = found;
  device = asDevice;
  return true;
}

void ControllerRTLocalImpl::CommAccess::Keep(RefHolder<CommRT> &internal, RefHolder<CommRTDevice> &listed) const {
  if (!comm)
    return;
  if (comm == owner_.internal_.get()) {
    internal = owner_.internal_;
    return;
  }
  for (const CommHolder &held : owner_.comms_)
    if (held.get() == device) {
      listed = held;
      return;
    }
}

bool ControllerRTLocalImpl::CommAccess::ByName(const char *name) {
  if (member_ < 0)
    return false;
  if (!deviceOnly_ && IsInternalCommName(name)) {
    if (owner_.internal_)
      return Found(owner_.internal_.get(), nullptr);
  } else {
    for (const CommHolder &listed : owner_.comms_)
      if (std::strcmp(listed->GetName(), name ? name : "") == 0)
        return Found(listed.get(), listed.get());
  }
  result.Printf(kRTCommNotInSync, "Comm name (%s) not found", name ? name : "");
  return false;
}

bool ControllerRTLocalImpl::CommAccess::ByAddress(int32_t address, bool fromEnd) {
  if (member_ < 0)
    return false;
  const int32_t internalAddress = owner_.internalAddress_.load();
  if (!deviceOnly_ && owner_.internal_ && (address == internalAddress || address == kInternalAlias))
    return Found(owner_.internal_.get(), nullptr);
  const std::vector<CommHolder> &comms = owner_.comms_;
  if (fromEnd) {
    for (auto it = comms.rbegin(); it != comms.rend(); ++it)
      if ((*it)->HasDevice(address))
        return Found(it->get(), it->get());
  } else {
    for (const CommHolder &listed : comms)
      if (listed->HasDevice(address))
        return Found(listed.get(), listed.get());
  }
  result.Printf(kRTAddressError, "Dev address (%d) not found", address);
  return false;
}

bool ControllerRTLocalImpl::CommAccess::ByCord(const Cord &cord) {
  if (member_ < 0)
    return false;
  const DefStamps stamps = owner_.Stamps();
  if (!deviceOnly_ && IsInternalCommName(cord.GetCommName())) {
    if (DefStamps::Differs(cord.ControllerStamps(), stamps)) {
      result.Set(kRTNotInSync, "Not in-sync");
      return false;
    }
    if (!owner_.internal_) {
      result.Printf(kRTCommNotInSync, "Comm name (%s) not found", cord.GetCommName());
      return false;
    }
    if (DefStamps::Differs(owner_.internal_->GetDefVersion(), cord.CommStamps())) {
      result.Printf(kRTCommNotInSync, "COMM node(%s) not synced", cord.Text(2));
      return false;
    }
    return Found(owner_.internal_.get(), nullptr);
  }
  if (cord.GetLevel() <= 1) {
    result.Printf(kRTAddressError, "Cord(%s) doesn't specifiy a COMM node", cord.ToText());
    return false;
  }
  if (DefStamps::Differs(cord.ControllerStamps(), stamps)) {
    result.Set(kRTNotInSync, "Not in-sync");
    return false;
  }
  CommRTDevice *found = nullptr;
  for (const CommHolder &listed : owner_.comms_)
    if (std::strcmp(listed->GetName(), cord.GetCommName()) == 0) {
      found = listed.get();
      break;
    }
  if (!found) {
    result.Printf(kRTCommNotInSync, "Comm name (%s) not found", cord.GetCommName());
    return false;
  }
  if (DefStamps::Differs(found->GetDefVersion(), cord.CommStamps())) {
    result.Printf(kRTCommNotInSync, "COMM node(%s) not synced", cord.Text(2));
    return false;
  }
  return Found(found, found);
}

// --- life ------------------------------------------------------------------

ControllerRTLocalImpl::~ControllerRTLocalImpl() { Shutdown(); }

void ControllerRTLocalImpl::Shutdown() {
  std::lock_guard<std::mutex> rebuild(rebuild_);
  if (stopped_.load())
    return;
  stoppedText_ = "Controller run time (" + name_ + ") stopped";
  stopped_.store(true);
  // The comms end here: their threads stop and their devices write their
  // values, whoever still holds this run time.
  EmptyComms();
  // Its ask of the recorder ends, recorder or not; a recording call that
  // raced the shut-down tests stopped_ again under asking_ and asks nothing.
  StopRecording(-1, -1, -1, -1);
}

void ControllerRTLocalImpl::Report(AsyncProgressMonitor *progress) {
  if (!progress)
    return;
  progress->Progress(1, 1);
  progress->Done();
}

CommRTDevice *ControllerRTLocalImpl::FindListed(const char *name) {
  for (const CommHolder &listed : comms_)
    if (std::strcmp(listed->GetName(), name) == 0)
      return listed.get();
  return nullptr;
}

void ControllerRTLocalImpl::StopComm(CommRT &comm, const char *name, bool internal) {
  for (int attempt = 1; attempt <= kStopAttempts; ++attempt) {
    if (comm.StopScanning())
      return;
    if (attempt < kStopAttempts) {
      if (internal)
        Msg(kLogErr, "!_intdev->StopScanning();");
      else
        Msg(kLogErr, "Comm(%s) !StopScanning();", name);
    }
  }
}

void ControllerRTLocalImpl::StopInternal() {
  if (internal_)
    StopComm(*internal_, kInternalCommName, true);
}

ControllerRTLocalImpl::CommHolder ControllerRTLocalImpl::MakeComm(CommDef &definition,
                                                                  const CommRTFactories &factories) {
  COMMPortDef *port = definition.GetPortSettings();
  const bool simulated = port && port->GetKind() == 5;
  const auto &factory = simulated ? factories.CreateCommRTSim : factories.CreateCommRTDev;
  if (!factory) {
    bool &logged = loggedNoFactory_[simulated ? 1 : 0];
    if (!logged) {
      logged = true;
      Msg(kLogW, "no run time for %s comms: comm(%s) is not run", simulated ? "simulated" : "transport",
          definition.GetName());
    }
    return {};
  }
  return CommHolder(factory(definition, controllerCord_, *this, 1.0));
}

RefHolder<CommRT> ControllerRTLocalImpl::MakeInternal(CommDef &definition, const CommRTFactories &factories) {
  DeviceDef *device = definition.GetDevice(0);
  if (!factories.CreateCommRTNCInt || !device) {
    if (!loggedNoFactory_[2]) {
      loggedNoFactory_[2] = true;
      Msg(kLogW, "no internal comm: %s", device ? "no run time for it" : "its comm has no device");
    }
    return {};
  }
  Cord commCord = controllerCord_;
  commCord.SetCommName(kInternalCommName);
  commCord.SetLevel(2);
  commCord.CommStamps() = definition.GetStamps();
  return RefHolder<CommRT>(factories.CreateCommRTNCInt(definition, *device, commCord, *this, 1.0));
}

void ControllerRTLocalImpl::TakeOtherKind(CommDef &definition, std::vector<CommHolder> &leaving) {
  const char *name = definition.GetName();
  auto it = std::find_if(comms_.begin(), comms_.end(),
                         [&](const CommHolder &listed) { return std::strcmp(listed->GetName(), name) == 0; });
  if (it != comms_.end() && (*it)->GetKind() != definition.GetPortMode()) {
    leaving.push_back(*it);
    comms_.erase(it);
  }
}

void ControllerRTLocalImpl::TakeRenamed(CommRTDevice &renamed, CommDef &definition, std::vector<CommHolder> &leaving) {
  auto it = std::find_if(comms_.begin(), comms_.end(),
                         [&](const CommHolder &listed) { return listed.get() == &renamed; });
  if (it == comms_.end())
    return;
  if (renamed.GetKind() == definition.GetPortMode() && renamed.Rename(definition.GetName()))
    return;
  leaving.push_back(*it);
  comms_.erase(it);
}

void ControllerRTLocalImpl::LetGo(std::vector<CommHolder> &leaving, RefHolder<CommRT> &internal) {
  lettingGo_.store(std::this_thread::get_id());
  leaving.clear();
  internal.reset();
  lettingGo_.store(std::thread::id());
}

void ControllerRTLocalImpl::DropListed(CommRTDevice &comm) {
  StopComm(comm, comm.GetName(), false);
  std::vector<CommHolder> leaving;
  {
    ExclusiveConfigUse exclusive(lock_);
    auto it = std::find_if(comms_.begin(), comms_.end(),
                           [&](const CommHolder &listed) { return listed.get() == &comm; });
    if (it != comms_.end()) {
      leaving.push_back(*it);
      comms_.erase(it);
    }
  }
  RefHolder<CommRT> noInternal;
  LetGo(leaving, noInternal);
}

void ControllerRTLocalImpl::AddOrUpdate(CommDef &definition, const CommRTFactories &factories) {
  if (CommRTDevice *listed = FindListed(definition.GetName())) {
    listed->SyncComm(definition);
    return;
  }
  if (CommHolder made = MakeComm(definition, factories))
    comms_.push_back(made);
}

StatusResult ControllerRTLocalImpl::SyncDef(ControllerDef &controller, AsyncProgressMonitor *progress) {
  std::lock_guard<std::mutex> rebuild(rebuild_);
  if (stopped_.load())
    return Stopped();
  const CommRTFactories factories = GetCommRTFactories();
  // A device made anew (the internal one always is) takes up the history of
  // the one it replaces: the records of the points it still has.
  const RefHolder<HistRecorderRT> recorder = Recorder();
  HeldHistories held(recorder.get(), controller.GetName());
  // The controller's ask of the recorder ends for the rebuild (the recorder
  // stops unless other controllers ask it to run); when the recorder ran
  // before (the project's opening runs it passively), it runs after.
  const bool recorderRan = recorder && recorder->IsRecording();
  busy_.store(true);
  StopRecord(-1, -1, -1, -1);
  StopInternal();

  controllerCord_ = Cord();
  controllerCord_.SetControllerName(controller.GetName());
  controllerCord_.ControllerStamps() = controller.GetStamps();
  controllerCord_.SetLevel(1);

  for (const CommHolder &listed : comms_) {
    const int32_t index = controller.FindCommIndex(listed->GetName());
    CommDef *definition = index < 0 ? nullptr : controller.GetComm(index);
    if (!definition || listed->GetKind() != definition->GetPortMode())
      StopComm(*listed, listed->GetName(), false);
  }

  // The comms that go (gone from the definition, or of another kind) and
  // the internal comm, which is always made anew, are taken off and let go
  // before anything is made: a comm's end writes its devices' values and
  // drops their history files, which the comm made in its place, under the
  // same names, reads and registers.
  {
    std::vector<CommHolder> leaving;
    RefHolder<CommRT> oldInternal;
    {
      ExclusiveConfigUse exclusive(lock_);
      for (auto it = comms_.begin(); it != comms_.end();) {
        const int32_t index = controller.FindCommIndex((*it)->GetName());
        CommDef *definition = index < 0 ? nullptr : controller.GetComm(index);
        if (!definition || (*it)->GetKind() != definition->GetPortMode()) {
          leaving.push_back(*it);
          it = comms_.erase(it);
        } else {
          ++it;
        }
      }
      oldInternal = std::move(internal_);
      internal_ = {};
    }
    LetGo(leaving, oldInternal);
  }

  bool recordsHistory = false;
  {
    ExclusiveConfigUse exclusive(lock_);
    const int32_t rate = controller.GetCloudHistRate();
    {
      std::lock_guard<std::mutex> hold(state_);
      recListTime_ = static_cast<FILETIME>(controller.GetRecordedListStamp());
      stamps_ = controller.GetStamps();
      rate_ = rate;
    }
    Msg(kLogErr, "_rec_rate(%d) ---", rate);
    CommDef *first = controller.GetComm(0);
    DeviceDef *firstDevice = first ? first->GetDevice(0) : nullptr;
    internalAddress_.store(firstDevice ? firstDevice->GetAddress() : 0);
    Report(progress);

    name_ = Limited(controller.GetName(), 63);
    recordsHistory = controller.GetCloudHistOption() != 0;

    CommDef *internalDefinition = nullptr;
    for (int32_t i = 0; i < controller.CommCount(); ++i) {
      CommDef *definition = controller.GetComm(i);
      if (!definition)
        continue;
      if (IsInternalCommName(definition->GetName())) {
        if (!internalDefinition)
          internalDefinition = definition;
        continue;
      }
      AddOrUpdate(*definition, factories);
    }

    for (const CommHolder &listed : comms_) {
      const DefStamps version = listed->GetDefVersion();
      listed->UpdateDefStamp(version.Second(), version.Second());
    }
    busy_.store(false);

    if (internalDefinition)
      internal_ = MakeInternal(*internalDefinition, factories);

    bool recording = false;
    if (recordsHistory)
      recording = StartRecord(-1, -1, -1, -1).IsOK();
    if (!recording && recorderRan)
      ResumeRecord();
    std::lock_guard<std::mutex> hold(state_);
    recording_ = recordsHistory && recording_;
  }
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::CommSyncDef(const Cord &comm, CommDef &definition,
                                                AsyncProgressMonitor *progress) {
  if (stopped_.load())
    return Stopped();
  if (busy_.load())
    return StatusResult(kRTBusy, "busy reconfigering");
  std::lock_guard<std::mutex> rebuild(rebuild_);
  if (stopped_.load())
    return Stopped();
  if (busy_.exchange(true))
    return StatusResult(kRTBusy, "busy reconfigering");
  const CommRTFactories factories = GetCommRTFactories();
  const bool internal = IsInternalCommName(definition.GetName()) ||
                        (comm.GetLevel() >= 2 && IsInternalCommName(comm.GetCommName()));
  // The Cord names the comm as the run time knows it: a listed comm under
  // another name than the definition's was renamed. When a listed comm has
  // the new name already, it is a rename only when the controller has no
  // comm under the old name any more; the comm under the new name is then
  // one the controller no longer has either (its comms' names are unique):
  // a comm deleted before, left until the next sync. It goes first, its
  // devices' values and history with it, so that nothing of it is under the
  // name when the renamed comm takes it.
  CommRTDevice *renamed = nullptr;
  if (!internal && comm.GetLevel() >= 2 && std::strcmp(comm.GetCommName(), definition.GetName()) != 0)
    renamed = FindListed(comm.GetCommName());
  if (renamed)
    if (CommRTDevice *left = FindListed(definition.GetName())) {
      ControllerDef *controller = definition.GetController();
      if (controller && controller->FindCommIndex(comm.GetCommName()) < 0)
        DropListed(*left);
      else
        renamed = nullptr;
    }
  // As in SyncDef: a device made anew keeps the history of the points it still has.
  const RefHolder<HistRecorderRT> recorder = Recorder();
  HeldHistories held(recorder.get(), controllerCord_.GetControllerName());
  if (internal)
    StopInternal();
  else if (CommRTDevice *listed = renamed ? renamed : FindListed(definition.GetName()))
    if (listed->GetKind() != definition.GetPortMode())
      StopComm(*listed, listed->GetName(), false);

  // As in SyncDef: the comm replaced goes before its successor is made.
  {
    std::vector<CommHolder> leaving;
    RefHolder<CommRT> oldInternal;
    {
      ExclusiveConfigUse exclusive(lock_);
      if (internal) {
        oldInternal = std::move(internal_);
        internal_ = {};
      } else if (renamed) {
        TakeRenamed(*renamed, definition, leaving);
      } else {
        TakeOtherKind(definition, leaving);
      }
    }
    for (const CommHolder &left : leaving)
      if (left.get() == renamed && left->GetKind() == definition.GetPortMode())
        StopComm(*left, left->GetName(), false); // it could not take the name
    LetGo(leaving, oldInternal);
  }

  {
    ExclusiveConfigUse exclusive(lock_);
    Report(progress);
    if (internal) {
      busy_.store(false);
      internal_ = MakeInternal(definition, factories);
    } else {
      AddOrUpdate(definition, factories);
      busy_.store(false);
    }
  }
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::Reset() {
  std::lock_guard<std::mutex> rebuild(rebuild_);
  if (stopped_.load())
    return Stopped();
  EmptyComms();
  return kResultOK;
}

void ControllerRTLocalImpl::EmptyComms() {
  busy_.store(true);
  StopInternal();
  for (const CommHolder &listed : comms_)
    (void)listed->StopScanning();
  std::vector<CommHolder> released;
  RefHolder<CommRT> oldInternal;
  {
    ExclusiveConfigUse exclusive(lock_);
    released.swap(comms_);
    oldInternal = std::move(internal_);
    internal_ = {};
  }
}

// --- passwords ---------------------------------------------------------------

StatusResult ControllerRTLocalImpl::SetPassword(const char *oldPassword, const char *newPassword) {
  ExclusiveConfigUse exclusive(lock_);
  std::lock_guard<std::mutex> hold(state_);
  if (!IsBlankText(password_.c_str()) && password_ != (oldPassword ? oldPassword : ""))
    return StatusResult(kRTBadPassword, "Invalid password for this Vexo");
  password_ = Limited(newPassword, kPasswordLimit);
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::ValidatePassword(const char *password) {
  SharedConfigUse shared(lock_);
  const std::string wanted = GetLocalControllerPassword();
  if (IsBlankText(wanted.c_str()))
    return kResultOK;
  if (IsBlankText(password) || wanted != password)
    return StatusResult(kRTBadPassword, "Invalid password for this Network Controller");
  return kResultOK;
}

// --- forwarding --------------------------------------------------------------

StatusResult ControllerRTLocalImpl::DevSyncDef(const Cord &device, DeviceDef &definition) {
  // A comm's SyncDev takes the configuration lock exclusively, so the guard's
  // member is let go first: two threads syncing at once would otherwise each
  // hold a member the other waits for. The holder keeps the comm alive should
  // a rebuild take it off meanwhile.
  RefHolder<CommRT> internal;
  CommHolder listed;
  {
    CommAccess access(*this, false);
    if (!access.ByCord(device))
      return access.result;
    access.Keep(internal, listed);
  }
  CommRT *comm = listed ? static_cast<CommRT *>(listed.get()) : internal.get();
  if (comm) {
    // A device made anew for a changed definition keeps the history of the
    // points it still has.
    const RefHolder<HistRecorderRT> recorder = Recorder();
    HeldHistories held(recorder.get(), device.GetControllerName());
    (void)comm->SyncDev(definition);
  }
  bool recording;
  {
    std::lock_guard<std::mutex> hold(state_);
    recording = recording_;
  }
  if (recording) {
    StopRecord(-1, -1, -1, -1);
    StartRecord(-1, -1, -1, -1);
  }
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) {
  CommAccess access(*this, false);
  if (!access.ByCord(device))
    return access.result;
  return access.comm->DevGetPreconfig(device.GetDevAddr(), *info);
}

StatusResult ControllerRTLocalImpl::DevInitUpload(const Cord &device, AsyncProgressMonitor *progress,
                                                  const HwProgBuf &image) {
  CommAccess access(*this, false);
  if (!access.ByCord(device))
    return access.result;
  return access.comm->DevInitUpload(device.GetDevAddr(), progress, image);
}

StatusResult ControllerRTLocalImpl::DevChangeAddress(const Cord &device, int32_t newAddress) {
  CommAccess access(*this, true);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.device->DevChangeAddress(device.GetDevAddr(), newAddress);
}

StatusResult ControllerRTLocalImpl::SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b,
                                                int32_t newA, int32_t newB) {
  CommAccess access(*this, true);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  const int64_t expected = StampOfHalves(a, b);
  if (expected != 0)
    (void)access.device->UpdateDefStamp(expected, StampOfHalves(newA, newB));
  return access.device->DevSetScanMode(device, mode);
}

StatusResult ControllerRTLocalImpl::DevReadRTC(const Cord &device, SYSTEMTIME *time) {
  CommAccess access(*this, true);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.device->DevReadRTC(device, *time);
}

StatusResult ControllerRTLocalImpl::DevWriteRTC(const Cord &device, SYSTEMTIME time) {
  CommAccess access(*this, true);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.device->DevWriteRTC(device, time);
}

StatusResult ControllerRTLocalImpl::DevInitFlash(const Cord &device, AsyncProgressMonitor *progress,
                                                 const uint8_t *image, int32_t length) {
  CommAccess access(*this, false);
  if (!access.ByCord(device))
    return access.result;
  return access.comm->DevInitFlash(device.GetDevAddr(), progress, image, length);
}

StatusResult ControllerRTLocalImpl::CancelFlash(const Cord &device) {
  CommAccess access(*this, false);
  if (!access.ByCord(device))
    return access.result;
  return access.comm->CancelFlash();
}

StatusResult ControllerRTLocalImpl::CommGetStatus(const Cord &comm, uint8_t *inStep) {
  if (inStep)
    *inStep = 0;
  CommAccess access(*this, false);
  if (!access.ByCord(comm))
    return access.result;
  if (inStep)
    *inStep = 1;
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::DevGetStatus(const Cord &device, bool *scanning) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DevGetStatus(device, *scanning);
}

StatusResult ControllerRTLocalImpl::CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request,
                                                      int32_t length, MBResult **result, uint8_t expectReply,
                                                      int32_t timeoutMs) {
  CommAccess access(*this, true);
  if (!access.ByCord(comm))
    return access.result;
  MBResult *answer = access.device->MBTransaction(address, request, length, expectReply, timeoutMs);
  if (result)
    *result = answer;
  else
    delete answer;
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) {
  CommAccess access(*this, false);
  if (!access.ByCord(comm))
    return access.result;
  return access.comm->CommScanIdent(address, *info);
}

StatusResult ControllerRTLocalImpl::CommSendReset(const Cord &comm, int32_t address) {
  CommAccess access(*this, true);
  if (!access.ByCord(comm))
    return access.result;
  return access.device->DevReset(address);
}

StatusResult ControllerRTLocalImpl::DevRequestScan(const Cord &device) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DevRequestScan(device);
}

StatusResult ControllerRTLocalImpl::DevCancelScan(const Cord &device) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DevCancelScan(device);
}

StatusResult ControllerRTLocalImpl::DevGetV(const Cord &block, float *value) {
  CommAccess access(*this, false);
  if (!access.ByName(block.GetCommName()))
    return access.result;
  FILETIME time = 0;
  return access.comm->DevGetV(block, *value, time);
}

StatusResult ControllerRTLocalImpl::DevSetV(const Cord &block, float value) {
  CommAccess access(*this, false);
  if (!access.ByName(block.GetCommName()))
    return access.result;
  return access.comm->DevSetV(block, value);
}

StatusResult ControllerRTLocalImpl::DevSetBlkAutoManV(const Cord &block, bool manual) {
  CommAccess access(*this, false);
  if (!access.ByName(block.GetCommName()))
    return access.result;
  return access.comm->DevSetBlkAutoManV(block, manual);
}

StatusResult ControllerRTLocalImpl::DevGetBlukAutoManV(const Cord &device, int32_t *count,
                                                       std::vector<uint8_t> *flags) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DevGetBlkAutoManV(device, *count, *flags);
}

StatusResult ControllerRTLocalImpl::DevSaveNV(const Cord &device) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DevSaveNV(device);
}

// A run time shut down wrote its devices' values as it stopped.
StatusResult ControllerRTLocalImpl::SaveSimValues() {
  if (stopped_.load())
    return kResultOK;
  SharedConfigUse shared(lock_);
  StatusResult answer = kResultOK;
  auto keep = [&answer](const StatusResult &saved) {
    if (saved.IsError() && !answer.IsError())
      answer = saved;
  };
  for (const CommHolder &listed : comms_)
    keep(listed->SaveAllNV());
  if (internal_)
    keep(internal_->SaveAllNV());
  return answer;
}

StatusResult ControllerRTLocalImpl::DevClearNV(const Cord &device) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DevClearNV(device);
}

StatusResult ControllerRTLocalImpl::DirtyNV(const Cord &device, uint8_t *dirty, FILETIME *changed) {
  CommAccess access(*this, false);
  if (!access.ByName(device.GetCommName()))
    return access.result;
  return access.comm->DirtyNV(device, *dirty, *changed);
}

// --- bulk values -------------------------------------------------------------

StatusResult ControllerRTLocalImpl::DevGetVs(const std::vector<Cord> &blocks, float *values) {
  if (stopped_.load()) {
    std::fill(values, values + blocks.size(), kFailedValue);
    return Stopped();
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    float value = 0;
    values[i] = DevGetV(blocks[i], &value).IsOK() ? value : kFailedValue;
  }
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::DevGetVsSM(const std::vector<QNPointDef> &points, float *values) {
  std::vector<Cord> blocks;
  blocks.reserve(points.size());
  for (const QNPointDef &point : points)
    blocks.push_back(Cord::FromPointPath(point.count, point.Controller(), point.Comm(), point.Device(),
                                         point.Point()));
  return DevGetVs(blocks, values);
}

StatusResult ControllerRTLocalImpl::DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                                                float *values) {
  *count = static_cast<int32_t>(indexes.size());
  StatusResult answer = kResultOK;
  Cord block = device;
  block.SetLevel(4);
  for (size_t i = 0; i < indexes.size(); ++i) {
    block.SetBlockIndex(indexes[i]);
    float value = 0;
    answer = DevGetV(block, &value);
    if (answer.IsError())
      return answer;
    values[i] = value;
  }
  return answer;
}

StatusResult ControllerRTLocalImpl::DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t,
                                                const float *values) {
  StatusResult answer = kResultOK;
  Cord block = device;
  block.SetLevel(4);
  for (size_t i = 0; i < indexes.size(); ++i) {
    block.SetBlockIndex(indexes[i]);
    answer = DevSetV(block, values[i]);
    if (answer.IsError())
      return answer;
  }
  return answer;
}

// --- recording and status ----------------------------------------------------

void ControllerRTLocalImpl::ApplyStamp(int32_t a, int32_t b, int32_t newA, int32_t newB) {
  const int64_t expected = StampOfHalves(a, b);
  std::lock_guard<std::mutex> hold(state_);
  if (expected != 0 && expected == stamps_.First())
    stamps_.SetFirst(StampOfHalves(newA, newB));
}

int32_t ControllerRTLocalImpl::ComputeRecordInterval() {
  int32_t longest = 0;
  int32_t total = 0;
  {
    // A shared member keeps the comm list still while it is read.
    SharedConfigUse shared(lock_);
    auto take = [&](CommRT &comm) {
      const CommScanTimes times = comm.GetScanTimes();
      longest = std::max(longest, times.longest);
      total += times.total;
    };
    if (internal_)
      take(*internal_);
    for (const CommHolder &listed : comms_)
      take(*listed);
  }
  int32_t rate;
  {
    std::lock_guard<std::mutex> hold(state_);
    rate = rate_;
  }
  return RecordIntervalOf(rate, longest, total);
}

// The recorder is shared with the other controllers this program runs: each
// asks it to run as it would alone, and it runs as they ask together.
// The interval is computed before asking_ is taken: it takes a member of the
// configuration lock, which a rebuild holds while it asks.
StatusResult ControllerRTLocalImpl::ResumeRecord() {
  if (stopped_.load())
    return Stopped();
  const int32_t interval = ComputeRecordInterval();
  std::lock_guard<std::mutex> asking(asking_);
  if (stopped_.load())
    return Stopped();
  {
    std::lock_guard<std::mutex> hold(state_);
    if (recording_)
      return kResultOK; // it records actively, which is more than it asks here
  }
  recorderAsk_.Ask(HistRecorderMode::kPassive, interval);
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) {
  if (stopped_.load())
    return Stopped();
  SYSTEMTIME local;
  FileTimeToSystemTime(static_cast<FILETIME>(GetRTClock().LocalNow()), local);
  if (local.wYear < kFirstValidYear)
    return StatusResult(kRTAddressError,
                        "unable to set device clock, can not record history without valid time index.");
  const int32_t interval = ComputeRecordInterval();
  std::lock_guard<std::mutex> asking(asking_);
  if (stopped_.load())
    return Stopped();
  ApplyStamp(a, b, newA, newB);
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(state_);
    start = !recording_;
    recording_ = true;
  }
  if (start)
    recorderAsk_.Ask(HistRecorderMode::kActive, interval);
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) {
  if (stopped_.load())
    return Stopped();
  StopRecording(a, b, newA, newB);
  return kResultOK;
}

void ControllerRTLocalImpl::StopRecording(int32_t a, int32_t b, int32_t newA, int32_t newB) {
  std::lock_guard<std::mutex> asking(asking_);
  ApplyStamp(a, b, newA, newB);
  {
    std::lock_guard<std::mutex> hold(state_);
    recording_ = false;
  }
  recorderAsk_.Ask(HistRecorderMode::kStopped, 0);
}

StatusResult ControllerRTLocalImpl::SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA,
                                                     int32_t newB) {
  if (stopped_.load())
    return Stopped();
  ApplyStamp(a, b, newA, newB);
  {
    std::lock_guard<std::mutex> hold(state_);
    rate_ = rate;
  }
  const int32_t interval = ComputeRecordInterval();
  std::lock_guard<std::mutex> asking(asking_);
  if (stopped_.load())
    return Stopped();
  bool recording;
  {
    std::lock_guard<std::mutex> hold(state_);
    recording = recording_;
  }
  if (recording)
    recorderAsk_.Ask(HistRecorderMode::kActive, interval);
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::SetCloudHistName(const char *first, const char *second, int32_t a, int32_t b,
                                                     int32_t newA, int32_t newB) {
  ApplyStamp(a, b, newA, newB);
  std::lock_guard<std::mutex> hold(state_);
  textB_ = Limited(first, kCloudTextLimit);
  textA_ = Limited(second, kCloudTextLimit);
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::GetRecInfo(RecInfo *info) {
  std::lock_guard<std::mutex> hold(state_);
  info->recListTime = recListTime_;
  info->recordRate = rate_;
  info->recording = recording_ ? 1 : 0;
  CopyLimited(info->accountName, kRecInfoTextLimit + 1, textB_);
  CopyLimited(info->historyName, kRecInfoTextLimit + 1, textA_);
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt,
                                                NameList *names, Blob **out) {
  if (stopped_.load())
    return Stopped();
  if (from > to)
    return StatusResult(kRTBusy, "invalid filetime");
  HistDeviceCord key;
  key.Set(device.GetControllerName(), device.GetCommName(), device.GetDevAddr());
  HistTimeInterval window(HistTime(static_cast<int64_t>(from)), HistTime(static_cast<int64_t>(to)));
  Blob *blob = nullptr;
  if (RefHolder<HistRecorderRT> recorder = Recorder()) {
    // The recorder answers a blob for any device, known or not; none means
    // the history could not be written as one.
    blob = recorder->GetHistData(key, window, dt, names);
    if (!blob)
      return StatusResult(kRTAddressError, "history too large to send");
  } else {
    // Nothing is recorded without a recorder: the history is empty.
    EmptyHistData empty;
    blob = WriteHistDataBlob(empty);
  }
  if (out)
    *out = blob;
  else
    delete blob;
  return kResultOK;
}

StatusResult ControllerRTLocalImpl::CtrlGetStatus(CtrlStatusInfo *status) {
  if (stopped_.load())
    return Stopped();
  if (busy_.load())
    return StatusResult(kRTBusy, "busy reconfigering");
  SharedConfigUse shared(lock_);
  DefStamps stamps;
  std::string textA, textB;
  int32_t rate;
  bool recording;
  {
    std::lock_guard<std::mutex> hold(state_);
    stamps = stamps_;
    textA = textA_;
    textB = textB_;
    rate = rate_;
    recording = recording_;
  }
  status->flags = kCtrlScanning | kCtrlOnLine | (recording ? kCtrlRecording : 0u);
  uint64_t sum = static_cast<uint64_t>(stamps.First()) + static_cast<uint64_t>(stamps.Second());
  if (internal_)
    sum += static_cast<uint64_t>(internal_->GetDefStamp());
  for (const CommHolder &listed : comms_)
    sum += static_cast<uint64_t>(listed->GetDefStamp());
  status->defStampSum = sum;
  SafeStrCopy(status->version, "V636", sizeof status->version);
  status->time = static_cast<FILETIME>(GetRTClock().UtcNow());

  Cord internalCord;
  internalCord.SetCommName(kInternalCommName);
  uint8_t dirty = 0;
  FILETIME changed = 0;
  (void)DirtyNV(internalCord, &dirty, &changed);
  status->nvDirty = dirty;

  status->values.clear();
  if (internal_)
    status->values.push_back(internal_->GetLastPassTime());
  for (const CommHolder &listed : comms_)
    status->values.push_back(listed->GetLastPassTime());
  status->count = rate;

  const CommRTFactories factories = GetCommRTFactories();
  const std::string address = factories.PublicAddressText ? factories.PublicAddressText() : std::string();
  CopyLimited(status->remoteAddress, kStatusAddressLimit + 1, address);
  CopyLimited(status->cloudRecordingName, sizeof status->cloudRecordingName, textA);
  CopyLimited(status->thirdText, sizeof status->thirdText, textB);
  status->revision = 0;
  status->serialNumber = 0;
  status->lastNvSave = changed;
  return kResultOK;
}

// --- RTdata ------------------------------------------------------------------

StatusResult ControllerRTLocalImpl::DevGetRegV(int32_t address, int32_t reg, uint16_t &value, uint8_t fromEnd) {
  value = 0x8001;
  CommAccess access(*this, false);
  if (!access.ByAddress(address, fromEnd != 0))
    return access.result;
  return BaseOf(access.comm->DevGetRegV(address, reg, value));
}

StatusResult ControllerRTLocalImpl::DevSetRegV(int32_t address, int32_t reg, uint16_t value, uint8_t fromEnd) {
  CommAccess access(*this, false);
  if (!access.ByAddress(address, fromEnd != 0))
    return access.result;
  return BaseOf(access.comm->DevSetRegV(address, reg, value));
}

StatusResult ControllerRTLocalImpl::DevGetV(float &value, FILETIME &time, const Cord &block) {
  time = 0;
  CommAccess access(*this, false);
  if (!access.ByName(block.GetCommName()))
    return access.result;
  return ValueAnswerOf(access.comm->DevGetV(block, value, time));
}

StatusResult ControllerRTLocalImpl::DevSetV(float value, const Cord &block) {
  CommAccess access(*this, false);
  if (!access.ByName(block.GetCommName()))
    return access.result;
  return ValueAnswerOf(access.comm->DevSetV(block, value));
}

void ControllerRTLocalImpl::MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) {
  CommAccess access(*this, true);
  if (access.ByName(mbPoint.commName))
    access.device->MBScanAddItem(owner, mbPoint);
}

void ControllerRTLocalImpl::MBScanRemoveOwner(ModbusItemOwner owner, ModbusPointSpec mbPoint) {
  CommAccess access(*this, true);
  if (access.ByName(mbPoint.commName))
    access.device->MBScanRemoveOwner(owner);
}

void ControllerRTLocalImpl::MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) {
  CommAccess access(*this, true);
  if (access.ByName(mbPoint.commName))
    access.device->MBWriteAddItem(owner, mbPoint);
}

void ControllerRTLocalImpl::MBWriteRemoveOwner(ModbusItemOwner owner, ModbusPointSpec mbPoint) {
  CommAccess access(*this, true);
  if (access.ByName(mbPoint.commName))
    access.device->MBWriteRemoveOwner(owner);
}

StatusResult ControllerRTLocalImpl::MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &mbPoint) {
  CommAccess access(*this, true);
  if (!access.ByName(mbPoint.commName))
    return access.result;
  return BaseOf(access.device->MBScanGetValue(value, time, mbPoint));
}

StatusResult ControllerRTLocalImpl::MBWriteSetValue(float value, const ModbusPointSpec &mbPoint) {
  CommAccess access(*this, true);
  if (!access.ByName(mbPoint.commName))
    return access.result;
  return BaseOf(access.device->MBWriteSetValue(value, mbPoint));
}

StatusResult ControllerRTLocalImpl::MBWriteGetStatus(uint8_t &written, FILETIME &time,
                                                     const ModbusPointSpec &mbPoint) {
  CommAccess access(*this, true);
  if (!access.ByName(mbPoint.commName))
    return access.result;
  return BaseOf(access.device->MBWriteGetStatus(written, time, mbPoint));
}

StatusResult ControllerRTLocalImpl::GetDevScanState(int32_t address, int32_t &state, uint8_t fromEnd) {
  state = 0;
  if (address == 0) {
    state = 1;
    return kResultSuccess;
  }
  if (address == internalAddress_.load()) {
    state = 2;
    return kResultSuccess;
  }
  CommAccess access(*this, true);
  if (!access.ByAddress(address, fromEnd != 0))
    return access.result;
  int32_t mode = 0;
  (void)access.device->DevGetScanMode(address, mode);
  state = mode == 2 ? 1 : 2;
  return kResultSuccess;
}

MBResult *ControllerRTLocalImpl::MBTransaction(int32_t address, const uint8_t *request, int32_t length,
                                               uint8_t fromEnd) {
  if (address != 0) {
    CommAccess access(*this, true);
    if (!access.ByAddress(address, fromEnd != 0))
      return CreateMBResultError(access.result.text, 3);
    MBResult *answer = access.device->MBTransaction(address, request, length, 1, 0);
    return answer ? answer : CreateMBResultError("no transaction result", 3);
  }
  SharedConfigUse shared(lock_);
  MBResult *held = CreateMBResultError("no comms defined", 0);
  for (const CommHolder &listed : comms_)
    if (MBResult *answer = listed->MBTransaction(0, request, length, 0, 0)) {
      delete held;
      held = answer;
    }
  return held;
}

int32_t ControllerRTLocalImpl::DevFindBlock(const char *commName, int32_t address, const char *blockName) {
  CommAccess access(*this, true);
  if (!access.ByName(commName))
    return -1;
  return access.device->DevFindBlock(address, blockName);
}

} // namespace

ControllerRTLocal *CreateControllerRTLocal(ControllerDef &controller, bool busy) {
  ControllerDefParent *project = controller.GetParent();
  auto *runTime = new ControllerRTLocalImpl(busy, project ? project->GetSimNVStore() : nullptr);
  runTime->SyncDef(controller, nullptr);
  return runTime;
}
