// CommDefImpl: the comm definition, its record 3002 and its factories.
#include "project/CommDef.h"
#include "project/CordIndex.h"

#include "base/MsgBase.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "project/DeviceModels.h"
#include "project/SimNVKeys.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr int kCommTextSize = 256;
// FindDeviceIndexByName cuts the name it looks for to this many characters before comparing; the
// devices' own names are compared at full length.
constexpr size_t kDeviceNameCompareSize = 264;
constexpr int32_t kLowestAddress = 1;
constexpr int32_t kHighestAddress = 254;
// As the expected value in SetSecondStamp, this skips the comparison and sets the stamp
// unconditionally.
constexpr int64_t kAnyStamp = -1;
constexpr int32_t kMarlo6Model = 19;
constexpr int32_t kMarloEModel = 31;

/// The stored bytes of a settings object, to tell whether two differ.
std::string StoredBytes(COMMPortDef &settings) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  if (!stream)
    return {};
  {
    // The inner block ends the writer's life before the stream's bytes are taken below.
    pStreamWriter top(stream.get(), 0, 0);
    settings.Write(top);
  }
  return {reinterpret_cast<const char *>(stream->Data()), static_cast<size_t>(stream->Size())};
}

/// The type of the parent's next nested record without consuming it; 0 when none.
uint32_t PeekNestedType(const pStreamReader &record) {
  // Decoding needs a whole header. The 0 returned for a shorter rest differs from record type
  // 5000, so the loop in Read does not take it for the port settings.
  if (record.Remaining() < kRecordHeaderSize)
    return 0;
  return pStreamHeader::Decode(record.Next()).type;
}

// Changes funnel through DeviceDefChanged, which tells the controller, then the other devices,
// then updates the stamps. ReplaceDevice and the two sorts change the list without going through
// it, so a caller that needs a report must make its own.
class CommDefImpl final : public CommDef, public MsgBase {
public:
  CommDefImpl(int32_t kind, bool builtIn, const char *name);
  explicit CommDefImpl(pStreamReader &parent);
  ~CommDefImpl() override = default;
  CommDefImpl(const CommDefImpl &) = delete;
  CommDefImpl &operator=(const CommDefImpl &) = delete;

  // DeviceDefParent
  void DeviceDefChanged(int32_t flags, int32_t address, const char *name) override;
  void GetDeviceCord(Cord &out, DeviceDef *device, const DefStamps &stamps) override;
  void CollectReadRefs(DeviceNameRefSet &set) override {
    for (const auto &d : devices_)
      d->CollectReadRefs(set);
  }
  void CollectRegisterRefs(DeviceRegisterRefSet &set) override {
    for (const auto &d : devices_)
      d->CollectRegisterRefs(set);
  }
  // An unknown address gives index -1, which GetDevice turns into null.
  DeviceDef *FindDevice(int32_t address) override { return GetDevice(FindDeviceIndex(address)); }
  NameList *GetCommNames() override { return parent_ ? parent_->GetCommNames() : nullptr; }
  DeviceDef *GetInternalDevice() override { return parent_ ? parent_->GetInternalDevice() : nullptr; }
  ControllerDef *GetController() override { return parent_ ? parent_->GetController() : nullptr; }
  void DeviceAddressChanged(int32_t oldAddress, int32_t newAddress) override {
    for (const auto &d : devices_)
      d->OnDeviceAddressChanged(oldAddress, newAddress);
  }

  // COMMPortDefParent
  void PortSettingsChanged() override { DeviceDefChanged(kChangePortSettings, -1, nullptr); }

