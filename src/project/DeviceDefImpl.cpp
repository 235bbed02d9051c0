// DeviceDefImpl: the full device definition, its factories, its record and
// the kind-tagged device readers and writers.
#include "project/DeviceDef.h"
#include "project/CordIndex.h"

#include "base/FileTime.h"
#include "base/NameList.h"
#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/Name16.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "defs/PointRef.h"
#include "project/AuxInfo.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/SimNVKeys.h"

#include <algorithm>
#include <limits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kDeviceTextSize = 256;
constexpr int kPasswordSize = 16;
// Two runs of this size, 80 bytes in all, follow the address in the record; they are skipped on
// reading and written as zeros.
constexpr int kReservedBytes = 40;
constexpr int kOldNotesSize = 8192;
// BlockCount takes this mask to mean the whole list, so a block with none of these flag bits is
// counted too.
constexpr int32_t kAllBlocksMask = 63;
constexpr int32_t kDefaultParamA = 100000;
constexpr int32_t kSysOrder = -100000;
constexpr uint32_t kDeviceRecordType = 3001;
// Read compares the stored version with the one each later part arrived in, so a part added to the
// record needs a higher number here and a test there.
constexpr uint32_t kDeviceRecordVersion = 112;
constexpr const char kNotesKey[] = "Notes";

// A block's outer record names its type. A file no newer than this program
// holds only types it has a class for; a newer one may hold types this
// program keeps as unknown blocks, but never one below the first block type.
void CheckBlockRecordType(const pStreamReader &record) {
  RecordWatch *watch = record.Watching();
  // Without a watch there is nobody to report to, and the check costs nothing.
  if (!watch || !record.NextRecordFits())
    return; // a record that does not fit is reported as it is read
  const uint32_t type = pStreamHeader::Decode(record.Next()).type;
  // For a type below the base the unsigned subtraction wraps, so the code is used only inside the
  // range test that follows.
  const auto code = static_cast<int32_t>(type - FncBlkDef::kOuterRecordBase);
  if (type > FncBlkDef::kOuterRecordBase && type < FncBlkDef::kOuterRecordBase + kBlkTypeCount)
    if (const FncBlkClass *entry = FindFncBlkClass(code); entry && entry->read)
      return;
  // A type at or below the base is reported in any case. One above it that has no reader here is
  // reported only when the watch says that this program should know every type in the file.
  if (type <= FncBlkDef::kOuterRecordBase || watch->allTypesKnown)
    watch->Report(RecordDamage::UnknownType, type, record.Next());
}

// Null becomes the empty text, so two references without a name compare as equal keys.
std::string Cut255(const char *text) { return std::string(text ? text : "").substr(0, 255); }

// The remote point a remote-read block (flag bit 6) reads, or false.
bool ReadRefOf(const FncBlkDef &block, PointRef &ref) {
  // The flag is tested first and the class second; a block that carries the flag but is not an
  // RVFncBlkDef yields no reference, and ref is left as it was.
  if (!(block.TypeFlags() & kBlkRemote))
    return false;
  const auto *rv = dynamic_cast<const RVFncBlkDef *>(&block);
  if (!rv)
    return false;
  rv->GetSourceRef(ref);
  return true;
}

// The remote point a write block (WAV, WDV) writes, or false.
bool WriteRefOf(const FncBlkDef &block, PointRef &ref) {
  const auto *wrv = dynamic_cast<const WRVFncBlkDef *>(&block);
  if (!wrv)
    return false;
  wrv->GetSourceRef(ref);
  return true;
}

DeviceNameRef NameRefOf(const PointRef &ref) { return {ref.DeviceAddress(), Cut255(ref.CommName()), Cut255(ref.PointName())}; }

// The null controller service: no controller is made; a device's stored
// controller (its records 3000 and 3003) is skipped.
class NullDeviceControllers final : public DeviceControllerIntf {
public:
  ControllerDef *ReadController(pStreamReader &parent) override {
    // The two readers are made only for their effect on the parent: each takes one record off it,
    // which leaves the parent at the device's own name record.
    pStreamReader name(&parent);
    pStreamReader controller(&parent);
    return nullptr;
  }
  void WriteController(pStreamW &, ControllerDef &) override {}
  const char *ControllerName(ControllerDef &) override { return ""; }
  void InsertDevice(ControllerDef &, const RefHolder<DeviceDef> &) override {}
  // The empty holder means that no device was made, so callers must test the result.
  RefHolder<DeviceDef> CreateDeviceWithController(int32_t, bool, const char *, int32_t) override { return {}; }
};

NullDeviceControllers theNullControllers;
// Null while no service is installed. DeviceKindTagOf tests this pointer itself, because
// GetDeviceControllerIntf hides the difference behind the null service.
DeviceControllerIntf *theControllers = nullptr;

// A device that holds its own program. The blocks stay sorted by BlockOrderLess, so a block's
// index holds only until the next insert or removal. Program edits go through Changed, which tells
// the parent and then moves the stamps.
class DeviceDefImpl final : public DeviceDef {
public:
  DeviceDefImpl(int32_t model, const char *name, int32_t address, uint8_t internalFlag);
  DeviceDefImpl(pStreamReader &parent, ControllerDef *owner);

