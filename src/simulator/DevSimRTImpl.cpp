// The simulated device.
#include "simulator/DevSimRT.h"

#include "base/ModbusValues.h"
#include "base/MsgBase.h"
#include "base/RecordFiles.h"
#include "base/RefHolder.h"
#include "blocks/FncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "history/HistDeviceCord.h"
#include "project/DevQNPointDefList.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/HistRecorderRT.h"
#include "project/QNPointDefList.h"
#include "project/RTResultCodes.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"
#include "runtime/RTdata.h"
#include "simulator/QNRVBlk.h"
#include "simulator/SimBlk.h"
#include "simulator/SimNVFile.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

constexpr int64_t kAllOnesStamp = -1; // 0xFFFFFFFFFFFFFFFF
// A values file is small; anything near this size is not one.
constexpr int64_t kLargestNVFile = 1 << 24;

// One block as the registers and the name lookups see it.
struct SimPointInfo {
  char name[16] = {};
  int32_t type = 0;
  uint32_t blockId = 0; // the definition's BlockId
  int16_t reg = 0;
  uint8_t regType = 0; // 0 Int16, 1 Float32
  uint8_t decimals = 0;
  uint8_t manualOverride = 0;
  uint8_t readOnly1 = 0;
};

// The value array: count block values, then count manual flags.
class SimRtScanBuffer {
public:
  explicit SimRtScanBuffer(int32_t count)
      : count_(count), values_(static_cast<size_t>(count) * 2, kSimNoValue), time_(GetRTClock().UtcNow()) {}

  int32_t Count() const { return count_; }
  SimValues Values() { return SimValues(values_.data(), static_cast<size_t>(count_)); }
  float GetValue(int32_t index) const {
    return InRange(index) ? values_[static_cast<size_t>(index)] : kSimNoValue;
  }
  void SetValue(int32_t index, float value) {
    if (InRange(index))
      values_[static_cast<size_t>(index)] = value;
  }
  void GetOverrides(std::vector<uint8_t> &flags) const {
    for (int32_t i = 0; i < count_ && static_cast<size_t>(i) < flags.size(); ++i) {
      const float flag = values_[static_cast<size_t>(count_ + i)];
      flags[static_cast<size_t>(i)] = flag != 0.0f && flag != kSimNoValue ? 1 : 0;
    }
  }
  void SetOverride(int32_t index, bool manual) {
    if (InRange(index))
      values_[static_cast<size_t>(count_ + index)] = manual ? 1.0f : 0.0f;
  }
  FILETIME Time() const { return time_; }
  void SetTime(FILETIME time) { time_ = time; }

private:
  bool InRange(int32_t index) const { return index >= 0 && index < count_; }

  int32_t count_;
  std::vector<float> values_;
  FILETIME time_;
};

class DevSimRTImpl final : public DevSimRT, public MsgBase {
public:
  DevSimRTImpl(DeviceDef &device, RTdata *data, const Cord &commCord, double factor);
  ~DevSimRTImpl() override;

  void CollectInfo(std::vector<Cord> &) override {}
  void Run(bool setClock) override;
  StatusResult SetBlkAutoManV(const Cord &block, bool manual) override;
  StatusResult GetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) override;
  StatusResult GetV(const Cord &block, float &value, FILETIME &time) override;
  StatusResult SetV(const Cord &block, float value) override;
  StatusResult GetRegV(int32_t reg, uint16_t &value) override;
  StatusResult SetRegV(int32_t reg, uint16_t value) override;
  StatusResult SaveNV() override { return WriteNV(false); }
  StatusResult SaveNVDroppingOthers() override { return WriteNV(true); }
  StatusResult ClearNV() override;
  std::vector<SimKeptNV> KeptNVs() override;
  void TakeKeptNVs(const std::vector<SimKeptNV> &kept) override;
  StatusResult DirtyNV(uint8_t &dirty, FILETIME &saved) override;
  int32_t FindBlock(const char *blockName) override;
  int32_t GetScanTime() override { return blockCount_ * 12 + 50; }

  int32_t GetAddress() const override { return address_; }
  bool IsScanOn() const override { return scanOn_.load(); }
  void SetScanOn(bool on) override { scanOn_.store(on); }
  uint8_t GetIdentCode() const override { return identCode_; }
  DefStamps GetDefStamps() const override { return defStamps_; }
  std::string GetNVName() const override;
  const std::string &GetNVKey() const override { return nvKey_; }
  void Rename(const Cord &commCord) override;

