// ControllerDefImpl: the controller definition, its factories, record 3003
// with the point-list record 3022, and the controller service that device
// definitions use for the controllers they carry.
#include "project/ControllerDef.h"
#include "project/CordIndex.h"

#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/RemoteSource.h"
#include "project/COMMPortDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/SimNVKeys.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Shared by the name, the text buffers and the fixed 256-byte text fields of record 3003, so
// changing it would also change the record layout.
constexpr int kControllerTextSize = 256;
// WriteRawText sizes its buffer with this too, so no raw text field written through it may be
// longer.
constexpr int kReservedASize = 8192;
constexpr int kReservedBSize = 64;
constexpr int kUniqueNameTries = 100;
constexpr int32_t kAllBlocksMask = 63;
constexpr int32_t kNetDevAddress = 247;
constexpr int32_t kHostedNetDevAddress = 248;
constexpr int32_t kEspConnectionPort = 5002;
constexpr int32_t kOldCloudHistRate = 5;
constexpr int32_t kNewCloudHistRate = 60;

// Smallest stored sizes, used to hold counts to the bytes present.
constexpr int32_t kMinCommBytes = 2 * kRecordHeaderSize;
// A group holds at least one nested address (header and body) and the 4-byte count of its names.
constexpr int32_t kMinGroupBytes = kRecordHeaderSize + Cord::kBodySize + 4;
constexpr int32_t kMinStringBytes = 4;

// Indexed by port kind in NewCommName; entry 0 also serves kinds outside the table.
const char *const kCommBaseNames[] = {"comm", "Gatway", "Meshel", "Wendal", "ServerGateway"};

// Created on first use and not deleted, so logging still works while global objects are destroyed
// at exit.
MsgBase &Log() {
  static auto *log = new MsgBase("ControllerDefImpl");
  return *log;
}

// Reads n raw bytes into a text field and terminates it; a short record
// leaves the field as it was.
void ReadRawText(pStreamReader &record, char *field, int32_t n) {
  if (record.Read(field, n))
    field[n - 1] = 0;
}

// A text as the raw bytes of a field of n, zero-padded.
void WriteRawText(pStreamW &record, const char *text, int32_t n) {
  // Zeroing the buffer first makes the bytes behind the text zero, so the stored field does not
  // depend on stack contents. n may be at most the buffer size, 8192.
  char field[kReservedASize] = {};
  SafeStrCopy(field, text, n);
  record.Write(field, n);
}

// A nonzero cloudConnect of whatever value counts as 1: with 5, kind 2 gives 2 + 1 = 3 and kind 0
// gives 1.
int32_t DerivedConnectionMode(int32_t kind, uint8_t cloudConnect) {
  const int32_t cloud = cloudConnect ? 1 : 0;
  return kind == kControllerESP ? 2 + cloud : cloud;
}

class ControllerDefImpl final : public ControllerDef {
public:
  ControllerDefImpl(int32_t kind, bool builtIn, const char *name);
  explicit ControllerDefImpl(pStreamReader &parent);

  // CommDefParent
  void CommDefChanged(int32_t flags) override;
  void GetCommCord(Cord &out, CommDef *comm, const DefStamps &stamps) override;
  // An unknown or null name becomes index -1, which GetComm turns into null.
  CommDef *FindComm(const char *name) override { return GetComm(FindCommIndex(name)); }
  NameList *GetCommNames() override;
  DeviceDef *GetInternalDevice() override;
  ControllerDef *GetController() override { return this; }
  void RelinkInternalRefs(const char *name) override;
  bool IsSimulating() override { return simulating_ != 0; }

  bool IsStandalone() override { return !(kind_ == kControllerESP && GetFlag()); }
  int32_t GetStoredVersion() override { return storedVersion_; }
  DefStamps GetStamps() const override { return stamps_; }
  const char *CordText(const Cord &cord) override;
  void Write(pStreamW &parent, bool withDevices) override;
  void SetParent(ControllerDefParent *parent) override { parent_ = parent; }
  ControllerDefParent *GetParent() override { return parent_; }
  int32_t GetRunMode() override { return simulating_ ? kControllerHosted : kind_; }
  int32_t GetKind() override { return kind_; }
  void SetKind(int32_t kind) override { kind_ = kind; }

  void SetCloudHistNames(const char *account, const char *name) override;
  // The Init setters store values without marking the history settings as changed and without a
  // report, for filling in a controller rather than editing it.
  void InitCloudHistNames(const char *account, const char *name) override;
  const char *GetCloudHistName() override { return cloudHistName_; }
  const char *GetCloudHistAccount() override { return cloudHistAccount_; }
  void SetCloudHistRate(int32_t rate) override;
  void InitCloudHistRate(int32_t rate) override { cloudHistRate_ = rate; }
  int32_t GetCloudHistRate() override { return cloudHistRate_; }
  uint8_t GetCloudHistOption() override { return cloudHistOption_; }
  void SetCloudHistOption(uint8_t option) override;
  void InitCloudHistOption(uint8_t option) override { cloudHistOption_ = option; }
  int32_t GetCloudHistRateMode() override { return cloudHistRateMode_; }
  void InitCloudHistRateMode(int32_t mode) override { cloudHistRateMode_ = mode; }
  void SetCloudHistPlan(int32_t plan) override;
  int32_t GetCloudHistPlan() override { return cloudHistPlan_; }
  void SetRecordingCost(float cost) override { recordingCost_ = cost; }
  float GetRecordingCost() override { return recordingCost_; }
  void ClearHistSettingsChanged() override { histSettingsChanged_ = 0; }
  bool HistSettingsChanged() override { return histSettingsChanged_ != 0; }

  void SetConnection(const ControllerConnection &connection) override;
  ControllerConnection GetConnection() override { return connection_; }
  const char *GetConnectName() override { return connection_.ConnectName; }