  void GetBlockCord(Cord &out, int32_t blockIndex) override;
  DisplayParmList &GetDisplayParmList() override { return display_; }
  MarloEDisplayDef &GetMarloEDisplayDef() override { return marloE_; }
  bool IsCopy() const override { return false; }
  DefStamps GetStamps() const override { return stamps_.ToDefStamps(); }
  void Write(pStreamW &parent) override;
  // A full device has nothing to expand, so both forms are the same record.
  void WriteExpanded(pStreamW &parent) override { Write(parent); }
  int32_t GetModelType() override { return model_; }
  uint8_t GetOptionFlag() override { return option_; }
  void SetOptionFlag(uint8_t flag) override { option_ = flag; }
  void SetParent(DeviceDefParent *parent) override { parent_ = parent; }
  const char *CordText(const Cord &cord) override;
  int32_t GetAddress() const override { return address_; }
  void SetAddress(int32_t address) override;
  int32_t GetScanMode() const override { return scanMode_; }
  void SetScanMode(int32_t mode) override;
  // Sets the mode without telling the parent, unlike SetScanMode.
  void InitScanMode(int32_t mode) override { scanMode_ = mode; }
  const char *GetPassword() override { return password_; }
  void SetPassword(const char *password) override;
  int32_t BlockCount(int32_t mask) override;
  int32_t AddBlock(const RefHolder<FncBlkDef> &block) override;
  void RemoveBlock(int32_t index) override;
  int32_t FindBlockByRegister(int32_t reg) override;
  int32_t FindBlockIndex(const char *name) override;
  int32_t IndexOfBlock(const FncBlkDef *block) override;
  RefHolder<FncBlkDef> FindBlock(const char *name) override;
  RefHolder<FncBlkDef> GetBlock(int32_t index) override;
  void BlocksChanged() override { Changed(kChangeBlocks); }
  int32_t GetParamA() override { return paramA_; }
  void SetParamA(int32_t value) override;
  int32_t GetParamB() override { return paramB_; }
  void SetParamB(int32_t value) override;
  void CollectBlockNames(MutableNameList &names, int32_t include, int32_t exclude) override;
  const char *MakeUniqueBlockName(const char *base) override;
  const char *MakeIOBlockName(int32_t model, int32_t type, int32_t channel, int32_t state) override;
  RefHolder<FncBlkDef> FindBlockUsingRegister(int32_t reg) override;
  RefHolder<FncBlkDef> FindRegisterConflict() override;
  void CollectWriteRefs(DeviceNameRefSet &set) override;
  void CollectCommReadRefs(DeviceNameRefSet &set) override;
  void CollectReadRefs(DeviceNameRefSet &set) override;
  void CollectCommRegisterRefs(DeviceRegisterRefSet &set) override;
  void CollectRegisterRefs(DeviceRegisterRefSet &set) override;
  void CollectInternalRefs(DeviceInternalRefSet &set) override;
  void OnDeviceChanged(int32_t flags, int32_t address) override;
  bool RelinkInternalRefs(const char *pointName) override;
  // This lookup and the two after it answer null until a parent is set, so a detached device
  // resolves nothing outside itself.
  DeviceDef *FindDevice(int32_t address) override { return parent_ ? parent_->FindDevice(address) : nullptr; }
  DeviceDef *GetInternalDevice() override { return parent_ ? parent_->GetInternalDevice() : nullptr; }
  NameList *GetCommNames() override { return parent_ ? parent_->GetCommNames() : nullptr; }
  // The parent's controller comes first; the owner set on the device itself serves when there is
  // no parent or the parent has none.
  ControllerDef *GetController() override {
    ControllerDef *controller = parent_ ? parent_->GetController() : nullptr;
    return controller ? controller : owner_;
  }
  void Changed(int32_t flags, const char *name = nullptr) override;
  const uint8_t *GetAuxValue(const char *name, int32_t &length) override;
  void SetAuxValue(const char *name, const uint8_t *bytes, int32_t length, int32_t flags) override;
  void UpdateRefs(const Cord &from, const Cord &to) override;
  bool DependsOnDevice(int32_t) override { return false; }
  int32_t GetSourceAddress() override { return address_; }
  // A full device stores no other device's address as its source, so it has nothing to follow.
  void OnDeviceAddressChanged(int32_t, int32_t) override {}
  DefStamps SetStamps(const DefStamps &stamps) override;
  void GetDeviceCord(Cord &out) override;
  ControllerDef *GetOwnerController() override { return owner_; }
  void SetOwnerController(ControllerDef *owner) override {
    owner_ = owner;
    NoteDefListChange();
  }

  /// The sorted insert of AddBlock alone; returns the index.
  int32_t InsertSorted(const RefHolder<FncBlkDef> &block);
  void SetDefaultRegister(FncBlkDef &block);

private:
  void Read(pStreamReader &parent);

  ControllerDef *owner_ = nullptr;
  DeviceDefParent *parent_ = nullptr;
  DeviceStamps stamps_;
  Cord reserved1_;
  Cord reserved2_;
  // Holds the text CordText returns; the next call overwrites it.
  char text_[kDeviceTextSize] = {};
  int32_t model_ = 0;
  int32_t address_ = 0;
  uint8_t option_ = 0;
  int32_t scanMode_ = kScanAuto;
  int32_t paramA_ = kDefaultParamA;
  int32_t paramB_ = 0;
  // Shared by MakeUniqueBlockName and MakeIOBlockName, so a name from either must be copied before
  // the next call to one of them.
  char nameBuffer_[kDeviceTextSize] = {};
  // At most 15 characters and the terminator.
  char password_[kPasswordSize] = {};
  std::unique_ptr<AuxInfoImpl> aux_{CreateAuxInfo()};
  DisplayParmList display_;
  MarloEDisplayDef marloE_;
  std::vector<RefHolder<FncBlkDef>> blocks_;
};

DeviceDefImpl::DeviceDefImpl(int32_t model, const char *name, int32_t address, uint8_t internalFlag)
    : DeviceDef(internalFlag), model_(model), address_(address) {
  // The base's SetName stores the name alone; DeviceDef::SetName would also stamp the definition
  // as changed.
  QNDef::SetName(name);
}

// The base reads the name record before the body runs, which matches Write, where QNDef::Write
// comes first.
DeviceDefImpl::DeviceDefImpl(pStreamReader &parent, ControllerDef *owner) : DeviceDef(parent), owner_(owner) {
  Read(parent);
}

