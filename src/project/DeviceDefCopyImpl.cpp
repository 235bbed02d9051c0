// DeviceDefCopyImpl: the mirror device. It keeps no pointer to its source
// and looks it up by address on every forwarded call.
#include "project/DeviceDefCopy.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "project/DeviceModels.h"

#include <cstdio>

namespace {

// Mirrors of mirrors are followed this far; a longer chain or a ring of
// mirrors shows the placeholder.
constexpr int kMaxMirrorHops = 64;

// Own data are the name, address, scan mode, stamps and the source's address; the other calls go
// to whatever Source() finds at that moment. The lookup runs through parent_, so a mirror without
// a parent shows the placeholder.
class DeviceDefCopyImpl final : public DeviceDef {
public:
  DeviceDefCopyImpl(int32_t ownAddress, DeviceDef &source)
      : sourceAddress_(source.GetAddress()), address_(ownAddress),
        stamps_(DeviceStamps::FromDefStamps(source.GetStamps())) {
    // The base version only stores the name. DeviceDef::SetName would also report a change, which
    // a mirror under construction must not do.
    QNDef::SetName(source.GetName());
  }
  // The base constructor reads the QNDef record first, then the fields follow in exactly the order
  // Write puts them. The parent is not stored and has to be set afterwards.
  explicit DeviceDefCopyImpl(pStreamReader &parent) : DeviceDef(parent) {
    pStreamReader record(&parent);
    // A full device's record under a mirror's tag would lose its program
    // here without a word: the damage watch refuses it.
    record.ExpectType(kDeviceCopyRecordType);
    record.GetInt32(&sourceAddress_);
    record.GetInt32(&address_);
    record.GetInt32(&scanMode_);
    record.GetInt64(&stamps_.Definition);
    record.GetInt32(&stamps_.Blocks);
    record.GetInt32(&stamps_.Change);
    record.ReportTrailingBytes(kDeviceCopyRecordVersion);
  }

  // ----- the mirror's own
  void GetBlockCord(Cord &out, int32_t blockIndex) override {
    // The device-level Cord is filled first and then raised to block level. The name is set only
    // when the source has a block at that index.
    GetDeviceCord(out);
    out.SetLevel(kDefBlock);
    out.SetBlockIndex(blockIndex);
    if (const RefHolder<FncBlkDef> block = Source().GetBlock(blockIndex))
      out.SetBlockName(block->GetName());
  }
  bool IsCopy() const override { return true; }
  DefStamps GetStamps() const override { return stamps_.ToDefStamps(); }
  void Write(pStreamW &parent) override {
    QNDef::Write(parent);
    pStreamWChild record(parent, kDeviceCopyRecordType, kDeviceCopyRecordVersion);
    // The direct source is stored, not the full device at the end of the chain: a mirror of 4,
    // itself a mirror of 3, writes 4, so the chain survives a reload. Without a direct source the
    // placeholder's address is written.
    DeviceDef *direct = DirectSource();
    record.PutInt32(direct ? direct->GetAddress() : PlaceholderDevice().GetAddress());
    record.PutInt32(address_);
    record.PutInt32(scanMode_);
    record.PutInt64(stamps_.Definition);
    record.PutInt32(stamps_.Blocks);
    record.PutInt32(stamps_.Change);
  }
  void WriteExpanded(pStreamW &parent) override {
    // The clone is a separate full device, so giving it the mirror's name and address leaves the
    // source alone. The stamps are set last because renaming reports a change, which can renew
    // them.
    RefHolder<DeviceDef> copy = DeviceDefClone(Source());
    copy->SetName(GetName());
    copy->SetAddress(address_);
    copy->SetStamps(GetStamps());
    copy->Write(parent);
  }
  void SetParent(DeviceDefParent *parent) override { parent_ = parent; }
  const char *CordText(const Cord &cord) override {
    // Address 7 of a device named Pump gives "Pump(07)". The text lives in a member buffer that
    // the next call overwrites.
    if (std::snprintf(text_, sizeof text_, "%s(%02d)", GetName(), address_) < 0) // a long name is cut
    text_[0] = 0;
    if (cord.GetLevel() > kDefDevice) {
      StrAppend(text_, ".", sizeof text_);
      if (const RefHolder<FncBlkDef> block = Source().GetBlock(cord.GetBlockIndex()))
        StrAppend(text_, block->GetName(), sizeof text_);
    }
    return text_;
  }
  int32_t GetAddress() const override { return address_; }
  void SetAddress(int32_t address) override {
    // The parent hears of the move while the device still has its old address; Changed runs after
    // the assignment, so that it reports the new one.
    if (parent_)
      parent_->DeviceAddressChanged(address_, address);
    address_ = address;
    Changed(kChangeDeviceList);
  }
  int32_t GetScanMode() const override { return scanMode_; }
  void SetScanMode(int32_t mode) override {
    scanMode_ = mode;
    // Reported straight to the parent instead of through Changed, so switching the scan mode
    // leaves the stamps as they were.
    if (parent_)
      parent_->DeviceDefChanged(kChangeDeviceList, -1, nullptr);
  }
  void InitScanMode(int32_t mode) override { scanMode_ = mode; }
  void Changed(int32_t flags, const char *name = nullptr) override {
    // The parent is told before the stamps are renewed, so during the callback GetStamps still
    // gives the old values. Only the mirror's own stamps are touched, not the source's.
    if (parent_)
      parent_->DeviceDefChanged(flags, address_, name);
    stamps_.Stamp(flags);
  }
  // Looks at the direct source only; Follows covers the whole chain.
  bool DependsOnDevice(int32_t address) override { return address == sourceAddress_; }
  int32_t GetSourceAddress() override { return sourceAddress_; }
  void OnDeviceAddressChanged(int32_t oldAddress, int32_t newAddress) override {
    // The address is the only link to the source, so it has to move along: when the source goes
    // from 3 to 8, a mirror of 3 must now look for 8.
    if (oldAddress == sourceAddress_)
      sourceAddress_ = newAddress;
  }
  DefStamps SetStamps(const DefStamps &stamps) override {
    stamps_ = DeviceStamps::FromDefStamps(stamps);
    return stamps;
  }
  void GetDeviceCord(Cord &out) override { MakeDeviceCord(out, *this, parent_); }
  ControllerDef *GetOwnerController() override { return nullptr; }
  void SetOwnerController(ControllerDef *) override {}

