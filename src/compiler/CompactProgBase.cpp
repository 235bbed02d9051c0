// CompactProgBase: the block indexes, input encodings, counters, input table
// and remote data locations that the PIC18 and Revod builders share.
#include "compiler/CompactProgBase.h"

#include "base/TextHelpers.h"
#include "blocks/BlkInput.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/FncBlkDef.h"

#include <cctype>

namespace {

std::string LowerBlockName(const char *name) {
  std::string s = name ? name : "";
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An input constant at or below the f32 value nearest -1e36 is unset.
constexpr double kUnsetInputConstant = -9.999999616903162e35;

bool IsUnsetInputConstant(double value) { return value <= kUnsetInputConstant; }

} // namespace

RemoteDataLocation RemoteDataLocationOf(qnHwProg *program, int32_t blockIndex) {
  RemoteDataLocation r;
  if (!program || blockIndex < 0)
    return r;
  uint16_t index = 0xFFFF, base = 0;
  bool digital = false;
  program->BlockInfo(index, base, digital, blockIndex);
  if (index == 0xFFFF)
    return r;
  if (digital) {
    r.page = 5;
    r.byte = static_cast<uint8_t>(index / 8);
    r.mask = static_cast<uint8_t>(1u << (index % 8));
  } else if (index < 28) {
    r.page = 5;
    r.byte = static_cast<uint8_t>(base + 4 * index);
  } else if (index < 124) {
    r.page = static_cast<uint8_t>(70 + (index - 28) / 32);
    r.byte = static_cast<uint8_t>(4 * ((index - 28) % 32));
  }
  return r;
}

CompactProgBase::CompactProgBase(DeviceDef *device, int32_t capacity, int32_t imageVersion, int32_t programVersion,
                                 bool addressOnly)
    : qnHwProgBase(device, capacity, imageVersion, programVersion), addressOnly_(addressOnly) {
  if (!device)
    return;
  // The polled entries of SCAN blocks; an address-only build has none.
  if (!addressOnly) {
    device->CollectCommReadRefs(nameRefs_);
    device->CollectCommRegisterRefs(registerRefs_);
  }
  const int32_t count = device->BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> block = device->GetBlock(i);
    if (block)
      blockIndexes_.emplace(LowerBlockName(block->GetName()), i); // the first of equal names wins
  }
}

CompactProgBase::~CompactProgBase() = default;

int32_t CompactProgBase::NextData(int32_t bytes) {
  const int32_t at = dataSize_;
  dataSize_ += bytes;
  return at;
}

int32_t CompactProgBase::NextSecondData(int64_t bytes) {
  const int32_t at = secondData_;
  // The second data area's size is a u16 of the header.
  if (bytes < 0 || secondData_ + bytes > 0xFFFF)
    image_.MarkOverflow();
  else
    secondData_ += static_cast<int32_t>(bytes);
  return at;
}

void CompactProgBase::AddInput(uint8_t port, int32_t blockIndex) {
  if (static_cast<int32_t>(inputs_.size()) >= kMaxInputs) {
    image_.MarkOverflow();
    return;
  }
  inputs_.emplace_back(port, static_cast<uint8_t>(blockIndex));
}

uint8_t CompactProgBase::BlockIndexOf(const char *name) const {
  if (IsBlankText(name))
    return kNoBlock;
  const auto it = blockIndexes_.find(LowerBlockName(name));
  if (it == blockIndexes_.end() || it->second >= kNoBlock)
    return kNoBlock;
  return static_cast<uint8_t>(it->second);
}

qnHwProg *CompactProgBase::CloneOf(DeviceDef *other) {
  if (!other)
    return nullptr;
  auto it = clones_.find(other);
  if (it == clones_.end())
    it = clones_.emplace(other, std::unique_ptr<qnHwProg>(CloneForDevice(other))).first;
  return it->second.get();
}

void CompactProgBase::PutValueInput(int64_t at, const BlkInput &input) {
  const bool reference = input.Dyn != 0;
  const bool unset = !reference && IsUnsetInputConstant(input.Value);
  image_.PutF32(at, reference || unset ? 0.0f : static_cast<float>(input.Value));
  image_.PutU8(at + 4, reference || unset ? 1 : 0);
  image_.PutU8(at + 5, reference ? BlockIndexOf(input.Source.Text()) : kNoBlock);
}

void CompactProgBase::PutTimeInput(int64_t at, const BlkTimeInput &input) {
  const bool reference = input.Dyn != 0;
  const bool unset = !reference && IsUnsetInputConstant(input.Value);
  float factor = 0; // unit index 3 (and anything unknown)
  uint8_t unitCode = 0;
  switch (input.Unit) {
  case BlkTimeInput::kHours:
    factor = 3600;
    unitCode = 3;
    break;
  case BlkTimeInput::kMinutes:
    factor = 60;
    unitCode = 2;
    break;
  case BlkTimeInput::kSeconds:
    factor = 1;
    unitCode = 1;
    break;
  default:
    break;
  }
  image_.PutF32(at, reference || unset ? 0.0f : static_cast<float>(input.Value) * factor);
  image_.PutU8(at + 4, reference ? unitCode : unset ? 1 : 0);
  image_.PutU8(at + 5, reference ? BlockIndexOf(input.Source.Text()) : kNoBlock);
}

void CompactProgBase::PutDigitalInput(int64_t refAt, int64_t stateAt, const BlkInput &input) {
  const bool reference = input.Dyn != 0;
  image_.PutU8(refAt, reference ? BlockIndexOf(input.Source.Text()) : kNoBlock);
  image_.PutU8(stateAt, reference ? 255 : input.Value != 0 ? 1 : 0);
}

int32_t CompactProgBase::PutClockEntries(int64_t at, const ClockEntry *entries, int32_t count) {
  int32_t n = 0;
  for (int32_t e = 0; entries && e < count; ++e) {
    const ClockEntry &entry = entries[e];
    if (ScheduleEntryIsEmpty(entry))
      continue;
    const int64_t day = at + 1 + 13 * static_cast<int64_t>(n);
    uint8_t flags = entry.Days[6] ? 1 : 0;
    for (int d = 0; d < 6; ++d)
      if (entry.Days[d])
        flags = static_cast<uint8_t>(flags | 1 << (d + 1));
    image_.PutU8(day, flags);
    for (int k = 0; k < 12; ++k) {
      uint8_t bits = 0;
      for (int j = 0; j < 8; ++j)
        if (entry.Schedule.Slot(8 * k + j) != 0)
          bits = static_cast<uint8_t>(bits | 1 << j);
      image_.PutU8(day + 1 + k, bits);
    }
    ++n;
  }
  image_.PutU8(at, static_cast<uint32_t>(n));
  return 1 + 13 * n;
}