// Takes the fields in exactly the order Write puts them. It runs from the constructor, before any
// parent is set, so the calls to Changed and SetScanMode in here reach nobody outside and touch
// only this device.
void DeviceDefImpl::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kDeviceRecordType);
  const auto version = static_cast<int32_t>(record.Version());
  // The stored stamps are read first, so that a Changed call further down moves on from them and
  // is not overwritten by them.
  record.GetInt64(&stamps_.Definition);
  record.GetInt32(&stamps_.Blocks);
  record.GetInt32(&stamps_.Change);
  record.GetInt32(&model_);
  record.GetInt32(&address_);
  record.Skip(2 * kReservedBytes);
  std::vector<char> oldNotes;
  // Up to version 106 the notes were a fixed field of 8192 bytes, which need not end in a zero;
  // the buffer has one byte more, so the text is terminated in any case. Later versions hold a
  // string here, which is read and dropped.
  if (version <= 106) {
    oldNotes.assign(kOldNotesSize + 1, 0);
    if (!record.Read(oldNotes.data(), kOldNotesSize))
      oldNotes[0] = 0;
  } else {
    vlString skipped(record);
  }
  if (!record.Read(password_, kPasswordSize))
    password_[0] = 0;
  // The stored 16 bytes may have no terminator, so the last one is forced to zero.
  password_[kPasswordSize - 1] = 0;
  record.GetInt32(&paramA_);
  record.GetInt32(&paramB_);
  record.GetInt32(&scanMode_);
  // A generic Modbus device answers no identity scan: it is never scanned.
  if (model_ == kModelMBDev)
    SetScanMode(kScanOff);
  record.GetByte(&option_);
  // The reserve below is capped by the bytes left: a count of 1000000 in a record with room for 50
  // block headers reserves 50 places, so a damaged count cannot ask for a huge allocation.
  int32_t count = 0;
  // Remembered before the count is read, so that a damage report points at the count itself.
  const int32_t countAt = record.Offset();
  record.GetInt32(&count);
  // Each block takes at least its outer record's header.
  if (count > 0)
    blocks_.reserve(blocks_.size() + static_cast<size_t>(std::min(count, record.Remaining() / kRecordHeaderSize)));
  bool reordered = false;
  int32_t read = 0;
  // Stops at the count or at the end of the record, whichever comes first. A block that could not
  // be made still counts as read, so it does not by itself make the count look wrong.
  for (; read < count && record.Remaining() > 0; ++read) {
    CheckBlockRecordType(record);
    RefHolder<FncBlkDef> block(ReadFncBlkDef(record));
    if (!block)
      continue;
    // Blocks stored in order go after the last one, handed over as they are.
    if (blocks_.empty() || !BlockOrderLess(block, blocks_.back())) {
      // This path bypasses InsertSorted, so the parent link is set here.
      block->Parent = this;
      blocks_.push_back(std::move(block));
      continue;
    }
    if (InsertSorted(block) != static_cast<int32_t>(blocks_.size()) - 1)
      reordered = true;
  }
  // A negative count or one larger than the blocks present is reported; the blocks already read
  // are kept.
  if (count < 0 || read < count)
    record.ReportDamage(RecordDamage::BadCount, countAt);
  display_.Read(record);
  aux_->Read(record);
  // The parts from here on arrived with versions 109, 110 and 112. For an older record the members
  // keep their defaults.
  if (version >= 109)
    reserved1_.Read(record);
  if (version >= 110)
    reserved2_.Read(record);
  if (version >= 112)
    marloE_.Read(record);
  record.ReportTrailingBytes(kDeviceRecordVersion);
  // Old notes move into the auxiliary values, after those have been read from the record. The
  // stored length counts the terminator, so the text AB is kept as 3 bytes.
  if (!oldNotes.empty() && !IsBlankText(oldNotes.data()))
    aux_->Set(kNotesKey, reinterpret_cast<const uint8_t *>(oldNotes.data()),
              static_cast<int32_t>(std::strlen(oldNotes.data()) + 1));
  // The order in memory is no longer the stored one, so the program gets new stamps.
  if (reordered)
    Changed(kChangeBlocks);
  // A program older than version 108 that reads internal points is stamped as changed; one without
  // such reads keeps its stored stamps.
  if (version < 108) {
    DeviceInternalRefSet refs;
    CollectInternalRefs(refs);
    if (!refs.empty())
      Changed(kChangeBlocks);
  }
}

// Writes the current version whatever the device was read from, so each part that Read makes
// depend on the version must be written, even when it is empty.
void DeviceDefImpl::Write(pStreamW &parent) {
  QNDef::Write(parent);
  pStreamWChild record(parent, kDeviceRecordType, kDeviceRecordVersion);
  record.PutInt64(stamps_.Definition);
  record.PutInt32(stamps_.Blocks);
  record.PutInt32(stamps_.Change);
  record.PutInt32(model_);
  record.PutInt32(address_);
  const uint8_t zeros[2 * kReservedBytes] = {};
  record.Write(zeros, sizeof zeros);
  // An empty string fills the place of the notes, where Read expects one for versions above 106.
  vlString().Write(record);
  // Copied through a zeroed buffer, so that bytes left behind the terminator in password_ do not
  // get into the record.
  char password[kPasswordSize] = {};
  SafeStrCopy(password, password_, kPasswordSize);
  record.Write(password, kPasswordSize);
  record.PutInt32(paramA_);
  record.PutInt32(paramB_);
  record.PutInt32(scanMode_);
  record.PutByte(option_);
  record.PutInt32(static_cast<int32_t>(blocks_.size()));
  for (const auto &block : blocks_)
    WriteFncBlkDef(record, *block);
  display_.Write(record);
  aux_->Write(record);
  reserved1_.Write(record);
  reserved2_.Write(record);
  marloE_.Write(record);
}

// Starts from the device's cord and raises it to block level. An index outside the list is kept in
// the cord, with an empty block name.
void DeviceDefImpl::GetBlockCord(Cord &out, int32_t blockIndex) {
  GetDeviceCord(out);
  out.SetLevel(kDefBlock);
  out.SetBlockIndex(blockIndex);
  const RefHolder<FncBlkDef> block = GetBlock(blockIndex);
  out.SetBlockName(block ? block->GetName() : "");
}