  // CommDef
  int64_t SumDeviceStamps() override;
  // Tests the user's own settings rather than GetPortSettings, so a comm set to the simulated link
  // answers 2 even without a controller.
  int32_t GetPortMode() override {
    return port_->GetKind() == kPortSimulated || IsSimulating() ? 2 : 0;
  }
  void SyncStamps(CommDef *other) override;
  void SyncDevices(DeviceDefList &removed, CommDef *other) override;
  DefStamps GetStamps() const override { return stamps_; }
  const char *CordText(const Cord &cord) override;
  void Write(pStreamW &parent, bool withDevices) override;
  void SetParent(CommDefParent *parent) override { parent_ = parent; }
  void CollectInternalRefs(DeviceInternalRefSet &set) override {
    for (const auto &d : devices_)
      d->CollectInternalRefs(set);
  }
  int32_t DeviceCount() override { return static_cast<int32_t>(devices_.size()); }
  int32_t InsertDevice(const RefHolder<DeviceDef> &device, int32_t position) override;
  void ReplaceDevice(const RefHolder<DeviceDef> &device, int32_t index) override;
  void RemoveDevice(int32_t index) override;
  DeviceDef *GetDevice(int32_t index) override { return InRange(index) ? devices_[Slot(index)].get() : nullptr; }
  int32_t IndexOfDevice(const DeviceDef *device) override;
  int32_t FindDeviceIndex(int32_t address) override;
  int32_t FindDeviceIndexByName(const char *name) override;
  void CollectSimilarDevices(DeviceDefList &out, DeviceDef *device, bool sameModel) override;
  void SortByAddress() override;
  void SortByName() override;
  bool SetSecondStamp(int64_t expected, int64_t value) override;
  // Both objects report to this comm, and the answer switches as the controller starts or stops
  // simulating, so a pointer kept across that switch may belong to the settings no longer in use.
  COMMPortDef *GetPortSettings() override {
    return parent_ && parent_->IsSimulating() ? simulation_.get() : port_.get();
  }
  void SetPortSettings(COMMPortDef *settings) override;
  bool IsAddressFree(int32_t address) override { return FindDeviceIndex(address) == -1; }
  int32_t NextFreeAddress(int32_t start) override;
  void UpdateRefs(const Cord &from, const Cord &to) override;
  bool IsSimulating() override { return parent_ && parent_->IsSimulating(); }
  bool NeedsKindTags() override;
  int32_t CountDependents(int32_t address) override;
  void GetCommCord(Cord &out) override;
  RefHolder<DeviceDef> GetDeviceHolder(int32_t index) override {
    return InRange(index) ? devices_[Slot(index)] : RefHolder<DeviceDef>();
  }

  /// The user's settings, whether or not the controller simulates.
  COMMPortDef *UserPortSettings() { return port_.get(); }

private:
  bool InRange(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < devices_.size(); }
  static size_t Slot(int32_t index) { return static_cast<size_t>(index); }
  void Read(pStreamReader &parent);
  void MakeSimulationSettings();

  // Not owned. Null until SetParent, so each use has to test it first.
  CommDefParent *parent_ = nullptr;
  DefStamps stamps_;
  // Backs the pointer CordText returns; the next call overwrites it.
  char text_[kCommTextSize] = {};
  DeviceDefList devices_;
  RefHolder<COMMPortDef> port_;
  // Rebuilt by both constructors and never written to the record, so changes made to it are not
  // stored with the comm.
  RefHolder<COMMPortDef> simulation_;
  /// Addresses whose change is being passed to the other devices: a device
  /// that depends on one of them is not asked again, so devices that depend
  /// on each other (or a mirror of itself) cannot report in a circle.
  std::vector<int32_t> reporting_;
};

/// The user's settings of a comm; other implementations answer GetPortSettings.
COMMPortDef *UserPortSettingsOf(CommDef &comm) {
  // While the other comm's controller simulates, its GetPortSettings would hand out the
  // simulated-link settings; going to the implementation gets the ones the user entered.
  auto *impl = dynamic_cast<CommDefImpl *>(&comm);
  return impl ? impl->UserPortSettings() : comm.GetPortSettings();
}

CommDefImpl::CommDefImpl(int32_t kind, bool builtIn, const char *name)
    : CommDef(static_cast<uint8_t>(builtIn ? 1 : 0)), MsgBase("CommDefImpl") {
  QNDef::SetName(name);
  port_ = CreateCommPortDef(kind, this);
  MakeSimulationSettings();
}