  int32_t CommCount() override { return static_cast<int32_t>(comms_.size()); }
  int32_t FindCommIndex(const char *name) override;
  int32_t IndexOfComm(const CommDef *comm) override;
  CommDef *GetComm(int32_t index) override;
  int32_t InsertComm(const RefHolder<CommDef> &comm, int32_t position) override;
  void RemoveComm(int32_t index) override;
  void ReplaceComm(const RefHolder<CommDef> &comm, int32_t index) override;
  void SyncComms(std::vector<RefHolder<CommDef>> &removed, ControllerDef &other) override;
  CommDef *GetFirstComm() override { return GetComm(0); }
  void SortComms() override;
  bool IsCommNameFree(const char *name) override { return FindCommIndex(name) == -1; }
  const char *NewCommName(int32_t kind) override;
  bool IsComPortFree(const char *name) override;
  const char *NextFreeComPort() override;
  const char *MakeUniqueCommName(const char *base) override;

  bool SetFirstStamp(int64_t expected, int64_t value) override;
  int64_t GetRecordedListStamp() override { return recordedListStamp_; }
  void SetRecordedListStamp(int64_t stamp) override { recordedListStamp_ = stamp; }
  void UpdateRefs(const Cord &from, const Cord &to) override;
  // Affects GetRunMode and, through it, how CommDefChanged stamps a change. The flag is not part
  // of the record, so a controller that was read starts out not simulating.
  void SetSimulating(bool simulating) override { simulating_ = simulating ? 1 : 0; }
  void GetControllerCord(Cord &out) override;

  CordList GetRecordedPoints() override { return recorded_; }
  void SetRecordedPoints(const CordList &points) override;
  void AssignRecordedPoints(const CordList &points) override { recorded_ = points; }
  int32_t CountRecordedPoints() override;
  CordList GetPublishedPoints() override { return published_; }
  void SetPublishedPoints(const CordList &points, bool report) override;
  MqttSettings GetMqttSettings() override { return mqtt_; }
  void SetMqttSettings(const MqttSettings &settings) override;

  /// "InternalComm" with its internal device of the model at the address.
  void AddInternalComm(int32_t model, int32_t address);

private:
  void Read(pStreamReader &parent);
  /// The entries of points that name a block of this controller.
  CordList Resolved(const CordList &points);
  /// The device an entry names: on the first comm its first device, on
  /// another comm the device at the entry's address.
  DeviceDef *DeviceOf(const Cord &entry);
  /// The addresses of every block of every full device, in tree order.
  CordList AllBlockCords();
  /// Remote-read blocks on the other comms that read the internal device
  /// take the check word of the block they name.
  void RelinkOldInternalReads();

  // CommDefChanged moves these according to the change flags. Read, SyncComms and the controller
  // service overwrite them on purpose, to keep stamps that belong to stored or copied content.
  DefStamps stamps_;
  // Kept apart from stamps_, so that a change of the recorded points can be told from a change of
  // the comms.
  int64_t recordedListStamp_ = 0;
  char text_[kControllerTextSize] = {};
  // Position 0 has a role of its own: GetInternalDevice and DeviceOf take its first device as the
  // internal one, and the loops over ordinary comms start at 1.
  std::vector<RefHolder<CommDef>> comms_;
  int32_t kind_ = kControllerNetwork;
  char cloudHistName_[kControllerTextSize] = {};
  char cloudHistAccount_[kControllerTextSize] = {};
  ControllerConnection connection_;
  ControllerDefParent *parent_ = nullptr;
  // The reserved fields carry bytes from Read to Write unchanged, so a record keeps them when it
  // is saved again. This vector must stay at kReservedASize bytes, because both methods pass its
  // data with that fixed length.
  std::vector<uint8_t> reservedA_ = std::vector<uint8_t>(kReservedASize, 0);
  uint8_t reservedB_[kReservedBSize] = {};
  uint8_t reservedC_[kReservedBSize] = {};
  int32_t reservedD_ = 0;
  // Result buffer of MakeUniqueCommName and NewCommName; the next call of either overwrites it.
  char uniqueName_[kControllerTextSize] = {};
  char comPort_[kControllerTextSize] = {};
  // The value for a newly made controller. Read replaces it with 5 before looking at the record,
  // so a record older than 5004 ends with 5 and not 60.
  int32_t cloudHistRate_ = kNewCloudHistRate;
  int32_t cloudHistPlan_ = -1;
  float recordingCost_ = -1.0f;
  uint8_t cloudHistOption_ = 0;
  uint8_t simulating_ = 0;
  int32_t cloudHistRateMode_ = 0;
  int32_t storedVersion_ = static_cast<int32_t>(kRecordVersion);
  // Starts at 1, so the history settings of a new or freshly read controller count as changed
  // until ClearHistSettingsChanged is called.
  uint8_t histSettingsChanged_ = 1;
  CordList recorded_;
  MqttSettings mqtt_;
  CordList published_;
};

ControllerDefImpl::ControllerDefImpl(int32_t kind, bool builtIn, const char *name)
    : ControllerDef(static_cast<uint8_t>(builtIn ? 1 : 0)), recordedListStamp_(DefStampNow()), kind_(kind) {
  // Calls the base version because ControllerDef::SetName would also report a change and stamp it,
  // and a controller under construction has no change to report.
  QNDef::SetName(name);
  stamps_.SetSecond(DefStampNow());
  connection_.ConnectionMode = DerivedConnectionMode(kind_, connection_.CloudConnect);
}

// The base class consumes record 3000 first and Read then takes record 3003, the order in which
// Write puts them into the parent.
ControllerDefImpl::ControllerDefImpl(pStreamReader &parent)
    : ControllerDef(parent), recordedListStamp_(DefStampNow()) {
  // Set before Read, which uses the current stamps as its starting values; a record too short to
  // hold stamps then keeps the time of loading.
  stamps_.SetSecond(DefStampNow());
  Read(parent);
}

// The comm joins the list, and so gets this controller as its parent, before the device is put
// into it. On a new controller it lands at position 0, where GetInternalDevice looks.
void ControllerDefImpl::AddInternalComm(int32_t model, int32_t address) {
  RefHolder<CommDef> comm(CreateCommDef(kPortSerial, true, kInternalCommName));
  InsertComm(comm, -1);
  comm->InsertDevice(CreateDeviceDef(model, "IO", address, 1), -1);
}

// ------------------------------------------------------------ owner callbacks