void DeviceDefImpl::GetDeviceCord(Cord &out) { MakeDeviceCord(out, *this, parent_); }

// A device Source at address 4 gives "Source(04)", and with a cord to its Tint block
// "Source(04).Tint". The block is found by the cord's index, not by its stored name; if there is
// none at that index, the text ends in the dot.
const char *DeviceDefImpl::CordText(const Cord &cord) {
  if (std::snprintf(text_, sizeof text_, "%s(%02d)", GetName(), address_) < 0) // a long name is cut
    text_[0] = 0;
  if (cord.GetLevel() > kDefDevice) {
    StrAppend(text_, ".", kDeviceTextSize);
    const RefHolder<FncBlkDef> block = GetBlock(cord.GetBlockIndex());
    if (block)
      StrAppend(text_, block->GetName(), kDeviceTextSize);
  }
  return text_;
}

// The parent hears the old and the new address while the device still answers the old one; this is
// how mirrors of it can follow. Changed runs after the assignment, so it reports the new address.
void DeviceDefImpl::SetAddress(int32_t address) {
  if (parent_)
    parent_->DeviceAddressChanged(address_, address);
  address_ = address;
  Changed(kChangeDeviceList);
}

// Tells the parent directly and not through Changed, so the device's stamps stay as they are; -1
// goes in the place where Changed passes the address.
void DeviceDefImpl::SetScanMode(int32_t mode) {
  scanMode_ = mode;
  if (parent_)
    parent_->DeviceDefChanged(kChangeDeviceList, -1, nullptr);
}

void DeviceDefImpl::SetPassword(const char *password) {
  char cut[kPasswordSize] = {};
  // The cut form is what gets compared, so a password that differs only after its 15th character
  // counts as unchanged. Null clears the password.
  SafeStrCopy(cut, password ? password : "", kPasswordSize);
  if (std::strcmp(cut, password_) == 0)
    return;
  // No flag is passed, so the parent is told but no stamp moves.
  Changed(0);
  std::memcpy(password_, cut, kPasswordSize);
}

// A block counts when it has at least one of the mask's bits, not all of them.
int32_t DeviceDefImpl::BlockCount(int32_t mask) {
  if (mask == kAllBlocksMask)
    return static_cast<int32_t>(blocks_.size());
  return static_cast<int32_t>(
      std::count_if(blocks_.begin(), blocks_.end(), [mask](const auto &b) { return (b->TypeFlags() & mask) != 0; }));
}

int32_t DeviceDefImpl::InsertSorted(const RefHolder<FncBlkDef> &block) {
  block->Parent = this;
  // Blocks read from a file come in order: each goes after the last.
  if (blocks_.empty() || !BlockOrderLess(block, blocks_.back())) {
    blocks_.push_back(block);
    return static_cast<int32_t>(blocks_.size()) - 1;
  }
  // The upper bound puts a block after those that compare equal to it, so equals keep the order in
  // which they were added.
  const auto at = std::upper_bound(blocks_.begin(), blocks_.end(), block, BlockOrderLess);
  const auto index = static_cast<int32_t>(at - blocks_.begin());
  blocks_.insert(at, block);
  return index;
}

// Takes a block into the program: places it, sorts it in, reports the change and then looks for a
// default register. A null block is refused with -1.
int32_t DeviceDefImpl::AddBlock(const RefHolder<FncBlkDef> &block) {
  if (!block)
    return -1;
  block->Parent = this;
  for (int32_t flag : {int32_t{kBlkPhysicalInput}, int32_t{kBlkPhysicalOutput}}) {
    if (!(block->TypeFlags() & flag))
      continue;
    // A physical input or output goes one row below the lowest one of its kind: rows 1 and 4 give
    // 5, and the first of its kind gets 1. The block is not in the list yet, so its own row does
    // not count.
    int32_t highest = 0;
    // Without this flag the starting 0 would win over rows that are all negative.
    bool any = false;
    for (const auto &other : blocks_)
      if (other->TypeFlags() & flag) {
        highest = any ? std::max(highest, other->Row) : other->Row;
        any = true;
      }
    block->SetPosition(0, highest + 1);
  }
  const int32_t index = InsertSorted(block);
  Changed(kChangeBlocks, block->GetName());
  SetDefaultRegister(*block);
  return index;
}

// Gives well-placed outputs and loops their usual register, unless a block already uses it. The
// first analog output on channel 2 gets 102; a second one on channel 8 finds 102 in use and keeps
// the register it has.
void DeviceDefImpl::SetDefaultRegister(FncBlkDef &block) {
  int32_t reg = -1;
  const auto *io = dynamic_cast<const IOFncBlkDef *>(&block);
  // Blocks without a channel get 0, which matches none of the channels tested below.
  const int32_t channel = io ? io->Channel : 0;
  switch (block.GetType()) {
  case kBlkAO:
    if (channel == 2 || channel == 8 || channel == 12)
      reg = 102;
    else if (channel == 3 || channel == 9 || channel == 13)
      reg = 103;
    break;
  case kBlkDO:
    if (channel == -8)
      reg = 121;
    break;
  case kBlkPID:
    // The register depends on the action's value, so a dynamic action, which has no fixed one,
    // gets no default.
    if (const auto *pid = dynamic_cast<const PIDFncBlkDef *>(&block); pid && !pid->Action.Dyn) {
      if (pid->Action.Value == 1.0)
        reg = 104;
      else if (pid->Action.Value == 0.0)
        reg = 105;
    }
    break;
  default:
    break;
  }
  if (reg > 0 && !FindBlockUsingRegister(reg))
    block.Register = reg;
}

void DeviceDefImpl::RemoveBlock(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(blocks_.size()))
    return;
  // Reported before the erase, because the name belongs to the block and the erase may release the
  // last reference to it.
  Changed(kChangeBlocks, blocks_[static_cast<size_t>(index)]->GetName());
  blocks_.erase(blocks_.begin() + index);
}