// The base constructor has to consume its record first, so that Read finds record 3002 next; this
// mirrors the order in Write.
CommDefImpl::CommDefImpl(pStreamReader &parent) : CommDef(parent), MsgBase("CommDefImpl") { Read(parent); }

void CommDefImpl::MakeSimulationSettings() {
  // The copy is empty when no memory stream can be made; the fresh object then serves directly.
  RefHolder<COMMPortDef> fresh = CreateCommPortDef(kPortSimulated, this);
  simulation_ = CopyCommPortDef(fresh.get(), this);
  if (!simulation_)
    simulation_ = fresh;
}

void CommDefImpl::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  // Version 107 gives false and 108 gives true. The flag has to match how Write stored the
  // devices, since it decides whether a kind tag is expected before each one.
  const bool withKindTags = record.Version() > kRecordVersion;
  // The fixed fields in order; a record cut short stops at the first field
  // it lacks, and what follows keeps its value.
  int64_t first = 0;
  int64_t second = 0;
  // One byte longer than the stored field and zeroed, so a field filled to all 256 bytes still
  // ends in a zero.
  char name[kCommTextSize + 1] = {};
  uint8_t flag = GetFlag();
  int32_t count = 0;
  if (record.GetInt64(&first) && record.GetInt64(&second)) {
    stamps_ = DefStamps(first, second);
    if (record.Read(name, kCommTextSize) == kCommTextSize) {
      QNDef::SetName(name);
      if (record.GetByte(&flag)) {
        SetFlag(flag);
        record.GetInt32(&count);
      }
    }
  }
  // Every entry takes at least one record header, so a count larger than the
  // body could hold ends with the body; the port settings record ends the
  // list whatever the count says.
  const int32_t countAt = record.Offset() - 4;
  int32_t read = 0;
  // Counts entries passed, including those that yield no device. With a count of 5 but three
  // devices before the port settings, the loop stops at read = 3 and the count is reported as bad
  // below.
  for (; read < count && record.Remaining() > 0; ++read) {
    if (PeekNestedType(record) == COMMPortDef::kRecordType)
      break;
    // An entry that leaves the offset where it was would be tried again at the same place until
    // the count ran out, so the loop stops there.
    const int32_t before = record.Offset();
    RefHolder<DeviceDef> device = ReadDeviceDef(record, withKindTags);
    if (device) {
      // The device is added directly instead of through InsertDevice, whose change report would
      // replace the stamps just read.
      device->SetParent(this);
      devices_.push_back(device);
    }
    if (record.Offset() == before)
      break;
  }
  // A negative count never enters the loop, so it needs its own test. The damage is placed at the
  // count field, not where reading stopped.
  if (count < 0 || read < count)
    record.ReportDamage(RecordDamage::BadCount, countAt);
  RMsg("CreateCOMMPort( %s", GetName());
  // ReadCommPortDef takes the next nested record without checking its type, which is why the
  // device loop must stop in front of the settings record.
  port_ = ReadCommPortDef(record, this);
  MakeSimulationSettings();
  record.ReportTrailingBytes(kRecordVersion);
  record.ReportTrailingBytes(kRecordVersionKindTags);
}

// An address of -1, as port settings changes pass, skips the devices and just informs the
// controller and updates the stamps. With devices 2 and 5 depending on each other, a change of 5
// makes 2 report; while that report runs, 5 is still in reporting_ and is not asked again.
void CommDefImpl::DeviceDefChanged(int32_t flags, int32_t address, const char *name) {
  if (parent_) {
    // References in the other comms are bound again before the controller hears of the change, so
    // whatever it does in response finds them current. A null name re-binds every point.
    if (strcasecmp(GetName(), kInternalCommName) == 0 && (flags & kChangeInternalDeviceMask))
      parent_->RelinkInternalRefs(name);
    parent_->CommDefChanged(flags);
  }
  if (address >= 0 && std::find(reporting_.begin(), reporting_.end(), address) == reporting_.end()) {
    reporting_.push_back(address);
    const DeviceDefList devices = devices_; // a report may change the list
    // Every device at another address is told first; the dependents report their own change in a
    // second pass, after all have been told.
    for (const auto &d : devices)
      if (d->GetAddress() != address)
        d->OnDeviceChanged(flags, address);
    for (const auto &d : devices)
      if (d->DependsOnDevice(address) &&
          std::find(reporting_.begin(), reporting_.end(), d->GetAddress()) == reporting_.end())
        d->Changed(flags, nullptr);
    // Nested reports remove their own entry before returning, so the last entry is the address
    // pushed above.
    reporting_.pop_back();
  }
  stamps_.TakeCommChange(flags, DefStampNow());
}