private:
  StatusResult OutOfSync() const { return StatusResult(kRTDeviceOutOfSync, "Device out of sync"); }
  bool StampMatches(const Cord &cord) const { return cord.DeviceStamps().Second() == defStamps_.Second(); }
  bool ValidIndex(int32_t index) const { return index >= 0 && index < blockCount_; }
  /// The index of the Cord's block, by name or by checked index; -1 when
  /// refused.
  int32_t BlockOf(const Cord &cord, bool byObjectName);
  /// The block and half of a register: index, or -1 (lastError set) when the
  /// device refuses access or no block holds the register.
  int32_t RegisterBlock(int32_t reg, bool &highHalf);
  void Apply(int32_t index, float value);
  /// SaveNV; dropOthers: the file keeps no values of other blocks.
  StatusResult WriteNV(bool dropOthers);
  /// The block the kept value belongs to: by its BlockId (the first of the
  /// name among several of that id), or by its name for an entry without
  /// one; -1 when the program has no such block.
  int32_t BlockOfEntry(uint32_t blockId, const std::string &name) const;
  void LoadNV();
  /// The values file's content (its lock held); false without a file that
  /// holds values.
  bool ReadNVFile(SimNVContent &content);
  /// The values file goes under the name to (a device of no project).
  void MoveNVFile(const std::string &to);
  /// Held while the values file is used: nvName_ names it meanwhile (the
  /// store's lock, when the device has one).
  std::unique_lock<std::mutex> HoldNVFile();

  std::atomic<bool> scanOn_{false};
  DefStamps defStamps_;
  uint8_t identCode_ = 0;
  int32_t address_ = 0;
  std::unique_ptr<SimRtScanBuffer> scanBuffer_;
  StatusResult lastError_;
  std::vector<RefHolder<RtSimBlk>> blocks_;
  std::vector<SimPointInfo> points_;
  RTdata *rtData_;
  // The project's store of values and the device's key in it; none for a
  // device of no project, whose file is named by its names.
  std::shared_ptr<SimNVStore> store_;
  std::string nvKey_;
  std::string nvName_;
  int32_t blockCount_ = 0;
  int32_t passCount_ = 0;
  bool nvDirty_ = false;
  // The values were loaded by the blocks' names (a file of an earlier
  // version): the next save writes them by identity, dirty or not, so that
  // no block finds a value by its name twice.
  bool byNames_ = false;
  // This device read or wrote its values file: a project save that finds
  // it gone (another program's end took it while no saved project named
  // it) writes it again.
  bool fileHeld_ = false;
  bool refused_ = false;
  HistDeviceCord histCord_;
  uint64_t histFile_ = 0; // the registration of its history file
  std::unique_ptr<QNPointDefList> histPoints_; // the points it registered
  std::vector<float> histValues_;
  FILETIME lastNVSave_ = 0;
  // The low half of a Float32 register write, per block, until its high half
  // comes.
  std::vector<uint16_t> regStaging_;
  RefHolder<HistRecorderRT> recorder_;
};