// Compares the block's first register alone; FindBlockUsingRegister also asks about the others a
// block takes up. A negative number finds nothing, so it cannot match blocks that have no
// register.
int32_t DeviceDefImpl::FindBlockByRegister(int32_t reg) {
  if (reg < 0)
    return -1;
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i]->Register == reg)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t DeviceDefImpl::FindBlockIndex(const char *name) {
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i]->Name.Equals(name))
      return static_cast<int32_t>(i);
  return -1;
}

// Looks for this very object, not for one with an equal name.
int32_t DeviceDefImpl::IndexOfBlock(const FncBlkDef *block) {
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].get() == block)
      return static_cast<int32_t>(i);
  return -1;
}

// An unknown name gives index -1, which GetBlock turns into an empty holder.
RefHolder<FncBlkDef> DeviceDefImpl::FindBlock(const char *name) { return GetBlock(FindBlockIndex(name)); }

RefHolder<FncBlkDef> DeviceDefImpl::GetBlock(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(blocks_.size()))
    return {};
  return blocks_[static_cast<size_t>(index)];
}

void DeviceDefImpl::SetParamA(int32_t value) {
  // An equal value is not reported. The report comes before the assignment, so a parent that asks
  // during the call still sees the old value.
  if (value != paramA_)
    Changed(0);
  paramA_ = value;
}

void DeviceDefImpl::SetParamB(int32_t value) {
  if (value != paramB_)
    Changed(0);
  paramB_ = value;
}

void DeviceDefImpl::CollectBlockNames(MutableNameList &names, int32_t include, int32_t exclude) {
  for (const auto &block : blocks_) {
    const int32_t flags = block->TypeFlags();
    // One shared bit is enough on either side, and exclusion wins: with include 3 and exclude 2, a
    // block with flags 1 is listed and one with flags 3 is not.
    if ((flags & include) && !(flags & exclude))
      names.Add(block->GetName());
  }
}

const char *DeviceDefImpl::MakeUniqueBlockName(const char *base) {
  // At most 14 characters of the base, fewer once the number needs the room:
  // the name checked here is the name a block stores.
  constexpr int kBaseChars = 14;
  // Counting starts at 1, so the name has a number even when the bare base is free: Out gives
  // Out1, or Out2 if Out1 is taken. A null base gives the number alone.
  for (int n = 1;; ++n) {
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%d", n);
    const int keep = std::min(kBaseChars, Name16::kSize - 1 - digits);
    std::snprintf(nameBuffer_, sizeof nameBuffer_, "%.*s%s", keep, base ? base : "", number);
    if (!FindBlock(nameBuffer_))
      return nameBuffer_;
  }
}

// Builds a name from the model's label for the channel. A state of -1 puts the type's short name
// in front, 1 gives ON and other values give OFF. A type outside AI to DO or a model below 3 gives
// an empty name.
const char *DeviceDefImpl::MakeIOBlockName(int32_t model, int32_t type, int32_t channel, int32_t state) {
  nameBuffer_[0] = 0;
  // CI and FI share the labels of the analog inputs, but the name still starts with their own
  // short name.
  const int32_t labelType = type == kBlkCI || type == kBlkFI ? kBlkAI : type;
  if (labelType < kBlkAI || labelType > kBlkDO || model < 3)
    return nameBuffer_;
  // The label table counts models from 0, so model 3 is its first row; types are shifted by one in
  // the same way.
  const char *label = IOBlockLabel(model - 3, labelType - 1, channel);
  if (!label)
    label = "";
  if (state == -1) {
    if (model == kModelZozuv6 && channel == 28)
      SafeStrCopy(nameBuffer_, "CO2", kDeviceTextSize);
    else
      std::snprintf(nameBuffer_, sizeof nameBuffer_, "%s%s", BlkTypeShortName(type), label);
  } else {
    std::snprintf(nameBuffer_, sizeof nameBuffer_, state == 1 ? "ON%s" : "OFF%s", label);
  }
  // A buffer of its own, because snprintf must not write over the text it is reading; the 16 extra
  // bytes hold the dash and the number.
  char candidate[kDeviceTextSize + 16];
  // Each round adds to the name of the round before: if X1 is taken the next try is X1-1, and if
  // that is taken too, X1-1-2.
  for (int n = 1; FindBlock(nameBuffer_); ++n) {
    std::snprintf(candidate, sizeof candidate, "%s-%d", nameBuffer_, n);
    SafeStrCopy(nameBuffer_, candidate, kDeviceTextSize);
  }
  return nameBuffer_;
}

RefHolder<FncBlkDef> DeviceDefImpl::FindBlockUsingRegister(int32_t reg) {
  for (const auto &block : blocks_)
    if (block->UsesRegister(reg))
      return block;
  return {};
}

// Walks the blocks in order and returns the later one of the first clashing pair: if one block
// takes registers 100 and 101 and a later one starts at 101, the later one is returned. An empty
// holder means no clash.
RefHolder<FncBlkDef> DeviceDefImpl::FindRegisterConflict() {
  constexpr int32_t kLastRegister = 65535;
  std::vector<bool> marked(kLastRegister + 1, false);
  for (const auto &block : blocks_) {
    // Blocks whose own register lies outside 1 to 4095 take no part, neither as a cause of a clash
    // nor as its victim.
    if (block->Register < 1 || block->Register > 4095)
      continue;
    const std::vector<int32_t> regs = block->GetRegisters(block->Register);
    // All of a block's registers are tested before any is marked, so a block that lists a register
    // twice does not clash with itself.
    for (int32_t reg : regs)
      if (reg >= 1 && reg <= kLastRegister && marked[static_cast<size_t>(reg)])
        return block;
    for (int32_t reg : regs)
      if (reg >= 1 && reg <= kLastRegister)
        marked[static_cast<size_t>(reg)] = true;
  }
  return {};
}

// Gathers the points written by name; the set folds repeated references into one. References of
// other kinds are passed over.
void DeviceDefImpl::CollectWriteRefs(DeviceNameRefSet &set) {
  PointRef ref;
  for (const auto &block : blocks_)
    if (WriteRefOf(*block, ref) && ref.Kind() == PointRef::kByName)
      set.insert(NameRefOf(ref));
}