void ControllerDefImpl::CommDefChanged(int32_t flags) {
  // The parent hears of the change before the stamps move, so a parent that calls GetStamps from
  // inside this callback still sees the old ones.
  if (parent_)
    parent_->ControllerDefChanged(flags);
  // The run mode decides here, not the kind: an ESP32-family controller that is simulating has run
  // mode 1 and is stamped like the other kinds.
  stamps_.TakeControllerChange(flags, GetRunMode() == kControllerESP, DefStampNow());
}

void ControllerDefImpl::GetControllerCord(Cord &out) {
  // A parent builds the whole address itself; without one the address is made from the
  // controller's own name and stamps.
  if (parent_) {
    parent_->GetControllerCord(out, this, stamps_);
    return;
  }
  out.SetController(GetName(), stamps_);
}

// Builds on the controller's address: GetControllerCord fills the upper part, then the level is
// raised and the comm's name and stamps are added. A null comm gives an empty comm name.
void ControllerDefImpl::GetCommCord(Cord &out, CommDef *comm, const DefStamps &stamps) {
  GetControllerCord(out);
  out.SetLevel(kDefComm);
  out.SetCommName(comm ? comm->GetName() : "");
  out.CommStamps() = stamps;
}

NameList *ControllerDefImpl::GetCommNames() {
  // A new list for each call, in comm order; later changes of the comms do not show up in it.
  MutableNameList *names = CreateMutableNameList();
  for (const auto &comm : comms_)
    names->Add(comm->GetName());
  return names;
}

// Found by position and not by name or model. Null when the controller has no comms.
DeviceDef *ControllerDefImpl::GetInternalDevice() {
  CommDef *first = GetFirstComm();
  return first ? first->GetDevice(0) : nullptr;
}

// Starts at 1 because the first comm holds the internal device itself, while the references to it
// that need relinking sit in devices on the other comms. The first stamp is renewed even when
// there is no such device.
void ControllerDefImpl::RelinkInternalRefs(const char *name) {
  for (size_t c = 1; c < comms_.size(); ++c) {
    CommDef &comm = *comms_[c];
    for (int32_t d = 0; d < comm.DeviceCount(); ++d)
      if (DeviceDef *device = comm.GetDevice(d))
        device->RelinkInternalRefs(name);
  }
  stamps_.SetFirst(DefStampNow());
}

const char *ControllerDefImpl::CordText(const Cord &cord) {
  // Built in the member buffer, so the returned pointer stays good until the next call. An address
  // whose comm is unknown ends after the dot: controller "Main" gives "Main.".
  SafeStrCopy(text_, GetName(), kControllerTextSize);
  if (cord.GetLevel() > kDefController) {
    StrAppend(text_, ".", kControllerTextSize);
    if (CommDef *comm = FindComm(cord.GetCommName()))
      StrAppend(text_, comm->CordText(cord), kControllerTextSize);
  }
  return text_;
}

// ------------------------------------------------------------ settings

void ControllerDefImpl::SetCloudHistNames(const char *account, const char *name) {
  // The flag is raised before the report, so a parent that asks HistSettingsChanged from the
  // callback already gets true.
  histSettingsChanged_ = 1;
  InitCloudHistNames(account, name);
  CommDefChanged(0);
}

void ControllerDefImpl::InitCloudHistNames(const char *account, const char *name) {
  SafeStrCopy(cloudHistAccount_, account, kControllerTextSize);
  SafeStrCopy(cloudHistName_, name, kControllerTextSize);
}

void ControllerDefImpl::SetCloudHistRate(int32_t rate) {
  histSettingsChanged_ = 1;
  cloudHistRate_ = rate;
  CommDefChanged(0);
}

void ControllerDefImpl::SetCloudHistOption(uint8_t option) {
  CommDefChanged(0);
  cloudHistOption_ = option;
}

// Marks the history settings as changed without telling the parent and without touching the
// stamps.
void ControllerDefImpl::SetCloudHistPlan(int32_t plan) {
  histSettingsChanged_ = 1;
  cloudHistPlan_ = plan;
}

void ControllerDefImpl::SetConnection(const ControllerConnection &connection) {
  connection_ = connection;
  // Texts from outside end inside their fields.
  connection_.Host[ControllerConnection::kTextSize - 1] = 0;
  connection_.Password[ControllerConnection::kTextSize - 1] = 0;
  connection_.ConnectName[ControllerConnection::kTextSize - 1] = 0;
  connection_.SerialPort[ControllerConnection::kTextSize - 1] = 0;
  connection_.Text[ControllerConnection::kTextSize - 1] = 0;
  // Whatever mode the caller passed is replaced, since it follows from this controller's kind and
  // the new CloudConnect value.
  connection_.ConnectionMode = DerivedConnectionMode(kind_, connection_.CloudConnect);
  CommDefChanged(0);
}

void ControllerDefImpl::SetMqttSettings(const MqttSettings &settings) {
  // The struct is copied whole, then the last byte of each text is forced to zero, so a text that
  // fills all 64 bytes is cut to 63 characters and stays terminated.
  mqtt_ = settings;
  mqtt_.Broker[MqttSettings::kTextSize - 1] = 0;
  mqtt_.UserName[MqttSettings::kTextSize - 1] = 0;
  mqtt_.Password[MqttSettings::kTextSize - 1] = 0;
  mqtt_.BaseTopic[MqttSettings::kTextSize - 1] = 0;
  CommDefChanged(kChangeNetService);
}

// A compare-and-set: a caller holding an outdated stamp gets false and changes nothing. Passing -1
// skips the comparison, which the controller service uses to put a stored stamp back.
bool ControllerDefImpl::SetFirstStamp(int64_t expected, int64_t value) {
  if (expected != -1 && expected != stamps_.First())
    return false;
  stamps_.SetFirst(value);
  return true;
}

// ------------------------------------------------------------ comms