DevSimRTImpl::DevSimRTImpl(DeviceDef &device, RTdata *data, const Cord &commCord, double)
    : MsgBase("DevSimRTImpl"), rtData_(data) {
  scanOn_ = device.GetScanMode() != 2;
  defStamps_ = device.GetStamps();
  identCode_ = static_cast<uint8_t>(IdentFromDeviceType(device.GetModelType()));
  address_ = device.GetAddress();
  histCord_.Set(commCord.GetControllerName(), commCord.GetCommName(), address_);
  // The store is the project's the controller runs for: the definition
  // handed over may be a copy that belongs to no project.
  store_ = data ? data->SimValuesStore() : nullptr;
  if (store_)
    nvKey_ = device.SimNVKey();
  else
    nvName_ = SimNVFileName(commCord.GetControllerName(), commCord.GetCommName(), address_);

  const int32_t definitionBlocks = device.BlockCount(63);
  if (definitionBlocks > kMaxBlocks) {
    refused_ = true;
    Msg(kLogErr, "Device(%d) has %d blocks, more than %d: not simulated", address_, definitionBlocks, kMaxBlocks);
  }
  blockCount_ = refused_ ? 0 : definitionBlocks;
  scanBuffer_ = std::make_unique<SimRtScanBuffer>(blockCount_);
  lastNVSave_ = GetRTClock().UtcNow();
  histValues_.assign(static_cast<size_t>(blockCount_), kSimNoValue);
  regStaging_.assign(static_cast<size_t>(blockCount_), 0);

  for (int32_t i = 0; i < blockCount_; ++i) {
    SimPointInfo point;
    if (RefHolder<FncBlkDef> block = device.GetBlock(i)) {
      std::snprintf(point.name, sizeof point.name, "%s", block->GetName());
      point.type = block->GetType();
      point.blockId = block->BlockId;
      point.reg = block->Register >= 1 && block->Register <= 0x7FFF ? static_cast<int16_t>(block->Register) : 0;
      point.regType = block->ValueType == FncBlkDef::kValueFloat32 ? 1 : 0;
      point.decimals = static_cast<uint8_t>(block->Format.GetDecimals());
      point.manualOverride = block->ManualOverride;
      point.readOnly1 = block->ReadOnly1;
    }
    points_.push_back(point);
  }

  blocks_.resize(static_cast<size_t>(blockCount_));
  for (int32_t i = 0; i < blockCount_; ++i) {
    // The remote value blocks reach other devices through the controller.
    RtSimBlk *made = nullptr;
    if (RefHolder<FncBlkDef> block = device.GetBlock(i)) {
      const int32_t code = block->GetType();
      if (code == kBlkRAV || code == kBlkRDV)
        made = CreateQNRVBlk(device, i, rtData_);
      else if (code == kBlkWAV || code == kBlkWDV)
        made = CreateQNWRVBlk(device, i, rtData_);
    }
    blocks_[static_cast<size_t>(i)] = RefHolder<RtSimBlk>(made ? made : CreateSimBlk(device, i));
  }

  if (!refused_)
    LoadNV();

  recorder_ = GetHistRecorder();
  if (recorder_ && !refused_) {
    std::vector<int32_t> indexes(static_cast<size_t>(blockCount_));
    std::iota(indexes.begin(), indexes.end(), 0);
    DevQNPointDefList list(&device, indexes);
    histPoints_.reset(CreateQNPointDefListCopy(list));
    histFile_ = recorder_->AddDevFile(nullptr, histCord_, list, address_);
  }
}

DevSimRTImpl::~DevSimRTImpl() {
  scanOn_ = false;
  if (recorder_ && !refused_)
    recorder_->RemoveDevFile(histCord_, histFile_);
}

void DevSimRTImpl::Run(bool setClock) {
  if (!scanOn_ || refused_)
    return;
  SimValues values = scanBuffer_->Values();
  for (int32_t i = 0; i < blockCount_ && scanOn_; ++i)
    if (RtSimBlk *block = blocks_[static_cast<size_t>(i)].get())
      if (block->Execute(values))
        nvDirty_ = true;
  if (passCount_++ > kNVCheckPasses) {
    passCount_ = 0;
    if (nvDirty_)
      (void)SaveNV();
  }
  if (setClock)
    scanBuffer_->SetTime(GetRTClock().UtcNow());
  for (int32_t j = 0; j < blockCount_; ++j)
    histValues_[static_cast<size_t>(j)] = scanBuffer_->GetValue(j);
  if (recorder_ && blockCount_ > 0)
    recorder_->AddData(histCord_, histValues_.data());
}

int32_t DevSimRTImpl::BlockOf(const Cord &cord, bool byObjectName) {
  if (refused_)
    return -1;
  if (cord.DeviceStamps().Second() == kAllOnesStamp || cord.GetBlockIndex() < 0) {
    const char *wanted = cord.GetBlockName();
    for (int32_t i = 0; i < blockCount_; ++i) {
      const char *name = byObjectName ? (blocks_[static_cast<size_t>(i)] ? blocks_[static_cast<size_t>(i)]->Name() : "")
                                      : points_[static_cast<size_t>(i)].name;
      if (std::strcmp(name, wanted) == 0)
        return i;
    }
    return -1;
  }
  if (!StampMatches(cord) || !ValidIndex(cord.GetBlockIndex()))
    return -1;
  return cord.GetBlockIndex();
}

StatusResult DevSimRTImpl::SetBlkAutoManV(const Cord &block, bool manual) {
  if (refused_ || !StampMatches(block) || !ValidIndex(block.GetBlockIndex()))
    return OutOfSync();
  const int32_t index = block.GetBlockIndex();
  scanBuffer_->SetOverride(index, manual);
  if (RtSimBlk *object = blocks_[static_cast<size_t>(index)].get())
    object->SetManual(manual);
  return kResultOK;
}