  // ----- shown from the source
  DisplayParmList &GetDisplayParmList() override { return Source().GetDisplayParmList(); }
  MarloEDisplayDef &GetMarloEDisplayDef() override { return Source().GetMarloEDisplayDef(); }
  int32_t GetModelType() override { return Source().GetModelType(); }
  uint8_t GetOptionFlag() override { return Source().GetOptionFlag(); }
  // Setters in this group change the source itself, so the new value shows in the source and in
  // every mirror that follows it.
  void SetOptionFlag(uint8_t flag) override { Source().SetOptionFlag(flag); }
  const char *GetPassword() override { return Source().GetPassword(); }
  void SetPassword(const char *password) override { Source().SetPassword(password); }
  int32_t BlockCount(int32_t mask) override { return Source().BlockCount(mask); }
  int32_t AddBlock(const RefHolder<FncBlkDef> &block) override { return Source().AddBlock(block); }
  void RemoveBlock(int32_t index) override { Source().RemoveBlock(index); }
  int32_t FindBlockByRegister(int32_t reg) override { return Source().FindBlockByRegister(reg); }
  int32_t FindBlockIndex(const char *name) override { return Source().FindBlockIndex(name); }
  int32_t IndexOfBlock(const FncBlkDef *block) override { return Source().IndexOfBlock(block); }
  RefHolder<FncBlkDef> FindBlock(const char *name) override { return Source().FindBlock(name); }
  // Block indexes are the source's own, so an index obtained through the mirror also fits the
  // source.
  RefHolder<FncBlkDef> GetBlock(int32_t index) override { return Source().GetBlock(index); }
  void BlocksChanged() override { Source().BlocksChanged(); }
  int32_t GetParamA() override { return Source().GetParamA(); }
  void SetParamA(int32_t value) override { Source().SetParamA(value); }
  int32_t GetParamB() override { return Source().GetParamB(); }
  void SetParamB(int32_t value) override { Source().SetParamB(value); }
  void CollectBlockNames(MutableNameList &names, int32_t include, int32_t exclude) override {
    Source().CollectBlockNames(names, include, exclude);
  }
  const char *MakeUniqueBlockName(const char *base) override { return Source().MakeUniqueBlockName(base); }
  const char *MakeIOBlockName(int32_t model, int32_t type, int32_t channel, int32_t state) override {
    return Source().MakeIOBlockName(model, type, channel, state);
  }
  RefHolder<FncBlkDef> FindBlockUsingRegister(int32_t reg) override { return Source().FindBlockUsingRegister(reg); }
  RefHolder<FncBlkDef> FindRegisterConflict() override { return Source().FindRegisterConflict(); }
  void CollectWriteRefs(DeviceNameRefSet &set) override { Source().CollectWriteRefs(set); }
  void CollectCommReadRefs(DeviceNameRefSet &set) override { Source().CollectCommReadRefs(set); }
  void CollectReadRefs(DeviceNameRefSet &set) override { Source().CollectReadRefs(set); }
  void CollectCommRegisterRefs(DeviceRegisterRefSet &set) override { Source().CollectCommRegisterRefs(set); }
  void CollectRegisterRefs(DeviceRegisterRefSet &set) override { Source().CollectRegisterRefs(set); }
  void CollectInternalRefs(DeviceInternalRefSet &set) override { Source().CollectInternalRefs(set); }
  void OnDeviceChanged(int32_t flags, int32_t address) override { Source().OnDeviceChanged(flags, address); }
  bool RelinkInternalRefs(const char *pointName) override { return Source().RelinkInternalRefs(pointName); }
  DeviceDef *FindDevice(int32_t address) override { return Source().FindDevice(address); }
  DeviceDef *GetInternalDevice() override { return Source().GetInternalDevice(); }
  NameList *GetCommNames() override { return Source().GetCommNames(); }
  ControllerDef *GetController() override { return Source().GetController(); }
  const uint8_t *GetAuxValue(const char *name, int32_t &length) override { return Source().GetAuxValue(name, length); }
  void SetAuxValue(const char *name, const uint8_t *bytes, int32_t length, int32_t flags) override {
    Source().SetAuxValue(name, bytes, length, flags);
  }
  void UpdateRefs(const Cord &from, const Cord &to) override { Source().UpdateRefs(from, to); }

private:
  /// The comm's device at the source address; null when there is none to look for.
  DeviceDef *DirectSource() const {
    // -1 means no source is set. A source address equal to the mirror's own would make the comm
    // find this mirror again instead of another device.
    if (!parent_ || sourceAddress_ == -1 || sourceAddress_ == address_)
      return nullptr;
    return parent_->FindDevice(sourceAddress_);
  }
  /// Walks from the direct source along mirrors of mirrors, showing visit
  /// each device on the way; the full device at the end, or null when there
  /// is none (a missing source, a chain too long, a ring).
  template <class Visit> DeviceDef *Walk(Visit &&visit) const {
    // For a mirror at 5 of a mirror at 4 of a full device at 3, visit sees 4 and then 3, and 3 is
    // returned. The starting mirror is not visited unless a ring leads back to it.
    DeviceDef *device = DirectSource();
    for (int hops = 0; device; ++hops) {
      visit(*device);
      if (!device->IsCopy())
        return device;
      // The count starts at 0, so up to 65 devices are visited. This is also what ends a ring such
      // as 5 to 6 to 5, whose members would otherwise be visited forever.
      if (hops == kMaxMirrorHops || !parent_)
        return nullptr;
      const int32_t next = device->GetSourceAddress();
      // A mirror on the way with no source, or with itself as source, ends the walk with null.
      device = next == -1 || next == device->GetAddress() ? nullptr : parent_->FindDevice(next);
    }
    return nullptr;
  }

public:
  /// The full device this mirror shows, following mirrors of mirrors.
  DeviceDef &Source() const {
    // The result is never a mirror, so a forwarded call takes one step however long the chain is.
    // The search is repeated on each call, so a device replaced at the source address is picked up
    // without any notice.
    DeviceDef *device = Walk([](DeviceDef &) {});
    return device ? *device : PlaceholderDevice();
  }
  /// True when other is on the way to the device this mirror shows.
  bool Follows(const DeviceDef &other) const {
    bool found = false;
    // The walk cannot stop early, so found stays true once set. A device met on a chain that leads
    // to no full device still counts.
    Walk([&](DeviceDef &device) { found = found || &device == &other; });
    return found;
  }

private:

  int32_t sourceAddress_ = -1;
  DeviceDefParent *parent_ = nullptr;
  int32_t scanMode_ = kScanAuto;
  int32_t address_ = 0;
  char text_[256] = {};
  DeviceStamps stamps_;
};

} // namespace

DeviceDef &PlaceholderDevice() {
  // Made at the first call and shared by all mirrors that lack a source. Being a single object, it
  // can be recognised by its address, as ShownDevice does.
  static const RefHolder<DeviceDef> placeholder = CreateDeviceDef(kModelMarlo6, "unknown", 0, 1);
  return *placeholder;
}

RefHolder<DeviceDef> CreateDeviceDefCopy(int32_t ownAddress, DeviceDef &source) {
  // The new mirror has no parent yet; until SetParent is called it shows the placeholder, even
  // though the source was at hand here.
  return RefHolder<DeviceDef>(new DeviceDefCopyImpl(ownAddress, source));
}

RefHolder<DeviceDef> CreateDeviceDefCopy(pStreamReader &parent) {
  return RefHolder<DeviceDef>(new DeviceDefCopyImpl(parent));
}

DeviceDef *ShownDevice(DeviceDef &device) {
  // The cast tells a mirror from a full device and gives access to Source(), which DeviceDef does
  // not offer.
  const auto *mirror = dynamic_cast<const DeviceDefCopyImpl *>(&device);
  if (!mirror)
    return &device;
  DeviceDef &source = mirror->Source();
  // Source() never answers null, so comparing with the placeholder is how a failed search is
  // noticed.
  return &source == &PlaceholderDevice() ? nullptr : &source;
}

bool FollowsDevice(DeviceDef &device, const DeviceDef &other) {
  const auto *mirror = dynamic_cast<const DeviceDefCopyImpl *>(&device);
  // The relation has a direction: with a mirror at 5 of the device at 3, 5 follows 3 but 3 does
  // not follow 5. A full device follows nothing.
  return mirror && mirror->Follows(other);
}