int32_t ControllerDefImpl::FindCommIndex(const char *name) {
  if (!name)
    return -1;
  // The comparison is case-sensitive, so "comm" and "Comm" are two different comms here, although
  // SortComms treats them as equal.
  for (size_t i = 0; i < comms_.size(); ++i)
    if (std::strcmp(comms_[i]->GetName(), name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t ControllerDefImpl::IndexOfComm(const CommDef *comm) {
  // Compares object identity, so a different comm with the same name is not found.
  for (size_t i = 0; i < comms_.size(); ++i)
    if (comms_[i].get() == comm)
      return static_cast<int32_t>(i);
  return -1;
}

CommDef *ControllerDefImpl::GetComm(int32_t index) {
  // Callers rely on a negative index being accepted here: they hand over the -1 of a failed search
  // without checking it.
  if (index < 0 || index >= CommCount())
    return nullptr;
  return comms_[static_cast<size_t>(index)].get();
}

int32_t ControllerDefImpl::InsertComm(const RefHolder<CommDef> &comm, int32_t position) {
  if (!comm)
    return -1;
  // The report goes out before the list changes, so a parent that counts the comms in the callback
  // gets the old number. A null comm has already returned -1 without a report.
  CommDefChanged(kChangeCommList);
  comm->SetParent(this);
  // A position outside the list appends.
  if (position < 0 || position > CommCount()) {
    comms_.push_back(comm);
    return CommCount() - 1;
  }
  // A position equal to the count also comes here and inserts at the end. With three comms,
  // position 3 inserts and returns 3, while position 4 was appended above and returned 3 as well.
  comms_.insert(comms_.begin() + position, comm);
  return position;
}

void ControllerDefImpl::RemoveComm(int32_t index) {
  if (index < 0 || index >= CommCount())
    return;
  // Reported while the comm is still in the list, in the same order as InsertComm.
  CommDefChanged(kChangeCommList);
  comms_.erase(comms_.begin() + index);
}

// Leaves the stamps alone and does not call the parent; NoteDefListChange is the one notice given.
// A null comm or an index out of range does nothing.
void ControllerDefImpl::ReplaceComm(const RefHolder<CommDef> &comm, int32_t index) {
  if (!comm || index < 0 || index >= CommCount())
    return;
  comm->SetParent(this);
  comms_[static_cast<size_t>(index)] = comm;
  NoteDefListChange();
}

void ControllerDefImpl::SyncComms(std::vector<RefHolder<CommDef>> &removed, ControllerDef &other) {
  // With A, B, C here and A, C, D in the other, B goes to removed, A and C stay in their order,
  // and D is not added. The caller's vector is appended to and not cleared, and its holders keep
  // the removed comms alive.
  std::vector<RefHolder<CommDef>> kept;
  for (const auto &comm : comms_) {
    if (other.FindCommIndex(comm->GetName()) == -1)
      removed.push_back(comm);
    else
      kept.push_back(comm);
  }
  comms_.swap(kept);
  NoteDefListChange();
  // The stamps then equal the other's, so comparing the two controllers by stamp shows no
  // difference. This comes last because it stands for the state after the removal.
  stamps_ = other.GetStamps();
}

void ControllerDefImpl::SortComms() {
  // Stable, so names that differ only in letter case keep their earlier order. Nothing is reported
  // or stamped.
  std::stable_sort(comms_.begin(), comms_.end(), [](const RefHolder<CommDef> &a, const RefHolder<CommDef> &b) {
    return strcasecmp(a->GetName(), b->GetName()) < 0;
  });
}

const char *ControllerDefImpl::NewCommName(int32_t kind) {
  // Kind 4 starts from "ServerGateway"; kinds such as -1 or 7 fall outside the table and start
  // from "comm".
  const bool known = kind >= 0 && kind < static_cast<int32_t>(std::size(kCommBaseNames));
  return MakeUniqueCommName(kCommBaseNames[known ? kind : 0]);
}

bool ControllerDefImpl::IsComPortFree(const char *name) {
  // The first comm is left out, so the port named in its settings does not block that port for
  // others.
  for (size_t i = 1; i < comms_.size(); ++i) {
    COMMPortDef *port = comms_[i]->GetPortSettings();
    // The kind is tested before GetSerial, so serial settings are read on serial ports alone. A
    // null name matches nothing and therefore counts as free.
    if (port && port->GetKind() == kPortSerial && name &&
        strcasecmp(port->GetSerial()->GetPortName(), name) == 0)
      return false;
  }
  return true;
}

// Fills the lowest gap: when the comms after the first use COM1 and COM3, the result is "COM2".
const char *ControllerDefImpl::NextFreeComPort() {
  // Each comm takes at most one port, so one of the first count + 1 is free.
  for (int32_t n = 1; n <= CommCount() + 1; ++n) {
    FormatText(comPort_, kControllerTextSize, "COM%d", n);
    if (IsComPortFree(comPort_))
      break;
  }
  return comPort_;
}

const char *ControllerDefImpl::MakeUniqueCommName(const char *base) {
  // Copying base first lets a caller pass the result of an earlier call, which points into
  // uniqueName_ and would otherwise be overwritten. The cut at 255 characters keeps the candidate
  // within that buffer.
  std::string candidate = std::string(base ? base : "").substr(0, kControllerTextSize - 1);
  // The base name itself is the first of the 100 candidates tested, so at most 99 numbered
  // successors are tried.
  for (int i = 0; i < kUniqueNameTries; ++i) {
    if (IsCommNameFree(candidate.c_str())) {
      SafeStrCopy(uniqueName_, candidate.c_str(), kControllerTextSize);
      return uniqueName_;
    }
    candidate = NextNumberedName(candidate.c_str());
  }
  SafeStrCopy(uniqueName_, "----", kControllerTextSize);
  return uniqueName_;
}

// ------------------------------------------------------------ references

void ControllerDefImpl::UpdateRefs(const Cord &from, const Cord &to) {
  // The level of the new address decides how much of an entry may change: the comm name from the
  // comm level on, the device address from the device level on, the block name at the block level.
  const int32_t level = to.GetLevel();
  if (level >= kDefComm) {
    bool changed = false;
    for (Cord &entry : recorded_) {
      if (std::strcmp(entry.GetCommName(), from.GetCommName()) != 0)
        continue;
      // Both matches are worked out before the entry is altered; afterwards it would already carry
      // parts of the new address and the test against the old one would fail.
      const bool sameDevice = entry.GetDevAddr() == from.GetDevAddr();
      const bool sameBlock = sameDevice && std::strcmp(entry.GetBlockName(), from.GetBlockName()) == 0;
      // Kept to tell a real change from a rewrite with equal values. Moving device 5 to 9 on the
      // same comm alters an entry at 5, while an entry at 6 comes out as it was.
      const Cord before = entry;
      entry.SetCommName(to.GetCommName());
      if (level >= kDefDevice && sameDevice)
        entry.SetDevAddr(to.GetDevAddr());
      if (level >= kDefBlock && sameBlock)
        entry.SetBlockName(to.GetBlockName());
      changed = changed || std::strcmp(before.GetCommName(), entry.GetCommName()) != 0 ||
                before.GetDevAddr() != entry.GetDevAddr() ||
                std::strcmp(before.GetBlockName(), entry.GetBlockName()) != 0;
    }
    // A move that leaves the recorded points as they were must not renew the stamp, or the list
    // would look edited.
    if (changed) {
      histSettingsChanged_ = 1;
      recordedListStamp_ = DefStampNow();
    }
  }
  // The comms get the move whatever its level, also when no recorded point was affected.
  for (const auto &comm : comms_)
    comm->UpdateRefs(from, to);
}

DeviceDef *ControllerDefImpl::DeviceOf(const Cord &entry) {
  const int32_t index = FindCommIndex(entry.GetCommName());
  CommDef *comm = GetComm(index);
  // FindCommIndex gives -1 for an unknown comm name and GetComm null for that, so an entry whose
  // comm is gone has no device.
  if (!comm)
    return nullptr;
  return index == 0 ? comm->GetDevice(0) : comm->GetDevice(comm->FindDeviceIndex(entry.GetDevAddr()));
}

// An entry is dropped when its comm, device or block does not exist. The others keep their order,
// and duplicates stay.
CordList ControllerDefImpl::Resolved(const CordList &points) {
  CordList kept;
  for (const Cord &entry : points) {
    DeviceDef *device = DeviceOf(entry);
    if (device && device->FindBlockIndex(entry.GetBlockName()) >= 0)
      kept.push_back(entry);
  }
  return kept;
}

void ControllerDefImpl::SetRecordedPoints(const CordList &points) {
  recorded_.clear();
  // Renewed even when the new list equals the old one. Read depends on its own later step to put
  // the stored stamp back.
  recordedListStamp_ = DefStampNow();
  recorded_ = Resolved(points);
  CommDefChanged(0);
}

void ControllerDefImpl::SetPublishedPoints(const CordList &points, bool report) {
  // Resolving needs the comms and devices to be in place, so a list given before they are inserted
  // would come out empty.
  published_ = Resolved(points);
  if (report)
    CommDefChanged(kChangeNetService);
}

// Counts the points of a device once for itself and once more for each device on the same comm
// that depends on it. With 3 recorded points on device 5 and one device depending on it, the total
// is 3 + 3 = 6.
int32_t ControllerDefImpl::CountRecordedPoints() {
  CordList devices;
  for (const Cord &entry : recorded_) {
    const Cord device = Cord::Truncate(entry, kDefDevice);
    if (std::none_of(devices.begin(), devices.end(), [&](const Cord &d) { return d.Equals(device); }))
      devices.push_back(device);
  }
  // A separate copy, because the loop below runs over devices and appending to that list would
  // invalidate its iterators.
  CordList extended = devices;
  for (const Cord &device : devices) {
    CommDef *comm = FindComm(device.GetCommName());
    if (!comm)
      continue;
    for (int32_t i = 0; i < comm->DeviceCount(); ++i)
      if (DeviceDef *other = comm->GetDevice(i); other && other->DependsOnDevice(device.GetDevAddr()))
        extended.push_back(device);
  }
  int32_t total = 0;
  // A device listed twice in extended is counted twice here, which is how the dependent devices
  // enter the total.
  for (const Cord &device : extended)
    total += static_cast<int32_t>(std::count_if(recorded_.begin(), recorded_.end(), [&](const Cord &entry) {
      return Cord::Truncate(entry, kDefDevice).Equals(device);
    }));
  return total;
}

// Gives the recorded points for records older than 5009, which stored no such list. Devices that
// are copies are skipped, so their blocks are not recorded a second time.
CordList ControllerDefImpl::AllBlockCords() {
  CordList all;
  for (const auto &comm : comms_)
    for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
      DeviceDef *device = comm->GetDevice(d);
      if (!device || device->IsCopy())
        continue;
      for (int32_t b = 0; b < device->BlockCount(kAllBlocksMask); ++b) {
        Cord cord;
        device->GetBlockCord(cord, b);
        all.push_back(cord);
      }
    }
  return all;
}

void ControllerDefImpl::RelinkOldInternalReads() {
  DeviceDef *internal = GetInternalDevice();
  if (!internal)
    return;
  // The first comm is passed over because it holds the internal device, the target of these reads.
  for (size_t c = 1; c < comms_.size(); ++c) {
    CommDef &comm = *comms_[c];
    for (int32_t d = 0; d < comm.DeviceCount(); ++d) {
      DeviceDef *device = comm.GetDevice(d);
      if (!device)
        continue;
      for (int32_t b = 0; b < device->BlockCount(kAllBlocksMask); ++b) {
        // The holder keeps the block alive while the plain pointer from the cast below is in use.
        RefHolder<FncBlkDef> block = device->GetBlock(b);
        auto *rv = dynamic_cast<RVFncBlkDef *>(block.get());
        if (!rv || !(rv->TypeFlags() & kBlkRemote) || rv->Source.DevAddr != internal->GetAddress())
          continue;
        // The target is looked up by name on the internal device. When no block has that name the
        // old FuncCode stays. The mask keeps the low 16 bits, so the stored value lies between 0
        // and 65535.
        if (RefHolder<FncBlkDef> target = internal->FindBlock(rv->Source.Name.Text()))
          rv->Source.FuncCode = static_cast<int32_t>(Fold16(target->BlockId) & 0xFFFF);
      }
    }
  }
}

// ------------------------------------------------------------ record

void ControllerDefImpl::Write(pStreamW &parent, bool withDevices) {
  // Record 3000 goes first, since the reading constructor's base class consumes it before record
  // 3003.
  QNDef::Write(parent);
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  // Second stamp before first, the reverse of the DefStamps constructor's arguments; Read takes
  // them in the same order. All fields here are read back by position, so their order is part of
  // the format, and a new one belongs at the end with a higher record version and a version test
  // in Read.
  record.PutInt64(stamps_.Second());
  record.PutInt64(stamps_.First());
  WriteRawText(record, DefName(), kControllerTextSize);
  record.Write(connection_.Host, kControllerTextSize);
  record.PutInt32(connection_.Port);
  record.Write(connection_.Password, kControllerTextSize);
  record.PutByte(connection_.CloudConnect);
  record.Write(reservedA_.data(), kReservedASize);
  record.Write(reservedC_, kReservedBSize);
  record.Write(reservedB_, kReservedBSize);
  record.PutInt32(reservedD_);
  record.PutByte(GetFlag());
  record.PutInt32(kind_);
  // Read trusts this number for its loop, so it has to match the number of comm records that
  // follow.
  record.PutInt32(CommCount());
  for (const auto &comm : comms_)
    comm->Write(record, withDevices);
  record.Write(connection_.ConnectName, kControllerTextSize);
  record.PutInt32(cloudHistRate_);
  record.PutByte(cloudHistOption_);
  record.PutString(cloudHistName_);
  record.PutString(cloudHistAccount_);
  record.PutInt32(cloudHistRateMode_);
  WritePointList(record, recorded_);
  record.PutInt64(recordedListStamp_);
  record.PutInt32(cloudHistPlan_);
  record.PutFloat(recordingCost_);
  WritePointList(record, published_);
  record.PutString(mqtt_.Broker);
  record.PutString(mqtt_.UserName);
  record.PutString(mqtt_.Password);
  record.PutString(mqtt_.BaseTopic);
  record.PutInt32(mqtt_.Port);
  // Stored this far back, away from the other connection fields, because the record grew at its
  // end: Read expects these bytes from version 5016 on.
  for (uint8_t option : connection_.Options)
    record.PutByte(option);
  record.PutString(connection_.SerialPort);
  record.PutByte(connection_.Option);
  record.PutString(connection_.Text);
}

void ControllerDefImpl::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  const auto version = static_cast<int32_t>(record.Version());
  storedVersion_ = version;
  // Starts from the stamps the constructor set, so those values remain when the record is too
  // short to supply its own.
  int64_t second = stamps_.Second();
  int64_t first = stamps_.First();
  record.GetInt64(&second);
  record.GetInt64(&first);
  stamps_ = DefStamps(first, second);
  char name[kControllerTextSize];
  if (record.Read(name, kControllerTextSize)) {
    name[kControllerTextSize - 1] = 0;
    // The base version again, so that loading a name is not reported and does not move the stamps
    // just read.
    QNDef::SetName(name);
  }
  ReadRawText(record, connection_.Host, kControllerTextSize);
  record.GetInt32(&connection_.Port);
  ReadRawText(record, connection_.Password, kControllerTextSize);
  if (version >= 5001)
    record.GetByte(&connection_.CloudConnect);
  // The order A, C, B is that of Write; the three blocks can be told apart by position alone.
  record.Read(reservedA_.data(), kReservedASize);
  record.Read(reservedC_, kReservedBSize);
  record.Read(reservedB_, kReservedBSize);
  record.GetInt32(&reservedD_);
  uint8_t flag = GetFlag();
  record.GetByte(&flag);
  SetFlag(flag);
  // Must be known before the connection mode is derived further down, as the mode depends on the
  // kind.
  record.GetInt32(&kind_);

  // The old default controller kept no internal comm in its record.
  if (version < 5002 && std::strcmp(GetName(), kDefaultControllerName) == 0)
    AddInternalComm(kModelNetDevPC, kNetDevAddress);

  // Inserting the stored comms must leave the stored stamps as they are.
  const DefStamps saved = stamps_;
  int32_t count = 0;
  // Taken before the count is read, so a damage report points at the count itself and not behind
  // it.
  const int32_t countAt = record.Offset();
  record.GetInt32(&count);
  if (count < 0 || count > record.Remaining() / kMinCommBytes) {
    record.ReportDamage(RecordDamage::BadCount, countAt);
    count = 0; // a count the bytes cannot hold: the comm list is damaged
  }
  // Counts the comm records consumed, including one that yields no comm, so a comm that could not
  // be built does not by itself report a bad count.
  int32_t read = 0;
  for (; read < count && record.Remaining() > 0; ++read) {
    RefHolder<CommDef> comm(ReadCommDef(record));
    if (comm)
      InsertComm(comm, -1);
  }
  // Reached with fewer comms than announced when the bytes ran out early. The comms read so far
  // are kept.
  if (read < count)
    record.ReportDamage(RecordDamage::BadCount, countAt);

  if (version >= 5003)
    ReadRawText(record, connection_.ConnectName, kControllerTextSize);
  // Not stored in the record, so it is derived here, after the kind and CloudConnect have been
  // read.
  connection_.ConnectionMode = DerivedConnectionMode(kind_, connection_.CloudConnect);
  cloudHistRate_ = kOldCloudHistRate;
  if (version >= 5004) {
    record.GetInt32(&cloudHistRate_);
    record.GetByte(&cloudHistOption_);
  }
  if (version >= 5006) {
    record.GetString(cloudHistName_, kControllerTextSize);
    record.GetString(cloudHistAccount_, kControllerTextSize);
  }
  if (version >= 5007)
    record.GetInt32(&cloudHistRateMode_);
  if (version >= 5009) {
    // Has to follow the comm loop, because entries that name no existing block are dropped. It
    // also renews the list stamp, which the next step replaces with the stored one.
    SetRecordedPoints(ReadPointList(record));
    record.GetInt64(&recordedListStamp_);
  }
  if (version >= 5011) {
    record.GetInt32(&cloudHistPlan_);
    record.GetFloat(&recordingCost_);
  }
  // Undoes the stamp changes made by inserting the comms and setting the recorded points. It
  // stands before the next step so that the new stamp for older records survives. An internal comm
  // added for a record below 5002 came before the copy was taken, so its stamp change stays too.
  stamps_ = saved;
  if (version < 5005)
    CommDefChanged(kChangeCommList);
  if (version < 5012)
    RelinkOldInternalReads();
  // Assigned without resolving, since these addresses were just taken from the blocks themselves.
  // The comms must already be read.
  if (version < 5009)
    recorded_ = AllBlockCords();
  if (version >= 5014) {
    // False keeps the load quiet: a report would change the stamps restored above.
    SetPublishedPoints(ReadPointList(record), false);
    record.GetString(mqtt_.Broker, MqttSettings::kTextSize);
    record.GetString(mqtt_.UserName, MqttSettings::kTextSize);
    record.GetString(mqtt_.Password, MqttSettings::kTextSize);
    record.GetString(mqtt_.BaseTopic, MqttSettings::kTextSize);
    record.GetInt32(&mqtt_.Port);
  }
  if (version >= 5016)
    for (uint8_t &option : connection_.Options)
      record.GetByte(&option);
  if (version >= 5017)
    record.GetString(connection_.SerialPort, ControllerConnection::kTextSize);
  if (version >= 5018) {
    record.GetByte(&connection_.Option);
    record.GetString(connection_.Text, ControllerConnection::kTextSize);
  }
  record.ReportTrailingBytes(kRecordVersion);
  // What was just loaded counts as changed history settings until a caller clears the flag.
  histSettingsChanged_ = 1;
  Log().RMsg("Version %d", version);
  Log().RMsg("_cloudhist_nameDEF %s", cloudHistName_);
  Log().RMsg("_cloudhist_accnameDEF %s", cloudHistAccount_);
}

// ------------------------------------------------------------ controller service

// A device and the controller it carries refer to each other: the
// controller's first comm holds the device, the device names the controller.
// The service holds such controllers until their device is held by nothing
// but the controller itself.
class ControllerService final : public DeviceControllerIntf {
public:
  ControllerDef *ReadController(pStreamReader &parent) override {
    RefHolder<ControllerDef> controller = ReadControllerDef(parent);
    // The device is not known yet, so its slot stays empty until InsertDevice fills it. The entry
    // owns the controller, which keeps the returned plain pointer valid.
    carried_.push_back({controller, {}});
    return controller.get();
  }
  // Written without devices: the device that carries the controller sits in the controller's first
  // comm and is put back by InsertDevice after reading.
  void WriteController(pStreamW &parent, ControllerDef &controller) override { controller.Write(parent, false); }
  const char *ControllerName(ControllerDef &controller) override { return controller.GetName(); }
  void InsertDevice(ControllerDef &controller, const RefHolder<DeviceDef> &device) override {
    CommDef *first = controller.GetFirstComm();
    if (!first) {
      // For a controller that has no comms. The list takes a holder of the new comm, so the plain
      // pointer stays valid after the local holder is gone.
      RefHolder<CommDef> comm(CreateCommDef(kPortSerial, true, kInternalCommName));
      controller.InsertComm(comm, -1);
      first = comm.get();
    }
    // The device comes back to the controller it was stored with: the
    // stored stamps stay as they were.
    const DefStamps controllerStamps = controller.GetStamps();
    const DefStamps commStamps = first->GetStamps();
    first->InsertDevice(device, -1);
    // Passing -1 sets the stamp unconditionally. Of the two objects, the controller's first stamp
    // and the comm's second stamp are put back.
    controller.SetFirstStamp(-1, controllerStamps.First());
    first->SetSecondStamp(-1, commStamps.Second());
    for (auto &entry : carried_)
      if (entry.controller.get() == &controller && !entry.device) {
        // Completes the entry ReadController made. From here on IsUnused weighs the holders of the
        // device as well.
        entry.device = device;
        return;
      }
  }
  RefHolder<DeviceDef> CreateDeviceWithController(int32_t model, bool builtIn, const char *name,
                                                  int32_t address) override {
    return ::CreateDeviceWithController(model, builtIn, name, address);
  }

  void Keep(const RefHolder<ControllerDef> &controller, const RefHolder<DeviceDef> &device) {
    carried_.push_back({controller, device});
  }

  // Matches by object identity; an empty holder means the service keeps no such controller.
  RefHolder<ControllerDef> HolderOf(const ControllerDef *controller) {
    for (const auto &entry : carried_)
      if (entry.controller.get() == controller)
        return entry.controller;
    return {};
  }

  void ReleaseUnused() {
    // Releasing one controller may free devices that carry others: repeat
    // until nothing more goes.
    for (bool dropped = true; dropped;) {
      dropped = false;
      // The index moves on only when an entry stays, because erasing shifts the next entry into
      // the same place.
      for (size_t i = 0; i < carried_.size();) {
        if (IsUnused(carried_[i])) {
          // Moved out first, so the entry has left the list before its controller and device are
          // let go at the end of this block.
          Entry gone = std::move(carried_[i]);
          carried_.erase(carried_.begin() + static_cast<std::ptrdiff_t>(i));
          // Cuts the link to the owner, so nothing the controller reports while it is taken down
          // reaches the former parent.
          gone.controller->SetParent(nullptr);
          dropped = true;
        } else {
          ++i;
        }
      }
    }
  }

private:
  struct Entry {
    RefHolder<ControllerDef> controller;
    RefHolder<DeviceDef> device;
  };

  // Compares holder counts with those the pair accounts for itself. The device may have 2, one in
  // the entry and one in the controller's first comm, and the controller 1, in the entry. A third
  // holder of the device, such as a project comm, keeps the pair.
  static bool IsUnused(const Entry &entry) {
    // Before its device arrives the controller stands alone, and being held by the entry alone is
    // enough to let it go.
    if (!entry.device)
      return entry.controller.useCount() == 1;
    CommDef *first = entry.controller->GetFirstComm();
    const int32_t inside = first && first->IndexOfDevice(entry.device.get()) >= 0 ? 1 : 0;
    return entry.device.useCount() <= 1 + inside && entry.controller.useCount() == 1;
  }

  std::vector<Entry> carried_;
};

ControllerService &Service() {
  // Never destroyed: a project held in a global may release its controllers
  // through it at exit.
  static auto *service = new ControllerService;
  return *service;
}

} // namespace