// Starts from the comm's address and lowers it to device level, so GetCommCord must run first: it
// overwrites the whole of out. A null device gets address -1.
void CommDefImpl::GetDeviceCord(Cord &out, DeviceDef *device, const DefStamps &stamps) {
  GetCommCord(out);
  out.SetLevel(kDefDevice);
  out.SetDevAddr(device ? device->GetAddress() : -1);
  out.DeviceStamps() = stamps;
}

// With a parent the controller builds the address and adds its own stamps; without one the result
// starts at the comm and holds just this comm's name and stamps.
void CommDefImpl::GetCommCord(Cord &out) {
  if (parent_) {
    parent_->GetCommCord(out, this, stamps_);
    return;
  }
  out = Cord();
  out.SetLevel(kDefComm);
  out.SetCommName(GetName());
  out.CommStamps() = stamps_;
}

int64_t CommDefImpl::SumDeviceStamps() {
  uint64_t sum = 0; // wraps rather than overflows
  for (const auto &d : devices_)
    sum += static_cast<uint64_t>(d->GetStamps().Second());
  return static_cast<int64_t>(sum);
}

void CommDefImpl::SyncStamps(CommDef *other) {
  if (!other || other == this)
    return;
  const DefStamps theirs = other->GetStamps();
  if (stamps_.Equals(theirs))
    return;
  // Must come before the stamps are taken over: a changed copy is reported through
  // DeviceDefChanged, which would otherwise move the stamps away from the other comm's again.
  SetPortSettings(UserPortSettingsOf(*other));
  stamps_ = theirs;
}

// Matches devices by address. With 3 and 5 here and a changed 5 and a new 7 in other, 3 goes to
// removed, 5 is replaced in its slot and 7 is appended. The order of other's list is not taken
// over.
void CommDefImpl::SyncDevices(DeviceDefList &removed, CommDef *other) {
  if (!other || other == this)
    return;
  // A partition keeps the departing devices intact behind gone, in their old order, so they can be
  // handed to removed before the erase.
  auto gone = std::stable_partition(devices_.begin(), devices_.end(), [other](const RefHolder<DeviceDef> &d) {
    return other->FindDeviceIndex(d->GetAddress()) != -1;
  });
  removed.insert(removed.end(), gone, devices_.end());
  devices_.erase(gone, devices_.end());
  NoteDefListChange();

  for (int32_t i = 0; i < other->DeviceCount(); ++i) {
    DeviceDef *theirs = other->GetDevice(i);
    const int32_t mine = FindDeviceIndex(theirs->GetAddress());
    if (mine == -1)
      InsertDevice(DeviceDefClone(*theirs), -1);
    else if (!devices_[Slot(mine)]->GetStamps().Equals(theirs->GetStamps()))
      ReplaceDevice(DeviceDefClone(*theirs), mine);
  }
  // Last, because each InsertDevice above reports a change that updates this comm's stamps.
  stamps_ = other->GetStamps();
}

const char *CommDefImpl::CordText(const Cord &cord) {
  SafeStrCopy(text_, GetName(), kCommTextSize);
  // The dot is added before the device is looked up, so an address no device has yields the name
  // followed by a dot.
  if (cord.GetLevel() > kDefComm) {
    StrAppend(text_, ".", kCommTextSize);
    if (DeviceDef *device = FindDevice(cord.GetDevAddr()))
      StrAppend(text_, device->CordText(cord), kCommTextSize);
  }
  return text_;
}