// Asks the parent for its read references, whereas CollectReadRefs covers this device's blocks
// alone. Without a parent the set stays as it was.
void DeviceDefImpl::CollectCommReadRefs(DeviceNameRefSet &set) {
  if (parent_)
    parent_->CollectReadRefs(set);
}

void DeviceDefImpl::CollectReadRefs(DeviceNameRefSet &set) {
  PointRef ref;
  for (const auto &block : blocks_)
    if (ReadRefOf(*block, ref) && ref.Kind() == PointRef::kByName)
      set.insert(NameRefOf(ref));
}

void DeviceDefImpl::CollectCommRegisterRefs(DeviceRegisterRefSet &set) {
  if (parent_)
    parent_->CollectRegisterRefs(set);
}

void DeviceDefImpl::CollectRegisterRefs(DeviceRegisterRefSet &set) {
  PointRef ref;
  for (const auto &block : blocks_)
    if (ReadRefOf(*block, ref) && ref.Kind() == PointRef::kByRegister) {
      // The poll item stops on a comm error when the block asks for it.
      const uint8_t dropOnError = static_cast<const RVFncBlkDef &>(*block).Source.DropScanOnError;
      set.insert({ref.DeviceAddress(), ref.DataKind(), ref.Register(), ref.FunctionOrIndex(), Cut255(ref.CommName()),
                  dropOnError});
    }
}

void DeviceDefImpl::CollectInternalRefs(DeviceInternalRefSet &set) {
  PointRef ref;
  for (const auto &block : blocks_)
    if (ReadRefOf(*block, ref) && ref.Kind() == PointRef::kInternal)
      set.insert({ref.DeviceAddress(), Cut255(ref.CommName()), Cut255(ref.PointName()), ref.FunctionOrIndex()});
}

// Another device has changed. If this program reads or writes a point there by name, its change
// stamp moves on; the Blocks stamp stays, since the blocks are the same.
void DeviceDefImpl::OnDeviceChanged(int32_t flags, int32_t address) {
  if (!(flags & (kChangeBlocks | kChangeDeviceList)))
    return;
  bool refers = IsCopy() && DependsOnDevice(address);
  if (!refers) {
    DeviceNameRefSet refs;
    CollectWriteRefs(refs);
    CollectReadRefs(refs);
    refers = std::any_of(refs.begin(), refs.end(), [address](const auto &r) { return r.DeviceAddress == address; });
  }
  // Set directly and not through Changed, so the parent is not told and one change does not set
  // off a round of further ones.
  if (refers)
    stamps_.Change = stamps_.NextChange();
}

// Renews the value index of each block that reads the named internal point and returns whether any
// was found.
bool DeviceDefImpl::RelinkInternalRefs(const char *pointName) {
  bool matched = false;
  DeviceDef *internal = nullptr;
  // Remembers that the lookup was made, even if it gave null, so the parent is asked at most once,
  // and not at all when no block matches.
  bool asked = false;
  for (const auto &block : blocks_) {
    if (!(block->TypeFlags() & kBlkRemote))
      continue;
    auto *rv = dynamic_cast<RVFncBlkDef *>(block.get());
    if (!rv || std::strcmp(rv->Source.Comm, kInternalCommName) != 0 || !rv->Source.Name.Equals(pointName))
      continue;
    if (!asked) {
      internal = GetInternalDevice();
      asked = true;
    }
    const RefHolder<FncBlkDef> target = internal ? internal->FindBlock(pointName) : RefHolder<FncBlkDef>();
    // With no internal device, or no block of that name in it, the old index stays and the block
    // does not count as matched.
    if (!target)
      continue;
    // The internal source's value index is the check word of the block it names.
    rv->Source.FuncCode = static_cast<int32_t>(Fold16(target->BlockId) & 0xFFFF);
    matched = true;
  }
  // One new change stamp covers all the blocks relinked in this call.
  if (matched)
    stamps_.Change = stamps_.NextChange();
  return matched;
}

// The parent is told before the stamps move, so asking for the stamps during that call gives the
// old ones. With flags 0 the stamps do not move at all.
void DeviceDefImpl::Changed(int32_t flags, const char *name) {
  if (parent_)
    parent_->DeviceDefChanged(flags, GetAddress(), name);
  stamps_.Stamp(flags);
}

const uint8_t *DeviceDefImpl::GetAuxValue(const char *name, int32_t &length) {
  AuxValue value;
  aux_->Get(value, name);
  length = value.size;
  return value.data;
}

void DeviceDefImpl::SetAuxValue(const char *name, const uint8_t *bytes, int32_t length, int32_t flags) {
  AuxValue stored;
  aux_->Get(stored, name);
  // Storing an equal value again is no change: the parent is not told and no stamp moves.
  if (stored == AuxValue{bytes, length})
    return;
  aux_->Set(name, bytes, length);
  Changed(flags);
}

void DeviceDefImpl::UpdateRefs(const Cord &from, const Cord &to) {
  // A target above device level names no device, so the blocks have nothing to update.
  if (to.GetLevel() < kDefDevice)
    return;
  for (const auto &block : blocks_)
    block->UpdateRefs(from, to);
}

// Replaces all three stamps without telling the parent, and returns the stamps passed in, not the
// former ones.
DefStamps DeviceDefImpl::SetStamps(const DefStamps &stamps) {
  stamps_ = DeviceStamps::FromDefStamps(stamps);
  return stamps;
}