StatusResult DevSimRTImpl::GetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) {
  if (refused_ || !StampMatches(device))
    return OutOfSync();
  count = static_cast<int32_t>(points_.size());
  flags.assign(points_.size(), 0);
  scanBuffer_->GetOverrides(flags);
  return kResultOK;
}

StatusResult DevSimRTImpl::GetV(const Cord &block, float &value, FILETIME &time) {
  const int32_t index = BlockOf(block, true);
  if (index < 0)
    return OutOfSync();
  RtSimBlk *object = blocks_[static_cast<size_t>(index)].get();
  value = object ? object->GetValue() : scanBuffer_->GetValue(index);
  time = scanBuffer_->Time();
  return kResultOK;
}

StatusResult DevSimRTImpl::SetV(const Cord &block, float value) {
  const int32_t index = BlockOf(block, false);
  if (index < 0)
    return OutOfSync();
  Apply(index, value);
  return kResultOK;
}

void DevSimRTImpl::Apply(int32_t index, float value) {
  RtSimBlk *object = blocks_[static_cast<size_t>(index)].get();
  if (!object)
    return;
  if (object->SetNV(value))
    nvDirty_ = true;
  object->SetValue(value);
  scanBuffer_->SetValue(index, value);
}

int32_t DevSimRTImpl::RegisterBlock(int32_t reg, bool &highHalf) {
  const int32_t number = static_cast<int16_t>(reg & 0xFFFF);
  highHalf = false;
  if (refused_) {
    lastError_ = OutOfSync();
    return -1;
  }
  // Register 0 is what blocks without a register hold: it names none of them.
  for (int32_t i = 0; i < blockCount_ && number >= 1; ++i)
    if (points_[static_cast<size_t>(i)].reg == number)
      return i;
  for (int32_t i = 0; i < blockCount_ && number >= 2; ++i)
    if (points_[static_cast<size_t>(i)].reg == number - 1 && points_[static_cast<size_t>(i)].regType == 1) {
      highHalf = true;
      return i;
    }
  lastError_.Printf(kRTAddressError, "No block with Reg No.(%d) found", number);
  return -1;
}

StatusResult DevSimRTImpl::GetRegV(int32_t reg, uint16_t &value) {
  bool highHalf = false;
  const int32_t index = RegisterBlock(reg, highHalf);
  if (index < 0)
    return lastError_;
  const SimPointInfo &point = points_[static_cast<size_t>(index)];
  const float x = scanBuffer_->GetValue(index);
  if (point.regType == 1) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    value = static_cast<uint16_t>(highHalf ? bits >> 16 : bits & 0xFFFF);
  } else {
    const auto scale = static_cast<float>(ValueFormat::ScaleOf(point.decimals));
    value = static_cast<uint16_t>(static_cast<int16_t>(ScaleToInt16(x, scale)));
  }
  return kResultOK;
}

StatusResult DevSimRTImpl::SetRegV(int32_t reg, uint16_t value) {
  bool highHalf = false;
  const int32_t index = RegisterBlock(reg, highHalf);
  if (index < 0)
    return lastError_;
  const SimPointInfo &point = points_[static_cast<size_t>(index)];
  if (point.readOnly1 || !blocks_[static_cast<size_t>(index)])
    return kResultOK;
  if (point.regType == 1) {
    uint16_t &low = regStaging_[static_cast<size_t>(index)];
    if (!highHalf) {
      low = value;
      return kResultOK;
    }
    Apply(index, std::bit_cast<float>(static_cast<uint32_t>(low) | static_cast<uint32_t>(value) << 16));
    return kResultOK;
  }
  const auto scale = static_cast<float>(ValueFormat::ScaleOf(point.decimals));
  Apply(index, static_cast<float>(ScaleFromInt16(scale, static_cast<int16_t>(value))));
  return kResultOK;
}