void CommDefImpl::Write(pStreamW &parent, bool withDevices) {
  QNDef::Write(parent);
  // Decided once, before the record is opened: the version in its header must agree with the way
  // every device below is written. One device that needs a tag gives all of them one.
  const bool withKindTags = NeedsKindTags();
  pStreamWChild record(parent, kRecordType, withKindTags ? kRecordVersionKindTags : kRecordVersion);
  record.PutInt64(stamps_.First());
  record.PutInt64(stamps_.Second());
  char name[kCommTextSize] = {}; // the name with zero padding, whatever the buffer held before
  SafeStrCopy(name, GetName(), kCommTextSize);
  record.Write(name, kCommTextSize);
  record.PutByte(GetFlag());
  // Without devices a count of 0 is stored and the port settings follow at once, which Read
  // accepts as an empty list.
  record.PutInt32(withDevices ? DeviceCount() : 0);
  if (withDevices) {
    for (const auto &d : devices_) {
      if (withKindTags)
        WriteDeviceDef(record, *d);
      else
        d->Write(record);
    }
  }
  // Always the user's settings, even while the controller simulates.
  port_->Write(record);
}

int32_t CommDefImpl::InsertDevice(const RefHolder<DeviceDef> &device, int32_t position) {
  const auto count = static_cast<int32_t>(devices_.size());
  if (!device || position < -1 || position > count)
    return -1;
  device->SetParent(this);
  // The device is not in the list yet, so this report reaches the devices already there and not
  // the new one.
  DeviceDefChanged(kChangeDeviceList, device->GetAddress(), nullptr);
  // The report may have shortened the list. Position 3 of 3 devices, with one removed meanwhile,
  // exceeds the new size of 2, so the device is appended and gets index 2.
  if (position == -1 || position > static_cast<int32_t>(devices_.size())) {
    devices_.push_back(device);
    return static_cast<int32_t>(devices_.size()) - 1;
  }
  devices_.insert(devices_.begin() + position, device);
  return position;
}

void CommDefImpl::ReplaceDevice(const RefHolder<DeviceDef> &device, int32_t index) {
  if (!device || !InRange(index))
    return;
  device->SetParent(this);
  // The key must be read before the slot is overwritten, as the holder there may be the last one
  // keeping the old device alive.
  device->SetSimNVKey(devices_[Slot(index)]->SimNVKey());
  devices_[Slot(index)] = device;
  NoteDefListChange();
}

void CommDefImpl::RemoveDevice(int32_t index) {
  if (!InRange(index))
    return;
  const RefHolder<DeviceDef> device = devices_[Slot(index)]; // alive while the change is reported
  DeviceDefChanged(kChangeDeviceList, device->GetAddress(), nullptr);
  // The report may have moved or removed entries, so the index can now mean another device; the
  // search goes by object instead.
  const auto at = std::find_if(devices_.begin(), devices_.end(),
                               [&device](const RefHolder<DeviceDef> &d) { return d.get() == device.get(); });
  if (at != devices_.end())
    devices_.erase(at);
}

int32_t CommDefImpl::IndexOfDevice(const DeviceDef *device) {
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].get() == device)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t CommDefImpl::FindDeviceIndex(int32_t address) {
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i]->GetAddress() == address)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t CommDefImpl::FindDeviceIndexByName(const char *name) {
  // A null name is treated as an empty one.
  const std::string wanted = std::string(name ? name : "").substr(0, kDeviceNameCompareSize);
  for (size_t i = 0; i < devices_.size(); ++i)
    if (wanted == devices_[i]->GetName())
      return static_cast<int32_t>(i);
  return -1;
}

void CommDefImpl::CollectSimilarDevices(DeviceDefList &out, DeviceDef *device, bool sameModel) {
  out.clear();
  if (!device)
    return;
  Cord given;
  device->GetDeviceCord(given);
  const int32_t model = device->GetModelType();
  for (const auto &d : devices_) {
    Cord cord;
    d->GetDeviceCord(cord);
    const bool other = cord.NotEquals(given) && (!sameModel || d->GetModelType() == model);
    // Lets model 31 devices through for a model 19 device even when sameModel would turn them
    // away. A device that meets both tests is still added once.
    const bool marloE = model == kMarlo6Model && d->GetModelType() == kMarloEModel;
    if (other || marloE)
      out.push_back(d);
  }
}