// ---------------------------------------------------------------- point lists

void WritePointList(pStreamW &parent, const CordList &points) {
  // The distinct devices, in the order in which they first appear in points.
  CordList devices;
  for (const Cord &entry : points) {
    const Cord device = Cord::Truncate(entry, kDefDevice);
    if (std::none_of(devices.begin(), devices.end(), [&](const Cord &d) { return d.Equals(device); }))
      devices.push_back(device);
  }
  pStreamWChild record(parent, ControllerDef::kPointListRecordType, ControllerDef::kPointListRecordVersion);
  record.PutInt32(static_cast<int32_t>(devices.size()));
  for (const Cord &device : devices) {
    device.Write(record);
    // These pointers lead into the entries of points, which stays unchanged while the group is
    // written.
    std::vector<const char *> names;
    // Grouping can reorder a mixed list: points A1, B1, A2 are written as A with 1 and 2, then B
    // with 1, and read back as A1, A2, B1.
    for (const Cord &entry : points)
      if (Cord::Truncate(entry, kDefDevice).Equals(device))
        names.push_back(entry.GetBlockName());
    record.PutInt32(static_cast<int32_t>(names.size()));
    for (const char *name : names)
      record.PutString(name);
  }
}

CordList ReadPointList(pStreamReader &parent) {
  CordList points;
  pStreamReader record(&parent);
  int32_t groups = 0;
  record.GetInt32(&groups);
  // A group count that the remaining bytes cannot hold gives an empty list, before a single group
  // is read.
  if (groups < 0 || groups > record.Remaining() / kMinGroupBytes)
    return points;
  for (int32_t g = 0; g < groups; ++g) {
    Cord device;
    device.Read(record);
    int32_t names = 0;
    // A bad name count ends the reading, and the points collected up to here are returned.
    if (!record.GetInt32(&names) || names < 0 || names > record.Remaining() / kMinStringBytes)
      break;
    for (int32_t n = 0; n < names; ++n) {
      char name[kControllerTextSize] = {};
      if (!record.GetString(name, kControllerTextSize))
        break;
      Cord entry = device;
      // The stored address stops at the device level, so each entry is raised to the block level
      // before it gets its block name.
      entry.SetLevel(kDefBlock);
      entry.SetBlockName(name);
      points.push_back(entry);
    }
  }
  return points;
}