// Each value is written with its block's identity. The values the file
// holds for blocks of other identities stay unless dropOthers: a saved
// program that still has such a block (one deleted, then discarded) finds
// its value, and no other block can, as a block placed anew has an identity
// of its own. An entry without an identity (a file of an earlier version)
// was read by name once, at the load, and goes.
StatusResult DevSimRTImpl::WriteNV(bool dropOthers) {
  // A refused device holds no values: the file keeps what it has.
  if (refused_ || (!nvDirty_ && !byNames_ && !dropOthers))
    return kResultOK;
  std::vector<SimNVEntry> entries;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const char *name = nullptr;
    float value = 0.0f;
    if (blocks_[i] && blocks_[i]->GetNV(&name, value))
      entries.push_back({name ? name : "", value, points_[i].blockId});
  }
  const std::unique_lock<std::mutex> hold = HoldNVFile();
  SimNVContent kept;
  bool othersHeld = false;
  const bool present = ReadNVFile(kept);
  if (present)
    for (SimNVEntry &entry : kept.entries) {
      if (entry.blockId == 0 || BlockOfEntry(entry.blockId, entry.name) >= 0)
        continue;
      othersHeld = true;
      if (!dropOthers)
        entries.push_back(std::move(entry));
    }
  if (!nvDirty_ && !byNames_ && !(dropOthers && (othersHeld || (fileHeld_ && !present))))
    return kResultOK;
  const FILETIME now = GetRTClock().UtcNow();
  const char *error = nullptr;
  const std::vector<uint8_t> record = BuildSimNVRecord(entries, now);
  if (!WriteRecFile(nvName_.c_str(), record.data(), static_cast<int64_t>(record.size()), &error)) {
    StatusResult failed;
    failed.Printf(kRTAddressError, "%s %s", error ? error : "Cannot open file for writing", nvName_.c_str());
    return failed;
  }
  lastNVSave_ = now;
  nvDirty_ = false;
  byNames_ = false;
  fileHeld_ = true;
  return kResultOK;
}

StatusResult DevSimRTImpl::ClearNV() {
  const char *error = nullptr;
  const std::unique_lock<std::mutex> hold = HoldNVFile();
  if (!DeleteRecFile(nvName_.c_str(), &error))
    return StatusResult(kRTAddressError, error ? error : "Error deleting file");
  for (const RefHolder<RtSimBlk> &block : blocks_)
    if (block)
      block->ClearNV();
  nvDirty_ = true;
  return kResultOK;
}

std::vector<SimKeptNV> DevSimRTImpl::KeptNVs() {
  std::vector<SimKeptNV> kept;
  for (int32_t i = 0; i < blockCount_; ++i) {
    const char *name = nullptr;
    float value = 0.0f;
    if (RtSimBlk *block = blocks_[static_cast<size_t>(i)].get(); block && block->GetNV(&name, value))
      kept.push_back({points_[static_cast<size_t>(i)].blockId, name ? name : "", value});
  }
  return kept;
}

// What the predecessor held is what it just wrote, unless that write failed:
// a block that already loaded the same value stays clean.
void DevSimRTImpl::TakeKeptNVs(const std::vector<SimKeptNV> &kept) {
  for (const SimKeptNV &entry : kept) {
    if (entry.blockId == 0)
      continue;
    const int32_t index = BlockOfEntry(entry.blockId, entry.name);
    RtSimBlk *block = index >= 0 ? blocks_[static_cast<size_t>(index)].get() : nullptr;
    const char *name = nullptr;
    float loaded = 0.0f;
    if (!block || !block->GetNV(&name, loaded) ||
        std::bit_cast<uint32_t>(loaded) == std::bit_cast<uint32_t>(entry.value))
      continue;
    if (block->SetNV(entry.value)) {
      scanBuffer_->SetValue(index, entry.value);
      nvDirty_ = true;
    }
  }
}

int32_t DevSimRTImpl::BlockOfEntry(uint32_t blockId, const std::string &name) const {
  if (blockId == 0) {
    for (size_t i = 0; i < points_.size(); ++i)
      if (name == points_[i].name)
        return static_cast<int32_t>(i);
    return -1;
  }
  int32_t first = -1;
  for (size_t i = 0; i < points_.size(); ++i) {
    if (points_[i].blockId != blockId)
      continue;
    if (name == points_[i].name)
      return static_cast<int32_t>(i);
    if (first < 0)
      first = static_cast<int32_t>(i);
  }
  return first;
}

StatusResult DevSimRTImpl::DirtyNV(uint8_t &dirty, FILETIME &saved) {
  dirty = nvDirty_ ? 1 : 0;
  saved = lastNVSave_;
  return kResultOK;
}