// Builds a new device with its model's standard blocks. With sysOnly it gets the ADD block alone,
// whatever the model; otherwise a generic Modbus device gets no ADD block and is not scanned.
RefHolder<DeviceDef> MakeDefaultDevice(int32_t model, const char *name, int32_t address, uint8_t internalFlag,
                                       bool sysOnly) {
  auto *device = new DeviceDefImpl(model, name, address, internalFlag);
  // The holder owns the device from here on; the raw pointer stays in use for the concrete class
  // and is valid while the holder lives.
  RefHolder<DeviceDef> holder(device);
  if (model == kModelMBDev && !sysOnly) {
    device->SetScanMode(kScanOff);
  } else {
    RefHolder<FncBlkDef> sys(new SYSFncBlkDef("ADD"));
    sys->SetPosition(kSysOrder, kSysOrder);
    device->AddBlock(sys);
  }
  if (sysOnly)
    return holder;
  auto add = [&](FncBlkDef *block, int32_t reg = FncBlkDef::kNoRegister) {
    // Set before AddBlock, so that the search for registers in use already sees it.
    if (reg != FncBlkDef::kNoRegister)
      block->Register = reg;
    device->AddBlock(RefHolder<FncBlkDef>(block));
  };
  // Model 3, for example, ends up with ADD and a Tint input on channel -3 at register 101.
  if ((model >= 3 && model <= 8) || model == 11 || model == 12 || model == 17 || model == kModelMarlo6)
    add(new AIFncBlkDef("Tint", -3, 777), 101);
  if (model == kModelRerov5PIR)
    add(new PIRFncBlkDef("PIR"));
  if (model == kModelMarlo6) {
    add(new DIFncBlkDef("MPB", -1));
    add(new AIFncBlkDef("PCL", -2, 264));
  }
  if (model == kModelDunmore) {
    add(new DIFncBlkDef("MPB", -1));
    add(new AIFncBlkDef("POT1", -11, 264));
    add(new AIFncBlkDef("POT2", -12, 264));
  }
  if (model == kModelThermocouple)
    add(new AIFncBlkDef("TC", -9, 256));
  return holder;
}

} // namespace

// A parent builds the cord itself. A detached device gets a plain one with its address and stamps,
// so cords work before the device joins a comm.
void MakeDeviceCord(Cord &out, DeviceDef &device, DeviceDefParent *parent) {
  if (parent) {
    parent->GetDeviceCord(out, &device, device.GetStamps());
    return;
  }
  out = Cord();
  out.SetLevel(kDefDevice);
  out.SetDevAddr(device.GetAddress());
  out.DeviceStamps() = device.GetStamps();
}

// ---------------------------------------------------------------- references

bool DeviceNameRef::operator<(const DeviceNameRef &o) const {
  // Compares address, then comm, then point, so the same point reached through two comms is two
  // references.
  return std::tie(DeviceAddress, Comm, Point) < std::tie(o.DeviceAddress, o.Comm, o.Point);
}

bool DeviceRegisterRef::operator<(const DeviceRegisterRef &o) const {
  // The function code and the comm belong to the key: one register read with
  // functions 3 and 4, or through two comms, is two references to poll.
  return std::tie(DeviceAddress, DataKind, Register, Parameter, Comm) <
         std::tie(o.DeviceAddress, o.DataKind, o.Register, o.Parameter, o.Comm);
}

bool DeviceInternalRef::operator<(const DeviceInternalRef &o) const {
  // The value index belongs to the key: it goes out with every pushed value,
  // so two reads of one point with different indices are two items to push.
  return std::tie(DeviceAddress, Comm, Point, Value) < std::tie(o.DeviceAddress, o.Comm, o.Point, o.Value);
}

int32_t DeviceStamps::NextChange() const {
  // The device compares program stamps for equality only: a second taken
  // ahead of the clock by a burst of changes does no harm, one stamp for
  // two programs would leave a device running the older one as in step.
  const int32_t now = NowSeconds();
  // With the clock at 1000 and the last change at 1005 the result is 1006; with the clock at 1010
  // it is 1010. At the largest int32 the clock's value is taken, because adding 1 would overflow.
  return now > Change || Change == std::numeric_limits<int32_t>::max() ? now : Change + 1;
}

void DeviceStamps::Stamp(int32_t flags) {
  if (flags & (kChangeBlocks | kChangeDeviceData | kChangeDeviceOther)) {
    // One value serves both stamps, so after a block edit Blocks equals Change; a change of device
    // data alone moves Change and leaves Blocks behind.
    const int32_t next = NextChange();
    Change = next;
    if (flags & kChangeBlocks)
      Blocks = next;
  }
  if (flags & kChangeDefinition)
    Definition = DefStampNow();
}

DefStamps DeviceStamps::ToDefStamps() const {
  // Blocks fills the low half and Change the high half: Blocks 1 and Change 2 give
  // 0x0000000200000001. Going through uint32_t keeps a negative Blocks from spreading its sign
  // bits over Change.
  const uint64_t second = static_cast<uint32_t>(Blocks) | (uint64_t{static_cast<uint32_t>(Change)} << 32);
  return DefStamps(Definition, static_cast<int64_t>(second));
}

// The exact reverse of ToDefStamps; the two must keep the same halves.
DeviceStamps DeviceStamps::FromDefStamps(const DefStamps &stamps) {
  const auto second = static_cast<uint64_t>(stamps.Second());
  return {stamps.First(), static_cast<int32_t>(static_cast<uint32_t>(second)),
          static_cast<int32_t>(static_cast<uint32_t>(second >> 32))};
}

void DeviceDef::SetName(const char *name) {
  QNDef::SetName(name);
  // A name is not part of the program, so just the definition stamp is asked for.
  Changed(kChangeDefinition);
}

// ---------------------------------------------------------------- services

void SetDeviceControllerIntf(DeviceControllerIntf *service) { theControllers = service; }

DeviceControllerIntf &GetDeviceControllerIntf() { return theControllers ? *theControllers : theNullControllers; }

// ---------------------------------------------------------------- factories

int32_t NowSeconds() {
  // The number of 100-nanosecond steps between 1601, where file times start, and 1970; dividing by
  // 10000000 then gives whole seconds.
  constexpr int64_t kUnixEpoch = 116444736000000000;
  return static_cast<int32_t>((DefStampNow() - kUnixEpoch) / 10000000);
}