// ---------------------------------------------------------------- QNDef part

void ControllerDef::SetName(const char *name) {
  // The name is stored before the report, so a listener that asks for it gets the new one. The
  // constructor and Read use the base version to avoid this report.
  QNDef::SetName(name);
  CommDefChanged(kChangeDefinition);
}

// ---------------------------------------------------------------- factories

void InstallControllerDefServices() { SetDeviceControllerIntf(&Service()); }

void ReleaseUnusedOwnerControllers() {
  Service().ReleaseUnused();
  // Given on each call, also when no controller was dropped.
  NoteDefListChange();
}

RefHolder<ControllerDef> GetOwnerControllerHolder(DeviceDef &device) {
  return Service().HolderOf(device.GetOwnerController());
}

RefHolder<ControllerDef> CreateControllerDef(int32_t kind, bool builtIn, const char *name) {
  InstallControllerDefServices();
  auto *controller = new ControllerDefImpl(kind, builtIn, name);
  // Takes ownership before the comm and device are added.
  RefHolder<ControllerDef> holder(controller);
  const int32_t model = kind == kControllerESP ? kModelSaberE : kModelNetDevPC;
  controller->AddInternalComm(model, kind == kControllerHosted ? kHostedNetDevAddress : kNetDevAddress);
  return holder;
}