void CommDefImpl::SortByAddress() {
  // Devices with equal addresses keep their relative order, so FindDeviceIndex goes on finding the
  // same one of them first.
  std::stable_sort(devices_.begin(), devices_.end(), [](const RefHolder<DeviceDef> &a, const RefHolder<DeviceDef> &b) {
    return a->GetAddress() < b->GetAddress();
  });
}

void CommDefImpl::SortByName() {
  // Names that differ only in letter case count as equal and keep their present order.
  std::stable_sort(devices_.begin(), devices_.end(), [](const RefHolder<DeviceDef> &a, const RefHolder<DeviceDef> &b) {
    return strcasecmp(a->GetName(), b->GetName()) < 0;
  });
}

// A compare-and-set: when the stamp has moved on from the expected value nothing is stored, and
// false tells the caller so.
bool CommDefImpl::SetSecondStamp(int64_t expected, int64_t value) {
  if (expected != kAnyStamp && expected != stamps_.Second())
    return false;
  stamps_.SetSecond(value);
  return true;
}

void CommDefImpl::SetPortSettings(COMMPortDef *settings) {
  if (!settings)
    return;
  // Copying first binds the new object to this comm as its owner and leaves the caller's settings
  // untouched.
  RefHolder<COMMPortDef> copy = CopyCommPortDef(settings, this);
  if (!copy)
    return;
  if (StoredBytes(*copy) == StoredBytes(*port_))
    return; // nothing changes: the held object and the stamps stay
  // Stored before the report, so anyone who asks for the settings in response gets the new ones.
  port_ = copy;
  PortSettingsChanged();
}

int32_t CommDefImpl::NextFreeAddress(int32_t start) {
  // A start below 1 is raised to 1, and one above 254 skips this loop. With start 250 and 250 to
  // 254 taken, the search goes on from 1 below.
  for (int32_t a = std::max(start, kLowestAddress); a <= kHighestAddress; ++a)
    if (IsAddressFree(a))
      return a;
  for (int32_t a = kLowestAddress; a <= kHighestAddress; ++a)
    if (IsAddressFree(a))
      return a;
  return 0;
}

void CommDefImpl::UpdateRefs(const Cord &from, const Cord &to) {
  // An address that ends above the comm names no comm, device or block, so the devices have
  // nothing to update.
  if (to.GetLevel() < kDefComm)
    return;
  for (const auto &d : devices_)
    d->UpdateRefs(from, to);
}

bool CommDefImpl::NeedsKindTags() {
  return std::any_of(devices_.begin(), devices_.end(), [](const RefHolder<DeviceDef> &d) {
    return d->IsCopy() || IsKelvarDeviceType(d->GetModelType());
  });
}

int32_t CommDefImpl::CountDependents(int32_t address) {
  // A device at the address that depends on itself is counted too.
  return static_cast<int32_t>(std::count_if(devices_.begin(), devices_.end(), [address](const RefHolder<DeviceDef> &d) {
    return d->DependsOnDevice(address);
  }));
}

} // namespace

RefHolder<CommDef> CreateCommDef(int32_t kind, bool builtIn, const char *name) {
  return RefHolder<CommDef>(new CommDefImpl(kind, builtIn, name));
}

RefHolder<CommDef> ReadCommDef(pStreamReader &parent) { return RefHolder<CommDef>(new CommDefImpl(parent)); }

RefHolder<CommDef> CommDefClone(CommDef &comm) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), 0, CommDef::kRecordVersionKindTags);
    // Goes through the same records as saving, devices included, so a field left out of Write or
    // Read is missing from clones as well. The clone has no parent until SetParent.
    comm.Write(top, true);
  }
  pStreamReader top(stream->AsBlob());
  RefHolder<CommDef> copy = ReadCommDef(top);
  // The keys are carried from the source in a separate step after the devices have been read back.
  if (copy)
    CarrySimNVKeys(comm, *copy);
  return copy;
}