RefHolder<DeviceDef> CreateDeviceDef(int32_t model, const char *name, int32_t address, uint8_t internalFlag) {
  return MakeDefaultDevice(model, name, address, internalFlag, false);
}

RefHolder<DeviceDef> CreateDeviceDefForController(int32_t model, ControllerDef *owner, int32_t address,
                                                  uint8_t internalFlag) {
  // The device takes its controller's name; without an owner the name is empty.
  const char *name = owner ? GetDeviceControllerIntf().ControllerName(*owner) : "";
  RefHolder<DeviceDef> device = MakeDefaultDevice(model, name, address, internalFlag, true);
  device->SetOwnerController(owner);
  return device;
}

// Chooses the records that WriteDeviceDef puts in front of the device, so its cases must stay in
// step with those ReadDeviceDef tells apart.
int32_t DeviceKindTagOf(DeviceDef &device) {
  // A mirror writes its own small record whatever it shows: the model it
  // answers is its source's, so a mirror of an ESP32-family device must not
  // be tagged as that device, or the reader takes the mirror's record for a
  // full one.
  if (device.IsCopy())
    return kDeviceKindMirror;
  if (IsKelvarDeviceType(device.GetModelType())) {
    // A device stored with its controller needs both the controller and the
    // service that writes it; without them it is stored as a full device.
    if (device.GetFlag() || !device.GetOwnerController() || !theControllers)
      return kDeviceKindFull;
    return kDeviceKindWithController;
  }
  return kDeviceKindFull;
}

namespace {

void WriteKindTag(pStreamW &parent, int32_t kind) {
  // The tag record ends with this function, so it is closed before the next record is started in
  // the same parent.
  pStreamWChild tag(parent, 0, 0);
  tag.PutInt32(kind);
}

} // namespace

// Puts the tag first, then the controller if the kind calls for one, then the device;
// ReadDeviceDef relies on this order. The owner is not null at that point, because DeviceKindTagOf
// answers that kind only for a device with one.
void WriteDeviceDef(pStreamW &parent, DeviceDef &device) {
  const int32_t kind = DeviceKindTagOf(device);
  WriteKindTag(parent, kind);
  if (kind == kDeviceKindWithController)
    GetDeviceControllerIntf().WriteController(parent, *device.GetOwnerController());
  device.Write(parent);
}

void WriteDeviceDefExpanded(pStreamW &parent, DeviceDef &device) {
  // The tag is always the full one, since WriteExpanded gives a full record even for a mirror; a
  // controller is left out.
  WriteKindTag(parent, kDeviceKindFull);
  device.WriteExpanded(parent);
}

namespace {

// The type of the device's own record: the one after its name record at the
// parent's read offset; 0 when the two do not both fit.
uint32_t DeviceRecordTypeAhead(const pStreamReader &parent) {
  // Looks ahead without moving the parent, so the reader chosen afterwards still starts at the
  // name record.
  if (!parent.NextRecordFits())
    return 0;
  const uint8_t *name = parent.Next();
  const int32_t nameSize = kRecordHeaderSize + pStreamHeader::Decode(name).length;
  // What remains after the name record must hold a whole header before the next one may be
  // decoded.
  const int32_t rest = parent.Remaining() - nameSize;
  if (rest < kRecordHeaderSize)
    return 0;
  const pStreamHeader device = pStreamHeader::Decode(name + nameSize);
  return device.length >= 0 && device.length <= rest - kRecordHeaderSize ? device.type : 0;
}

} // namespace

// Without a tag the device is read as a full one. A tag value other than the mirror and controller
// kinds also leads to the full reader.
RefHolder<DeviceDef> ReadDeviceDef(pStreamReader &parent, bool withKindTag) {
  int32_t kind = kDeviceKindFull;
  if (withKindTag) {
    pStreamReader tag(&parent);
    tag.GetInt32(&kind);
    // Earlier builds tagged a mirror of an ESP32-family device by the model
    // it shows, as a full device, in front of its own mirror record; that
    // record says what it is.
    if (kind == kDeviceKindFull && DeviceRecordTypeAhead(parent) == kDeviceCopyRecordType)
      kind = kDeviceKindMirror;
  }
  if (kind == kDeviceKindMirror)
    return CreateDeviceDefCopy(parent);
  if (kind == kDeviceKindWithController) {
    DeviceControllerIntf &controllers = GetDeviceControllerIntf();
    // The controller's records stand before the device's, so they must be read first even when the
    // service makes no controller. With a null owner the device is still read, just not inserted
    // anywhere.
    ControllerDef *owner = controllers.ReadController(parent);
    RefHolder<DeviceDef> device(new DeviceDefImpl(parent, owner));
    if (owner)
      controllers.InsertDevice(*owner, device);
    return device;
  }
  return RefHolder<DeviceDef>(new DeviceDefImpl(parent, nullptr));
}

namespace {

// Copies a device by writing it to memory and reading it back, so the copy shares no blocks with
// the original and starts without its parent. What the records leave out has to be carried over by
// hand.
RefHolder<DeviceDef> CloneThrough(DeviceDef &device, void (*write)(pStreamW &, DeviceDef &)) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The inner scope ends the writer before the bytes are taken, so that its record is complete
    // when it is read.
    pStreamWriter top(stream.get(), 0, kDeviceRecordVersion);
    write(top, device);
  }
  pStreamReader top(stream->AsBlob());
  RefHolder<DeviceDef> copy = ReadDeviceDef(top, true);
  // The keys of the simulated values are not in the records.
  if (copy)
    CarrySimNVKeys(device, *copy);
  return copy;
}

} // namespace

// Keeps the kind: a mirror gives a mirror, and a device stored with its controller takes the
// controller's records through the copy as well.
RefHolder<DeviceDef> DeviceDefClone(DeviceDef &device) { return CloneThrough(device, WriteDeviceDef); }

// Gives a full device in every case, so a mirror's copy no longer depends on its source.
RefHolder<DeviceDef> DeviceDefCloneExpanded(DeviceDef &device) {
  return CloneThrough(device, WriteDeviceDefExpanded);
}