RefHolder<DeviceDef> CreateDeviceWithController(int32_t model, bool builtIn, const char *name, int32_t address) {
  InstallControllerDefServices();
  auto *controller = new ControllerDefImpl(kControllerESP, builtIn, name);
  RefHolder<ControllerDef> holder(controller);
  // A changed copy goes back through SetConnection, which also derives the mode: kind 2 without
  // the cloud gives 2.
  ControllerConnection connection = controller->GetConnection();
  connection.Port = kEspConnectionPort;
  controller->SetConnection(connection);
  RefHolder<CommDef> internal(CreateCommDef(kPortSerial, true, kInternalCommName));
  // Inserted into a still empty list, so the internal comm takes position 0, where
  // GetInternalDevice and the controller service expect it.
  controller->InsertComm(internal, -1);
  RefHolder<DeviceDef> device =
      CreateDeviceDefForController(model, controller, address, static_cast<uint8_t>(builtIn ? 0 : 1));
  // This one model starts with four extra blocks; devices of the other models stay as
  // CreateDeviceDefForController made them.
  if (model == kModelMarloE) {
    auto *tint = new AIFncBlkDef("Tint", -20, 257);
    tint->Register = 101;
    tint->Format.SetUnits("oC");
    device->AddBlock(RefHolder<FncBlkDef>(tint));
    device->AddBlock(RefHolder<FncBlkDef>(new DIFncBlkDef("MPB", -31)));
    device->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("PCL", -19, 264)));
    auto *hum = new AIFncBlkDef("Hum", -112, 8);
    hum->Format.SetUnits("%");
    hum->Format.SetFormatIndex(0);
    device->AddBlock(RefHolder<FncBlkDef>(hum));
  }
  // Makes the device the internal device of its own controller, closing the circle of references
  // that ReleaseUnused later resolves.
  internal->InsertDevice(device, -1);
  if (!builtIn)
    controller->InsertComm(RefHolder<CommDef>(CreateCommDef(kPortSerial, false, "comm")), -1);
  // The service has to keep a holder, because the caller gets the device alone and the local
  // holder of the controller ends here, while the device still refers to that controller.
  Service().Keep(holder, device);
  return device;
}

RefHolder<ControllerDef> ReadControllerDef(pStreamReader &parent) {
  // Installed before reading, as the devices in the record may carry controllers that are read
  // through this service.
  InstallControllerDefServices();
  return RefHolder<ControllerDef>(new ControllerDefImpl(parent));
}

RefHolder<ControllerDef> ControllerDefClone(ControllerDef &controller) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), 0, ControllerDef::kRecordVersion);
    // True stores the devices as well, which a full copy needs.
    controller.Write(top, true);
  }
  pStreamReader top(stream->AsBlob());
  // The copy has no parent and is not simulating, since neither is stored. Its history settings
  // count as changed, as after any read, and recorded or published points that name no existing
  // block are dropped.
  RefHolder<ControllerDef> copy = ReadControllerDef(top);
  if (copy)
    CarrySimNVKeys(controller, *copy);
  return copy;
}