int32_t DevSimRTImpl::FindBlock(const char *blockName) {
  if (!blockName)
    return -1;
  for (size_t i = 0; i < points_.size(); ++i)
    if (std::strcmp(points_[i].name, blockName) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

// The history moves with its registration; should the recorder refuse the
// move, the device registers anew under the new name rather than record on
// under the old one.
void DevSimRTImpl::Rename(const Cord &commCord) {
  if (!store_) {
    const std::string nvName = SimNVFileName(commCord.GetControllerName(), commCord.GetCommName(), address_);
    if (nvName != nvName_)
      MoveNVFile(nvName);
  }
  HistDeviceCord key;
  key.Set(commCord.GetControllerName(), commCord.GetCommName(), address_);
  if (key.Equals(histCord_))
    return;
  const HistDeviceCord from = histCord_;
  histCord_ = key;
  if (!recorder_ || refused_ || !histPoints_ || recorder_->MoveDevFile(from, key, histFile_))
    return;
  char text[160];
  Msg(kLogW, "Dev(%d) history not carried to %s: recorded afresh", address_, key.ToText(text, sizeof text));
  recorder_->RemoveDevFile(from, histFile_);
  histFile_ = recorder_->AddDevFile(nullptr, key, *histPoints_, address_);
}

// The file under the old name is copied to the new one and then deleted. A
// device without a file has no saved values: a file left under the new name
// by an earlier comm of that name goes, and the next save writes the values.
// A copy that fails keeps the old file and leaves the values to the next
// save.
void DevSimRTImpl::MoveNVFile(const std::string &to) {
  const std::string from = nvName_;
  nvName_ = to;
  if (refused_)
    return;
  const int64_t size = RecFileSize(from.c_str());
  if (size < 2) { // no file, or one that holds no values (as LoadNV reads it)
    if (size >= 0)
      DeleteRecFile(from.c_str(), nullptr);
    DeleteRecFile(to.c_str(), nullptr);
    nvDirty_ = true;
    return;
  }
  const char *error = "file too large";
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kLargestNVFile)));
  const bool copied = size <= kLargestNVFile &&
                      ReadRecFile(from.c_str(), bytes.data(), size, &error) == size &&
                      WriteRecFile(to.c_str(), bytes.data(), size, &error);
  if (!copied) {
    Msg(kLogW, "NV file %s not moved to %s: %s", from.c_str(), to.c_str(), error ? error : "");
    nvDirty_ = true;
    return;
  }
  DeleteRecFile(from.c_str(), nullptr);
}

std::unique_lock<std::mutex> DevSimRTImpl::HoldNVFile() {
  if (!store_)
    return {};
  std::unique_lock<std::mutex> hold(store_->Lock());
  nvName_ = store_->FileName(nvKey_);
  return hold;
}

std::string DevSimRTImpl::GetNVName() const {
  if (!store_)
    return nvName_;
  const std::lock_guard<std::mutex> hold(store_->Lock());
  return store_->FileName(nvKey_);
}

bool DevSimRTImpl::ReadNVFile(SimNVContent &content) {
  const int64_t size = RecFileSize(nvName_.c_str());
  if (size < 2)
    return false;
  if (size > kLargestNVFile) {
    Msg(kLogW, "NV file %s too large (%lld bytes): not read", nvName_.c_str(), static_cast<long long>(size));
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const char *error = nullptr;
  const int64_t read = ReadRecFile(nvName_.c_str(), bytes.data(), size, &error);
  if (read < 0)
    return false;
  std::string reason;
  if (!ParseSimNVRecord(bytes.data(), static_cast<size_t>(read), content, &reason)) {
    Msg(kLogW, "NV file %s not read: %s", nvName_.c_str(), reason.c_str());
    return false;
  }
  return content.version >= 101;
}

void DevSimRTImpl::LoadNV() {
  nvDirty_ = true;
  const std::unique_lock<std::mutex> hold = HoldNVFile();
  SimNVContent content;
  if (!ReadNVFile(content))
    return;
  fileHeld_ = true;
  for (const SimNVEntry &entry : content.entries) {
    if (entry.blockId == 0)
      byNames_ = true;
    const int32_t index = BlockOfEntry(entry.blockId, entry.name);
    if (index < 0)
      continue;
    RtSimBlk *block = blocks_[static_cast<size_t>(index)].get();
    if (block && block->SetNV(entry.value))
      scanBuffer_->SetValue(index, entry.value);
  }
  lastNVSave_ = content.hasTime ? content.time : GetRTClock().UtcNow();
  nvDirty_ = false;
}

} // namespace

DevSimRT *CreateDevSimRT(DeviceDef &device, RTdata *data, const Cord &commCord, double factor) {
  return new DevSimRTImpl(device, data, commCord, factor);
}
